// Catalog statistics: the collection-details task (posted by the core at
// start) and the camera-details task (QxWaymark.recordCameraDetails()) on
// sample catalogs of growing size. Each run is a child process with the
// catalog file as the session's catalog, so that its peak memory is its
// own; the camera run leaves the collection details posted at start out.
//
// Statements are counted as SQLite finishes them (a trace hook on every
// connection the process opens), between the start and the end of the task.
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>

#include "bench_support.h"

namespace waymark::bench {
namespace {

constexpr long kCatalogSizes[] = {10000, 100000, 1000000};
constexpr const char* kTasks[] = {"collection-details", "camera-details"};
// On the largest catalog, each task within this, growing no faster than the
// catalog does.
constexpr double kLargestCatalogBudget = 1.5;  // seconds

std::filesystem::path catalogFile(const std::filesystem::path& directory, long images) {
    return directory / ("catalog-" + std::to_string(images) + ".sqlite");
}

std::string imagesText(long images) {
    if (images >= 1000000) return std::to_string(images / 1000000) + "M";
    return std::to_string(images / 1000) + "k";
}

std::string benchmarkName(const char* task, long images) {
    return std::string("catalog/") + task + "/" + imagesText(images);
}

// ---------------------------------------------------------------------------
// In the child
// ---------------------------------------------------------------------------
struct TaskProbe {
    bool counting = false;
    double statements = 0;
    double undocumented = 0;  // statements of no documented form
    double sqlNs = 0;
    int64_t statementBeganNs = 0;
    int64_t beganNs = 0, endedNs = 0;
    double residentAtStart = 0;
    double peakAtEnd = 0;
    bool peakOfTask = false;  // whether the peak counts from the task's start
    double luaAtStart = 0, luaAtEnd = 0;
};
TaskProbe probe;

// The statements the catalog queries are documented to run, written out
// here in full rather than taken from the query module, so that a change of
// any statement shows in the table. "%s" stands for a reference, which
// must arrive as a decimal integer and nothing else.
constexpr const char* kDocumentedStatements[] = {
    "SELECT genealogy FROM QxLibraryCollection",
    "SELECT COUNT ( * ) FROM QxLibraryCollection WHERE creationId = 'com.corvane.oakmere.library.collection'",
    "SELECT * FROM QxLibraryCollection",
    "SELECT DISTINCT QxHarvestedExifMetadata.cameraModelRef AS cameraRef, QxHarvestedExifMetadata.lensRef AS "
    "lensRef, QxInternedExifCameraModel.value AS cameraModel, QxInternedExifLens.value AS lens FROM "
    "QxHarvestedExifMetadata INNER JOIN  QxInternedExifCameraModel ON QxHarvestedExifMetadata.cameraModelRef = "
    "QxInternedExifCameraModel.id_local LEFT JOIN QxInternedExifLens ON QxHarvestedExifMetadata.lensRef = "
    "QxInternedExifLens.id_local",
    "SELECT Corvane_images.fileFormat AS imgFormat, COUNT(Corvane_images.id_local) AS imgCount FROM Corvane_images "
    "WHERE Corvane_images.id_local IN (SELECT image  FROM QxHarvestedExifMetadata  WHERE  "
    "QxHarvestedExifMetadata.cameraModelRef=%s  AND  QxHarvestedExifMetadata.lensRef=%s)  GROUP BY "
    "Corvane_images.fileFormat",
    "SELECT Corvane_images.fileFormat AS imgFormat, COUNT(Corvane_images.id_local) AS imgCount FROM Corvane_images "
    "WHERE Corvane_images.id_local IN (SELECT image  FROM QxHarvestedExifMetadata  WHERE  "
    "QxHarvestedExifMetadata.cameraModelRef=%s  AND  QxHarvestedExifMetadata.lensRef IS NULL) GROUP BY "
    "Corvane_images.fileFormat",
};

// Whether `sql` is `form` with each "%s" replaced by a decimal integer.
bool ofForm(std::string_view sql, std::string_view form) {
    while (true) {
        const size_t hole = form.find("%s");
        const std::string_view fixed = form.substr(0, hole);
        if (sql.substr(0, fixed.size()) != fixed) return false;
        sql.remove_prefix(fixed.size());
        if (hole == std::string_view::npos) return sql.empty();
        form.remove_prefix(hole + 2);
        if (!sql.empty() && sql.front() == '-') sql.remove_prefix(1);
        size_t digits = 0;
        while (digits < sql.size() && sql[digits] >= '0' && sql[digits] <= '9') ++digits;
        if (digits == 0) return false;
        sql.remove_prefix(digits);
    }
}

bool documented(const char* sql) {
    if (sql == nullptr) return false;
    for (const char* form : kDocumentedStatements) {
        if (ofForm(sql, form)) return true;
    }
    return false;
}

// The host reads the schema once when it opens the catalog, lazily, inside
// the first task: that statement is the host's, not the task's.
bool hostStatement(sqlite3_stmt* statement) {
    const char* sql = sqlite3_sql(statement);
    return sql != nullptr && std::strstr(sql, "sqlite_master") != nullptr;
}

// SQLite's own profile time counts in whole milliseconds; the statements
// are timed here instead, from their first step to their end. They run one
// after the other, never nested.
int statementTraced(unsigned type, void*, void* statement, void*) {
    if (!probe.counting || hostStatement(static_cast<sqlite3_stmt*>(statement))) return 0;
    if (type == SQLITE_TRACE_STMT) {
        probe.statementBeganNs = nowNs();
    } else if (type == SQLITE_TRACE_PROFILE) {
        probe.statements += 1;
        if (!documented(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))) probe.undocumented += 1;
        probe.sqlNs += static_cast<double>(nowNs() - probe.statementBeganNs);
    }
    return 0;
}

int traceConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, statementTraced, nullptr);
    return SQLITE_OK;
}

