// The catalog database as the host's scripts see it.
#pragma once
#include <lua.hpp>

namespace waymark::host {

// hostcore.openCatalog(path | nil) -> database
// Opens the catalog file, or for nil builds the embedded default catalog in
// memory, and pushes the database object of the data-request service.
int openCatalogDatabase(lua_State* L);

}  // namespace waymark::host

#include <iosfwd>
#include <string>

namespace waymark::host {

// waymark-host catalog: writes a deterministic sample catalog of `images`
// images to `path`, with a progress bar on `progress` when asked. Returns the
// exit status.
int generateSampleCatalog(const std::string& path, long images, bool showProgress, std::ostream& progress);

}  // namespace waymark::host
