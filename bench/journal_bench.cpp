// The journal commands on long journals: summary, show, show --json,
// dictionary, dictionary --check and report over journals of 25 MB, 250 MB
// and 2.5 GB, each made by repeating the tour's journal (written once into
// the data directory, with the journals, and kept there). Every command runs
// as `waymark-host` runs it, in a child process with the default signal
// dispositions and this process's environment; its wall time comes from the
// child's end, its peak resident size from its own status, read while it
// runs. The readers that can use every core (summary, dictionary, its
// --check and report) run twice a round: with `--threads 1` and as a user
// runs them, on every core the process may use; the two print the same
// bytes, or their rows say so.
//
// Beside them, in the same rounds: `cat JOURNAL > /dev/null` (reading the
// file, the least any reader costs), Python reading it line by line with
// json.loads (a plain reader with a plain parser), and DuckDB computing
// summary's totals with the tests' query (duckdb_totals.mjs: node, DuckDB
// from npm), on one thread and on every core, counted as a user sees it,
// from node's start, with node and DuckDB started and nothing queried as its
// floor. DuckDB's totals are held to summary's in every round. Each ratio is
// the median over the rounds of the ratio within a round, so that a slow
// moment of the machine falls on both.
//
// The parsers the journal library could read with are measured apart, in
// this process, on the lines of the smallest journal held in memory:
// simdjson's DOM a line at a time and in batches of lines (the library's
// way), simdjson's on-demand API touching every field a line at a time and
// reading every value in batches (what it must do to find every fault the
// DOM finds), and nlohmann::json; beside them, in the same rounds, the
// journal library's reader reads the same lines from the file, each record
// with every check of a line.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <simdjson.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "bench_support.h"
#include "journal_reader.h"

extern char** environ;

namespace waymark::bench {
namespace {

namespace fs = std::filesystem;

struct JournalSize {
    const char* label;   // in the table
    const char* key;     // in benchmark names and file names
    std::uint64_t bytes;
    int rounds;
};
constexpr JournalSize kSizes[] = {
    {"25 MB", "25MB", 25'000'000, 5},
    {"250 MB", "250MB", 250'000'000, 3},
    {"2.5 GB", "2500MB", 2'500'000'000, 3},
};

struct Command {
    const char* key;
    const char* label;
    std::vector<std::string> arguments;  // after waymark-host, before the journal
    // Reads on every core by default, and on one with --threads 1: a row
    // for each, their outputs compared. The others' output (show's is the
    // whole journal again) is thrown away.
    bool threaded;
};
const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"summary", "summary", {"summary"}, true},
        {"show", "show", {"show"}, false},
        {"show_json", "show --json", {"show", "--json"}, false},
        {"dictionary", "dictionary", {"dictionary"}, true},
        {"dictionary_check", "dictionary --check", {"dictionary", "--check"}, true},
        {"report", "report", {"report"}, true},
    };
    return list;
}
// The figures' keys of a threaded command's one-thread run, and of DuckDB's runs.
std::string oneThread(const std::string& key) { return key + "_1thread"; }
constexpr const char kDuckdbStart[] = "duckdb_start";
constexpr const char kDuckdbOne[] = "duckdb_1thread";
constexpr const char kDuckdb[] = "duckdb";

constexpr double kThroughputGoal = 200e6;          // bytes a second, every reader
constexpr double kSummaryOneThreadGoal = 1e9;      // bytes a second, summary on one thread
constexpr double kPeakGoal = 64.0 * 1024 * 1024;   // bytes, any reader on one thread
// What a reader on all cores may hold for each thread beyond kPeakGoal: a
// thread's reader (its buffers, about 2 MiB, and its parser, sized for the
// lines it parses) and the partial results of the few parts it reads ahead
// of the merging.
constexpr double kPerThreadGoal = 8.0 * 1024 * 1024;
constexpr double kGrowthGoal = 1.1;                // the exponent of time in size: 1 is linear

constexpr const char kPythonReader[] =
    "import json, sys\n"
    "with open(sys.argv[1], 'rb') as journal:\n"
    "    for line in journal:\n"
    "        json.loads(line)\n";

std::string benchmarkName(const JournalSize& size) { return std::string("journal/") + size.key; }

// The CPUs this process (and so each child) may use: what the readers and
// DuckDB take for "every core".
int usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&set);
}

// Why a benchmark's DuckDB rows have no figures, by benchmark name: the
// table says it in their place.
std::map<std::string, std::string>& duckdbErrors() {
    static std::map<std::string, std::string> errors;
    return errors;
}

// ---------------------------------------------------------------------------
// The journals
// ---------------------------------------------------------------------------

// The tour's journal, written with `waymark-host run` when missing.
bool ensureTourJournal(const fs::path& journal, std::string& error) {
    std::error_code ec;
    if (fs::exists(journal, ec)) return true;
    fs::create_directories(journal.parent_path(), ec);
    std::cerr << "\nwaymark-bench: writing the tour's journal " << journal.string() << "\n";
    std::string output;
    const fs::path partial = journal.string() + ".partial";
    if (!runProgram(host::executableDirectory() / "waymark-host",
                    {"run", WAYMARK_TOUR_SESSION, "--journal", partial.string(), "--force"}, output, error)) {
        return false;
    }
    fs::rename(partial, journal, ec);
    if (ec) error = ec.message();
    return !ec;
}

