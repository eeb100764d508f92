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

// Runs `program` (a path, or a name looked up in PATH) with `arguments` and
// collects its standard output. Returns false with `error` set when it
// cannot run or does not exit with 0. With `environment` ("NAME=VALUE"
// entries) the program has that environment and no other; without it, this
// process's.
bool runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string& output,
                std::string& error, const std::vector<std::string>* environment = nullptr);

// Runs this executable again with `arguments`, under the command `wrapper`
// when one is given (e.g. valgrind and its options), and reads what the
// child reports: lines "name value" on its standard output. Returns false
// with `error` set when the child fails. `environment` as for runProgram.
bool runChild(const std::vector<std::string>& arguments, std::map<std::string, double>& values, std::string& error,
              const std::vector<std::string>& wrapper = {}, const std::vector<std::string>* environment = nullptr);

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

// What a benchmark measured, by registered name: the repetitions of its
// Google Benchmark runs, and figures set directly (the instruction counts,
// which come from a child process under callgrind).
class Results {
public:
    void add(const benchmark::BenchmarkReporter::Run& run);
    void set(const std::string& name, const std::string& figure, double value);
    bool has(const std::string& name) const;
    // Median over the repetitions of seconds per item (a run's real time
    // divided by its iterations and by its counter "items", when it has one).
    double secondsPerItem(const std::string& name) const;
    // A figure set directly, or else the median over the repetitions of a
    // counter. NaN when there is none.
    double counter(const std::string& name, const std::string& counter) const;
    size_t repetitions(const std::string& name) const;

    // Results in which every benchmark is present and every figure is NaN:
    // the table's layout, printed without measuring anything.
    static Results layout();
    bool isLayout() const { return layout_; }

private:
    bool layout_ = false;
    std::map<std::string, std::vector<benchmark::BenchmarkReporter::Run>> runs_;
    std::map<std::string, std::map<std::string, double>> figures_;
};

// One number behind a row, by a name that stays the same from run to run.
using Figure = std::pair<std::string, double>;

struct TableRow {
    std::string label;
    std::string value;  // the row's main figure, formatted
    std::string ratio;
    std::string detail;
    std::string goal;
    std::string key;               // the benchmark's name: the row's key in the figures file
    std::vector<Figure> figures;   // what the row was made from, for the figures file
};

// One table: its first column's heading names what the rows are.
struct TableSection {
    std::string title;         // e.g. "notification path (wall time)"
    std::string valueHeading;  // e.g. "median per call"
    std::string ratioHeading;  // e.g. "ratio to floor"
    std::vector<TableRow> rows;
};

// Each benchmark file adds its tables: a function from the results to one
// table, whose rows are left out where their benchmarks did not run (a
// filter). Tables print in the order they were added; one with no rows is
// left out.
using SectionMaker = std::function<TableSection(const Results&)>;
void addSection(SectionMaker maker);
std::vector<TableSection> tableSections(const Results& results);

// The middle of `values` (the mean of the two middle ones for an even
// count), and the quartiles by the same rule on each half. NaN when empty.
double median(std::vector<double> values);
double lowerQuartile(std::vector<double> values);
double upperQuartile(std::vector<double> values);

// Number formatting for the table.
std::string formatNs(double seconds);        // "412 ns", "3.10 µs"
std::string formatDuration(double seconds);  // "12.3 ms", "1.24 s"
std::string formatBytes(double bytes);       // "136 B", "1.4 KiB", "412 KiB", "38.5 MiB"
std::string formatRatio(double ratio);       // "2.40x"
std::string formatCount(double count);       // "1208"
std::string formatInstructions(double n);    // "7.12 k", "199 k", "1.20 M"

// The registrations of each file, called by main in table order.
void registerNotificationBenchmarks();
void registerStartupBenchmarks();
void registerCatalogBenchmarks(const std::filesystem::path& dataDirectory);
void registerJournalBenchmarks(const std::filesystem::path& dataDirectory);

// Child modes of this executable.
int startupChild(const char* profile);
int catalogChild(const std::string& catalog, const std::string& task);
// Under callgrind: counts the instructions of the notification cases whose
// names match `filter` (Google Benchmark's filter syntax), one dump each.
int instructionChild(const std::string& filter);

// Runs instructionChild in a child process under callgrind, with its
// dumps in `scratch`, and sets the figures it measured. Returns false with
// `error` set when valgrind is missing or the child fails.
bool countInstructions(const std::string& filter, const std::filesystem::path& scratch, Results& results,
                       std::string& error);

}  // namespace waymark::bench
