#include "stand_in_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared_names.h"
#include "unicode.h"

// Windows' C runtime knows no close-on-exec flag, and translates newlines
// unless the file is opened as binary; POSIX has no such translation.
#if !defined(O_CLOEXEC)
#define O_CLOEXEC 0
#endif
#if !defined(O_BINARY)
#define O_BINARY 0
#endif

namespace waymark::stand_in {

namespace {

// Appends a code point to a JSON string body, escaping what JSON requires.
void appendEscaped(std::string& out, char32_t codePoint) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (codePoint) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (codePoint < 0x20) {
        out += "\\u00";
        out.push_back(kHex[codePoint >> 4]);
        out.push_back(kHex[codePoint & 0xF]);
        return;
    }
    unicode::appendUtf8(out, codePoint);
}

// A line that could not be written is lost, but not silently: the host
// reads the variable at the end of a run. The first failure is kept.
void noteLostLine() {
    const char* earlier = std::getenv(names::kJournalFailedVariable);
    if (earlier != nullptr && *earlier != '\0') return;
    const char* reason = std::strerror(errno);
#if defined(_WIN32)
    _putenv_s(names::kJournalFailedVariable, reason);
#else
    setenv(names::kJournalFailedVariable, reason, 1);
#endif
}

// A JSON string of `size` code units, decoded by `decode`; an invalid unit
// becomes U+FFFD.
template <typename Unit>
std::string quoted(const Unit* text, size_t size, size_t (*decode)(const Unit*, size_t, char32_t&)) {
    std::string out = "\"";
    size_t i = 0;
    while (i < size) {
        char32_t codePoint = 0;
        size_t length = decode(text + i, size - i, codePoint);
        if (length == 0) {
            codePoint = unicode::kReplacementCharacter;
            length = 1;
        }
        appendEscaped(out, codePoint);
        i += length;
    }
    out += '"';
    return out;
}

}  // namespace

std::string jsonText(const char* utf8) {
    if (utf8 == nullptr) return "null";
    return quoted(reinterpret_cast<const unsigned char*>(utf8), std::strlen(utf8), unicode::decodeUtf8);
}

std::string jsonText(const char16_t* utf16) {
    if (utf16 == nullptr) return "null";
    return quoted(utf16, std::char_traits<char16_t>::length(utf16), unicode::decodeUtf16);
}

// snprintf rather than std::to_string: the latter's inline tables are unique
// symbols, which would keep the library from ever being unloaded (and its
// "unload" line from being written when it is released).
std::string jsonNumber(int64_t number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, number);
    return digits;
}

std::string jsonHandle(const void* handle) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIuPTR, reinterpret_cast<uintptr_t>(handle));
    return digits;
}

std::string jsonBoolean(bool value) { return value ? "true" : "false"; }

std::string jsonArray(std::initializer_list<std::string> values) {
    std::string out = "[";
    for (const std::string& value : values) {
        if (out.size() > 1) out += ',';
        out += value;
    }
    out += ']';
    return out;
}

Line::Line(const char* lib, const char* fn) : body_("{\"lib\":" + jsonText(lib) + ",\"fn\":" + jsonText(fn)) {}

Line& Line::field(const char* key, const std::string& value) {
    body_ += ',';
    body_ += jsonText(key);
    body_ += ':';
    body_ += value;
    return *this;
}

std::string Line::text() const { return body_ + "}\n"; }

namespace {
// The journal's path, or null while the journal is off.
const char* journalPath() {
    for (const char* variable : names::kJournalVariables) {
        const char* path = std::getenv(variable);
        if (path != nullptr && *path != '\0') return path;
    }
    return nullptr;
}

// The journal file, open from the first line written until the library is
// unloaded, so that a line costs one write. Plain data without a destructor:
// the unload line is written from a static object's destructor, which may
// run after this file's statics would have been destroyed.
struct OpenJournal {
    int fd = -1;
    char path[4096];  // the path it was opened as; a longer path is opened for each line
};
OpenJournal openJournal = {-1, {}};

// The descriptor for `path`, opening it when the journal moved (the
// environment variable changed, or a forked test case chose its own).
// -1 when it cannot be opened. `keep` is false when the caller must close
// the descriptor after the line.
int descriptorFor(const char* path, bool& keep) {
    keep = std::strlen(path) < sizeof openJournal.path;
    if (keep && openJournal.fd >= 0 && std::strcmp(openJournal.path, path) == 0) return openJournal.fd;
    closeJournal();
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_BINARY, 0644);
    if (fd >= 0 && keep) {
        openJournal.fd = fd;
        std::memcpy(openJournal.path, path, std::strlen(path) + 1);
    }
    return fd;
}

// Writes the whole line, or nothing: a write cut short (a full disk, a file
// size limit) is trimmed back to where the line began, so that no torn line
// is left for the next line to be glued to. False when the line is not in
// the journal.
bool writeLine(int fd, const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const auto written = ::write(fd, line.data() + done, line.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        const int failure = errno;  // for noteLostLine(), past the trimming's calls
        if (done > 0) {
            // With O_APPEND the offset is the end of what this call wrote.
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            const auto begin = end - static_cast<off_t>(done);
            if (end >= 0 && begin >= 0) {
                if (::ftruncate(fd, begin) != 0) {
                    // Nothing more can be done: the torn line stays, and the
                    // journal's readers skip it.
                }
            }
        }
        errno = failure;
        return false;
    }
    return true;
}
}  // namespace

bool enabled() { return journalPath() != nullptr; }

void closeJournal() noexcept {
    if (openJournal.fd >= 0) ::close(openJournal.fd);
    openJournal.fd = -1;
}

namespace {
// Appends a whole line to the journal at `path` through the open journal.
// Allocates nothing.
void appendLine(const char* path, const std::string& line) noexcept {
    bool keep = false;
    const int fd = descriptorFor(path, keep);
    if (fd < 0 || !writeLine(fd, line)) noteLostLine();
    if (fd >= 0 && !keep) ::close(fd);
}

// A line that could not be made for want of memory is lost, and noted.
void noteLineWithoutMemory() noexcept {
    errno = ENOMEM;
    noteLostLine();
}
}  // namespace

void Line::append() const noexcept {
    const char* path = journalPath();
    if (path == nullptr) return;
    try {
        appendLine(path, text());
    } catch (...) {
        noteLineWithoutMemory();
    }
}

LoadRecorder::LoadRecorder(const char* lib) noexcept {
    try {
        Line(lib, "load").append();
        unload_ = Line(lib, "unload").text();
    } catch (...) {
        if (enabled()) noteLineWithoutMemory();
    }
}

LoadRecorder::~LoadRecorder() {
    const char* path = journalPath();
    if (path == nullptr) return;
    if (unload_.empty())
        noteLineWithoutMemory();
    else
        appendLine(path, unload_);
    closeJournal();
}

}  // namespace waymark::stand_in
