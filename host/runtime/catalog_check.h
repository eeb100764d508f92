// What makes a file a catalog the toolkit can read, checked when a catalog
// is opened: an SQLite database, readable now, holding as tables the tables
// and columns the toolkit's statements read, so that each of them prepares.
// Everything else is said in one line, in words a user can act on.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Declared, not included: the fronts that only check a file need no SQLite
// headers of their own.
struct sqlite3;

namespace waymark::host {

// A table the toolkit's statements read and the columns of it they need.
struct CatalogTable {
    std::string name;
    std::vector<std::string> columns;
};

// What a catalog must hold, found from the toolkit's own statements (taken
// from its scripts when the host is built): the tables they read and, of
// each, the columns without which one of them would not prepare (a "SELECT
// *" needs none in particular). In the order the statements first read them.
// Worked out once per process, in memory; throws std::bad_alloc, or
// std::runtime_error when the statements do not run on the sample catalog.
const std::vector<CatalogTable>& catalogRequirements();

// Why the open database `db` is no catalog the toolkit can read, or an empty
// text when it is one. Reads the schema, so a file that is no database, a
// locked one or a WAL-mode one that cannot be read here shows up now rather
// than in the toolkit's first statement. The text names no file.
std::string catalogProblem(sqlite3* db);

// Opens `file` read-only and checks it as catalogProblem does, after the
// checks that need no SQLite: that the file is there, is a regular file
// (SQLite would block on a FIFO) and starts as a database does. Same return
// convention.
std::string catalogFileProblem(const std::filesystem::path& file);

}  // namespace waymark::host
