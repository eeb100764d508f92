// What an interrupt (Ctrl-C, SIGTERM, a closed terminal) leaves behind: the
// command-line front cleans up after itself before the process ends as the
// signal would end it.
//
//   * A file being written (a new catalog, a dictionary) is removed by the
//     signal handler itself, so no half-written file stays.
//   * A running session is stopped at its next Lua instruction by a hook
//     that raises "interrupted"; the front then unwinds normally, removes
//     its temporary profile and ends as interrupted. A second interrupt ends
//     the process at once.
#pragma once
#include <filesystem>

#include <lua.hpp>

namespace waymark::host::cli {

// Catches the interrupts from now on. Call once, early.
void catchInterrupts();

// The file the handler removes on an interrupt, until forgetFileToRemove().
// One at a time: each command writes at most one new file.
void removeOnInterrupt(const std::filesystem::path& file);
void forgetFileToRemove();

// While set, an interrupt stops the scripts of `L` instead of the process.
// nullptr: no session runs.
void stopSessionOnInterrupt(lua_State* L);

// The interrupt that stopped the session, or 0.
int interruptSignal();

}  // namespace waymark::host::cli
