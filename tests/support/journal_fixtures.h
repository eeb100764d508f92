// What the tests of the journal library and of the journal commands share:
// journals written from lines, the records they hold, a few definitions of
// every shape, and each command run into strings.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bounded_text.h"
#include "data_dictionary.h"
#include "journal_summary.h"
#include "journal_view.h"
#include "open_groups.h"
#include "journal_file.h"


namespace waymark::host::journal_test {

namespace fs = std::filesystem;

// Builds journals and runs the journal commands on them in memory, so that a test can compare
// status, output and errors as plain values. The record builders each return one line of JSON; a
// TempJournal writes such lines to disk, and its path goes to the helpers that run a command. The
// helpers that need definitions share a single set, parsed on first use. Stored journals are found
// relative to this header's own place in the source tree, so moving the header breaks their paths.
inline fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "journals" / name;
}

// A journal written from lines, in a directory of its own that goes with the
// object.
class TempJournal {
public:
    // With `lastNewline` false only the last line goes unterminated, as in a journal whose writing
    // was broken off: two lines then hold one newline. No lines give an empty file.
    explicit TempJournal(const std::vector<std::string>& lines, bool lastNewline = true) {
        std::string pattern = (fs::temp_directory_path() / "waymark-journal-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp fills in the X's in place, hence the writable buffer with its closing zero.
        // path() is built from `dir_`, so this must come before the file is opened.
        dir_ = mkdtemp(buffer.data());
        // The stream is closed when the constructor ends, so the whole journal is on disk before a
        // test can ask for its path.
        std::ofstream out(path(), std::ios::binary);
        for (std::size_t i = 0; i < lines.size(); ++i) out << lines[i] << (i + 1 < lines.size() || lastNewline ? "\n" : "");
    }
    ~TempJournal() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TempJournal(const TempJournal&) = delete;
    TempJournal& operator=(const TempJournal&) = delete;
    std::string path() const { return (dir_ / "journal.jsonl").string(); }

private:
    fs::path dir_;
};

// The value may be JSON of any type. dump() without an indent gives one line and no newline, with
// the names sorted: event("Import", "View", "Open") gives
// {"action":"View","category":"Import","fn":"UTLogEvent","lib":"UsageJournal","value":"Open"}.
inline std::string event(const std::string& category, const std::string& action, const nlohmann::json& value) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTLogEvent"}, {"category", category}, {"action", action},
                          {"value", value}}
        .dump();
}

// The id is what ties the group to its keys: pass the same one to key() for each record that
// belongs to it.
inline std::string group(const std::string& category, const std::string& subcategory, const std::string& name, int id) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTNewDataGroup"}, {"category", category},
                          {"subcategory", subcategory}, {"name", name}, {"group", id}}
        .dump();
}

// Names its group by id alone, so a test can also write a key whose group was never opened.
inline std::string key(int id, const std::string& key, const nlohmann::json& value) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTAddToGroup"}, {"group", id}, {"key", key}, {"value", value}}
        .dump();
}

// Leaves every other option at its default; a test changes what it needs on the copy it gets.
inline ShowOptions showing(const std::string& journal, const std::string& category = "") {
    ShowOptions options;
    options.journal = journal;
    options.category = category;
    return options;
}

struct Outcome {
    int status;
    std::string out, err;
};

