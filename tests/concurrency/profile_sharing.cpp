// Sessions on one profile at once: rounds of two and of eight `waymark-host
// run` started together on the same --profile, each writing keys of its
// own (writer.lua), while a reader reads the published preferences file
// over and over. Each round must keep to what the profile promises:
//   - every read of preferences.json, during the sessions and after, is a
//     whole JSON object (never torn, never empty), and nothing is ever set
//     aside as bad;
//   - a session either runs (exit 0) or says in one line that the profile
//     is in use (exit 2, "waymark-host: profile ... is in use by ...");
//   - every key of every session that ran is in the file after the round,
//     the keys of earlier rounds included: none is lost;
//   - the profile's journal (each session starts it afresh) is one
//     session's, whole: each outside library loaded and unloaded once, no
//     session that waited for the profile having cut short the journal of
//     the one that had it.
//
//   profile_sharing --host waymark-host --session writer.lua [--work DIR]
//                   [--rounds R]
// Prints one line per round that broke a rule; exits 1 when one did. The
// profiles live in DIR, by default a fresh temporary directory, so that
// nothing depends on the length of the build tree's path; it is removed
// when every round kept the rules, and named when one did not.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using waymark::testing::readFile;

struct Options {
    fs::path host, session, work;
    int rounds = 10;
};

// The keys of a published preferences file, or false when the text is no
// JSON object.
bool keysOf(const std::string& text, std::set<std::string>& keys) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    keys.clear();
    for (const auto& [key, value] : parsed.items()) keys.insert(key);
    return true;
}

// Reads the file while `running`; counts the reads and those that were no
// JSON object (a file not there yet counts as neither).
void pollFile(const fs::path& file, const std::atomic<bool>& running, long& reads, long& broken,
              std::string& example) {
    std::set<std::string> keys;
    while (running) {
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;
        const std::string text = readFile(file);
        if (text.empty() && !fs::exists(file, ec)) continue;  // replaced between the two looks
        ++reads;
        if (!keysOf(text, keys)) {
            ++broken;
            if (example.empty()) example = text.substr(0, 80);
        }
    }
}

// What keeps the journal from being one session's whole journal, or empty.
std::string journalProblem(const fs::path& journal) {
    std::map<std::string, std::pair<int, int>> loads;  // by library: loads, unloads
    std::istringstream lines(readFile(journal));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object()) return "has a line " + std::to_string(number) + " that is no JSON object";
        const std::string fn = record.value("fn", ""), lib = record.value("lib", "");
        if (fn == "load") ++loads[lib].first;
        if (fn == "unload") ++loads[lib].second;
    }
    if (loads.empty()) return "records no library loaded";
    for (const auto& [lib, count] : loads) {
        if (count.first != 1 || count.second != 1)
            return "loads " + lib + " " + std::to_string(count.first) + " times and unloads it " +
                   std::to_string(count.second) + " times";
    }
    return {};
}

struct Session {
    std::string name;
    fs::path errors;
    pid_t pid = -1;
    int status = 0;
};

std::vector<std::string> environmentFor(const std::string& writer, const fs::path& registry) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("WAYMARK_TEST_WRITER=" + writer);
    // No policy key of the machine decides the run.
    env.push_back("WAYMARK_REGISTRY_ROOT=" + registry.string());
    return env;
}