fs::path tourJournal(const fs::path& directory) { return directory / "tour-journal.jsonl"; }

// The journal of `size`, the tour's journal repeated up to that size, made
// when missing or shorter.
bool ensureJournal(const fs::path& directory, const JournalSize& size, fs::path& journal, std::string& error) {
    journal = directory / (std::string("journal-") + size.key + ".jsonl");
    std::error_code ec;
    if (fs::exists(journal, ec) && fs::file_size(journal, ec) >= size.bytes) return true;
    const fs::path tour = tourJournal(directory);
    if (!ensureTourJournal(tour, error)) return false;
    std::ifstream in(tour, std::ios::binary);
    const std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (copy.empty()) {
        error = "the tour's journal " + tour.string() + " is empty";
        return false;
    }
    std::cerr << "\nwaymark-bench: writing the journal " << journal.string() << "\n";
    const fs::path partial = journal.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        for (std::uint64_t written = 0; written < size.bytes && out; written += copy.size()) out << copy;
        out.flush();
        if (!out) {
            error = "cannot write " + partial.string();
            return false;
        }
    }
    fs::rename(partial, journal, ec);
    if (ec) error = ec.message();
    return !ec;
}

// What the group tables of the readers hold on a journal made of copies of
// the tour's: the groups opened after a load of the usage log, before the
// next (a load forgets every group id, so no reader keeps a group past it),
// at most; and how many copies of the tour the journal is.
struct JournalShape {
    double copies = std::nan("");       // NaN: not whole copies of the tour's journal
    double groupsPerLoad = std::nan("");
};

JournalShape journalShape(const fs::path& directory, const fs::path& journal) {
    JournalShape shape;
    std::error_code ec;
    const auto tourBytes = fs::file_size(tourJournal(directory), ec);
    const auto bytes = fs::file_size(journal, ec);
    if (ec || tourBytes == 0) return shape;
    if (bytes % tourBytes == 0) shape.copies = static_cast<double>(bytes / tourBytes);
    journal::Reader reader(tourJournal(directory).string(), nullptr);
    if (!reader.open()) return shape;
    journal::Record record;
    double groups = 0, most = 0;
    while (reader.next(record)) {
        const journal::RecordKind kind = journal::kindOf(record);
        if (kind == journal::RecordKind::UsageLogLoaded) groups = 0;
        if (kind == journal::RecordKind::GroupOpened) most = std::max(most, ++groups);
    }
    if (reader.stopped()) return shape;
    shape.groupsPerLoad = most;
    return shape;
}

// ---------------------------------------------------------------------------
// Child processes
// ---------------------------------------------------------------------------

// VmHWM of a /proc/PID/status file, in bytes; NaN when it cannot be read
// (the process has not started its program yet, or has ended).
double statusPeak(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;  // kB
    }
    return std::nan("");
}

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child and its threads
    double peakBytes = 0;
};

