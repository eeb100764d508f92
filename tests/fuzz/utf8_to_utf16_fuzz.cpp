// Fuzz target: the strict UTF-8 to UTF-16 conversion of the display names
// (platform::utf8ToUtf16), checked against a validator of its own, and the
// stand-ins' JSON texts made from the same bytes as UTF-8 and as UTF-16.
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "platform.h"
#include "stand_in_journal.h"
#include "unicode.h"

namespace {

// Well-formed UTF-8 after the Unicode standard's table of byte sequences,
// written apart from unicode::decodeUtf8 so that the two check each other.
bool wellFormedUtf8(const unsigned char* p, size_t size) {
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length || p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const size_t length = waymark::unicode::decodeUtf16(text.data() + i, text.size() - i, codePoint);
        WAYMARK_FUZZ_CHECK(length != 0);  // a converted text holds no lone surrogate
        waymark::unicode::appendUtf8(out, codePoint);
        i += length;
    }
    return out;
}

// A JSON text of the stand-ins parses as one JSON string; returns its value.
std::string parsedString(const std::string& jsonText) {
    const auto parsed = nlohmann::json::parse(jsonText, nullptr, false);
    WAYMARK_FUZZ_CHECK(parsed.is_string());
    return parsed.get<std::string>();
}

std::string parsedJsonText(const char* value) { return parsedString(waymark::stand_in::jsonText(value)); }
std::string parsedJsonText(const char16_t* value) { return parsedString(waymark::stand_in::jsonText(value)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The conversion takes a terminated text: the bytes up to the first NUL.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text(bytes.c_str());
    const auto converted = waymark::platform::utf8ToUtf16(text.c_str());
    WAYMARK_FUZZ_CHECK(converted.has_value() ==
                       wellFormedUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    if (converted) {
        WAYMARK_FUZZ_CHECK(toUtf8(*converted) == text);
        WAYMARK_FUZZ_CHECK(parsedJsonText(text.c_str()) == text);
        WAYMARK_FUZZ_CHECK(parsedJsonText(converted->c_str()) == text);
    } else {
        parsedJsonText(text.c_str());
    }

    // The same bytes as UTF-16 units, lone surrogates and all.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    parsedJsonText(units.c_str());
    return 0;
}
