// POSIX implementation of the host's platform layer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "host_platform.h"
#include "shared_names.h"

extern char** environ;

namespace waymark::host::platform {

const char* const hostExecutableName = "waymark-host";
const char* const platformName = "posix";

const std::vector<std::string>& hostRuntimeLibraries() {
    // The host library is found through the executable's run path wherever
    // it was built; nothing else has to travel with a copy.
    static const std::vector<std::string> none;
    return none;
}

void setEnvironment(const char* name, const char* value) {
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

std::filesystem::path executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::filesystem::path temporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
    std::string pattern = temporaryDirectory().string() + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) return {};
    // The directory is made: memory running out before its path is handed
    // over must not leave it behind.
    try {
        return std::filesystem::path(buffer.data());
    } catch (...) {
        ::rmdir(buffer.data());
        throw;
    }
}

ProcessMemory processMemory() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    return {resident * page, pages * page};
}

namespace {

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The child waitFor waits for, for interruptRunningChild; 0 for none.
volatile std::sig_atomic_t runningChild = 0;
// The interrupt interruptRunningChild passed on; 0 for none. A child that
// dies of it was stopped, not faulty: its parent says "interrupted", and the
// signal is no result of the child's to print.
volatile std::sig_atomic_t interruptPassedOn = 0;

int waitFor(pid_t pid) {
    int status = 0;
    runningChild = pid;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            runningChild = 0;
            return 1;
        }
    }
    runningChild = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) != interruptPassedOn)
        std::cout << "    the case's process died of signal " << WTERMSIG(status) << "\n";
    return 1;
}

}  // namespace

bool replaceFileDurably(const std::filesystem::path& file, std::string_view data) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    // What is left at the temporary's name (a crashed write, a planted link)
    // goes; a new file is made in its place or the write fails.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        ok = writeAll(fd, data);
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    if (ok) ok = std::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        return false;
    }
    // The rename itself is made durable through the directory.
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

int createFileExclusively(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeToFile(int descriptor, std::string_view data, std::string& error) {
    if (writeAll(descriptor, data)) return true;
    error = std::strerror(errno);
    return false;
}

void takePermissionsOf(int descriptor, const std::filesystem::path& target) {
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(descriptor, mode);
}

bool publishFile(int descriptor, const std::filesystem::path& file, const std::filesystem::path& target,
                 std::string& error) {
    bool ok = ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    if (ok) ok = std::rename(file.c_str(), target.c_str()) == 0;
    if (!ok) {
        error = std::strerror(errno);
        return false;
    }
    const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void closeFile(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

void removeFileNow(const char* path) { ::unlink(path); }

const std::string_view sharedLibraryMagic = "\x7f" "ELF";

bool readsStandardInputAsJournal() { return true; }

namespace {
// A write past the file size limit then fails with EFBIG, which every
// writer reports as it reports a full disk.
void ignoreFileSizeLimit(int) {}
}  // namespace

void onInterrupt(void (*handler)(int signal)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal ignored when the process started (nohup, a background
        // job, a parent that ignores SIGPIPE) stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    // Caught rather than ignored: a program the host starts gets the
    // default disposition back.
    struct sigaction limit {};
    limit.sa_handler = ignoreFileSizeLimit;
    sigemptyset(&limit.sa_mask);
    ::sigaction(SIGXFSZ, &limit, nullptr);
}

bool isClosedOutput(int signal) { return signal == SIGPIPE; }

void endAsInterrupted(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Inside the signal's own handler the signal is blocked: raised as it
    // is, it would wait for the handler to return, and the process would
    // end by the exit below instead.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    _exit(128 + signal);
}

namespace {

// The fixed head of an entry that getdents64 returns; its name follows.
struct LinuxDirentHead {
    ino64_t inode;
    off64_t next;
    unsigned short length;
    unsigned char type;
};
constexpr size_t kDirentNameOffset = offsetof(LinuxDirentHead, type) + 1;

// Empties the directory open as `fd`, then closes it. Bounded depth: a tree
// deeper than the host ever makes keeps what lies below.
void emptyDirectoryNow(int fd, int depth) {
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bool removedAny = false;
        for (long at = 0; at < n;) {
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + offsetof(LinuxDirentHead, length), sizeof length);
            const char* name = buffer + at + kDirentNameOffset;
            at += length;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (::unlinkat(fd, name, 0) == 0) {
                removedAny = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) continue;
            if (depth > 0) {
                const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner >= 0) emptyDirectoryNow(inner, depth - 1);
            }
            if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removedAny = true;
        }
        // Entries removed while reading may move the rest: read from the
        // start again until a pass removes nothing.
        if (removedAny) ::lseek(fd, 0, SEEK_SET);
        else break;
    }
    ::close(fd);
}

}  // namespace

void removeDirectory(const std::filesystem::path& path) noexcept {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            break;
        } catch (...) {
        }
    }
    try {
        removeDirectoryNow(path.string().c_str());
    } catch (...) {
    }
}

void removeDirectoryNow(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    emptyDirectoryNow(fd, 16);
    ::rmdir(path);
}

void interruptRunningChild(int signal) {
    interruptPassedOn = signal;
    const pid_t pid = runningChild;
    if (pid > 0) ::kill(pid, signal);
}

