// The few system services that the replacement host needs beyond the C++
// library, behind one interface. One implementation file per platform
// (host_platform_posix.cpp, host_platform_win32.cpp); the build picks it.
// Failures come back as plain values; nothing here throws but std::bad_alloc.
#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace waymark::host::platform {

// The file names of the host executable and of the libraries that must sit
// beside it for it to start (on Windows QxKernel.dll and bedplate.dll), as a
// staged copy of the host needs them.
extern const char* const hostExecutableName;
// "posix" or "windows": hostcore.platform, for the few test helpers that
// reach the system themselves.
extern const char* const platformName;
const std::vector<std::string>& hostRuntimeLibraries();

// Sets the environment variable `name` to `value`, or removes it when
// `value` is null. Later children and the loaded libraries see the change.
void setEnvironment(const char* name, const char* value);

// The full path of the running executable; empty when it cannot be found.
std::filesystem::path executablePath();

// The directory temporary files go in: TMPDIR, else the system's.
std::filesystem::path temporaryDirectory();

// Creates a fresh directory `prefix`XXXXXX under temporaryDirectory().
// Empty path on failure, errno saying why.
std::filesystem::path makeTemporaryDirectory(const std::string& prefix);

// Resident and virtual size of this process, in bytes (0 when unknown).
struct ProcessMemory {
    double resident = 0;
    double virtualSize = 0;
};
ProcessMemory processMemory();

// Replaces `file` with `data`: writes the temporary file `file`.tmp beside
// it (any old one removed first, then created exclusively, so never through
// a link), flushes it to disk and renames it over the old one, so that a
// crash leaves either the old or the new file. Only the owner of the store
// may call it (see lockStore): the temporary's name is fixed. False on
// failure (the old file stays).
bool replaceFileDurably(const std::filesystem::path& file, std::string_view data);

// Creates the file at `path` for writing, exclusively (it must not exist)
// and never through a link. Returns its descriptor, or -1 with errno set.
int createFileExclusively(const std::filesystem::path& path);

// Writes all of `data` to `descriptor`. False with the system's reason in
// `error` on failure.
bool writeToFile(int descriptor, std::string_view data, std::string& error);

// Gives `file` the permissions that `target` has, or, when there is no
// target yet, those of a new file made now (the user's file mode mask
// applied), so that replacing a file does not change who may read it.
void takePermissionsOf(int descriptor, const std::filesystem::path& target);

// Flushes the file to disk, closes `descriptor` and renames `file` over
// `target`, replacing whatever file is there, then makes the rename durable.
// False with the system's reason in `error`; `file` then stays for the
// caller to remove. The descriptor is closed either way.
bool publishFile(int descriptor, const std::filesystem::path& file, const std::filesystem::path& target,
                 std::string& error);

// Closes a descriptor from createFileExclusively without publishing its file.
void closeFile(int descriptor);

// Removes the file at `path`, doing only what a signal handler may.
void removeFileNow(const char* path);

// The first bytes of every shared library of this platform ("\x7fELF",
// "MZ"), by which a file given as the toolkit is told from any other.
extern const std::string_view sharedLibraryMagic;

// Whether a journal can be read from standard input here: its bytes as
// they come (POSIX); not where the C runtime reads it as text (Windows).
bool readsStandardInputAsJournal();

// Calls `handler` when the process is told to end (POSIX: SIGINT, SIGTERM,
// SIGHUP; Windows: Ctrl-C) or finds its output closed (POSIX: SIGPIPE, a
// reader that went away), with the signal's number. It runs as a signal
// handler does and may only do what one may. A signal ignored when the
// process started (nohup, a background job) stays ignored. From then on a
// write past the file size limit fails with the system's reason instead of
// ending the process (POSIX: SIGXFSZ is caught and does nothing), so that
// it is a write failure like a full disk.
void onInterrupt(void (*handler)(int signal));

// Whether `signal` (as onInterrupt passes it) says that the reader of an
// output went away, rather than that someone wants the process to end.
bool isClosedOutput(int signal);

// Ends the process as `signal` would have, had nothing caught it (the shell
// then reports the signal, and a parent sees death by that signal): the
// default disposition is restored and the signal unblocked, as it is while
// its own handler runs, before it is raised again. May be called from a
// signal handler.
[[noreturn]] void endAsInterrupted(int signal);

// Removes the directory `path` and everything in it. Never throws: memory
// that runs out on the way (the removal makes paths) is tried once more,
// and what is still left goes as removeDirectoryNow removes it.
void removeDirectory(const std::filesystem::path& path) noexcept;

