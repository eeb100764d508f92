// Windows implementation of the host's platform layer.
#include <windows.h>
#include <psapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <system_error>

#include "host_platform.h"
#include "shared_names.h"

namespace waymark::host::platform {

const char* const hostExecutableName = "waymark-host.exe";
const char* const platformName = "windows";

const std::vector<std::string>& hostRuntimeLibraries() {
    // The libraries that the host and Waymark.dll import; Windows finds them
    // in the executable's directory.
    static const std::vector<std::string> libraries = {"QxKernel.dll", "bedplate.dll"};
    return libraries;
}

void setEnvironment(const char* name, const char* value) {
    // _putenv_s with an empty value removes the variable.
    _putenv_s(name, value != nullptr ? value : "");
}

std::filesystem::path executablePath() {
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<wchar_t> buffer(size, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return {};
        if (length < size - 1) return std::filesystem::path(std::wstring(buffer.data(), length));
    }
    return {};
}

std::filesystem::path temporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::error_code ec;
    std::filesystem::path root = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path() : root;
}

std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path root = temporaryDirectory();
    if (root.empty()) return {};
    std::random_device device;
    std::mt19937_64 random(device() ^ GetCurrentProcessId() ^ GetTickCount64());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        // create_directory reports false for a directory that exists already.
        if (std::filesystem::create_directory(root / name, ec)) return root / name;
    }
    return {};
}

ProcessMemory processMemory() {
    ProcessMemory memory;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        memory.resident = static_cast<double>(counters.WorkingSetSize);
    // The address space in use, reserved or committed: what POSIX counts as
    // the virtual size.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        memory.virtualSize = static_cast<double>(status.ullTotalVirtual - status.ullAvailVirtual);
    return memory;
}

namespace {

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const unsigned chunk = left > 1u << 30 ? 1u << 30 : static_cast<unsigned>(left);
        const int n = _write(fd, p, chunk);
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// One command-line argument, quoted as the C runtime's parser expects.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

}  // namespace

bool replaceFileDurably(const std::filesystem::path& file, std::string_view data) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    // What is left at the temporary's name goes; a new file is made in its
    // place or the write fails.
    _wremove(temporary.c_str());
    const int fd = _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    bool ok = fd >= 0;
    if (ok) {
        ok = writeAll(fd, data);
        ok = _commit(fd) == 0 && ok;
        ok = _close(fd) == 0 && ok;
    }
    // MOVEFILE_WRITE_THROUGH returns only once the rename is on disk.
    if (ok)
        ok = MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) _wremove(temporary.c_str());
    return ok;
}

