// The replacement host: one Lua 5.1 state with the host's script environment
// (import, require, export, ZSTR, the host modules of host/runtime/services), the
// toolkit library loaded from disk, a virtual clock and the session API.
//
// Tests, benchmarks and the command-line front all drive this class.
#pragma once
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "embedded_scripts.h"
#include "host_platform.h"
#include "toolkit_library.h"

namespace waymark::host {

// Scripts a front adds to the host's runtime (the test runner's `test`),
// run by bootstrap.lua after the session API is made.
struct RuntimeExtension {
    const char* directory = nullptr;          // of their sources, e.g. "testing"
    const EmbeddedScript* scripts = nullptr;  // nullptr: none
};

struct HostOptions {
    std::filesystem::path toolkit;  // Waymark.dll
    std::filesystem::path profile;  // preferences live here
    std::filesystem::path catalog;  // empty: the embedded default catalog
    std::filesystem::path journal;  // names::kJournalVariable; set in the environment by the caller
    RuntimeExtension extension = {};
    // Called once the profile is this session's (its lock held) and before
    // anything is written to the journal: a session that finds the profile
    // in use must not have touched the journal of the one that has it. A
    // text it returns fails the start, and is the whole message.
    std::function<std::string()> profileTaken = {};
    // How long the start waits for another session to let go of the profile;
    // negative: as long as the preferences' own default.
    int profileWaitMilliseconds = -1;
    // The profile stays this process's until it ends, the system letting go
    // of its lock: an outside library the toolkit loaded writes its last
    // journal line only as the process ends, after the host has gone (the
    // command line's run). Else the host lets go of it as it is destroyed.
    bool profileHeldUntilExit = false;
};

// Thrown by the constructor when another session owns the profile; the text
// says which profile and who has it, in one line.
struct ProfileInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Host {
public:
    // Throws ProfileInUse, std::bad_alloc, or std::runtime_error for any
    // other failure of the start.
    explicit Host(HostOptions options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    lua_State* state() const { return L_; }
    const HostOptions& options() const { return options_; }

    // Runs a session or test file in the script environment. Returns false
    // and sets `error` when the file cannot be loaded or raises.
    bool runFile(const std::filesystem::path& file, std::string& error);
    // Runs a chunk of source text the same way (benchmarks, tests).
    bool runString(const std::string& source, const std::string& name, std::string& error);

    // A script error caught by the host: recorded in the journal and kept.
    // While the host stops (below) nothing is recorded: a stop is no error.
    void recordError(const std::string& message);

    // Stops the running script at its next Lua instruction (an interrupt,
    // a closed output, os.exit): from then on every instruction raises, so
    // that no pcall of the script keeps it going, and the host's own
    // protected calls pass the error on instead of recording it. runFile
    // then returns false. May be called from a signal handler.
    void stop() noexcept;
    bool stopping() const { return stopping_ != 0; }
    // The status a script gave os.exit (0 for none, true or nothing; 1 for
    // false), or -1 while it has not called it. os.exit stops the host as
    // stop() does: the process goes on, to end as its front decides.
    int exitStatus() const { return exitStatus_; }
    void setExitStatus(int status) { exitStatus_ = status; }

    // The coroutines being resumed now, innermost last, for stop() to stop
    // them too: a hook is a thread's own, and a task of the event loop may
    // run for long inside its coroutine. Called by coroutine.resume.
    bool enterCoroutine(lua_State* co) noexcept;
    void leaveCoroutine() noexcept;
    const std::vector<std::string>& errors() const { return errors_; }

    ToolkitLibrary& toolkit() { return toolkit_; }

    // Pushes the table of the host's native runtime functions. Stack: +1.
    void pushHostcore();

    // The Host of a state made by the constructor. Raises nothing.
    static Host& from(lua_State* L);

    // Said by the start when the profile's preferences are another session's.
    void markProfileInUse() { profileInUse_ = true; }
    // Said by the start when its failure message says all (profileTaken's).
    void markStartRefused() { startRefused_ = true; }

private:
    HostOptions options_;
    platform::StoreLock profileLock_;  // the profile's, from the preferences at the end
    lua_State* L_ = nullptr;
    ToolkitLibrary toolkit_;
    std::vector<std::string> errors_;
    bool profileInUse_ = false;
    bool startRefused_ = false;
    volatile std::sig_atomic_t stopping_ = 0;
    // Deeper nesting than Lua's C stack allows is never resumed.
    static constexpr int kMostCoroutines = 256;
    lua_State* volatile resumed_[kMostCoroutines] = {};
    volatile std::sig_atomic_t resumedCount_ = 0;
    int exitStatus_ = -1;
};

// Whether the script at `file` can be run: it is read whole, is source
// (no precompiled chunk) and compiles. False with the reason in `error`, in
// the words runFile would use, so that a front can refuse a script before
// it starts anything.
bool compilesAsScript(const std::filesystem::path& file, std::string& error);

// The directory of the running executable, where the host finds the toolkit
// and the outside libraries by default.
std::filesystem::path executableDirectory();

}  // namespace waymark::host
