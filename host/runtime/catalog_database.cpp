// The catalog database object (see catalog_database.h).
//
// Lua and C++ errors stay apart: a Lua error is a longjmp, so every function
// that raises does so only after the C++ objects of its work have been
// destroyed, and the rows of a result are pushed inside a protected call
// whose frame holds nothing with a destructor.
#include "catalog_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <vector>

#include "catalog_check.h"
#include "lua_boundary.h"
#include "sample_catalog.h"

namespace waymark::host {

namespace {

// ---------------------------------------------------------------------------
// The database object of the data-request service
// ---------------------------------------------------------------------------
constexpr const char kDatabaseMetatable[] = "waymark.catalog.database";

// The userdata: owns the connection; a closed or failed one holds null.
struct CatalogDatabase {
    DatabaseHandle handle;
    StatementBounds bounds = kStatementBounds;
};

enum class Shape { FirstColumns, SingleValue, RowTables };

// What the protected row pusher works on. Plain data only: it lives across
// the protected call.
struct RowCursor {
    sqlite3_stmt* statement;  // not owned
    Shape shape;
    int status;  // the last sqlite3_step result; SQLITE_DONE when all went well
    size_t resultBytes;  // what the values pushed so far take, roughly
    size_t maxResultBytes;
    bool tooBig;  // stopped at maxResultBytes
};

// What a Lua value or table slot costs beyond its bytes, roughly.
constexpr size_t kValueOverhead = 40;

void pushColumn(lua_State* L, RowCursor& cursor, int column) {
    sqlite3_stmt* s = cursor.statement;
    switch (sqlite3_column_type(s, column)) {
        case SQLITE_INTEGER:
            lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(s, column)));
            break;
        case SQLITE_FLOAT:
            lua_pushnumber(L, sqlite3_column_double(s, column));
            break;
        case SQLITE_NULL:
            lua_pushnil(L);
            break;
        default: {  // text and blobs arrive as Lua strings
            const void* bytes = sqlite3_column_blob(s, column);
            const auto size = static_cast<size_t>(sqlite3_column_bytes(s, column));
            cursor.resultBytes += size;
            lua_pushlstring(L, static_cast<const char*>(bytes), size);
        }
    }
    cursor.resultBytes += kValueOverhead;
}

// Whether the result has grown past its bound: the cursor says so, and the
// rows stop.
bool pastResultBound(RowCursor& cursor) {
    if (cursor.resultBytes <= cursor.maxResultBytes) return false;
    cursor.tooBig = true;
    cursor.status = SQLITE_TOOBIG;
    return true;
}

// The time bound of a statement, checked by SQLite's progress handler as it
// runs: past it, the statement is interrupted.
struct Deadline {
    std::chrono::steady_clock::time_point at;
    bool passed;
};

int pastDeadline(void* data) {
    auto* deadline = static_cast<Deadline*>(data);
    if (std::chrono::steady_clock::now() < deadline->at) return 0;
    deadline->passed = true;
    return 1;
}

// The SQLite instructions between two looks at the clock: a look costs far
// less than the instructions, and a statement stops within a millisecond
// or so of its time.
constexpr int kInstructionsPerLook = 1000;

// Lua C function, run in a protected call with the cursor as its light
// userdata. Steps the statement to its end and returns its result: an array
// of first columns, an array of row tables keyed by column name, or the
// first row's first value (nothing when there is none). A NULL is absent:
// no array element, no table field. A step error stops it with the status in
// the cursor.
int pushRows(lua_State* L) {
    auto* cursor = static_cast<RowCursor*>(lua_touserdata(L, 1));
    sqlite3_stmt* s = cursor->statement;
    if (cursor->shape == Shape::SingleValue) {
        cursor->status = sqlite3_step(s);
        if (cursor->status != SQLITE_ROW) return 0;
        cursor->status = SQLITE_DONE;
        if (sqlite3_column_count(s) == 0 || sqlite3_column_type(s, 0) == SQLITE_NULL) return 0;
        pushColumn(L, *cursor, 0);
        return 1;
    }
    lua_newtable(L);  // the result array
    int row = 0;
    int columns = sqlite3_column_count(s);
    while ((cursor->status = sqlite3_step(s)) == SQLITE_ROW) {
        if (cursor->shape == Shape::FirstColumns) {
            if (columns == 0 || sqlite3_column_type(s, 0) == SQLITE_NULL) continue;
            pushColumn(L, *cursor, 0);
        } else {
            lua_createtable(L, 0, columns);
            cursor->resultBytes += kValueOverhead;
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(s, c);
                if (!name || sqlite3_column_type(s, c) == SQLITE_NULL) continue;
                pushColumn(L, *cursor, c);
                lua_setfield(L, -2, name);
            }
        }
        lua_rawseti(L, -2, ++row);
        if (pastResultBound(*cursor)) break;
    }
    return 1;
}

