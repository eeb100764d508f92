// The journal commands and the rule for journal lines: what `show`, `summary`
// and `dictionary` make of small journals under tests/fixtures/journals and
// of journals written by the tests.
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
#include "trace.h"

namespace waymark::host {
namespace {

namespace fs = std::filesystem;

// Starts from this source file's own path: the two parent_path() calls turn
// tests/host/journal_view_test.cpp into tests, and the rest leads to tests/fixtures/journals. A
// relative __FILE__ therefore resolves only from the directory it is relative to. An empty name
// gives the directory itself, which one case uses as a journal that cannot be read.
fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "journals" / name;
}

// A journal written from lines, in a directory of its own that goes with the
// object.
class TempJournal {
public:
    // Writes the lines as they stand, without checking that they are records, so a test can put
    // any bytes in the file. With lastNewline false only the final newline is left out, as after a
    // write that was cut off. An empty list gives an empty file; the tests that need a FIFO use
    // such an object just for its directory.
    explicit TempJournal(const std::vector<std::string>& lines, bool lastNewline = true) {
        std::string pattern = (fs::temp_directory_path() / "waymark-journal-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer
        // ending in a NUL, which the vector provides.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        dir_ = mkdtemp(buffer.data());
        // The stream is local to the constructor, so it is flushed and closed before any command
        // opens the file. Binary mode keeps each byte as given, which the cases with invalid UTF-8
        // and exact line lengths rely on.
        std::ofstream out(path(), std::ios::binary);
        // Every line but the last gets its newline whatever the flag says. For two lines and
        // lastNewline false the file holds "first\nsecond".
        for (std::size_t i = 0; i < lines.size(); ++i) out << lines[i] << (i + 1 < lines.size() || lastNewline ? "\n" : "");
    }
    // The overload with an error code reports a failed removal there instead of throwing, which
    // matters in a destructor: an exception leaving it would end the test program.
    ~TempJournal() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The object owns its directory. A copy would remove it on destruction while the other object
    // still hands out a path into it.
    TempJournal(const TempJournal&) = delete;
    TempJournal& operator=(const TempJournal&) = delete;
    std::string path() const { return (dir_ / "journal.jsonl").string(); }

private:
    fs::path dir_;
};

// The library's dump() gives compact JSON with line breaks inside texts escaped, so a record is
// one line whatever the value holds. Its objects keep their keys sorted, so the line starts with
// "action" and not with "lib"; tests that cut a line short cut this order. The value may be any
// JSON, though most callers pass a text.
std::string event(const std::string& category, const std::string& action, const nlohmann::json& value) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTLogEvent"}, {"category", category}, {"action", action},
                          {"value", value}}
        .dump();
}

// Opens a group under an id which later key() lines refer to. The id is written as a bare number,
// as in "group":1, and one test below replaces exactly that piece of text to give the same record
// another id.
std::string group(const std::string& category, const std::string& subcategory, const std::string& name, int id) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTNewDataGroup"}, {"category", category},
                          {"subcategory", subcategory}, {"name", name}, {"group", id}}
        .dump();
}

// A key names its group by the id alone, not by category or name. What it belongs to thus depends
// on the lines before it, and the order of group() and key() in a test's list matters.
std::string key(int id, const std::string& key, const nlohmann::json& value) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTAddToGroup"}, {"group", id}, {"key", key}, {"value", value}}
        .dump();
}

// Leaves every other option at its default, so the caller sets json or colour on the result when
// it needs them. With an empty category show prints all kinds of record, not just events and
// groups.
ShowOptions showing(const std::string& journal, const std::string& category = "") {
    ShowOptions options;
    options.journal = journal;
    options.category = category;
    return options;
}

// Keeps the exit status and both streams apart, since the tests check that data goes to standard
// output and that warnings and errors go to standard error.
struct Outcome {
    int status;
    std::string out, err;
};

// A few definitions as the toolkit declares them, one of each shape: a
// fixed event, events with a varying name, groups with fixed and varying
// keys and names, and a subscription.
const Definitions& definitions() {
    // Read once, at the first call, and shared by all tests. A failure to read is therefore
    // reported in whichever test calls first, and the later ones work with whatever was filled in
    // by then.
    static const Definitions read = [] {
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
        // readDefinitions fills its second argument and explains a refusal in the third. EXPECT is
        // used because the lambda returns a value, and the ASSERT macros compile only where the
        // function returns void.
        Definitions out;
        std::string error;
        EXPECT_TRUE(readDefinitions(declarations, out, error)) << error;
        return out;
    }();
    return read;
}

using Command = std::function<int(const std::string&, std::ostream&, std::ostream&)>;

