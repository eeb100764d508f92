// The host functions that Waymark.dll imports (QxKernel.dll and bedplate.dll
// in the product), exported from the host library with C linkage.
#include "host_imports.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

void QxNamespace_pushFunctionTable(lua_State* L, const luaL_Reg* functions) {
    lua_newtable(L);
    for (const luaL_Reg* f = functions; f && f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
}

void QxNamespace_importEntry(lua_State* L, const char* table, const char* entry) {
    lua_getfield(L, LUA_REGISTRYINDEX, "waymark.exports");
    if (!lua_istable(L, -1) || !table) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, table);
    lua_remove(L, -2);
    if (!lua_istable(L, -1) || !entry) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, entry);
    lua_remove(L, -2);
}

void QxStringUtils_strncpy(char* destination, const char* source, size_t size) {
    if (!destination || size == 0) return;
    if (!source) {
        destination[0] = '\0';
        return;
    }
    size_t n = strnlen(source, size - 1);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// The main window is a made-up handle; the configure key mainWindow sets it
// through the environment so that the value reaches the bridge unchanged.
void* GetMainWindow() {
    const char* value = std::getenv("WAYMARK_MAIN_WINDOW");
    uintptr_t handle = value ? static_cast<uintptr_t>(std::strtoull(value, nullptr, 0)) : 0x10010u;
    return reinterpret_cast<void*>(handle);
}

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
