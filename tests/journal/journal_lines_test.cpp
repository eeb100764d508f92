// The rule for journal lines (journal_reader.h), the same in every command
// and in host.journal(): what a journal may hold, what is skipped with a
// warning and what stops the reading.
#include "journal_fixtures.h"
#include "journal_reader.h"

namespace waymark::host::journal_test {
namespace {

// ---------------------------------------------------------------------------
// The rule for journal lines, the same in every command and in host.journal()
// ---------------------------------------------------------------------------

TEST(JournalLines, WhatIsNoJournalGivesOneLineAndStatus2InEveryCommand) {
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
    all.emplace_back("dictionary --check",
                     [](const std::string& j, std::ostream& o, std::ostream& e) { return checkJournal(definitions(), j, o, e); });
    for (const auto& [file, message] : cases) {
        for (const auto& [name, command] : all) {
            SCOPED_TRACE(name + " " + file);
            const Outcome outcome = run(command, fixture(file).string());
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.out, "");
            // The last line says why; lines skipped on the way are warnings.
            const std::string last = outcome.err.substr(outcome.err.rfind('\n', outcome.err.size() - 2) + 1);
            EXPECT_NE(last.find(message), std::string::npos) << outcome.err;
            EXPECT_EQ(last.rfind("waymark-host: ", 0), 0u) << outcome.err;
            EXPECT_EQ(last.find("warning"), std::string::npos) << outcome.err;
        }
    }
}

struct SkippedLine {
    const char* name;
    std::vector<std::string> lines;
    bool lastNewline;
    std::string warning;  // about line 2
};

// A line that is no record is skipped with a warning naming it, wherever it
// is: a full disk tears a line in the middle, a crash the last one.
TEST(JournalLines, ALineThatIsNoRecordIsSkippedWithAWarningNamingIt) {
    const std::string first = event("Import", "View", "Open"), last = event("Develop", "Basic", "Exposure");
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
        TempJournal journal(c.lines, c.lastNewline);
        for (const auto& [name, command] : commands()) {
            SCOPED_TRACE(std::string(c.name) + ", " + name);
            const Outcome outcome = run(command, journal.path());
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.err.rfind("waymark-host: warning: journal " + journal.path() + ", " + c.warning, 0), 0u)
                << outcome.err;
            EXPECT_EQ(outcome.err.find("warning", 10), outcome.err.rfind("warning")) << "one warning";
        }
        // The summary says what it could not count, as --check finds it.
        EXPECT_NE(summarize(journal.path()).out.find("1 line of the journal could not be read"), std::string::npos)
            << c.name;
        // host.journal() reads by the same rule.
        const JournalReadResult read = readJournal(journal.path());
        EXPECT_EQ(read.records.size(), c.lines.size() - 1) << c.name;
        ASSERT_EQ(read.warnings.size(), 1u) << c.name;
        EXPECT_NE(read.warnings[0].find(c.warning), std::string::npos) << read.warnings[0];
        EXPECT_EQ(read.error, "");
    }
}

// A field name as a line writes it and as it is read.
struct FieldName {
    std::string written, read;
};

// Field names of many lengths and letters, some alike but for one byte, so
// that among a record's fields some share whatever a reader keys names by.
const std::vector<FieldName>& variedNames() {
    static const std::vector<FieldName> names = [] {
        std::vector<FieldName> list;
        for (const char* name : {"", "a", "b", "ab", "ba", "abc", "cba", "key", "yek", "kez", "value", "valuE", "group",
                                 "name", "names", "namez", "category", "yrogetac", "subcategory", "handle", "title"}) {
            list.push_back({name, name});
        }
        list.insert(list.begin() + 9, {"x\\u00e9", "x\u00e9"});  // an escape, read as UTF-8
        return list;
    }();
    return names;
}

// The record of the first `count` names, the i-th holding i, after its
// "lib" and "fn"; and `twice`, when given, once more at the end.
std::string recordOfNames(std::size_t count, const FieldName* twice = nullptr) {
    const std::vector<FieldName>& names = variedNames();
    std::string line = R"({"lib":"UsageJournal","fn":"UTLogEvent")";
    for (std::size_t i = 0; i < count; ++i) line += ",\"" + names[i].written + "\":" + std::to_string(i);
    if (twice) line += ",\"" + twice->written + "\":null";
    return line + "}";
}

