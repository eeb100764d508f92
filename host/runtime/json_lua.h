// Conversions between Lua values and JSON, for journal lines and preferences.
#pragma once
#include <nlohmann/json.hpp>
#include <lua.hpp>

namespace waymark::host {

// The value at `index` as JSON: nil is null, a table with keys 1..n only is
// an array, any other table an object with its keys converted to text.
// Functions and other values become their type name. Stack: 0.
nlohmann::json luaToJson(lua_State* L, int index, int depth = 0);

// Pushes the JSON value; null pushes nil. Stack: +1.
void pushJson(lua_State* L, const nlohmann::json& value);

// One journal line: compact, invalid UTF-8 replaced, no trailing newline.
std::string jsonLine(const nlohmann::json& value);

}  // namespace waymark::host
