// Text from outside (a journal, a catalog, a script error) made safe to print
// on a terminal: a control character could otherwise move the cursor, clear
// the screen or retitle the window on the reader's behalf.
#pragma once
#include <string>
#include <string_view>

namespace waymark::host {

// Returns `text` with every C0 control (U+0000..U+001F), DEL (U+007F), C1
// control (U+0080..U+009F) and byte of no well-formed UTF-8 sequence written
// as a visible escape: "\n", "\t", "\r", "\e" for ESC, else "\xHH" for a byte
// and "\u{HH}" for a C1 code point; the controls of bidirectional text
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), which would
// reorder what follows them, as "\u{HHHH}". A backslash stays as it is;
// everything else (well-formed UTF-8 of any script) is copied unchanged.
std::string escapeForTerminal(std::string_view text);
// The same, appended to `out`.
void appendForTerminal(std::string& out, std::string_view text);

}  // namespace waymark::host
