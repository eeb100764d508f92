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

std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::error_code ec;
    std::filesystem::path root = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path(ec);
    if (ec) return {};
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

bool appendToFile(const char* path, std::string_view data) {
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, data);
    return _close(fd) == 0 && ok;
}

bool replaceFileDurably(const std::filesystem::path& file, std::string_view data) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    const int fd = _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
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

// Windows has no file name for a pipe given as standard input.
std::filesystem::path standardInputPath() { return {}; }

void onInterrupt(void (*handler)(int signal)) {
    std::signal(SIGINT, handler);
    std::signal(SIGBREAK, handler);
}

void endAsInterrupted(int signal) { _exit(128 + signal); }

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

}  // namespace waymark::host::platform
