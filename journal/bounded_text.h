// Texts as the journal commands keep them in their tables, and the hashing
// of what they count. A journal is anyone's file: its names may be of any
// length and chosen to collide in a hash, so a table keeps a bounded form of
// each text (a long one as its first bytes and a digest of the whole) and
// tables keyed by text are trees, whose cost no choice of texts can raise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace waymark::journal {

// The most bytes of a text a table keeps as they are.
constexpr std::size_t kKeptTextBytes = 256;

// A 64-bit digest of `text`: the standard library's string hash, which reads
// a word at a time (a byte at a time would cost a long text more than its
// parsing does), and which is the same in every run of a build, so output
// made from it is too.
inline std::uint64_t textDigest(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Whether `text` is longer than a table keeps.
inline bool isLongText(std::string_view text) { return text.size() > kKeptTextBytes; }

// `text` itself when a table keeps it whole; else its first bytes, cut back
// to the start of a UTF-8 character, then "…" and "[N bytes, #DIGEST]" (its
// length and textDigest in hex), so that long texts that start alike stay
// apart and the form says what it is.
inline std::string boundedText(std::string_view text) {
    if (!isLongText(text)) return std::string(text);
    std::size_t cut = kKeptTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    char tail[64];
    std::snprintf(tail, sizeof tail, "…[%zu bytes, #%016llx]", text.size(),
                  static_cast<unsigned long long>(textDigest(text)));
    return std::string(text.substr(0, cut)) + tail;
}

// Appends a table key for `text` to `key`: absent, whole and bounded texts
// marked apart, so that no short text can pose as the bounded form of a
// long one.
inline void appendTextKey(std::string& key, std::optional<std::string_view> text) {
    if (!text) {
        key += '-';
    } else if (isLongText(*text)) {
        key += '#';
        key += boundedText(*text);
    } else {
        key += '=';
        key += *text;
    }
    key += '\0';
}

}  // namespace waymark::journal
