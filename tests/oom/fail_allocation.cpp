// Preloaded into a process under test (LD_PRELOAD): fails exactly one of its
// allocations, the Nth, as if memory had run out, to see that the program
// ends cleanly.
//
//   WAYMARK_FAIL_ALLOCATION=N         N > 0: the Nth allocation fails, once
//   WAYMARK_ALLOCATION_COUNT=FILE     at exit, the number of allocations made
//                                     is written to FILE
//   WAYMARK_FAIL_ALLOCATION_TRACE=FILE   where the failing allocation was
//                                     made, and where std::terminate was
//                                     called if it was, are written to FILE
//                                     (raw frames; addr2line reads them)
//
// Every allocation function the program can reach is replaced: malloc and
// its relatives (so the C library's own allocations count too) and the C++
// operators new, which go to malloc here so that a failure throws
// std::bad_alloc as it would. Each forwards to the next definition in the
// process, the C library's or, in a sanitizer build, the sanitizer's.
//
// A thread's allocations count from the moment its own code runs: what the
// C library or a sanitizer allocates in a new thread before that (a
// sanitizer reads the thread's attributes there, and aborts when that
// fails) is no allocation the program could handle. Those of the thread
// that creates it count as any other.
#include <dlfcn.h>
#include <pthread.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

using Malloc = void* (*)(size_t);
using Calloc = void* (*)(size_t, size_t);
using Realloc = void* (*)(void*, size_t);
using Free = void (*)(void*);
using PosixMemalign = int (*)(void**, size_t, size_t);
using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

Malloc nextMalloc;
Calloc nextCalloc;
Realloc nextRealloc;
Free nextFree;
PosixMemalign nextPosixMemalign;

// dlsym itself allocates; what it asks for while the functions are being
// looked up comes from here and is never given back.
alignas(std::max_align_t) char bootstrap[16384];
size_t bootstrapUsed;
bool resolving;

void* fromBootstrap(size_t size) {
    const size_t aligned = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (bootstrapUsed + aligned > sizeof bootstrap) return nullptr;
    void* block = bootstrap + bootstrapUsed;
    bootstrapUsed += aligned;
    return block;
}

bool inBootstrap(const void* block) {
    return block >= static_cast<const void*>(bootstrap) && block < static_cast<const void*>(bootstrap + sizeof bootstrap);
}

void resolve() {
    if (nextFree || resolving) return;
    resolving = true;
    nextMalloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    nextCalloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    nextRealloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    nextPosixMemalign = reinterpret_cast<PosixMemalign>(dlsym(RTLD_NEXT, "posix_memalign"));
    nextFree = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

std::atomic<unsigned long> made{0};
unsigned long failAt = 0;  // 0: none
int traceFd = -1;

void writeTrace(const char* title) {
    if (traceFd < 0) return;
    if (write(traceFd, title, strlen(title)) < 0) return;
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), traceFd);
}

void openTrace() {
    const char* trace = getenv("WAYMARK_FAIL_ALLOCATION_TRACE");
    if (trace && *trace && traceFd < 0) traceFd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Whether this thread is still being started, its own code not yet run:
// every thread's is, until configure() (the main thread) or its start
// (threadStart) says otherwise. In the initial TLS block (the library is
// preloaded), so that reading it never allocates, as a lazily made block
// would, from within malloc.
__thread bool starting __attribute__((tls_model("initial-exec"))) = true;

// Counts one allocation; true when this one is to fail.
bool failsNow() {
    if (starting) return false;
    if (++made != failAt) return false;
    openTrace();
    writeTrace("allocation failed at:\n");
    return true;
}

// The number is read once the environment is there: the loader and a
// sanitizer allocate before it is (those allocations count, and never fail).
// First of this library's constructors, before the program's own objects.
__attribute__((constructor(101))) void configure() {
    starting = false;
    const char* n = getenv("WAYMARK_FAIL_ALLOCATION");
    failAt = n ? strtoul(n, nullptr, 10) : 0;
}

// A termination says where it came from too, then ends as it would have.
__attribute__((constructor)) void traceTermination() {
    const char* trace = getenv("WAYMARK_FAIL_ALLOCATION_TRACE");
    if (!trace || !*trace) return;
    static std::terminate_handler previous = std::set_terminate([] {
        openTrace();
        writeTrace("std::terminate called at:\n");
        if (previous) previous();
        abort();
    });
}

__attribute__((destructor)) void writeCount() {
    const char* file = getenv("WAYMARK_ALLOCATION_COUNT");
    if (!file || !*file) return;
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%lu\n", made.load());
    if (write(fd, text, static_cast<size_t>(length)) != length) {
    }
    close(fd);
}

void* allocate(size_t size) {
    resolve();
    if (!nextMalloc) return fromBootstrap(size);
    if (failsNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return nextMalloc(size);
}

void* allocateOrThrow(size_t size) {
    void* block = allocate(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    return block;
}

void* allocateAligned(size_t size, size_t alignment) {
    resolve();
    if (failsNow()) return nullptr;
    void* block = nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    return nextPosixMemalign(&block, alignment, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

void release(void* block) {
    if (!block || inBootstrap(block)) return;
    resolve();
    nextFree(block);
}

// A new thread's own code, once what starts it has run.
struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* threadStart(void* start) {
    const ThreadStart own = *static_cast<ThreadStart*>(start);
    nextFree(start);
    starting = false;
    return own.routine(own.argument);
}

}  // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument) {
    resolve();
    static const auto nextCreate = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    // The creating thread's allocation for the start counts as its own.
    if (failsNow()) return EAGAIN;
    auto* start = static_cast<ThreadStart*>(nextMalloc(sizeof(ThreadStart)));
    if (!start) return EAGAIN;
    *start = {routine, argument};
    const int failed = nextCreate(thread, attributes, threadStart, start);
    if (failed) nextFree(start);
    return failed;
}

void* malloc(size_t size) { return allocate(size); }

void* calloc(size_t count, size_t size) {
    resolve();
    if (!nextCalloc) {
        void* block = fromBootstrap(count * size);
        if (block) memset(block, 0, count * size);
        return block;
    }
    if (failsNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return nextCalloc(count, size);
}

void* realloc(void* block, size_t size) {
    resolve();
    if (inBootstrap(block)) {
        // The old size is unknown: copy what the bootstrap holds from there on.
        void* moved = allocate(size);
        const size_t left = static_cast<size_t>(bootstrap + sizeof bootstrap - static_cast<char*>(block));
        if (moved) memcpy(moved, block, size < left ? size : left);
        return moved;
    }
    if (size != 0 && failsNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return nextRealloc(block, size);
}

void free(void* block) { release(block); }

int posix_memalign(void** result, size_t alignment, size_t size) {
    void* block = allocateAligned(size, alignment);
    if (!block) return ENOMEM;
    *result = block;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t size) { return allocateAligned(size, alignment); }
void* memalign(size_t alignment, size_t size) { return allocateAligned(size, alignment); }

}  // extern "C"

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size == 0 ? 1 : size); }
void* operator new(size_t size, std::align_val_t alignment) {
    void* block = allocateAligned(size, static_cast<size_t>(alignment));
    if (!block) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
