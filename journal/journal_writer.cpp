#include "journal_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "shared_names.h"

// Windows' C runtime knows no close-on-exec flag and no links to refuse,
// keeps descriptors from children with its own flag, and translates
// newlines unless the file is opened as binary; POSIX has no such
// translation.
#if !defined(O_CLOEXEC)
#if defined(O_NOINHERIT)
#define O_CLOEXEC O_NOINHERIT
#else
#define O_CLOEXEC 0
#endif
#endif
#if !defined(O_NOFOLLOW)
#define O_NOFOLLOW 0
#endif
#if !defined(O_BINARY)
#define O_BINARY 0
#endif

namespace waymark::journal {

const char* journalPathFromEnvironment() noexcept {
    for (const char* variable : names::kJournalVariables) {
        const char* path = std::getenv(variable);
        if (path != nullptr && *path != '\0') return path;
    }
    return nullptr;
}

namespace {

// The journal kept open, with the path it was opened as. Plain data
// without a destructor: the stand-ins write their unload line from a
// static object's destructor, which may run after this file's statics
// would have been destroyed.
struct OpenJournal {
    int fd = -1;
    char path[4096];  // a longer path is opened for each line
};
OpenJournal openJournal = {-1, {}};

// The descriptor for `path`; -1 with errno set when it cannot be opened.
// `keep` is false when the caller must close it after the line.
int descriptorFor(const char* path, bool keepOpen, bool& keep) {
    keep = keepOpen && std::strlen(path) < sizeof openJournal.path;
    if (keep && openJournal.fd >= 0 && std::strcmp(openJournal.path, path) == 0) return openJournal.fd;
    if (keepOpen) closeJournal();
    // Never through a link: one planted at the journal's name would have
    // the line appended to whatever file it points at.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_BINARY, 0644);
    if (fd >= 0 && keep) {
        openJournal.fd = fd;
        std::memcpy(openJournal.path, path, std::strlen(path) + 1);
    }
    return fd;
}

// Writes the whole line, or nothing (see journal_writer.h). False with
// errno set when the line is not in the journal.
bool writeLine(int fd, std::string_view line) {
    size_t done = 0;
    while (done < line.size()) {
        const auto written = ::write(fd, line.data() + done, static_cast<unsigned>(line.size() - done));
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // A write of nothing is a failure the system gave no reason for.
        const int failure = written == 0 ? EIO : errno;
        if (done > 0) {
            // With O_APPEND the offset is the end of what this call wrote.
            const auto end = ::lseek(fd, 0, SEEK_CUR);
            const auto begin = end - static_cast<std::remove_const_t<decltype(end)>>(done);
            if (end >= 0 && begin >= 0 && ::ftruncate(fd, begin) != 0) {
                // Nothing more can be done: the torn line stays, and the
                // journal's readers skip it.
            }
        }
        errno = failure;
        return false;
    }
    return true;
}

}  // namespace

void noteLostLine(int error) noexcept {
    const char* earlier = std::getenv(names::kJournalFailedVariable);
    if (earlier != nullptr && *earlier != '\0') return;
    const char* reason = std::strerror(error);
#if defined(_WIN32)
    _putenv_s(names::kJournalFailedVariable, reason);
#else
    setenv(names::kJournalFailedVariable, reason, 1);
#endif
}

bool appendLine(const char* path, std::string_view line, bool keepOpen) noexcept {
    bool keep = false;
    const int fd = descriptorFor(path, keepOpen, keep);
    const bool written = fd >= 0 && writeLine(fd, line);
    if (!written) noteLostLine(errno);
    if (fd >= 0 && !keep) ::close(fd);
    return written;
}

void closeJournal() noexcept {
    if (openJournal.fd >= 0) ::close(openJournal.fd);
    openJournal.fd = -1;
}

}  // namespace waymark::journal
