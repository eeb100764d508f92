// The script bindings of Waymark.dll: its one export and the conversions at
// the boundary between Lua values and what the outside libraries take.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <lua.hpp>

#if defined(_WIN32)
#define WAYMARK_EXPORT __declspec(dllexport)
#else
#define WAYMARK_EXPORT __attribute__((visibility("default")))
#endif

// Pushes a new table of the six native functions and returns 1. The host
// calls it whenever a script requires "C:private_load_QxWaymark".
extern "C" WAYMARK_EXPORT int private_load_QxWaymark(lua_State* L);

namespace waymark {

// The group id that a script number stands for: the number truncated toward
// zero, when that is a signed 32-bit integer. NaN, an infinity or a number
// outside the 32-bit range stands for no group (converting it would be
// undefined behaviour), and the caller drops the delivery.
inline std::optional<int32_t> groupIdFromScriptNumber(lua_Number number) {
    if (!std::isfinite(number)) return std::nullopt;
    const lua_Number whole = std::trunc(number);
    if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(whole);
}

}  // namespace waymark
