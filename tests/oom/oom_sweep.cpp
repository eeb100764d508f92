// The allocation-failure sweep: runs the host again and again, each time
// with one allocation failing (fail_allocation.cpp, preloaded), the Nth for
// a spread of N from the first allocation to the last, in series:
//   fresh, later   a session on a fresh profile, and on the one an earlier
//                  session left;
//   temporary      the session on a temporary profile, which must go;
//   show, summary, dictionary, report
//                  the journal commands, on the journal of the fresh
//                  session (dictionary and report writing a file).
// Every run must end in success or a clean failure:
//   - no death by signal (an abort, a sanitizer report, a crash);
//   - exit status 0 (the session ran, script errors included) or 2 (it
//     failed), never anything else (a Lua panic exits with 1);
//   - every line on standard error is the host's own ("waymark-host: ...");
//   - preferences stay whole: the file parses, keeps every key it held
//     before the run and is never set aside as bad;
//   - every line of the journal a session wrote is whole;
//   - nothing is left behind: no temporary profile, no part of a file a
//     command was writing (".NAME.xxxxxxxx").
//
//   oom_sweep --host waymark-host --preload libfail-allocation.so
//             --session tour.lua --work DIR [--runs K] [--first F] [--jobs J]
// K runs spread evenly over each series, and one for each of the first F
// allocations (the start of the process, where the runtime is made).
// Prints the outcome of the spread and every run that broke a rule, with
// the command that repeats it; exits 1 when one did.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using waymark::testing::readFile;
using waymark::testing::startProcess;

struct Options {
    fs::path host, preload, session, work;
    int runs = 150;
    unsigned long first = 0;  // every one of the first allocations too
    int jobs = 4;
};

// What a series runs: the session (with a profile of its own, or a
// temporary one) or a journal command on a journal.
enum class Kind { session, temporarySession, show, summary, dictionary, report };

// One run. `failAt` 0 fails nothing.
struct Run {
    std::string series;
    Kind kind = Kind::session;
    unsigned long failAt = 0;
    fs::path dir;      // profile/, tmp/, journal.jsonl, stderr.txt, the command's output
    fs::path journal;  // what a journal command reads
    fs::path profile;  // the profile it starts from (copied into dir), or empty
    pid_t pid = -1;
    int status = 0;
    std::string problems;  // what it did wrong, once checked
};

bool isSession(Kind kind) { return kind == Kind::session || kind == Kind::temporarySession; }

