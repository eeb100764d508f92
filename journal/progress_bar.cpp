/*
 * Keeps one status line on standard error up to date while a caller reports how much it has read.
 * An update reaches the terminal only if the bar is wanted, the byte count has changed and enough
 * time has passed; the new text then overwrites the old line. A flag shared by drawing and
 * clearing records whether a line is on screen, so erasing, also on destruction, writes nothing
 * when there is none.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "progress_text.h"

namespace waymark::journal {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The bar is written with write(2), not through a stream: it must reach the
// terminal as it is drawn, between buffered output of the caller.
void writeAll(const std::string& text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const auto written = ::write(STDERR_FILENO, data, size);
        // A short write continues with the remaining bytes; an error or a zero drops the rest,
        // since losing part of a bar must not stop the read.
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}
}  // namespace

ProgressBar::ProgressBar(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::update(const ReadProgress& progress) {
    if (!shown_ || progress.bytesRead == lastBytes_) return;
    lastBytes_ = progress.bytesRead;
    const auto now = std::chrono::steady_clock::now();
    // The first draw, and the first after clear(), waits only for the quiet second counted from
    // construction; later draws also keep 100 ms apart. A count skipped here is already stored, so
    // the next draw needs a further change.
    if (now - start_ < kQuietFor || (drawn_ && now - lastDraw_ < kRedrawEvery)) return;
    lastDraw_ = now;
    draw(progress);
}

void ProgressBar::draw(const ReadProgress& progress) {
    const double mb = static_cast<double>(progress.bytesRead) / 1e6;
    char text[160];
    if (progress.bytesTotal > 0) {
        // For 3,000,000 of 12,000,000 bytes the part is 0.25 and the text ends in "3 of 12 MB".
        const double part = static_cast<double>(progress.bytesRead) / static_cast<double>(progress.bytesTotal);
        std::snprintf(text, sizeof text, "\r%s  %.0f of %.0f MB", host::progressBar(part).c_str(), mb,
                      static_cast<double>(progress.bytesTotal) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "\rread %.0f MB", mb);
    }
    writeAll(text);
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    writeAll("\r\033[K");
    drawn_ = false;
}

bool progressWanted(bool writesAsItReads) {
    if (isatty(STDERR_FILENO) == 0) return false;
    return !(writesAsItReads && isatty(STDOUT_FILENO) != 0);
}

}  // namespace waymark::journal
