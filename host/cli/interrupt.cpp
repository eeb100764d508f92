// Interrupts of the command-line front (see interrupt.h). Everything the
// handler touches is plain data set up before, and it calls only what a
// signal handler may: unlink, the removal of a directory without
// allocating, lua_sethook (made for this, as the Lua interpreter's own
// Ctrl-C handling uses it), write and raise.
#include "interrupt.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host.h"
#include "host_platform.h"
#include "messages.h"

namespace waymark::host::cli {

namespace {

// A path the handler may read at any moment. The first byte goes in last:
// a handler that runs in between sees no path rather than half of one.
struct PathToRemove {
    char text[4096];

    void set(const std::filesystem::path& path) {
        const std::string name = path.string();
        clear();
        if (name.empty() || name.size() >= sizeof text) return;  // too long to hold: it may stay
        std::memcpy(text + 1, name.c_str() + 1, name.size());
        std::atomic_signal_fence(std::memory_order_seq_cst);
        text[0] = name[0];
    }
    void clear() {
        text[0] = '\0';
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    bool empty() const { return text[0] == '\0'; }
};

PathToRemove fileToRemove;
PathToRemove directoryToRemove;
Host* volatile session = nullptr;
volatile std::sig_atomic_t interrupted = 0;

void removeNow() {
    if (!fileToRemove.empty()) platform::removeFileNow(fileToRemove.text);
    if (!directoryToRemove.empty()) platform::removeDirectoryNow(directoryToRemove.text);
}

void onInterrupt(int signal) {
    const int saved = errno;
    const bool closedOutput = platform::isClosedOutput(signal);
    if (interrupted != 0 && closedOutput) {
        // Every later write to the closed output says so again; the first
        // is being dealt with.
        errno = saved;
        return;
    }
    Host* host = session;
    if (host != nullptr && interrupted == 0) {
        interrupted = signal;
        host->stop();
        errno = saved;
        return;
    }
    endByInterrupt(signal);
}

// The signal the process ends by once exit() has run everything else.
volatile std::sig_atomic_t endingBy = 0;

// Registered before anything the toolkit loads registers its own ends, so
// it runs after them.
void endBySignalAtExit() {
    if (endingBy != 0) platform::endAsInterrupted(endingBy);
}

void sayInterrupted(int signal) {
    if (platform::isClosedOutput(signal)) return;
    sayFixed("interrupted");
}

}  // namespace

void catchInterrupts() {
    std::atexit(endBySignalAtExit);
    platform::onInterrupt(onInterrupt);
}

void removeOnInterrupt(const std::filesystem::path& file) { fileToRemove.set(file); }
void forgetFileToRemove() { fileToRemove.clear(); }
void removeDirectoryOnInterrupt(const std::filesystem::path& directory) { directoryToRemove.set(directory); }
void forgetDirectoryToRemove() { directoryToRemove.clear(); }

void stopSessionOnInterrupt(Host* host) { session = host; }

int interruptSignal() { return interrupted; }

void removeWhatIsBeingMade() noexcept { removeNow(); }

void endByInterrupt(int signal) {
    removeNow();
    sayInterrupted(signal);
    platform::endAsInterrupted(signal);
}

void exitByInterrupt(int signal) {
    removeNow();
    sayInterrupted(signal);
    // What the session printed goes out before the process ends.
    std::fflush(nullptr);
    std::cout.flush();
    endingBy = signal;
    std::exit(128 + signal);
}

}  // namespace waymark::host::cli
