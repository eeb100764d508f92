// Destroying JSON values without allocating.
//
// The JSON library destroys an array or an object by first moving its
// children onto a vector on the heap (so that a deep tree costs no stack):
// a destructor that allocates, and one that finds no memory ends the
// process, since a destructor cannot throw. A tree emptied from its leaves
// up goes without allocating: every container is empty by the time it is
// destroyed. The host empties its trees so wherever memory may be short:
// when a value is replaced or dropped, and on the way out of a scope, a
// thrown std::bad_alloc included.
#pragma once
#include "json_lua.h"

namespace waymark::host {

// Empties `value` from the leaves up. Deeper than the host's JSON ever is
// (kMaxJsonDepth), what is left goes as the library destroys it.
template <typename Json>
void releaseTree(Json& value, int depth = 0) noexcept {
    if (!value.is_structured() || depth > kMaxJsonDepth + 1) return;
    for (auto& child : value) releaseTree(child, depth + 1);
    value.clear();
}

// Empties the tree it names as its scope ends, however it ends.
template <typename Json>
class ReleasedAtExit {
public:
    explicit ReleasedAtExit(Json& value) noexcept : value_(value) {}
    ReleasedAtExit(const ReleasedAtExit&) = delete;
    ReleasedAtExit& operator=(const ReleasedAtExit&) = delete;
    ~ReleasedAtExit() { releaseTree(value_); }

private:
    Json& value_;
};

}  // namespace waymark::host
