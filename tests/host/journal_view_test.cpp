// The journal readers: how a journal is assembled, and what `show`, `summary`
// and `dictionary` make of it, on small journals under tests/fixtures/journals.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_dictionary.h"
#include "journal_summary.h"
#include "journal_view.h"

namespace waymark::host {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "journals" / name;
}

// A journal written from lines, in a directory of its own that goes with the
// object.
class TempJournal {
public:
    explicit TempJournal(const std::vector<std::string>& lines) {
        std::string pattern = (fs::temp_directory_path() / "waymark-journal-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        dir_ = mkdtemp(buffer.data());
        std::ofstream out(path());
        for (const auto& line : lines) out << line << "\n";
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

std::string event(const std::string& category, const std::string& action, const nlohmann::json& value) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTLogEvent"}, {"category", category}, {"action", action},
                          {"value", value}}
        .dump();
}

std::string group(const std::string& category, const std::string& subcategory, const std::string& name, int id) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTNewDataGroup"}, {"category", category},
                          {"subcategory", subcategory}, {"name", name}, {"group", id}}
        .dump();
}

std::string key(int id, const std::string& key, const nlohmann::json& value) {
    return nlohmann::json{{"lib", "UsageJournal"}, {"fn", "UTAddToGroup"}, {"group", id}, {"key", key}, {"value", value}}
        .dump();
}

ShowOptions showing(const std::string& journal, const std::string& category = "") {
    ShowOptions options;
    options.journal = journal;
    options.category = category;
    return options;
}

struct Outcome {
    int status;
    std::string out, err;
};

using Command = std::function<int(const std::string&, std::ostream&, std::ostream&)>;

const std::vector<std::pair<std::string, Command>>& commands() {
    static const std::vector<std::pair<std::string, Command>> all = {
        {"show", [](const std::string& j, std::ostream& o, std::ostream& e) { return showJournal(showing(j), o, e); }},
        {"summary",
         [](const std::string& j, std::ostream& o, std::ostream& e) {
             SummaryOptions options;
             options.journal = j;
             return summarizeJournal(options, o, e);
         }},
        {"dictionary",
         [](const std::string& j, std::ostream& o, std::ostream& e) {
             DictionaryOptions options;
             options.journal = j;
             return writeDataDictionaryFile(options, o, e);
         }},
    };
    return all;
}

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

std::string dictionary(const std::string& journal) {
    std::string error;
    auto loaded = loadJournal(journal, error);
    EXPECT_TRUE(loaded) << error;
    if (!loaded) return {};
    std::ostringstream out;
    std::vector<std::string> unmatched;
    writeDataDictionary(*loaded, out, unmatched);
    return out.str();
}

// The dictionary's row of a category and action (or of a key), "" if none.
std::string rowOf(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0) return line;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

TEST(JournalLoad, WhatIsNoJournalGivesOneLineAndStatus2InEveryCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {"missing.jsonl", "no journal "},
        {"", "is a directory"},
        {"empty.jsonl", "empty.jsonl is empty"},
        {"blank.jsonl", "blank.jsonl is empty"},
        {"malformed.jsonl", "malformed.jsonl, line 2: not JSON"},
        {"array.jsonl", "array.jsonl, line 1: not a journal record"},
        {"no_fn.jsonl", "no_fn.jsonl, line 1: not a journal record"},
        {"only_truncated.jsonl", "only_truncated.jsonl holds no complete record"},
        {"deep.jsonl", "deep.jsonl, line 1: not a journal record (nested more than 64 levels deep)"},
    };
    for (const auto& [file, message] : cases) {
        for (const auto& [name, command] : commands()) {
            SCOPED_TRACE(name + " " + file);
            std::ostringstream out, err;
            EXPECT_EQ(command(fixture(file).string(), out, err), 2);
            EXPECT_EQ(out.str(), "");
            const std::string said = err.str();
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find(message), std::string::npos) << said;
            EXPECT_EQ(said.rfind("waymark-host: ", 0), 0u) << said;
        }
    }
}

