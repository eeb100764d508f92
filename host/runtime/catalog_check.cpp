// The catalog's opening check (see catalog_check.h).
#include "catalog_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>

#include <sqlite3.h>

#include "file_checks.h"
#include "sample_catalog.h"

namespace waymark::host {

namespace {

// How long a check waits for another program's lock before it says so.
constexpr int kBusyTimeoutMilliseconds = 2000;

// The failure of a statement on `db` in a user's words, SQLite's own text
// in parentheses.
std::string sqliteProblem(sqlite3* db) {
    const std::string reason = sqlite3_errmsg(db);
    switch (sqlite3_extended_errcode(db)) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "another program holds a lock on it (" + reason + ")";
        case SQLITE_READONLY_DIRECTORY:
        case SQLITE_READONLY_CANTINIT:
        case SQLITE_READONLY_RECOVERY:
        case SQLITE_READONLY_CANTLOCK:
            // Reading a WAL-mode database takes its -shm file beside it,
            // which a reader that may not write there cannot make.
            return "it is a WAL-mode database, and reading one needs its -shm file, which cannot be made or "
                   "locked beside it (" + reason + ")";
        case SQLITE_NOTADB:
            return "it is not an SQLite database (" + reason + ")";
        case SQLITE_CORRUPT:
            return "the database is damaged (" + reason + ")";
        default:
            return reason;
    }
}

}  // namespace

std::string catalogProblem(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view')", -1, &raw,
                           nullptr) != SQLITE_OK)
        return sqliteProblem(db);
    Statement statement(raw);
    std::map<std::string, std::string> kinds;  // name -> "table" or "view"
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto* name = sqlite3_column_text(statement.get(), 0);
        const auto* type = sqlite3_column_text(statement.get(), 1);
        if (name && type) kinds[reinterpret_cast<const char*>(name)] = reinterpret_cast<const char*>(type);
    }
    if (rc != SQLITE_DONE) return sqliteProblem(db);

    std::string missing, views;
    for (const std::string& table : catalogTableNames()) {
        const auto found = kinds.find(table);
        std::string& list = found == kinds.end() ? missing : views;
        if (found != kinds.end() && found->second == "table") continue;
        list += (list.empty() ? "" : ", ") + table;
    }
    // A view could answer the toolkit's statements with anything, or never.
    if (!views.empty()) return "it has views where the catalog has tables: " + views;
    if (!missing.empty()) return "it lacks the catalog's tables " + missing;
    return {};
}

std::string catalogFileProblem(const std::filesystem::path& file) {
    if (std::string problem = unreadableFileProblem(file); !problem.empty()) return problem;
    char header[16] = {};
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::strerror(errno);
        in.read(header, sizeof header);
        if (in.gcount() == 0) return "the file is empty";
        if (std::string_view(header, static_cast<size_t>(in.gcount())) != std::string_view("SQLite format 3\0", 16))
            return "it is not an SQLite database";
    }
    sqlite3* raw = nullptr;
    // SQLite takes file names as UTF-8 on every platform.
    const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &raw,
                                   SQLITE_OPEN_READONLY, nullptr);
    DatabaseHandle db(raw);
    if (rc != SQLITE_OK) return db ? sqliteProblem(db.get()) : sqlite3_errstr(rc);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMilliseconds);
    return catalogProblem(db.get());
}

}  // namespace waymark::host