// A record's fields are found by name however many it has and whatever
// they are called, and a name given twice is found wherever the two are,
// in a batch and line by line alike.
TEST(JournalLines, AFieldIsFoundByItsNameAndANameGivenTwiceWhereverItIs) {
    const std::vector<FieldName>& names = variedNames();
    std::vector<std::string> lines;
    std::vector<const FieldName*> twice;  // the name given twice on each line past the records
    for (std::size_t count = 0; count <= names.size(); ++count) lines.push_back(recordOfNames(count));
    const std::size_t records = lines.size();
    for (std::size_t second = 1; second < names.size(); ++second) {
        for (std::size_t first = 0; first < second; ++first) {
            lines.push_back(recordOfNames(second, &names[first]));
            twice.push_back(&names[first]);
        }
    }
    TempJournal journal(lines);
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "in batches" : "line by line");
        std::vector<std::pair<std::size_t, std::string>> skipped;
        journal::Reader reader(journal.path(), {});
        reader.onSkipped([&](std::size_t line, const std::string& fault) { skipped.emplace_back(line, fault); });
        reader.setBatched(batched);
        ASSERT_TRUE(reader.open()) << reader.error();
        journal::Record record;
        std::size_t read = 0;
        while (reader.next(record)) {
            const std::size_t count = read++;
            ASSERT_LT(count, records) << "line " << record.line() << " is read as a record";
            EXPECT_EQ(record.text("lib"), "UsageJournal");
            EXPECT_EQ(record.text("fn"), "UTLogEvent");
            for (std::size_t i = 0; i < names.size(); ++i) {
                SCOPED_TRACE("the field \"" + names[i].read + "\" of line " + std::to_string(record.line()));
                const auto value = record.field(names[i].read);
                if (i >= count) {
                    EXPECT_FALSE(value.has_value());
                    continue;
                }
                ASSERT_TRUE(value.has_value());
                EXPECT_EQ(journal::compactJson(*value), std::to_string(i));
                EXPECT_EQ(record.text(names[i].read), std::to_string(i));
            }
            for (const char* absent : {"lib ", "f", "valu", "valuee", "VALUE", "categorY", "x\\u00e9"}) {
                EXPECT_FALSE(record.field(absent).has_value()) << absent;
            }
        }
        EXPECT_EQ(read, records);
        ASSERT_EQ(skipped.size(), twice.size());
        for (std::size_t i = 0; i < twice.size(); ++i) {
            std::string shown;
            journal::appendJsonString(shown, twice[i]->read);
            EXPECT_EQ(skipped[i].first, records + i + 1);
            EXPECT_EQ(skipped[i].second, "not a journal record (the field " + shown + " appears twice)");
        }
    }
}

