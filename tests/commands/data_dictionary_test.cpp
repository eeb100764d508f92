// `dictionary` and `dictionary --check` (data_dictionary.h): the data
// dictionary of small journals, and the findings of the check.
#include "journal_fixtures.h"

namespace waymark::host::journal_test {
namespace {

// ---------------------------------------------------------------------------
// dictionary
// ---------------------------------------------------------------------------

TEST(DataDictionary, EveryDefinitionWithItsKindAndTheJournalsValues) {
    // Rows are given out of sorted order on purpose: Open comes before Cancel, and oakmere.library
    // before oakmere.develop, while the rows expected below list the examples sorted. The last
    // argument of group is the id its keys name first, so RealMemoryUsed joins group 1, and
    // ServiceName and Surprise join group 2.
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
    // One text is built for the whole test, and each expectation reads a different section or row
    // of it, so the rows of sent, unsent and undeclared reports are known to stand side by side in
    // one output.
    const std::string text = dictionary(journal.path());

    // The label list comes from the definition and the last column from the journal: `Import` is a
    // label here although no event in the journal carries it. Comparing the whole row also pins
    // the column order and the module name.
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
    // The whole text is searched, not just the key's row, so the number may not turn up in any
    // other section either.
    EXPECT_EQ(text.find("6.50"), std::string::npos);
    // A group with a varying name is one section; its keys made from values
    // are one row; a "|" in a value cannot break the table.
    EXPECT_NE(text.find("### Library · PublishService · ‹the notified key›"), std::string::npos);
    // In C++ source `a\\|b` is the text `a\|b`: the bar in the value is escaped, since a bare one
    // would start a new table column.
    EXPECT_EQ(rowOf(text, "| ServiceName |"),
              "| ServiceName | **⚠ as received** · free text | the service's name | `a\\|b` |");
    // No definition names a key Surprise; it is taken by the definition whose key is itself a
    // varying setting. The key's own name is therefore listed under keys and its value On under
    // values, apart from each other.
    EXPECT_EQ(rowOf(text, "| ‹a setting› |"),
              "| ‹a setting› | fixed label | `On`, `Off`. ‹a setting›: identifier, a setting. | keys: `Surprise`; "
              "values: `On` |");
    // What the journal does not send is listed apart, a wire name spelt as
    // the contract marked.
    const std::string unsent = text.substr(text.find("## Defined, not in the journal"));
    // The search runs on the text from the heading onwards, so a row of an earlier section cannot
    // satisfy it. Should the heading be absent, find gives npos and substr throws, which fails the
    // test. The group MemoryUsageDetails was sent, but without this key, and that is enough for
    // the key to be listed as unsent.
    EXPECT_EQ(rowOf(unsent, "| group OmGeneral · MemoryUsage · MemoryUsageDetails | Sharpnening ‡ |"),
              "| group OmGeneral · MemoryUsage · MemoryUsageDetails | Sharpnening ‡ | bucketed count | `few`, `many`, "
              "`NOVALUE` | `QxWaymarkTest` |");
    EXPECT_NE(rowOf(unsent, "| group Library · PublishService · ‹the notified key› | Count |"), "");
    // Count is declared for the PublishService group but the journal has no such key, so it has a
    // row in the unsent list, which starts with its group, and none starting with its own name
    // among the keys that were sent.
    EXPECT_EQ(rowOf(text, "| Count |"), "");
    // What the toolkit listens to, and what the journal holds that no
    // definition declares, listed apart.
    EXPECT_EQ(rowOf(text, "| `Import` | `open` |"),
              "| `Import` | `open` | `QxWaymarkTest` | `importOpenHandler` (persistent) | nothing: the dialog opened |");
    // The newlines on both sides make this the complete list item: nothing may precede the dash or
    // follow the sentence.
    EXPECT_NE(text.find("\n- event \"Astro\" / \"Starfield\" is declared by no definition\n"), std::string::npos);
}

// The text does not follow the order of the journal, also where a row has
// more values than it lists.
TEST(DataDictionary, TheTextDoesNotFollowTheOrderOfTheJournal) {
    // Several reports with interleaved events, so that both the order of the rows and the order of
    // values within a row could betray the journal's order if the text followed it.
    std::vector<std::string> lines = {
        event("Import", "View", "Open"),         event("Develop", "Basic", "Exposure"),
        event("Import", "View", "Cancel"),       event("Develop", "Basic", "Contrast"),
        event("ModuleChange", "a", "b"),         group("Library", "PublishService", "created", 1),
        key(1, "ServiceName", "harbour"),
    };
    // Inserting at the front leaves Star 19 first and Star 0 last of the twenty, ahead of the
    // seven lines above, which makes 27 lines in all.
    for (int i = 0; i < 20; ++i) lines.insert(lines.begin(), event("Develop", "Presets", "Star " + std::to_string(i)));
    // This has to be made before the lines are reversed, as it stands for the original order.
    TempJournal forward(lines);
    // Indexes 0 to 24 are the events: twenty presets and five others. The group at 25 and its key
    // at 26 stay where they are, because a key must come after the group it joins; reversing them
    // too would change what the journal says and not just its order.
    std::reverse(lines.begin(), lines.begin() + 25);
    TempJournal backward(lines);
    const std::string text = dictionary(forward.path());
    EXPECT_EQ(text, dictionary(backward.path()));
    // The values are sorted as text, so Star 10 comes before Star 2. In the forward journal Star
    // 19 came first, so a list in the order of arrival would begin differently.
    EXPECT_NE(rowOf(text, "| Develop | Presets |").find("`Star 0`, `Star 1`, `Star 10`"), std::string::npos);
    // Twenty values with 14 left over means six are shown. Which six must depend on the sorted
    // order, not on which arrived first, or the two texts would differ.
    EXPECT_NE(rowOf(text, "| Develop | Presets |").find("… +14 more"), std::string::npos);
}

// ---------------------------------------------------------------------------
// dictionary --check
// ---------------------------------------------------------------------------

TEST(DictionaryCheck, EachOffenceIsOneFindingWithItsLine) {
    // Each journal holds a single offence, with harmless lines around it where the position
    // matters. Two rows concern groups that are not open: id 9 was never opened, while id 1 was
    // opened on the first line but a load on the third ends it, so its key on the fourth is a
    // finding although the same key on the second is not.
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
    // The fields stand in the same order as in the table above, because the copy below fills them
    // by position.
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
        // A finding gives status 1 and is written to the normal output; the error stream stays
        // empty, as the check itself did not fail.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        // rfind with position 0 can match at the start alone, so this is a "starts with" test: the
        // finding is the very first thing printed. The newline at its end keeps a longer message
        // from passing.
        EXPECT_EQ(run.out.rfind(journal.path() + ":" + c.finding + "\n", 0), 0u) << run.out;
        // The total guards against one offence being reported twice, for instance once for the
        // name and once for the value; the "; " in front keeps 11 or 21 from matching.
        EXPECT_NE(run.out.find("; 1 finding\n"), std::string::npos) << run.out;
    }
}

// A name longer than the match cache keeps is matched afresh each time it
// comes, so each of its lines is judged on its own.
TEST(DictionaryCheck, LongNamesAreJudgedEachTimeTheyCome) {
    // 404 characters, made long so that the name passes the cache's limit. Its first and third
    // lines carry the same name, so a result wrongly remembered or dropped after the first would
    // show on the third.
    const std::string longAction = "Star" + std::string(400, 'f');
    TempJournal journal({event("Astro", longAction, "Orion"), event("Import", "View", "Open"),
                         event("Astro", longAction, "Vega"), event("Import", "View", "Open" + std::string(400, 'x'))});
    const Outcome outcome = check(journal.path());
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    // Just the start of each finding is compared, so how a 404-character name is printed is left
    // open here. The fourth line is a declared event whose value begins with the label Open but
    // goes on, which shows that labels are compared whole.
    for (const char* line : {":1: event \"Astro\"", ":3: event \"Astro\"", ":4: event \"Import\" / \"View\": the value"}) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    }
    // The second line is the one valid event between the long ones, and must not be drawn into
    // their findings.
    EXPECT_EQ(outcome.out.find(":2: "), std::string::npos) << outcome.out;
}

