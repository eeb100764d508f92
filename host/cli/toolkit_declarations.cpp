#include "toolkit_declarations.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "file_checks.h"
#include "host.h"
#include "host_platform.h"
#include "json_lua.h"
#include "shared_names.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

namespace {

// host.declarations() in the host's state, as JSON.
bool declarationsOf(Host& host, nlohmann::json& out, std::string& error) {
    lua_State* L = host.state();
    lua_getglobal(L, "host");
    lua_getfield(L, -1, "declarations");
    if (lua_pcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "host.declarations() failed";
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

bool readToolkitDefinitions(const fs::path& toolkit, Definitions& out, std::string& error) {
    // A toolkit that cannot be loaded is said as `run` says it.
    if (std::string problem = toolkitFileProblem(toolkit); !problem.empty()) {
        error = "cannot load the toolkit " + toolkit.string() + ": " + problem;
        return false;
    }
    const fs::path profile = platform::makeTemporaryDirectory("waymark-declarations-");
    if (profile.empty()) {
        error = std::string("cannot make a temporary profile: ") + std::strerror(errno);
        return false;
    }
    // Nothing is sent, and no journal is written for it either.
    platform::setEnvironment(names::kTraceVariable, nullptr);
    nlohmann::json declarations;
    bool read = false;
    std::string loadFailure;
    try {
        Host host(HostOptions{fs::absolute(toolkit), profile, {}, {}});
        read = declarationsOf(host, declarations, error);
        loadFailure = host.toolkit().failure();
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    if (!read && !loadFailure.empty()) {
        error = loadFailure;
        return false;
    }
    if (!read) {
        error = "cannot read the definitions of the toolkit " + toolkit.string() + ": " +
                error.substr(0, error.find('\n'));
        return false;
    }
    if (!readDefinitions(declarations, out, error)) {
        error = "the toolkit " + toolkit.string() + " declares what the dictionary cannot describe: " + error;
        return false;
    }
    return true;
}

}  // namespace waymark::host::cli
