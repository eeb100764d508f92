#include "stand_in_journal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "environment.h"
#include "journal_writer.h"
#include "shared_names.h"
#include "unicode.h"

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
const char* journalPath() { return journalVariable(); }

}  // namespace

bool enabled() { return journalPath() != nullptr; }

void closeJournal() noexcept { journal::closeJournal(); }

namespace {
// Appends a whole line to the journal at `path`, kept open: a session's
// line costs one write. Allocates nothing.
void appendLine(const char* path, const std::string& line) noexcept { journal::appendLine(path, line, true); }

// A line that could not be made for want of memory is lost, and noted.
void noteLineWithoutMemory() noexcept { journal::noteLostLine(ENOMEM); }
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