// The toolkit passes on texts of the host, so a line of a few MiB (a long
// tooltip) is one it can write: every command reads it, and counts it.
TEST(JournalLines, ALineOfAFewMiBIsReadByEveryCommand) {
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
    const std::pair<std::string, bool> cases[] = {
        {nested(64), true},
        {nested(65), false},
        {R"({"lib":"UsageJournal","fn":"x","v":")" + std::string(100, '[') + R"("})", true},  // brackets in a text
        {std::string(100000, '['), false},
        {std::string(2 << 20, '['), false},  // past the length limit too
        {R"({"lib":"UsageJournal","fn":"x","v":[)" + std::string(1, '{') + [] {
             std::string many;
             for (int i = 0; i < 200000; ++i) many += i ? ",{}" : "{}";
             return many;
         }() + "}]}", true},
    };
    for (const auto& [line, accepted] : cases) {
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
    const Outcome shown = show(showing(fixture("missing_fields.jsonl").string()));
    EXPECT_NE(shown.out.find("display names (none)  status 0"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("{\"nested\":[1,2]}"), std::string::npos) << shown.out;
}

// What a journal holds is outside text: no control character of it reaches
// the terminal as it is, in any command, on either stream.
TEST(JournalLines, ControlCharactersFromTheJournalAreEscapedEverywhere) {
    const auto rawControl = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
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
    EXPECT_EQ(all[1]["value"], "Open\x1b]0;owned\x07\x1b[2J\xc2\x9b" "31m\x7f") << "JSON keeps the text, escaped";
}


// Every group of a load stays open for its keys, however many groups were
// opened since (once, only the last 8,192 were): every command finds the
// group of a late key, and --check finds nothing.
TEST(JournalLines, AKeyFindsItsGroupHoweverManyGroupsWereOpenedSince) {
    constexpr int kGroups = 20000;
    std::vector<std::string> lines;
    for (int id = 1; id <= kGroups; ++id) lines.push_back(group("Library", "PublishService", "x", id));
    lines.push_back(key(1, "Count", "9"));
    lines.push_back(key(kGroups / 2, "Count", "9"));
    lines.push_back(R"({"lib":"UsageJournal","fn":"UTNewDataGroup","category":"Library","subcategory":"PublishService",)"
                    R"("name":"x","group":18446744073709551615})");
    lines.push_back(R"({"lib":"UsageJournal","fn":"UTAddToGroup","group":18446744073709551615,"key":"Count","value":"1"})");
    TempJournal journal(lines);
    const Outcome summary = summarize(journal.path());
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out.find("never opened"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("Count (in 3)"), std::string::npos) << summary.out;
    const Outcome shown = show(showing(journal.path()));
    EXPECT_EQ(shown.out.find("never opened"), std::string::npos);
    EXPECT_NE(shown.out.find("(added later to #1 x)"), std::string::npos);
    const Outcome checked = check(journal.path());
    EXPECT_EQ(checked.status, 0) << checked.out.substr(0, 300);
    EXPECT_NE(checked.out.find(": 0 events, " + std::to_string(kGroups + 1) + " groups, 3 keys checked; no findings"),
              std::string::npos)
        << checked.out;
}


// Everything a reading finds: each record (line, lib, fn, compact JSON),
// each warning and each skipped line, and how it ended.
std::vector<std::string> readingOf(const std::string& path, bool batched) {
    std::vector<std::string> found;
    journal::Reader reader(path, [&](const std::string& warning) { found.push_back("warning " + warning); });
    reader.onSkipped([&](std::size_t line, const std::string& fault) {
        found.push_back("skipped " + std::to_string(line) + " " + fault);
    });
    reader.setGoOnPastTooDeep(true);
    reader.setBatched(batched);
    if (!reader.open()) return {"cannot open " + reader.error()};
    journal::Record record;
    while (reader.next(record)) {
        std::string entry = std::to_string(record.line()) + " " + std::string(record.lib()) + " " + std::string(record.fn());
        for (auto member : record.object()) {
            entry += " " + std::string(member.key) + "=";
            journal::appendJson(entry, member.value);
        }
        found.push_back(entry);
    }
    found.push_back("end " + reader.error() + " lines " + std::to_string(reader.lines()) + " skipped " +
                    std::to_string(reader.skipped()));
    return found;
}

// Lines parsed in batches are the lines parsed one at a time: whatever a
// line holds, and wherever it falls in a batch or a read.
TEST(JournalLines, ReadingInBatchesFindsWhatReadingLineByLineFinds) {
    const std::string record = event("Import", "View", "Open");
    std::string manyFields = R"({"lib":"UsageJournal","fn":"UTLogEvent")";
    for (int i = 0; i < 20; ++i) manyFields += ",\"f" + std::to_string(i) + "\":" + std::to_string(i);
    const std::vector<std::string> kinds = {
        record,
        "  " + record + " \t",
        record + "\r",
        record + "\r\r",
        "\r" + record,
        "",
        " \t",
        "\r",
        record + record,
        record + " x",
        record.substr(0, 20),
        record.substr(20),
        // One document across two lines, parted where JSON allows a
        // newline: no line of it is a record.
        R"({"lib":"UsageJournal",)",
        R"("fn":"UTLogEvent"})",
        R"({"lib":"UsageJournal","fn":"UTLogEvent","value":1e999})",
        "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"value\":\"\xff\"}",
        R"({"lib":"UsageJournal","fn":"UTLogEvent","lib":"UsageJournal"})",
        "[" + record + "]",
        "123",
        R"("text")",
        R"({"lib":"UsageJournal)",
        "}",
        "{}",
        "\xEF\xBB\xBF" + record,
        "\f" + record,
        nested(65),
        nested(64),
        manyFields,
        group("Import", "View", "Folders", 7),
        key(7, "count", 3),
    };
    // Enough lines to span several batches and reads; each round shifted by
    // a little padding, so that every kind of line falls at the end of a
    // batch and of a read at some point.
    std::vector<std::string> lines = {record};
    for (int round = 0; lines.size() < 120000; ++round) {
        for (const auto& kind : kinds) lines.push_back(kind);
        lines.push_back(event("Pad", std::string(static_cast<std::size_t>(round % 97), 'p'), round));
    }
    for (bool lastNewline : {true, false}) {
        SCOPED_TRACE(lastNewline ? "ends with a newline" : "ends without one");
        TempJournal journal(lines, lastNewline);
        const auto batched = readingOf(journal.path(), true), oneByOne = readingOf(journal.path(), false);
        ASSERT_GT(oneByOne.size(), lines.size() / 2);
        EXPECT_EQ(batched.size(), oneByOne.size());
        for (std::size_t i = 0; i < std::min(batched.size(), oneByOne.size()); ++i) {
            ASSERT_EQ(batched[i], oneByOne[i]) << "entry " << i;
        }
    }
}

}  // namespace
}  // namespace waymark::host::journal_test
