/*
 * Draws a share of work as a bar and a percentage of constant width, 37 characters.
 */
#include "progress_text.h"

#include <algorithm>
#include <cstdio>

namespace waymark::host {

namespace {
constexpr int kBarWidth = 30;
}  // namespace

std::string progressBar(double part) {
    part = std::clamp(part, 0.0, 1.0);
    // Both figures round down: 0.999 gives 29 marks and 99%.
    const int filled = static_cast<int>(part * kBarWidth);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.') +
           "] " + percent;
}

}  // namespace waymark::host
