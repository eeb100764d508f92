// The catalog database as the host's scripts see it: the database object
// that the data-request service hands to the toolkit's queries.
#pragma once
#include <lua.hpp>

namespace waymark::host {

// hostcore.openCatalog(path | nil) -> database
// Opens the catalog file, or for nil builds the embedded default catalog in
// memory, and pushes the database object of the data-request service.
int openCatalogDatabase(lua_State* L);

}  // namespace waymark::host
