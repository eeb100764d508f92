// POSIX implementation of the platform layer: dlopen for libraries,
// /proc/self/exe for the executable, a directory tree for the registry.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "elf_image_posix.h"
#include "platform.h"
#include "shared_names.h"
#include "unicode.h"

namespace waymark::platform {

const char16_t pathSeparator = u'/';

namespace {

constexpr const char* kDefaultRegistryRoot = "/etc/waymark/registry";

// File names on POSIX are bytes, not necessarily UTF-8. The bridge keeps
// paths as UTF-16, so a byte that is not part of valid UTF-8 is carried as the
// lone surrogate U+DC80 + byte and turned back into that byte on the way out:
// every path survives the round trip unchanged.
std::u16string fileNameToUtf16(const std::string& bytes) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        char32_t codePoint = 0;
        size_t length = unicode::decodeUtf8(p, left, codePoint);
        if (length == 0) {
            codePoint = 0xDC00 + p[0];
            length = 1;
        }
        unicode::appendUtf16(out, codePoint);
        p += length;
        left -= length;
    }
    return out;
}

// The inverse of fileNameToUtf16. A lone surrogate outside U+DC80..U+DCFF
// (which no path of ours holds) becomes U+FFFD.
std::string fileNameFromUtf16(const std::u16string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        char32_t codePoint = 0;
        const size_t length = unicode::decodeUtf16(text.data() + i, text.size() - i, codePoint);
        if (length != 0) {
            unicode::appendUtf8(out, codePoint);
            i += length;
            continue;
        }
        const char16_t unit = text[i++];
        if (unit >= 0xDC80 && unit <= 0xDCFF)
            out.push_back(static_cast<char>(unit - 0xDC00));
        else
            unicode::appendUtf8(out, unicode::kReplacementCharacter);
    }
    return out;
}

// The file that dlopen takes for a bare name, as far as the bridge can tell:
// the first one in LD_LIBRARY_PATH, else the one beside this library (its run
// path is $ORIGIN). Empty when neither exists: the system's own directories
// then hold it, and those are trusted.
std::string fileFoundFor(const std::string& name) {
    std::vector<std::string> directories;
    if (const char* list = std::getenv("LD_LIBRARY_PATH")) {
        std::string paths = list;
        size_t start = 0;
        while (start <= paths.size()) {
            const size_t end = std::min(paths.find(':', start), paths.size());
            directories.push_back(end == start ? "." : paths.substr(start, end - start));
            start = end + 1;
        }
    }
    static const char kAnchor = 0;
    Dl_info self{};
    if (dladdr(&kAnchor, &self) != 0 && self.dli_fname != nullptr) {
        const std::string own = self.dli_fname;
        const size_t slash = own.rfind('/');
        directories.push_back(slash == std::string::npos ? "." : own.substr(0, slash));
    }
    for (const std::string& directory : directories) {
        std::string candidate = directory + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0) return candidate;
    }
    return {};
}

// A library cut short is refused before dlopen maps it (elf_image_posix.h).
LibraryHandle openLibrary(const std::string& file) {
    const std::string checked = file.find('/') == std::string::npos ? fileFoundFor(file) : file;
    if (!checked.empty() && !elfSegmentsWithinFile(checked.c_str())) return nullptr;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

LibraryHandle loadLibraryAt(const std::u16string& path) {
    std::string file = fileNameFromUtf16(path);
    // dlopen searches for a name without a slash; a path is used as given.
    if (file.find('/') == std::string::npos) file.insert(0, "./");
    return openLibrary(file);
}

LibraryHandle loadLibraryByName(const std::u16string& name) {
    return openLibrary(fileNameFromUtf16(name));
}

EntryPoint resolveEntryPoint(LibraryHandle library, const char* name) {
    if (library == nullptr) return nullptr;
    void* address = dlsym(library, name);
    // POSIX guarantees that a symbol's address converts to a function pointer.
    EntryPoint entry = nullptr;
    static_assert(sizeof entry == sizeof address);
    std::memcpy(&entry, &address, sizeof entry);
    return entry;
}

void releaseLibrary(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

std::optional<std::u16string> executablePath() {
    // readlink does not say whether it truncated, so grow the buffer until the
    // link fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        if (static_cast<size_t>(length) < buffer.size())
            return fileNameToUtf16(std::string(buffer.data(), static_cast<size_t>(length)));
        buffer.resize(buffer.size() * 2);
    }
}

MachineValue readMachineValue32(const char* subkey, const char* name) {
    MachineValue result;
    const char* root = std::getenv(names::kRegistryRootVariable);
    std::string key = (root != nullptr && *root != '\0') ? root : kDefaultRegistryRoot;
    key += "/HKEY_LOCAL_MACHINE/";
    for (const char* c = subkey; *c != '\0'; ++c) key.push_back(*c == '\\' ? '/' : *c);

    struct stat info {};
    if (stat(key.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return result;
    result.keyOpened = true;

    // A value longer than 4 bytes does not fit the buffer, so the read fails.
    const std::string valuePath = key + "/" + name;
    if (stat(valuePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4) return result;
    std::ifstream file(valuePath, std::ios::binary);
    if (!file) return result;
    unsigned char bytes[4] = {};
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (file.bad()) return result;
    result.valueRead = true;
    result.value = fromLittleEndian32(bytes);
    return result;
}

std::optional<std::u16string> utf8ToUtf16(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = std::strlen(text);
    while (left > 0) {
        char32_t codePoint = 0;
        const size_t length = unicode::decodeUtf8(p, left, codePoint);
        if (length == 0) return std::nullopt;
        unicode::appendUtf16(out, codePoint);
        p += length;
        left -= length;
    }
    return out;
}

}  // namespace waymark::platform
