// The host's Lua state and the native half of its runtime: the functions in
// the table `hostcore`, which host/runtime/bootstrap.lua turns into the
// script environment, the host modules and the session API.
//
// Every function here that Lua calls follows lua_boundary.h: arguments and
// stack first, the C++ work inside hostCall, anything that allocates in Lua
// pushed through pushProtected, so that neither a C++ exception nor a Lua
// error crosses the other's frames.
#include "host.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "catalog_database.h"
#include "embedded_scripts.h"
#include "exports_table.h"
#include "host_platform.h"
#include "json_lua.h"
#include "json_release.h"
#include "lua_boundary.h"
#include "messages.h"
#include "preferences.h"
#include "shared_names.h"
#include "journal_file.h"

namespace waymark::host {

namespace {

// Registry keys: the addresses of these objects, so that a lookup
// (lua_rawget with a light userdata) never allocates or raises.
const char kHostKey = 0;
const char kPreferencesKey = 0;
const char kHostcoreKey = 0;

void pushKey(lua_State* L, const char& key) { lua_pushlightuserdata(L, const_cast<char*>(&key)); }

// Pushes the registry value under `key`. Raises nothing. Stack: +1.
void getRegistry(lua_State* L, const char& key) {
    pushKey(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Sets the registry value under `key` to the value on top. Stack: -1.
void setRegistry(lua_State* L, const char& key) {
    pushKey(L, key);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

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
        Host& host = Host::from(L);
        // A stop unwinds the whole script; it is no error to record.
        if (host.stopping()) return lua_error(L);
        const char* message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        hostCall(L, [&](ErrorText&) {
            host.recordError(message);
            return 0;
        });
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    lua_replace(L, 1);  // the message handler's slot
    return lua_gettop(L);
}

int recordError(lua_State* L) {
    const char* message = luaL_checkstring(L, 1);
    Host& host = Host::from(L);
    // A task the stop ended reports it here: the stop goes on unwinding.
    if (host.stopping()) {
        lua_settop(L, 1);
        return lua_error(L);
    }
    return hostCall(L, [&](ErrorText&) {
        host.recordError(message);
        return 0;
    });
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

int writeJournal(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkstack(L, kConversionStack, "a journal record nested too deep");
    return hostCall(L, [&](ErrorText&) {
        nlohmann::json record = luaToJson(L, 1, JsonMode::journal);
        const ReleasedAtExit released(record);
        writeToJournal(record);
        return 0;
    });
}

// The texts as a list. Runs inside pushProtected.
void pushTexts(lua_State* L, const void* data) {
    const auto& texts = *static_cast<const std::vector<std::string>*>(data);
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        lua_pushlstring(L, texts[i].data(), texts[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// The records as a list. Runs inside pushProtected.
void pushRecords(lua_State* L, const void* data) {
    const auto& records = *static_cast<const std::vector<nlohmann::json>*>(data);
    lua_createtable(L, static_cast<int>(records.size()), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        pushJson(L, records[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

// hostcore.journal() -> records, warnings: the journal so far as a list of
// records, and a list of the lines it skipped (each also a warning on
// standard error). A journal that stops the reading (a line nested too deep)
// raises an error.
int journal(lua_State* L) {
    luaL_checkstack(L, 4, "no room for the journal");  // two results, each pushed protected
    return hostCall(L, [&](ErrorText& error) {
        const char* path = journalPath();
        JournalReadResult result;
        if (path && *path) result = readJournal(path);
        for (const auto& warning : result.warnings) host::warn(warning);
        bool pushed = result.error.empty();
        if (!pushed) error.set("%s", result.error.c_str());
        if (pushed) pushed = pushProtected(L, pushRecords, &result.records, error);
        if (pushed && !pushProtected(L, pushTexts, &result.warnings, error)) {
            lua_pop(L, 1);
            pushed = false;
        }
        for (nlohmann::json& record : result.records) releaseTree(record);
        return pushed ? 2 : -1;
    });
}

// hostcore.names: the names of include/waymark/shared_names.h, for the scripts.
// Stack: +1.
void pushSharedNames(lua_State* L) {
    struct Text {
        const char* field;
        const char* value;
    };
    static const Text kTexts[] = {
        {"journalVariable", names::kJournalVariable},
        {"oldJournalVariable", names::kOldJournalVariable},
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
    const bool definitionsOnly = lua_toboolean(L, 1) != 0;
    return hostCall(L, [&](ErrorText& failure) {
        std::string error;
        const bool ok = host.toolkit().load(host.options().toolkit, error, definitionsOnly);
        lua_pushboolean(L, ok);
        if (ok) return 1;
        if (!pushTextProtected(L, error.data(), error.size(), failure)) {
            lua_pop(L, 1);
            return -1;
        }
        return 2;
    });
}

// hostcore.resourceChunk(name) -> function | nil, message
// The resource of type "LUA" in the resources' language, loaded as a chunk.
int resourceChunk(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    Host& host = Host::from(L);
    std::string_view bytes;
    hostCall(L, [&](ErrorText&) {
        bytes = host.toolkit().resource("LUA", name, names::kResourceLanguage);
        return 0;
    });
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
    // A Windows library read for its definitions alone: its native
    // functions are not there, and none is called.
    if (!entry && Host::from(L).toolkit().resourcesOnly()) {
        lua_newtable(L);
        return 1;
    }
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
    getRegistry(L, kPreferencesKey);
    auto* p = static_cast<Preferences*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *p;
}

void pushValue(lua_State* L, const void* value) { pushJson(L, *static_cast<const nlohmann::json*>(value)); }

// hostcore.preferencesGet(key) -> the value, or nothing when unset. A value
// that Lua cannot hold as it is in the file (an integer past 2^53 written
// there by hand) raises rather than reading as another number.
int preferencesGet(lua_State* L) {
    size_t length = 0;
    const char* key = luaL_checklstring(L, 1, &length);
    Preferences& store = preferences(L);
    return hostCall(L, [&](ErrorText& error) {
        const nlohmann::json* value = store.find(std::string(key, length));
        if (!value) return 0;
        if (!exactInLua(*value)) {
            error.set("preference '%.200s' holds a number that a Lua number cannot hold exactly", key);
            return -1;
        }
        return pushProtected(L, pushValue, value, error) ? 1 : -1;
    });
}

// hostcore.preferencesSet(key, value) -> a warning, or nothing. Raises for a
// value the file cannot hold as given (json_lua.h, JsonMode::exact), before
// anything changes.
int preferencesSet(lua_State* L) {
    size_t length = 0;
    const char* key = luaL_checklstring(L, 1, &length);
    luaL_checkstack(L, kConversionStack, "a preference nested too deep");
    Preferences& store = preferences(L);
    return hostCall(L, [&](ErrorText& error) {
        nlohmann::json value;
        const ReleasedAtExit released(value);
        try {
            // One level less than the file's: the file's object holds it.
            value = luaToJson(L, 2, JsonMode::exact, kMaxJsonDepth - 1);
        } catch (const RefusedValue& refused) {
            error.set("preference '%.200s': %s", key, refused.what());
            return -1;
        }
        const std::string warning = store.set(std::string(key, length), std::move(value));
        if (warning.empty()) return 0;
        return pushTextProtected(L, warning.data(), warning.size(), error) ? 1 : -1;
    });
}

// Resident and virtual size of this process, in bytes.
int processMemory(lua_State* L) {
    platform::ProcessMemory memory;
    hostCall(L, [&](ErrorText&) {
        memory = platform::processMemory();
        return 0;
    });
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

// hostcore.writeMachinePolicy(key, bytes | nil) -> true | false, reason: a
// test case's machine policy on Windows (platform::writeMachinePolicy),
// written with the registry's calls rather than a `reg` started for it.
int writeMachinePolicy(lua_State* L) {
    const bool key = lua_toboolean(L, 1) != 0;
    size_t length = 0;
    const char* bytes = lua_isnoneornil(L, 2) ? nullptr : luaL_checklstring(L, 2, &length);
    return hostCall(L, [&](ErrorText& failure) {
        std::optional<std::string> value;
        if (bytes != nullptr) value.emplace(bytes, length);
        const std::string problem = platform::writeMachinePolicy(key, value);
        lua_pushboolean(L, problem.empty());
        if (problem.empty()) return 1;
        if (!pushTextProtected(L, problem.data(), problem.size(), failure)) {
            lua_pop(L, 1);
            return -1;
        }
        return 2;
    });
}

int makeDirectories(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    bool made = false;
    hostCall(L, [&](ErrorText&) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        made = !ec;
        return 0;
    });
    lua_pushboolean(L, made);
    return 1;
}

int warn(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    return hostCall(L, [&](ErrorText&) {
        host::warn(std::string_view(text, length));
        return 0;
    });
}

// hostcore.options: the paths of the session. Runs inside pushProtected on
// the texts that pushOptions made.
struct OptionTexts {
    std::string toolkit, profile, catalog, journal;
};
void pushOptionTexts(lua_State* L, const void* data) {
    const auto& texts = *static_cast<const OptionTexts*>(data);
    const std::pair<const char*, const std::string*> fields[] = {
        {"toolkit", &texts.toolkit}, {"profile", &texts.profile}, {"catalog", &texts.catalog},
        {"journal", &texts.journal}};
    lua_createtable(L, 0, 4);
    for (const auto& [name, text] : fields) {
        lua_pushlstring(L, text->data(), text->size());
        lua_setfield(L, -2, name);
    }
}

// Pushes hostcore.options. Stack: +1.
void pushOptions(lua_State* L, const HostOptions& options) {
    hostCall(L, [&](ErrorText& error) {
        const OptionTexts texts{options.toolkit.string(), options.profile.string(), options.catalog.string(),
                                options.journal.string()};
        return pushProtected(L, pushOptionTexts, &texts, error) ? 1 : -1;
    });
}

// Raised at every instruction once the host stops (Host::stop), so that a
// script's own pcall cannot keep it going for long: the next instruction
// outside it raises again.
void stopHook(lua_State* L, lua_Debug*) {
    luaL_error(L, Host::from(L).exitStatus() >= 0 ? "os.exit" : "interrupted");
}

// os.exit([status]) in a script: ends the script there, as a stop does,
// rather than the process, so that the front still releases the toolkit
// (the outside libraries write their last lines), cleans up and says what
// happened. The status is kept for the front: nothing, true or 0 is 0,
// false is 1, a number is itself.
int exitScript(lua_State* L) {
    int status = 0;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? 0 : 1;
    else if (!lua_isnoneornil(L, 1))
        status = static_cast<int>(luaL_checkinteger(L, 1));
    Host& host = Host::from(L);
    host.setExitStatus(status);
    host.stop();
    return luaL_error(L, "os.exit(%d)", status);
}

// coroutine.resume, as the base library's (its upvalue), with the coroutine
// known to the host while it runs, so that a stop reaches it.
int resumeKnown(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    Host& host = Host::from(L);
    const bool known = host.enterCoroutine(co);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    // Protected, so that the coroutine is forgotten whatever the call
    // raises; the error then goes on.
    const int failed = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    if (known) host.leaveCoroutine();
    if (failed != 0) return lua_error(L);
    return lua_gettop(L);
}

const luaL_Reg kHostcore[] = {
    {"protect", protect},
    {"recordError", recordError},
    {"errors", errors},
    {"writeJournal", writeJournal},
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
    {"writeMachinePolicy", writeMachinePolicy},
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
    lua_getglobal(L, "os");
    lua_pushcfunction(L, exitScript);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    lua_getglobal(L, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_pushcclosure(L, resumeKnown, 1);
    lua_setfield(L, -2, "resume");
    lua_pop(L, 1);

    // The profile's preferences, owned by the state and destroyed with it:
    // the metatable is whole before the object is made, so that once made
    // it is destroyed with the state, whatever fails after.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, preferencesGc);
    lua_setfield(L, -2, "__gc");
    void* memory = lua_newuserdata(L, sizeof(Preferences));
    Preferences* prefs = nullptr;
    hostCall(L, [&](ErrorText&) {
        prefs = new (memory) Preferences();
        return 0;
    });
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    setRegistry(L, kPreferencesKey);
    hostCall(L, [&](ErrorText& failure) {
        const int wait = host.options().profileWaitMilliseconds;
        const Preferences::Opened opened =
            prefs->open(host.options().profile, wait < 0 ? Preferences::kWaitMilliseconds : wait);
        if (opened.inUse) {
            host.markProfileInUse();
            failure.set("%s", opened.message.c_str());
            return -1;
        }
        if (!opened.message.empty()) host::warn(opened.message);
        if (host.options().profileTaken) {
            const std::string refused = host.options().profileTaken();
            if (!refused.empty()) {
                host.markStartRefused();
                failure.set("%s", refused.c_str());
                return -1;
            }
        }
        return 0;
    });

    lua_newtable(L);  // hostcore
    luaL_register(L, nullptr, kHostcore);
    lua_pushvalue(L, -1);
    setRegistry(L, kHostcoreKey);
    pushOptions(L, host.options());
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

// lua_cpcall's entry on a fresh state, the Host its light userdata: every
// step, the first allocations included, inside the protection.
int startState(lua_State* L) {
    lua_pushvalue(L, 1);
    setRegistry(L, kHostKey);
    lua_pushcfunction(L, traceback);
    lua_pushcfunction(L, bootstrap);
    if (lua_pcall(L, 0, 0, -2) != 0) return lua_error(L);
    return 0;
}

// What runChunk runs under lua_cpcall.
struct Chunk {
    const std::string* source;
    const char* name;
};

// Loads and runs a chunk with the traceback handler; a failure is the
// error left on the stack by lua_cpcall.
int runChunk(lua_State* L) {
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    lua_pushcfunction(L, traceback);
    if (luaL_loadbuffer(L, chunk->source->data(), chunk->source->size(), chunk->name) != 0) return lua_error(L);
    if (lua_pcall(L, 0, 0, -2) != 0) return lua_error(L);
    return 0;
}

// The text of the error on top of the stack, which is popped; whole, as a
// text raised with a NUL in it goes on past it.
std::string takeError(lua_State* L) {
    size_t size = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &size) : nullptr;
    std::string message = text ? std::string(text, size) : std::string("error");
    lua_pop(L, 1);
    return message;
}

}  // namespace

Host::Host(HostOptions options) : options_(std::move(options)) {
    L_ = luaL_newstate();
    if (!L_) throw std::bad_alloc();
    if (lua_cpcall(L_, startState, this) != 0) {
        std::string message = takeError(L_);
        lua_close(L_);
        L_ = nullptr;
        // One line: the traceback of a start that failed is the host's own.
        const std::string first = message.substr(0, message.find('\n'));
        if (profileInUse_) throw ProfileInUse(first);
        if (startRefused_) throw std::runtime_error(first);
        throw std::runtime_error("host bootstrap failed: " + first);
    }
    lua_settop(L_, 0);
}

Host::~Host() {
    // Closing the state runs the toolkit's and the host's finalisers while
    // the toolkit library is still loaded; only then is it released. The
    // profile stays this session's until the end (or, profileHeldUntilExit,
    // the process's): the outside libraries write their last journal lines
    // as they are released, and the next session on the profile starts the
    // journal afresh.
    if (L_) {
        // The finalisers run in full, whatever stopped the script.
        lua_sethook(L_, nullptr, 0, 0);
        getRegistry(L_, kPreferencesKey);
        if (auto* prefs = static_cast<Preferences*>(lua_touserdata(L_, -1))) profileLock_ = prefs->handOverLock();
        lua_pop(L_, 1);
        lua_close(L_);
    }
    toolkit_.unload();
    if (!options_.profileHeldUntilExit) platform::unlockStore(profileLock_);
}

void Host::pushHostcore() { getRegistry(L_, kHostcoreKey); }

Host& Host::from(lua_State* L) {
    getRegistry(L, kHostKey);
    auto* host = static_cast<Host*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *host;
}

void Host::stop() noexcept {
    constexpr int kEveryInstruction = LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT;
    stopping_ = 1;
    if (L_ != nullptr) lua_sethook(L_, stopHook, kEveryInstruction, 1);
    // Coroutines made from now on take the hook from the thread that makes
    // them; those running now are given it.
    for (int i = 0; i < resumedCount_; ++i) lua_sethook(resumed_[i], stopHook, kEveryInstruction, 1);
}

bool Host::enterCoroutine(lua_State* co) noexcept {
    if (resumedCount_ >= kMostCoroutines) return false;
    resumed_[resumedCount_] = co;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the entry before the count that shows it
    resumedCount_ = resumedCount_ + 1;
    if (stopping()) lua_sethook(co, stopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
    return true;
}

void Host::leaveCoroutine() noexcept {
    resumedCount_ = resumedCount_ - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Host::recordError(const std::string& message) {
    if (stopping()) return;
    errors_.push_back(message);
    nlohmann::json record = {{"lib", "host"}, {"fn", "error"}, {"message", message}};
    const ReleasedAtExit released(record);
    writeToJournal(record);
    say("script error: " + message.substr(0, message.find('\n')));
}

namespace {

// Reads the script at `file` into `text` and its chunk name into `name`;
// false with the reason in `error`.
bool readScript(const std::filesystem::path& file, std::string& text, std::string& name, std::string& error) {
    std::string why;
    switch (platform::readWholeFile(file, platform::Links::follow, text, why)) {
        case platform::ReadOutcome::read:
            break;
        case platform::ReadOutcome::missing:
            error = "cannot open " + file.string() + ": no such file";
            return false;
        case platform::ReadOutcome::failed:
            error = "cannot read " + file.string() + ": " + why;
            return false;
    }
    // Lua 5.1 runs a precompiled chunk (anything that starts with its ESC)
    // without checking its code, which a damaged or crafted one turns into
    // memory errors: scripts are source.
    if (text.rfind(LUA_SIGNATURE[0], 0) == 0) {
        error = file.string() + " starts as a precompiled Lua chunk; the host runs scripts from their source";
        return false;
    }
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "@" + text.
    // With '/' as the separator on every platform: scripts find files beside
    // themselves by cutting their own name at the last '/', and Windows takes
    // such a path as well.
    name = "@";
    name += file.generic_string();
    return true;
}

// What compileOnly runs under lua_cpcall.
int compileOnly(lua_State* L) {
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    if (luaL_loadbuffer(L, chunk->source->data(), chunk->source->size(), chunk->name) != 0) return lua_error(L);
    return 0;
}

}  // namespace

bool compilesAsScript(const std::filesystem::path& file, std::string& error) try {
    std::string text, name;
    if (!readScript(file, text, name, error)) return false;
    lua_State* L = luaL_newstate();
    if (L == nullptr) throw std::bad_alloc();
    const Chunk chunk{&text, name.c_str()};
    const bool compiled = lua_cpcall(L, compileOnly, const_cast<Chunk*>(&chunk)) == 0;
    if (!compiled) error = takeError(L);
    lua_close(L);
    return compiled;
} catch (const std::bad_alloc&) {
    error = "not enough memory to read " + file.string();
    return false;
}

bool Host::runFile(const std::filesystem::path& file, std::string& error) try {
    std::string text, chunkName;
    if (!readScript(file, text, chunkName, error)) return false;
    return runString(text, chunkName, error);
} catch (const std::bad_alloc&) {
    error = "not enough memory to run " + file.string();
    return false;
}

bool Host::runString(const std::string& source, const std::string& name, std::string& error) {
    const Chunk chunk{&source, name.c_str()};
    const bool ran = lua_cpcall(L_, runChunk, const_cast<Chunk*>(&chunk)) == 0;
    if (!ran) error = takeError(L_);
    lua_settop(L_, 0);
    return ran;
}

std::filesystem::path executableDirectory() {
    const std::filesystem::path path = platform::executablePath();
    if (path.empty()) return std::filesystem::current_path();
    return path.parent_path();
}

}  // namespace waymark::host