std::vector<std::string> environmentFor(const Options& options, const Run& run) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("WAYMARK_FAIL_ALLOCATION=", 0) == 0 ||
            entry.rfind("WAYMARK_ALLOCATION_COUNT=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
            entry.rfind("WAYMARK_JOURNAL=", 0) == 0 || entry.rfind("WAYMARK_TRACE=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("LD_PRELOAD=" + options.preload.string());
    env.push_back("WAYMARK_FAIL_ALLOCATION=" + std::to_string(run.failAt));
    env.push_back("WAYMARK_FAIL_ALLOCATION_TRACE=" + (run.dir / "trace.txt").string());
    if (run.failAt == 0) env.push_back("WAYMARK_ALLOCATION_COUNT=" + (run.dir / "count.txt").string());
    // The preloaded allocator comes before the sanitizer's, which forwards
    // to it; the sanitizer would refuse to start otherwise.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    // No policy key of the machine decides the run.
    env.push_back("WAYMARK_REGISTRY_ROOT=" + (run.dir / "registry").string());
    // A temporary profile is made here, where the run can see it left.
    env.push_back("TMPDIR=" + (run.dir / "tmp").string());
    return env;
}

std::vector<std::string> commandFor(const Options& options, const Run& run) {
    const std::string host = options.host.string(), journal = run.journal.string();
    switch (run.kind) {
        case Kind::session:
            return {host, "run", options.session.string(), "--profile", (run.dir / "profile").string(), "--journal",
                    (run.dir / "journal.jsonl").string()};
        case Kind::temporarySession:
            return {host, "run", options.session.string(), "--journal", (run.dir / "journal.jsonl").string()};
        case Kind::show: return {host, "show", journal};
        case Kind::summary: return {host, "summary", journal};
        case Kind::dictionary: return {host, "dictionary", journal, "--out", (run.dir / "dictionary.md").string()};
        case Kind::report: return {host, "report", journal, "--out", (run.dir / "report.html").string()};
    }
    return {};
}

// The command line that repeats a run by hand.
std::string repeatCommand(const Options& options, const Run& run) {
    // env, started by setarch, sets the preload for the host alone.
    std::string line = "setarch -R env WAYMARK_REGISTRY_ROOT=" + (run.dir / "registry").string() +
                       " TMPDIR=" + (run.dir / "tmp").string() + " LD_PRELOAD=" +
                       options.preload.string() + " WAYMARK_FAIL_ALLOCATION=" + std::to_string(run.failAt) +
                       " WAYMARK_FAIL_ALLOCATION_TRACE=" + (run.dir / "trace.txt").string() +
                       " ASAN_OPTIONS=verify_asan_link_order=0";
    for (const std::string& argument : commandFor(options, run)) line += " " + argument;
    return line;
}

// Starts a run without address-space randomisation, so that the same N
// fails the same allocation every time (Lua's tables grow by collisions,
// and light userdata keys hash by address).
pid_t start(const Options& options, const Run& run) {
    return startProcess(commandFor(options, run), environmentFor(options, run), run.dir / "stderr.txt", true);
}

// A run that takes longer than this is stopped and counts as hanging.
constexpr auto kRunTimeout = std::chrono::seconds(120);

// A fresh run directory, its profile a copy of the run's start (or empty).
void prepare(const Run& run) {
    fs::remove_all(run.dir);
    fs::create_directories(run.dir / "tmp");
    if (run.kind == Kind::session) fs::create_directories(run.dir / "profile");
    if (!run.profile.empty()) fs::copy(run.profile, run.dir / "profile", fs::copy_options::recursive);
}

// Runs every run, `jobs` at a time, each in a directory made as it starts.
// `finished` (when set) is called for each run that ended, on one of a few
// threads of its own, so that looking at what a run left overlaps the runs
// still going rather than following them all.
void runAll(const Options& options, std::vector<Run>& runs, const std::function<void(Run&)>& finished = {}) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Run*> ended;
    bool over = false;
    std::vector<std::thread> checkers;
    if (finished) {
        const int count = std::max(1, options.jobs / 4);
        for (int i = 0; i < count; ++i) {
            checkers.emplace_back([&] {
                for (;;) {
                    std::unique_lock lock(mutex);
                    ready.wait(lock, [&] { return over || !ended.empty(); });
                    if (ended.empty()) return;
                    Run* run = ended.front();
                    ended.pop_front();
                    lock.unlock();
                    finished(*run);
                }
            });
        }
    }
    auto end = [&](Run& run) {
        if (!finished) return;
        {
            std::lock_guard lock(mutex);
            ended.push_back(&run);
        }
        ready.notify_one();
    };

    std::map<pid_t, std::pair<Run*, Clock::time_point>> running;
    size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && static_cast<int>(running.size()) < options.jobs) {
            Run& run = runs[next++];
            prepare(run);
            run.pid = start(options, run);
            if (run.pid < 0) {
                run.status = -1;
                end(run);
                continue;
            }
            running[run.pid] = {&run, Clock::now()};
        }
        int status = 0;
        const pid_t done = running.empty() ? 0 : waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            auto it = running.find(done);
            if (it != running.end()) {
                Run& run = *it->second.first;
                run.status = status;
                running.erase(it);
                end(run);
            }
            continue;
        }
        for (auto& [pid, started] : running) {
            if (Clock::now() - started.second > kRunTimeout) kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard lock(mutex);
        over = true;
    }
    ready.notify_all();
    for (std::thread& checker : checkers) checker.join();
}

