#include "pe_resources.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace waymark::host {

namespace {

constexpr std::size_t kResourceDirectoryIndex = 2;  // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::size_t kMostEntries = 4096;          // per directory: more is no toolkit's
constexpr std::size_t kMostResourceBytes = 64u << 20;

// Little-endian reads that say when they would pass the end.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}

    std::optional<std::uint32_t> u32(std::size_t at) const { return read(at, 4); }
    std::optional<std::uint16_t> u16(std::size_t at) const {
        auto v = read(at, 2);
        return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
    }
    bool holds(std::size_t at, std::size_t size) const { return at <= data_.size() && size <= data_.size() - at; }
    std::string_view slice(std::size_t at, std::size_t size) const {
        return holds(at, size) ? data_.substr(at, size) : std::string_view();
    }

private:
    std::optional<std::uint32_t> read(std::size_t at, std::size_t size) const {
        if (!holds(at, size)) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v |= std::uint32_t(static_cast<unsigned char>(data_[at + i])) << (8 * i);
        return v;
    }

    std::string_view data_;
};

struct Section {
    std::uint32_t address, size, fileOffset, fileSize;
};

class Reader {
public:
    Reader(std::string_view image, std::vector<PeResource>& out, std::string& error)
        : image_(image), out_(out), error_(error) {}

    bool read() {
        const auto peAt = image_.u32(0x3C);
        if (!peAt || image_.slice(*peAt, 4) != std::string_view("PE\0\0", 4)) return fail("no PE header");
        const std::size_t coff = *peAt + 4;
        const auto sections = image_.u16(coff + 2), optionalSize = image_.u16(coff + 16);
        if (!sections || !optionalSize) return fail("the COFF header is cut short");
        const std::size_t optional = coff + 20;
        const auto magic = image_.u16(optional);
        // PE32 and PE32+ differ in where the data directories start.
        const std::size_t directories = magic == 0x20b ? optional + 112 : magic == 0x10b ? optional + 96 : 0;
        if (!directories) return fail("an optional header of unknown kind");
        const auto count = image_.u32(directories - 4);
        if (!count) return fail("the optional header is cut short");
        if (*count <= kResourceDirectoryIndex ||
            directories + 8 * (kResourceDirectoryIndex + 1) > optional + *optionalSize)
            return true;  // no resource directory: no resources
        const auto rva = image_.u32(directories + 8 * kResourceDirectoryIndex);
        if (!rva) return fail("the data directories are cut short");
        if (*rva == 0) return true;
        for (std::size_t i = 0, at = optional + *optionalSize; i < *sections; ++i, at += 40) {
            const auto size = image_.u32(at + 8), address = image_.u32(at + 12), fileSize = image_.u32(at + 16),
                       fileOffset = image_.u32(at + 20);
            if (!size || !address || !fileSize || !fileOffset) return fail("the section table is cut short");
            sections_.push_back({*address, *size, *fileOffset, *fileSize});
        }
        const auto root = offsetOf(*rva);
        if (!root) return fail("the resource directory lies outside the sections");
        root_ = *root;
        return directory(root_, 0, {});
    }

private:
    // The file offset of a relative virtual address, inside its section's
    // bytes of the file.
    std::optional<std::size_t> offsetOf(std::uint32_t rva, std::size_t size = 1) const {
        for (const Section& s : sections_) {
            if (rva >= s.address && rva - s.address < std::max(s.size, s.fileSize)) {
                const std::size_t within = rva - s.address;
                if (within > s.fileSize || size > s.fileSize - within) return std::nullopt;
                const std::size_t at = std::size_t(s.fileOffset) + within;
                if (!image_.holds(at, size)) return std::nullopt;
                return at;
            }
        }
        return std::nullopt;
    }

    // A name of the directory: a counted UTF-16 text, read as ASCII.
    std::optional<std::string> nameAt(std::size_t at) const {
        const auto length = image_.u16(at);
        if (!length || !image_.holds(at + 2, 2u * *length)) return std::nullopt;
        std::string name;
        for (std::size_t i = 0; i < *length; ++i) {
            const std::uint16_t c = *image_.u16(at + 2 + 2 * i);
            name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return name;
    }

    // Level 0: types, 1: names, 2: languages.
    bool directory(std::size_t at, int level, const std::vector<std::string>& path) {
        const auto named = image_.u16(at + 12), numbered = image_.u16(at + 14);
        if (!named || !numbered) return fail("a resource directory is cut short");
        const std::size_t entries = std::size_t(*named) + *numbered;
        if (entries > kMostEntries) return fail("a resource directory of too many entries");
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t entry = at + 16 + 8 * i;
            const auto id = image_.u32(entry), target = image_.u32(entry + 4);
            if (!id || !target) return fail("a resource entry is cut short");
            std::vector<std::string> inner = path;
            unsigned language = 0;
            if (level < 2) {
                // Numbered types and names (the version block, the manifest)
                // are no script chunk.
                if (!(*id & kSubdirectory)) continue;
                const auto name = nameAt(root_ + (*id & ~kSubdirectory));
                if (!name) return fail("a resource name is cut short");
                inner.push_back(*name);
            } else {
                language = *id & 0xFFFF;
            }
            if (*target & kSubdirectory) {
                if (level >= 2) return fail("a resource directory nests too deep");
                if (!directory(root_ + (*target & ~kSubdirectory), level + 1, inner)) return false;
                continue;
            }
            if (level != 2) return fail("a resource lies outside a language");
            const std::size_t data = root_ + *target;
            const auto rva = image_.u32(data), size = image_.u32(data + 4);
            if (!rva || !size) return fail("a resource's data entry is cut short");
            if (*size > kMostResourceBytes) return fail("a resource too large");
            const auto bytes = offsetOf(*rva, *size);
            if (!bytes) return fail("a resource's bytes lie outside the file");
            out_.push_back({inner[0], inner[1], language, std::string(image_.slice(*bytes, *size))});
        }
        return true;
    }

    bool fail(const std::string& message) {
        error_ = message;
        return false;
    }

    Bytes image_;
    std::vector<PeResource>& out_;
    std::string& error_;
    std::vector<Section> sections_;
    std::size_t root_ = 0;
};

}  // namespace

bool looksLikePeImage(std::string_view image) { return image.substr(0, 2) == "MZ"; }

bool readPeResources(std::string_view image, std::vector<PeResource>& out, std::string& error) {
    out.clear();
    if (!looksLikePeImage(image)) {
        error = "it is no Windows library";
        return false;
    }
    return Reader(image, out, error).read();
}

}  // namespace waymark::host
