// `summary` (journal_summary.h): what left the machine, grouped.
#include "journal_fixtures.h"

namespace waymark::host::journal_test {
namespace {

// ---------------------------------------------------------------------------
// summary
// ---------------------------------------------------------------------------

TEST(SummarizeJournal, CountsValuesAndKeySets) {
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
    lines.push_back(key(1, "QuitStatus", "Again"));  // counted once for its group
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
    EXPECT_NE(outcome.out.find("\"" + std::string(47, 'x') + "\u2026\""), std::string::npos) << outcome.out;
}

TEST(SummarizeJournal, SaysWhenNothingWasSentAndCountsHostErrors) {
    TempJournal journal({R"({"lib":"CorvanePIP","fn":"load"})", R"({"lib":"host","fn":"error","message":"boom"})"});
    Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("0 usage events in 0 categories, 0 data groups under 0 names"), std::string::npos);
    EXPECT_NE(outcome.out.find("Nothing was sent"), std::string::npos);
    EXPECT_NE(outcome.out.find("the host recorded 1 script error and showed 0 dialogs"), std::string::npos);
}

// No two texts read alike: a text that looks like another's quoted form,
// or like "(absent)", is quoted itself, so the summary keeps apart what the
// report keeps apart.
TEST(SummarizeJournal, NamesThatWouldReadAlikeAreKeptApart) {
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
        TempJournal journal({group("Library", "Keys", c.a, 1), group("Library", "Keys", c.b, 2)});
        const Outcome outcome = summarize(journal.path());
        EXPECT_NE(outcome.out.find("2 data groups under 2 names"), std::string::npos) << outcome.out;
    }
    EXPECT_NE(readableText(std::optional<std::string_view>()), readableText(std::string("(absent)")));
}

// What grows with a journal's variety is kept up to a limit, and the
// summary says when one was reached; counts stay exact. A group of many
// distinct keys costs the same per key as a small one.
TEST(SummarizeJournal, VarietyIsKeptUpToALimitAndSaysSo) {
    std::vector<std::string> lines = {group("Library", "Keys", "ManyKeys", 1)};
    for (std::size_t i = 0; i < kKeysKept + 5; ++i) lines.push_back(key(1, "k" + std::to_string(i), "v"));
    TempJournal journal(lines);
    const Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("… 5 keys more, not listed"), std::string::npos);
    EXPECT_NE(outcome.out.find("Counted in bounded memory"), std::string::npos);
}


// A journal's names may be of any length: a table keeps each long one as its
// start and a digest of the whole, long names that start alike stay apart,
// the summary says so, and a long group id still joins its keys.
TEST(SummarizeJournal, LongNamesAreKeptAsTheirStartAndADigestAndSaySo) {
    const std::string start(300, 'a');
    const std::string longKey = std::string(300, 'k') + "1";
    const std::string longName = std::string(300, 'n') + "1";
    const std::string longId = nlohmann::json(std::string(300, 'g')).dump();
    const auto withId = [&](std::string line) {
        const std::string id = "\"group\":1";
        return line.replace(line.find(id), id.size(), "\"group\":" + longId);
    };
    TempJournal journal({event("Develop", start + "1", "v"), event("Develop", start + "2", "v"),
                         event("Develop", start + "1", "w"), withId(group("Library", "Sync", longName, 1)),
                         withId(key(1, longKey, "v")), withId(key(1, "Short", "v"))});
    const Outcome outcome = summarize(journal.path());
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& row : {"    " + journal::boundedText(start + "1") + "     2",
                                   "    " + journal::boundedText(start + "2") + "     1",
                                   "  " + journal::boundedText(longName) + "     1",
                                   "      keys " + journal::boundedText(longKey) + ",\n"}) {
        EXPECT_NE(outcome.out.find(row), std::string::npos) << row << "\n" << outcome.out;
    }
    EXPECT_EQ(outcome.out.find(start + "1" + "     "), std::string::npos) << "a long name shown whole";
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
    for (int i = 0; i < 50; ++i) lines.push_back(event("C" + std::to_string(i % 7), "A" + std::to_string(i), "v"));
    for (int i = 0; i < 20; ++i) lines.push_back(group("G", "S", "N" + std::to_string(i % 5), i));
    std::vector<std::string> reversed(lines.rbegin(), lines.rend());
    TempJournal forward(lines), backward(reversed);
    EXPECT_EQ(summarize(forward.path()).out, summarize(backward.path()).out);
}

// ---------------------------------------------------------------------------
// summary on several threads
// ---------------------------------------------------------------------------

struct ThreadsOutcome {
    Outcome outcome;
    bool inParts = false;
};

ThreadsOutcome summarizeOn(const std::string& journal, unsigned threads) {
    std::ostringstream out, err;
    SummaryOptions options;
    options.journal = journal;
    options.threads = threads;
    SummaryReading reading;
    const int status = summarizeJournal(options, out, err, &reading);
    return {{status, out.str(), err.str()}, reading.inParts};
}

const std::string kLoad = R"({"lib":"UsageJournal","fn":"load"})";

// Events between the records that matter, so that they fall in different
// parts whatever the number of threads.
void pad(std::vector<std::string>& lines, int count) {
    for (int i = 0; i < count; ++i) lines.push_back(event("Pad", "Between", i % 3));
}

