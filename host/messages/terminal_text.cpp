#include "terminal_text.h"

#include <cstdio>

#include "unicode.h"

namespace waymark::host {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there
// does not start one (overlong forms, surrogates and values past U+10FFFF
// are not well-formed).
size_t sequenceLength(std::string_view text, size_t at) {
    char32_t codePoint = 0;
    return unicode::decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, codePoint);
}

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t codePoint(std::string_view text, size_t at, size_t length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 2) return static_cast<char32_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
    if (length == 3) return static_cast<char32_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
    return static_cast<char32_t>(((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                 (byte(3) & 0x3F));
}

// The marks and controls of bidirectional text: a terminal that follows
// them shows the rest of the line reordered (a file name that reads as
// another, a message that hides its end).
bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void appendHex(std::string& out, const char* format, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

}  // namespace

std::string escapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendForTerminal(out, text);
    return out;
}

void appendForTerminal(std::string& out, std::string_view text) {
    // Most text is printable ASCII, copied in one piece.
    size_t plain = 0;
    while (plain < text.size()) {
        const auto byte = static_cast<unsigned char>(text[plain]);
        if (byte < 0x20 || byte >= 0x7F) break;
        ++plain;
    }
    out.append(text.substr(0, plain));
    for (size_t i = plain; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte >= 0x20 && byte != 0x7F) {
                out += text[i];
            } else if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\t') {
                out += "\\t";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte == 0x1B) {
                out += "\\e";
            } else {
                appendHex(out, "\\x%02X", byte);
            }
            ++i;
            continue;
        }
        const size_t length = sequenceLength(text, i);
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            appendHex(out, "\\u{%02X}", static_cast<unsigned char>(text[i + 1]));  // a C1 control
        } else if (length > 0 && isBidiControl(codePoint(text, i, length))) {
            appendHex(out, "\\u{%X}", static_cast<unsigned>(codePoint(text, i, length)));
        } else if (length > 0) {
            out.append(text.substr(i, length));
        } else {
            // A byte of no well-formed sequence: one of 0x80..0x9F a terminal
            // in an 8-bit mode reads as a C1 control, and any of them is
            // more likely a binary file's content than text.
            appendHex(out, "\\x%02X", byte);
        }
        i += length > 0 ? length : 1;
    }
}

}  // namespace waymark::host
