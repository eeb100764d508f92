// `show` (journal_view.h): a journal as a readable table or as JSON.
#include "journal_fixtures.h"

namespace waymark::host::journal_test {
namespace {

// ---------------------------------------------------------------------------
// show
// ---------------------------------------------------------------------------

TEST(ShowJournal, TableInCallOrderWithGroupsAssembled) {
    // The whole table is compared as one string, so column widths, row order and quoting all
    // count. The err check before it means that show reported no line of the fixture as skipped.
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
    EXPECT_NE(outcome.out.find("   6  group   (never opened)  #1\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("HierarchyDepth"), std::string::npos) << outcome.out;
}

// A group is one group by the value of its id: 1, 1.0 and 1e0 are one, the
// text "1" another; the largest unsigned id is shown as it is.
TEST(ShowJournal, GroupIdsAreNumbersByTheirValue) {
    const Outcome outcome = show(showing(fixture("group_ids.jsonl").string()));
    EXPECT_EQ(outcome.status, 0);
    // This id is 2^64 - 1. A double would round it to 18446744073709551616, so the exact digits
    // show that the id keeps its integer value on the way to the table.
    EXPECT_NE(outcome.out.find("CollectionDetails  #18446744073709551615\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("ImportDetails  #1\n"
                               "   5                                    SourceType                        Card\n"
                               "   6                                    TypeOfImport                      Copy\n"),
              std::string::npos)
        << outcome.out;
    // A text id keeps its quotes in the heading, which tells #"1" from the number #1. It matches
    // no opened group here, so its key is shown as an orphan.
    EXPECT_NE(outcome.out.find("(never opened)  #\"1\"\n"), std::string::npos) << outcome.out;
    // A record with a field named twice is none: readers differ on which
    // copy counts.
    EXPECT_EQ(outcome.out.find("event   Import "), std::string::npos) << outcome.out;
    // The refused record costs only its own line: show names the line and the field on err, goes
    // on with the rest, and the status checked above is still 0.
    EXPECT_NE(outcome.err.find("line 8: not a journal record (the field \"category\" appears twice); line skipped"),
              std::string::npos)
        << outcome.err;
}

TEST(ShowJournal, CategoryKeepsOnlyItsEventsAndGroups) {
    ShowOptions options = showing(fixture("session.jsonl").string(), "Import");
    Outcome outcome = show(options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("ImportDetails"), std::string::npos);
    EXPECT_NE(outcome.out.find("TypeOfImport"), std::string::npos) << "a later key stays with its group";
    // These words are sought in the whole output, not only in the second column. An Import record
    // added to the fixture with a key or value containing, say, "start" would fail here.
    for (const char* absent : {"Develop", "MonitorResolution", "ERROR", "DIALOG", "start", "call"}) {
        EXPECT_EQ(outcome.out.find(absent), std::string::npos) << absent;
    }

    // A category that matches nothing is a failure with status 1. Not even the header row is
    // printed, so a reader of the output never gets an empty table.
    options.category = "Slideshow";
    outcome = show(options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "waymark-host: no events or data groups of category Slideshow in " + options.journal + "\n");
}

TEST(ShowJournal, JsonKeepsEveryFieldAndAssemblesGroups) {
    ShowOptions options = showing(fixture("session.jsonl").string());
    options.json = true;
    Outcome outcome = show(options);
    // This has to stop the test, since the parse below throws on text that is not JSON.
    ASSERT_EQ(outcome.status, 0);
    auto all = nlohmann::json::parse(outcome.out);
    std::vector<std::string> kinds;
    for (const auto& e : all) kinds.push_back(e["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"call", "display-names", "program-start", "call", "group", "event", "group",
                                               "event", "event", "event", "error", "dialog", "group", "call"}));
    EXPECT_EQ(all[2]["arguments"][7], (nlohmann::json{{"name", "module directory"}, {"value", "/opt/oakmere/bin"}}));
    EXPECT_EQ(all[4]["keys"][1],
              (nlohmann::json{{"key", "TypeOfImport"}, {"value", "Copy"}, {"line", 10}, {"late", true}}));
    // What the table writes as (absent) is null here, so it cannot be confused with a value that
    // is that very text.
    EXPECT_TRUE(all[9]["value"].is_null());
    // The table shows only the first line of this error and points to --json for the rest, so the
    // full message has to be here.
    EXPECT_NE(all[10]["message"].get<std::string>().find("stack traceback"), std::string::npos);
    EXPECT_FALSE(all[12]["opened"].get<bool>());
    EXPECT_EQ(all[12]["group"], 7);
}

// A group is held back only so long: a key that comes later is shown at its
// own line, naming its group, and what came between was shown already.
TEST(ShowJournal, AKeyLongAfterItsGroupIsShownAtItsOwnPlace) {
    std::vector<std::string> lines = {group("Library", "Sync", "AutoSyncCollection", 1), key(1, "CollectionCreated", "a")};
    // These events push the group out of what show holds back. The key after them can no longer be
    // placed under its heading, which has already been written.
    for (std::size_t i = 0; i < kHeldLines; ++i) lines.push_back(event("Develop", "Basic", "Exposure"));
    lines.push_back(key(1, "CollectionCreated", "b"));
    TempJournal journal(lines);
    const Outcome table = show(showing(journal.path()));
    const std::string late = "CollectionCreated                 b  (added later to #1 AutoSyncCollection)\n";
    EXPECT_NE(table.out.find(late), std::string::npos) << table.out.substr(table.out.size() - 400);
    // First and last occurrence are the same, so the word stands in the table once. The note on
    // the late key therefore has to name its group without using the word "group".
    EXPECT_EQ(table.out.find("group"), table.out.rfind("group")) << "the group is shown once";
    EXPECT_GT(table.out.find(late), table.out.rfind("Exposure"));

    ShowOptions options = showing(journal.path());
    options.json = true;
    const auto all = nlohmann::json::parse(show(options).out);
    // The line number is one group, one key, kHeldLines events and then this key, hence kHeldLines
    // + 3. The late key is an entry of its own with its group's id, not an element of that group's
    // keys.
    EXPECT_EQ(all.back(), (nlohmann::json{{"line", kHeldLines + 3}, {"kind", "key"}, {"group", 1},
                                          {"key", "CollectionCreated"}, {"value", "b"}, {"late", true}}));
}

// show writes as it reads: the first lines are out while the journal is
// still being written.
TEST(ShowJournal, PrintsBeforeTheJournalEnds) {
    // Only the path of this empty journal is used, to give the fifo a name beside it.
    TempJournal dir({});
    const std::string fifo = dir.path() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        execl(WAYMARK_HOST_EXE, WAYMARK_HOST_EXE, "show", fifo.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the exit handlers copied
        // from the test process, and 127 then fails the status check at the end.
        _exit(127);
    }
    // The parent must give up its copy of the write end, or the draining loop below would never
    // see the end of the output.
    close(output[1]);
    // Opening a fifo for writing waits until a reader has opened it, so nothing is written before
    // show is there to read.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += event("Import", "View", "Open " + std::to_string(i)) + "\n";
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The journal is not at its end (the writer is still open), yet the
    // first lines come.
    char buffer[256];
    const ssize_t got = read(output[0], buffer, sizeof buffer);
    EXPECT_GT(got, 0);
    // EXPECT_GT does not stop the test, so a failed read of -1 still gets here. std::max turns it
    // into 0 before the cast could make it a huge length.
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))).find("line"), std::string::npos);
    // Closing the last writer is what ends the journal for show. The output is then read to its
    // end before waitpid, because a child blocked on a full pipe would never exit.
    close(writer);
    while (read(output[0], buffer, sizeof buffer) > 0) {
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(fifo.c_str());
}


TEST(ShowJournal, ColourOnlyWhenAsked) {
    ShowOptions options = showing(fixture("session.jsonl").string());
    EXPECT_EQ(show(options).out.find('\033'), std::string::npos);
    options.colour = true;
    Outcome coloured = show(options);
    // The escape code must stand directly before the word, so the colour starts at the kind and
    // not at the line number or the padding.
    EXPECT_NE(coloured.out.find("\033[31mERROR"), std::string::npos);
    EXPECT_FALSE(colourFor(-1)) << "not a terminal";
}

}  // namespace
}  // namespace waymark::host::journal_test