// Whatever the checker cannot read or does not know is a finding with its
// line, and the reading goes on: the events after each are checked too.
TEST(DictionaryCheck, EveryLineItCannotReadOrDoesNotKnowIsAFinding) {
    // Used both before and after the line under test, so that this line is the second of the
    // journal and something valid follows it.
    const std::string good = event("Import", "View", "Open");
    const std::string start = R"({"lib":"CorvanePIP","fn":"CorvanePIPInitializeW","args":["KX","Oakmere","13.1",)"
                              R"("202612181432","en_US",-1,65552,"/opt/oakmere","OM4",0,"NOPERSONGUID@CorvaneID",)"
                              R"("NOPERSONGUID@CorvaneID",0,4,true]})";
    // Swaps one argument of the valid start, so that a finding can come from that argument alone.
    // The index counts from 0 while the findings count from 1: index 10 is reported as argument
    // 11. The replacement is JSON text, so a string needs its own quotes and a bare 7 is a number.
    auto startWith = [&](std::size_t index, const std::string& json) {
        nlohmann::json record = nlohmann::json::parse(start);
        // The index must be below 15: on an array, writing past the end would fill the gap with
        // nulls and change the number of arguments as well as the value.
        record["args"][index] = nlohmann::json::parse(json);
        return record.dump();
    };
    // The rows go from lines that cannot be read, through unknown calls and fields, to single
    // arguments. Limits are just passed: 65 levels against 64, and 9 MiB (9 << 20 bytes) against
    // 8. Where a line is both too deep and too long, the depth is what gets reported. 1e400 is
    // beyond the largest double, about 1.8e308, and the integer is 2^65.
    const struct {
        const char* name;
        std::string line;
        // Written without its position, which is 2 for every row because the line is set between
        // two valid ones.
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
        TempJournal journal({good, c.line, good});
        const Outcome run = check(journal.path());
        EXPECT_EQ(run.err, "");
        // Rows with an empty finding show that the checks above do not reject valid records. They
        // need status 0, and the tests for a finding are skipped for them.
        if (c.finding.empty()) {
            // The output printed on a failure is cut to 400 characters, since the journals of some
            // rows are over 9 MiB.
            EXPECT_EQ(run.status, 0) << run.out.substr(0, 400);
            continue;
        }
        // The two valid lines make two events. The line under test may be counted as a third when
        // it is itself a usage event, which is why the totals below may say 2 or 3; fewer would
        // mean that reading stopped early.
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
    // Twenty characters of a record are not valid JSON either, but a last line without its end is
    // named as incomplete, which tells a journal cut off while being written from one holding
    // foreign text.
    EXPECT_EQ(run.out.rfind(torn.path() + ":2: line not read: incomplete last line\n", 0), 0u) << run.out;
}

// Names are told apart whatever they hold: a category and action that
// together read like another pair (a separator inside a text) are not
// taken for it.
TEST(DictionaryCheck, NamesHoldingASeparatorAreNotTakenForOthers) {
    // The action is free text, so any action is accepted as long as the category is exactly Say.
    // That makes the category the one thing that decides between the two events below.
    const auto declarations = nlohmann::json::parse(R"({"modules": [{"module": "M", "reports": [
        {"event": ["Say", {"kind": "text", "of": "words"}], "about": "a",
         "value": {"kind": "label", "labels": ["ok"]}}]}]})");
    Definitions read;
    std::string error;
    // An assertion that ends the test, since the result of the check would say nothing about names
    // if the definitions had not been read.
    ASSERT_TRUE(readDefinitions(declarations, read, error)) << error;
    // Joined with \x1f= between them, both pairs give the same text, Say\x1f=a\x1f=b. A lookup by
    // such a joined name would let the second event pass as the first, which is declared.
    TempJournal journal({event("Say", "a\x1f=b", "ok"), event("Say\x1f=a", "b", "ok")});
    std::ostringstream out, err;
    EXPECT_EQ(checkJournal(read, journal.path(), out, err), 1);
    EXPECT_EQ(out.str().rfind(journal.path() + ":2: event \"Say\\u001f=a\" / \"b\" is declared by no definition\n", 0), 0u)
        << out.str();
}

