// The host functions of bedplate.dll that Waymark.dll imports: namespaces,
// the bounded string copy and the main window. Exported with C linkage from
// the host library on POSIX and from bedplate.dll on Windows.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exports_table.h"
#include "host_imports.h"
#include "shared_names.h"

extern "C" {

void QxNamespace_pushFunctionTable(lua_State* L, const luaL_Reg* functions) {
    lua_newtable(L);
    for (const luaL_Reg* f = functions; f && f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
}

void QxNamespace_importEntry(lua_State* L, const char* table, const char* entry) {
    lua_getfield(L, LUA_REGISTRYINDEX, kExportsRegistryKey);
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
    const char* value = std::getenv(waymark::names::kMainWindowVariable);
    uintptr_t handle = value ? static_cast<uintptr_t>(std::strtoull(value, nullptr, 0)) : waymark::names::kDefaultMainWindow;
    return reinterpret_cast<void*>(handle);
}

}  // extern "C"
