// Text from outside (a journal) written into HTML. Every such text goes
// through these, into an element's content or a double-quoted attribute
// value, never into a tag, an attribute name, a URL, a style or a script.
#pragma once
#include <iosfwd>
#include <string>
#include <string_view>

namespace waymark::report {

// `text` with the characters that end a text or an attribute value ("&",
// "<", ">", '"', "'") written as character references, and with every
// character that is invisible or moves other text written as a visible
// escape: C0, DEL and C1 controls as the terminal helper writes them
// ("\n", "\e", "\xHH", "\u{HH}"), and the line and paragraph separators,
// directional marks, embeddings, overrides and isolates (U+061C, U+200E,
// U+200F, U+2028 to U+202E, U+2066 to U+2069) and the byte-order mark as
// "\u{HHHH}". Safe in element content and in double-quoted attribute values.
std::string htmlEscaped(std::string_view text);

// Writes htmlEscaped(text) to `out`.
void writeEscaped(std::ostream& out, std::string_view text);

}  // namespace waymark::report
