// What reaches a terminal from outside text: controls become visible
// escapes, printable text (any script) passes unchanged, and bytes that are
// no UTF-8 show as bytes.
#include <gtest/gtest.h>

#include <string>

#include "terminal_text.h"

namespace {

// A case pairs raw bytes with the exact text expected for them. Input and expected text are
// std::string, so a case can hold a NUL byte when its length is given, as the NUL and DEL case
// does with 4.
struct EscapeCase {
    const char* name;
    std::string input;
    std::string expected;
};

const EscapeCase kCases[] = {
    {"plain ASCII", "Develop: Crop", "Develop: Crop"},
    {"a backslash stays", "a\\b", "a\\b"},
    {"newline, tab, return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
    {"an OSC title and a screen clear", "\x1b]0;owned\x07\x1b[2J", "\\e]0;owned\\x07\\e[2J"},
    {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
    {"C1 CSI as UTF-8", "x\xc2\x9b" "31m", "x\\u{9B}31m"},
    {"a bare C1 byte", "x\x9b" "31m", "x\\x9B31m"},
    {"non-ASCII letters and symbols", "Lisboa \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "Lisboa \xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
    {"NBSP is not a control", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
    {"a truncated sequence is bytes", "a\xe2\x82", "a\\xE2\\x82"},
    {"an overlong ESC is not decoded", "\xc0\x9b", "\\xC0\\x9B"},
    {"Latin-1 and binary bytes", "caf\xe9 \xff\xd8", "caf\\xE9 \\xFF\\xD8"},
    {"a right-to-left override", "invoice_\xe2\x80\xae" "fdp.exe", "invoice_\\u{202E}fdp.exe"},
    {"the isolates and marks of bidirectional text",
     "\xe2\x81\xa6" "a\xe2\x81\xa9" "\xe2\x80\x8f" "\xd8\x9c" "\xe2\x80\xaa",
     "\\u{2066}a\\u{2069}\\u{200F}\\u{61C}\\u{202A}"},
    {"right-to-left letters stay", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
};

TEST(TerminalText, EscapesEveryControlAndKeepsPrintableText) {
    // A mismatch does not end the loop, and the name says which case failed.
    for (const EscapeCase& c : kCases) {
        EXPECT_EQ(waymark::host::escapeForTerminal(c.input), c.expected) << c.name;
    }
}

}  // namespace
