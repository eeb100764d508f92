// The host functions that Waymark.dll imports.
//
// In the product these come from the host's libraries QxKernel.dll (the Lua
// readers and the Lua 5.1 C interface) and bedplate.dll (namespaces, string
// copy, main window). The replacement host (host/) defines the same functions
// with C linkage; on POSIX the dynamic linker resolves them when the host
// loads the library, because the host's own shared library is already in the
// global scope of the process.
#pragma once
#include <cstddef>
#include <lua.hpp>

#if defined(_WIN32) && !defined(WAYMARK_HOST_BUILD)
#define WAYMARK_HOST_API __declspec(dllimport)
#elif defined(_WIN32)
#define WAYMARK_HOST_API __declspec(dllexport)
#else
#define WAYMARK_HOST_API __attribute__((visibility("default")))
#endif

extern "C" {
// bedplate.dll
// Pushes a new table holding the functions of the list, which ends with a
// {nullptr, nullptr} pair. Stack: +1.
WAYMARK_HOST_API void QxNamespace_pushFunctionTable(lua_State* L, const luaL_Reg* functions);
// Pushes the entry `entry` of the table published (exported) under `table`,
// or nil when there is none. Stack: +1.
WAYMARK_HOST_API void QxNamespace_importEntry(lua_State* L, const char* table, const char* entry);
// Bounded copy that always terminates the destination when size > 0. A null
// source leaves an empty text.
WAYMARK_HOST_API void QxStringUtils_strncpy(char* destination, const char* source, size_t size);
// The pointer-sized handle of the host's main window.
WAYMARK_HOST_API void* GetMainWindow();

// QxKernel.dll
// The text at `index` when that value is a string, else null (numbers are not
// converted). Stack: 0.
WAYMARK_HOST_API const char* QxLua_toStringNoConvert(lua_State* L, int index);
// The number at `index` when that value is a number, else 0. Stack: 0.
WAYMARK_HOST_API lua_Number QxLua_toNumberNoConvert(lua_State* L, int index);
// Nonzero for true, 0 for false; raises a Lua error for any other value.
WAYMARK_HOST_API int QxLua_checkBoolean(lua_State* L, int index);
}
