#include "json_lua.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "json_release.h"
#include "unicode.h"

namespace waymark::host {

namespace {

// A journal line keeps a table nested this deep as a note instead.
constexpr int kJournalTableDepth = 32;
// 2^53: up to here every integer is a Lua number.
constexpr double kExactIntegers = 9007199254740992.0;

// pushJson walks objects with plain iterators: a Lua error inside it
// longjmps over its frames, so nothing there may have a destructor.
static_assert(std::is_trivially_destructible_v<nlohmann::json::const_iterator>);

// A Lua number as Lua's tostring writes it ("%.14g").
std::string numberText(lua_Number n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.14g", n);
    return text;
}

class Converter {
public:
    Converter(lua_State* L, JsonMode mode, int maxDepth) : L_(L), mode_(mode), maxDepth_(maxDepth) {}

    nlohmann::json value(int index, int depth) {
        switch (lua_type(L_, index)) {
            case LUA_TNIL:
            case LUA_TNONE:
                return nullptr;
            case LUA_TBOOLEAN:
                return lua_toboolean(L_, index) != 0;
            case LUA_TNUMBER:
                return number(lua_tonumber(L_, index));
            case LUA_TSTRING:
                return text(index, "a text");
            case LUA_TTABLE:
                return table(index, depth);
            default:
                if (mode_ == JsonMode::exact)
                    throw RefusedValue(std::string("a ") + luaL_typename(L_, index) + " cannot be stored");
                return std::string(luaL_typename(L_, index));
        }
    }

private:
    nlohmann::json number(lua_Number n) const {
        if (!std::isfinite(n)) {
            if (mode_ == JsonMode::exact) throw RefusedValue("NaN and the infinities cannot be stored");
            return nullptr;
        }
        // -0 is kept as the float it is where it must read back.
        if (mode_ == JsonMode::exact && n == 0 && std::signbit(n)) return n;
        if (n == std::floor(n) && std::fabs(n) < kExactIntegers) return static_cast<long long>(n);
        return n;
    }

    // The text at `index` with all its bytes; `what` names it in a refusal.
    std::string text(int index, const char* what) const {
        size_t length = 0;
        const char* bytes = lua_tolstring(L_, index, &length);
        if (mode_ == JsonMode::exact && !unicode::isUtf8(bytes, length))
            throw RefusedValue(std::string(what) + " that is no UTF-8 cannot be stored");
        return std::string(bytes, length);
    }

    // The length of the table at `index` when its keys are exactly 1..n
    // (n > 0), else 0. Stack: 0.
    size_t arrayLength(int index) const {
        const size_t length = lua_objlen(L_, index);
        size_t count = 0;
        lua_pushnil(L_);
        while (lua_next(L_, index)) {
            lua_pop(L_, 1);
            ++count;
            const lua_Number key = lua_type(L_, -1) == LUA_TNUMBER ? lua_tonumber(L_, -1) : 0;
            if (!(key >= 1 && key <= static_cast<lua_Number>(length) && key == std::floor(key))) {
                lua_pop(L_, 1);
                return 0;
            }
        }
        return count == length ? length : 0;
    }

    // The key below the value on top of the stack, as an object's name.
    std::string key() const {
        switch (lua_type(L_, -2)) {
            case LUA_TSTRING:
                return text(-2, "a key");
            case LUA_TNUMBER:
                if (mode_ == JsonMode::journal) return numberText(lua_tonumber(L_, -2));
                break;
            case LUA_TBOOLEAN:
                if (mode_ == JsonMode::journal) return lua_toboolean(L_, -2) ? "true" : "false";
                break;
            default:
                if (mode_ == JsonMode::journal) return luaL_typename(L_, -2);
                break;
        }
        throw RefusedValue("a table whose keys are not all texts (other than a list 1..n) cannot be stored");
    }

