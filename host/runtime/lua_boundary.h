// How the host's Lua C functions keep C++ and Lua errors apart.
//
// Lua 5.1 is built as C: a Lua error is a longjmp, which skips C++
// destructors, and a C++ exception must never unwind through Lua's frames.
// So a host C function is three parts:
//   1. the prologue reads its arguments (luaL_check*), reserves stack and
//      may raise: no C++ object with a destructor is alive yet;
//   2. the C++ work runs inside hostCall(), which turns any exception into
//      a failure text; while it runs, the function calls only Lua functions
//      that cannot raise (lua_type, lua_tolstring of a string, lua_next,
//      lua_rawgeti, pushes of numbers into reserved stack ...), and pushes
//      anything that allocates through pushProtected();
//   3. hostCall() raises the failure, if any, once the work's frames and
//      objects are gone.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>

#include <lua.hpp>

namespace waymark::host {

// Text of a failure, kept in a plain buffer so that it survives a longjmp
// and needs no destructor.
struct ErrorText {
    char text[1024] = {};
    void set(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
};

// Runs `work(error)`, which returns a number of results or -1 after setting
// `error`, and returns what it returns; an exception thrown by it becomes -1
// with its text in `error` ("not enough memory" for std::bad_alloc).
template <typename Work>
int catchCpp(ErrorText& error, Work&& work) noexcept {
    try {
        return work(error);
    } catch (const std::bad_alloc&) {
        error.set("not enough memory");
    } catch (const std::exception& e) {
        error.set("%s", e.what());
    } catch (...) {
        error.set("an unknown C++ exception");
    }
    return -1;
}

// The body of a host C function: runs `work` as catchCpp does and returns its
// results, or raises its failure as a Lua error. `work` must be a lambda that
// captures by reference only, so that nothing with a destructor is alive
// when the error is raised.
template <typename Work>
int hostCall(lua_State* L, Work&& work) {
    ErrorText error;
    const int results = catchCpp(error, work);
    if (results < 0) return luaL_error(L, "%s", error.text);
    return results;
}

// Runs `push(L, data)` in a protected call and leaves the one value it pushed
// on the caller's stack: +1. A Lua error inside it (no memory, a value
// refused) comes back as false with its message in `error`, the stack as it
// was. Raises nothing and allocates nothing outside the protected call; needs
// two free stack slots.
bool pushProtected(lua_State* L, void (*push)(lua_State* L, const void* data), const void* data,
                   ErrorText& error) noexcept;

// Pushes a copy of `size` bytes at `text` as pushProtected does.
bool pushTextProtected(lua_State* L, const char* text, size_t size, ErrorText& error) noexcept;

}  // namespace waymark::host
