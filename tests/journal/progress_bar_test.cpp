// The progress bar of a long read (progress_bar.h), as `summary` draws it.
#include "journal_fixtures.h"

namespace waymark::host::journal_test {
namespace {

// What `summary` writes on standard error while it reads a journal whose
// second line comes `pause` after its first, with standard error on a
// terminal (a pseudo-terminal) or on a pipe.
std::string errorsOfASlowRead(bool terminal, std::chrono::milliseconds pause) {
    TempJournal dir({});
    const std::string fifo = dir.path() + ".fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int master = -1, slave = -1, errors[2] = {-1, -1};
    if (terminal) EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    else EXPECT_EQ(pipe(errors), 0);
    const int errorEnd = terminal ? slave : errors[1], readEnd = terminal ? master : errors[0];
    const pid_t child = fork();
    if (child == 0) {
        dup2(errorEnd, STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(WAYMARK_HOST_EXE, WAYMARK_HOST_EXE, "summary", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(errorEnd);
    const int writer = open(fifo.c_str(), O_WRONLY);
    const std::string first = event("Import", "View", "Open") + "\n", second = event("Import", "View", "Close") + "\n";
    EXPECT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::this_thread::sleep_for(pause);
    EXPECT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(writer);
    std::string text;
    char buffer[256];
    // A pseudo-terminal's master reads EIO once the child has gone.
    for (ssize_t got; (got = read(readEnd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(readEnd);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unlink(fifo.c_str());
    return text;
}

// A bar on a terminal once a read has taken more than a second, erased at
// the end; none for a short read, and none when standard error is no
// terminal.
TEST(JournalProgress, ABarOnATerminalForALongReadOnly) {
    const std::string drawn = errorsOfASlowRead(true, std::chrono::milliseconds(1300));
    EXPECT_NE(drawn.find("\rread 0 MB"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << "the bar is erased at the end";
    EXPECT_EQ(errorsOfASlowRead(true, std::chrono::milliseconds(0)), "");
    EXPECT_EQ(errorsOfASlowRead(false, std::chrono::milliseconds(1300)), "");
}

}  // namespace
}  // namespace waymark::host::journal_test
