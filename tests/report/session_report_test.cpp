// The session report's digest and its HTML text: counts as the summary makes
// them, the bounds a long journal meets, and every journal text escaped.
// The page itself is tested in a browser (tests/browser).
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_support.h"
#include "data_dictionary.h"
#include "html_text.h"
#include "journal_reader.h"
#include "journal_summary.h"
#include "program_start.h"
#include "report_sources.h"
#include "session_digest.h"
#include "session_report.h"

namespace waymark::report {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json event(const std::string& category, const std::string& action, const json& value) {
    return {{"lib", "UsageJournal"}, {"fn", "UTLogEvent"}, {"category", category}, {"action", action}, {"value", value}};
}
json opened(const std::string& name, const json& id) {
    return {{"lib", "UsageJournal"}, {"fn", "UTNewDataGroup"}, {"category", "C"}, {"subcategory", "S"},
            {"name", name}, {"group", id}};
}
json key(const json& id, const std::string& key, const json& value) {
    return {{"lib", "UsageJournal"}, {"fn", "UTAddToGroup"}, {"group", id}, {"key", key}, {"value", value}};
}
json call(const std::string& lib, const std::string& fn) { return {{"lib", lib}, {"fn", fn}}; }

// The digest of a journal of these records, one a line, read as the
// command reads it.
Digest digestOf(const std::vector<json>& records, const DigestLimits& limits = {}) {
    host::TempDir dir;
    {
        std::ofstream out(dir.path() / "j.jsonl", std::ios::binary);
        for (const auto& r : records) out << r.dump() << "\n";
    }
    DigestBuilder builder(limits);
    journal::Reader reader((dir.path() / "j.jsonl").string(), {});
    EXPECT_TRUE(reader.open()) << reader.error();
    journal::Record record;
    while (reader.next(record)) builder.add(record);
    EXPECT_EQ(reader.error(), "");
    return builder.finish(reader.lines());
}

// The digest counts as `summary` does (its first lines give the totals), on
// every journal fixture both read: group ids by value, "never opened"
// groups, reloads of the usage log, torn and skipped lines.
TEST(SessionDigest, CountsAsTheSummaryOnEveryFixture) {
    const fs::path fixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "journals";
    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        std::ostringstream summary, summaryErr, page, pageErr;
        const int status = host::summarizeJournal({entry.path().string(), false}, summary, summaryErr);
        DigestBuilder builder;
        JournalRead read;
        const bool ok = readJournalInto(entry.path().string(), builder, pageErr, read);
        // An empty journal is a session that handed nothing over, which the
        // page says and the summary calls an error.
        if (entry.is_regular_file() && fs::file_size(entry.path()) == 0) {
            EXPECT_TRUE(ok) << pageErr.str();
            continue;
        }
        EXPECT_EQ(ok, status == 0) << entry.path();
        EXPECT_EQ(pageErr.str(), summaryErr.str()) << entry.path();
        if (!ok) continue;
        Digest d = builder.finish(read.lines);
        // "N usage events in N categories, N data groups under N names"
        const std::string text = summary.str();
        const auto at = text.find(" usage event");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string line = text.substr(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at) - 1);
        std::vector<std::size_t> numbers;
        for (std::size_t i = 0; i < line.size();) {
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
                ++i;
                continue;
            }
            std::size_t used = 0;
            numbers.push_back(std::stoul(line.substr(i), &used));
            i += used;
        }
        EXPECT_EQ(numbers, (std::vector<std::size_t>{d.events, d.categories.size(), d.groups, d.groupNames.size()}))
            << entry.path() << ": " << line;
        ++compared;
    }
    EXPECT_GE(compared, 5u);
}