TEST(JournalLoad, AnIncompleteLastLineIsSkippedWithAWarning) {
    Outcome run = show(showing(fixture("truncated.jsonl").string()));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("event   Import    View"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "waymark-host: warning: journal " + fixture("truncated.jsonl").string() +
                           ", line 2: incomplete last line skipped\n");
}

TEST(JournalAssemble, KeysJoinTheirGroupWhereverTheyArrive) {
    std::string error;
    auto journal = loadJournal(fixture("session.jsonl").string(), error);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->groups.size(), 3u);

    const JournalGroup& details = journal->groups[0];
    EXPECT_EQ(details.name, "ImportDetails");
    ASSERT_EQ(details.keys.size(), 2u);
    EXPECT_EQ(details.keys[0].key, "SourceType");
    EXPECT_FALSE(details.keys[0].late);
    EXPECT_EQ(details.keys[1].key, "TypeOfImport");
    EXPECT_EQ(details.keys[1].line, 10u);
    EXPECT_TRUE(details.keys[1].late) << "an event and another group came between";

    // Keys for an id nobody opened make a group of their own, flagged.
    const JournalGroup& orphan = journal->groups[2];
    EXPECT_FALSE(orphan.opened);
    EXPECT_EQ(orphan.id, 7);
    ASSERT_EQ(orphan.keys.size(), 1u);
    EXPECT_FALSE(orphan.keys[0].late);

    // The group is listed where it was opened, before the event that came
    // between its keys.
    std::vector<EntryKind> kinds;
    for (const auto& e : journal->entries) kinds.push_back(e.kind);
    const std::vector<EntryKind> expected = {
        EntryKind::Call,  EntryKind::DisplayNames, EntryKind::ProgramStart, EntryKind::Call,     EntryKind::Group,
        EntryKind::Event, EntryKind::Group,        EntryKind::Event,        EntryKind::Event,    EntryKind::Event,
        EntryKind::HostError, EntryKind::Dialog,   EntryKind::Group,        EntryKind::Call,
    };
    EXPECT_EQ(kinds, expected);
}

TEST(JournalAssemble, ALoadOfTheUsageLogStartsGroupIdsAfresh) {
    std::string error;
    auto journal = loadJournal(fixture("reload.jsonl").string(), error);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->groups.size(), 3u);
    EXPECT_EQ(journal->groups[0].keys.size(), 1u) << "the first session's group keeps only its own key";
    EXPECT_FALSE(journal->groups[1].opened) << "id 1 is not open after the reload";
    ASSERT_EQ(journal->groups[2].keys.size(), 1u);
    EXPECT_EQ(journal->groups[2].keys[0].key, "HierarchyDepth");
}

// ---------------------------------------------------------------------------
// show
// ---------------------------------------------------------------------------

