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
#include <iostream>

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
    double sqlNs = 0;
    int64_t beganNs = 0, endedNs = 0;
    double residentAtStart = 0;
    double luaAtStart = 0, luaAtEnd = 0;
};
TaskProbe probe;

int statementFinished(unsigned type, void*, void*, void* elapsed) {
    if (type == SQLITE_TRACE_PROFILE && probe.counting) {
        probe.statements += 1;
        probe.sqlNs += static_cast<double>(*static_cast<sqlite3_int64*>(elapsed));
    }
    return 0;
}

int traceConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, statementFinished, nullptr);
    return SQLITE_OK;
}

double luaBytes(lua_State* L) {
    return lua_gc(L, LUA_GCCOUNT, 0) * 1024.0 + lua_gc(L, LUA_GCCOUNTB, 0);
}

int taskBegin(lua_State* L) {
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
void runTask(benchmark::State& state, std::filesystem::path catalog, const char* task) {
    if (!std::filesystem::exists(catalog)) {
        state.SkipWithError(("no catalog " + catalog.string() + " (make bench writes it)").c_str());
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

std::vector<TableRow> catalogRows(const Results& results) {
    std::vector<TableRow> rows;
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
            TableRow row{"catalog", std::string(task) + ", " + imagesText(images) + " images",
                         formatDuration(seconds), "", "", ""};
            if (!std::isnan(previous)) row.ratio = formatRatio(seconds / previous) + " for 10x";
            row.detail = formatCount(results.counter(name, "statements")) + " statements, SQL " +
                         formatDuration(results.counter(name, "sql_s")) + "; peak RSS " + formatBytes(peak) + " (" +
                         formatBytes(peak - before) + " over the started host), SQLite peak " +
                         formatBytes(results.counter(name, "sqlite_peak")) + ", Lua +" +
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
    return rows;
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
    reportValue("sql_s", probe.sqlNs * 1e-9);
    reportValue("sqlite_peak", static_cast<double>(sqlite3_memory_highwater(0)));
    reportValue("rss_at_start", probe.residentAtStart);
    reportValue("peak_rss", peakResidentBytes());
    reportValue("lua_growth", probe.luaAtEnd - probe.luaAtStart);
    return 0;
}

void registerCatalogBenchmarks(const std::filesystem::path& dataDirectory) {
    for (const char* task : kTasks) {
        for (long images : kCatalogSizes) {
            std::filesystem::path catalog = catalogFile(dataDirectory, images);
            benchmark::RegisterBenchmark(benchmarkName(task, images).c_str(),
                                         [catalog, task](benchmark::State& s) { runTask(s, catalog, task); })
                ->Iterations(1)
                ->Repetitions(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    addRows(catalogRows);
}

}  // namespace waymark::bench