// Gives commands with different option types one signature, so that a rule for journal lines can
// be tried on each of them in one loop. The check of the dictionary is left out, because it ends
// with status 1 on findings where these end with 0; the test that wants it adds it to a copy.
const std::vector<std::pair<std::string, Command>>& commands() {
    static const std::vector<std::pair<std::string, Command>> all = {
        {"show", [](const std::string& j, std::ostream& o, std::ostream& e) { return showJournal(showing(j), o, e); }},
        {"show --json",
         [](const std::string& j, std::ostream& o, std::ostream& e) {
             // showing() gives the table form, so the JSON form is switched on here. It is listed
             // as a command of its own because the two forms write their output differently but
             // must judge lines alike.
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

// Runs the command in this process with string streams in place of the terminal, so the text can
// be compared exactly. The tests that depend on real descriptors start the host program instead.
Outcome show(const ShowOptions& options) {
    std::ostringstream out, err;
    int status = showJournal(options, out, err);
    return {status, out.str(), err.str()};
}

Outcome summarize(const std::string& journal) {
    std::ostringstream out, err;
    SummaryOptions options;
    options.journal = journal;
    int status = summarizeJournal(options, out, err);
    return {status, out.str(), err.str()};
}


// The counterpart of show() and summarize() for an entry of commands(), where the options are
// already bound inside the callable.
Outcome run(const Command& command, const std::string& journal) {
    std::ostringstream out, err;
    const int status = command(journal, out, err);
    return {status, out.str(), err.str()};
}

// For tests that only look at the text: a status other than 0 fails the test here, with the error
// output as the explanation, so the callers need not check it.
std::string dictionary(const std::string& journal) {
    std::ostringstream out, err;
    EXPECT_EQ(writeDataDictionary(definitions(), journal, out, err), 0) << err.str();
    return out.str();
}

// Returns the status instead of expecting 0, because findings are a regular result of the check
// and come back as status 1.
Outcome check(const std::string& journal) {
    std::ostringstream out, err;
    int status = checkJournal(definitions(), journal, out, err);
    return {status, out.str(), err.str()};
}

// The dictionary's row of a category and action (or of a key), "" if none.
std::string rowOf(const std::string& text, const std::string& start) {
    // rfind with position 0 can match only at the start of the line, so this is a test for a
    // prefix. The first matching row wins, and a caller that expects no row compares with the
    // empty text. The callers end their prefix with " |", so that a name which merely starts the
    // same way does not match.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0) return line;
    }
    return {};
}

// Counts newlines, so a last line without one would not be counted.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A record nested `levels` deep: its object is level 1.
std::string nested(int levels) {
    // With 64 levels the object is the first and 63 nested arrays are the rest. The argument must
    // be at least 2: at 1 the value would be missing, and at 0 the count of brackets would wrap
    // round to a huge size.
    return R"({"lib":"UsageJournal","fn":"UTLogEvent","value":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

// ---------------------------------------------------------------------------
// The rule for journal lines, the same in every command and in host.journal()
// ---------------------------------------------------------------------------

TEST(JournalLines, WhatIsNoJournalGivesOneLineAndStatus2InEveryCommand) {
    // Each file is paired with a piece of the message that must close the error output. The empty
    // name stands for the directory of the fixtures. A first line that is no record ends the
    // reading, unlike the same fault further down, which is only skipped.
    const std::pair<const char*, const char*> cases[] = {
        {"missing.jsonl", "missing.jsonl: No such file or directory"},
        {"", ": Is a directory"},
        {"empty.jsonl", "empty.jsonl is empty"},
        {"blank.jsonl", "blank.jsonl is empty"},
        {"array.jsonl", "array.jsonl, line 1: not a journal record"},
        {"no_fn.jsonl", "no_fn.jsonl, line 1: not a journal record"},
        {"text.txt", "text.txt, line 1: not JSON"},
        {"only_truncated.jsonl", "only_truncated.jsonl holds no record"},
        {"deep.jsonl", "deep.jsonl, line 1: not a journal record (nested more than 64 levels deep)"},
    };
    // dictionary --check too, which otherwise has its findings to say.
    auto all = commands();
    // Added to the local copy made just above, so the shared list of commands stays as it is for
    // the other tests.
    all.emplace_back("dictionary --check",
                     [](const std::string& j, std::ostream& o, std::ostream& e) { return checkJournal(definitions(), j, o, e); });
    for (const auto& [file, message] : cases) {
        for (const auto& [name, command] : all) {
            SCOPED_TRACE(name + " " + file);
            const Outcome outcome = run(command, fixture(file).string());
            // Status 2 stands for a journal that could not be used. Standard output must be empty
            // with it, so that a caller who redirects the output does not get a heading or an
            // empty array that looks like a result.
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            // The last line says why; lines skipped on the way are warnings.
            const std::string last = outcome.err.substr(outcome.err.rfind('\n', outcome.err.size() - 2) + 1);
            // The search for the newline starts before the closing one, so it finds the end of the
            // line before the last. When there is only one line it finds nothing, npos + 1 wraps
            // to 0, and the whole text is taken.
            EXPECT_NE(last.find(message), std::string::npos) << outcome.err;
            EXPECT_EQ(last.rfind("waymark-host: ", 0), 0u) << outcome.err;
            // The closing line must be the error itself. Without this check a mere warning about a
            // skipped line, followed by nothing, could pass for the explanation.
            EXPECT_EQ(last.find("warning"), std::string::npos) << outcome.err;
        }
    }
}

// One damaged journal. The warning is compared from its first character on, right after the
// journal's path, but may be given only in part, so a case can leave out the ending that it does
// not care about.
struct SkippedLine {
    const char* name;
    std::vector<std::string> lines;
    bool lastNewline;
    std::string warning;  // about line 2
};

// A line that is no record is skipped with a warning naming it, wherever it
// is: a full disk tears a line in the middle, a crash the last one.
TEST(JournalLines, ALineThatIsNoRecordIsSkippedWithAWarningNamingIt) {
    // Two good records stand around the damaged line. Both must still be read, which shows that
    // the reader finds its way back at the next newline.
    const std::string first = event("Import", "View", "Open"), last = event("Develop", "Basic", "Exposure");
    // In the first case the torn record and the whole record after it share one line, as when a
    // write fails before its newline and the next one goes on from there. Both are lost, because a
    // line is judged as a whole. The last case has no third line: it cuts the second record after
    // 30 characters and leaves out the newline.
    const SkippedLine cases[] = {
        {"torn in the middle by a full disk",
         {first, R"({"lib":"UsageJournal","fn":"UTNewDataGroup","handle")" + last, last}, true, "line 2: not JSON; line skipped"},
        {"not JSON", {first, "not json at all", last}, true, "line 2: not JSON; line skipped"},
        {"an array", {first, "[" + last + "]", last}, true, "line 2: not a journal record"},
        {"no fn", {first, R"({"lib":"UsageJournal"})", last}, true, "line 2: not a journal record"},
        {"fn not a text", {first, R"({"lib":"UsageJournal","fn":7})", last}, true, "line 2: not a journal record"},
        {"two records on one line", {first, last + last, last}, true, "line 2: not JSON"},
        {"a number too large", {first, R"({"lib":"UsageJournal","fn":"x","n":1e400})", last}, true,
         "line 2: not JSON (a number out of range or malformed); line skipped"},
        {"an integer past 2^64", {first, R"({"lib":"UsageJournal","fn":"x","n":18446744073709551616})", last}, true,
         "line 2: not JSON (a number out of range or malformed)"},
        {"invalid UTF-8", {first, "{\"lib\":\"UsageJournal\",\"fn\":\"x\xff\"}", last}, true,
         "line 2: not JSON (not valid UTF-8)"},
        {"a field named twice", {first, R"({"lib":"UsageJournal","fn":"UTLogEvent","value":"a","value":"b"})", last}, true,
         "line 2: not a journal record (the field \"value\" appears twice); line skipped"},
        {"lib named twice, past the indexed fields",
         {first, R"({"lib":"host","fn":"error",)" + [] {
              // Twenty filler fields follow "lib" and "fn", so the second "lib" is the 23rd field
              // of the record. A repeat must be noticed that far down too, and not just among the
              // first few fields.
              std::string fields;
              for (int i = 0; i < 20; ++i) fields += "\"f" + std::to_string(i) + "\":" + std::to_string(i) + ",";
              return fields;
          }() + R"("lib":"x"})", last},
         true, "line 2: not a journal record (the field \"lib\" appears twice)"},
        {"longer than 8 MiB", {first, R"({"lib":"UsageJournal","fn":"x","v":")" + std::string(8 << 20, 'x') + "\"}", last},
         true, "line 2: longer than 8 MiB; line skipped"},
        {"the last line cut short", {first, last.substr(0, 30)}, false, "line 2: incomplete last line skipped"},
    };
    for (const auto& c : cases) {
        // The constructor writes the file once per case, and all commands then read the same one.
        // None of them may change it.
        TempJournal journal(c.lines, c.lastNewline);
        for (const auto& [name, command] : commands()) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            const Outcome outcome = run(command, journal.path());
            EXPECT_EQ(outcome.status, 0);
            // The warning must open the error output, with the program's name, the journal's path
            // and the number of the line, so that a user can find the line in the file.
            EXPECT_EQ(outcome.err.rfind("waymark-host: warning: journal " + journal.path() + ", " + c.warning, 0), 0u)
                << outcome.err;
            // The search from position 10 skips most of the opening "waymark-host: " and finds the
            // first "warning", the reverse search finds the last. When the two positions are equal
            // there is just one; the check above has already ruled out that there is none.
            EXPECT_EQ(outcome.err.find("warning", 10), outcome.err.rfind("warning")) << "one warning";
        }
        // The summary says what it could not count, as --check finds it.
        EXPECT_NE(summarize(journal.path()).out.find("1 line of the journal could not be read"), std::string::npos)
            << c.name;
        // host.journal() reads by the same rule.
        const JournalReadResult read = readJournal(journal.path());
        // Just the damaged line is missing: two records remain of three lines, and one of two in
        // the case of the line cut short.
        EXPECT_EQ(read.records.size(), c.lines.size() - 1) << c.name;
        // ASSERT leaves the test here if the count is wrong, because the next line indexes the
        // first warning.
        ASSERT_EQ(read.warnings.size(), 1u) << c.name;
        EXPECT_NE(read.warnings[0].find(c.warning), std::string::npos) << read.warnings[0];
        // A skipped line is a warning and not an error. The error text is kept for a reading that
        // stopped or found nothing.
        EXPECT_EQ(read.error, "");
    }
}

// The toolkit passes on texts of the host, so a line of a few MiB (a long
// tooltip) is one it can write: every command reads it, and counts it.
TEST(JournalLines, ALineOfAFewMiBIsReadByEveryCommand) {
    // 3 MiB is 3,145,728 bytes, well below the limit of 8 MiB that the skipping test goes past, so
    // the two tests hold the limit from both sides.
    const std::string tooltip(3 << 20, 't');
    TempJournal journal({event("Import", "View", "Open"), event("Help", "ToolTips", tooltip)});
    for (const auto& [name, command] : commands()) {
        SCOPED_TRACE(name);
        const Outcome outcome = run(command, journal.path());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_NE(summarize(journal.path()).out.find("2 usage events in 2 categories"), std::string::npos);
    EXPECT_EQ(readJournal(journal.path()).records.size(), 2u);
    const Outcome checked = check(journal.path());
    EXPECT_NE(checked.out.find(": 2 events, 0 groups, 0 keys checked; "), std::string::npos) << checked.out;
}

TEST(JournalLines, ManySkippedLinesAreNamedUpToALimitThenCounted) {
    std::vector<std::string> lines = {event("Import", "View", "Open")};
    for (int i = 0; i < 30; ++i) lines.push_back("garbage");
    TempJournal journal(lines);
    const Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lineCount(outcome.err), 21u) << outcome.err;
    EXPECT_NE(outcome.err.find(", line 21: not JSON"), std::string::npos);
    EXPECT_EQ(outcome.err.find(", line 22: not JSON"), std::string::npos);
    EXPECT_NE(outcome.err.find("30 lines skipped in all, 10 of them not named above"), std::string::npos) << outcome.err;
}

// 64 levels are a record; the first line deeper stops the reading, however
// long it is (a line of a hundred thousand brackets stops at the 65th), and
// nothing after it is read.
TEST(JournalLines, ALineNestedTooDeepStopsTheReading) {
    const std::string tooDeep = "journal.jsonl, line 2: not a journal record (nested more than 64 levels deep)";
    // The flag says whether the reading goes on past the line: with true each command ends with 0,
    // with false it stops with 2. The pair nested(64) and nested(65) marks the exact border.
    // Brackets inside a text do not count as levels, so a hundred of them are no obstacle.
    const std::pair<std::string, bool> cases[] = {
        {nested(64), true},
        {nested(65), false},
        {R"({"lib":"UsageJournal","fn":"x","v":")" + std::string(100, '[') + R"("})", true},  // brackets in a text
        {std::string(100000, '['), false},
        {std::string(2 << 20, '['), false},  // past the length limit too
        {R"({"lib":"UsageJournal","fn":"x","v":[)" + std::string(1, '{') + [] {
             // 200,000 brace pairs open and close side by side at level 4. A count of opening
             // brackets alone would be far past 64, so the depth has to come down again at each
             // closing one.
             std::string many;
             for (int i = 0; i < 200000; ++i) many += i ? ",{}" : "{}";
             return many;
         }() + "}]}", true},
    };
    for (const auto& [line, accepted] : cases) {
        // Only the start of the line goes into the trace, since a failure message would otherwise
        // carry up to two million brackets.
        SCOPED_TRACE(line.substr(0, 60));
        TempJournal journal({event("Import", "View", "Open"), line, event("Develop", "Basic", "Exposure")});
        for (const auto& [name, command] : commands()) {
            SCOPED_TRACE(name);
            const Outcome outcome = run(command, journal.path());
            if (accepted) {
                EXPECT_EQ(outcome.status, 0) << outcome.err;
            } else {
                EXPECT_EQ(outcome.status, 2);
                EXPECT_NE(outcome.err.find(tooDeep), std::string::npos) << outcome.err;
                EXPECT_EQ(outcome.out.find("Exposure"), std::string::npos) << "read past the line";
            }
        }
        // The same border for the function behind host.journal(): its error names the line exactly
        // when the commands stop, and otherwise does not mention the depth.
        const JournalReadResult read = readJournal(journal.path());
        EXPECT_EQ(read.error.find(tooDeep) != std::string::npos, !accepted) << read.error;
    }
}

// The disk-full tear of a real journal: everything around it is read.
TEST(JournalLines, ATornLineInTheMiddleLosesOnlyItself) {
    const Outcome outcome = summarize(fixture("torn_middle.jsonl").string());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("2 usage events in 2 categories"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("torn_middle.jsonl, line 3: not JSON; line skipped"), std::string::npos);
}

// Records that lack the fields their kind has, or hold other types there,
// are shown as absent; nothing reads past what the record holds.
TEST(JournalLines, RecordsWithoutTheirFieldsAreReadAsAbsent) {
    for (const auto& [name, command] : commands()) {
        SCOPED_TRACE(name);
        const Outcome outcome = run(command, fixture("missing_fields.jsonl").string());
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err.find("waymark-host: waymark"), std::string::npos);
    }
    // Two forms of a field that is not as expected: a record of display names without its names
    // reads "(none)", and a value that is an object is shown as its compact JSON instead of being
    // refused.
    const Outcome shown = show(showing(fixture("missing_fields.jsonl").string()));
    EXPECT_NE(shown.out.find("display names (none)  status 0"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("{\"nested\":[1,2]}"), std::string::npos) << shown.out;
}

// What a journal holds is outside text: no control character of it reaches
// the terminal as it is, in any command, on either stream.
TEST(JournalLines, ControlCharactersFromTheJournalAreEscapedEverywhere) {
    // Returns the position of the first raw control character, or npos when there is none, so that
    // a comparison with npos states the rule. The newline is let through because the commands end
    // their own lines with it.
    const auto rawControl = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
            // The C1 controls U+0080 to U+009F take two bytes in UTF-8, 0xC2 and then 0x80 to
            // 0x9F; U+009B, for example, is C2 9B. Testing single bytes would not do, since bytes
            // in that range also occur inside ordinary characters. The length is tested first, so
            // a 0xC2 at the very end does not read past the text.
            if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                static_cast<unsigned char>(text[i + 1]) >= 0x80)
                return i;
        }
        return std::string::npos;
    };
    for (const auto& [name, command] : commands()) {
        SCOPED_TRACE(name);
        const Outcome outcome = run(command, fixture("escapes.jsonl").string());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(rawControl(outcome.out), std::string::npos) << outcome.out;
        EXPECT_EQ(rawControl(outcome.err), std::string::npos) << outcome.err;
    }
    const Outcome shown = show(showing(fixture("escapes.jsonl").string()));
    // A value is quoted with JSON's escapes; a message keeps its text, its
    // controls made visible.
    EXPECT_NE(shown.out.find(R"("Open\u001b]0;owned\u0007\u001b[2J\u009b31m\u007f")"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(R"(ERROR   boom\e]0;owned\x07\e[2J\u{9B}31m\x7F  (+1 lines: --json))"), std::string::npos)
        << shown.out;
    ShowOptions json = showing(fixture("escapes.jsonl").string());
    json.json = true;
    const auto all = nlohmann::json::parse(show(json).out);
    // Parsing undoes the escapes, so equality with the raw bytes shows that the JSON form lost
    // nothing. The literal is split before "31m" because a hexadecimal escape takes every hex
    // digit that follows: unsplit, the 3 and the 1 would become part of \x9b.
    EXPECT_EQ(all[1]["value"], "Open\x1b]0;owned\x07\x1b[2J\xc2\x9b" "31m\x7f") << "JSON keeps the text, escaped";
}

