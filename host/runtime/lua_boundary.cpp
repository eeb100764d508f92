#include "lua_boundary.h"

#include <string_view>

namespace waymark::host {

namespace {

// The registry slot where a protected push leaves its value for the caller
// (lua_cpcall keeps no results): keyed by this object's address, so that it
// is taken and cleared without allocating.
const char kResultSlot = 0;

struct ProtectedPush {
    void (*push)(lua_State* L, const void* data);
    const void* data;
};

// Runs inside lua_cpcall: the ProtectedPush is its light userdata argument.
int storeResult(lua_State* L) {
    const auto* call = static_cast<const ProtectedPush*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, const_cast<char*>(&kResultSlot));
    call->push(L, call->data);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

void pushText(lua_State* L, const void* data) {
    const auto* text = static_cast<const std::string_view*>(data);
    lua_pushlstring(L, text->data(), text->size());
}

}  // namespace

bool pushProtected(lua_State* L, void (*push)(lua_State* L, const void* data), const void* data,
                   ErrorText& error) noexcept {
    ProtectedPush call{push, data};
    if (lua_cpcall(L, storeResult, &call) != 0) {
        error.set("%s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot make the value");
        lua_pop(L, 1);
        return false;
    }
    // The key is in the registry now, so neither the read nor the clearing
    // makes a new entry.
    lua_pushlightuserdata(L, const_cast<char*>(&kResultSlot));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, const_cast<char*>(&kResultSlot));
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

bool pushTextProtected(lua_State* L, const char* text, size_t size, ErrorText& error) noexcept {
    const std::string_view view(text, size);
    return pushProtected(L, pushText, &view, error);
}

}  // namespace waymark::host
