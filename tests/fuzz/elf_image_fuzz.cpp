// Fuzz target: the check that a shared object is whole before dlopen maps it
// (elf_image_posix.h), on the fuzzer's bytes as a file, against a reckoning
// of its own made from the bytes in memory.
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "elf_image_posix.h"
#include "fuzz_check.h"

namespace {

// Whether the loader could map every loadable segment of `data` without
// reading past its end; true for anything that is no 64-bit ELF file.
bool segmentsWithin(const uint8_t* data, size_t size) {
    Elf64_Ehdr header;
    if (size < sizeof header) return true;
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return true;
    if (header.e_phentsize != sizeof(Elf64_Phdr)) return false;
    // An end that overflows 64 bits lies past any file.
    uint64_t end = 0;
    if (__builtin_add_overflow(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), &end) || end > size)
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD &&
            (__builtin_add_overflow(segment.p_offset, segment.p_filesz, &end) || end > size))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One file in memory for the whole run, rewritten for each input.
    static const int fd = memfd_create("fuzz-elf-image", MFD_CLOEXEC);
    static char path[64];
    if (path[0] == '\0') std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    WAYMARK_FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0);
    WAYMARK_FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    WAYMARK_FUZZ_CHECK(waymark::platform::elfSegmentsWithinFile(path) == segmentsWithin(data, size));
    return 0;
}
