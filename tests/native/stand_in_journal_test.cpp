// The stand-ins' line writer: every line is one valid JSON object, whatever
// the texts hold, and lines of concurrent writers stay whole.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "environment.h"
#include "journal_writer.h"
#include "stand_in_journal.h"
#include "test_support.h"

namespace waymark::native_test {
namespace {

using stand_in::jsonText;
using stand_in::Line;

// The value as it reads back from a JSON document.
nlohmann::json readBack(const std::string& jsonValue) {
    // The value may be a bare string or null, so it is wrapped as a member and looked up again.
    // parse throws on invalid text, which is why the callers check with accept first.
    return nlohmann::json::parse("{\"v\":" + jsonValue + "}")["v"];
}

TEST(TraceJson, NarrowTexts) {
    // A null pointer must come back as JSON null and an empty text as "", so the two stay
    // distinguishable in a journal.
    const std::pair<const char*, nlohmann::json> cases[] = {
        {nullptr, nullptr},
        {"", ""},
        {"User Command", "User Command"},
        {"say \"cheese\" \\ now", "say \"cheese\" \\ now"},
        {"\x01\b\f\n\r\t\x1f\x7f", "\x01\b\f\n\r\t\x1f\x7f"},
        {"Oakm\xC3\xA8re \xF0\x9F\x93\xB7", "Oakm\xC3\xA8re \xF0\x9F\x93\xB7"},
        // Invalid UTF-8: each bad byte becomes U+FFFD.
        {"Oakm\xE8re", "Oakm\xEF\xBF\xBDre"},
        {"a\xC3", "a\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [text, expected] : cases) {
        // A std::string cannot be built from a null pointer, so that case gets its own label.
        SCOPED_TRACE(text == nullptr ? "null" : ::testing::PrintToString(std::string(text)));
        const std::string json = jsonText(text);
        // Stops the test with the offending text shown, before readBack would throw on it.
        ASSERT_TRUE(nlohmann::json::accept("[" + json + "]")) << json;
        EXPECT_EQ(readBack(json), expected);
    }
    // Control characters are escaped, not written raw.
    EXPECT_EQ(jsonText("\x01\n"), "\"\\u0001\\n\"");
}

TEST(TraceJson, WideTexts) {
    // U+1F4F7 is the surrogate pair D83D DCF7 in UTF-16 and must come back as the single four-byte
    // sequence F0 9F 93 B7, not as two characters. The literal with D800 is split because the b
    // after it would count as a hex digit.
    const std::pair<const char16_t*, nlohmann::json> cases[] = {
        {nullptr, nullptr},
        {u"", ""},
        {u"Helfen Sie, Oakm\u00E8re zu verbessern", "Helfen Sie, Oakm\xC3\xA8re zu verbessern"},
        {u"\U0001F4F7 \"q\"", "\xF0\x9F\x93\xB7 \"q\""},
        // Lone surrogates become U+FFFD.
        {u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},
        {u"\xDC80", "\xEF\xBF\xBD"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string json = jsonText(text);
        ASSERT_TRUE(nlohmann::json::accept("[" + json + "]")) << json;
        EXPECT_EQ(readBack(json), expected) << json;
    }
}

TEST(TraceJson, NumbersAndArrays) {
    EXPECT_EQ(stand_in::jsonNumber(-2147483648LL), "-2147483648");
    EXPECT_EQ(stand_in::jsonHandle(nullptr), "0");
    // Handles are written as decimal numbers: 0x5A17 is 23063, and a null handle is 0 rather than
    // null.
    EXPECT_EQ(stand_in::jsonHandle(reinterpret_cast<void*>(uintptr_t{0x5A17})), "23063");
    EXPECT_EQ(stand_in::jsonArray({}), "[]");
    // The elements must already be JSON: the bare null goes in unquoted, while the text a has its
    // quotes from jsonText.
    EXPECT_EQ(stand_in::jsonArray({jsonText("a"), "null", stand_in::jsonBoolean(true)}), "[\"a\",null,true]");
}

TEST(TraceLine, KeepsTheFieldOrder) {
    // Fields follow lib and fn in the order of the calls. The cast on the null value picks the
    // narrow overload, as a plain nullptr would fit the char16_t one equally well. text() includes
    // the closing newline.
    const std::string line = Line("UsageJournal", "UTAddToGroup")
                                 .field("handle", stand_in::jsonHandle(nullptr))
                                 .field("group", stand_in::jsonNumber(3))
                                 .field("key", jsonText("k"))
                                 .field("value", jsonText(static_cast<const char*>(nullptr)))
                                 .text();
    EXPECT_EQ(line, "{\"lib\":\"UsageJournal\",\"fn\":\"UTAddToGroup\",\"handle\":0,\"group\":3,\"key\":\"k\",\"value\":null}\n");
}

class JournalAppend : public NativeTest {};

TEST_F(JournalAppend, AppendsToTheJournal) {
    // Two separate writes show that the second adds to the file instead of replacing the first.
    Line("CorvanePIP", "load").append();
    Line("CorvanePIP", "CorvanePIPTerminate").append();
    EXPECT_EQ(journalLines(), (std::vector<std::string>{"{\"lib\":\"CorvanePIP\",\"fn\":\"load\"}",
                                                        "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPTerminate\"}"}));
}

TEST_F(JournalAppend, WritesNothingWithoutAJournal) {
    // An unset variable and an empty one must both turn the journal off.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv noJournal(names::kJournalVariable, unset);
        Line("CorvanePIP", "load").append();
    }
    // The file must not even be created, which an empty journal would not show.
    EXPECT_FALSE(std::filesystem::exists(journalPath_));
}

TEST_F(JournalAppend, TheVariablesOldNameNamesTheJournalWhenTheNewOneIsUnset) {
    const std::filesystem::path old = directory_ / "old.jsonl";
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        // Each pass writes one load line to the old name's file, first with the new name unset and
        // then with it empty, hence the two equal lines expected below.
        ScopedEnv noJournal(names::kJournalVariable, unset);
        ScopedEnv oldName(names::kOldJournalVariable, old.string().c_str());
        Line("CorvanePIP", "load").append();
    }
    {
        // The new name has its fixture value again here, as the loop's ScopedEnv objects are gone,
        // so this line must go to the fixture's journal.
        ScopedEnv oldName(names::kOldJournalVariable, old.string().c_str());
        Line("CorvanePIP", "CorvanePIPTerminate").append();
    }
    std::ifstream in(old);
    const std::string oldText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(oldText, "{\"lib\":\"CorvanePIP\",\"fn\":\"load\"}\n{\"lib\":\"CorvanePIP\",\"fn\":\"load\"}\n");
    // With both set, the new name wins.
    EXPECT_EQ(journalLines(), (std::vector<std::string>{"{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPTerminate\"}"}));
}

TEST_F(JournalAppend, ConcurrentWritersKeepLinesWhole) {
    constexpr int kWriters = 8;
    constexpr int kLines = 200;
    // Long lines of over 1000 bytes make a write that is split or mixed with another process's
    // write show up as broken JSON or wrong padding.
    const std::string padding(1000, 'x');
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kLines; ++i) {
                // The handle carries the writer's number and the category the line's index, so the
                // parent can tell whose line it reads and which one it should be.
                Line("UsageJournal", "UTLogEvent")
                    .field("handle", stand_in::jsonNumber(writer))
                    .field("category", stand_in::jsonNumber(i))
                    .field("action", jsonText(padding.c_str()))
                    .append();
            }
            // The child must leave here: returning would carry it on through the parent's loop and
            // the rest of the test run. _exit also skips exit handlers and the flushing of stdio
            // buffers copied from the parent.
            _exit(0);
        }
    }
    for (int writer = 0; writer < kWriters; ++writer) {
        int status = 0;
        // Children are reaped in whatever order they end; the journal is read only after all 8 are
        // done.
        wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The next index expected from each writer. Lines of different writers may come in any order,
    // but those of one writer must run 0, 1, 2 up to 199, with none lost, doubled or swapped.
    std::vector<int> next(kWriters, 0);
    const std::vector<nlohmann::json> records = journal();
    ASSERT_EQ(records.size(), static_cast<size_t>(kWriters * kLines));
    for (const nlohmann::json& record : records) {
        const int writer = record["handle"];
        EXPECT_EQ(record["category"], next[writer]++);
        EXPECT_EQ(record["action"], padding);
    }
}

