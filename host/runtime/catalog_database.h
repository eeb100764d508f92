// The catalog database as the host's scripts see it: the database object
// that the data-request service hands to the toolkit's queries.
#pragma once
#include <cstddef>

#include <lua.hpp>

namespace waymark::host {

// What one statement on the catalog may take. A catalog is a user's file,
// and one crafted or merely enormous must neither hold the host without end
// nor fill its memory: past a bound the statement fails with an error that
// says which bound, and the task that ran it reports it.
struct StatementBounds {
    int milliseconds;    // its time, from the first step to the last row
    size_t resultBytes;  // the values it hands back, and any one value
};
inline constexpr StatementBounds kStatementBounds{30000, size_t{256} << 20};

// hostcore.openCatalog(path | nil) -> database
// Opens the catalog file, or for nil builds the embedded default catalog in
// memory, and pushes the database object of the data-request service, its
// statements bounded by kStatementBounds.
int openCatalogDatabase(lua_State* L);

// The same, with other bounds (the tests' small ones).
int openCatalogDatabase(lua_State* L, StatementBounds bounds);

}  // namespace waymark::host
