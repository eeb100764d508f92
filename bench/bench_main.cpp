// waymark-bench [--data DIR] [--markdown] [Google Benchmark flags]
//
// Runs every benchmark and prints one table of medians and ratios. --data
// names the directory of the sample catalogs catalog-N.sqlite (default:
// bench-data beside the bin directory); a catalog that is missing there, or
// older than the host library that makes catalogs, is written first with
// `waymark-host catalog`. --markdown prints the table for the README.
//
// Internal modes, one process per start of the toolkit:
//   waymark-bench --startup-child [PROFILE]
//   waymark-bench --catalog-child CATALOG TASK
//   waymark-bench --instructions N      (under callgrind: bench/instruction-counts)
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "bench_support.h"

namespace waymark::bench {
namespace {

// Collects every run for the table and shows progress on stderr, in place
// of Google Benchmark's own table.
class CollectingReporter : public benchmark::BenchmarkReporter {
public:
    explicit CollectingReporter(Results& results) : results_(results) {}
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::cerr << "\nwaymark-bench: " << run.benchmark_name() << ": " << run.error_message << "\n";
                continue;
            }
            results_.add(run);
            if (run.run_type == Run::RT_Iteration) std::cerr << "." << std::flush;
        }
    }
    void Finalize() override { std::cerr << "\n"; }

private:
    Results& results_;
};

std::string cpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

std::string machine() {
    utsname name{};
    uname(&name);
    char date[32];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return cpuName() + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + name.sysname + " " +
           name.release + ", " + date;
}

void printTable(const std::vector<TableRow>& rows, bool markdown) {
    const char* headers[] = {"", "benchmark", "median", "ratio", "detail", "goal"};
    auto cells = [](const TableRow& r) {
        return std::vector<std::string>{r.section, r.label, r.median, r.ratio, r.detail, r.goal};
    };
    if (markdown) {
        std::cout << "| part | benchmark | median | ratio | detail | goal |\n|---|---|---:|---:|---|---|\n";
        for (const TableRow& r : rows) {
            std::cout << "|";
            for (const std::string& c : cells(r)) std::cout << " " << c << " |";
            std::cout << "\n";
        }
        return;
    }
    // Widths in characters: "µ" is two bytes, one column.
    auto width = [](const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    std::vector<size_t> widths(std::size(headers));
    for (size_t i = 0; i < widths.size(); ++i) widths[i] = std::strlen(headers[i]);
    for (const TableRow& r : rows) {
        auto c = cells(r);
        for (size_t i = 0; i < c.size(); ++i) widths[i] = std::max(widths[i], width(c[i]));
    }
    auto printRow = [&](const std::vector<std::string>& c) {
        for (size_t i = 0; i < c.size(); ++i) {
            const bool right = i == 2 || i == 3;
            const std::string pad(widths[i] - width(c[i]), ' ');
            std::cout << (right ? pad + c[i] : c[i] + (i + 1 < c.size() ? pad : "")) << (i + 1 < c.size() ? "  " : "");
        }
        std::cout << "\n";
    };
    printRow({headers, headers + std::size(headers)});
    std::string previous;
    for (const TableRow& r : rows) {
        auto c = cells(r);
        if (c[0] == previous) c[0] = "";
        previous = r.section;
        printRow(c);
    }
}

}  // namespace
}  // namespace waymark::bench

int main(int argc, char** argv) {
    using namespace waymark::bench;
    // The journal stays off: the stand-ins write nothing.
    unsetenv("WAYMARK_TRACE");
    if (argc >= 2 && std::strcmp(argv[1], "--startup-child") == 0) return startupChild(argc >= 3 ? argv[2] : "");
    if (argc >= 4 && std::strcmp(argv[1], "--catalog-child") == 0) return catalogChild(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--instructions") == 0) return instructionsChild(std::atoi(argv[2]));

    std::filesystem::path data = waymark::host::executableDirectory().parent_path() / "bench-data";
    bool markdown = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else if (std::strcmp(argv[i], "--markdown") == 0) {
            markdown = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

    registerNotificationBenchmarks();
    registerStartupBenchmarks();
    registerCatalogBenchmarks(data);

    Results results;
    CollectingReporter reporter(results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::cout << "Waymark benchmarks: " << machine() << "\n";
    printTable(tableRows(results), markdown);
    return 0;
}