// The keys of the preferences file of a profile, or nullopt-like false when
// the file does not parse as an object.
bool preferenceKeys(const fs::path& profile, std::set<std::string>& keys) {
    keys.clear();
    const fs::path file = profile / "preferences.json";
    if (!fs::exists(file)) return true;
    const auto parsed = nlohmann::json::parse(readFile(file), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    for (const auto& [key, value] : parsed.items()) keys.insert(key);
    return true;
}

// What a run did wrong, or empty.
std::string problemsOf(const Run& run, const std::set<std::string>& keysBefore) {
    std::string problems;
    auto add = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    if (run.status == -1) {
        add("could not be started");
        return problems;
    }
    if (WIFSIGNALED(run.status)) add(std::string("died of signal ") + strsignal(WTERMSIG(run.status)));
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0 && WEXITSTATUS(run.status) != 2)
        add("exit status " + std::to_string(WEXITSTATUS(run.status)));
    std::istringstream errors(readFile(run.dir / "stderr.txt"));
    for (std::string line; std::getline(errors, line);) {
        if (line.rfind("waymark-host: ", 0) != 0) {
            add("standard error: " + line.substr(0, 160));
            break;
        }
    }
    if (run.kind == Kind::session) {
        std::set<std::string> keys;
        if (!preferenceKeys(run.dir / "profile", keys)) add("preferences.json does not parse");
        for (const std::string& key : keysBefore) {
            if (!keys.count(key)) add("preference " + key + " lost");
        }
        for (const auto& entry : fs::directory_iterator(run.dir / "profile")) {
            if (entry.path().filename().string().rfind("preferences.json.bad", 0) == 0)
                add("preferences set aside as bad");
        }
    }
    if (isSession(run.kind) && fs::exists(run.dir / "journal.jsonl")) {
        std::istringstream journal(readFile(run.dir / "journal.jsonl"));
        int number = 0;
        for (std::string line; std::getline(journal, line);) {
            ++number;
            const bool whole = !journal.eof() && nlohmann::json::parse(line, nullptr, false).is_object();
            if (!whole) {
                add("journal line " + std::to_string(number) + " is torn: " + line.substr(0, 80));
                break;
            }
        }
    }
    if (!fs::is_empty(run.dir / "tmp")) add("left in the temporary directory: " + fs::directory_iterator(run.dir / "tmp")->path().string());
    for (const auto& entry : fs::directory_iterator(run.dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 10 && name[0] == '.' && name[name.size() - 9] == '.')
            add("a part of a file left: " + name);
    }
    return problems;
}

// What a series starts from: a profile to copy, a journal to read.
struct Start {
    std::string series;
    Kind kind = Kind::session;
    fs::path profile = {};  // empty: a fresh one
    fs::path journal = {};  // for a journal command
};

// A run of the series of `start` with allocation `failAt` failing.
Run planned(const Options& options, const Start& start, unsigned long failAt) {
    Run run;
    run.series = start.series;
    run.kind = start.kind;
    run.journal = start.journal;
    run.profile = start.profile;
    run.failAt = failAt;
    run.dir = options.work / (start.series + "-" + std::to_string(failAt));
    return run;
}

// The allocations a fault-free run of each start makes (the preload counts
// them), the starts run side by side.
std::vector<unsigned long> countAllocations(const Options& options, const std::vector<Start>& starts,
                                            std::vector<Run>& counted) {
    counted.clear();
    for (const Start& start : starts) counted.push_back(planned(options, start, 0));
    runAll(options, counted);
    std::vector<unsigned long> counts;
    for (const Run& run : counted) {
        const std::string problems = problemsOf(run, {});
        if (!problems.empty() || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
            std::cerr << "oom_sweep: the fault-free run failed (" << problems << "): " << repeatCommand(options, run)
                      << "\n";
            std::exit(1);
        }
        counts.push_back(std::strtoul(readFile(run.dir / "count.txt").c_str(), nullptr, 10));
    }
    return counts;
}

