// What the benchmarks share: the started session of this process, the Lua
// glue around it, child processes for what can run only once per process,
// and the table that `make bench` prints.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "host.h"

namespace waymark::bench {

// Monotonic nanoseconds.
int64_t nowNs();

// A fresh directory under TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A host with the toolkit beside this executable and no journal.
// `catalog` empty: the host's embedded default catalog; `profile` empty: a
// fresh profile of its own.
struct Session {
    explicit Session(const std::filesystem::path& catalog = {}, const std::filesystem::path& profile = {});
    TempDirectory ownProfile;
    std::unique_ptr<host::Host> host;
};

// The session of this process, started on first use in the slideshow module.
// The bridge's process-wide state allows one start per process, so every
// benchmark that needs a started toolkit in this process shares it.
host::Host& startedSession();

// Loads `source` and calls it with the `nargs` values on top of the stack,
// leaving `nresults` results. Returns false with `error` set; the stack is
// then back to what it was below the arguments.
bool callLua(lua_State* L, const std::string& source, const char* name, int nargs, int nresults, std::string& error);

// Runs `program` with `arguments` and collects its standard output. Returns
// false with `error` set when it cannot run or does not exit with 0.
bool runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& output,
                std::string& error);

// Runs this executable again with `arguments` and reads what the child
// reports: lines "name value" on its standard output. Returns false with
// `error` set when the child fails.
bool runChild(const std::vector<std::string>& arguments, std::map<std::string, double>& values, std::string& error);

// One line of a child's report.
void reportValue(const char* name, double value);

// Resident set size of this process now, and its peak, in bytes.
double residentBytes();
double peakResidentBytes();
// Starts the peak afresh from the resident size now, so that the peak
// that follows is that of what runs next (Linux: "5" written to
// /proc/self/clear_refs). Returns false where it cannot; the peak then
// stays that of the whole process.
bool restartPeakResident();

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

// The repetitions of every benchmark of one run, by registered name.
class Results {
public:
    void add(const benchmark::BenchmarkReporter::Run& run);
    bool has(const std::string& name) const { return runs_.count(name) != 0; }
    // Median over the repetitions of seconds per item (a run's real time
    // divided by its iterations and by its counter "items", when it has one).
    double secondsPerItem(const std::string& name) const;
    // Median over the repetitions of a counter.
    double counter(const std::string& name, const std::string& counter) const;
    size_t repetitions(const std::string& name) const;

private:
    std::map<std::string, std::vector<benchmark::BenchmarkReporter::Run>> runs_;
};

struct TableRow {
    std::string section;
    std::string label;
    std::string median;
    std::string ratio;
    std::string detail;
    std::string goal;
};

// Each benchmark file adds its rows: a function from the results to the
// rows, or none when its benchmarks did not run (a filter). Rows print in
// the order they were added.
using RowMaker = std::function<std::vector<TableRow>(const Results&)>;
void addRows(RowMaker maker);
std::vector<TableRow> tableRows(const Results& results);

// Number formatting for the table.
std::string formatNs(double seconds);        // "412 ns", "3.1 µs"
std::string formatDuration(double seconds);  // "12.3 ms", "1.24 s"
std::string formatBytes(double bytes);       // "412 KiB", "38.5 MiB"
std::string formatRatio(double ratio);       // "2.4x"
std::string formatCount(double count);       // "1 208"

// The registrations of each file, called by main in table order.
void registerNotificationBenchmarks();
void registerStartupBenchmarks();
void registerCatalogBenchmarks(const std::filesystem::path& dataDirectory);

// Child modes of this executable.
int startupChild(const char* profile);
int catalogChild(const std::string& catalog, const std::string& task);
// Under callgrind: every notification case, `notifications` of it counted
// into a dump named after the case; prints "name, notifications, floor,
// label" a line (tab-separated) for bench/instruction-counts.
int instructionsChild(int notifications);

}  // namespace waymark::bench
