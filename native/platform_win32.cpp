// Windows implementation of the platform layer: LoadLibraryW and
// GetProcAddress for libraries, the process-status library for the
// executable, the registry for the machine policy, MultiByteToWideChar for
// the display names.
#include <windows.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform.h"

namespace waymark::platform {

const char16_t pathSeparator = u'\\';

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts are handed to the W functions as they are");

// Query information and read memory: what EnumProcessModules and
// GetModuleFileNameExW need of the process handle.
constexpr DWORD kProcessQueryAndRead = 0x0410;
// The longest path that Windows accepts, in UTF-16 characters, terminator
// included.
constexpr DWORD kLongestPath = 32768;

using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD size, LPDWORD needed);
using GetModuleFileNameExWFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPWSTR name, DWORD size);

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

template <typename Function>
Function resolveAs(HMODULE library, const char* name) {
    // EntryPoint is the generic function type that a cast may pass through.
    return reinterpret_cast<Function>(resolveEntryPoint(library, name));
}

// The file name of the process's first module, which is the executable. The
// buffer grows until the name fits, so a path is never cut at MAX_PATH.
std::optional<std::u16string> firstModuleFileName(HANDLE process, HMODULE psapi) {
    const auto enumProcessModules = resolveAs<EnumProcessModulesFn>(psapi, "EnumProcessModules");
    const auto getModuleFileNameExW = resolveAs<GetModuleFileNameExWFn>(psapi, "GetModuleFileNameExW");
    if (enumProcessModules == nullptr || getModuleFileNameExW == nullptr) return std::nullopt;

    HMODULE executable = nullptr;
    DWORD needed = 0;
    if (!enumProcessModules(process, &executable, sizeof executable, &needed)) return std::nullopt;

    for (DWORD size = MAX_PATH; size <= kLongestPath; size *= 2) {
        std::vector<wchar_t> buffer(size, L'\0');
        const DWORD length = getModuleFileNameExW(process, executable, buffer.data(), size);
        if (length == 0) return std::nullopt;
        // A name that fills the buffer may have been cut; try a larger one.
        if (length < size - 1) return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
    }
    return std::nullopt;
}

}  // namespace

LibraryHandle loadLibraryAt(const std::u16string& path) { return LoadLibraryW(wide(path)); }

// The search leaves out the current directory, which whoever starts the host
// chooses: a library planted there must not become code that runs in it. The
// application's directory and the system's still take part, so the usage-log
// library beside the host executable is found as before.
LibraryHandle loadLibraryByName(const std::u16string& name) {
    return LoadLibraryExW(wide(name), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

EntryPoint resolveEntryPoint(LibraryHandle library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<EntryPoint>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void releaseLibrary(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

std::optional<std::u16string> executablePath() {
    HANDLE process = OpenProcess(kProcessQueryAndRead, FALSE, GetCurrentProcessId());
    if (process == nullptr) return std::nullopt;
    // The process-status library is a system library: taken from the system
    // directory only, never from one that a user can write to.
    HMODULE psapi = LoadLibraryExA("PSAPI.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (psapi == nullptr) {
        CloseHandle(process);
        return std::nullopt;
    }
    std::optional<std::u16string> path = firstModuleFileName(process, psapi);
    FreeLibrary(psapi);
    CloseHandle(process);
    return path;
}

MachineValue readMachineValue32(const char* subkey, const char* name) {
    MachineValue result;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, subkey, &key) != ERROR_SUCCESS || key == nullptr) return result;
    result.keyOpened = true;
    // The value's type is not examined; a value longer than the buffer fails
    // with ERROR_MORE_DATA, a shorter one fills its low bytes.
    BYTE bytes[4] = {};
    DWORD size = sizeof bytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, bytes, &size) == ERROR_SUCCESS) {
        result.valueRead = true;
        result.value = fromLittleEndian32(bytes);
    }
    RegCloseKey(key);
    return result;
}

std::optional<std::u16string> utf8ToUtf16(const char* text) {
    if (text == nullptr) return std::nullopt;
    const size_t bytes = std::strlen(text);
    if (bytes >= INT_MAX) return std::nullopt;
    // One UTF-16 character per input byte is always enough, plus the
    // terminator. MB_ERR_INVALID_CHARS makes invalid UTF-8 a failure instead
    // of a silent U+FFFD, as on every other platform.
    std::vector<wchar_t> buffer(bytes + 1, L'\0');
    const int converted = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, buffer.data(),
                                              static_cast<int>(buffer.size()));
    if (converted == 0) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
}

}  // namespace waymark::platform