// What the parts of a journal cannot see alone: the group a key joins when
// its group was opened in an earlier part (or never, or before a load, or
// under an id opened again since), the order in which keys and values were
// first seen, and the limits. Each journal's summary on several threads is
// the summary on one, byte for byte, and only the journal that reaches a
// limit is read again on one thread.
TEST(SummarizeJournal, OnSeveralThreadsIsTheSummaryOnOne) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool inParts = true;
    };
    std::vector<Case> cases;
    {
        Case c{"a group opened in one part, its keys in later ones", {}};
        c.lines = {group("Library", "PhotoMerge", "Merge", 1), group("Library", "PhotoMerge", "Merge", 2)};
        pad(c.lines, 12);
        c.lines.push_back(key(1, "Type", "HDR"));
        pad(c.lines, 12);
        c.lines.push_back(key(2, "Count", 3));
        c.lines.push_back(key(1, "Count", 3));
        c.lines.push_back(key(1, "Type", "again"));  // once for its group
        c.lines.push_back(key(9, "Stray", 1));       // an id never opened
        pad(c.lines, 12);
        c.lines.push_back(key(9, "Stray", 2));       // the same never-opened group
        c.lines.push_back(key(9, "Other", 2));
        cases.push_back(c);
    }
    {
        Case c{"a load of the usage log inside a part", {}};
        c.lines = {group("Library", "Sync", "Before", 1), key(1, "a", 1)};
        pad(c.lines, 6);
        c.lines.push_back(key(1, "b", 1));  // a later part's key for the earlier group
        c.lines.push_back(kLoad);
        c.lines.push_back(key(1, "c", 1));  // never opened since the load
        c.lines.push_back(group("Library", "Sync", "After", 1));
        pad(c.lines, 6);
        c.lines.push_back(key(1, "d", 1));
        c.lines.push_back(kLoad);
        pad(c.lines, 6);
        c.lines.push_back(key(1, "e", 1));
        cases.push_back(c);
    }
    {
        Case c{"a group id opened again", {}};
        c.lines = {group("Library", "Sync", "First", 5), key(5, "one", 1)};
        pad(c.lines, 8);
        c.lines.push_back(key(5, "two", 1));
        c.lines.push_back(group("Library", "Sync", "Second", 5));
        c.lines.push_back(key(5, "three", 1));
        pad(c.lines, 8);
        c.lines.push_back(key(5, "four", 1));
        c.lines.push_back(group("Library", "Sync", "First", 5));
        pad(c.lines, 8);
        c.lines.push_back(key(5, "two", 1));
        cases.push_back(c);
    }
    {
        // Keys and values first seen in an order no part sees whole: a
        // name's keys come through its groups of several parts, and more
        // values than are listed repeat across parts.
        Case c{"keys and values in the order first seen", {}};
        for (int id = 1; id <= 4; ++id) c.lines.push_back(group("Import", "View", "Shared", id));
        for (int round = 0; round < 6; ++round) {
            for (int id = 4; id >= 1; --id) c.lines.push_back(key(id, "k" + std::to_string((id * 7 + round * 3) % 11), 1));
            c.lines.push_back(event("Import", "View", "v" + std::to_string((round * 5) % 7)));
            c.lines.push_back(event("Import", "View", "v" + std::to_string(round % 3)));
            c.lines.push_back(group("Import", "Sub" + std::to_string(round % 4), "Shared", 10 + round));
        }
        c.lines.push_back(R"({"lib":"CorvanePIP","fn":"CorvanePIPSetProductDisplayNameW","names":["b","a"]})");
        pad(c.lines, 3);
        c.lines.push_back(R"({"lib":"CorvanePIP","fn":"CorvanePIPSetProductDisplayNameW","names":["c","a","d"]})");
        cases.push_back(c);
    }
    {
        Case c{"lines that are no records, named and counted", {}};
        c.lines = {event("Import", "View", "Open")};
        for (int i = 0; i < 30; ++i) c.lines.push_back(i % 3 ? event("Import", "View", i) : "torn {");
        cases.push_back(c);
    }
    {
        // Keys of many groups of earlier parts, in every later part: the
        // parts' tables are indexed once rather than looked through for
        // each key.
        Case c{"keys of many earlier groups in every part", {}};
        constexpr int kGroups = 3000;
        for (int id = 0; id < kGroups; ++id) c.lines.push_back(group("Library", "Many", "N" + std::to_string(id % 3), id));
        for (int round = 0; round < 4; ++round) {
            for (int id = 0; id < kGroups; ++id) c.lines.push_back(key((id * 7 + round) % kGroups, "k" + std::to_string(round), 1));
        }
        cases.push_back(c);
    }
    {
        Case c{"more keys under a name than are kept", {}, false};
        c.lines = {group("Library", "Keys", "ManyKeys", 1)};
        for (std::size_t i = 0; i < kKeysKept + 5; ++i) c.lines.push_back(key(1, "k" + std::to_string(i), "v"));
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        TempJournal journal(c.lines);
        const ThreadsOutcome one = summarizeOn(journal.path(), 1);
        EXPECT_FALSE(one.inParts);
        for (unsigned threads : {2u, 3u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            const ThreadsOutcome many = summarizeOn(journal.path(), threads);
            EXPECT_EQ(many.inParts, c.inParts);
            EXPECT_EQ(many.outcome.status, one.outcome.status);
            EXPECT_EQ(many.outcome.out, one.outcome.out);
            EXPECT_EQ(many.outcome.err, one.outcome.err);
        }
    }
}

}  // namespace
}  // namespace waymark::host::journal_test