// ---------------------------------------------------------------------------
// show
// ---------------------------------------------------------------------------

TEST(ShowJournal, TableInCallOrderWithGroupsAssembled) {
    Outcome outcome = show(showing(fixture("session.jsonl").string()));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              "line  what    category                  action / key                      value\n"
              "   1  call    CorvanePIP load\n"
              "   2  names   display names \" Help Improve Oakmere\"  status 0\n"
              "   3  start   improvement program started\n"
              "                                        product family                    KX\n"
              "                                        product                           Oakmere\n"
              "                                        version                           13.1\n"
              "                                        build                             202612181432\n"
              "                                        language                          en_US\n"
              "                                        policy flag                       -1\n"
              "                                        main window                       65552\n"
              "                                        module directory                  /opt/oakmere/bin\n"
              "                                        product code                      OM4\n"
              "                                        participation                     0\n"
              "                                        person id                         NOPERSONGUID@CorvaneID\n"
              "                                        second person id                  NOPERSONGUID@CorvaneID\n"
              "                                        reserved pointer                  0\n"
              "                                        reserved number                   4\n"
              "                                        reserved flag                     true\n"
              "   4  call    UsageJournal load\n"
              "   5  group   Import · ImportInfo · ImportDetails  #1\n"
              "   6                                    SourceType                        Card\n"
              "  10                                    TypeOfImport                      Copy  (added later)\n"
              "   7  event   Import                    View                              Open\n"
              "   8  group   WM Reserved · WM Reserved · MonitorResolution  #2\n"
              "   9                                    ResolutionType                    1920x1080\n"
              "  11  event   Develop                   Basic                             Exposure\n"
              "  12  event   Develop                   Presets                           \" Leading space\"\n"
              "  13  event   Library                   View                              (absent)\n"
              "  14  ERROR   scripts/trackers/QxWaymarkDevelop.lua:12: attempt to index a nil value  (+2 lines: --json)\n"
              "  15  DIALOG  Hello!\n"
              "              First line.\n"
              "              Second line.\n"
              "  16  group   (never opened)  #7\n"
              "  16                                    Orphan                            x\n"
              "  17  call    CorvanePIP CorvanePIPTerminate\n");
}

TEST(ShowJournal, ALoadOfTheUsageLogStartsGroupIdsAfresh) {
    const Outcome outcome = show(showing(fixture("reload.jsonl").string()));
    EXPECT_EQ(outcome.status, 0);
    // The journal loads the usage log a second time and then adds a key to id 1. The group that
    // had this id before the load is closed by it, so the key must not join the earlier group and
    // is shown as belonging to none.
    EXPECT_NE(outcome.out.find("   6  group   (never opened)  #1\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("HierarchyDepth"), std::string::npos) << outcome.out;
}

// A group is one group by the value of its id: 1, 1.0 and 1e0 are one, the
// text "1" another; the largest unsigned id is shown as it is.
TEST(ShowJournal, GroupIdsAreNumbersByTheirValue) {
    const Outcome outcome = show(showing(fixture("group_ids.jsonl").string()));
    EXPECT_EQ(outcome.status, 0);
    // This is 2^64 - 1, the largest unsigned 64-bit number. A double cannot hold it and would
    // round it up to 18446744073709551616, so the id has to be kept as an integer on its way to
    // the output.
    EXPECT_NE(outcome.out.find("CollectionDetails  #18446744073709551615\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("ImportDetails  #1\n"
                               "   5                                    SourceType                        Card\n"
                               "   6                                    TypeOfImport                      Copy\n"),
              std::string::npos)
        << outcome.out;
    // The quotes stay in the heading, so that a reader can tell the text "1" from the number 1,
    // just as the matching does.
    EXPECT_NE(outcome.out.find("(never opened)  #\"1\"\n"), std::string::npos) << outcome.out;
    // A record with a field named twice is none: readers differ on which
    // copy counts.
    EXPECT_EQ(outcome.out.find("event   Import "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("line 8: not a journal record (the field \"category\" appears twice); line skipped"),
              std::string::npos)
        << outcome.err;
}

TEST(ShowJournal, CategoryKeepsOnlyItsEventsAndGroups) {
    ShowOptions options = showing(fixture("session.jsonl").string(), "Import");
    Outcome outcome = show(options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("ImportDetails"), std::string::npos);
    // The record of a key carries no category of its own. The filter has to go by the group that
    // its id refers to, even when the key comes after other events.
    EXPECT_NE(outcome.out.find("TypeOfImport"), std::string::npos) << "a later key stays with its group";
    // Besides the other categories, whole kinds of record must go: errors, dialogs, calls and the
    // program's start have no category, so none of them can match.
    for (const char* absent : {"Develop", "MonitorResolution", "ERROR", "DIALOG", "start", "call"}) {
        EXPECT_EQ(outcome.out.find(absent), std::string::npos) << absent;
    }

    options.category = "Slideshow";
    outcome = show(options);
    // Status 1 means that the journal was read but held nothing of the category, as against 2 for
    // a journal that cannot be read. The message goes to standard error and the output stays
    // empty.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "waymark-host: no events or data groups of category Slideshow in " + options.journal + "\n");
}

TEST(ShowJournal, JsonKeepsEveryFieldAndAssemblesGroups) {
    ShowOptions options = showing(fixture("session.jsonl").string());
    options.json = true;
    Outcome outcome = show(options);
    ASSERT_EQ(outcome.status, 0);
    auto all = nlohmann::json::parse(outcome.out);
    std::vector<std::string> kinds;
    for (const auto& e : all) kinds.push_back(e["kind"]);
    // The order fixes the positions used below: entry 2 is the start of the program, 4 the import
    // group, 9 the event without a value, 10 the error and 12 the group that was not opened. A
    // change to the fixture moves them.
    EXPECT_EQ(kinds, (std::vector<std::string>{"call", "display-names", "program-start", "call", "group", "event", "group",
                                               "event", "event", "event", "error", "dialog", "group", "call"}));
    EXPECT_EQ(all[2]["arguments"][7], (nlohmann::json{{"name", "module directory"}, {"value", "/opt/oakmere/bin"}}));
    EXPECT_EQ(all[4]["keys"][1],
              (nlohmann::json{{"key", "TypeOfImport"}, {"value", "Copy"}, {"line", 10}, {"late", true}}));
    EXPECT_TRUE(all[9]["value"].is_null());
    // The table shows only the first line of this message and says how many more there are; the
    // JSON form must hold all of it.
    EXPECT_NE(all[10]["message"].get<std::string>().find("stack traceback"), std::string::npos);
    EXPECT_FALSE(all[12]["opened"].get<bool>());
    EXPECT_EQ(all[12]["group"], 7);
}

// A group is held back only so long: a key that comes later is shown at its
// own line, naming its group, and what came between was shown already.
TEST(ShowJournal, AKeyLongAfterItsGroupIsShownAtItsOwnPlace) {
    std::vector<std::string> lines = {group("Library", "Sync", "AutoSyncCollection", 1), key(1, "CollectionCreated", "a")};
    for (std::size_t i = 0; i < kHeldLines; ++i) lines.push_back(event("Develop", "Basic", "Exposure"));
    lines.push_back(key(1, "CollectionCreated", "b"));
    TempJournal journal(lines);
    const Outcome table = show(showing(journal.path()));
    const std::string late = "CollectionCreated                 b  (added later to #1 AutoSyncCollection)\n";
    EXPECT_NE(table.out.find(late), std::string::npos) << table.out.substr(table.out.size() - 400);
    // The first and the last place of the word are the same, so there is one heading. A late key
    // must not print the group again.
    EXPECT_EQ(table.out.find("group"), table.out.rfind("group")) << "the group is shown once";
    // Its place in the output is after the last of the events, since those were written while the
    // reading went on and cannot be moved any more.
    EXPECT_GT(table.out.find(late), table.out.rfind("Exposure"));

    ShowOptions options = showing(journal.path());
    options.json = true;
    const auto all = nlohmann::json::parse(show(options).out);
    // In the JSON form such a key is an entry of its own, of kind "key", with the group's id to
    // join it by. The group's own entry was already written and cannot take it in.
    EXPECT_EQ(all.back(), (nlohmann::json{{"line", kHeldLines + 3}, {"kind", "key"}, {"group", 1},
                                          {"key", "CollectionCreated"}, {"value", "b"}, {"late", true}}));
}

// show writes as it reads: the first lines are out while the journal is
// still being written.
TEST(ShowJournal, PrintsBeforeTheJournalEnds) {
    // Serves only for its directory, which is removed with everything in it when the test ends.
    // The journal read here is a FIFO created beside the empty file.
    TempJournal dir({});
    const std::string fifo = dir.path() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    // The program runs as a process of its own because the test is about what leaves it while it
    // still waits for input. A string stream in this process could not show that.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        execl(WAYMARK_HOST_EXE, WAYMARK_HOST_EXE, "show", fifo.c_str(), static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit skips the exit handlers and
        // buffers copied from the test program, which would otherwise run or be written twice; 127
        // then fails the status check at the end.
        _exit(127);
    }
    // The parent must give up its copy of the writing end. The draining loop below ends when read
    // returns 0, which happens only once no process holds that end open.
    close(output[1]);
    // Opening a FIFO for writing waits until someone has opened it for reading, so this line also
    // waits for the child to start and reach its journal.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::string lines;
    // A line is about 95 bytes, so the whole comes to some 190 KB, more than a program would hold
    // back in an ordinary output buffer.
    for (int i = 0; i < 2000; ++i) lines += event("Import", "View", "Open " + std::to_string(i)) + "\n";
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The journal is not at its end (the writer is still open), yet the
    // first lines come.
    char buffer[256];
    // This read waits for output while the journal is still open. A program that printed only at
    // the end would leave both sides waiting for each other, and the test would hang here instead
    // of failing.
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    EXPECT_GT(got, 0);
    // A failed read returns -1, which as a length would become a huge number; std::max turns it
    // into an empty text, and the check fails in the normal way.
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))).find("line"), std::string::npos);
    // Closing the only writer is what the child sees as the end of the journal.
    close(writer);
    // The rest is read and thrown away, because the child would block on a full pipe, or be killed
    // by a signal if the reading end were closed while it still wrote.
    while (read(output[0], buffer, sizeof buffer) > 0) {
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(fifo.c_str());
}