TEST(SessionDigest, ListsEachGroupsKeysInArrivalOrderAndMarksLateOnes) {
    Digest d = digestOf({call("UsageJournal", "load"), opened("A", 1), key(1, "x", "1"), opened("B", 2),
                         key(2, "y", "2"), key(1, "z", "3"), key(1, "x", "4"), key(7, "w", "5"),
                         call("UsageJournal", "load"), key(1, "v", "6")});
    ASSERT_EQ(d.listedGroups.size(), 4u);
    auto keysOf = [](const ListedGroup& g) {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& k : g.keys) out.emplace_back(k.key.text, k.late);
        return out;
    };
    using Keys = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(keysOf(d.listedGroups[0]), (Keys{{"x", false}, {"z", true}, {"x", false}}));
    EXPECT_EQ(keysOf(d.listedGroups[1]), (Keys{{"y", false}}));
    // Keys for an id never opened, and for one opened before the library was
    // loaded again, make a group of their own.
    EXPECT_FALSE(d.listedGroups[2].opened);
    EXPECT_EQ(keysOf(d.listedGroups[2]), (Keys{{"w", false}}));
    EXPECT_FALSE(d.listedGroups[3].opened);
    EXPECT_EQ(d.groups, 4u);
    // "x" twice in one group counts one group with it, sent twice.
    ASSERT_FALSE(d.keyRows.empty());
    EXPECT_EQ(d.keyRows[0].key.text, "x");
    EXPECT_EQ(d.keyRows[0].groups, 1u);
    EXPECT_EQ(d.keyRows[0].sent, 2u);
}

TEST(SessionDigest, TimelineKeepsEveryLineUntilItIsFullThenMergesColumnsInPairs) {
    DigestLimits limits;
    limits.timelineColumns = 8;
    std::vector<json> records;
    for (int i = 0; i < 8; ++i) records.push_back(event("E", "a", i));
    Digest exact = digestOf(records, limits);
    EXPECT_EQ(exact.timeline.linesPerColumn, 1u);
    ASSERT_EQ(exact.timeline.columns.size(), 8u);
    EXPECT_NE(exact.timeline.columns[3].label.find("line 4"), std::string::npos);

    for (int i = 0; i < 92; ++i) records.push_back(event(i % 2 ? "E" : "F", "a", i));
    Digest sampled = digestOf(records, limits);
    EXPECT_EQ(sampled.timeline.linesPerColumn, 16u);  // 100 lines in at most 8 columns
    EXPECT_LE(sampled.timeline.columns.size(), 8u);
    std::size_t marks = 0;
    for (const auto& c : sampled.timeline.columns) {
        for (auto n : c.marks) marks += n;
        EXPECT_TRUE(c.label.empty());
    }
    EXPECT_EQ(marks, 100u);  // merged, never dropped
}

TEST(SessionDigest, ModuleBandsFollowModuleChangesAndStartWithTheModuleLeftFirst) {
    // A key is a record without a mark of its own: its line still belongs to
    // the module before the change that follows it.
    Digest d = digestOf({event("X", "a", 1), opened("G", 1), key(1, "k", 1),
                         event("ModuleChange", "m.library", "m.develop"), event("X", "a", 2),
                         event("ModuleChange", "m.develop", "m.library")});
    const Timeline& t = d.timeline;
    ASSERT_EQ(t.modules.size(), 2u);
    EXPECT_EQ(t.modules[t.initialModule].text, "m.library");
    std::vector<int> modules;
    for (const auto& c : t.columns) modules.push_back(c.module);
    EXPECT_EQ(modules, (std::vector<int>{-1, -1, -1, 1, 1, 0}));
}

// Each bound keeps memory fixed; what it leaves out is still counted.
TEST(SessionDigest, BoundsCountWhatTheyLeaveOut) {
    DigestLimits limits;
    limits.tableRows = 2;
    limits.groupsListed = 3;
    limits.groupsListedPerName = 2;
    limits.keysListed = 4;
    limits.examples = 1;
    limits.nameBytes = 4;
    std::vector<json> records;
    for (int i = 0; i < 5; ++i) records.push_back(event("C" + std::to_string(i), "a", i));
    records.push_back(event("C0", "a", "other"));
    for (int i = 0; i < 4; ++i) {
        records.push_back(opened(i < 3 ? "N" : "M", i));
        for (int k = 0; k < 2; ++k) records.push_back(key(i, "k", k));
    }
    records.push_back(key(0, "late", 1));  // joins group 0, however many groups were opened since
    records.push_back(event("ÉÉÉ", "a", 1));
    Digest d = digestOf(records, limits);
    EXPECT_EQ(d.events, 7u);
    EXPECT_EQ(d.categories.size(), 2u);
    EXPECT_EQ(d.eventsNotTabled, 4u);
    EXPECT_TRUE(d.actions[0].values.more);
    EXPECT_EQ(d.listedGroups.size(), 3u);  // two "N", then "M"
    EXPECT_EQ(d.groupsNotListed, 1u);      // the third "N"
    std::size_t listedKeys = 0, notListed = 0;
    for (const auto& g : d.listedGroups) listedKeys += g.keys.size(), notListed += g.keysNotListed;
    EXPECT_EQ(listedKeys, 4u);
    EXPECT_EQ(notListed, 3u);
    EXPECT_EQ(d.groups, 4u);
    EXPECT_EQ(d.keys, 9u);
}

