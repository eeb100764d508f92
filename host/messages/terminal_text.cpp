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
