// waymark-host test FILE: runs every case of a Lua test file, each in a
// fresh process, and closes with "N passed, M failed".
//
// The bridge and the stand-ins keep process-wide state that is never reset
// (the gate stays shut after terminateCpip, group ids count up), so a case
// cannot share a process with another. Ordinary cases run in a fresh child
// (forked, or where the system cannot fork, the host started again for that
// one case); a case with a `stage` option runs in a copy of the host and its
// libraries in a temporary directory, so that the executable's directory can
// lack or replace an outside library.
#include "test_runner.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "catalog_check.h"
#include "file_checks.h"
#include "host.h"
#include "journal_file.h"
#include "host_platform.h"
#include "messages.h"
#include "terminal_text.h"
#include "shared_names.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace waymark::host {

// The test runner's own runtime script, testing.lua (embedded by the build).
const EmbeddedScript* testingScripts();

namespace {

namespace fs = std::filesystem;

// A line of what a case printed (an error, a traceback), indented, with its
// control characters escaped as in every message: file names and errors
// come from outside. Tabs, which tracebacks indent with, stay.
void printCaseLine(std::string_view text) {
    std::string line = "    ";
    for (size_t start = 0;;) {
        const size_t tab = text.find('\t', start);
        appendForTerminal(line, text.substr(start, tab - start));
        if (tab == std::string_view::npos) break;
        line += '\t';
        start = tab + 1;
    }
    std::cout << line << "\n";
}

// Options of a host that runs a test file: the global `test` comes with it.
HostOptions testHostOptions(const fs::path& toolkit, const fs::path& profile, const fs::path& catalog,
                            const fs::path& journal) {
    return HostOptions{toolkit, profile, catalog, journal, RuntimeExtension{"testing", testingScripts()}};
}

// A case that hangs fails instead of stopping the whole run.
constexpr int kCaseTimeoutSeconds = 120;

// An interrupt of a run of cases: the case running now gets it too (a
// terminal sends it to both, a kill names only this process), and the run
// stops once that case has ended, removing its temporary directory. A
// second interrupt ends the run at once.
// A closed standard output (a reader that went away) stops the run the
// same way, quietly: the case running meets it at its own next write.
volatile std::sig_atomic_t interrupted = 0;
// The run's temporary directory, for a second interrupt to remove as it
// ends the run at once. Plain data, set before the handler is.
char rootToRemove[4096];

void stopOnInterrupt(int signal) {
    const bool closedOutput = platform::isClosedOutput(signal);
    if (interrupted != 0) {
        if (closedOutput) return;  // every later write says it again
        if (rootToRemove[0] != '\0') platform::removeDirectoryNow(rootToRemove);
        platform::endAsInterrupted(signal);
    }
    interrupted = signal;
    if (!closedOutput) platform::interruptRunningChild(signal);
}

struct CaseInfo {
    std::string name;
    std::string profile;                      // shared profile name, or empty
    bool staged = false;
    std::vector<std::string> omit;            // libraries left out of the stage
    std::map<std::string, std::string> replace;  // library -> file put in its place
};

// Reads hostcore.testCases after a listing run. Stack: balanced.
std::vector<CaseInfo> readCases(Host& host) {
    lua_State* L = host.state();
    std::vector<CaseInfo> cases;
    host.pushHostcore();
    lua_getfield(L, -1, "testCases");
    int n = lua_istable(L, -1) ? static_cast<int>(lua_objlen(L, -1)) : 0;
    for (int i = 1; i <= n; ++i) {
        CaseInfo info;
        lua_rawgeti(L, -1, i);
        lua_getfield(L, -1, "name");
        info.name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "case " + std::to_string(i);
        lua_pop(L, 1);
        lua_getfield(L, -1, "options");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "profile");
            if (lua_isstring(L, -1)) info.profile = lua_tostring(L, -1);
            lua_pop(L, 1);
            lua_getfield(L, -1, "stage");
            if (lua_istable(L, -1)) {
                info.staged = true;
                lua_getfield(L, -1, "omit");
                if (lua_istable(L, -1)) {
                    for (int j = 1; j <= static_cast<int>(lua_objlen(L, -1)); ++j) {
                        lua_rawgeti(L, -1, j);
                        if (lua_isstring(L, -1)) info.omit.emplace_back(lua_tostring(L, -1));
                        lua_pop(L, 1);
                    }
                }
                lua_pop(L, 1);
                lua_getfield(L, -1, "replace");
                if (lua_istable(L, -1)) {
                    lua_pushnil(L);
                    while (lua_next(L, -2)) {
                        if (lua_type(L, -2) == LUA_TSTRING && lua_isstring(L, -1))
                            info.replace[lua_tostring(L, -2)] = lua_tostring(L, -1);
                        lua_pop(L, 1);
                    }
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        cases.push_back(std::move(info));
    }
    lua_pop(L, 2);
    return cases;
}

// The command line that makes the host at `executable` run case `index` of
// `file` by itself, with the profile and journal the parent chose.
std::vector<std::string> caseCommandLine(const fs::path& executable, const fs::path& file, int index,
                                         const fs::path& toolkit, const fs::path& catalog,
                                         const HostOptions& options) {
    std::vector<std::string> args = {executable.string(), "test", file.string(), "--case", std::to_string(index),
                                     "--toolkit", toolkit.string(), "--profile", options.profile.string(),
                                     "--journal", options.journal.string()};
    if (!catalog.empty()) {
        args.push_back("--catalog");
        args.push_back(catalog.string());
    }
    return args;
}

// Runs case `index` in this process. Returns the exit status for the case.
int runCaseHere(const fs::path& file, int index, HostOptions options) {
    setJournalVariable(options.journal.string().c_str());
    std::string error;
    std::optional<Host> host;
    try {
        host.emplace(options);
    } catch (const std::exception& e) {
        printCaseLine(e.what());
        return 1;
    }
    lua_State* L = host->state();
    host->pushHostcore();
    lua_pushinteger(L, index);
    lua_setfield(L, -2, "testSelected");
    lua_pop(L, 1);
    if (!host->runFile(file, error)) {
        printCaseLine(error);
        return 1;
    }
    host->pushHostcore();
    lua_getfield(L, -1, "testResult");
    int status = 1;
    if (!lua_istable(L, -1)) {
        std::cout << "    the case did not run\n";
    } else {
        lua_getfield(L, -1, "ok");
        status = lua_toboolean(L, -1) ? 0 : 1;
        lua_pop(L, 1);
        if (status != 0) {
            lua_getfield(L, -1, "message");
            std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "failed";
            lua_pop(L, 1);
            size_t start = 0;
            while (start <= message.size()) {
                size_t end = message.find('\n', start);
                printCaseLine(std::string_view(message).substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    lua_settop(L, 0);
    std::cout.flush();
    return status;
}

// A forked case ends with _exit, which skips the leak check that a
// sanitizer build makes at a normal exit; it is made here instead, once the
// case's host is gone. Returns the case's status: 1 when something leaked.
int leakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0) {
        std::cout << "    memory leaked (the report is on standard error)\n";
        std::cout.flush();
        return 1;
    }
#endif
    return 0;
}

int runStaged(const fs::path& file, int index, const CaseInfo& info, const fs::path& caseDir,
              const HostOptions& options) {
    fs::path stage = caseDir / "stage";
    fs::create_directories(stage);
    fs::path bin = executableDirectory();
    auto copy = [&](const fs::path& from, const std::string& name) {
        fs::copy_file(from, stage / name, fs::copy_options::overwrite_existing);
    };
    const std::string host = platform::hostExecutableName;
    copy(bin / host, host);
    fs::permissions(stage / host, fs::perms::owner_all, fs::perm_options::add);
    for (const std::string& library : platform::hostRuntimeLibraries()) copy(bin / library, library);
    // A host whose run path is only $ORIGIN (the sanitizer build) finds its
    // own library in the stage too.
    if (fs::exists(bin / "libwaymark-host.so")) copy(bin / "libwaymark-host.so", "libwaymark-host.so");
    copy(options.toolkit, "Waymark.dll");
    for (const char* library : {"CorvanePIP.dll", "UsageJournal.dll"}) {
        bool omitted = false;
        for (const auto& o : info.omit) omitted = omitted || o == library;
        auto replacement = info.replace.find(library);
        if (replacement != info.replace.end())
            copy(replacement->second, library);
        else if (!omitted && fs::exists(bin / library))
            copy(bin / library, library);
    }
    for (const auto& [name, from] : info.replace) {
        if (name != "CorvanePIP.dll" && name != "UsageJournal.dll") copy(from, name);
    }
    return platform::runChild(
        caseCommandLine(stage / host, file, index, stage / "Waymark.dll", options.catalog, options), 0);
}

}  // namespace

int runTestFile(const TestRunOptions& run) {
    fs::path file = fs::absolute(run.file);
    if (std::string problem = unreadableFileProblem(file); !problem.empty())
        return fail("cannot read the test file " + run.file.string() + ": " + problem);
    // The artifacts that test.artifact() names live beside the build's bin/.
    if (!std::getenv(names::kTestArtifactsVariable)) {
        std::string artifacts = (executableDirectory().parent_path() / "test-artifacts").string();
        platform::setEnvironment(names::kTestArtifactsVariable, artifacts.c_str());
    }

    if (run.onlyCase > 0) {
        // A staged child: the parent chose the profile and the journal.
        HostOptions options = testHostOptions(run.toolkit, run.profile, run.catalog, run.journal);
        fs::create_directories(options.profile);
        platform::setEnvironment(names::kTestRootVariable, options.profile.parent_path().string().c_str());
        return runCaseHere(file, run.onlyCase, options);
    }

    // What the cases are given is checked once, before any runs: a bad
    // toolkit or catalog is the caller's mistake, not each case's failure.
    if (std::string problem = toolkitFileProblem(run.toolkit); !problem.empty())
        return fail("cannot load the toolkit " + run.toolkit.string() + ": " + problem);
    if (!run.catalog.empty()) {
        if (std::string problem = catalogFileProblem(run.catalog); !problem.empty())
            return fail("cannot use the catalog " + run.catalog.string() + ": " + problem);
    }

    fs::path root = platform::makeTemporaryDirectory("waymark-test-");
    if (root.empty())
        return fail("cannot make a temporary directory in " + platform::temporaryDirectory().string() + ": " +
                   std::strerror(errno));
    if (root.string().size() < sizeof rootToRemove) std::strcpy(rootToRemove, root.string().c_str());
    platform::onInterrupt(stopOnInterrupt);
    auto removeRoot = [&root] {
        platform::removeDirectory(root);
        rootToRemove[0] = '\0';
    };
    auto endIfInterrupted = [&removeRoot] {
        if (interrupted == 0) return;
        removeRoot();
        if (!platform::isClosedOutput(interrupted)) say("interrupted");
        platform::endAsInterrupted(interrupted);
    };
    std::vector<CaseInfo> cases;
    {
        fs::create_directories(root / "listing");
        setJournalVariable(nullptr);
        std::string error;
        try {
            Host host(testHostOptions(run.toolkit, root / "listing", run.catalog, {}));
            if (host.runFile(file, error)) cases = readCases(host);
        } catch (const std::exception& e) {
            error = e.what();
        }
        endIfInterrupted();
        if (!error.empty()) {
            removeRoot();
            return fail(error.substr(0, error.find('\n')));
        }
    }
    // A run in which no case ran proved nothing; it must not pass.
    size_t selected = 0;
    for (const CaseInfo& info : cases) selected += run.filter.empty() || info.name.find(run.filter) != std::string::npos;
    if (selected == 0) {
        removeRoot();
        if (cases.empty()) return fail("the test file " + run.file.string() + " declares no case");
        return fail("no case of " + run.file.string() + " matches --filter " + run.filter);
    }

    int passed = 0, failed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CaseInfo& info = cases[i];
        int index = static_cast<int>(i + 1);
        if (!run.filter.empty() && info.name.find(run.filter) == std::string::npos) continue;
        fs::path caseDir = root / ("case-" + std::to_string(index));
        fs::create_directories(caseDir);
        HostOptions options = testHostOptions(
            run.toolkit, info.profile.empty() ? caseDir / "profile" : root / "profiles" / info.profile, run.catalog,
            caseDir / "journal.jsonl");
        fs::create_directories(options.profile);
        std::cout << "case " << index << ": " << escapeForTerminal(info.name) << "\n";
        std::cout.flush();
        endIfInterrupted();
        int status = 1;
        platform::setEnvironment(names::kTestRootVariable, caseDir.string().c_str());
        // No policy key unless the case makes one: the machine's own registry
        // must not decide a test.
        platform::isolateMachineRegistry(caseDir);
        if (info.staged) {
            status = runStaged(file, index, info, caseDir, options);
        } else {
            status = platform::runInFreshProcess(
                [&] {
                    const int code = runCaseHere(file, index, options);
                    return code == 0 ? leakCheck() : code;
                },
                caseCommandLine(executableDirectory() / platform::hostExecutableName, file, index, run.toolkit,
                                run.catalog, options),
                kCaseTimeoutSeconds);
        }
        // Nor does a case's policy outlive it: on Windows the key is in the
        // registry the next program shares (the tour, another test file),
        // and a disabling one left there would silence that program's
        // journal while it still succeeds.
        platform::isolateMachineRegistry(caseDir);
        endIfInterrupted();
        if (status == 0) {
            ++passed;
            std::cout << "  ok\n";
        } else {
            ++failed;
            std::cout << "  FAILED (journal: " << escapeForTerminal(options.journal.string()) << ")\n";
        }
    }
    std::cout << passed << " passed, " << failed << " failed\n" << std::flush;
    endIfInterrupted();
    if (failed == 0 && !run.keep)
        removeRoot();
    else
        say("kept the test directory " + root.string());
    return failed == 0 ? kSucceeded : kFoundSomething;
}

}  // namespace waymark::host
