// POSIX only: whether a shared object on disk is whole enough to be handed to
// dlopen.
//
// dlopen maps a library's loadable segments without comparing them with the
// file's length, and the first touch of a page past the end of the file
// raises SIGBUS in the loading process. A library cut short (an interrupted
// copy or update) would therefore take the whole host down, where Windows
// simply refuses to load it. The check below lets such a file count as a
// library that cannot be loaded. Header-only: the bridge's platform layer and
// the replacement host's toolkit loader both use it.
#pragma once
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace waymark::platform {

namespace elf_detail {

inline bool readAt(int fd, void* into, size_t size, uint64_t offset) noexcept {
    auto* p = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// [offset, offset + size) lies within a file of `fileSize` bytes (no overflow).
inline bool within(uint64_t offset, uint64_t size, uint64_t fileSize) noexcept {
    return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace elf_detail

// False only for a 64-bit ELF file whose program headers or loadable segments
// reach past its end, or that cannot be read through. Anything else, also a
// file that is no ELF object or does not exist, is left to dlopen, which
// refuses it cleanly.
inline bool elfSegmentsWithinFile(const char* path) noexcept {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    bool whole = true;
    struct stat info {};
    Elf64_Ehdr header{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) >= sizeof header && elf_detail::readAt(fd, &header, sizeof header, 0) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64) {
        const auto fileSize = static_cast<uint64_t>(info.st_size);
        whole = header.e_phentsize == sizeof(Elf64_Phdr) &&
                elf_detail::within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize);
        for (unsigned i = 0; whole && i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            whole = elf_detail::readAt(fd, &segment, sizeof segment, header.e_phoff + uint64_t{i} * sizeof segment) &&
                    (segment.p_type != PT_LOAD || elf_detail::within(segment.p_offset, segment.p_filesz, fileSize));
        }
    }
    ::close(fd);
    return whole;
}

}  // namespace waymark::platform
