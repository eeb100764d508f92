// The host functions of QxKernel.dll that Waymark.dll imports besides the Lua
// 5.1 C interface: the three readers. Exported with C linkage from the host
// library on POSIX and, beside Lua itself, from QxKernel.dll on Windows.
#include "host_imports.h"

extern "C" {

const char* QxLua_toStringNoConvert(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
}

lua_Number QxLua_toNumberNoConvert(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0;
}

int QxLua_checkBoolean(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TBOOLEAN) return luaL_typerror(L, index, "boolean");
    return lua_toboolean(L, index);
}

}  // extern "C"