// A few definitions as the toolkit declares them, one of each shape: a
// fixed event, events with a varying name, groups with fixed and varying
// keys and names, and a subscription.
inline const Definitions& definitions() {
    // Runs once per process, so a failure to read the definitions is reported in whichever test
    // asks first. EXPECT is used because ASSERT cannot return from a function that has a result.
    static const Definitions read = [] {
        // The spelling "Sharpnening" stands both as a key and under "spellings", so the two must
        // be changed together.
        const auto declarations = nlohmann::json::parse(R"({
          "modules": [{
            "module": "QxWaymarkTest",
            "reports": [
              { "event": ["Import", "View"], "about": "the import dialog",
                "value": { "kind": "label", "labels": ["Open", "Import", "Cancel"] } },
              { "event": ["Develop", "Presets"], "about": "a preset applied",
                "value": { "kind": "text", "of": "the preset's folder and title", "asReceived": true } },
              { "event": ["ModuleChange", { "kind": "identifier", "of": "the module left", "asReceived": true }],
                "about": "a module change",
                "value": { "kind": "identifier", "of": "the module entered", "lacksPrefix": "qx." } },
              { "group": ["OmGeneral", "MemoryUsage", "MemoryUsageDetails"], "about": "the memory used",
                "keys": [["RealMemoryUsed", { "kind": "rounded", "rounding": "two decimals", "decimals": 2,
                                              "differsByMachine": true }],
                         ["Sharpnening", { "kind": "bucket", "buckets": ["few", "many"], "also": ["NOVALUE"] }]] },
              { "group": ["Library", "PublishService", { "kind": "identifier", "of": "the notified key" }],
                "about": "a publish service",
                "keys": [["ServiceName", { "kind": "text", "of": "the service's name", "asReceived": true }],
                         ["Count", { "kind": "number", "integer": true }]],
                "variableKeys": [{ "kind": "identifier", "of": "a setting" }, { "kind": "label", "labels": ["On", "Off"] }] }
            ],
            "subscriptions": [{ "namespace": "Import", "key": "open", "handler": "importOpenHandler",
                                "persistent": true, "reads": "nothing: the dialog opened" }]
          }],
          "spellings": ["Sharpnening"]
        })");
        Definitions out;
        std::string error;
        EXPECT_TRUE(readDefinitions(declarations, out, error)) << error;
        return out;
    }();
    return read;
}

using Command = std::function<int(const std::string&, std::ostream&, std::ostream&)>;

// Brings commands with different options to one signature, so a test can loop over them and use
// the name to say which failed. checkJournal is not among them; check() runs it.
inline const std::vector<std::pair<std::string, Command>>& commands() {
    static const std::vector<std::pair<std::string, Command>> all = {
        {"show", [](const std::string& j, std::ostream& o, std::ostream& e) { return showJournal(showing(j), o, e); }},
        {"show --json",
         [](const std::string& j, std::ostream& o, std::ostream& e) {
             ShowOptions options = showing(j);
             options.json = true;
             return showJournal(options, o, e);
         }},
        {"summary",
         [](const std::string& j, std::ostream& o, std::ostream& e) {
             SummaryOptions options;
             options.journal = j;
             return summarizeJournal(options, o, e);
         }},
        {"dictionary",
         [](const std::string& j, std::ostream& o, std::ostream& e) { return writeDataDictionary(definitions(), j, o, e); }},
    };
    return all;
}

// The status is handed back unchecked, so tests of failing commands can use this too.
inline Outcome show(const ShowOptions& options) {
    std::ostringstream out, err;
    int status = showJournal(options, out, err);
    return {status, out.str(), err.str()};
}

inline Outcome summarize(const std::string& journal) {
    std::ostringstream out, err;
    SummaryOptions options;
    options.journal = journal;
    int status = summarizeJournal(options, out, err);
    return {status, out.str(), err.str()};
}


// Does the same for an entry of commands(), with fresh streams on each call, so nothing carries
// over from one command to the next.
inline Outcome run(const Command& command, const std::string& journal) {
    std::ostringstream out, err;
    const int status = command(journal, out, err);
    return {status, out.str(), err.str()};
}

// For tests that expect success: another status is reported together with the error text, and what
// was written so far is still returned.
inline std::string dictionary(const std::string& journal) {
    std::ostringstream out, err;
    EXPECT_EQ(writeDataDictionary(definitions(), journal, out, err), 0) << err.str();
    return out.str();
}

// Leaves the status to the test, unlike dictionary().
inline Outcome check(const std::string& journal) {
    std::ostringstream out, err;
    int status = checkJournal(definitions(), journal, out, err);
    return {status, out.str(), err.str()};
}

// The dictionary's row of a category and action (or of a key), "" if none.
inline std::string rowOf(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Searching back from position 0 can match only at the start of the line. The first such
        // row wins, so a `start` that also begins an earlier row finds that one; include the text
        // that tells them apart.
        if (line.rfind(start, 0) == 0) return line;
    }
    return {};
}

// Counts newlines, so a last line without one is left out: "a\nb" gives 1.
inline std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A record nested `levels` deep: its object is level 1.
inline std::string nested(int levels) {
    // Each level past the first is one array, so 3 gives "value":[[]]. Use 2 or more: at 1 no
    // value would follow the colon. Writing the text directly needs no JSON value of that depth.
    return R"({"lib":"UsageJournal","fn":"UTLogEvent","value":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

}  // namespace waymark::host::journal_test