// Runs `argv` with its standard output into `output` (a file, made afresh;
// /dev/null when empty) and its standard error thrown away, as a user's
// shell runs it: every signal at its default disposition, none blocked.
// Returns the exit status (-1 when it cannot run or ends by a signal, with
// `error` set).
int spawnTimed(const std::vector<std::string>& argv, const fs::path& output, ChildRun& run, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = output.empty() ? "/dev/null" : output.string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int64_t began = nowNs();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    // The child's peak is read from its own status while it runs: the
    // kernel's figure at its end (ru_maxrss) also counts this process, whose
    // memory the child had until it started the program.
    std::atomic<bool> ended{false};
    std::atomic<double> peak{std::nan("")};
    std::thread watcher([&] {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        while (!ended.load()) {
            const double seen = statusPeak(status);
            if (!std::isnan(seen) && !(seen <= peak.load())) peak.store(seen);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    siginfo_t info{};
    const bool waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
    run.seconds = static_cast<double>(nowNs() - began) * 1e-9;
    ended.store(true);
    watcher.join();
    run.peakBytes = peak.load();
    int status = 0;
    rusage usage{};
    if (!waited || wait4(pid, &status, 0, &usage) != pid) {
        error = std::string("wait4: ") + std::strerror(errno);
        return -1;
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    if (!WIFEXITED(status)) {
        error = line + " ended by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    if (WEXITSTATUS(status) != 0) error = line + " ended with exit status " + std::to_string(WEXITSTATUS(status));
    return WEXITSTATUS(status);
}

// The same, for a run that must end with exit status 0.
bool timedRun(const std::vector<std::string>& argv, const fs::path& output, ChildRun& run, std::string& error) {
    return spawnTimed(argv, output, run, error) == 0;
}

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Whether the host's `arguments` take --threads: tried once on the tour's
// journal (a host from before the option ends with a usage error).
bool takesThreads(const std::string& host, const std::vector<std::string>& arguments, const fs::path& tour) {
    std::vector<std::string> argv = {host};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--threads", "1", tour.string()});
    ChildRun run;
    std::string error;
    return timedRun(argv, {}, run, error);
}

// Whether two files hold the same bytes; false too when one cannot be read.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    if (!left || !right) return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    while (true) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount()) return false;
        if (left.gcount() == 0) return !left.bad() && !right.bad();
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(left.gcount())) != 0) return false;
    }
}

// summary's totals: its headline's counts and the starts of the improvement program.
struct Totals {
    double events = -1, categories = -1, groups = -1, names = -1, starts = -1;
    bool operator==(const Totals&) const = default;
};

// From the text summary prints; false when its first lines are not as it prints them.
bool summaryTotals(const fs::path& output, Totals& totals) {
    std::ifstream in(output);
    std::string title, headline, program;
    if (!std::getline(in, title) || !std::getline(in, headline) || !std::getline(in, program)) return false;
    static const std::regex counts(
        "  (\\d+) usage events? in (\\d+) categor(?:y|ies), (\\d+) data groups? under (\\d+) names?");
    static const std::regex started("  improvement program: (?:not started|started (\\d+) times?).*");
    std::smatch m;
    if (!std::regex_match(headline, m, counts)) return false;
    totals.events = std::stod(m[1]), totals.categories = std::stod(m[2]);
    totals.groups = std::stod(m[3]), totals.names = std::stod(m[4]);
    if (!std::regex_match(program, m, started)) return false;
    totals.starts = m[1].matched ? std::stod(m[1]) : 0;
    return true;
}

// From the rows of tests/journals/totals.sql that duckdb_totals.mjs prints,
// their totals over all the journals (level 4 and up); false when a row is
// not one of them.
bool duckdbTotals(const fs::path& output, Totals& totals) {
    std::ifstream in(output);
    std::string line;
    simdjson::dom::parser parser;
    totals = Totals{0, 0, 0, 0, 0};
    std::size_t rows = 0;
    while (std::getline(in, line)) {
        simdjson::dom::object row;
        std::string_view what;
        int64_t level = 0, n = 0;
        if (parser.parse(line).get(row) != simdjson::SUCCESS || row["what"].get(what) != simdjson::SUCCESS ||
            row["level"].get(level) != simdjson::SUCCESS || row["n"].get(n) != simdjson::SUCCESS) {
            return false;
        }
        ++rows;
        const auto count = static_cast<double>(n);
        if (what == "event" && level == 7) totals.events = count;
        if (what == "event" && level == 5) totals.categories += 1;
        if (what == "group" && level == 7) totals.groups = count;
        if (what == "group" && level == 4) totals.names += 1;
        if (what == "start" && level == 7) totals.starts = count;
    }
    return rows > 0;
}

// One child a round: its figures' key and what it runs.
struct Run {
    std::string key;
    std::vector<std::string> argv;
    bool keepOutput = false;
};

void runCommands(benchmark::State& state, const fs::path& directory, const JournalSize& size) {
    fs::path journal;
    std::string error;
    if (!ensureJournal(directory, size, journal, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string name = benchmarkName(size);
    const std::string host = (host::executableDirectory() / "waymark-host").string();
    std::vector<Run> runs = {{"cat", {"cat", journal.string()}}};
    std::map<std::string, bool> threads;  // by command: whether it took --threads
    for (const Command& command : commands()) {
        std::vector<std::string> argv = {host};
        argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
        argv.push_back(journal.string());
        if (command.threaded) {
            threads[command.key] = takesThreads(host, command.arguments, tourJournal(directory));
            std::vector<std::string> one = argv;
            if (threads[command.key]) one.insert(one.end() - 1, {"--threads", "1"});
            runs.push_back({oneThread(command.key), one, true});
        }
        runs.push_back({command.key, argv, command.threaded});
    }
    // DuckDB, when node and the packages are there; its rows say why not otherwise.
    const std::string node = WAYMARK_NODE;
    const std::vector<std::string> duckdb = {node, WAYMARK_DUCKDB_TOTALS, WAYMARK_JOURNAL_QUERY_WORK,
                                             WAYMARK_TOTALS_QUERY, journal.string()};
    std::string duckdbError;
    if (node.empty() || node.ends_with("NOTFOUND")) {
        duckdbError = "node is not installed (tools/install-deps installs it)";
    } else {
        ChildRun probe;
        std::vector<std::string> start = duckdb;
        start.insert(start.end(), {"all", "--start-only"});
        if (!timedRun(start, {}, probe, duckdbError)) {
            duckdbError = "DuckDB does not start (make bench installs it into " WAYMARK_JOURNAL_QUERY_WORK "): " +
                          duckdbError;
        }
    }
    if (duckdbError.empty()) {
        auto with = [&](std::initializer_list<std::string> rest) {
            std::vector<std::string> argv = duckdb;
            argv.insert(argv.end(), rest);
            return argv;
        };
        runs.push_back({kDuckdbStart, with({"all", "--start-only"})});
        runs.push_back({kDuckdbOne, with({"1"}), true});
        runs.push_back({kDuckdb, with({"all"}), true});
    } else {
        duckdbErrors()[name] = duckdbError;
        std::cerr << "\nwaymark-bench: " << name << ": " << duckdbError << "\n";
    }
    runs.push_back({"python", {python(), "-c", kPythonReader, journal.string()}});

    TempDirectory outputs;
    auto outputOf = [&](const std::string& key) { return outputs.path() / (key + ".out"); };
    ChildRun warm;
    if (!timedRun({"cat", journal.string()}, {}, warm, error)) {  // into the page cache before the first round
        state.SkipWithError(error.c_str());
        return;
    }
    std::map<std::string, std::vector<double>> seconds, cpuSeconds, toCat, toPython, toDuckdb, peaks;
    std::map<std::string, double> differing;  // rounds whose outputs differ from their pair's
    for (auto _ : state) {
        double total = 0;
        for (int round = 0; round < size.rounds; ++round) {
            std::map<std::string, ChildRun> ran;
            for (const Run& run : runs) {
                if (!timedRun(run.argv, run.keepOutput ? outputOf(run.key) : fs::path(), ran[run.key], error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
            }
            for (const Run& run : runs) {
                const ChildRun& r = ran[run.key];
                seconds[run.key].push_back(r.seconds);
                cpuSeconds[run.key].push_back(r.cpuSeconds);
                peaks[run.key].push_back(r.peakBytes);
                toCat[run.key].push_back(r.seconds / ran["cat"].seconds);
                toPython[run.key].push_back(r.seconds / ran["python"].seconds);
                if (run.key != "cat" && run.key != "python" && !run.key.starts_with("duckdb")) total += r.seconds;
            }
            for (const Command& command : commands()) {
                if (!command.threaded) continue;
                const std::string key = command.key;
                differing[key] += sameBytes(outputOf(oneThread(key)), outputOf(key)) ? 0 : 1;
            }
            if (duckdbError.empty()) {
                toDuckdb["summary"].push_back(ran["summary"].seconds / ran[kDuckdb].seconds);
                toDuckdb[oneThread("summary")].push_back(ran[oneThread("summary")].seconds / ran[kDuckdbOne].seconds);
                Totals ours, one, all;
                const bool read = summaryTotals(outputOf("summary"), ours) &&
                                  duckdbTotals(outputOf(kDuckdbOne), one) && duckdbTotals(outputOf(kDuckdb), all);
                differing[kDuckdbOne] += read && one == ours ? 0 : 1;
                differing[kDuckdb] += read && all == ours ? 0 : 1;
            }
            std::cerr << "." << std::flush;
        }
        state.SetIterationTime(total);
    }
    const JournalShape shape = journalShape(directory, journal);
    state.counters["bytes"] = static_cast<double>(fs::file_size(journal));
    state.counters["rounds"] = size.rounds;
    state.counters["threads"] = usableCpus();
    state.counters["tour_copies"] = shape.copies;
    state.counters["groups_per_load"] = shape.groupsPerLoad;
    for (const auto& [key, took] : threads) state.counters[key + "_takes_threads"] = took ? 1 : 0;
    for (const auto& [key, values] : seconds) state.counters[key + "_s"] = median(values);
    for (const auto& [key, values] : cpuSeconds) state.counters[key + "_cpu_s"] = median(values);
    for (const auto& [key, values] : toCat) state.counters[key + "_vs_cat"] = median(values);
    for (const auto& [key, values] : toPython) state.counters[key + "_vs_python"] = median(values);
    for (const auto& [key, values] : toDuckdb) state.counters[key + "_vs_duckdb"] = median(values);
    for (const auto& [key, count] : differing) state.counters[key + "_differs"] = count;
    for (const auto& [key, values] : peaks) {
        double highest = std::nan("");  // over the rounds; a round too short to be seen counts for nothing
        for (double v : values) {
            if (!std::isnan(v) && !(v <= highest)) highest = v;
        }
        state.counters[key + "_peak"] = highest;
    }
}

// ---------------------------------------------------------------------------
// The parsers
// ---------------------------------------------------------------------------

// The lines of a journal in one buffer, with the padding simdjson reads
// past the last one.
struct Lines {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
};

bool readLines(const fs::path& journal, std::uint64_t bytes, Lines& lines) {
    std::ifstream in(journal, std::ios::binary);
    lines.text.resize(bytes);
    in.read(lines.text.data(), static_cast<std::streamsize>(bytes));
    lines.text.resize(static_cast<std::size_t>(in.gcount()));
    lines.text.resize(lines.text.rfind('\n') + 1);
    for (std::size_t at = 0; at < lines.text.size();) {
        const std::size_t end = lines.text.find('\n', at);
        lines.spans.emplace_back(at, end - at);
        at = end + 1;
    }
    lines.text.reserve(lines.text.size() + simdjson::SIMDJSON_PADDING);
    return !lines.spans.empty();
}

// Each pass parses every line and touches every field, as a reader would;
// returns the fields seen, so that nothing is optimised away.
std::size_t simdjsonDomPass(const Lines& lines, simdjson::dom::parser& parser) {
    std::size_t fields = 0;
    for (const auto& [at, length] : lines.spans) {
        simdjson::dom::object object;
        if (parser.parse(lines.text.data() + at, length, false).get(object) != simdjson::SUCCESS) continue;
        for (auto member : object) fields += member.key.size() > 0 && member.value.type() != simdjson::dom::element_type::NULL_VALUE;
    }
    return fields;
}

std::size_t simdjsonOnDemandPass(const Lines& lines, simdjson::ondemand::parser& parser) {
    std::size_t fields = 0;
    for (const auto& [at, length] : lines.spans) {
        simdjson::padded_string_view view(lines.text.data() + at, length, lines.text.capacity() - at);
        simdjson::ondemand::document document;
        if (parser.iterate(view).get(document) != simdjson::SUCCESS) continue;
        simdjson::ondemand::object object;
        if (document.get_object().get(object) != simdjson::SUCCESS) continue;
        for (auto field : object) {
            std::string_view key;
            bool null = false;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS) break;
            if (field.value().is_null().get(null) != simdjson::SUCCESS) break;
            fields += !key.empty() && !null;
        }
    }
    return fields;
}

// The batches of the lines, as the journal library makes them: whole lines
// of up to journal::kBatchBytes together.
template <typename Batch>
void forEachBatch(const Lines& lines, Batch&& batch) {
    for (std::size_t at = 0; at < lines.text.size();) {
        const std::string_view rest(lines.text.data() + at, std::min(lines.text.size() - at, journal::kBatchBytes));
        const std::size_t last = rest.rfind('\n');
        const std::size_t length = last == std::string_view::npos ? rest.size() : last + 1;
        batch(lines.text.data() + at, length);
        at += length;
    }
}

std::size_t simdjsonDomBatchPass(const Lines& lines, simdjson::dom::parser& parser) {
    std::size_t fields = 0;
    forEachBatch(lines, [&](const char* begin, std::size_t length) {
        simdjson::dom::document_stream stream;
        if (parser.parse_many(reinterpret_cast<const std::uint8_t*>(begin), length, length).get(stream) != simdjson::SUCCESS) {
            return;
        }
        for (auto document : stream) {
            simdjson::dom::object object;
            if (document.get(object) != simdjson::SUCCESS) continue;
            for (auto member : object) fields += member.key.size() > 0 && member.value.type() != simdjson::dom::element_type::NULL_VALUE;
        }
    });
    return fields;
}

// Reads a value whole, as the DOM does: every text unescaped, every number
// parsed, every member and item of what it holds; false at a fault.
bool readWhole(simdjson::ondemand::value value) {
    using Type = simdjson::ondemand::json_type;
    Type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
    case Type::object: {
        simdjson::ondemand::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) return false;
        for (auto field : object) {
            std::string_view key;
            simdjson::ondemand::value member;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS || field.value().get(member) != simdjson::SUCCESS ||
                !readWhole(member)) {
                return false;
            }
        }
        return true;
    }
    case Type::array: {
        simdjson::ondemand::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) return false;
        for (auto item : array) {
            simdjson::ondemand::value element;
            if (item.get(element) != simdjson::SUCCESS || !readWhole(element)) return false;
        }
        return true;
    }
    case Type::string: {
        std::string_view text;
        return value.get_string().get(text) == simdjson::SUCCESS;
    }
    case Type::number: {
        simdjson::ondemand::number number;
        return value.get_number().get(number) == simdjson::SUCCESS;
    }
    case Type::boolean: {
        bool b = false;
        return value.get_bool().get(b) == simdjson::SUCCESS;
    }
    case Type::null: {
        bool null = false;
        return value.is_null().get(null) == simdjson::SUCCESS && null;
    }
    }
    return false;
}

