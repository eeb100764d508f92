// Opening and positioning a journal file alike on every platform, for the
// journal library's readers (not part of its interface).
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

// Windows' C runtime translates newlines unless a file is opened as binary.
#if !defined(O_BINARY)
#define O_BINARY 0
#endif
#if !defined(O_CLOEXEC)
#define O_CLOEXEC 0
#endif

namespace waymark::journal {

// A descriptor of `path` open for reading bytes as they are, or -1 with
// errno set.
inline int openForReading(const char* path) { return ::open(path, O_RDONLY | O_BINARY | O_CLOEXEC); }

// Moves a file's offset to `offset`; false, with errno set, when it cannot.
inline bool seekTo(int fd, std::uint64_t offset) {
#if defined(_WIN32)
    return ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) >= 0;
#else
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

}  // namespace waymark::journal
