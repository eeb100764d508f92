// The sample catalog: a real SQLite database with the tables of a catalog,
// filled deterministically. It backs `waymark-host catalog` and the embedded
// default catalog of a session that names no catalog file.
#pragma once
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace waymark::host {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Images of the embedded default catalog, which a session gets when it
// names no catalog file.
inline constexpr long kDefaultCatalogImages = 400;

// Runs `sql` on `db`. Returns an empty text on success, else "`what`: reason".
std::string execStatements(sqlite3* db, const char* sql, const char* what);

// Creates the catalog's tables, or their indexes, in `db`. Same return
// convention as execStatements.
std::string createCatalogTables(sqlite3* db);
std::string createCatalogIndexes(sqlite3* db);

// Creates the catalog's tables in the empty database `db` and fills them
// with `images` sample images and their collections, then creates the
// indexes. The same count always gives the same catalog. `progress`, when
// set, is called with the number of images written so far. Returns an empty
// text on success, else what went wrong; the caller owns `db` and its
// transaction.
std::string buildSampleCatalog(sqlite3* db, long images, const std::function<void(long)>& progress = {});

// waymark-host catalog: writes a deterministic sample catalog of `images`
// images into `file`, an empty file made for it (the front writes a new file
// beside the target and publishes it when complete), with a progress bar on
// `progress` when asked. Returns an empty text on success, else the reason.
std::string writeSampleCatalog(const std::string& file, long images, bool showProgress, std::ostream& progress);

}  // namespace waymark::host