double luaBytes(lua_State* L) {
    return lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
}

int taskBegin(lua_State* L) {
    probe.peakOfTask = restartPeakResident();
    probe.residentAtStart = residentBytes();
    probe.luaAtStart = luaBytes(L);
    sqlite3_memory_highwater(1);
    probe.counting = true;
    probe.beganNs = nowNs();
    return 0;
}

int taskEnd(lua_State* L) {
    probe.endedNs = nowNs();
    probe.counting = false;
    probe.peakAtEnd = peakResidentBytes();
    probe.luaAtEnd = luaBytes(L);
    return 0;
}

// Wraps the task that the run measures; in the camera run the collection
// details posted at start (the first task) are left out.
constexpr const char kTaskProbe[] = R"lua(
local taskBegin, taskEnd, measured = ...
local post = QxEventLoop.post
local posted = 0
QxEventLoop.post = function(name, fn)
    if fn == nil then fn = name end
    posted = posted + 1
    if posted < measured then return end
    if posted > measured then return post(fn) end
    return post(function()
        taskBegin()
        fn()
        taskEnd()
    end)
end
)lua";

// ---------------------------------------------------------------------------
// In the parent
// ---------------------------------------------------------------------------
// The sample catalog of `images` images, written with `waymark-host catalog`
// when it is missing or older than the host library that makes catalogs:
// its schema and indexes may have changed since. Returns false with `error`
// set when it cannot be written.
bool ensureCatalog(const std::filesystem::path& catalog, long images, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path maker = host::executableDirectory() / "libwaymark-host.so";
    if (fs::exists(catalog, ec) && fs::last_write_time(catalog, ec) >= fs::last_write_time(maker, ec)) return true;
    fs::create_directories(catalog.parent_path(), ec);
    std::cerr << "\nwaymark-bench: writing the sample catalog " << catalog.string() << "\n";
    std::string output;
    return runProgram(host::executableDirectory() / "waymark-host",
                      {"catalog", "--images", std::to_string(images), "--out", catalog.string()}, output, error);
}