// Removes the directory `path` and everything in it, doing only what a
// signal handler may (no memory is allocated); what cannot be removed stays.
// Links in it are removed, never followed.
void removeDirectoryNow(const char* path);

// Passes the interrupt `signal` on to the child that runChild or
// runInFreshProcess waits for now, if any; may be called from a signal
// handler. (Windows: does nothing; a console's Ctrl-C reaches every process
// attached to it.)
void interruptRunningChild(int signal);

// ---------------------------------------------------------------------------
// The files of a store the host owns (the profile's preferences)
// ---------------------------------------------------------------------------

// Whether a symbolic link as the last part of a path is followed (a file the
// user named) or refused (the host's own files in a profile: the host makes
// no links there, so one it finds was planted).
enum class Links { follow, refuse };

enum class ReadOutcome { read, missing, failed };
// Reads every byte of the regular file `file` into `bytes`. `missing` when
// nothing is at the path; `failed`, with the reason in `why`, for anything
// else that kept the file from being read whole: a link refused, something
// that is no regular file (never opened so that it could block), no
// permission, no descriptor left, a read error. Throws std::bad_alloc only.
ReadOutcome readWholeFile(const std::filesystem::path& file, Links links, std::string& bytes, std::string& why);

enum class MoveOutcome { moved, exists, failed };
// Renames `from` to `to` unless something, a link included, is at `to`
// already: nothing is replaced and no link followed.
MoveOutcome moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// An exclusive lock on a store, held by one process at a time and let go by
// the system when the process ends, however it ends. The lock file holds
// the owner's process id, so that a waiting process can say who has it.
struct StoreLock {
    std::filesystem::path file;
    intptr_t handle = -1;  // the platform's descriptor or handle; -1 while not held
};
enum class LockOutcome { held, busy, failed };
// Takes the lock of the lock file `file` (created when missing, never through
// a link), waiting at most `waitMilliseconds` for its owner to let go.
// `busy`: still owned, `detail` names the owner ("process 1234"); `failed`:
// the lock cannot be taken at all (no permission, a link), `detail` says why.
LockOutcome lockStore(const std::filesystem::path& file, int waitMilliseconds, StoreLock& lock, std::string& detail);
// Lets go of a held lock; removes the lock file where the system allows a
// file to go while another process waits on it (POSIX). Allocates nothing.
void unlockStore(StoreLock& lock) noexcept;

// Takes the lock of the journal `journal` that a run writes (the file is
// created when missing, never through a link), waiting at most
// `waitMilliseconds` for another run to let go of it. Once held it stays
// this process's until the process ends, however it ends, the system
// letting go of it: the outside libraries write their last lines as the
// process ends. The lock takes nothing from the journal's writers and puts
// nothing in the file. `busy`: still held, `detail` names the holder
// ("process 1234") where the system says; `failed`: it cannot be taken,
// `detail` says why.
LockOutcome lockJournal(const std::filesystem::path& journal, int waitMilliseconds, std::string& detail);

// The broken-down UTC time of `at`.
std::tm utcTime(std::time_t at);

// Runs `arguments` (the program first) as a child process with this
// process's environment and waits for it, at most `timeoutSeconds` when that
// is positive. Returns its exit status; 1 when it could not be started, was
// killed by a signal or ran out of time (saying so on standard output, but
// for the interrupt interruptRunningChild passed on to it: an interrupt is
// no result).
int runChild(const std::vector<std::string>& arguments, int timeoutSeconds);

// Runs `body` in a fresh process and returns its exit status, as runChild
// does. Where the system can fork (POSIX) the child runs `body` itself;
// elsewhere it runs `reinvocation`, a command line that makes a fresh copy
// of this program do the same work. The child takes interrupts as they come
// (its parent's handler is not its own).
int runInFreshProcess(const std::function<int()>& body, const std::vector<std::string>& reinvocation,
                      int timeoutSeconds);

// Gives the next test case a machine registry without the toolkit's policy
// key, so that neither the machine's own policy nor an earlier case decides
// it. POSIX: a fresh registry root in `caseDirectory`; Windows: the key is
// deleted from the (Wine) registry.
void isolateMachineRegistry(const std::filesystem::path& caseDirectory);

// Windows: writes a test case's machine policy into the (Wine) registry
// with the registry's own calls: the key deleted, then, with `key`, made
// again, holding `value`'s raw bytes as a REG_BINARY value when there is
// one. Empty on success, else the reason. POSIX keeps its registry in files
// that test.registry writes itself, and has none of this.
std::string writeMachinePolicy(bool key, const std::optional<std::string>& value);

}  // namespace waymark::host::platform