std::size_t simdjsonOnDemandBatchPass(const Lines& lines, simdjson::ondemand::parser& parser) {
    std::size_t fields = 0;
    forEachBatch(lines, [&](const char* begin, std::size_t length) {
        simdjson::ondemand::document_stream stream;
        if (parser.iterate_many(begin, length, length).get(stream) != simdjson::SUCCESS) return;
        for (auto document : stream) {
            simdjson::ondemand::object object;
            if (document.get_object().get(object) != simdjson::SUCCESS) continue;
            for (auto field : object) {
                std::string_view key;
                simdjson::ondemand::value value;
                bool null = false;
                if (field.unescaped_key().get(key) != simdjson::SUCCESS || field.value().get(value) != simdjson::SUCCESS ||
                    value.is_null().get(null) != simdjson::SUCCESS || !readWhole(value)) {
                    break;
                }
                fields += !key.empty() && !null;
            }
        }
    });
    return fields;
}

// The journal library's reader on the same lines, read from the file.
std::size_t readerPass(const fs::path& journal, const Lines& lines) {
    journal::Reader reader(journal.string(), nullptr);
    reader.readPart({0, lines.text.size(), 0, true});
    if (!reader.open()) return 0;
    std::size_t fields = 0;
    journal::Record record;
    while (reader.next(record)) {
        for (auto member : record.object()) fields += member.key.size() > 0 && member.value.type() != simdjson::dom::element_type::NULL_VALUE;
    }
    return fields;
}