// What `summary` writes on standard error while it reads a journal whose
// second line comes `pause` after its first, with standard error on a
// terminal (a pseudo-terminal) or on a pipe.
std::string errorsOfASlowRead(bool terminal, std::chrono::milliseconds pause) {
    // The function returns a text, so its checks are EXPECT and not ASSERT, and it goes on after a
    // failure. The object again lends only its directory.
    TempJournal dir({});
    const std::string fifo = dir.path() + ".fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int master = -1, slave = -1, errors[2] = {-1, -1};
    // The program tells a terminal from a pipe by the descriptor it is given. A pseudo-terminal's
    // slave end counts as a terminal, and what is written to it can be read at the master end.
    if (terminal) EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    else EXPECT_EQ(pipe(errors), 0);
    const int errorEnd = terminal ? slave : errors[1], readEnd = terminal ? master : errors[0];
    const pid_t child = fork();
    if (child == 0) {
        dup2(errorEnd, STDERR_FILENO);
        // The summary itself is of no interest and goes to the null device, so that only what is
        // written to standard error comes back to the test.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(WAYMARK_HOST_EXE, WAYMARK_HOST_EXE, "summary", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // As long as this process held the end that the child writes to, the reading loop would not
    // come to its end after the child had gone.
    close(errorEnd);
    const int writer = open(fifo.c_str(), O_WRONLY);
    const std::string first = event("Import", "View", "Open") + "\n", second = event("Import", "View", "Close") + "\n";
    EXPECT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // The pause falls while the child waits for the second line, so the time it takes to read is
    // set by the test and not by the speed of the machine. It starts after the FIFO was opened at
    // both ends.
    std::this_thread::sleep_for(pause);
    EXPECT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(writer);
    std::string text;
    char buffer[256];
    // A pseudo-terminal's master reads EIO once the child has gone.
    for (ssize_t got; (got = read(readEnd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(readEnd);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unlink(fifo.c_str());
    return text;
}

// A bar on a terminal once a read has taken more than a second, erased at
// the end; none for a short read, and none when standard error is no
// terminal.
TEST(JournalProgress, ABarOnATerminalForALongReadOnly) {
    // 1300 milliseconds are past the one second after which a bar may appear, with some margin for
    // the timing of the child.
    const std::string drawn = errorsOfASlowRead(true, std::chrono::milliseconds(1300));
    EXPECT_NE(drawn.find("\rread 0 MB"), std::string::npos) << drawn;
    // The last four characters must be a carriage return and the escape sequence ESC [ K, which
    // clears the line from the cursor on. That leaves the terminal's line empty for whatever is
    // printed next.
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << "the bar is erased at the end";
    // The two further calls each change one condition: first the read is short though on a
    // terminal, then it is long but on a pipe. Nothing at all may be written in either case, so a
    // log file holds no traces of a bar.
    EXPECT_EQ(errorsOfASlowRead(true, std::chrono::milliseconds(0)), "");
    EXPECT_EQ(errorsOfASlowRead(false, std::chrono::milliseconds(1300)), "");
}

TEST(ShowJournal, ColourOnlyWhenAsked) {
    ShowOptions options = showing(fixture("session.jsonl").string());
    EXPECT_EQ(show(options).out.find('\033'), std::string::npos);
    options.colour = true;
    Outcome coloured = show(options);
    // ESC [31m switches to red and must stand directly before the word. The call before this one
    // checks that the same journal gives no escape character at all by default.
    EXPECT_NE(coloured.out.find("\033[31mERROR"), std::string::npos);
    // No descriptor has the number -1, so this asks about something that cannot be a terminal,
    // whatever the test's own output is connected to.
    EXPECT_FALSE(colourFor(-1)) << "not a terminal";
}

// ---------------------------------------------------------------------------
// summary
// ---------------------------------------------------------------------------

TEST(SummarizeJournal, CountsValuesAndKeySets) {
    // Eight presets and a repeat of the first make nine events with eight different values. The
    // summary counts the nine, lists five values and says "+3 more", so the repeat raises the
    // count but is not listed again.
    std::vector<std::string> lines;
    for (int i = 1; i <= 8; ++i) lines.push_back(event("Develop", "Presets", "Preset " + std::to_string(i)));
    lines.push_back(event("Develop", "Presets", "Preset 1"));
    lines.push_back(event("print", "Layout", "Contact Sheet"));
    lines.push_back(group("Library", "PhotoMerge", "PhotoMergeDetails", 1));
    lines.push_back(key(1, "PhotoMergeType", "HDR"));
    lines.push_back(key(1, "QuitStatus", "Cancel"));
    lines.push_back(group("Library", "PhotoMerge", "PhotoMergeDetails", 2));
    lines.push_back(key(2, "PhotoMergeType", "Panorama"));
    lines.push_back(key(2, "ImageCount", "3"));
    lines.push_back(key(2, "QuitStatus", "Commit"));
    // This key comes after the second group was opened, yet belongs to the first, which already
    // has one of that name. What is counted is the number of groups with the key, so QuitStatus
    // stays at two, as many as there are groups, and needs no remark, while ImageCount is marked
    // "(in 1)".
    lines.push_back(key(1, "QuitStatus", "Again"));  // counted once for its group
    // Two groups share a name but not a category. They are one row with a count of 2 and both
    // origins listed, which is why four groups come under two names.
    lines.push_back(group("Develop", "LocalAdjustment", "Crop", 3));
    lines.push_back(group("Touch", "LocalAdjustment", "Crop", 4));
    TempJournal journal(lines);

    Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "What left the machine\n"
              "  10 usage events in 2 categories, 4 data groups under 2 names\n"
              "  improvement program: not started\n"
              "\n"
              "Usage events                             count  values\n"
              "  Develop                                    9\n"
              "    Presets                                  9  \"Preset 1\", \"Preset 2\", \"Preset 3\", \"Preset 4\", "
              "\"Preset 5\" … +3 more\n"
              "  print                                      1\n"
              "    Layout                                   1  \"Contact Sheet\"\n"
              "\n"
              "Data groups                              count  category · subcategory\n"
              "  Crop                                       2  Develop · LocalAdjustment, Touch · LocalAdjustment\n"
              "      keys (none)\n"
              "  PhotoMergeDetails                          2  Library · PhotoMerge\n"
              "      keys PhotoMergeType, QuitStatus, ImageCount (in 1)\n");
}

TEST(SummarizeJournal, LongValuesAreCutBetweenCharacters) {
    // The limit counts bytes, without the ellipsis that marks a cut, and a text of exactly that
    // length stays whole. "Cafés" is six bytes with the accented letter in bytes 4 and 5, so a cut
    // at 4 goes back to 3. Two euro signs of three bytes each, cut at 4, keep one; a single one
    // cut at 1 leaves just the ellipsis.
    const struct {
        const char* text;
        std::size_t limit;
        const char* expected;
    } cases[] = {
        {"Coast", 5, "Coast"},
        {"Coastline", 5, "Coast\u2026"},
        {"Caf\xc3\xa9s", 4, "Caf\u2026"},                 // the cut falls inside the e-acute
        {"\xe2\x82\xac\xe2\x82\xac", 4, "\xe2\x82\xac\u2026"},  // and inside the second euro sign
        {"\xe2\x82\xac", 1, "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortened(c.text, c.limit), c.expected) << c.text;

    // In the summary a cut value stays valid text: no replacement character.
    TempJournal journal({event("Help", "ToolTips", std::string(47, 'x') + "\xc3\xa9 and more")});
    Outcome outcome = summarize(journal.path());
    // The accented letter occupies bytes 48 and 49 of the value. The expected row ends after the
    // 47 plain characters, so the letter is left out whole instead of in half.
    EXPECT_NE(outcome.out.find("\"" + std::string(47, 'x') + "\u2026\""), std::string::npos) << outcome.out;
}

TEST(SummarizeJournal, SaysWhenNothingWasSentAndCountsHostErrors) {
    TempJournal journal({R"({"lib":"CorvanePIP","fn":"load"})", R"({"lib":"host","fn":"error","message":"boom"})"});
    Outcome outcome = summarize(journal.path());
    // A journal with records but without any event or group is a valid result: the summary says so
    // in words, and the status remains 0.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("0 usage events in 0 categories, 0 data groups under 0 names"), std::string::npos);
    EXPECT_NE(outcome.out.find("Nothing was sent"), std::string::npos);
    EXPECT_NE(outcome.out.find("the host recorded 1 script error and showed 0 dialogs"), std::string::npos);
}

// No two texts read alike: a text that looks like another's quoted form,
// or like "(absent)", is quoted itself, so the summary keeps apart what the
// report keeps apart.
TEST(SummarizeJournal, NamesThatWouldReadAlikeAreKeptApart) {
    // Each pair is a text and another that a careless way of printing would show in the same form:
    // a text with quotes of its own beside one that gets them, or the letters of an escape beside
    // the character that the escape stands for.
    const struct {
        std::string a, b;
    } cases[] = {
        {" x", "\" x\""},
        {"(absent)", ""},
        {"\\u{85}", "\xc2\x85"},  // an escape's letters, and the C1 control it stands for
        {"a\\nb", "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_NE(readableText(c.a), readableText(c.b));
        // The groups differ in nothing but the name. If both names were printed or stored alike,
        // the summary would count one name instead of two.
        TempJournal journal({group("Library", "Keys", c.a, 1), group("Library", "Keys", c.b, 2)});
        const Outcome outcome = summarize(journal.path());
        EXPECT_NE(outcome.out.find("2 data groups under 2 names"), std::string::npos) << outcome.out;
    }
    // An absent value and a text that happens to be "(absent)" must differ as well, which is what
    // the overload for an optional is tried on here.
    EXPECT_NE(readableText(std::optional<std::string_view>()), readableText(std::string("(absent)")));
}

// What grows with a journal's variety is kept up to a limit, and the
// summary says when one was reached; counts stay exact. A group of many
// distinct keys costs the same per key as a small one.
TEST(SummarizeJournal, VarietyIsKeptUpToALimitAndSaysSo) {
    std::vector<std::string> lines = {group("Library", "Keys", "ManyKeys", 1)};
    // Five keys more than are kept, all different and all in one group, so the line about the rest
    // must say 5: they are counted though their names are not stored.
    for (std::size_t i = 0; i < kKeysKept + 5; ++i) lines.push_back(key(1, "k" + std::to_string(i), "v"));
    TempJournal journal(lines);
    const Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("… 5 keys more, not listed"), std::string::npos);
    EXPECT_NE(outcome.out.find("Counted in bounded memory"), std::string::npos);
}

// Every group of a load stays open for its keys, however many groups were
// opened since (once, only the last 8,192 were): every command finds the
// group of a late key, and --check finds nothing.
TEST(JournalLines, AKeyFindsItsGroupHoweverManyGroupsWereOpenedSince) {
    constexpr int kGroups = 20000;
    std::vector<std::string> lines;
    for (int id = 1; id <= kGroups; ++id) lines.push_back(group("Library", "PublishService", "x", id));
    // The first group is asked for after 19,999 others were opened, and the next line does the
    // same from the middle. The last group has the largest unsigned 64-bit id, written by hand
    // because the helper takes an int.
    lines.push_back(key(1, "Count", "9"));
    lines.push_back(key(kGroups / 2, "Count", "9"));
    lines.push_back(R"({"lib":"UsageJournal","fn":"UTNewDataGroup","category":"Library","subcategory":"PublishService",)"
                    R"("name":"x","group":18446744073709551615})");
    lines.push_back(R"({"lib":"UsageJournal","fn":"UTAddToGroup","group":18446744073709551615,"key":"Count","value":"1"})");
    TempJournal journal(lines);
    const Outcome summary = summarize(journal.path());
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out.find("never opened"), std::string::npos) << summary.out;
    // The three late keys all carry the same name and go to three different groups. A key that
    // lost its group would lower this number and bring up the words "never opened".
    EXPECT_NE(summary.out.find("Count (in 3)"), std::string::npos) << summary.out;
    const Outcome shown = show(showing(journal.path()));
    EXPECT_EQ(shown.out.find("never opened"), std::string::npos);
    // By now the group's heading was printed long ago, so show places the key at its own line and
    // names the group by id and name.
    EXPECT_NE(shown.out.find("(added later to #1 x)"), std::string::npos);
    const Outcome checked = check(journal.path());
    // Nothing may be found: the group and its Count are declared, the values are whole numbers,
    // and each key has a group. The counts then cover 20,000 groups and the one with the large id.
    EXPECT_EQ(checked.status, 0) << checked.out.substr(0, 300);
    EXPECT_NE(checked.out.find(": 0 events, " + std::to_string(kGroups + 1) + " groups, 3 keys checked; no findings"),
              std::string::npos)
        << checked.out;
}

// A journal's names may be of any length: a table keeps each long one as its
// start and a digest of the whole, long names that start alike stay apart,
// the summary says so, and a long group id still joins its keys.
TEST(SummarizeJournal, LongNamesAreKeptAsTheirStartAndADigestAndSaySo) {
    // The two long actions agree in their first 300 bytes and differ only in the digit added after
    // them. Telling them apart thus takes more than the start that is kept; the digest over the
    // whole name has to do it.
    const std::string start(300, 'a');
    const std::string longKey = std::string(300, 'k') + "1";
    const std::string longName = std::string(300, 'n') + "1";
    const std::string longId = nlohmann::json(std::string(300, 'g')).dump();
    // Takes the line by value and exchanges the number 1 for the long text id, already in its JSON
    // quotes. The line must contain the id 1: otherwise find gives npos and replace throws.
    const auto withId = [&](std::string line) {
        const std::string id = "\"group\":1";
        return line.replace(line.find(id), id.size(), "\"group\":" + longId);
    };
    TempJournal journal({event("Develop", start + "1", "v"), event("Develop", start + "2", "v"),
                         event("Develop", start + "1", "w"), withId(group("Library", "Sync", longName, 1)),
                         withId(key(1, longKey, "v")), withId(key(1, "Short", "v"))});
    const Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    // The expected names are made with the library's own boundedText, so the test does not depend
    // on the form of the digest. The names are wider than their column, so the count follows
    // directly; the first action must have 2 and the second 1.
    for (const std::string& row : {"    " + journal::boundedText(start + "1") + "     2",
                                   "    " + journal::boundedText(start + "2") + "     1",
                                   "  " + journal::boundedText(longName) + "     1",
                                   "      keys " + journal::boundedText(longKey) + ",\n"}) {
        EXPECT_NE(outcome.out.find(row), std::string::npos) << row << "\n" << outcome.out;
    }
    EXPECT_EQ(outcome.out.find(start + "1" + "     "), std::string::npos) << "a long name shown whole";
    // The group's id is itself 300 characters long. Both keys carry the same one, so they must
    // still find their group after the id was shortened.
    EXPECT_EQ(outcome.out.find("never opened"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Names longer than " + std::to_string(journal::kKeptTextBytes) +
                               " bytes are kept and shown as their first bytes"),
              std::string::npos);
}

// Names chosen to collide in a hash cost what other names cost: the
// summary's tables are trees and its counting set is seeded each run, so
// what it prints is the same for every order of the same rows.
TEST(SummarizeJournal, TheTablesDoNotFollowTheJournalsOrder) {
    std::vector<std::string> lines;
    // The fifty actions are all different and spread over seven categories, which gives rows with
    // equal counts. Among those only a fixed rule of sorting can keep the order the same.
    for (int i = 0; i < 50; ++i) lines.push_back(event("C" + std::to_string(i % 7), "A" + std::to_string(i), "v"));
    // Five names come four times each under twenty different ids. The groups get no keys, because
    // turning the list round would put a key before its group and change its meaning.
    for (int i = 0; i < 20; ++i) lines.push_back(group("G", "S", "N" + std::to_string(i % 5), i));
    std::vector<std::string> reversed(lines.rbegin(), lines.rend());
    TempJournal forward(lines), backward(reversed);
    EXPECT_EQ(summarize(forward.path()).out, summarize(backward.path()).out);
}

// ---------------------------------------------------------------------------
// dictionary
// ---------------------------------------------------------------------------

TEST(DataDictionary, EveryDefinitionWithItsKindAndTheJournalsValues) {
    TempJournal journal({
        event("Import", "View", "Open"),
        event("Import", "View", "Cancel"),
        event("Develop", "Presets", "User Presets:Coast"),
        event("Astro", "Starfield", "Orion"),
        event("ModuleChange", "com.corvane.oakmere.library", "com.corvane.oakmere.develop"),
        event("ModuleChange", "com.corvane.oakmere.develop", "com.corvane.oakmere.map"),
        group("OmGeneral", "MemoryUsage", "MemoryUsageDetails", 1),
        key(1, "RealMemoryUsed", "6.50"),
        group("Library", "PublishService", "created", 2),
        key(2, "ServiceName", "a|b"),
        key(2, "Surprise", "On"),
    });
    const std::string text = dictionary(journal.path());

    // The values seen come in the order of the text, Cancel before Open, though the journal has
    // them the other way round. The labels of the definition keep the order in which they were
    // declared.
    EXPECT_EQ(rowOf(text, "| Import | View |"),
              "| Import | View | fixed label | the import dialog: `Open`, `Import`, `Cancel` | `QxWaymarkTest` | "
              "`Cancel`, `Open` |");
    EXPECT_EQ(rowOf(text, "| Develop | Presets |"),
              "| Develop | Presets | **⚠ as received** · free text | a preset applied: the preset's folder and title | "
              "`QxWaymarkTest` | `User Presets:Coast` |");
    // A varying action is one row, marked in what it is, with the names it
    // took among the examples.
    EXPECT_EQ(rowOf(text, "| ModuleChange |"),
              "| ModuleChange | ‹the module left› | identifier | a module change: the module entered. ‹the module left›: "
              "⚠ as received · identifier, the module left. | `QxWaymarkTest` | ‹the module left›: "
              "`com.corvane.oakmere.develop`, `com.corvane.oakmere.library`; values: `com.corvane.oakmere.develop`, "
              "`com.corvane.oakmere.map` |");
    // Machine-dependent values are not shown, so the text stays the same on
    // every machine.
    EXPECT_NE(rowOf(text, "| RealMemoryUsed |").find("*(differs by machine)*"), std::string::npos);
    // The whole text is searched and not just the row, since the measured number would make the
    // document differ from one machine to the next wherever it appeared.
    EXPECT_EQ(text.find("6.50"), std::string::npos);
    // A group with a varying name is one section; its keys made from values
    // are one row; a "|" in a value cannot break the table.
    EXPECT_NE(text.find("### Library · PublishService · ‹the notified key›"), std::string::npos);
    // In a Markdown table a bare vertical bar starts a new cell, also inside a code span, so the
    // one in the value is written with a backslash.
    EXPECT_EQ(rowOf(text, "| ServiceName |"),
              "| ServiceName | **⚠ as received** · free text | the service's name | `a\\|b` |");
    // "Surprise" is none of the keys declared by name, so it falls under the key that is made from
    // a setting. The row shows the placeholder, and the real name appears only as an example.
    EXPECT_EQ(rowOf(text, "| ‹a setting› |"),
              "| ‹a setting› | fixed label | `On`, `Off`. ‹a setting›: identifier, a setting. | keys: `Surprise`; "
              "values: `On` |");
    // What the journal does not send is listed apart, a wire name spelt as
    // the contract marked.
    const std::string unsent = text.substr(text.find("## Defined, not in the journal"));
    // The search runs only over the part after the heading, so a row further up cannot satisfy it.
    // The group was sent but without this key, which shows that keys are tracked one by one. The
    // mark after the name comes from the list of spellings in the definitions.
    EXPECT_EQ(rowOf(unsent, "| group OmGeneral · MemoryUsage · MemoryUsageDetails | Sharpnening ‡ |"),
              "| group OmGeneral · MemoryUsage · MemoryUsageDetails | Sharpnening ‡ | bucketed count | `few`, `many`, "
              "`NOVALUE` | `QxWaymarkTest` |");
    EXPECT_NE(rowOf(unsent, "| group Library · PublishService · ‹the notified key› | Count |"), "");
    // The key is defined and its group was sent, but the journal has no value for it. It must then
    // appear in the list of what is missing and not as an empty row of the group.
    EXPECT_EQ(rowOf(text, "| Count |"), "");
    // What the toolkit listens to, and what the journal holds that no
    // definition declares, listed apart.
    EXPECT_EQ(rowOf(text, "| `Import` | `open` |"),
              "| `Import` | `open` | `QxWaymarkTest` | `importOpenHandler` (persistent) | nothing: the dialog opened |");
    EXPECT_NE(text.find("\n- event \"Astro\" / \"Starfield\" is declared by no definition\n"), std::string::npos);
}

// The text does not follow the order of the journal, also where a row has
// more values than it lists.
TEST(DataDictionary, TheTextDoesNotFollowTheOrderOfTheJournal) {
    std::vector<std::string> lines = {
        event("Import", "View", "Open"),         event("Develop", "Basic", "Exposure"),
        event("Import", "View", "Cancel"),       event("Develop", "Basic", "Contrast"),
        event("ModuleChange", "a", "b"),         group("Library", "PublishService", "created", 1),
        key(1, "ServiceName", "harbour"),
    };
    // Twenty different presets are put in front of the seven lines, so that one row has more
    // values than the text lists and the choice of the ones shown is tested as well.
    for (int i = 0; i < 20; ++i) lines.insert(lines.begin(), event("Develop", "Presets", "Star " + std::to_string(i)));
    TempJournal forward(lines);
    // Only the first 25 of the 27 lines, the events, are turned round. The last two are a group
    // and its key, and the key has to stay behind the group to belong to it. The first journal was
    // written before this, so it keeps the old order.
    std::reverse(lines.begin(), lines.begin() + 25);
    TempJournal backward(lines);
    const std::string text = dictionary(forward.path());
    EXPECT_EQ(text, dictionary(backward.path()));
    // The values are sorted as texts, so "Star 10" comes before "Star 2". Six are shown, and of
    // twenty that leaves the 14 that the next line looks for.
    EXPECT_NE(rowOf(text, "| Develop | Presets |").find("`Star 0`, `Star 1`, `Star 10`"), std::string::npos);
    EXPECT_NE(rowOf(text, "| Develop | Presets |").find("… +14 more"), std::string::npos);
}

// ---------------------------------------------------------------------------
// dictionary --check
// ---------------------------------------------------------------------------

TEST(DictionaryCheck, EachOffenceIsOneFindingWithItsLine) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string finding;  // after "JOURNAL:"
    } cases[] = {
        {"an event nobody declares", {event("Import", "View", "Open"), event("Astro", "Starfield", "Orion")},
         "2: event \"Astro\" / \"Starfield\" is declared by no definition"},
        {"a label outside its list", {event("Import", "View", "Opened")},
         "1: event \"Import\" / \"View\": the value \"Opened\" is not one of its labels (QxWaymarkTest)"},
        {"an identifier that kept what is cut off it", {event("ModuleChange", "a", "qx.library")},
         "1: event \"ModuleChange\" / \"a\": the value \"qx.library\" still starts with \"qx.\" (QxWaymarkTest)"},
        {"a group nobody declares", {group("Library", "Sync", "Other", 1), key(1, "A", "b")},
         "1: group \"Library\" · \"Sync\" · \"Other\" is declared by no definition"},
        {"a key nobody declares",
         {group("OmGeneral", "MemoryUsage", "MemoryUsageDetails", 1), key(1, "RealMemoryUsed", "1.50"),
          key(1, "UserName", "Alice")},
         "3: key \"UserName\" of group \"OmGeneral\" · \"MemoryUsage\" · \"MemoryUsageDetails\" (line 1) is declared by "
         "no definition"},
        {"a bucket that is none of its buckets",
         {group("OmGeneral", "MemoryUsage", "MemoryUsageDetails", 1), key(1, "Sharpnening", "17")},
         "2: key \"Sharpnening\" of group \"OmGeneral\" · \"MemoryUsage\" · \"MemoryUsageDetails\" (line 1): the value "
         "\"17\" is not one of its buckets (QxWaymarkTest)"},
        {"a size that is not rounded",
         {group("OmGeneral", "MemoryUsage", "MemoryUsageDetails", 1), key(1, "RealMemoryUsed", "6.5012")},
         "2: key \"RealMemoryUsed\" of group \"OmGeneral\" · \"MemoryUsage\" · \"MemoryUsageDetails\" (line 1): the "
         "value \"6.5012\" does not have 2 decimals after at most 14 digits (QxWaymarkTest)"},
        {"a count that is no whole number", {group("Library", "PublishService", "x", 4), key(4, "Count", "2.5")},
         "2: key \"Count\" of group \"Library\" · \"PublishService\" · \"x\" (line 1): the value \"2.5\" is no whole "
         "number as the toolkit writes one (QxWaymarkTest)"},
        {"a key made from values with a value outside its labels",
         {group("Library", "PublishService", "x", 4), key(4, "Surprise", "Maybe")},
         "2: key \"Surprise\" of group \"Library\" · \"PublishService\" · \"x\" (line 1): the value \"Maybe\" is not one "
         "of its labels (QxWaymarkTest)"},
        {"a key added to a group never opened", {event("Import", "View", "Open"), key(9, "Count", "1")},
         "2: key \"Count\" added to a group that was never opened"},
        {"a key added to a group of the usage log's previous load",
         {group("Library", "PublishService", "x", 1), key(1, "Count", "1"),
          R"({"lib":"UsageJournal","fn":"load"})", key(1, "Count", "2")},
         "4: key \"Count\" added to a group that was never opened"},
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string finding;
    };
    std::vector<Case> all;
    for (const auto& c : cases) all.push_back({c.name, c.lines, c.finding});
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        TempJournal journal(c.lines);
        Outcome run = check(journal.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        // The finding must be the first line of the output and complete, as the newline is part of
        // the comparison. The form path, colon, line number is one that editors and other tools
        // can follow.
        EXPECT_EQ(run.out.rfind(journal.path() + ":" + c.finding + "\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("; 1 finding\n"), std::string::npos) << run.out;
    }
}

// A name longer than the match cache keeps is matched afresh each time it
// comes, so each of its lines is judged on its own.
TEST(DictionaryCheck, LongNamesAreJudgedEachTimeTheyCome) {
    const std::string longAction = "Star" + std::string(400, 'f');
    TempJournal journal({event("Astro", longAction, "Orion"), event("Import", "View", "Open"),
                         event("Astro", longAction, "Vega"), event("Import", "View", "Open" + std::string(400, 'x'))});
    const Outcome outcome = check(journal.path());
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    for (const char* line : {":1: event \"Astro\"", ":3: event \"Astro\"", ":4: event \"Import\" / \"View\": the value"}) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    }
    EXPECT_EQ(outcome.out.find(":2: "), std::string::npos) << outcome.out;
}

// Whatever the checker cannot read or does not know is a finding with its
// line, and the reading goes on: the events after each are checked too.
TEST(DictionaryCheck, EveryLineItCannotReadOrDoesNotKnowIsAFinding) {
    const std::string good = event("Import", "View", "Open");
    // The fifteen arguments of a start that is right in each of them. The cases below change one
    // at a time, so a finding can only come from that one.
    const std::string start = R"({"lib":"CorvanePIP","fn":"CorvanePIPInitializeW","args":["KX","Oakmere","13.1",)"
                              R"("202612181432","en_US",-1,65552,"/opt/oakmere","OM4",0,"NOPERSONGUID@CorvaneID",)"
                              R"("NOPERSONGUID@CorvaneID",0,4,true]})";
    // The index counts from 0 but the findings count from 1, so index 10 is reported as argument
    // 11. The new value is given as JSON, which means that a text needs its own quotes while 7
    // stands for the number.
    auto startWith = [&](std::size_t index, const std::string& json) {
        nlohmann::json record = nlohmann::json::parse(start);
        record["args"][index] = nlohmann::json::parse(json);
        return record.dump();
    };
    const struct {
        const char* name;
        std::string line;
        std::string finding;  // "" for a line that is all right
    } cases[] = {
        {"not JSON", "Dear Alice, see attached", "line not read: not JSON"},
        {"a number past a double's range", R"({"lib":"UsageJournal","fn":"UTLogEvent","value":1e400})",
         "line not read: not JSON (a number out of range or malformed)"},
        {"an integer past 2^64", R"({"lib":"UsageJournal","fn":"UTLogEvent","value":36893488147419103232})",
         "line not read: not JSON (a number out of range or malformed)"},
        {"invalid UTF-8", "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"value\":\"Z\xfcrich\"}",
         "line not read: not JSON (not valid UTF-8)"},
        {"a field named twice",
         R"({"lib":"UsageJournal","fn":"UTLogEvent","category":"Import","action":"View","value":"Open","value":"pat@example.org"})",
         "line not read: not a journal record (the field \"value\" appears twice)"},
        {"nested too deep", nested(65), "line not read: not a journal record (nested more than 64 levels deep)"},
        {"too deep and too long", std::string(9 << 20, '['),
         "line not read: not a journal record (nested more than 64 levels deep)"},
        {"too long", R"({"lib":"host","fn":"error","message":")" + std::string(9 << 20, 'm') + R"("})",
         "line not read: longer than 8 MiB"},
        {"an unknown library", R"({"lib":"Mailer","fn":"send","to":"pat@example.org"})",
         "record \"Mailer\" / \"send\" is of no library or call the journal may hold"},
        {"an unknown call of the usage log",
         R"({"lib":"UsageJournal","fn":"UTLogEventW","category":"Import","action":"View","value":"Open"})",
         "record \"UsageJournal\" / \"UTLogEventW\" is of no library or call the journal may hold"},
        {"a field the call never has",
         R"({"lib":"UsageJournal","fn":"UTLogEvent","category":"Import","action":"View","value":"Open","user":"Pat Doe"})",
         "record \"UsageJournal\" / \"UTLogEvent\" carries the field \"user\", which that call never has"},
        {"a host error without its message", R"({"lib":"host","fn":"error","message":"boom","text":"Pat Doe"})",
         "record \"host\" / \"error\" carries the field \"text\", which that call never has"},
        {"a dialog's title that is no text", R"({"lib":"host","fn":"dialog","title":7,"message":"Hello"})",
         "record \"host\" / \"dialog\": its field \"title\" is not a text"},
        {"the stand-ins' load and unload", R"({"lib":"UsageJournal","fn":"load"})", ""},
        {"crash detection that is no flag", R"({"lib":"CorvanePIP","fn":"CorvanePIPEnableCrashDetection","enabled":1})",
         "record \"CorvanePIP\" / \"CorvanePIPEnableCrashDetection\": its field \"enabled\" is not true or false"},
        {"the start as the bridge makes it", start, ""},
        {"a person id that is an e-mail address", startWith(10, R"("pat@example.org")"),
         "record \"CorvanePIP\" / \"CorvanePIPInitializeW\", argument 11 (person id): the value \"pat@example.org\" is "
         "not \"NOPERSONGUID@CorvaneID\""},
        {"a version holding a name", startWith(2, R"("Pat Doe's build")"),
         "record \"CorvanePIP\" / \"CorvanePIPInitializeW\", argument 3 (version): the value \"Pat Doe's build\" is an "
         "identifier holding free text (white space)"},
        {"a locale holding a path", startWith(4, R"("/home/pat")"),
         "record \"CorvanePIP\" / \"CorvanePIPInitializeW\", argument 5 (language): the value \"/home/pat\" is an "
         "identifier holding free text (a path)"},
        {"a participation out of its values", startWith(9, "7"),
         "record \"CorvanePIP\" / \"CorvanePIPInitializeW\", argument 10 (participation): the value \"7\" is none of "
         "0|1|2"},
        {"a main window that is no handle", startWith(6, R"("table: 0x55")"),
         "record \"CorvanePIP\" / \"CorvanePIPInitializeW\", argument 7 (main window): the value \"table: 0x55\" is no "
         "window handle"},
        {"a start of too few arguments", R"({"lib":"CorvanePIP","fn":"CorvanePIPInitializeW","args":["KX"]})",
         "record \"CorvanePIP\" / \"CorvanePIPInitializeW\": its \"args\" are not the 15 arguments of the start"},
        {"a display name", R"({"lib":"CorvanePIP","fn":"CorvanePIPSetProductDisplayNameW","status":0,"names":[" Help Improve Oakmere"]})",
         ""},
        {"a display name that is an e-mail address",
         R"({"lib":"CorvanePIP","fn":"CorvanePIPSetProductDisplayNameW","status":0,"names":["pat@example.org"]})",
         "record \"CorvanePIP\" / \"CorvanePIPSetProductDisplayNameW\", display name 1: the value \"pat@example.org\" "
         "is no display name (\"@\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The line stands between two good events. It cannot be taken for the special case of a
        // bad first line, and the event after it shows whether the reading went on.
        TempJournal journal({good, c.line, good});
        const Outcome run = check(journal.path());
        EXPECT_EQ(run.err, "");
        // The cases without a finding guard against a check that is too strict: loads, a proper
        // start and a plain display name must pass with status 0.
        if (c.finding.empty()) {
            EXPECT_EQ(run.status, 0) << run.out.substr(0, 400);
            continue;
        }
        // The two events around the line are always counted. The middle line adds a third only
        // when it can be read as an event itself, which is why the total below may be 2 or 3.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind(journal.path() + ":2: " + c.finding + "\n", 0), 0u) << run.out.substr(0, 400);
        // The line after it was read and checked.
        EXPECT_TRUE(run.out.find(": 2 events, 0 groups, 0 keys checked; ") != std::string::npos ||
                    run.out.find(": 3 events, 0 groups, 0 keys checked; ") != std::string::npos)
            << run.out.substr(0, 400);
        EXPECT_NE(run.out.find("; 1 finding\n"), std::string::npos) << run.out.substr(0, 400);
    }
    // A last line cut short is one too.
    TempJournal torn({good, good.substr(0, 20)}, false);
    const Outcome run = check(torn.path());
    EXPECT_EQ(run.status, 1);
    // The check says "line not read", where the other commands warn that the line was skipped:
    // here the loss is a finding and leads to status 1.
    EXPECT_EQ(run.out.rfind(torn.path() + ":2: line not read: incomplete last line\n", 0), 0u) << run.out;
}

// Names are told apart whatever they hold: a category and action that
// together read like another pair (a separator inside a text) are not
// taken for it.
TEST(DictionaryCheck, NamesHoldingASeparatorAreNotTakenForOthers) {
    const auto declarations = nlohmann::json::parse(R"({"modules": [{"module": "M", "reports": [
        {"event": ["Say", {"kind": "text", "of": "words"}], "about": "a",
         "value": {"kind": "label", "labels": ["ok"]}}]}]})");
    Definitions read;
    std::string error;
    ASSERT_TRUE(readDefinitions(declarations, read, error)) << error;
    // Put together with the separator "\x1f=", both pairs would give the same text, "Say", "a" and
    // "b" with a separator between each. The first is declared, since the action of "Say" may be
    // any text, but the second has a category nobody declared. A table that used the joined text
    // as its key would accept both.
    TempJournal journal({event("Say", "a\x1f=b", "ok"), event("Say\x1f=a", "b", "ok")});
    std::ostringstream out, err;
    EXPECT_EQ(checkJournal(read, journal.path(), out, err), 1);
    EXPECT_EQ(out.str().rfind(journal.path() + ":2: event \"Say\\u001f=a\" / \"b\" is declared by no definition\n", 0), 0u)
        << out.str();
}

// A value holding backticks is one code span in the Markdown, however many.
TEST(DataDictionary, AnExampleHoldingBackticksStaysOneCodeSpan) {
    TempJournal journal({event("Develop", "Presets", "a``b`c")});
    // The longest run of backticks in the value is two, so the span is fenced with three, and the
    // spaces keep the fence apart from the text. Inside such a fence shorter runs are ordinary
    // characters.
    EXPECT_EQ(rowOf(dictionary(journal.path()), "| Develop | Presets |"),
              "| Develop | Presets | **⚠ as received** · free text | a preset applied: the preset's folder and title | "
              "`QxWaymarkTest` | ``` a``b`c ``` |");
}

// The journal's name is written as a terminal shows it safely.
TEST(DictionaryCheck, TheJournalsNameIsEscaped) {
    std::string pattern = (fs::temp_directory_path() / "waymark-name-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const fs::path dir = mkdtemp(buffer.data());
    const fs::path path = dir / "a\x1b[31mred.jsonl";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the check reads it.
    std::ofstream(path) << event("Astro", "Starfield", "Orion") << "\n";
    const Outcome run = check(path.string());
    // Removed before the expectations, since no object owns this directory. The results were
    // already copied into the outcome.
    fs::remove_all(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

TEST(DictionaryCheck, FreeTextIsNoFindingButCountedAndTheListIsCapped) {
    std::vector<std::string> lines = {event("Develop", "Presets", "Our wedding in Lisbon"),
                                      event("Develop", "Presets", "Coast"), group("Library", "PublishService", "x", 1),
                                      key(1, "ServiceName", "harbour"), key(1, "Count", "3")};
    {
        TempJournal clean(lines);
        Outcome run = check(clean.path());
        EXPECT_EQ(run.status, 0) << run.out;
        // Values of free text cannot be judged, so they are only counted, by what was declared and
        // not by what was sent: the group appears with its placeholder and not as "x". The Count
        // of 3 is missing from the list because a number has a form that can be checked.
        EXPECT_EQ(run.out, "free text and values passed on as received, by report and key:\n"
                           "       2  event Develop / Presets\n"
                           "       1  group Library · PublishService · ‹the notified key›, key ServiceName\n" +
                               clean.path() + ": 2 events, 1 groups, 2 keys checked; no findings\n");
    }
    // "Shut" is not among the labels of this event, so each added line is a finding, three more
    // than are listed.
    for (std::size_t i = 0; i < kFindingsListed + 3; ++i) lines.push_back(event("Import", "View", "Shut"));
    TempJournal offending(lines);
    Outcome run = check(offending.path());
    EXPECT_EQ(run.status, 1);
    std::istringstream out(run.out);
    std::size_t listed = 0;
    // A finding starts with the path and a colon, and so does the line of totals, which is why one
    // more than the limit is expected. The line about the three that are not listed starts
    // differently and is not counted.
    for (std::string line; std::getline(out, line);) listed += line.rfind(offending.path() + ":", 0) == 0;
    EXPECT_EQ(listed, kFindingsListed + 1) << "the findings listed, and the totals";
    EXPECT_NE(run.out.find("\n… and 3 more findings, not listed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("; " + std::to_string(kFindingsListed + 3) + " findings\n"), std::string::npos) << run.out;
}

// What each kind takes: the rules `--check` holds a value to.
TEST(ValueKinds, EachKindTakesWhatItsDefinitionSaysAndNothingElse) {
    // Numbers are held to one spelling, so 1e+20 passes while 1e20 and 1.50 do not. Fourteen
    // digits pass and sixteen do not. For rounded values the step counts too: 10mins and 120mins
    // are multiples of 10, 15mins is not. An identifier may be empty, but white space, paths,
    // addresses and 129 characters are refused. Free text has nothing to refuse.
    const struct {
        const char* kind;  // a declared kind, as JSON
        std::vector<std::string> takes, refuses;
    } cases[] = {
        {R"({"kind": "label", "labels": ["No", "Yes"]})", {"No", "Yes"}, {"yes", "", "Maybe"}},
        {R"({"kind": "bucket", "buckets": ["0", "more than 5"], "also": ["NOVALUE"]})", {"0", "more than 5", "NOVALUE"},
         {"3", "more than 6"}},
        {R"({"kind": "rounded", "rounding": "tens, then mins", "multiple": 10, "suffix": "mins"})",
         {"10mins", "0mins", "120mins", "1e+308mins", "-infmins", "99999999999990mins", "1e+15mins"},
         {"15mins", "10", "mins", "10 mins", "1234567890123456789mins", "1234567890123450mins", "010mins", "+10mins",
          "1e1mins"}},
        {R"({"kind": "rounded", "rounding": "hundreds", "multiple": 100})",
         {"0", "1900", "12345678901200"}, {"1937", "1000000000000000000", "01900", "1900.0"}},
        {R"({"kind": "rounded", "rounding": "two decimals", "decimals": 2})", {"6.50", "-0.25", "100.00", "inf", "-nan"},
         {"6.5", "6.501", "1e5", "6,50", "06.50", "1234567890123456.00"}},
        {R"({"kind": "number", "integer": true})", {"0", "-12", "2147483648", "99999999999999"},
         {"1.5", "", "12a", "--1", "4155550123456789", "007", "+1", "1e+15"}},
        {R"({"kind": "number"})", {"1.5", "-3", "1e+20", "inf", "nan", "0.1", "1e-05"},
         {"1.", ".5", "x", "1e", "1.50", "1e20", "0.10000000000000001", "00.5"}},
        {R"({"kind": "number", "integer": true, "joinedBy": "x", "digits": 5})", {"1920x1080", "0x0"},
         {"1920", "1920x", "x1080", "1.5x2", "4155550123x1", "01920x1080"}},
        {R"({"kind": "number", "nilText": true})", {"nil", "4"}, {"null"}},
        {R"({"kind": "identifier", "of": "a command", "lacksPrefix": "qx.", "noParameter": true, "lacks": "com.corvane."})",
         {"library.zoom", "print:x", ""}, {"qx.library", "zoom =1", "zoom\t: 1", "a com.corvane.b"}},
        // Every identifier has its form, cut or as received.
        {R"({"kind": "identifier", "of": "a module", "asReceived": true})",
         {"", "com.corvane.oakmere.library", "en_US", "202612181432", "User_Presets-2"},
         {"anything = at all", "pat@example.org", "/home/pat/Pictures", "C:\\Users\\pat", "Firstname Lastname's Taxes",
          "4111111111111111", "tab\there", "nbsp\u00a0here", "line\nbreak", std::string(129, 'a')}},
        {R"({"kind": "text"})", {"Our wedding in Lisbon", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // In the library's brace notation a list made only of pairs that start with a text becomes
        // an object, and other lists become arrays. The additional braces thus make "modules" and
        // "reports" arrays with one object each; removing a pair would change the shape of the
        // document.
        const auto declarations = nlohmann::json{
            {"modules",
             {{{"module", "M"},
               {"reports", {{{"event", {"C", "A"}}, {"about", "a"}, {"value", nlohmann::json::parse(c.kind)}}}}}}}};
        Definitions read;
        std::string error;
        ASSERT_TRUE(readDefinitions(declarations, read, error)) << error;
        // Refers into the definitions read just above, which live until the end of this turn of
        // the loop.
        const Kind& kind = read.reports.at(0).value;
        std::string why;
        for (const std::string& v : c.takes) EXPECT_TRUE(kind.accepts(v, why)) << v << ": " << why;
        for (const std::string& v : c.refuses) EXPECT_FALSE(kind.accepts(v, why)) << v;
        // An absent value is judged by the kind alone: it is accepted exactly where the kind
        // passes values on unreduced, and refused by kinds with a list or a form.
        EXPECT_EQ(kind.accepts(std::nullopt, why), kind.unreduced()) << "absent";
    }
}

TEST(ValueKinds, WhatTheDictionaryCannotDescribeIsRefusedWithTheModulesName) {
    const struct {
        const char* report;
        const char* error;
    } cases[] = {
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "colour"}})", "has the unknown kind \"colour\""},
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "label"}})", "a fixed label without its list"},
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "rounded"}})", "a rounded size without its rounding"},
        {R"({"event": ["C", "A"], "value": {"kind": "text"}})", "has no line saying what it is"},
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "identifier"}})",
         "an identifier that does not say what it identifies"},
        {R"({"group": ["C", "S"], "about": "a"})", "group needs a category, a subcategory and a name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const auto declarations = nlohmann::json{
            {"modules", {{{"module", "QxWaymarkM"}, {"reports", {nlohmann::json::parse(c.report)}}}}}};
        Definitions read;
        std::string error;
        // Each report lacks or misnames just one thing, and reading must fail on it as a whole
        // instead of leaving the report out, so a definition that cannot be described does not go
        // unnoticed.
        EXPECT_FALSE(readDefinitions(declarations, read, error));
        // The message has to begin with the name of the module, since definitions come from many
        // modules and the rest of the text does not say whose report it is.
        EXPECT_EQ(error.rfind("QxWaymarkM: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace waymark::host
