// The journal commands on long journals: summary, show, show --json,
// dictionary, dictionary --check and report over journals of 25 MB, 250 MB
// and 2.5 GB, each made by repeating the tour's journal (written once into the data directory, with
// the journals, and kept there). Every command runs as `waymark-host` runs
// it, in a child process with its output thrown away; its wall time comes
// from the child's end, its peak resident size from its own status, read
// while it runs.
//
// The floors run in the same rounds, interleaved with the commands: `cat
// JOURNAL > /dev/null` (reading the file, the least any reader costs) and
// Python reading it line by line with json.loads (a plain reader with a
// plain parser). Each ratio is the median over the rounds of the ratio
// within a round, so that a slow moment of the machine falls on both.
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
#include <spawn.h>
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
    {"2.5 GB", "2500MB", 2'500'000'000, 2},
};

struct Command {
    const char* key;
    const char* label;
    std::vector<std::string> arguments;  // after waymark-host, before the journal
};
const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"summary", "summary", {"summary"}},
        {"show", "show", {"show"}},
        {"show_json", "show --json", {"show", "--json"}},
        {"dictionary", "dictionary", {"dictionary"}},
        {"dictionary_check", "dictionary --check", {"dictionary", "--check"}},
        {"report", "report", {"report"}},
    };
    return list;
}

constexpr double kThroughputGoal = 200e6;          // bytes a second
constexpr double kPeakGoal = 64.0 * 1024 * 1024;   // bytes

constexpr const char kPythonReader[] =
    "import json, sys\n"
    "with open(sys.argv[1], 'rb') as journal:\n"
    "    for line in journal:\n"
    "        json.loads(line)\n";

std::string benchmarkName(const JournalSize& size) { return std::string("journal/") + size.key; }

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

// The journal of `size`, the tour's journal repeated up to that size, made
// when missing or shorter.
bool ensureJournal(const fs::path& directory, const JournalSize& size, fs::path& journal, std::string& error) {
    journal = directory / (std::string("journal-") + size.key + ".jsonl");
    std::error_code ec;
    if (fs::exists(journal, ec) && fs::file_size(journal, ec) >= size.bytes) return true;
    const fs::path tour = directory / "tour-journal.jsonl";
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
    double peakBytes = 0;
};

// Runs `argv` with its standard output and error thrown away. False, with
// `error`, when it cannot start or does not exit with 0.
bool timedRun(const std::vector<std::string>& argv, ChildRun& run, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int64_t began = nowNs();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return false;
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
    if (!waited || waitpid(pid, &status, 0) != pid) {
        error = std::string("waitpid: ") + std::strerror(errno);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
        error = line + " ended with status " + std::to_string(status);
        return false;
    }
    return true;
}

std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

void runCommands(benchmark::State& state, const fs::path& directory, const JournalSize& size) {
    fs::path journal;
    std::string error;
    if (!ensureJournal(directory, size, journal, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string host = (host::executableDirectory() / "waymark-host").string();
    const std::vector<std::string> cat = {"cat", journal.string()};
    const std::vector<std::string> py = {python(), "-c", kPythonReader, journal.string()};
    ChildRun warm;
    if (!timedRun(cat, warm, error)) {  // into the page cache before the first round
        state.SkipWithError(error.c_str());
        return;
    }
    std::map<std::string, std::vector<double>> seconds, toCat, toPython, peaks;
    for (auto _ : state) {
        double total = 0;
        for (int round = 0; round < size.rounds; ++round) {
            ChildRun floor, pythonRun;
            std::vector<ChildRun> runs(commands().size());
            bool ok = timedRun(cat, floor, error);
            for (std::size_t i = 0; ok && i < commands().size(); ++i) {
                std::vector<std::string> argv = {host};
                argv.insert(argv.end(), commands()[i].arguments.begin(), commands()[i].arguments.end());
                argv.push_back(journal.string());
                ok = timedRun(argv, runs[i], error);
            }
            ok = ok && timedRun(py, pythonRun, error);
            if (!ok) {
                state.SkipWithError(error.c_str());
                return;
            }
            seconds["cat"].push_back(floor.seconds);
            seconds["python"].push_back(pythonRun.seconds);
            peaks["python"].push_back(pythonRun.peakBytes);
            for (std::size_t i = 0; i < commands().size(); ++i) {
                const std::string key = commands()[i].key;
                seconds[key].push_back(runs[i].seconds);
                toCat[key].push_back(runs[i].seconds / floor.seconds);
                toPython[key].push_back(runs[i].seconds / pythonRun.seconds);
                peaks[key].push_back(runs[i].peakBytes);
                total += runs[i].seconds;
            }
            std::cerr << "." << std::flush;
        }
        state.SetIterationTime(total);
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(journal));
    for (const auto& [key, values] : seconds) state.counters[key + "_s"] = median(values);
    for (const auto& [key, values] : toCat) state.counters[key + "_vs_cat"] = median(values);
    for (const auto& [key, values] : toPython) state.counters[key + "_vs_python"] = median(values);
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

TableSection commandSection(const Results& results) {
    TableSection section{"journal command", "median", "ratio to cat", {}};
    auto& rows = section.rows;
    for (const JournalSize& size : kSizes) {
        const std::string name = benchmarkName(size);
        if (!results.has(name)) continue;
        const double bytes = results.counter(name, "bytes");
        const double cat = results.counter(name, "cat_s"), py = results.counter(name, "python_s");
        rows.push_back({std::string("cat > /dev/null, ") + size.label, formatDuration(cat), "1x",
                        throughput(bytes, cat) + " (the floor)", "", name + "/cat", {{"seconds", cat}}});
        rows.push_back({std::string("Python, json.loads a line, ") + size.label, formatDuration(py),
                        formatRatio(py / cat), throughput(bytes, py) + "; peak RSS " +
                                                   formatBytes(results.counter(name, "python_peak")),
                        "", name + "/python", {{"seconds", py}, {"peak_rss", results.counter(name, "python_peak")}}});
        for (const Command& command : commands()) {
            const std::string key = command.key;
            const double seconds = results.counter(name, key + "_s");
            const double peak = results.counter(name, key + "_peak");
            const double toPython = results.counter(name, key + "_vs_python");
            TableRow row{std::string(command.label) + ", " + size.label, formatDuration(seconds),
                         formatRatio(results.counter(name, key + "_vs_cat")),
                         throughput(bytes, seconds) + "; " + formatRatio(toPython) + " Python's time; peak RSS " +
                             formatBytes(peak),
                         "", name + "/" + key,
                         {{"seconds", seconds}, {"ratio_to_cat", results.counter(name, key + "_vs_cat")},
                          {"ratio_to_python", toPython}, {"peak_rss", peak}, {"bytes", bytes}}};
            if (std::isnan(seconds)) {  // the layout only
                rows.push_back(row);
                continue;
            }
            row.goal = "≥ 200 MB/s: " + met(bytes / seconds >= kThroughputGoal) + "; < 64 MiB: " + met(peak < kPeakGoal);
            const std::string smallest = benchmarkName(kSizes[0]);
            if (&size != &kSizes[0] && results.has(smallest)) {
                // Growth exponent from the smallest journal: 1 is linear.
                const double exponent =
                    std::log(seconds / results.counter(smallest, key + "_s")) /
                    std::log(bytes / results.counter(smallest, "bytes"));
                char text[64];
                std::snprintf(text, sizeof text, "; growth n^%.2f: %s", exponent, exponent <= 1.1 ? "met" : "NOT met");
                row.goal += text;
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
