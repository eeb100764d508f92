// waymark-bench [--data DIR] [--instructions] [--markdown] [--tsv FILE] [--layout] | --machine
//               [Google Benchmark flags]
//
// Runs every benchmark and prints its tables of medians and ratios.
//   --data DIR       the directory of the sample catalogs catalog-N.sqlite
//                    and the journals journal-SIZE.jsonl (default: bench-data
//                    beside the bin directory); a catalog that is missing
//                    there, or older than the host library that makes
//                    catalogs, is written first with `waymark-host catalog`,
//                    a missing journal from the tour's (written once with
//                    `waymark-host run`)
//   --instructions   also counts the notification paths' instructions, in a
//                    child process under valgrind's callgrind
//   --markdown       prints the tables as Markdown (the section of docs/benchmarks.md)
//   --tsv FILE       also writes every figure behind the tables to FILE, one
//                    "key<TAB>figure<TAB>value" line each, for comparing runs
//   --layout         prints the tables' headings and rows with no figures,
//                    measuring nothing
//   --machine        prints the line that names the machine (the CPU, how
//                    many, the system) and nothing else: every document that
//                    names the machine its figures come from takes it here
// --benchmark_filter=REGEX chooses the benchmarks, the instruction counts too.
// Exit status: 0; 1 when a benchmark failed (the tables are printed without
// its rows, and no document should take them); 2 when the instruction
// counts, the arguments or the figures file failed.
//
// Internal modes, one process per start of the toolkit:
//   waymark-bench --startup-child [PROFILE]
//   waymark-bench --catalog-child CATALOG TASK
//   waymark-bench --instructions-child FILTER      (under callgrind)
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "shared_names.h"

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
                failed_.push_back(run.benchmark_name());
                continue;
            }
            results_.add(run);
            if (run.run_type == Run::RT_Iteration) std::cerr << "." << std::flush;
        }
    }
    void Finalize() override { std::cerr << "\n"; }
    // The benchmarks that failed: their rows are missing from the tables.
    const std::vector<std::string>& failed() const { return failed_; }

private:
    Results& results_;
    std::vector<std::string> failed_;
};

std::string cpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = std::nan("");
    in >> load;
    return load;
}

// The machine and the build the figures come from.
std::string machine() {
    utsname name{};
    uname(&name);
    return cpuName() + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + name.sysname + " " +
           name.release;
}

std::string build() {
    std::string text = std::string(WAYMARK_BENCH_BUILD_TYPE) + " build, GCC " + __VERSION__;
#if defined(__SANITIZE_ADDRESS__)
    text += ", AddressSanitizer";
#endif
    return text;
}

std::string date() {
    char text[32];
    std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

std::string printedLoad(double load) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", load);
    return text;
}