// Every group of a load stays open for its keys: a key for a group opened
// many thousands of groups before still joins it, and ids up to 2^64 - 1
// are told apart.
TEST(SessionDigest, EveryGroupStaysOpenForItsKeys) {
    std::vector<json> records = {opened("Long", 0)};
    constexpr int kGroups = 20000;
    for (int i = 1; i <= kGroups; ++i) records.push_back(opened("Short", i));
    records.push_back(key(0, "late", 1));
    records.push_back(key(1, "late", 1));
    for (const char* id : {"18446744073709551615", "18446744073709551614"}) {
        json group = opened("Huge", 0);
        group["group"] = json::parse(id);
        records.push_back(group);
        json late = key(0, "k", 1);
        late["group"] = json::parse(id);
        records.push_back(late);
    }
    Digest d = digestOf(records);
    EXPECT_EQ(d.groups, static_cast<std::size_t>(kGroups) + 3);
    EXPECT_EQ(d.keys, 4u);
    ASSERT_GE(d.listedGroups.size(), 2u);
    EXPECT_EQ(d.listedGroups[0].keys.size(), 1u);
    EXPECT_EQ(d.listedGroups[1].keys.size(), 1u);
    for (const auto& g : d.listedGroups) EXPECT_TRUE(g.opened);
}

TEST(SessionDigest, CutsTextsAtACharacterBoundaryAndKeepsTheirSize) {
    ShownText t = shownText(std::string("aé€"), 4);  // 1 + 2 + 3 bytes
    EXPECT_EQ(t.text, "aé");
    EXPECT_EQ(t.bytes, 6u);
    EXPECT_TRUE(t.cut());
    EXPECT_EQ(*lookupText(t), "aé…");
    EXPECT_FALSE(shownText(std::nullopt, 4).present);
}

// Long names that start alike are rows of their own, told apart by the
// digest of the whole name that the page shows beside the cut text.
TEST(SessionDigest, LongNamesThatStartAlikeStayApart) {
    const std::string start(300, 'a');
    Digest d = digestOf({event("C", start + "1", "v"), event("C", start + "2", "v"), event("C", start + "1", "v"),
                         opened(start + "x", 1), opened(start + "y", 2)});
    ASSERT_EQ(d.actions.size(), 2u);
    EXPECT_EQ(d.actions[0].events, 2u);
    EXPECT_EQ(d.actions[1].events, 1u);
    EXPECT_TRUE(d.actions[0].action.cut());
    EXPECT_EQ(d.actions[0].action.text, d.actions[1].action.text);
    EXPECT_NE(d.actions[0].action.digest, d.actions[1].action.digest);
    EXPECT_EQ(d.groupNames.size(), 2u);
}

