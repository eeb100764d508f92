// The conversion of a script number to a group id.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bridge.h"

namespace waymark {
namespace {

// Runs a table of doubles through groupIdFromScriptNumber: the int32 range applies to the number
// without its fraction, so 2147483647.9 still gives 2147483647, while 2147483648.0, NaN and both
// infinities give no id.
TEST(GroupId, TruncatesTowardZeroWithinInt32) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, std::optional<int32_t>> cases[] = {
        {3.9, 3},
        {-2.5, -2},
        {-0.5, 0},
        {0, 0},
        {2147483647.9, 2147483647},
        {-2147483648.9, -2147483648},
        {2147483648.0, std::nullopt},
        {-2147483649.0, std::nullopt},
        {std::ldexp(1.0, 40), std::nullopt},
        {std::nan(""), std::nullopt},
        {infinity, std::nullopt},
        {-infinity, std::nullopt},
    };
    // The printed number tells which case failed.
    for (const auto& [number, expected] : cases) EXPECT_EQ(groupIdFromScriptNumber(number), expected) << number;
}

}  // namespace
}  // namespace waymark