bool onlyWhitespace(const char* text) {
    for (; text && *text; ++text) {
        if (!std::isspace(static_cast<unsigned char>(*text)) && *text != ';') return false;
    }
    return true;
}

// The bound that stopped a statement, in words.
void sayBound(ErrorText& error, const char* what, double figure, const char* unit, const char* sql) {
    error.set("the statement %s %g %s and was stopped: \"%.300s\"", what, figure, unit, sql);
}

// Runs one statement within `bounds`. Stack: pushRows on top, which is
// replaced by the results. Returns their number, or -1 with `error` set and
// pushRows popped. Raises nothing.
int runStatement(lua_State* L, sqlite3* db, const char* sql, Shape shape, const StatementBounds& bounds,
                 ErrorText& error) {
    int base = lua_gettop(L) - 1;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, &tail);
    Statement statement(raw);
    if (rc != SQLITE_OK || !statement || !onlyWhitespace(tail)) {
        if (rc != SQLITE_OK)
            error.set("%s in \"%.300s\"", sqlite3_errmsg(db), sql);
        else
            error.set("one statement is expected, not \"%.300s\"", sql);
        lua_settop(L, base);
        return -1;
    }
    RowCursor cursor{statement.get(), shape, SQLITE_OK, 0, bounds.resultBytes, false};
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds.milliseconds), false};
    sqlite3_progress_handler(db, kInstructionsPerLook, pastDeadline, &deadline);
    lua_pushlightuserdata(L, &cursor);
    const int called = lua_pcall(L, 1, LUA_MULTRET, 0);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (deadline.passed) {
        sayBound(error, "ran past", bounds.milliseconds / 1000.0, "s", sql);
        lua_settop(L, base);
        return -1;
    }
    if (cursor.tooBig) {
        sayBound(error, "gave a result past", static_cast<double>(bounds.resultBytes) / (1 << 20), "MiB", sql);
        lua_settop(L, base);
        return -1;
    }
    if (called != 0) {
        error.set("%s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "cannot build the result");
        lua_settop(L, base);
        return -1;
    }
    if (cursor.status != SQLITE_DONE) {
        error.set("%s in \"%.300s\"", sqlite3_errmsg(db), sql);
        lua_settop(L, base);
        return -1;
    }
    return lua_gettop(L) - base;
}

// database:METHOD(sql): the three statement functions share this body.
int query(lua_State* L, Shape shape) {
    auto* database = static_cast<CatalogDatabase*>(luaL_checkudata(L, 1, kDatabaseMetatable));
    const char* sql = luaL_checkstring(L, 2);
    if (!database->handle) return luaL_error(L, "the catalog database is closed");
    lua_settop(L, 2);
    lua_pushcfunction(L, pushRows);
    ErrorText error;
    int results = runStatement(L, database->handle.get(), sql, shape, database->bounds, error);
    if (results < 0) return luaL_error(L, "catalog: %s", error.text);
    return results;
}

int gatherArrayViaSQL(lua_State* L) {
    return query(L, Shape::FirstColumns);
}
int maybeGetSingleResultViaSQL(lua_State* L) {
    return query(L, Shape::SingleValue);
}
int gatherArrayOfTablesViaSQL(lua_State* L) {
    return query(L, Shape::RowTables);
}

int closeDatabase(lua_State* L) {
    auto* database = static_cast<CatalogDatabase*>(luaL_checkudata(L, 1, kDatabaseMetatable));
    database->handle.reset();
    return 0;
}

int collectDatabase(lua_State* L) {
    static_cast<CatalogDatabase*>(lua_touserdata(L, 1))->~CatalogDatabase();
    return 0;
}

int databaseToString(lua_State* L) {
    auto* database = static_cast<CatalogDatabase*>(luaL_checkudata(L, 1, kDatabaseMetatable));
    const char* file = database->handle ? sqlite3_db_filename(database->handle.get(), "main") : nullptr;
    lua_pushfstring(L, "catalog database (%s)", database->handle ? (file && *file ? file : "in memory") : "closed");
    return 1;
}