TEST(HtmlText, EscapesWhatEndsATextOrAnAttributeAndShowsWhatIsInvisible) {
    const std::pair<std::string, std::string> cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><img src=x onerror='a'>", "&quot;&gt;&lt;img src=x onerror=&#39;a&#39;&gt;"},
        {"a&b", "a&amp;b"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"line\nnext\ttab", "line\\nnext\\ttab"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b]0;title\x07", "\\e]0;title\\x07"},
        {"csi \xc2\x9b", "csi \\u{9B}"},
        {"a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        {"\u202Eevil\u202C", "\\u{202E}evil\\u{202C}"},
        {"\u2067iso\u2069 \u200F \u061C \uFEFF", "\\u{2067}iso\\u{2069} \\u{200F} \\u{61C} \\u{FEFF}"},
        {"Größe 東京 ✓", "Größe 東京 ✓"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(htmlEscaped(text), expected) << text;
}

// A journal text appears in the page only escaped, wherever it stands.
TEST(SessionReport, PageHoldsJournalTextsOnlyEscaped) {
    const std::string hostile = "<b id=\"x\" onclick='y'>&amp;</b>";
    std::vector<json> records = {call("CorvanePIP", "CorvanePIPInitializeW"),
                                 event(hostile, hostile, hostile),
                                 event("ModuleChange", hostile, hostile),
                                 opened(hostile, hostile),
                                 key(hostile, hostile, hostile),
                                 {{"lib", "host"}, {"fn", "dialog"}, {"title", hostile}, {"message", hostile}},
                                 {{"lib", "host"}, {"fn", "error"}, {"message", hostile}}};
    records[0]["args"] = json::array({hostile, hostile, hostile, hostile, hostile});
    Digest d = digestOf(records);
    std::ostringstream page;
    writeReportPage(d, JournalFacts{hostile, 10u, records.size(), {hostile}}, DigestLimits{}, page);
    const std::string html = page.str();
    EXPECT_EQ(html.find(hostile), std::string::npos);
    EXPECT_EQ(html.find("<b "), std::string::npos);
    EXPECT_EQ(html.find("onclick"), html.find("onclick=&#39;y&#39;"));
    EXPECT_NE(html.find(htmlEscaped(hostile)), std::string::npos);
    // One script, one style sheet, and the policy before either.
    const auto policy = html.find("Content-Security-Policy");
    EXPECT_LT(policy, html.find("<style>"));
    EXPECT_EQ(html.find("<script"), html.rfind("<script"));
    EXPECT_EQ(html.find("<style"), html.rfind("<style"));
    EXPECT_EQ(html.find("unsafe-inline"), std::string::npos);
}

// The header gives the size of what was read, a pipe's too.
TEST(SessionReport, HeaderGivesTheSizeOfAFileAndOfAPipe) {
    host::TempDir temp;
    const fs::path& dir = temp.path();
    const std::string journal = event("Oakmere", "License", "Trial").dump() + "\n";
    const auto sizeIn = [](const std::string& html) {
        const std::string marker = "id=\"journal-size\">";
        const auto at = html.find(marker);
        if (at == std::string::npos) return std::string();
        const auto from = at + marker.size();
        return html.substr(from, html.find('<', from) - from);
    };
    std::ofstream(dir / "j.jsonl", std::ios::binary) << journal;
    std::ostringstream page, err;
    EXPECT_EQ(writeSessionReport({(dir / "j.jsonl").string(), {}}, page, err), 0) << err.str();
    EXPECT_EQ(sizeIn(page.str()), std::to_string(journal.size()) + " bytes");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(dir / "fifo", std::ios::binary) << journal; });
    std::ostringstream piped;
    EXPECT_EQ(writeSessionReport({(dir / "fifo").string(), {}}, piped, err), 0) << err.str();
    writer.join();
    EXPECT_EQ(sizeIn(piped.str()), std::to_string(journal.size()) + " bytes");
}

// ---------------------------------------------------------------------------
// Consent
// ---------------------------------------------------------------------------

json noticeQuery(int result) {
    json r = call("CorvanePIP", "CorvanePIPIsKestrelNoticeShowed");
    r["result"] = result;
    return r;
}
json start(int policyFlag, int participation) {
    json r = call("CorvanePIP", "CorvanePIPInitializeW");
    r["args"] = json::array();
    for (std::size_t i = 0; i < program_start::kArgumentCount; ++i) r["args"].push_back("x");
    r["args"][program_start::kPolicyFlagArgument] = policyFlag;
    r["args"][program_start::kParticipationArgument] = participation;
    return r;
}
json dialog(const std::string& title) { return {{"lib", "host"}, {"fn", "dialog"}, {"title", title}, {"message", "m"}}; }

// The text of the header's fact `id`, without its markup.
std::string factText(const std::string& html, const std::string& id) {
    const std::string marker = "id=\"" + id + "\">";
    const auto at = html.find(marker);
    if (at == std::string::npos) return "(no fact " + id + ")";
    std::string text;
    bool inTag = false;
    for (std::size_t i = at + marker.size(); i < html.size() && html.compare(i, 5, "</dd>") != 0; ++i) {
        if (html[i] == '<') inTag = true;
        else if (html[i] == '>') inTag = false;
        else if (!inTag) text += html[i];
    }
    return text;
}