int createFileExclusively(const std::filesystem::path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool writeToFile(int descriptor, std::string_view data, std::string& error) {
    if (writeAll(descriptor, data)) return true;
    error = std::strerror(errno);
    return false;
}

// Windows files carry no mode bits worth copying: a new file is the user's.
void takePermissionsOf(int, const std::filesystem::path&) {}

bool publishFile(int descriptor, const std::filesystem::path& file, const std::filesystem::path& target,
                 std::string& error) {
    bool ok = _commit(descriptor) == 0;
    ok = _close(descriptor) == 0 && ok;
    if (!ok) {
        error = std::strerror(errno);
        return false;
    }
    // MOVEFILE_WRITE_THROUGH returns only once the rename is on disk.
    if (MoveFileExW(file.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = std::system_category().message(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

void closeFile(int descriptor) {
    if (descriptor >= 0) _close(descriptor);
}

void removeFileNow(const char* path) { _unlink(path); }

const std::string_view sharedLibraryMagic = "MZ";

// Standard input is opened as text, which would change a journal's bytes.
bool readsStandardInputAsJournal() { return false; }

void onInterrupt(void (*handler)(int signal)) {
    std::signal(SIGINT, handler);
    std::signal(SIGBREAK, handler);
}

void endAsInterrupted(int signal) { _exit(128 + signal); }

bool isClosedOutput(int) { return false; }

// The console's Ctrl-C handler runs on a thread of its own, where anything
// may be done.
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
    try {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    } catch (...) {
    }
}

void interruptRunningChild(int) {}

namespace {

// The system's text for a Windows error code, on one line.
std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

bool isLink(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Closes a handle when its scope ends, a thrown std::bad_alloc included.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

// The byte that is locked: far past the owner's process id, which stays
// readable (Windows locks are mandatory).
constexpr DWORD kLockedByte = 0x40000000;

}  // namespace

ReadOutcome readWholeFile(const std::filesystem::path& file, Links links, std::string& bytes, std::string& why) {
    bytes.clear();
    if (links == Links::refuse && isLink(file)) {
        why = "it is a symbolic link";
        return ReadOutcome::failed;
    }
    Handle in{CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (in.value == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return ReadOutcome::missing;
        why = systemMessage(error);
        return ReadOutcome::failed;
    }
    if (GetFileType(in.value) != FILE_TYPE_DISK) {
        why = "it is not a regular file";
        return ReadOutcome::failed;
    }
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(in.value, buffer, sizeof buffer, &n, nullptr)) {
            why = systemMessage(GetLastError());
            bytes.clear();
            return ReadOutcome::failed;
        }
        if (n == 0) return ReadOutcome::read;
        bytes.append(buffer, n);
    }
}

MoveOutcome moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return MoveOutcome::moved;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveOutcome::exists : MoveOutcome::failed;
}

LockOutcome lockStore(const std::filesystem::path& file, int waitMilliseconds, StoreLock& lock, std::string& detail) {
    if (isLink(file)) {
        detail = "it is a symbolic link";
        return LockOutcome::failed;
    }
    Handle held{CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (held.value == INVALID_HANDLE_VALUE) {
        detail = systemMessage(GetLastError());
        return LockOutcome::failed;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
    for (;;) {
        OVERLAPPED at{};
        at.Offset = kLockedByte;
        if (LockFileEx(held.value, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            detail = systemMessage(error);
            return LockOutcome::failed;
        }
        if (GetTickCount64() >= deadline) {
            char text[32] = {};
            DWORD n = 0;
            OVERLAPPED start{};
            ReadFile(held.value, text, sizeof text - 1, &n, &start);
            const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
            detail = pid > 0 ? "process " + std::to_string(pid) : "another process";
            return LockOutcome::busy;
        }
        Sleep(10);
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lu\n", GetCurrentProcessId());
    DWORD written = 0;
    OVERLAPPED start{};
    WriteFile(held.value, text, static_cast<DWORD>(length), &written, &start);
    lock.file = file;
    lock.handle = reinterpret_cast<intptr_t>(held.value);
    held.value = INVALID_HANDLE_VALUE;
    return LockOutcome::held;
}

LockOutcome lockJournal(const std::filesystem::path& journal, int waitMilliseconds, std::string& detail) {
    if (isLink(journal)) {
        detail = "it is a symbolic link";
        return LockOutcome::failed;
    }
    // Every writer may go on writing: the lock is on a byte far past any
    // journal's end, where a lock keeps no write out.
    const HANDLE held = CreateFileW(journal.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        detail = systemMessage(GetLastError());
        return LockOutcome::failed;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
    for (;;) {
        OVERLAPPED at{};
        at.Offset = 0;
        at.OffsetHigh = kLockedByte;
        if (LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return LockOutcome::held;  // the handle stays open until the process ends
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            detail = systemMessage(error);
            CloseHandle(held);
            return LockOutcome::failed;
        }
        if (GetTickCount64() >= deadline) {
            detail = "another process";
            CloseHandle(held);
            return LockOutcome::busy;
        }
        Sleep(10);
    }
}

void unlockStore(StoreLock& lock) noexcept {
    if (lock.handle == -1) return;
    // The file stays: Windows does not let a file go while another process
    // has it open to wait for the lock. Closing the handle lets go of it.
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
}

std::tm utcTime(std::time_t at) {
    std::tm tm{};
    gmtime_s(&tm, &at);
    return tm;
}

int runChild(const std::vector<std::string>& arguments, int timeoutSeconds) {
    std::wstring commandLine;
    for (const std::string& argument : arguments) {
        if (!commandLine.empty()) commandLine.push_back(L' ');
        commandLine += quoted(std::filesystem::path(argument).wstring());
    }
    const std::wstring program = std::filesystem::path(arguments.front()).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::cout.flush();
    // A start can fail for a moment while the system is busy (seen under
    // Wine, once in some hundred starts); a few more tries tell that from a
    // program that cannot run.
    bool started = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != 0;
        if (!started) error = GetLastError();
    }
    if (!started) {
        std::cout << "    cannot start " << arguments.front() << " (error " << error << ")\n";
        return 1;
    }
    CloseHandle(process.hThread);
    const DWORD wait = WaitForSingleObject(process.hProcess,
                                           timeoutSeconds > 0 ? static_cast<DWORD>(timeoutSeconds) * 1000 : INFINITE);
    DWORD code = 1;
    if (wait == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        std::cout << "    the case's process ran out of time\n";
    } else if (!GetExitCodeProcess(process.hProcess, &code)) {
        code = 1;
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

int runInFreshProcess(const std::function<int()>&, const std::vector<std::string>& reinvocation,
                      int timeoutSeconds) {
    // Windows cannot fork: a fresh copy of the host runs the case instead.
    return runChild(reinvocation, timeoutSeconds);
}

void isolateMachineRegistry(const std::filesystem::path&) {
    // The key holds only values, so deleting it takes them along. A missing
    // key is what is wanted anyway.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, names::kPolicyKey);
}

std::string writeMachinePolicy(bool key, const std::optional<std::string>& value) {
    const LSTATUS deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, names::kPolicyKey);
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
        return std::string("cannot delete HKLM\\") + names::kPolicyKey + ": " + systemMessage(deleted);
    if (!key) return {};
    HKEY handle = nullptr;
    const LSTATUS made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, names::kPolicyKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (made != ERROR_SUCCESS) return std::string("cannot make HKLM\\") + names::kPolicyKey + ": " + systemMessage(made);
    LSTATUS set = ERROR_SUCCESS;
    if (value) {
        set = RegSetValueExA(handle, names::kPolicyValue, 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>(value->data()), static_cast<DWORD>(value->size()));
    }
    RegCloseKey(handle);
    if (set != ERROR_SUCCESS)
        return std::string("cannot set the value ") + names::kPolicyValue + ": " + systemMessage(set);
    return {};
}

}  // namespace waymark::host::platform
