// Every statement on the catalog within its bounds: one that runs too long
// or hands back too much is stopped with an error that names the bound, and
// the database goes on answering the next.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "catalog_database.h"

namespace waymark::host {
namespace {

constexpr StatementBounds kSmall{100, size_t{1} << 20};

// A Lua state with `db`, an in-memory catalog filled by `fixture` and
// bounded by kSmall, as a global.
class BoundedCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        luaL_openlibs(L_);
        lua_pushcfunction(L_, [](lua_State* L) { return openCatalogDatabase(L, kSmall); });
        lua_pushnil(L_);
        lua_pushstring(L_, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);");
        ASSERT_EQ(lua_pcall(L_, 2, 1, 0), 0) << lua_tostring(L_, -1);
        lua_setglobal(L_, "db");
    }
    void TearDown() override { lua_close(L_); }

    // Runs `source`; the error it raised, or "" when it ran.
    std::string run(const std::string& source) {
        if (luaL_dostring(L_, source.c_str()) == 0) return "";
        std::string error = lua_tostring(L_, -1);
        lua_pop(L_, 1);
        return error;
    }

    lua_State* L_ = luaL_newstate();
};

TEST_F(BoundedCatalog, AStatementPastABoundIsStoppedAndSaysWhich) {
    const struct {
        const char* name;
        const char* statement;
        const char* error;  // what the error holds
    } cases[] = {
        {"an endless recursion", "db:maybeGetSingleResultViaSQL([[WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                 "SELECT x + 1 FROM c) SELECT count(*) FROM c]])",
         "the statement ran past 0.1 s and was stopped: \"WITH RECURSIVE"},
        {"rows past the result's bound", "db:gatherArrayViaSQL([[WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                         "SELECT x + 1 FROM c LIMIT 100000) SELECT printf('%050d', x) FROM c]])",
         "the statement gave a result past 1 MiB and was stopped"},
        {"row tables past the result's bound", "db:gatherArrayOfTablesViaSQL([[WITH RECURSIVE c(x) AS (SELECT 1 "
                                               "UNION ALL SELECT x + 1 FROM c LIMIT 100000) SELECT x AS n FROM c]])",
         "the statement gave a result past 1 MiB and was stopped"},
        {"one value past the bound", "db:maybeGetSingleResultViaSQL('SELECT zeroblob(2000000)')",
         "string or blob too big"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const std::string error = run(c.statement);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
        // The connection is whole: the next statement answers.
        EXPECT_EQ(run("assert(db:maybeGetSingleResultViaSQL('SELECT count(*) FROM t') == 3)"), "") << c.name;
    }
}

TEST_F(BoundedCatalog, StatementsWithinTheBoundsAnswerInFull) {
    EXPECT_EQ(run("local rows = db:gatherArrayViaSQL([[WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                  "SELECT x + 1 FROM c LIMIT 1000) SELECT x FROM c]]) assert(#rows == 1000 and rows[1000] == 1000)"),
              "");
    EXPECT_EQ(run("assert(#db:gatherArrayOfTablesViaSQL('SELECT x FROM t') == 3)"), "");
}

}  // namespace
}  // namespace waymark::host
