// Standard output as the commands write their results to it: through the C
// library's stream, the one buffer that what a session prints goes through
// too (so the two keep their order), with the first write that failed kept
// with the system's reason. Without that, a stream that failed early (a
// full disk, a file size limit) says at the end only that it failed.
#pragma once
#include <string>

namespace waymark::host::cli {

// Makes std::cout write through the buffer that keeps the first failure.
// Call once, before any result is written.
void keepStandardOutputFailures();

// Flushes standard output; empty when everything written so far is out,
// else the system's reason for the first write that failed.
std::string flushStandardOutput();

}  // namespace waymark::host::cli
