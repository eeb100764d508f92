// The catalog check against what the toolkit reads: a catalog holding just
// the tables and columns the toolkit's statements need is accepted, each one
// missing is named, and files that are no readable catalog are refused. The
// requirements come from the check itself (from the toolkit's statements),
// so no table or column is retyped here.
#include <filesystem>
#include <fstream>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "catalog_check.h"
#include "sample_catalog.h"

namespace fs = std::filesystem;

namespace waymark::host {
namespace {

// A catalog of `tables`; a table without columns gets one no statement reads.
std::string schemaOf(const std::vector<CatalogTable>& tables) {
    // Builds one SQL script that database() runs in a single call. Names are quoted, so one that
    // is an SQL keyword still works, and columns carry no type, which SQLite allows.
    std::string schema;
    for (const CatalogTable& table : tables) {
        schema += "CREATE TABLE \"" + table.name + "\" (";
        if (table.columns.empty()) schema += "notes";
        // A table t with columns a and b gives CREATE TABLE "t" ("a", "b"); as only the first
        // column goes without the comma.
        for (size_t i = 0; i < table.columns.size(); ++i) schema += (i ? ", \"" : "\"") + table.columns[i] + "\"";
        schema += ");";
    }
    return schema;
}

// Gives each test a directory of its own and makes database files in it. database() is public
// because the lambdas in Refusal call it through a CatalogFile reference, where protected access
// would not compile.
class CatalogFile : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("waymark-catalog-check-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown left behind; an old c0.sqlite would make
        // CREATE TABLE fail.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A database file made by `sql`; its path.
    fs::path database(const std::string& sql) {
        // The counter gives every call a new file, so a test can make many catalogs in a loop
        // without their tables colliding.
        const fs::path file = dir_ / ("c" + std::to_string(count_++) + ".sqlite");
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        DatabaseHandle db(raw);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a path can't do.
        EXPECT_EQ(execStatements(db.get(), sql.c_str(), "fixture"), "");
        return file;
    }

protected:
    fs::path dir_;
    int count_ = 0;
};

TEST(CatalogRequirements, ComeFromTheStatementsAndLeaveOutWhatOnlyTheSampleHas) {
    const auto& required = catalogRequirements();
    ASSERT_FALSE(required.empty());
    // The sample catalog makes tables the toolkit never reads; none of them
    // may be asked of a user's catalog.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    DatabaseHandle sample(raw);
    ASSERT_EQ(createCatalogTables(sample.get()), "");
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(sample.get(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    // Declared after `sample` and so destroyed before it: SQLite wants statements finalized before
    // their connection closes.
    Statement count(statement);
    ASSERT_EQ(sqlite3_step(count.get()), SQLITE_ROW);
    // Strictly fewer: if every table of the sample were required, the two counts would be equal
    // and this would fail.
    EXPECT_LT(required.size(), static_cast<size_t>(sqlite3_column_int(count.get(), 0)));
    EXPECT_EQ(catalogProblem(sample.get()), "");
}

TEST_F(CatalogFile, HoldingExactlyWhatTheToolkitReadsIsAccepted) {
    EXPECT_EQ(catalogFileProblem(database(schemaOf(catalogRequirements()))), "");
}

TEST_F(CatalogFile, NamesInAnotherCaseAreTheSameNames) {
    std::vector<CatalogTable> upper = catalogRequirements();
    // Only table names change case; the columns stay as required. The cast matters because toupper
    // is undefined for a negative char.
    for (CatalogTable& table : upper)
        for (char& c : table.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(catalogFileProblem(database(schemaOf(upper))), "");
}

TEST_F(CatalogFile, EachMissingTableIsNamed) {
    const auto& required = catalogRequirements();
    for (size_t i = 0; i < required.size(); ++i) {
        std::vector<CatalogTable> without = required;
        // Each pass starts from a full copy, so exactly one table is missing. The exact match
        // below also shows that the lost table's columns are not listed one by one.
        without.erase(without.begin() + static_cast<long>(i));
        EXPECT_EQ(catalogFileProblem(database(schemaOf(without))),
                  "it lacks the table " + required[i].name + " that the toolkit reads");
    }
}

TEST_F(CatalogFile, EachMissingColumnIsNamed) {
    const auto& required = catalogRequirements();
    size_t columns = 0;
    for (size_t t = 0; t < required.size(); ++t) {
        for (size_t c = 0; c < required[t].columns.size(); ++c, ++columns) {
            std::vector<CatalogTable> without = required;
            without[t].columns.erase(without[t].columns.begin() + static_cast<long>(c));
            EXPECT_EQ(catalogFileProblem(database(schemaOf(without))),
                      "it lacks the column " + required[t].name + "." + required[t].columns[c] +
                          " that the toolkit reads");
        }
    }
    // Without a single column to remove, the loops would pass having checked nothing.
    EXPECT_GT(columns, 0u);
}

TEST_F(CatalogFile, EverythingMissingIsNamedAtOnce) {
    const auto& required = catalogRequirements();
    // One table is dropped and at least one must stay to lose its columns.
    ASSERT_GE(required.size(), 2u);
    std::vector<CatalogTable> left(required.begin() + 1, required.end());
    std::string columns;
    for (CatalogTable& table : left) {
        // Collects the names in the order of the requirements, as "t.a, t.b, u.c", before the next
        // step clears them.
        for (const std::string& column : table.columns) columns += (columns.empty() ? "" : ", ") + table.name + "." + column;
        table.columns.clear();
    }
    ASSERT_FALSE(columns.empty());
    // A comma in the list means more than one name: "t.a" expects "column t.a", while "t.a, u.b"
    // expects "columns t.a, u.b".
    EXPECT_EQ(catalogFileProblem(database(schemaOf(left))),
              "it lacks the table " + required[0].name + " and the column" +
                  (columns.find(',') != std::string::npos ? "s " : " ") + columns + " that the toolkit reads");
}

// Files that are no catalog the toolkit can read, each with its reason.
struct Refusal {
    const char* what;
    // Makes the file and returns its path. The directory is passed in because dir_ is protected.
    std::function<fs::path(CatalogFile&, const fs::path&)> make;
    // Only the start of the expected message; more text may follow it.
    std::string problem;
};

TEST_F(CatalogFile, FilesThatAreNoReadableCatalogAreRefused) {
    const std::string& first = catalogRequirements().front().name;
    const std::vector<Refusal> refusals = {
        {"a text file",
         [](CatalogFile&, const fs::path& dir) {
             std::ofstream(dir / "notes.txt") << "SELECT * FROM nothing;\n";
             return dir / "notes.txt";
         },
         "it is not an SQLite database"},
        {"an empty file",
         [](CatalogFile&, const fs::path& dir) {
             // Opening the stream is enough to create a file of zero bytes. SQLite itself would
             // open that as a database without tables, so the check needs a reason of its own for
             // it.
             std::ofstream(dir / "empty.sqlite");
             return dir / "empty.sqlite";
         },
         "the file is empty"},
        {"a missing file", [](CatalogFile&, const fs::path& dir) { return dir / "missing.sqlite"; },
         "No such file or directory"},
        {"a directory",
         [](CatalogFile&, const fs::path& dir) {
             fs::create_directories(dir / "folder");
             return dir / "folder";
         },
         "Is a directory"},
        {"a view in place of a table the toolkit reads",
         [&](CatalogFile& self, const fs::path&) {
             // The first required table is stored under another name and a view with its real name
             // shows the same columns, so only the kind of object differs from an accepted
             // catalog.
             std::vector<CatalogTable> tables = catalogRequirements();
             tables.front().name = "stored";
             return self.database(schemaOf(tables) + "CREATE VIEW \"" + first + "\" AS SELECT * FROM stored;");
         },
         "it has views where the catalog has tables: " + first},
        {"a damaged database",
         [&](CatalogFile& self, const fs::path&) {
             const fs::path file = self.database(schemaOf(catalogRequirements()));
             // The SQLite header is 100 bytes long, so the file still identifies itself as a
             // database but its first page is cut short.
             fs::resize_file(file, 100);
             return file;
         },
         "the database is damaged"},
    };
    for (const Refusal& refusal : refusals) {
        const std::string problem = catalogFileProblem(refusal.make(*this, dir_));
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(problem.rfind(refusal.problem, 0), 0u) << refusal.what << ": " << problem;
    }
}

}  // namespace
}  // namespace waymark::host
