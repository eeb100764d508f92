// Strict UTF-8 and UTF-16 coding, shared by the POSIX platform layer and the
// stand-ins' trace writer. Decoders report an invalid sequence instead of
// guessing; each caller decides what an invalid sequence means to it.
#pragma once
#include <cstddef>
#include <string>

namespace waymark::unicode {

constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Decodes one UTF-8 sequence from `p` (`left` bytes available, at least 1).
// Returns its length and stores the code point, or returns 0 for an invalid
// sequence: a stray or truncated continuation, an overlong form, a surrogate,
// or a code point beyond U+10FFFF.
inline size_t decodeUtf8(const unsigned char* p, size_t left, char32_t& codePoint) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Lead bytes C0, C1 and F5..FF can only start overlong or out-of-range
    // sequences; the minimum below catches the remaining overlong forms.
    size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || isSurrogate(codePoint)) return 0;
    return length;
}

// Whether all `size` bytes of `text` are UTF-8 (NUL bytes included).
inline bool isUtf8(const char* text, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    char32_t codePoint = 0;
    for (size_t i = 0; i < size;) {
        const size_t length = decodeUtf8(p + i, size - i, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Decodes one UTF-16 code point from `p` (`left` units available, at least
// 1). Returns the number of units, or 0 for a lone surrogate.
inline size_t decodeUtf16(const char16_t* p, size_t left, char32_t& codePoint) {
    const char32_t unit = p[0];
    if (!isSurrogate(unit)) {
        codePoint = unit;
        return 1;
    }
    if (unit <= 0xDBFF && left >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        codePoint = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00);
        return 2;
    }
    return 0;
}

// Appends a code point (any value up to U+10FFFF, surrogates included).
inline void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

inline void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

}  // namespace waymark::unicode
