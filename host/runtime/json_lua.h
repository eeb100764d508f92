// Conversions between Lua values and JSON, for journal lines and preferences.
//
// Both directions run inside host C functions and follow lua_boundary.h:
// luaToJson calls only Lua functions that cannot raise (the caller reserves
// kConversionStack slots first) and reports a refused value by throwing;
// pushJson allocates and raises, so it runs only inside pushProtected.
#pragma once
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <lua.hpp>

namespace waymark::host {

// The deepest nesting of arrays and objects in JSON that the host reads or
// writes (journal lines and the preferences file).
constexpr int kMaxJsonDepth = 64;

// The free Lua stack slots that luaToJson needs; reserve them (lua_checkstack)
// in the prologue, where raising is allowed.
constexpr int kConversionStack = 2 * kMaxJsonDepth + 8;

enum class JsonMode {
    // Journal lines: every value becomes something. NaN and the infinities
    // are null, functions and other values their type name, a table nested
    // more than 32 deep "<table nested too deep>", a non-text key its text
    // ("1", "true", "table").
    journal,
    // Preferences: what is stored must read back as it was given, so
    // anything else is refused: a text or key that is no UTF-8, NaN or an
    // infinity, a function, userdata or thread, a table with keys other than
    // texts unless it is an array 1..n, nesting past `maxDepth`.
    exact,
};

// A table that holds itself, or one reached twice, would make the JSON
// endless or repeat it: refused in both modes, as is a value `exact` cannot
// store. The text says which and where.
struct RefusedValue : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The value at `index` as JSON: nil is null, a table with keys 1..n only is
// an array, any other table an object. `maxDepth` counts the levels of tables
// `exact` allows. Throws RefusedValue or std::bad_alloc. Stack: 0 (it uses
// up to kConversionStack slots on the way).
nlohmann::json luaToJson(lua_State* L, int index, JsonMode mode, int maxDepth = kMaxJsonDepth);

// Pushes the JSON value; null pushes nil, a number the nearest Lua number.
// Raises a Lua error for JSON nested deeper than kMaxJsonDepth. Only inside
// a protected call (pushProtected). Stack: +1.
void pushJson(lua_State* L, const nlohmann::json& value);

// Whether every number in `value` is one a Lua number holds exactly (an
// integer past 2^53 may not be).
bool exactInLua(const nlohmann::json& value);

// One journal line: compact, invalid UTF-8 replaced, no trailing newline.
std::string jsonLine(const nlohmann::json& value);

}  // namespace waymark::host
