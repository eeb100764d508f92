/*
 * Reads what a toolkit says of itself without running a session. The version comes from its
 * manifest resource, run as a chunk in a bare Lua state; the definitions need the toolkit loaded
 * into a Host with a temporary profile. Failures come back as false with the reason in `error`,
 * though readToolkit can also throw when the profile cannot be registered for removal.
 */
#include "toolkit_declarations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "definitions_form.h"
#include "file_checks.h"
#include "host.h"
#include "interrupt.h"
#include "journal_file.h"
#include "host_platform.h"
#include "json_lua.h"
#include "shared_names.h"
#include "toolkit_library.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

namespace {

// What readManifestVersion works on: plain data, as a Lua error may unwind
// through it.
struct ManifestJob {
    // Borrowed, not copied: the bytes must stay valid until the protected call returns.
    const char* chunk;
    size_t size;
    char version[96];  // four numbers of at most 21 characters, three dots
};

// lua_cpcall function: runs the manifest chunk and writes its VERSION as
// "major.minor.revision.build" into the job; raises when it has none.
int readManifestVersion(lua_State* L) {
    auto* job = static_cast<ManifestJob*>(lua_touserdata(L, 1));
    // The "=" makes Lua use the rest as the chunk's name in messages, unchanged. A chunk that does
    // not compile leaves its message on top of the stack, which lua_error raises.
    if (luaL_loadbuffer(L, job->chunk, job->size, "=INFO.LUA") != 0) return lua_error(L);
    lua_call(L, 0, 1);  // the manifest
    if (!lua_istable(L, -1)) return luaL_error(L, "the manifest is no table");
    lua_getfield(L, -1, "VERSION");
    if (!lua_istable(L, -1)) return luaL_error(L, "the manifest has no VERSION");
    lua_Number parts[4];
    const char* names[] = {"major", "minor", "revision", "build"};
    for (int i = 0; i < 4; ++i) {
        lua_getfield(L, -1, names[i]);
        // lua_isnumber also accepts a string that converts to a number, so "1" passes as 1 does.
        if (!lua_isnumber(L, -1)) return luaL_error(L, "the manifest's VERSION has no %s", names[i]);
        parts[i] = lua_tonumber(L, -1);
        // Puts VERSION back on top, where the next round's index -1 expects it.
        lua_pop(L, 1);
    }
    std::snprintf(job->version, sizeof job->version, "%.14g.%.14g.%.14g.%.14g", parts[0], parts[1], parts[2],
                  parts[3]);
    // lua_cpcall discards results, so the version travels in the job.
    return 0;
}

}  // namespace

bool manifestVersion(const fs::path& toolkit, std::string& version, std::string& error) {
    ToolkitLibrary library;
    if (!library.load(toolkit, error, true)) return false;
    const std::string_view chunk = library.resource("LUA", "INFO.LUA", waymark::names::kResourceLanguage);
    if (chunk.empty()) {
        error = toolkit.string() + " has no manifest INFO.LUA";
        return false;
    }
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        error = "out of memory";
        return false;
    }
    ManifestJob job{chunk.data(), chunk.size(), {}};
    const bool read = lua_cpcall(L, readManifestVersion, &job) == 0;
    // Both texts are copied before the state closes, since the error message belongs to it. An
    // error value that is no string becomes "error".
    if (read)
        version = job.version;
    else
        error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "error";
    lua_close(L);
    return read;
}

std::string toolkitVersion(const fs::path& toolkit) {
    std::string version, error;
    if (!manifestVersion(toolkit, version, error)) return "unknown (" + error + ")";
    return version + " (the manifest of " + toolkit.string() + ")";
}

namespace {

// host.declarations() in the host's state, as JSON.
bool declarationsOf(Host& host, nlohmann::json& out, std::string& error) {
    lua_State* L = host.state();
    lua_getglobal(L, "host");
    lua_getfield(L, -1, "declarations");
    if (lua_pcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "host.declarations() failed";
        // Drops the message and the `host` table beneath it, leaving the stack as it was found;
        // the other exits do the same.
        lua_pop(L, 2);
        return false;
    }
    if (!lua_checkstack(L, kConversionStack)) {
        lua_pop(L, 2);
        error = "no room on the Lua stack";
        return false;
    }
    // Outside any Lua call: what the conversion refuses is thrown, and
    // caught with the host's other failures.
    out = luaToJson(L, -1, JsonMode::journal);
    lua_pop(L, 2);
    return true;
}

}  // namespace

bool readToolkit(const fs::path& toolkit, ToolkitDefinitions& out, std::string& error) {
    // A toolkit that cannot be loaded is said as `run` says it.
    if (std::string problem = toolkitFileProblem(toolkit, true); !problem.empty()) {
        error = "cannot load the toolkit " + toolkit.string() + ": " + problem;
        return false;
    }
    const fs::path profile = platform::makeTemporaryDirectory("waymark-declarations-");
    if (profile.empty()) {
        error = "cannot make a temporary profile in " + platform::temporaryDirectory().string() + ": " +
                std::strerror(errno);
        return false;
    }
    try {
        removeDirectoryOnInterrupt(profile);
    } catch (...) {
        // Memory ran out naming it to the handler: it goes now, not never.
        platform::removeDirectory(profile);
        throw;
    }
    // Nothing is sent, and no journal is written for it either.
    setJournalVariable(nullptr);
    nlohmann::json declarations;
    bool read = false;
    std::string loadFailure;
    // The host lives only inside this block, so it is destroyed before its profile directory is
    // removed. Its load failure is copied out for the same reason.
    try {
        Host host(HostOptions{fs::absolute(toolkit), profile, {}, {}});
        read = declarationsOf(host, declarations, error);
        loadFailure = host.toolkit().failure();
    } catch (const std::exception& e) {
        error = e.what();
    }
    platform::removeDirectory(profile);
    // Only after the removal: an interrupt before this point still finds the directory registered.
    forgetDirectoryToRemove();
    // A recorded load failure replaces the error of the declarations call, which may be only its
    // consequence.
    if (!read && !loadFailure.empty()) {
        error = loadFailure;
        return false;
    }
    if (!read) {
        // Keeps the first line only, so a traceback does not break the one-line rule; without a
        // newline, find gives npos and the whole text stays.
        error = "cannot read the definitions of the toolkit " + toolkit.string() + ": " +
                error.substr(0, error.find('\n'));
        return false;
    }
    out.declared = !declarations.is_null();
    // Null declarations count as a successful read; `form` and `definitions` are left untouched.
    if (!out.declared) return true;
    if (!readDefinitions(declarations, out.definitions, error)) {
        error = "the toolkit " + toolkit.string() + " declares what the dictionary cannot describe: " + error;
        return false;
    }
    out.form = definitionsForm(declarations);
    return true;
}

bool readToolkitDefinitions(const fs::path& toolkit, ToolkitDefinitions& out, std::string& error) {
    if (!readToolkit(toolkit, out, error)) return false;
    if (!out.declared) {
        error = "the toolkit " + toolkit.string() + " holds no definitions (a build from before they existed)";
        return false;
    }
    return true;
}

bool readToolkitDefinitions(const fs::path& toolkit, Definitions& out, std::string& error) {
    // Read into a local first, so the caller's definitions change only on success.
    ToolkitDefinitions read;
    if (!readToolkitDefinitions(toolkit, read, error)) return false;
    out = std::move(read.definitions);
    return true;
}

}  // namespace waymark::host::cli