int usage() {
    std::cerr << "usage: oom_sweep --host HOST --preload LIB --session FILE --work DIR [--runs K] [--first F] [--jobs J]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    auto path = [](fs::path& to) { return [&to](const std::string& value) { to = fs::absolute(value); }; };
    auto number = [](int& to, int least) {
        return [&to, least](const std::string& value) { to = std::max(least, std::atoi(value.c_str())); };
    };
    const bool read = waymark::testing::readOptions(
        argc, argv,
        {{"--host", path(options.host)},
         {"--preload", path(options.preload)},
         {"--session", path(options.session)},
         {"--work", path(options.work)},
         {"--runs", number(options.runs, 2)},
         {"--jobs", number(options.jobs, 1)},
         {"--first", [&](const std::string& value) { options.first = std::strtoul(value.c_str(), nullptr, 10); }}});
    if (!read || options.host.empty() || options.preload.empty() || options.session.empty() || options.work.empty())
        return usage();
    fs::remove_all(options.work);
    fs::create_directories(options.work);

    // The first session on an empty profile, whose profile the later one
    // starts from and whose journal the journal commands read.
    std::vector<Run> counted;
    const unsigned long freshCount = countAllocations(options, {Start{"fresh"}}, counted)[0];
    const Run first = counted[0];
    const fs::path earlier = first.dir / "profile";
    const fs::path journal = options.work / "journal.jsonl";
    fs::copy_file(first.dir / "journal.jsonl", journal);
    std::set<std::string> earlierKeys;
    preferenceKeys(earlier, earlierKeys);

    const std::vector<Start> starts = {
        {"later", Kind::session, earlier},
        {"temporary", Kind::temporarySession},
        {"show", Kind::show, {}, journal},
        {"summary", Kind::summary, {}, journal},
        {"dictionary", Kind::dictionary, {}, journal},
        {"report", Kind::report, {}, journal},
    };
    std::vector<std::pair<Start, unsigned long>> series = {{Start{"fresh"}, freshCount}};
    const std::vector<unsigned long> counts = countAllocations(options, starts, counted);
    for (size_t i = 0; i < starts.size(); ++i) series.emplace_back(starts[i], counts[i]);

    std::vector<Run> runs;
    std::string countText;
    for (const auto& [start, count] : series) {
        countText += (countText.empty() ? "" : ", ") + start.series + " " + std::to_string(count);
        // From the first allocation to the last, evenly spread.
        std::set<unsigned long> spread;
        for (int i = 0; i < options.runs; ++i)
            spread.insert(1 + static_cast<unsigned long>(i) * (count - 1) / static_cast<unsigned long>(options.runs - 1));
        for (unsigned long n = 1; n <= std::min(options.first, count); ++n) spread.insert(n);
        for (unsigned long n : spread) runs.push_back(planned(options, start, n));
    }
    // A run that broke no rule leaves nothing behind; one that broke one
    // keeps its directory, for the command that repeats it.
    runAll(options, runs, [&](Run& run) {
        run.problems = problemsOf(run, run.series == "later" ? earlierKeys : std::set<std::string>{});
        if (run.problems.empty()) fs::remove_all(run.dir);
    });

    int clean = 0, ran = 0, broken = 0;
    for (const Run& run : runs) {
        const std::string& problems = run.problems;
        if (!problems.empty()) {
            ++broken;
            std::cout << run.series << " profile, allocation " << run.failAt << " failing: " << problems
                      << "\n    where: " << (run.dir / "trace.txt").string() << "\n    again: " << repeatCommand(options, run)
                      << "\n";
            continue;
        }
        if (WEXITSTATUS(run.status) == 0)
            ++ran;
        else
            ++clean;
    }
    std::cout << "oom_sweep: " << runs.size() << " runs of " << options.session.filename().string()
              << " and the journal commands on its journal (allocations of each series: " << countText
              << "), one failing allocation each: " << ran << " ran to the end, " << clean << " failed cleanly, "
              << broken << " broke a rule\n";
    return broken == 0 ? 0 : 1;
}
