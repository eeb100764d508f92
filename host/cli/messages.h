// The one shape of what the command-line front says on standard error: a
// line that starts "waymark-host: ", with every control character of the
// text escaped (file names, script errors and SQLite's texts come from
// outside and must not drive the terminal).
#pragma once
#include <string_view>

namespace waymark::host::cli {

// Exit statuses, the same for every command.
inline constexpr int kSucceeded = 0;
inline constexpr int kFoundSomething = 1;  // ran, and found what the command reports (a failed test, ...)
inline constexpr int kFailed = 2;          // bad input, usage errors included, or the job could not be done

// Says `text` in one line on standard error.
void say(std::string_view text);

// Says what failed and why; returns kFailed.
int fail(std::string_view text);

}  // namespace waymark::host::cli
