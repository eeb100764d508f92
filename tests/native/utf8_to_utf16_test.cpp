// UTF-8 to UTF-16 as the platform layer converts the display names, the same
// on every platform: valid text converts exactly, invalid text is refused.
#include <gtest/gtest.h>

#include "platform.h"

namespace waymark::native_test {
namespace {

TEST(Utf8ToUtf16, ConvertsValidText) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"", u""},
        {"Help Improve Oakmere", u"Help Improve Oakmere"},
        {"Helfen Sie, Oakm\xC3\xA8re zu verbessern", u"Helfen Sie, Oakm\u00E8re zu verbessern"},
        {"\xE3\x82\xAA\xE3\x83\xBC\xE3\x82\xAF", u"\u30AA\u30FC\u30AF"},
        {"\xF0\x9F\x93\xB7", u"\U0001F4F7"},  // outside the BMP: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& [utf8, utf16] : cases) {
        SCOPED_TRACE(utf8);
        const std::optional<std::u16string> converted = platform::utf8ToUtf16(utf8);
        ASSERT_TRUE(converted);
        EXPECT_EQ(*converted, utf16);
    }
}

TEST(Utf8ToUtf16, RejectsInvalidText) {
    const char* const cases[] = {
        "\xC3",              // truncated
        "abc\xC3",           // truncated at the end
        "\x80",              // stray continuation byte
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xFF",              // never valid
        "Oakm\xE8re",        // Latin-1, not UTF-8
    };
    for (const char* text : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        EXPECT_FALSE(platform::utf8ToUtf16(text));
    }
    EXPECT_FALSE(platform::utf8ToUtf16(nullptr));
}

}  // namespace
}  // namespace waymark::native_test