    nlohmann::json table(int index, int depth) {
        if (index < 0) index = lua_gettop(L_) + index + 1;
        if (mode_ == JsonMode::journal && depth >= kJournalTableDepth) return "<table nested too deep>";
        if (mode_ == JsonMode::exact && depth >= maxDepth_)
            throw RefusedValue("tables nested more than " + std::to_string(maxDepth_) + " deep cannot be stored");
        // Each table once: one that holds itself would never end, and one
        // reached again and again can make the text grow without bound.
        if (!seen_.insert(lua_topointer(L_, index)).second)
            throw RefusedValue("a table that holds itself, or is held twice, cannot be stored");
        if (const size_t length = arrayLength(index); length > 0) {
            nlohmann::json array = nlohmann::json::array();
            try {
                for (size_t i = 1; i <= length; ++i) {
                    lua_rawgeti(L_, index, static_cast<int>(i));
                    array.push_back(value(lua_gettop(L_), depth + 1));
                    lua_pop(L_, 1);
                }
            } catch (...) {
                releaseTree(array);  // json_release.h
                throw;
            }
            return array;
        }
        nlohmann::json object = nlohmann::json::object();
        try {
            lua_pushnil(L_);
            while (lua_next(L_, index)) {
                object[key()] = value(lua_gettop(L_), depth + 1);
                lua_pop(L_, 1);
            }
        } catch (...) {
            releaseTree(object);
            throw;
        }
        return object;
    }

    lua_State* L_;
    JsonMode mode_;
    int maxDepth_;
    std::unordered_set<const void*> seen_;
};

// `depth`: the arrays and objects that hold `value`, itself included.
void pushJsonAt(lua_State* L, const nlohmann::json& value, int depth) {
    if (value.is_structured() && depth > kMaxJsonDepth)
        luaL_error(L, "JSON nested deeper than %d levels", kMaxJsonDepth);
    luaL_checkstack(L, 4, "JSON nested too deep");
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::binary:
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
        case nlohmann::json::value_t::array:
            lua_createtable(L, static_cast<int>(value.size()), 0);
            for (size_t i = 0; i < value.size(); ++i) {
                pushJsonAt(L, value[i], depth + 1);
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
            break;
        case nlohmann::json::value_t::object:
            lua_createtable(L, 0, static_cast<int>(value.size()));
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string& key = it.key();
                lua_pushlstring(L, key.data(), key.size());
                pushJsonAt(L, *it, depth + 1);
                lua_rawset(L, -3);
            }
            break;
    }
}

}  // namespace

nlohmann::json luaToJson(lua_State* L, int index, JsonMode mode, int maxDepth) {
    const int top = lua_gettop(L);
    if (index < 0) index = top + index + 1;
    try {
        return Converter(L, mode, maxDepth).value(index, 0);
    } catch (...) {
        lua_settop(L, top);  // what the walk had pushed
        throw;
    }
}

void pushJson(lua_State* L, const nlohmann::json& value) { pushJsonAt(L, value, 1); }

bool exactInLua(const nlohmann::json& value) {
    switch (value.type()) {
        // Compared as integers: the double nearest an integer past 2^53 may
        // be another one. A double at 2^63 (2^64) is past every integer of
        // the type, so the conversion back is made only below it.
        case nlohmann::json::value_t::number_integer: {
            const auto n = value.get<int64_t>();
            const double d = static_cast<double>(n);
            constexpr int64_t exact = int64_t{1} << 53;
            return (n >= -exact && n <= exact) || (d < 9223372036854775808.0 && static_cast<int64_t>(d) == n);
        }
        case nlohmann::json::value_t::number_unsigned: {
            const auto n = value.get<uint64_t>();
            const double d = static_cast<double>(n);
            return n <= uint64_t{1} << 53 || (d < 18446744073709551616.0 && static_cast<uint64_t>(d) == n);
        }
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
            for (const auto& item : value) {
                if (!exactInLua(item)) return false;
            }
            return true;
        default:
            return true;
    }
}

std::string jsonLine(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace waymark::host
