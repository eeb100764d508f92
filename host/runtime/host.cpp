// The host's Lua state and the native half of its runtime: the functions in
// the table `hostcore`, which host/runtime/bootstrap.lua turns into the
// script environment, the host modules and the session API.
#include "host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "catalog_database.h"
#include "embedded_scripts.h"
#include "exports_table.h"
#include "host_platform.h"
#include "json_lua.h"
#include "preferences.h"
#include "terminal_text.h"
#include "shared_names.h"
#include "trace.h"

namespace waymark::host {

namespace {

// A warning of the host on standard error, escaped: its text may come from
// a file name or a script.
void sayWarning(std::string_view text) {
    std::cerr << "waymark-host: warning: " << journal::escapeForTerminal(text) << "\n";
}

const char kHostKey[] = "waymark.host";
const char kPreferencesKey[] = "waymark.preferences";
const char kHostcoreKey[] = "waymark.hostcore";

// Appends debug.traceback to an error message. Used as the message handler
// of every protected call the host makes into script code.
int traceback(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        // An error value that is not a text: say what it was.
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// hostcore.protect(fn, ...) -> true, results... | false
// The one path by which the host calls into script code outside a task: an
// error is recorded and the caller goes on.
int protect(lua_State* L) {
    int n = lua_gettop(L);
    luaL_checkany(L, 1);
    lua_pushcfunction(L, traceback);
    lua_insert(L, 1);
    if (lua_pcall(L, n - 1, LUA_MULTRET, 1) != 0) {
        Host::from(L).recordError(lua_tostring(L, -1) ? lua_tostring(L, -1) : "error");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    lua_replace(L, 1);  // the message handler's slot
    return lua_gettop(L);
}

int recordError(lua_State* L) {
    Host::from(L).recordError(luaL_checkstring(L, 1));
    return 0;
}

int errors(lua_State* L) {
    const auto& list = Host::from(L).errors();
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        lua_pushlstring(L, list[i].data(), list[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int trace(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    traceWrite(luaToJson(L, 1));
    return 0;
}

int journalReadGc(lua_State* L) {
    static_cast<JournalReadResult*>(lua_touserdata(L, 1))->~JournalReadResult();
    return 0;
}

// hostcore.journal() -> records, warnings: the journal so far as a list of
// records, and a list of the lines it skipped (each also a warning on
// standard error). A journal that stops the reading (a line nested too deep)
// raises an error. The records are read into a userdata that owns them, so
// that a Lua error while they are pushed finds no C++ object on this frame.
int journal(lua_State* L) {
    auto* result = new (lua_newuserdata(L, sizeof(JournalReadResult))) JournalReadResult();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, journalReadGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);  // the result: stack +1
    char failure[256] = "";
    try {
        const char* path = std::getenv(names::kTraceVariable);
        if (path && *path) *result = readJournal(path);
        for (const auto& warning : result->warnings) std::cerr << "waymark-host: warning: " << warning << "\n";
    } catch (const std::exception& e) {
        std::snprintf(failure, sizeof failure, "cannot read the journal: %s", e.what());
    }
    if (failure[0] != '\0') return luaL_error(L, "%s", failure);
    if (!result->error.empty()) {
        lua_pushlstring(L, result->error.data(), result->error.size());
        return lua_error(L);
    }
    lua_createtable(L, static_cast<int>(result->records.size()), 0);
    for (size_t i = 0; i < result->records.size(); ++i) {
        pushJson(L, result->records[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_createtable(L, static_cast<int>(result->warnings.size()), 0);
    for (size_t i = 0; i < result->warnings.size(); ++i) {
        lua_pushlstring(L, result->warnings[i].data(), result->warnings[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 2;
}

// hostcore.names: the names of native/shared_names.h, for the scripts.
// Stack: +1.
void pushSharedNames(lua_State* L) {
    struct Text {
        const char* field;
        const char* value;
    };
    static const Text kTexts[] = {
        {"traceVariable", names::kTraceVariable},
        {"registryRootVariable", names::kRegistryRootVariable},
        {"mainWindowVariable", names::kMainWindowVariable},
        {"noticeShownVariable", names::kNoticeShownVariable},
        {"testRootVariable", names::kTestRootVariable},
        {"testArtifactsVariable", names::kTestArtifactsVariable},
        {"policyKey", names::kPolicyKey},
        {"policyValue", names::kPolicyValue},
    };
    lua_newtable(L);
    for (const Text& t : kTexts) {
        lua_pushstring(L, t.value);
        lua_setfield(L, -2, t.field);
    }
    lua_pushinteger(L, names::kResourceLanguage);
    lua_setfield(L, -2, "resourceLanguage");
    lua_pushnumber(L, static_cast<lua_Number>(names::kDefaultMainWindow));
    lua_setfield(L, -2, "defaultMainWindow");
}

int loadToolkit(lua_State* L) {
    Host& host = Host::from(L);
    std::string error;
    bool ok = host.toolkit().load(host.options().toolkit, error);
    lua_pushboolean(L, ok);
    if (ok) return 1;
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

// hostcore.resourceChunk(name) -> function | nil, message
// The resource of type "LUA" in the resources' language, loaded as a chunk.
int resourceChunk(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    Host& host = Host::from(L);
    std::string_view bytes = host.toolkit().resource("LUA", name, names::kResourceLanguage);
    if (bytes.empty()) {
        lua_pushnil(L);
        lua_pushfstring(L, "the toolkit has no resource LUA/%s/%d", name, static_cast<int>(names::kResourceLanguage));
        return 2;
    }
    lua_pushfstring(L, "=%s", name);
    if (luaL_loadbuffer(L, bytes.data(), bytes.size(), lua_tostring(L, -1)) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

// hostcore.callExport() -> the table that private_load_QxWaymark pushed
int callExport(lua_State* L) {
    lua_CFunction entry = Host::from(L).toolkit().entry();
    if (!entry) return luaL_error(L, "the toolkit is not loaded");
    lua_settop(L, 0);
    lua_pushcfunction(L, entry);
    lua_call(L, 0, 1);
    return 1;
}

int unloadToolkit(lua_State* L) {
    Host::from(L).toolkit().unload();
    return 0;
}

Preferences& preferences(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kPreferencesKey);
    auto* p = static_cast<Preferences*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *p;
}

int preferencesGet(lua_State* L) {
    const nlohmann::json* value = preferences(L).find(luaL_checkstring(L, 1));
    if (!value) return 0;
    pushJson(L, *value);
    return 1;
}

int preferencesSet(lua_State* L) {
    std::string key = luaL_checkstring(L, 1);
    std::string warning = preferences(L).set(key, luaToJson(L, 2));
    if (warning.empty()) return 0;
    lua_pushlstring(L, warning.data(), warning.size());
    return 1;
}

// Resident and virtual size of this process, in bytes.
int processMemory(lua_State* L) {
    const platform::ProcessMemory memory = platform::processMemory();
    lua_pushnumber(L, memory.resident);
    lua_pushnumber(L, memory.virtualSize);
    return 2;
}

// hostcore.setenv(name, value | nil): sets or unsets an environment variable
// of the process, which the bridge and the stand-ins read when called.
int setEnvironment(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    platform::setEnvironment(name, lua_isnoneornil(L, 2) ? nullptr : luaL_checkstring(L, 2));
    return 0;
}

int makeDirectories(lua_State* L) {
    std::error_code ec;
    std::filesystem::create_directories(luaL_checkstring(L, 1), ec);
    lua_pushboolean(L, !ec);
    return 1;
}

int warn(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    sayWarning(std::string_view(text, length));
    return 0;
}

void pushPath(lua_State* L, const char* field, const std::filesystem::path& path) {
    lua_pushstring(L, path.string().c_str());
    lua_setfield(L, -2, field);
}

const luaL_Reg kHostcore[] = {
    {"protect", protect},
    {"recordError", recordError},
    {"errors", errors},
    {"trace", trace},
    {"journal", journal},
    {"loadToolkit", loadToolkit},
    {"resourceChunk", resourceChunk},
    {"callExport", callExport},
    {"unloadToolkit", unloadToolkit},
    {"preferencesGet", preferencesGet},
    {"preferencesSet", preferencesSet},
    {"processMemory", processMemory},
    {"warn", warn},
    {"setenv", setEnvironment},
    {"makeDirectories", makeDirectories},
    {"openCatalog", openCatalogDatabase},
    {nullptr, nullptr},
};

int preferencesGc(lua_State* L) {
    static_cast<Preferences*>(lua_touserdata(L, 1))->~Preferences();
    return 0;
}

// Runs on a fresh state inside a protected call: everything here may raise.
int bootstrap(lua_State* L) {
    Host& host = Host::from(L);
    luaL_openlibs(L);

    // The profile's preferences, owned by the state and destroyed with it.
    void* memory = lua_newuserdata(L, sizeof(Preferences));
    auto* prefs = new (memory) Preferences();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, preferencesGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kPreferencesKey);
    {
        // Scoped: a Lua error below is a longjmp, which must find no C++
        // object alive in this frame.
        const std::string warning = prefs->open(host.options().profile);
        if (!warning.empty()) sayWarning(warning);
    }

    lua_newtable(L);  // hostcore
    luaL_register(L, nullptr, kHostcore);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kHostcoreKey);
    lua_newtable(L);
    pushPath(L, "toolkit", host.options().toolkit);
    pushPath(L, "profile", host.options().profile);
    pushPath(L, "catalog", host.options().catalog);
    pushPath(L, "journal", host.options().journal);
    lua_setfield(L, -2, "options");
    lua_pushstring(L, platform::platformName);
    lua_setfield(L, -2, "platform");
    pushSharedNames(L);
    lua_setfield(L, -2, "names");

    // The exports table lives in the registry too, where the bridge's
    // QxNamespace_importEntry looks entries up.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kExportsRegistryKey);
    lua_setfield(L, -2, "exports");

    // Runtime scripts by name, then the services, for bootstrap.lua to run.
    // A front's runtime extensions (the test runner's `test`) join the
    // runtime scripts; their chunk names say where their sources live.
    struct ScriptKind {
        const char* name;
        const char* directory;  // of the sources, for the chunk names
        const EmbeddedScript* scripts;
    };
    const RuntimeExtension& extension = host.options().extension;
    const ScriptKind kinds[] = {{"runtime", "runtime", runtimeScripts()},
                                {"runtime", extension.directory, extension.scripts},
                                {"services", "runtime/services", serviceScripts()}};
    for (const ScriptKind& kind : kinds) {
        if (!kind.scripts) continue;
        lua_getfield(L, -1, kind.name);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, kind.name);
        }  // stack: hostcore, the kind's table
        for (const EmbeddedScript* s = kind.scripts; s->name; ++s) {
            lua_pushfstring(L, "@host/%s/%s.lua", kind.directory, s->name);  // the chunk name
            const int failed = luaL_loadbuffer(L, s->source, s->size, lua_tostring(L, -1));
            lua_remove(L, -2);
            if (failed != 0) return lua_error(L);
            lua_setfield(L, -2, s->name);
        }
        lua_pop(L, 1);
    }

    lua_getfield(L, -1, "runtime");
    lua_getfield(L, -1, "bootstrap");
    if (!lua_isfunction(L, -1)) return luaL_error(L, "the host runtime has no bootstrap");
    lua_pushvalue(L, -3);  // hostcore
    lua_call(L, 1, 0);
    return 0;
}

}  // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
    L_ = luaL_newstate();
    if (!L_) throw std::runtime_error("cannot create a Lua state");
    lua_pushlightuserdata(L_, this);
    lua_setfield(L_, LUA_REGISTRYINDEX, kHostKey);
    lua_pushcfunction(L_, traceback);
    lua_pushcfunction(L_, bootstrap);
    if (lua_pcall(L_, 0, 0, 1) != 0) {
        std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "error";
        lua_close(L_);
        L_ = nullptr;
        throw std::runtime_error("host bootstrap failed: " + message);
    }
    lua_settop(L_, 0);
}

Host::~Host() {
    // Closing the state runs the toolkit's and the host's finalisers while
    // the toolkit library is still loaded; only then is it released.
    if (L_) lua_close(L_);
    toolkit_.unload();
}

void Host::pushHostcore() {
    lua_getfield(L_, LUA_REGISTRYINDEX, kHostcoreKey);
}

Host& Host::from(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kHostKey);
    auto* host = static_cast<Host*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *host;
}

void Host::recordError(const std::string& message) {
    errors_.push_back(message);
    traceWrite({{"lib", "host"}, {"fn", "error"}, {"message", message}});
    const std::string first = journal::escapeForTerminal(message.substr(0, message.find('\n')));
    std::cerr << "waymark-host: script error: " << first << "\n";
}

namespace {
// Runs the chunk on top of the stack through hostcore's session runner, so
// that the host drains its event loop afterwards.
bool runLoadedChunk(lua_State* L, std::string& error) {
    lua_pushcfunction(L, traceback);
    lua_insert(L, -2);
    int rc = lua_pcall(L, 0, 0, -2);
    if (rc != 0) {
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        lua_settop(L, 0);
        return false;
    }
    lua_settop(L, 0);
    return true;
}
}  // namespace

bool Host::runFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // Lua 5.1 runs a precompiled chunk (anything that starts with its ESC)
    // without checking its code, which a damaged or crafted one turns into
    // memory errors: scripts are source.
    if (text.str().rfind(LUA_SIGNATURE[0], 0) == 0) {
        error = file.string() + " starts as a precompiled Lua chunk; the host runs scripts from their source";
        return false;
    }
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "@" + text.
    // With '/' as the separator on every platform: scripts find files beside
    // themselves by cutting their own name at the last '/', and Windows takes
    // such a path as well.
    std::string chunkName = "@";
    chunkName += file.generic_string();
    return runString(text.str(), chunkName, error);
}

bool Host::runString(const std::string& source, const std::string& name, std::string& error) {
    if (luaL_loadbuffer(L_, source.data(), source.size(), name.c_str()) != 0) {
        error = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load";
        lua_settop(L_, 0);
        return false;
    }
    return runLoadedChunk(L_, error);
}

std::filesystem::path executableDirectory() {
    const std::filesystem::path path = platform::executablePath();
    if (path.empty()) return std::filesystem::current_path();
    return path.parent_path();
}

}  // namespace waymark::host