TEST(ShowJournal, TableInCallOrderWithGroupsAssembled) {
    Outcome run = show(showing(fixture("session.jsonl").string()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "line  what    category  action / key      value\n"
              "   1  call    CorvanePIP load\n"
              "   2  names   display names \" Help Improve Oakmere\"  status 0\n"
              "   3  start   improvement program started\n"
              "                        product family    KX\n"
              "                        product           Oakmere\n"
              "                        version           13.1\n"
              "                        build             202612181432\n"
              "                        language          en_US\n"
              "                        policy flag       -1\n"
              "                        main window       65552\n"
              "                        module directory  /opt/oakmere/bin\n"
              "                        product code      OM4\n"
              "                        participation     0\n"
              "                        person id         NOPERSONGUID@CorvaneID\n"
              "                        second person id  NOPERSONGUID@CorvaneID\n"
              "                        reserved pointer  0\n"
              "                        reserved number   4\n"
              "                        reserved flag     true\n"
              "   4  call    UsageJournal load\n"
              "   5  group   Import · ImportInfo · ImportDetails  #1\n"
              "   6                    SourceType        Card\n"
              "  10                    TypeOfImport      Copy  (added later)\n"
              "   7  event   Import    View              Open\n"
              "   8  group   WM Reserved · WM Reserved · MonitorResolution  #2\n"
              "   9                    ResolutionType    1920x1080\n"
              "  11  event   Develop   Basic             Exposure\n"
              "  12  event   Develop   Presets           \" Leading space\"\n"
              "  13  event   Library   View              (absent)\n"
              "  14  ERROR   scripts/trackers/QxWaymarkDevelop.lua:12: attempt to index a nil value  (+2 lines: --json)\n"
              "  15  DIALOG  Hello!\n"
              "              First line.\n"
              "              Second line.\n"
              "  16  group   (never opened)  #7\n"
              "  16                    Orphan            x\n"
              "  17  call    CorvanePIP CorvanePIPTerminate\n");
}

TEST(ShowJournal, CategoryKeepsOnlyItsEventsAndGroups) {
    ShowOptions options = showing(fixture("session.jsonl").string(), "Import");
    Outcome run = show(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("ImportDetails"), std::string::npos);
    EXPECT_NE(run.out.find("TypeOfImport"), std::string::npos) << "a later key stays with its group";
    for (const char* absent : {"Develop", "MonitorResolution", "ERROR", "DIALOG", "start", "call"}) {
        EXPECT_EQ(run.out.find(absent), std::string::npos) << absent;
    }

    options.category = "Slideshow";
    run = show(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "waymark-host: no events or data groups of category Slideshow in " + options.journal + "\n");
}

TEST(ShowJournal, JsonKeepsEveryFieldAndAssemblesGroups) {
    ShowOptions options = showing(fixture("session.jsonl").string());
    options.json = true;
    Outcome run = show(options);
    ASSERT_EQ(run.status, 0);
    auto all = nlohmann::json::parse(run.out);
    std::vector<std::string> kinds;
    for (const auto& e : all) kinds.push_back(e["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"call", "display-names", "program-start", "call", "group", "event", "group",
                                               "event", "event", "event", "error", "dialog", "group", "call"}));
    EXPECT_EQ(all[2]["arguments"][7], (nlohmann::json{{"name", "module directory"}, {"value", "/opt/oakmere/bin"}}));
    EXPECT_EQ(all[4]["keys"][1],
              (nlohmann::json{{"key", "TypeOfImport"}, {"value", "Copy"}, {"line", 10}, {"late", true}}));
    EXPECT_TRUE(all[9]["value"].is_null());
    EXPECT_NE(all[10]["message"].get<std::string>().find("stack traceback"), std::string::npos);
    EXPECT_FALSE(all[12]["opened"].get<bool>());
}

TEST(ShowJournal, ColourOnlyWhenAsked) {
    ShowOptions options = showing(fixture("session.jsonl").string());
    EXPECT_EQ(show(options).out.find('\033'), std::string::npos);
    options.colour = true;
    Outcome coloured = show(options);
    EXPECT_NE(coloured.out.find("\033[31mERROR"), std::string::npos);
    EXPECT_FALSE(colourFor(-1)) << "not a terminal";
}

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
    lines.push_back(group("Develop", "LocalAdjustment", "Crop", 3));
    lines.push_back(group("Touch", "LocalAdjustment", "Crop", 4));
    TempJournal journal(lines);

    Outcome run = summarize(journal.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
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
    Outcome run = summarize(journal.path());
    EXPECT_NE(run.out.find("\"" + std::string(47, 'x') + "\u2026\""), std::string::npos) << run.out;
}

TEST(SummarizeJournal, SaysWhenNothingWasSentAndCountsHostErrors) {
    Outcome run = summarize(fixture("malformed.jsonl").string());
    ASSERT_EQ(run.status, 2);
    TempJournal journal({R"({"lib":"CorvanePIP","fn":"load"})", R"({"lib":"host","fn":"error","message":"boom"})"});
    run = summarize(journal.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("0 usage events in 0 categories, 0 data groups under 0 names"), std::string::npos);
    EXPECT_NE(run.out.find("Nothing was sent"), std::string::npos);
    EXPECT_NE(run.out.find("the host recorded 1 script error and showed 0 dialogs"), std::string::npos);
}

// ---------------------------------------------------------------------------
// dictionary
// ---------------------------------------------------------------------------

