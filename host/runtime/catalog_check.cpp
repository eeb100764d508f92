// The catalog's opening check (see catalog_check.h).
#include "catalog_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <stdexcept>
#include <vector>
#include <string_view>

#include <sqlite3.h>

#include "file_checks.h"
#include "sample_catalog.h"
#include "toolkit_statements.h"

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

// The tables and columns each statement reads in `db`, in the order the
// statements first read them, as SQLite's authorizer sees them while
// preparing. A statement that does not prepare adds nothing.
std::vector<CatalogTable> readsOf(sqlite3* db) {
    struct Reads {
        std::vector<CatalogTable> tables;
        bool failed = false;  // no memory for one: the caller learns so
    } reads;
    // Called from inside SQLite: nothing may be thrown through it.
    auto record = [](void* data, int action, const char* table, const char* column, const char*,
                     const char*) noexcept {
        if (action != SQLITE_READ || !table || !column || !*column) return SQLITE_OK;
        auto& found = *static_cast<Reads*>(data);
        try {
            auto entry = std::find_if(found.tables.begin(), found.tables.end(),
                                      [&](const CatalogTable& t) { return t.name == table; });
            if (entry == found.tables.end()) entry = found.tables.insert(found.tables.end(), CatalogTable{table, {}});
            if (std::find(entry->columns.begin(), entry->columns.end(), column) == entry->columns.end())
                entry->columns.emplace_back(column);
        } catch (...) {
            found.failed = true;
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    };
    sqlite3_set_authorizer(db, record, &reads);
    for (const char* sql : kToolkitStatements) {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        Statement statement(raw);
    }
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (reads.failed) throw std::bad_alloc();
    return std::move(reads.tables);
}

// Whether every toolkit statement prepares on `db`; else the first failure.
std::string statementsProblem(sqlite3* db) {
    for (const char* sql : kToolkitStatements) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        Statement statement(raw);
        if (rc != SQLITE_OK) return sqliteProblem(db);
    }
    return {};
}

// An in-memory database holding exactly `tables`, all columns untyped; a
// table left with no column gets one no statement names, as SQLite needs one.
DatabaseHandle databaseOf(const std::vector<CatalogTable>& tables) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open a database in memory");
    }
    DatabaseHandle db(raw);
    std::string schema;
    for (const CatalogTable& table : tables) {
        schema += "CREATE TABLE \"" + table.name + "\" (";
        if (table.columns.empty()) schema += "\"waymark unused\"";
        for (size_t i = 0; i < table.columns.size(); ++i) schema += (i ? ", \"" : "\"") + table.columns[i] + "\"";
        schema += ");";
    }
    if (const std::string problem = execStatements(db.get(), schema.c_str(), "cannot make a catalog"); !problem.empty())
        throw std::runtime_error(problem);
    return db;
}

std::vector<CatalogTable> findCatalogRequirements() {
    // What the statements read of the sample catalog's schema: for "SELECT *"
    // that is every column of the table, more than the statement needs.
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open a database in memory");
    }
    DatabaseHandle sample(raw);
    if (const std::string problem = createCatalogTables(sample.get()); !problem.empty())
        throw std::runtime_error(problem);
    if (const std::string problem = statementsProblem(sample.get()); !problem.empty())
        throw std::runtime_error("the toolkit's statements do not run on the sample catalog: " + problem);
    std::vector<CatalogTable> reads = readsOf(sample.get());
    // A column is needed when some statement does not prepare without it.
    std::vector<CatalogTable> needed;
    for (const CatalogTable& table : reads) {
        CatalogTable kept{table.name, {}};
        for (const std::string& column : table.columns) {
            std::vector<CatalogTable> without = reads;
            auto& columns = std::find_if(without.begin(), without.end(), [&](const CatalogTable& t) {
                                return t.name == table.name;
                            })->columns;
            columns.erase(std::find(columns.begin(), columns.end(), column));
            if (!statementsProblem(databaseOf(without).get()).empty()) kept.columns.push_back(column);
        }
        needed.push_back(std::move(kept));
    }
    return needed;
}

// `names` as "the table A" or "the tables A, B" (`kind` "table" or "column").
std::string named(const char* kind, const std::vector<std::string>& names) {
    std::string text = std::string("the ") + kind + (names.size() > 1 ? "s " : " ");
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

}  // namespace

const std::vector<CatalogTable>& catalogRequirements() {
    static const std::vector<CatalogTable> requirements = findCatalogRequirements();
    return requirements;
}

std::string catalogProblem(sqlite3* db) {
    // Reading the schema first tells a file that is no database, a locked or
    // an unreadable WAL-mode one before anything else is asked of it.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 "
                               "COLLATE NOCASE", -1, &raw, nullptr) != SQLITE_OK)
        return sqliteProblem(db);
    Statement kindOf(raw);
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE", -1, &raw,
                           nullptr) != SQLITE_OK)
        return sqliteProblem(db);
    Statement hasColumn(raw);

    std::vector<std::string> missingTables, missingColumns, views;
    for (const CatalogTable& table : catalogRequirements()) {
        sqlite3_reset(kindOf.get());
        sqlite3_bind_text(kindOf.get(), 1, table.name.c_str(), -1, SQLITE_STATIC);
        const int rc = sqlite3_step(kindOf.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqliteProblem(db);
        if (rc == SQLITE_DONE) {
            missingTables.push_back(table.name);
            continue;
        }
        if (std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(kindOf.get(), 0))) != "table") {
            views.push_back(table.name);
            continue;
        }
        for (const std::string& column : table.columns) {
            sqlite3_reset(hasColumn.get());
            sqlite3_bind_text(hasColumn.get(), 1, table.name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(hasColumn.get(), 2, column.c_str(), -1, SQLITE_STATIC);
            const int found = sqlite3_step(hasColumn.get());
            if (found != SQLITE_ROW && found != SQLITE_DONE) return sqliteProblem(db);
            if (found == SQLITE_DONE) missingColumns.push_back(table.name + "." + column);
        }
    }
    // A view could answer the toolkit's statements with anything, or never.
    if (!views.empty()) {
        std::string list;
        for (const std::string& view : views) list += (list.empty() ? "" : ", ") + view;
        return "it has views where the catalog has tables: " + list;
    }
    if (!missingTables.empty() || !missingColumns.empty()) {
        std::string text = "it lacks ";
        if (!missingTables.empty()) text += named("table", missingTables);
        if (!missingTables.empty() && !missingColumns.empty()) text += " and ";
        if (!missingColumns.empty()) text += named("column", missingColumns);
        return text + " that the toolkit reads";
    }
    // Everything the statements name is there; what else could stop one
    // (a column of one name in two joined tables, say) SQLite says.
    if (std::string problem = statementsProblem(db); !problem.empty())
        return "the toolkit's statements cannot run on it: " + problem;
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