std::size_t nlohmannPass(const Lines& lines) {
    std::size_t fields = 0;
    for (const auto& [at, length] : lines.spans) {
        const char* begin = lines.text.data() + at;
        const auto object = nlohmann::json::parse(begin, begin + length, nullptr, false);
        if (!object.is_object()) continue;
        for (const auto& [key, value] : object.items()) fields += !key.empty() && !value.is_null();
    }
    return fields;
}

// The parsers as the table shows them, the last the one each is compared with.
struct Parser {
    const char* key;
    const char* label;
};
constexpr Parser kParsers[] = {
    {"simdjson_dom", "simdjson DOM, a line at a time"},
    {"simdjson_dom_batches", "simdjson DOM, in batches of lines (the journal library's)"},
    {"simdjson_ondemand", "simdjson on-demand, a line at a time, every field"},
    {"simdjson_ondemand_batches", "simdjson on-demand, in batches of lines, every value read"},
    {"journal_reader", "the journal library's reader, every record with its checks"},
    {"nlohmann", "nlohmann::json"},
};
constexpr std::size_t kParserCount = std::size(kParsers);
constexpr int kParserRounds = 5;

void runParsers(benchmark::State& state, const fs::path& directory) {
    fs::path journal;
    std::string error;
    if (!ensureJournal(directory, kSizes[0], journal, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Lines lines;
    if (!readLines(journal, kSizes[0].bytes, lines)) {
        state.SkipWithError("the journal has no line");
        return;
    }
    simdjson::dom::parser dom, domBatches(journal::kBatchBytes);
    simdjson::ondemand::parser onDemand, onDemandBatches(journal::kBatchBytes);
    const auto pass = [&](std::size_t p) -> std::size_t {
        switch (p) {
        case 0: return simdjsonDomPass(lines, dom);
        case 1: return simdjsonDomBatchPass(lines, domBatches);
        case 2: return simdjsonOnDemandPass(lines, onDemand);
        case 3: return simdjsonOnDemandBatchPass(lines, onDemandBatches);
        case 4: return readerPass(journal, lines);
        default: return nlohmannPass(lines);
        }
    };
    std::map<std::string, std::vector<double>> seconds, toNlohmann;
    std::size_t fields[kParserCount] = {};
    for (auto _ : state) {
        double total = 0;
        for (int round = 0; round < kParserRounds; ++round) {
            double taken[kParserCount];
            for (std::size_t p = 0; p < kParserCount; ++p) {
                const int64_t began = nowNs();
                fields[p] = pass(p);
                taken[p] = static_cast<double>(nowNs() - began) * 1e-9;
                total += taken[p];
            }
            for (std::size_t p = 0; p < kParserCount; ++p) {
                seconds[kParsers[p].key].push_back(taken[p]);
                toNlohmann[kParsers[p].key].push_back(taken[p] / taken[kParserCount - 1]);
            }
        }
        state.SetIterationTime(total);
    }
    // Every pass counts the same fields, or one of them did not read what
    // the others read.
    for (std::size_t p = 1; p < kParserCount; ++p) {
        if (fields[p] != fields[0]) {
            state.SkipWithError((std::string("the parsers disagree on the journal's fields: ") + kParsers[p].key).c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(lines.text.size());
    state.counters["lines"] = static_cast<double>(lines.spans.size());
    for (const auto& [key, values] : seconds) state.counters[key + "_s"] = median(values);
    for (const auto& [key, values] : toNlohmann) state.counters[key + "_vs_nlohmann"] = median(values);
}

// ---------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------

std::string throughput(double bytes, double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB/s", bytes / seconds / 1e6);
    return text;
}

std::string met(bool ok) { return ok ? "met" : "NOT met"; }

std::string printedNumber(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The size before `size` in kSizes that has figures, or nullptr.
const JournalSize* previousSize(const Results& results, const JournalSize& size) {
    const JournalSize* before = nullptr;
    for (const JournalSize& s : kSizes) {
        if (&s == &size) return before;
        if (results.has(benchmarkName(s))) before = &s;
    }
    return nullptr;
}

// The exponent of `key`'s time (`figure`: "_s" wall time, "_cpu_s" CPU
// time) in the journal's size from the size before: 1 is linear. NaN
// without one.
double growth(const Results& results, const JournalSize& size, const std::string& key, const char* figure) {
    const JournalSize* before = previousSize(results, size);
    if (!before) return std::nan("");
    const std::string name = benchmarkName(size), previous = benchmarkName(*before);
    return std::log(results.counter(name, key + figure) / results.counter(previous, key + figure)) /
           std::log(results.counter(name, "bytes") / results.counter(previous, "bytes"));
}

// Growth is the work's: CPU time, which other processes on the machine
// leave alone, where wall time on all cores shifts with what the other
// cores are doing. The wall time's exponent is given beside it.
std::string growthGoal(const Results& results, const JournalSize& size, const std::string& key) {
    const double cpu = growth(results, size, key, "_cpu_s"), wall = growth(results, size, key, "_s");
    if (std::isnan(cpu)) return "";
    return printedNumber("; growth n^%.2f in CPU time", cpu) + printedNumber(" (n^%.2f in wall time) from ", wall) +
           previousSize(results, size)->label + ": " + met(cpu <= kGrowthGoal);
}

TableSection commandSection(const Results& results) {
    TableSection section{"journal command", "median", "ratio to cat", {}};
    auto& rows = section.rows;
    for (const JournalSize& size : kSizes) {
        const std::string name = benchmarkName(size);
        if (!results.has(name)) continue;
        auto figure = [&](const std::string& key, const char* what) { return results.counter(name, key + what); };
        const double bytes = results.counter(name, "bytes");
        const double cpus = results.counter(name, "threads");
        const double cat = figure("cat", "_s"), py = figure("python", "_s");
        const std::string duckdbError =
            duckdbErrors().count(name) ? duckdbErrors()[name] : std::string();
        const double copies = results.counter(name, "tour_copies");
        rows.push_back({std::string("cat > /dev/null, ") + size.label, formatDuration(cat), "1x",
                        throughput(bytes, cat) + " (the floor); " +
                            (std::isnan(copies) ? std::string("NOT whole copies of the tour's journal")
                                                : formatCount(copies) + " copies of the tour's journal") +
                            ", at most " + formatCount(results.counter(name, "groups_per_load")) +
                            " groups after a load; peak RSS " + formatBytes(figure("cat", "_peak")),
                        "", name + "/cat", {{"seconds", cat}, {"peak_rss", figure("cat", "_peak")}, {"bytes", bytes}}});
        rows.push_back({std::string("Python, json.loads a line, ") + size.label, formatDuration(py),
                        formatRatio(py / cat), throughput(bytes, py) + "; peak RSS " + formatBytes(figure("python", "_peak")),
                        "", name + "/python", {{"seconds", py}, {"peak_rss", figure("python", "_peak")}}});
        if (results.isLayout()) rows[rows.size() - 2].detail = rows.back().detail = "";
        // One row of ours: the command's one-thread run or its run on every core.
        auto reader = [&](const Command& command, bool allCores) {
            const std::string key = command.threaded && !allCores ? oneThread(command.key) : std::string(command.key);
            const std::string label = std::string(command.label) +
                                      (!command.threaded ? "" : allCores ? ", all cores" : " --threads 1") + ", " +
                                      size.label;
            const double seconds = figure(key, "_s"), peak = figure(key, "_peak");
            const double toPython = figure(key, "_vs_python"), toCat = figure(key, "_vs_cat");
            TableRow row{label, formatDuration(seconds), formatRatio(toCat), "", "", name + "/" + key,
                         {{"seconds", seconds}, {"cpu_seconds", figure(key, "_cpu_s")}, {"ratio_to_cat", toCat},
                          {"ratio_to_python", toPython}, {"peak_rss", peak}, {"bytes", bytes}}};
            if (results.isLayout()) return row;
            const bool summary = std::string(command.key) == "summary";
            const bool takes = figure(command.key, "_takes_threads") == 1;
            row.detail = throughput(bytes, seconds) + "; " + formatDuration(figure(key, "_cpu_s")) + " of CPU";
            if (command.threaded && allCores) {
                // How many of them were at work, on average: what the run
                // made of them, whatever the option promises.
                row.detail += "; " + formatCount(cpus) + " threads" +
                              (takes ? printedNumber(", %.1f busy on average", figure(key, "_cpu_s") / seconds)
                                     : " (NOT: this host has no --threads, one thread either way)");
            }
            row.detail += "; " + formatRatio(toPython) + " Python's time";
            if (summary && duckdbError.empty()) {
                const double toDuckdb = figure(key, "_vs_duckdb");
                row.detail += "; " + formatRatio(toDuckdb) + " DuckDB's on " + (allCores ? "all cores" : "1 thread");
                row.figures.push_back({"ratio_to_duckdb", toDuckdb});
            }
            row.detail += "; peak RSS " + formatBytes(peak);
            const double goal = summary && !allCores ? kSummaryOneThreadGoal : kThroughputGoal;
            row.goal = (goal >= 1e9 ? printedNumber("≥ %.0f GB/s: ", goal / 1e9) : printedNumber("≥ %.0f MB/s: ", goal / 1e6)) +
                       met(bytes / seconds >= goal);
            if (command.threaded && allCores) {
                const double one = figure(oneThread(command.key), "_peak");
                const double perThread = cpus > 1 ? (peak - one) / (cpus - 1) : std::nan("");
                row.detail += printedNumber(" (%+.0f KiB a thread over --threads 1)", perThread / 1024);
                row.figures.push_back({"peak_rss_per_thread", perThread});
                row.goal += "; ≤ 64 MiB + " + formatCount(cpus) + " × " + formatBytes(kPerThreadGoal) + ": " +
                            met(peak <= kPeakGoal + cpus * kPerThreadGoal);
            } else {
                row.goal += "; ≤ 64 MiB: " + met(peak <= kPeakGoal);
            }
            row.goal += growthGoal(results, size, key);
            if (command.threaded && allCores) {
                row.goal += "; output as --threads 1's: " + met(figure(command.key, "_differs") == 0);
            }
            if (summary && allCores) {
                const double toDuckdb = figure(key, "_vs_duckdb");
                row.goal += "; ≤ DuckDB's time on all cores: " +
                            (duckdbError.empty() ? met(toDuckdb <= 1.0) : "NOT met (DuckDB did not run)");
            }
            return row;
        };
        for (const Command& command : commands()) {
            if (command.threaded) rows.push_back(reader(command, false));
            rows.push_back(reader(command, true));
        }
        // DuckDB's rows: its start alone, then the totals on one thread and on every core.
        const double started = figure(kDuckdbStart, "_s");
        struct DuckdbRow {
            const char* key;
            const char* label;
        };
        const DuckdbRow duckdbRows[] = {{kDuckdbStart, "node + DuckDB started, no query"},
                                        {kDuckdbOne, "DuckDB, summary's totals, 1 thread"},
                                        {kDuckdb, "DuckDB, summary's totals, all cores"}};
        for (const DuckdbRow& d : duckdbRows) {
            const std::string key = d.key;
            const double seconds = figure(key, "_s"), peak = figure(key, "_peak");
            TableRow row{std::string(d.label) + ", " + size.label, formatDuration(seconds), formatRatio(figure(key, "_vs_cat")),
                         "", "", name + "/" + key,
                         {{"seconds", seconds}, {"cpu_seconds", figure(key, "_cpu_s")}, {"ratio_to_cat", figure(key, "_vs_cat")},
                          {"peak_rss", peak}}};
            if (!results.isLayout() && !duckdbError.empty()) {
                row.detail = "did not run: " + duckdbError;
                row.goal = key == kDuckdbStart ? "" : "same totals as summary: NOT met (not run)";
            } else if (!results.isLayout() && key == kDuckdbStart) {
                row.detail = "the floor of the DuckDB rows: node started, an in-memory database opened and "
                             "connected to, nothing read; peak RSS " + formatBytes(peak);
            } else if (!results.isLayout()) {
                const double exponent = growth(results, size, key, "_cpu_s");
                row.detail = throughput(bytes, seconds) +
                             (key == kDuckdb ? "; " + formatCount(cpus) + " threads" +
                                                   printedNumber(", %.1f busy on average", figure(key, "_cpu_s") / seconds)
                                             : "") +
                             "; " + formatDuration(seconds - started) + " past its start; " +
                             formatRatio(figure(key, "_vs_python")) + " Python's time; peak RSS " + formatBytes(peak) +
                             (std::isnan(exponent) ? "" : printedNumber("; growth n^%.2f in CPU time", exponent));
                row.goal = "same totals as summary: " + met(figure(key, "_differs") == 0);
            }
            rows.push_back(row);
        }
    }
    return section;
}

TableSection parserSection(const Results& results) {
    TableSection section{"journal line parser", "median", "ratio to nlohmann", {}};
    const std::string name = "journal/parsers";
    if (!results.has(name)) return section;
    const double bytes = results.counter(name, "bytes"), lines = results.counter(name, "lines");
    for (const Parser& parser : kParsers) {
        const std::string key = parser.key;
        const double seconds = results.counter(name, key + "_s");
        const std::string from = key == "journal_reader" ? std::string(" from the file") : std::string(" in memory");
        section.rows.push_back({parser.label, formatDuration(seconds), formatRatio(results.counter(name, key + "_vs_nlohmann")),
                                throughput(bytes, seconds) + ", " + formatNs(seconds / lines) + " a line, the lines of " +
                                    kSizes[0].label + from,
                                "", name + "/" + key,
                                {{"seconds", seconds}, {"ratio_to_nlohmann", results.counter(name, key + "_vs_nlohmann")}}});
    }
    return section;
}

}  // namespace

void registerJournalBenchmarks(const std::filesystem::path& dataDirectory) {
    for (const JournalSize& size : kSizes) {
        benchmark::RegisterBenchmark(benchmarkName(size).c_str(),
                                     [dataDirectory, &size](benchmark::State& s) { runCommands(s, dataDirectory, size); })
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("journal/parsers",
                                 [dataDirectory](benchmark::State& s) { runParsers(s, dataDirectory); })
        ->Iterations(1)
        ->Repetitions(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    addSection(commandSection);
    addSection(parserSection);
}

}  // namespace waymark::bench