// The journal variable is cached; every way the environment changes between
// two calls must still show at the next call, as the writer's own look-up
// (getenv of each name) sees it.
TEST(JournalVariable, FollowsEveryChangeOfTheEnvironment) {
    const char* name = names::kJournalVariable;
    const char* old = names::kOldJournalVariable;
    const std::string before = "WAYMARK_TEST_BEFORE_THE_JOURNAL";
    auto pad = [](int i) { return "WAYMARK_TEST_PAD_" + std::to_string(i); };
    // The order matters, as every step starts from the environment the one before it left. Adding
    // and removing other variables can move the list or shift the entry within it, which a cache
    // that remembers a position has to notice.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"set", [&] { setenv(name, "/a.jsonl", 1); }},
        {"given another value", [&] { setenv(name, "/b.jsonl", 1); }},
        {"a variable added after it", [&] { setenv(pad(0).c_str(), "x", 1); }},
        {"many added, the list moved", [&] { for (int i = 1; i < 300; ++i) setenv(pad(i).c_str(), "x", 1); }},
        {"one before it removed", [&] { unsetenv(pad(0).c_str()); }},
        {"unset", [&] { unsetenv(name); }},
        {"a variable added while unset", [&] { setenv(before.c_str(), "x", 1); }},
        {"set again, at the end", [&] { setenv(name, "/c.jsonl", 1); }},
        {"the one before it removed", [&] { unsetenv(before.c_str()); }},
        {"empty", [&] { setenv(name, "", 1); }},
        {"the old name set while it is empty", [&] { setenv(old, "/old.jsonl", 1); }},
        {"the old name given another value", [&] { setenv(old, "/older.jsonl", 1); }},
        {"set beside the old name", [&] { setenv(name, "/a.jsonl", 1); }},
        {"unset, the old name left", [&] { unsetenv(name); }},
        {"the old name unset", [&] { unsetenv(old); }},
        {"unset, the last removed", [&] { unsetenv(name); unsetenv(pad(299).c_str()); }},
        {"set where the last was", [&] { setenv(name, "/d.jsonl", 1); }},
        {"the others removed", [&] { for (int i = 1; i < 299; ++i) unsetenv(pad(i).c_str()); }},
        {"put by putenv",
         [&] {
             // putenv puts this very buffer into the environment instead of a copy, so it must
             // outlive the lambda.
             static char entry[64];
             std::snprintf(entry, sizeof entry, "%s=/e.jsonl", name);
             putenv(entry);
         }},
    };
    // Both names start unset whatever the test run inherited, and get their earlier values back
    // when the test ends.
    const ScopedEnv restored(name, nullptr);
    const ScopedEnv restoredOld(old, nullptr);
    // Gives a null path a printable form, since a std::string cannot be built from one.
    auto shown = [](const char* path) { return path == nullptr ? std::string("(off)") : std::string(path); };
    for (const auto& [what, step] : steps) {
        (void)stand_in::journalVariable();  // the cache taken before the change
        step();
        const char* seen = stand_in::journalVariable();
        // The cached answer is compared with a fresh look-up, so the steps need no expected values
        // of their own.
        EXPECT_EQ(shown(seen), shown(journal::journalPathFromEnvironment())) << what;
        // This compares pointers, not characters: with the environment unchanged, a second call
        // must return the same address.
        EXPECT_EQ(stand_in::journalVariable(), seen) << what << ", asked again";
    }
    // Removes what the steps added; unsetting a name that is already gone does nothing.
    unsetenv(before.c_str());
    for (int i = 0; i < 300; ++i) unsetenv(pad(i).c_str());
}

}  // namespace
}  // namespace waymark::native_test
