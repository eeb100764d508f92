// A progress bar on standard error for reading a long journal: drawn only on
// a terminal, and only once a read has taken more than a second, so that a
// short read and a redirected one print nothing of it.
#pragma once
#include <chrono>
#include <cstdint>

#include "journal_reader.h"

namespace waymark::journal {

class ProgressBar {
public:
    // `shown`: whether the caller wants a bar at all (standard error a
    // terminal, and nothing else drawing there); see progressWanted().
    explicit ProgressBar(bool shown);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Cheap enough to call for every record: it only looks at the clock when
    // more of the file was read.
    void update(const ReadProgress& progress);
    // Erases the bar, e.g. before a warning is written.
    void clear();

private:
    void draw(const ReadProgress& progress);

    bool shown_;
    bool drawn_ = false;
    std::uint64_t lastBytes_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

// Standard error is a terminal, and standard output is not the same
// terminal while `writesAsItReads` (a command that prints as it reads shows
// its own progress).
bool progressWanted(bool writesAsItReads);

}  // namespace waymark::journal
