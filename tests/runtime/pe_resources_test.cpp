// Reading a Windows library's resources from its bytes: what the toolkit's
// resource script makes is found, what it does not make is passed over, and
// an image cut short or pointing outside itself is refused, never read past.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pe_resources.h"

namespace waymark::host {
namespace {

// A PE32+ image of one section holding a resource directory: the types
// "LUA" (one resource per name) and the numbered type 16 (a version block).
class Image {
public:
    Image(const std::vector<std::pair<std::string, std::string>>& chunks, unsigned language) {
        // The 24 bytes are the signature and the file header; the 240 are 112 fixed bytes and 16
        // directories of 8. The section table then starts at 0x148 and its one 40-byte header ends
        // at 0x170, within the 0x200 set aside.
        constexpr std::size_t kPe = 0x40, kOptional = kPe + 24, kOptionalSize = 240, kSectionAt = 0x200;
        constexpr std::uint32_t kRva = 0x1000;
        bytes_.assign(kSectionAt, '\0');
        put(0, "MZ");
        put32(0x3C, kPe);
        put(kPe, std::string("PE\0\0", 4));
        put16(kPe + 4, 0x8664);
        put16(kPe + 6, 1);  // one section
        put16(kPe + 20, kOptionalSize);
        put16(kOptional, 0x20b);
        put32(kOptional + 108, 16);
        // The section's bytes: the root, the type directory of "LUA", one
        // language directory per name, the data entries, the names, the data.
        std::string section;
        auto at = [&] { return static_cast<std::uint32_t>(section.size()); };
        auto reserve = [&](std::size_t n) { section.append(n, '\0'); };
        // Writes by offset, not through a pointer, because each append can move the string's
        // storage.
        auto set32 = [&](std::size_t where, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) section[where + i] = static_cast<char>(v >> (8 * i));
        };
        auto set16 = [&](std::size_t where, std::uint16_t v) {
            section[where] = static_cast<char>(v);
            section[where + 1] = static_cast<char>(v >> 8);
        };
        // A length in characters, then UTF-16 without a terminator: "LUA" takes 8 bytes, 03 00 4C
        // 00 55 00 41 00. The cast to unsigned char keeps a byte of 0x80 or more from being
        // sign-extended.
        auto name = [&](const std::string& text) {
            const std::uint32_t where = at();
            reserve(2 + 2 * text.size());
            set16(where, static_cast<std::uint16_t>(text.size()));
            for (std::size_t i = 0; i < text.size(); ++i) set16(where + 2 + 2 * i, static_cast<unsigned char>(text[i]));
            return where;
        };
        const std::uint32_t root = at();
        reserve(16 + 2 * 8);
        set16(root + 12, 1);  // "LUA"
        set16(root + 14, 1);  // 16
        const std::uint32_t types = at();
        reserve(16 + 8 * chunks.size());
        set16(types + 12, static_cast<std::uint16_t>(chunks.size()));
        // The high bit marks an entry's first field as the offset of a name and its second as the
        // offset of a further directory. Both count from the section's start.
        set32(root + 16, name("LUA") | 0x80000000u);
        set32(root + 20, types | 0x80000000u);
        set32(root + 24, 16);
        // The offset lies far outside the section, so a reader that went into the numbered type
        // would run out of the image.
        set32(root + 28, 0x80000000u | 0xFFFFFFu);  // never followed
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const std::uint32_t languages = at();
            reserve(16 + 8 + 16);
            set16(languages + 14, 1);
            set32(languages + 16, language);
            // Without the high bit the offset leads to data, not to another directory.
            set32(languages + 20, languages + 24);  // the data entry
            const std::uint32_t data = at();
            section += chunks[i].second;
            // Unlike the offsets above, this is an address in the loaded image. With INFO.LUA as
            // the only chunk its data lies at 104, which gives 0x1068.
            set32(languages + 24, kRva + data);
            set32(languages + 28, static_cast<std::uint32_t>(chunks[i].second.size()));
            set32(types + 16 + 8 * i, name(chunks[i].first) | 0x80000000u);
            set32(types + 20 + 8 * i, languages | 0x80000000u);
        }
        // The section is complete only here, so its size can be written. Resources have the third
        // directory, 16 bytes into the list.
        put32(kOptional + 112 + 16, kRva);
        put32(kOptional + 112 + 20, at());
        const std::size_t table = kOptional + kOptionalSize;
        put32(table + 8, at());
        put32(table + 12, kRva);
        // The size is exact, without padding, so losing even the last byte leaves less than the
        // header promises. The test of shortened images rests on this.
        put32(table + 16, at());
        put32(table + 20, kSectionAt);
        bytes_ += section;
    }

    const std::string& bytes() const { return bytes_; }

private:
    // Replaces as many bytes as it writes, so the headers stay 0x200 long and the section lands
    // where its header says.
    void put(std::size_t at, const std::string& text) { bytes_.replace(at, text.size(), text); }
    // Low byte first. The braces make a string of exactly two characters, zero bytes included.
    void put16(std::size_t at, std::uint16_t v) { put(at, std::string{static_cast<char>(v), static_cast<char>(v >> 8)}); }
    void put32(std::size_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    }

    std::string bytes_;
};

TEST(PeResources, FindsEveryNamedResourceWithItsLanguageAndPassesOverNumberedOnes) {
    // The explicit length of 10 keeps what follows the zero byte, to show that data is not cut at
    // it.
    const Image image({{"INFO.LUA", "manifest"}, {"QXWAYMARK.LUA", std::string("\x1bLua\0bytes", 10)}}, 1033);
    std::vector<PeResource> found;
    std::string error;
    ASSERT_TRUE(readPeResources(image.bytes(), found, error)) << error;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].type, "LUA");
    EXPECT_EQ(found[0].name, "INFO.LUA");
    EXPECT_EQ(found[0].language, 1033u);
    EXPECT_EQ(found[0].bytes, "manifest");
    EXPECT_EQ(found[1].name, "QXWAYMARK.LUA");
    EXPECT_EQ(found[1].bytes, std::string("\x1bLua\0bytes", 10));
}

TEST(PeResources, RefusesAnImageCutShortAtAnyLength) {
    const Image image({{"INFO.LUA", "manifest"}}, 1033);
    const std::string& whole = image.bytes();
    // The image is 512 bytes of headers and 130 of section, so the lengths run from 0 to 641.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        std::vector<PeResource> found;
        std::string error;
        EXPECT_FALSE(readPeResources(std::string_view(whole).substr(0, length), found, error)) << "cut at " << length;
        EXPECT_FALSE(error.empty()) << "cut at " << length;
    }
}

TEST(PeResources, RefusesWhatIsNoWindowsLibrary) {
    std::vector<PeResource> found;
    std::string error;
    // The literal is split because E is a hex digit and would be read as part of the \x escape.
    EXPECT_FALSE(readPeResources("\x7f" "ELF", found, error));
    EXPECT_EQ(error, "it is no Windows library");
    // The four bytes at 0x3C read as 0xFFFFFFFF, far past the 66 bytes given. In 32-bit
    // arithmetic, adding 24 to it would wrap round to 23.
    EXPECT_FALSE(readPeResources(std::string("MZ") + std::string(0x40, '\xff'), found, error));
    EXPECT_EQ(error, "no PE header");
}

}  // namespace
}  // namespace waymark::host