void runTask(benchmark::State& state, const std::filesystem::path& catalog, long images, const char* task) {
    std::string problem;
    if (!ensureCatalog(catalog, images, problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    for (auto _ : state) {
        std::map<std::string, double> values;
        std::string error;
        if (!runChild({"--catalog-child", catalog.string(), task}, values, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(values["task_s"]);
        for (const auto& [name, value] : values) state.counters[name] = value;
    }
}

TableSection catalogSection(const Results& results) {
    TableSection section{"catalog task", "median", "growth", {}};
    auto& rows = section.rows;
    for (const char* task : kTasks) {
        double previous = std::nan("");
        double smallest = std::nan("");
        long smallestImages = 0;
        for (long images : kCatalogSizes) {
            const std::string name = benchmarkName(task, images);
            if (!results.has(name)) {
                previous = std::nan("");
                continue;
            }
            const double seconds = results.secondsPerItem(name);
            const double peak = results.counter(name, "peak_rss");
            const double before = results.counter(name, "rss_at_start");
            TableRow row{std::string(task) + ", " + imagesText(images) + " images", formatDuration(seconds), "", "", "",
                         name, {{"seconds", seconds}}};
            for (const char* figure : {"statements", "undocumented", "sql_s", "sqlite_peak", "rss_at_start", "peak_rss",
                                       "lua_growth"}) {
                row.figures.push_back({figure, results.counter(name, figure)});
            }
            if (!std::isnan(previous)) row.ratio = formatRatio(seconds / previous) + " for 10x";
            const double undocumented = results.counter(name, "undocumented");
            row.detail = formatCount(results.counter(name, "statements")) + " statements (" +
                         (undocumented == 0 ? std::string("all as documented")
                                            : formatCount(undocumented) + " NOT as documented") +
                         "), SQL " +
                         formatDuration(results.counter(name, "sql_s")) + "; peak RSS " +
                         (results.counter(name, "peak_of_task") == 1 ? "during the task " : "of the process ") +
                         formatBytes(peak) + " (+" + formatBytes(peak - before) + " over its start), SQLite peak " +
                         formatBytes(results.counter(name, "sqlite_peak")) + ", Lua heap " +
                         (results.counter(name, "lua_growth") < 0 ? "" : "+") +
                         formatBytes(results.counter(name, "lua_growth"));
            if (std::isnan(smallest)) {
                smallest = seconds;
                smallestImages = images;
            }
            if (images == kCatalogSizes[std::size(kCatalogSizes) - 1]) {
                const bool fast = seconds < kLargestCatalogBudget;
                row.goal = std::string("< 1.5 s: ") + (fast ? "met" : "NOT met");
                if (smallestImages != images) {
                    // Growth exponent over the whole range: 1 is linear.
                    const double exponent = std::log(seconds / smallest) /
                                            std::log(static_cast<double>(images) / static_cast<double>(smallestImages));
                    char text[64];
                    std::snprintf(text, sizeof text, "; growth n^%.2f: %s", exponent,
                                  exponent <= 1.1 ? "met" : "NOT met");
                    row.goal += text;
                }
            }
            previous = seconds;
            rows.push_back(row);
        }
    }
    return section;
}

}  // namespace

int catalogChild(const std::string& catalog, const std::string& task) {
    // Before any connection opens: every one of them gets the trace hook.
    // SQLite takes the entry point as void(*)(void), whatever its type.
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(traceConnection));
    Session session(catalog);
    lua_State* L = session.host->state();
    lua_pushcfunction(L, taskBegin);
    lua_pushcfunction(L, taskEnd);
    lua_pushinteger(L, task == "camera-details" ? 2 : 1);
    std::string error;
    bool ok = callLua(L, kTaskProbe, "=probe", 3, 0, error) &&
              session.host->runString("assert(host.start())", "=start", error);
    if (ok && task == "camera-details") {
        ok = session.host->runString("import('QxWaymark').recordCameraDetails(); host.drain()", "=camera", error);
    }
    if (!ok || !session.host->errors().empty() || probe.endedNs == 0) {
        std::cerr << "waymark-bench: the " << task << " task did not run: "
                  << (!error.empty() ? error : !session.host->errors().empty() ? session.host->errors().front()
                                                                                : std::string("never finished"))
                  << "\n";
        return 1;
    }
    reportValue("task_s", static_cast<double>(probe.endedNs - probe.beganNs) * 1e-9);
    reportValue("statements", probe.statements);
    reportValue("undocumented", probe.undocumented);
    reportValue("sql_s", probe.sqlNs * 1e-9);
    reportValue("sqlite_peak", static_cast<double>(sqlite3_memory_highwater(0)));
    reportValue("rss_at_start", probe.residentAtStart);
    reportValue("peak_rss", probe.peakAtEnd);
    reportValue("peak_of_task", probe.peakOfTask ? 1 : 0);
    reportValue("lua_growth", probe.luaAtEnd - probe.luaAtStart);
    return 0;
}

void registerCatalogBenchmarks(const std::filesystem::path& dataDirectory) {
    for (const char* task : kTasks) {
        for (long images : kCatalogSizes) {
            std::filesystem::path catalog = catalogFile(dataDirectory, images);
            benchmark::RegisterBenchmark(benchmarkName(task, images).c_str(),
                                         [catalog, images, task](benchmark::State& s) {
                                             runTask(s, catalog, images, task);
                                         })
                ->Iterations(1)
                ->Repetitions(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    addSection(catalogSection);
}

}  // namespace waymark::bench