// Widths in characters: "µ" is two bytes, one column.
size_t textWidth(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> headings(const TableSection& section) {
    return {section.title, section.valueHeading, section.ratioHeading, "detail", "goal"};
}

std::vector<std::string> cells(const TableRow& r) {
    return {r.label, r.value, r.ratio, r.detail, r.goal};
}

void printMarkdown(const TableSection& section) {
    auto printRow = [](const std::vector<std::string>& c) {
        std::cout << "|";
        for (const std::string& cell : c) std::cout << " " << cell << " |";
        std::cout << "\n";
    };
    printRow(headings(section));
    std::cout << "|---|---:|---:|---|---|\n";
    for (const TableRow& r : section.rows) printRow(cells(r));
}

void printText(const TableSection& section) {
    const std::vector<std::string> heads = headings(section);
    std::vector<size_t> widths(heads.size());
    for (size_t i = 0; i < widths.size(); ++i) widths[i] = textWidth(heads[i]);
    for (const TableRow& r : section.rows) {
        auto c = cells(r);
        for (size_t i = 0; i < c.size(); ++i) widths[i] = std::max(widths[i], textWidth(c[i]));
    }
    auto printRow = [&](const std::vector<std::string>& c) {
        std::string line;
        for (size_t i = 0; i < c.size(); ++i) {
            const bool right = i == 1 || i == 2;
            const std::string pad(widths[i] - textWidth(c[i]), ' ');
            line += (right ? pad + c[i] : c[i] + pad) + "  ";
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << "\n";
    };
    printRow(heads);
    for (const TableRow& r : section.rows) printRow(cells(r));
}

// The figures file: the run, then every figure of every row, in table order.
bool writeFigures(const std::filesystem::path& file, const std::vector<TableSection>& sections,
                  const std::vector<std::pair<std::string, std::string>>& run) {
    std::ofstream out(file);
    for (const auto& [figure, value] : run) out << "run\t" << figure << "\t" << value << "\n";
    for (const TableSection& section : sections) {
        for (const TableRow& row : section.rows) {
            for (const auto& [figure, value] : row.figures) {
                if (std::isnan(value)) continue;
                char text[64];
                std::snprintf(text, sizeof text, "%.10g", value);
                out << row.key << "\t" << figure << "\t" << text << "\n";
            }
        }
    }
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace
}  // namespace waymark::bench

int main(int argc, char** argv) {
    using namespace waymark::bench;
    // The journal stays off (its variable empty, the old name unset): the
    // stand-ins write nothing.
    setenv(waymark::names::kJournalVariable, "", 1);
    unsetenv(waymark::names::kOldJournalVariable);
    if (argc >= 2 && std::strcmp(argv[1], "--startup-child") == 0) return startupChild(argc >= 3 ? argv[2] : "");
    if (argc >= 4 && std::strcmp(argv[1], "--catalog-child") == 0) return catalogChild(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "--instructions-child") == 0) return instructionChild(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--machine") == 0) {
        std::cout << machine() << "\n";
        return 0;
    }

    std::filesystem::path data = waymark::host::executableDirectory().parent_path() / "bench-data";
    std::filesystem::path figures;
    bool markdown = false, instructions = false, layout = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
        } else if (std::strcmp(argv[i], "--tsv") == 0 && i + 1 < argc) {
            figures = argv[++i];
        } else if (std::strcmp(argv[i], "--markdown") == 0) {
            markdown = true;
        } else if (std::strcmp(argv[i], "--instructions") == 0) {
            instructions = true;
        } else if (std::strcmp(argv[i], "--layout") == 0) {
            layout = true;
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
    registerJournalBenchmarks(data);

    const double loadBefore = loadAverage();
    Results results = layout ? Results::layout() : Results();
    std::vector<std::string> failed;
    if (!layout) {
        CollectingReporter reporter(results);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        failed = reporter.failed();
        if (instructions) {
            std::cerr << "waymark-bench: counting instructions under callgrind\n";
            TempDirectory scratch;
            std::string error;
            if (!countInstructions(benchmark::GetBenchmarkFilter(), scratch.path(), results, error)) {
                std::cerr << "waymark-bench: instruction counts: " << error << "\n";
                return 2;
            }
        }
    }
    benchmark::Shutdown();

    const std::vector<TableSection> sections = tableSections(results);
    const std::string load = "load average " + printedLoad(loadBefore) + " at the start, " +
                             printedLoad(loadAverage()) + " at the end";
    if (layout) {
        std::cout << "Waymark benchmarks: the layout of the tables\n";
    } else {
        std::cout << "Waymark benchmarks: " << machine() << "; " << build() << "; " << date() << "; " << load << "\n";
    }
    for (const TableSection& section : sections) {
        std::cout << "\n";
        markdown ? printMarkdown(section) : printText(section);
    }
    if (!figures.empty() && !layout) {
        if (!writeFigures(figures, sections,
                          {{"machine", machine()}, {"build", build()}, {"date", date()}, {"load", load}})) {
            std::cerr << "waymark-bench: cannot write " << figures.string() << "\n";
            return 2;
        }
        std::cerr << "waymark-bench: every figure is in " << figures.string() << "\n";
    }
    // A table without the rows of a failed benchmark is no table to keep:
    // printed for the reader, but the run fails.
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        std::cerr << "waymark-bench: " << failed.size() << " benchmark" << (failed.size() == 1 ? "" : "s")
                  << " failed, their rows left out: " << names << "\n";
        return 1;
    }
    return 0;
}