// One round of `count` sessions; what it broke, or empty.
std::string round(const Options& options, const fs::path& profile, int count, int number,
                  std::set<std::string>& expected) {
    const fs::path dir = options.work / ("round-" + std::to_string(number));
    fs::create_directories(dir);
    std::atomic<bool> running{true};
    long reads = 0, torn = 0;
    std::string example;
    std::thread reader(pollFile, profile / "preferences.json", std::cref(running), std::ref(reads), std::ref(torn),
                       std::ref(example));
    std::vector<Session> sessions(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Session& s = sessions[static_cast<size_t>(i)];
        s.name = "r" + std::to_string(number) + "s" + std::to_string(i);
        s.errors = dir / (s.name + ".stderr");
        s.pid = waymark::testing::startProcess(
            {options.host.string(), "run", options.session.string(), "--profile", profile.string()},
            environmentFor(s.name, dir / "registry"), s.errors, false);
    }
    for (Session& s : sessions) {
        if (s.pid > 0) waitpid(s.pid, &s.status, 0);
    }
    running = false;
    reader.join();

    std::string problems;
    auto add = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    if (torn > 0)
        add(std::to_string(torn) + " of " + std::to_string(reads) + " reads were no JSON object (\"" + example + "\")");
    int ran = 0;
    for (const Session& s : sessions) {
        const std::string errors = readFile(s.errors);
        if (s.pid < 0) {
            add(s.name + " could not be started");
        } else if (WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) {
            ++ran;
            for (int i = 1; i <= 10; ++i) expected.insert(s.name + "." + std::to_string(i));
        } else if (WIFEXITED(s.status) && WEXITSTATUS(s.status) == 2) {
            const bool oneLine = errors.find('\n') == errors.size() - 1;
            if (!oneLine || errors.rfind("waymark-host: profile ", 0) != 0 || errors.find(" is in use by ") == std::string::npos)
                add(s.name + " failed otherwise than with one line saying the profile is in use: " + errors.substr(0, 200));
        } else {
            add(s.name + " ended with status " + std::to_string(s.status) + ": " + errors.substr(0, 200));
        }
    }
    if (ran == 0) add("no session ran");
    std::set<std::string> keys;
    if (!keysOf(readFile(profile / "preferences.json"), keys)) {
        add("the preferences file after the round is no JSON object");
    } else {
        int lost = 0;
        std::string first;
        for (const std::string& key : expected) {
            if (!keys.count(key) && lost++ == 0) first = key;
        }
        if (lost > 0) add(std::to_string(lost) + " keys of sessions that ran are gone (" + first + " the first)");
    }
    if (const std::string journal = journalProblem(profile / "journal.jsonl"); !journal.empty())
        add("the profile's journal " + journal);
    for (const auto& entry : fs::directory_iterator(profile)) {
        if (entry.path().filename().string().rfind("preferences.json.bad", 0) == 0)
            add("preferences set aside as " + entry.path().filename().string());
    }
    return problems;
}

int usage() {
    std::cerr << "usage: profile_sharing --host HOST --session FILE [--work DIR] [--rounds R]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    auto path = [](fs::path& to) { return [&to](const std::string& value) { to = fs::absolute(value); }; };
    const bool read = waymark::testing::readOptions(
        argc, argv,
        {{"--host", path(options.host)},
         {"--session", path(options.session)},
         {"--work", path(options.work)},
         {"--rounds", [&](const std::string& value) { options.rounds = std::max(1, std::atoi(value.c_str())); }}});
    if (!read || options.host.empty() || options.session.empty()) return usage();
    if (options.work.empty()) {
        std::string name = (fs::temp_directory_path() / "waymark-profile-sharing-XXXXXX").string();
        if (!::mkdtemp(name.data())) {
            std::cerr << "profile_sharing: cannot make a temporary directory in " << fs::temp_directory_path() << "\n";
            return 2;
        }
        options.work = name;
    }
    fs::remove_all(options.work);
    int broken = 0, number = 0;
    for (const int count : {2, 8}) {
        // One profile for all the rounds of a size: the keys pile up, and a
        // session starting finds a file that others have been writing.
        const fs::path profile = options.work / ("profile-" + std::to_string(count));
        fs::create_directories(profile);
        std::set<std::string> expected;
        for (int r = 0; r < options.rounds; ++r) {
            const std::string problems = round(options, profile, count, ++number, expected);
            if (problems.empty()) continue;
            ++broken;
            std::cout << count << " sessions, round " << r + 1 << ": " << problems << "\n";
        }
        if (broken == 0) std::cout << "profile_sharing: " << options.rounds << " rounds of " << count << " sessions on one profile, "
                  << expected.size() << " keys written, none lost\n";
    }
    if (broken == 0) fs::remove_all(options.work);
    else std::cout << "profile_sharing: the profiles are kept in " << options.work.string() << "\n";
    return broken == 0 ? 0 : 1;
}
