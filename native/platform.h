// The platform layer of the bridge: the few operating-system services that the
// two clients need, behind one interface. One implementation file per
// platform (platform_win32.cpp, platform_posix.cpp); the build picks it.
//
// Every function turns a failure into a plain value (null, false, an empty
// optional); none throws across this boundary except std::bad_alloc.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace waymark::platform {

// A loaded library. Opaque; owned by whoever loaded it, who must hand it back
// to releaseLibrary exactly once.
using LibraryHandle = void*;
// An entry point as resolved, to be cast to its real type by the caller.
using EntryPoint = void (*)();

// The separator of directory and file name in paths ('\' on Windows, '/' on
// POSIX).
extern const char16_t pathSeparator;

// Loads the library at `path` (a full path, used as given). Null on failure.
LibraryHandle loadLibraryAt(const std::u16string& path);
// Loads the library with the bare file `name`, found by the system's standard
// search order less the current directory (on Windows: the application's
// directory, then the system's; on POSIX: the caller's run path, then the
// usual directories). Null on failure.
LibraryHandle loadLibraryByName(const std::u16string& name);
// The entry point `name` of `library`, or null when it has none.
EntryPoint resolveEntryPoint(LibraryHandle library, const char* name);
// Releases a library returned by one of the loaders. Null is ignored.
void releaseLibrary(LibraryHandle library);

// The full path of the running process's executable file, of any length.
// Empty optional when it cannot be determined.
std::optional<std::u16string> executablePath();

// The outcome of reading a 4-byte value of the machine-wide registry
// (HKEY_LOCAL_MACHINE).
struct MachineValue {
    bool keyOpened = false;  // the key exists and could be opened
    bool valueRead = false;  // the value exists and is at most 4 bytes long
    int32_t value = 0;       // meaningful only when valueRead
};
// Reads the value `name` under the key `subkey` (backslash-separated, as
// "SOFTWARE\Policies\...") of HKEY_LOCAL_MACHINE into a zero-filled 4-byte
// buffer. A value longer than 4 bytes is not read; a shorter one fills the
// low bytes (little-endian) and leaves the rest zero.
//
// POSIX keeps the registry as a directory tree: the root is the directory
// named by the variable names::kRegistryRootVariable (read at every call; default
// /etc/waymark/registry), a key is the directory
// <root>/HKEY_LOCAL_MACHINE/<subkey with '/' for '\'>, and a value is the
// file of that name inside it, holding the value's raw bytes.
MachineValue readMachineValue32(const char* subkey, const char* name);

// The 32-bit integer held by four little-endian bytes (the registry's byte
// order for a 4-byte value, on every platform).
inline int32_t fromLittleEndian32(const unsigned char (&bytes)[4]) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// Converts zero-terminated UTF-8 to UTF-16. Empty optional when the text is
// not valid UTF-8 (a truncated or overlong sequence, a surrogate, a code point
// beyond U+10FFFF). A null text is not valid.
std::optional<std::u16string> utf8ToUtf16(const char* text);

}  // namespace waymark::platform