TEST(DataDictionary, KindsFromTheTableAndEveryUndescribedReportMarked) {
    TempJournal journal({
        event("Import", "View", "Open"),
        event("Import", "View", "Cancel"),
        event("Develop", "Presets", "User Presets:Coast"),
        event("Astro", "Starfield", "Orion"),
        event("ModuleChange", "com.corvane.oakmere.library", "com.corvane.oakmere.develop"),
        event("ModuleChange", "com.corvane.oakmere.develop", "com.corvane.oakmere.map"),
        event("map", "User Command", "map.zoomIn"),
        group("OmGeneral", "MemoryUsage", "MemoryUsageDetails", 1),
        key(1, "RealMemoryUsed", "6.50"),
        group("Library", "PublishService", "created", 2),
        key(2, "ServiceName", "harbour"),
        key(2, "Surprise", "a|b"),
    });
    const std::string text = dictionary(journal.path());

    EXPECT_EQ(rowOf(text, "| Import | View |"),
              "| Import | View | fixed label | \"Open\", \"Import\" or \"Cancel\" | `Cancel`, `Open` |");
    EXPECT_EQ(rowOf(text, "| Develop | Presets |"),
              "| Develop | Presets | **⚠ as received** · free text | the develop preset's folder and title "
              "(\"folder:title\"); the touch preset's name without \"&\" | `User Presets:Coast` |");
    EXPECT_EQ(rowOf(text, "| Astro | Starfield |"),
              "| Astro | Starfield | **⚠ as received** · free text | not described in the dictionary's table: review it | "
              "`Orion` |");
    // The varying action of a module change is one row, itself marked.
    const std::string moduleChange = rowOf(text, "| ModuleChange |");
    EXPECT_EQ(moduleChange.rfind("| ModuleChange | ‹module left› | **⚠ as received** · identifier |", 0), 0u)
        << moduleChange;
    EXPECT_NE(moduleChange.find("`com.corvane.oakmere.develop`, `com.corvane.oakmere.library`"), std::string::npos);
    EXPECT_EQ(text.find("| ModuleChange | com.corvane"), std::string::npos);
    EXPECT_NE(rowOf(text, "| ‹short module name› | User Command | identifier |").find("`map`"), std::string::npos);
    // Machine-dependent values are not shown, so the text stays the same on every machine.
    EXPECT_NE(rowOf(text, "| RealMemoryUsed |").find("*(differs by machine)*"), std::string::npos);
    EXPECT_EQ(text.find("6.50"), std::string::npos);
    // A group named after a notification is one section; a key of it that the
    // table does not know is marked, and a "|" in a value cannot break the table.
    EXPECT_NE(text.find("### Library · PublishService · ‹notified key›"), std::string::npos);
    EXPECT_EQ(rowOf(text, "| Surprise |"),
              "| Surprise | **⚠ as received** · free text | not described in the dictionary's table: review it | "
              "`a\\|b` |");
    // What the table describes but the journal lacks is listed apart, still
    // with its kind: the reserved publish-service group is reached by no
    // notification, and its condition goes out as received.
    const std::string unreached = text.substr(text.find("## Described but not in the tour"));
    EXPECT_EQ(rowOf(unreached, "| group PublishService | ServiceCondition |"),
              "| group PublishService | ServiceCondition | **⚠ as received** · identifier | the notification's key |");
    EXPECT_NE(rowOf(unreached, "| event Import | Onboarding |"), "");
    EXPECT_EQ(rowOf(unreached, "| event Import | View |"), "") << "sent in the journal";
}

TEST(DataDictionary, TheTextDoesNotFollowTheOrderOfTheJournal) {
    std::vector<std::string> lines = {
        event("Import", "View", "Open"),         event("Develop", "Basic", "Exposure"),
        event("Import", "View", "Cancel"),       event("Develop", "Basic", "Contrast"),
        event("Library", "Culling", "Flags"),    group("WM Reserved", "WM Reserved", "InstallerType", 1),
        key(1, "Installer", "Standalone"),
    };
    TempJournal forward(lines);
    std::reverse(lines.begin(), lines.begin() + 5);
    TempJournal backward(lines);
    EXPECT_EQ(dictionary(forward.path()), dictionary(backward.path()));
}

}  // namespace
}  // namespace waymark::host