std::string words(const program_start::ValueWords (&table)[2], const char* value) {
    for (const auto& row : table) {
        if (std::string(row.value) == value) return row.words;
    }
    return "(no such value)";
}
std::string participationWords(const char* value) {
    for (const auto& row : program_start::kParticipationValues) {
        if (std::string(row.value) == value) return row.words;
    }
    return "(no such value)";
}

struct ConsentCase {
    const char* name;
    std::vector<json> records;
    std::string policy, programNotice, participation, notice;  // what each fact holds
};

// The header's account of consent, from what the improvement program's
// library was asked and told and the dialogs after the start.
TEST(SessionReport, HeaderSaysWhatConsentTheJournalShows) {
    const ConsentCase cases[] = {
        {"notice not shown: the toolkit's notice scheduled, and the next dialog is it",
         {call("CorvanePIP", "load"), noticeQuery(0), start(-1, 0), event("C", "A", "v"), dialog("Hello!"),
          dialog("Later")},
         words(program_start::kPolicyFlagValues, "-1"), "not yet shown (line 2)", participationWords("0"),
         "scheduled at the start, line 3; shown line 5 (the first dialog after it: Hello!)"},
        {"its own notice shown before: nothing asked, nothing scheduled, a dialog is no notice",
         {call("CorvanePIP", "load"), noticeQuery(1), start(-1, 2), dialog("Other")},
         words(program_start::kPolicyFlagValues, "-1"), "already shown, so the toolkit did not ask (line 2)",
         participationWords("2"), "not scheduled in this session"},
        {"a beta whose check said no",
         {call("CorvanePIP", "load"), noticeQuery(0), start(0, 1)}, words(program_start::kPolicyFlagValues, "0"),
         "not yet shown (line 2)", participationWords("1"), "not scheduled in this session"},
        {"scheduled, the session over before the notice",
         {call("CorvanePIP", "load"), noticeQuery(0), start(-1, 0)}, words(program_start::kPolicyFlagValues, "-1"),
         "not yet shown (line 2)", participationWords("0"),
         "scheduled at the start, line 3; not shown in this journal (the user had seen it, or the session ended "
         "first)"},
        {"loaded, never started", {call("CorvanePIP", "load"), noticeQuery(0)},
         "the improvement program's library was loaded (line 1) but the program not started: the policy may have "
         "turned it off at the start, or the library refused",
         "not yet shown (line 2)", "(no start)", "not scheduled in this session"},
        {"a journal of other records only",
         {dialog("Hello!")},
         "the improvement program's library was never loaded: the machine policy turns the program off, or the "
         "library is missing",
         "(never asked)", "(no start)", "not scheduled in this session"},
    };
    for (const ConsentCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream page;
        writeReportPage(digestOf(c.records), JournalFacts{"j", 10u, c.records.size(), {}}, DigestLimits{}, page);
        const std::string html = page.str();
        EXPECT_NE(factText(html, "consent-policy").find(c.policy), std::string::npos) << factText(html, "consent-policy");
        EXPECT_EQ(factText(html, "consent-program-notice"), c.programNotice);
        EXPECT_NE(factText(html, "consent-participation").find(c.participation), std::string::npos)
            << factText(html, "consent-participation");
        EXPECT_EQ(factText(html, "consent-notice"), c.notice);
        EXPECT_NE(html.find(host::kWhatTheJournalShows), std::string::npos);
        EXPECT_EQ(html.find("id=\"nothing-handed-over\""), std::string::npos);
    }
}

// An empty journal (the machine policy off: nothing loaded, nothing
// handed over) is a page that says so, not a failure.
TEST(SessionReport, EmptyJournalSaysNothingWasHandedOver) {
    host::TempDir dir;
    std::ofstream(dir.path() / "empty.jsonl", std::ios::binary).flush();
    std::ostringstream page, err;
    EXPECT_EQ(writeSessionReport({(dir.path() / "empty.jsonl").string(), {}}, page, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(page.str().find("id=\"nothing-handed-over\""), std::string::npos);
    EXPECT_EQ(factText(page.str(), "consent-program-notice"), "(never asked)");
}

}  // namespace
}  // namespace waymark::report