const luaL_Reg kDatabaseMethods[] = {
    {"gatherArrayViaSQL", gatherArrayViaSQL},
    {"maybeGetSingleResultViaSQL", maybeGetSingleResultViaSQL},
    {"gatherArrayOfTablesViaSQL", gatherArrayOfTablesViaSQL},
    {"close", closeDatabase},
    {nullptr, nullptr},
};

// Pushes the metatable of database objects, made on first use and
// registered only once whole: one left half made by a failure (no memory)
// would give later databases no methods and no __gc.
void pushDatabaseMetatable(lua_State* L) {
    luaL_getmetatable(L, kDatabaseMetatable);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 3);
    lua_newtable(L);
    luaL_register(L, nullptr, kDatabaseMethods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, collectDatabase);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, databaseToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kDatabaseMetatable);
}

// Opens the catalog for `database`: the file at `path` (read-only: the
// toolkit's statements only read), or an in-memory catalog, filled with the
// default sample or, given `fixture`, with those statements. Raises nothing.
bool openInto(CatalogDatabase& database, const char* path, const char* fixture, ErrorText& error) noexcept {
    try {
        sqlite3* raw = nullptr;
        int flags = path ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        int rc = sqlite3_open_v2(path ? path : ":memory:", &raw, flags, nullptr);
        DatabaseHandle handle(raw);
        if (rc != SQLITE_OK) {
            error.set("cannot open the catalog %s: %s", path ? path : "in memory",
                      handle ? sqlite3_errmsg(handle.get()) : sqlite3_errstr(rc));
            return false;
        }
        sqlite3_busy_timeout(handle.get(), 2000);
        // No one value longer than a whole result may be.
        sqlite3_limit(handle.get(), SQLITE_LIMIT_LENGTH,
                      static_cast<int>(std::min<size_t>(database.bounds.resultBytes, std::numeric_limits<int>::max())));
        std::string problem;
        if (path) {
            // Opening is lazy: reading the schema tells a catalog from any other file.
            problem = catalogProblem(handle.get());
            if (!problem.empty()) problem = "not a catalog: " + problem;
        } else if (fixture) {
            problem = createCatalogTables(handle.get());
            if (problem.empty()) problem = createCatalogIndexes(handle.get());
            if (problem.empty()) problem = execStatements(handle.get(), fixture, "the catalog fixture failed");
        } else {
            problem = execStatements(handle.get(), "BEGIN", "cannot build the default catalog");
            if (problem.empty()) problem = buildSampleCatalog(handle.get(), kDefaultCatalogImages);
            if (problem.empty()) problem = execStatements(handle.get(), "COMMIT", "cannot build the default catalog");
        }
        if (!problem.empty()) {
            error.set("%s%s%s", path ? path : "", path ? ": " : "", problem.c_str());
            return false;
        }
        database.handle = std::move(handle);
        return true;
    } catch (const std::exception& e) {
        error.set("cannot open the catalog: %s", e.what());
    } catch (...) {
        error.set("cannot open the catalog");
    }
    return false;
}

}  // namespace

// hostcore.openCatalog(path | nil [, fixture]) -> database
// Stack: the path (a text, or nil for an in-memory catalog) and, for an
// in-memory catalog, optionally statements that fill an empty one instead of
// the default sample. Pushes the database object; raises a clean error when
// the catalog cannot be opened.
int openCatalogDatabase(lua_State* L) { return openCatalogDatabase(L, kStatementBounds); }

int openCatalogDatabase(lua_State* L, StatementBounds bounds) {
    const char* path = lua_isnoneornil(L, 1) ? nullptr : luaL_checkstring(L, 1);
    const char* fixture = lua_isnoneornil(L, 2) ? nullptr : luaL_checkstring(L, 2);
    if (path && fixture) return luaL_argerror(L, 2, "a fixture fills an in-memory catalog; give no path");
    pushDatabaseMetatable(L);
    void* memory = lua_newuserdata(L, sizeof(CatalogDatabase));
    auto* database = new (memory) CatalogDatabase();
    database->bounds = bounds;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);  // stack: metatable, database
    ErrorText error;
    if (!openInto(*database, path, fixture, error)) return luaL_error(L, "%s", error.text);
    return 1;
}

}  // namespace waymark::host