// A value holding backticks is one code span in the Markdown, however many.
TEST(DataDictionary, AnExampleHoldingBackticksStaysOneCodeSpan) {
    TempJournal journal({event("Develop", "Presets", "a``b`c")});
    // A code span ends at the next run of backticks as long as the one that opened it. The value
    // holds runs of two and of one, so the fence is three; the spaces inside it keep the fence
    // apart from the value.
    EXPECT_EQ(rowOf(dictionary(journal.path()), "| Develop | Presets |"),
              "| Develop | Presets | **⚠ as received** · free text | a preset applied: the preset's folder and title | "
              "`QxWaymarkTest` | ``` a``b`c ``` |");
}

// The journal's name is written as a terminal shows it safely.
TEST(DictionaryCheck, TheJournalsNameIsEscaped) {
    std::string pattern = (fs::temp_directory_path() / "waymark-name-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X's, so it needs a writable buffer ending in a
    // null character, which the range copy does not bring along.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const fs::path dir = mkdtemp(buffer.data());
    // The name holds the terminal sequence that switches the text to red; printed raw, it would
    // act on the terminal instead of being shown.
    const fs::path path = dir / "a\x1b[31mred.jsonl";
    // The stream is a temporary, closed at the end of this statement, so the event is in the file
    // before the check opens it. The event is undeclared on purpose: its finding makes the output
    // carry the journal's name.
    std::ofstream(path) << event("Astro", "Starfield", "Orion") << "\n";
    const Outcome run = check(path.string());
    // The outcome is already held in run, so the directory can go before the expectations, and a
    // failing one leaves nothing behind.
    fs::remove_all(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

TEST(DictionaryCheck, FreeTextIsNoFindingButCountedAndTheListIsCapped) {
    // The first four lines after the group rule are all valid: two presets and a service name that
    // are free text, and a Count that is a proper whole number.
    std::vector<std::string> lines = {event("Develop", "Presets", "Our wedding in Lisbon"),
                                      event("Develop", "Presets", "Coast"), group("Library", "PublishService", "x", 1),
                                      key(1, "ServiceName", "harbour"), key(1, "Count", "3")};
    {
        TempJournal clean(lines);
        Outcome run = check(clean.path());
        EXPECT_EQ(run.status, 0) << run.out;
        // The whole output is compared, which shows that free text is counted by where it was sent
        // and that the values, such as the wedding title, are not repeated. Count is not listed,
        // as it is no free text, but it is one of the 2 keys checked.
        EXPECT_EQ(run.out, "free text and values passed on as received, by report and key:\n"
                           "       2  event Develop / Presets\n"
                           "       1  group Library · PublishService · ‹the notified key›, key ServiceName\n" +
                               clean.path() + ": 2 events, 1 groups, 2 keys checked; no findings\n");
    }
    // Shut is none of the labels of Import / View, so each added line is one finding: three more
    // than the list has room for.
    for (std::size_t i = 0; i < kFindingsListed + 3; ++i) lines.push_back(event("Import", "View", "Shut"));
    TempJournal offending(lines);
    Outcome run = check(offending.path());
    EXPECT_EQ(run.status, 1);
    std::istringstream out(run.out);
    std::size_t listed = 0;
    // Findings start with the journal's path and a colon, and so does the totals line, hence the
    // one extra expected below. The comparison is done before the addition and adds 1 or 0; the
    // line about findings not listed starts differently and is not counted.
    for (std::string line; std::getline(out, line);) listed += line.rfind(offending.path() + ":", 0) == 0;
    EXPECT_EQ(listed, kFindingsListed + 1) << "the findings listed, and the totals";
    EXPECT_NE(run.out.find("\n… and 3 more findings, not listed\n"), std::string::npos) << run.out;
    // The cap shortens the list but not the count: the total includes the three that were left
    // out.
    EXPECT_NE(run.out.find("; " + std::to_string(kFindingsListed + 3) + " findings\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace waymark::host::journal_test
