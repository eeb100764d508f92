/*
 * Makes text fit to stand in HTML content or a quoted attribute. It takes two passes:
 * escapeForTerminal turns control characters into visible escapes, then htmlEscaped replaces
 * markup characters and the code points that movesText picks out. writeEscaped sends the same
 * result to a stream.
 */
#include "html_text.h"

#include <cstdio>
#include <ostream>

#include "terminal_text.h"

namespace waymark::report {

namespace {

// The code point of the UTF-8 sequence of three bytes at `p`, or 0.
unsigned threeByteCodePoint(const unsigned char* p) {
    if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

// Of these, the terminal pass leaves U+2028, U+2029 and U+FEFF for the loop in htmlEscaped to
// catch.
bool movesText(unsigned c) {
    return c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xFEFF;
}

}  // namespace

std::string htmlEscaped(std::string_view text) {
    // The escapes this pass adds are ASCII without markup characters, so the loop below copies
    // them unchanged.
    const std::string visible = host::escapeForTerminal(text);
    std::string out;
    out.reserve(visible.size() + visible.size() / 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(visible.data());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char c = visible[i];
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&#39;"; continue;
        default: break;
        }
        // U+061C (Arabic letter mark) is the one two-byte sequence of them.
        if (bytes[i] == 0xD8 && i + 1 < visible.size() && bytes[i + 1] == 0x9C) {
            out += "\\u{61C}";
            ++i;
            continue;
        }
        if (i + 2 < visible.size()) {
            unsigned code = threeByteCodePoint(bytes + i);
            if (code && movesText(code)) {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\u{%X}", code);
                out += escape;
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void writeEscaped(std::ostream& out, std::string_view text) { out << htmlEscaped(text); }

}  // namespace waymark::report
