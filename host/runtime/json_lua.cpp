#include "json_lua.h"

#include <cmath>
#include <string>

namespace waymark::host {

namespace {
constexpr int kMaxDepth = 32;

bool isArray(lua_State* L, int index, size_t& length) {
    length = lua_objlen(L, index);
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        lua_pop(L, 1);
        ++count;
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            return false;
        }
    }
    return count == length;
}
}  // namespace

nlohmann::json luaToJson(lua_State* L, int index, int depth) {
    if (index < 0) index = lua_gettop(L) + index + 1;
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
        return nullptr;
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER: {
        lua_Number n = lua_tonumber(L, index);
        if (!std::isfinite(n)) return nullptr;
        if (n == std::floor(n) && std::fabs(n) < 9007199254740992.0)
            return static_cast<long long>(n);
        return n;
    }
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    case LUA_TTABLE: {
        if (depth >= kMaxDepth) return "<table nested too deep>";
        size_t length = 0;
        if (isArray(L, index, length) && length > 0) {
            nlohmann::json array = nlohmann::json::array();
            for (size_t i = 1; i <= length; ++i) {
                lua_rawgeti(L, index, static_cast<int>(i));
                array.push_back(luaToJson(L, -1, depth + 1));
                lua_pop(L, 1);
            }
            return array;
        }
        nlohmann::json object = nlohmann::json::object();
        lua_pushnil(L);
        while (lua_next(L, index)) {
            std::string key;
            if (lua_type(L, -2) == LUA_TSTRING) {
                key = lua_tostring(L, -2);
            } else {
                lua_pushvalue(L, -2);
                key = luaL_typename(L, -1);
                if (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TBOOLEAN) {
                    key = lua_type(L, -1) == LUA_TNUMBER ? std::string(lua_tostring(L, -1))
                                                         : (lua_toboolean(L, -1) ? "true" : "false");
                }
                lua_pop(L, 1);
            }
            object[key] = luaToJson(L, -1, depth + 1);
            lua_pop(L, 1);
        }
        return object;
    }
    default:
        return std::string(luaL_typename(L, index));
    }
}

void pushJson(lua_State* L, const nlohmann::json& value) {
    luaL_checkstack(L, 4, "json nested too deep");
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        lua_pushnil(L);
        break;
    case nlohmann::json::value_t::boolean:
        lua_pushboolean(L, value.get<bool>());
        break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        lua_pushnumber(L, value.get<double>());
        break;
    case nlohmann::json::value_t::string: {
        const auto& s = value.get_ref<const std::string&>();
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case nlohmann::json::value_t::array: {
        lua_createtable(L, static_cast<int>(value.size()), 0);
        int i = 1;
        for (const auto& item : value) {
            pushJson(L, item);
            lua_rawseti(L, -2, i++);
        }
        break;
    }
    case nlohmann::json::value_t::object:
        lua_createtable(L, 0, static_cast<int>(value.size()));
        for (const auto& [key, item] : value.items()) {
            lua_pushlstring(L, key.data(), key.size());
            pushJson(L, item);
            lua_rawset(L, -3);
        }
        break;
    case nlohmann::json::value_t::binary:
        lua_pushnil(L);
        break;
    }
}

std::string jsonLine(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace waymark::host
