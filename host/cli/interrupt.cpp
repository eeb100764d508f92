// Interrupts of the command-line front (see interrupt.h). Everything the
// handler touches is plain data set up before, and it calls only what a
// signal handler may: unlink, lua_sethook (made for this, as the Lua
// interpreter's own Ctrl-C handling uses it) and raise.
#include "interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "host_platform.h"

namespace waymark::host::cli {

namespace {

char fileToRemove[4096];
lua_State* volatile session = nullptr;
volatile std::sig_atomic_t interrupted = 0;

// Raised at every instruction once set, so that a session's own pcall
// cannot swallow the stop for long: the next instruction outside it
// raises again.
void stopHook(lua_State* L, lua_Debug*) { luaL_error(L, "interrupted"); }

void onInterrupt(int signal) {
    if (fileToRemove[0] != '\0') platform::removeFileNow(fileToRemove);
    lua_State* L = session;
    if (L != nullptr && interrupted == 0) {
        interrupted = signal;
        lua_sethook(L, stopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
        return;
    }
    platform::endAsInterrupted(signal);
}

}  // namespace

void catchInterrupts() { platform::onInterrupt(onInterrupt); }

void removeOnInterrupt(const std::filesystem::path& file) {
    const std::string text = file.string();
    if (text.empty() || text.size() >= sizeof fileToRemove) return;  // too long to hold: the file may stay
    // The first byte goes in last: a handler that runs in between sees no
    // file rather than half of a name.
    fileToRemove[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(fileToRemove + 1, text.c_str() + 1, text.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    fileToRemove[0] = text[0];
}

void forgetFileToRemove() {
    fileToRemove[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void stopSessionOnInterrupt(lua_State* L) { session = L; }

int interruptSignal() { return interrupted; }

}  // namespace waymark::host::cli
