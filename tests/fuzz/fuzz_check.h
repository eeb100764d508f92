// What a fuzz target does when a property it checks fails: says which on
// standard error and aborts, which libFuzzer keeps as a crash and the replay
// in ctest reports as a failed test.
#pragma once
#include <cstdio>
#include <cstdlib>

#define WAYMARK_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::waymark::fuzz::checkFailed(#condition, __FILE__, __LINE__))

namespace waymark::fuzz {

[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace waymark::fuzz