namespace {

// Closes a descriptor when its scope ends, a thrown std::bad_alloc included.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ReadOutcome readWholeFile(const std::filesystem::path& file, Links links, std::string& bytes, std::string& why) {
    bytes.clear();
    // O_NONBLOCK: a FIFO in the file's place must not hold the host up; a
    // regular file reads as always.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    Descriptor in{::open(file.c_str(), flags)};
    if (in.fd < 0) {
        if (errno == ENOENT) return ReadOutcome::missing;
        why = errno == ELOOP && links == Links::refuse ? "it is a symbolic link" : std::strerror(errno);
        return ReadOutcome::failed;
    }
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        why = std::strerror(errno);
        return ReadOutcome::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
        return ReadOutcome::failed;
    }
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            bytes.clear();
            return ReadOutcome::failed;
        }
        if (n == 0) return ReadOutcome::read;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

MoveOutcome moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return MoveOutcome::moved;
    if (errno == EEXIST) return MoveOutcome::exists;
    if (errno != EINVAL && errno != ENOSYS) return MoveOutcome::failed;
    // A file system without the flag: a second name, then the old one goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? MoveOutcome::exists : MoveOutcome::failed;
    ::unlink(from.c_str());
    return MoveOutcome::moved;
}

namespace {

// The owner named in a lock file, as "process 1234".
std::string lockOwner(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? "process " + std::to_string(pid) : "another process";
}

}  // namespace

LockOutcome lockStore(const std::filesystem::path& file, int waitMilliseconds, StoreLock& lock, std::string& detail) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        Descriptor held{::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (held.fd < 0) {
            detail = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
            return LockOutcome::failed;
        }
        while (::flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                detail = std::strerror(errno);
                return LockOutcome::failed;
            }
            if (Clock::now() >= deadline) {
                detail = lockOwner(held.fd);
                return LockOutcome::busy;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An owner removes the file as it lets go (unlockStore): a lock taken
        // on a file no longer at the path is worth nothing, so try again.
        struct stat mine {}, named {};
        if (::fstat(held.fd, &mine) == 0 && ::lstat(file.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino) {
            char text[32];
            const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
            if (::ftruncate(held.fd, 0) != 0 || ::pwrite(held.fd, text, static_cast<size_t>(length), 0) != length) {
                // The lock holds all the same; only the owner's name is missing.
            }
            lock.file = file;
            lock.handle = held.fd;
            held.fd = -1;
            return LockOutcome::held;
        }
        if (Clock::now() >= deadline) {
            detail = "another process";
            return LockOutcome::busy;
        }
    }
}

void unlockStore(StoreLock& lock) noexcept {
    if (lock.handle < 0) return;
    // Removed while still held, so that no process takes a lock on a file
    // that is about to go (lockStore checks it took the file at the path).
    ::unlink(lock.file.c_str());
    ::close(static_cast<int>(lock.handle));
    lock.handle = -1;
}

namespace {

// The process that holds the flock of the file open as `fd`, as the kernel
// lists it in /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:02:56789 0
// EOF"); "another process" when it is not listed.
std::string flockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "another process";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos || line.find("FLOCK") == std::string::npos) continue;
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major, &minor,
                        &inode) != 7)
            continue;
        if (inode == info.st_ino && major == ::major(info.st_dev) && minor == ::minor(info.st_dev) && pid > 0)
            return "process " + std::to_string(pid);
    }
    return "another process";
}

}  // namespace

LockOutcome lockJournal(const std::filesystem::path& journal, int waitMilliseconds, std::string& detail) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        detail = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return LockOutcome::failed;
    }
    // flock, not a record lock: the lock belongs to this descriptor, which
    // stays open to the end, and no other descriptor of the file that the
    // process closes (the stand-ins') lets go of it.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            detail = std::strerror(errno);
            ::close(fd);
            return LockOutcome::failed;
        }
        if (Clock::now() >= deadline) {
            detail = flockHolder(fd);
            ::close(fd);
            return LockOutcome::busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return LockOutcome::held;  // the descriptor stays open until the process ends
}

std::tm utcTime(std::time_t at) {
    std::tm tm{};
    gmtime_r(&at, &tm);
    return tm;
}

int runChild(const std::vector<std::string>& arguments, int timeoutSeconds) {
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::cout.flush();
    // A time limit is the child's own alarm, set between fork and exec.
    pid_t pid = timeoutSeconds > 0 ? fork() : 0;
    if (timeoutSeconds > 0) {
        if (pid == 0) {
            alarm(static_cast<unsigned>(timeoutSeconds));
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid < 0 ? 1 : waitFor(pid);
    }
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::cout << "    cannot start " << arguments.front() << "\n";
        return 1;
    }
    return waitFor(pid);
}

int runInFreshProcess(const std::function<int()>& body, const std::vector<std::string>&, int timeoutSeconds) {
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        // The parent's interrupt handler (which waits for this child) is no
        // use here; an ignored interrupt stays ignored.
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction old {};
            if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::signal(signal, SIG_DFL);
        }
        if (timeoutSeconds > 0) alarm(static_cast<unsigned>(timeoutSeconds));
        const int code = body();
        std::cout.flush();
        _exit(code);
    }
    return pid < 0 ? 1 : waitFor(pid);
}

void isolateMachineRegistry(const std::filesystem::path& caseDirectory) {
    setEnvironment(names::kRegistryRootVariable, (caseDirectory / "registry").c_str());
}

std::string writeMachinePolicy(bool, const std::optional<std::string>&) {
    return "the machine registry is written with the registry calls on Windows only";
}

}  // namespace waymark::host::platform
