// The host's catalog: a real SQLite database with the tables of a catalog,
// the deterministic sample catalog behind `waymark-host catalog` and the
// embedded default catalog, and the database object that the data-request
// service hands to the toolkit's queries.
//
// The two entry points the host wires in are declared in catalog_binding.h:
//   openCatalogDatabase (Lua C function: hostcore.openCatalog)
//   generateSampleCatalog (waymark-host catalog)
#pragma once
#include <functional>
#include <string>

#include "catalog_binding.h"

struct sqlite3;

namespace waymark::host {

// Images of the embedded default catalog, which a session gets when it
// names no catalog file.
inline constexpr long kDefaultCatalogImages = 400;

// Creates the catalog's tables in the empty database `db` and fills them
// with `images` sample images and their collections, then creates the
// indexes. The same count always gives the same catalog. `progress`, when
// set, is called with the number of images written so far. Returns an empty
// text on success, else what went wrong; the caller owns `db` and its
// transaction.
std::string buildSampleCatalog(sqlite3* db, long images, const std::function<void(long)>& progress = {});

}  // namespace waymark::host
