// How a command of the front ends when it is told to (Ctrl-C, SIGTERM, a
// closed terminal) or finds its output closed (a reader such as `head` that
// went away): it removes what it was making, keeps the journal to whole
// lines and ends as the signal ends a process, so that a parent sees death
// by that signal.
//
//   * A file being written (a new catalog, a dictionary) and a directory
//     being made (a temporary profile) are removed by the signal handler
//     itself, should it end the process there.
//   * A running session is stopped at its next Lua instruction
//     (Host::stop); the front then unwinds normally: the toolkit and the
//     outside libraries are released (their last journal lines written
//     whole), the temporary profile removed, and only then the process
//     ends. A second interrupt ends it at once.
//   * An interrupt says "interrupted" in one line. A closed output is the
//     reader's choice, not a failure: it says nothing of itself, and the
//     run still names what it left (the journal, a kept profile).
#pragma once
#include <filesystem>

namespace waymark::host {
class Host;
}

namespace waymark::host::cli {

// Catches the interrupts from now on. Call once, early.
void catchInterrupts();

// The file the handler removes should it end the process, until
// forgetFileToRemove(). One at a time: each command writes at most one new
// file.
void removeOnInterrupt(const std::filesystem::path& file);
void forgetFileToRemove();

// The directory the handler removes, with what is in it, should it end the
// process, until forgetDirectoryToRemove(). One at a time.
void removeDirectoryOnInterrupt(const std::filesystem::path& directory);
void forgetDirectoryToRemove();

// While set, an interrupt stops the scripts of `host` instead of the
// process. nullptr: no session runs.
void stopSessionOnInterrupt(Host* host);

// The signal that stopped the session (an interrupt or a closed output),
// or 0.
int interruptSignal();

// Removes the file and the directory the handler would remove, doing only
// what a signal handler may: for ends where nothing else can be done (a
// std::terminate).
void removeWhatIsBeingMade() noexcept;

// Removes what the handler would remove, says "interrupted" unless
// `signal` is a closed output, and ends the process by `signal` at once.
[[noreturn]] void endByInterrupt(int signal);

// The same, for the end of a stopped session: the process exits as usual,
// so that the outside libraries the toolkit loaded write their last journal
// lines as it ends, and the last thing it does is to end by `signal`.
[[noreturn]] void exitByInterrupt(int signal);

}  // namespace waymark::host::cli
