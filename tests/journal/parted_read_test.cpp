// Reading a journal file in parts on several threads (parted_read.h): every
// record, skipped line, warning and ending is the one reader's, wherever the
// cuts fall.
#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <stdexcept>

#include "journal_fixtures.h"
#include "journal_reader.h"
#include "parted_read.h"

namespace waymark::host::journal_test {
namespace {

// Everything a reading finds: its records (line, lib, fn, fields) and
// skipped lines in order, its warnings in order, and how it ended.
struct Found {
    std::vector<std::string> entries, warnings;
    std::string end;
    bool parted = false;
};

std::string entryOf(const journal::Record& record) {
    std::string entry = std::to_string(record.line()) + " " + std::string(record.lib()) + " " + std::string(record.fn());
    for (auto member : record.object()) {
        entry += " " + std::string(member.key) + "=";
        journal::appendJson(entry, member.value);
    }
    return entry;
}

std::string endOf(const std::string& error, bool stopped, std::size_t records, std::size_t skipped, std::size_t lines) {
    return "error '" + error + "' stopped " + std::to_string(stopped) + " records " + std::to_string(records) +
           " skipped " + std::to_string(skipped) + " lines " + std::to_string(lines);
}

Found readWhole(const std::string& path, bool goOn) {
    Found found;
    journal::Reader reader(path, [&](const std::string& warning) { found.warnings.push_back(warning); });
    reader.onSkipped([&](std::size_t line, const std::string& fault) {
        found.entries.push_back("skipped " + std::to_string(line) + " " + fault);
    });
    reader.setGoOnPastTooDeep(goOn);
    if (!reader.open()) return {{}, {}, "cannot open " + reader.error()};
    journal::Record record;
    while (reader.next(record)) found.entries.push_back(entryOf(record));
    found.end = endOf(reader.error(), reader.stopped(), reader.records(), reader.skipped(), reader.lines());
    return found;
}

Found readParted(const std::string& path, bool goOn, unsigned threads) {
    using Entries = std::vector<std::string>;
    Found found;
    journal::PartedRead<Entries> how;
    how.configure = [goOn](journal::Reader& reader, Entries& entries) {
        reader.setGoOnPastTooDeep(goOn);
        reader.onSkipped([&entries](std::size_t line, const std::string& fault) {
            entries.push_back("skipped " + std::to_string(line) + " " + fault);
        });
    };
    how.read = [](journal::Reader& reader, Entries& entries) {
        journal::Record record;
        while (reader.next(record)) entries.push_back(entryOf(record));
    };
    how.merge = [&](Entries& entries) {
        found.entries.insert(found.entries.end(), entries.begin(), entries.end());
        return true;
    };
    journal::PartedEnd end;
    if (journal::readInParts(path, threads, how, end) == journal::PartedResult::OneThread) return readWhole(path, goOn);
    found.parted = true;
    found.warnings = end.warnings;
    found.end = endOf(end.error, end.stopped, end.records, end.skipped, end.lines);
    return found;
}

void expectSame(const Found& whole, const Found& parted) {
    EXPECT_EQ(parted.end, whole.end);
    EXPECT_EQ(parted.warnings, whole.warnings);
    ASSERT_EQ(parted.entries.size(), whole.entries.size());
    for (std::size_t i = 0; i < whole.entries.size(); ++i) ASSERT_EQ(parted.entries[i], whole.entries[i]) << "entry " << i;
}

// Every kind of line a reader treats apart.
std::vector<std::string> lineKinds() {
    const std::string record = event("Import", "View", "Open");
    return {
        record,
        "  " + record + " \t",
        record + "\r",
        "",
        " \t",
        "\r",
        record + record,
        record.substr(0, 20),
        R"({"lib":"UsageJournal","fn":"UTLogEvent","value":1e999})",
        "{\"lib\":\"UsageJournal\",\"fn\":\"UTLogEvent\",\"value\":\"\xff\"}",
        R"({"lib":"UsageJournal","fn":"UTLogEvent","lib":"UsageJournal"})",
        "[" + record + "]",
        "{}",
        nested(65),
        nested(64),
        group("Import", "View", "Folders", 7),
        key(7, "count", 3),
    };
}

// Small journals read on a few threads are cut between nearly every pair of
// lines: each kind of line falls first, last and in the middle of a part.
TEST(PartedRead, SmallJournalsReadInPartsAsOneReaderReadsThem) {
    const std::string record = event("Import", "View", "Open");
    const auto kinds = lineKinds();
    std::vector<std::pair<std::string, std::vector<std::string>>> journals;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Each kind after a record, among others, and last.
        std::vector<std::string> lines = {record, kinds[i], record};
        for (std::size_t j = 0; j < kinds.size(); ++j) lines.push_back(kinds[(i + j) % kinds.size()]);
        lines.push_back(kinds[i]);
        journals.emplace_back("kind " + std::to_string(i), lines);
    }
    journals.push_back({"more skipped lines than are named", {record}});
    for (int i = 0; i < 30; ++i) journals.back().second.push_back(i % 2 ? "not json" : record);
    journals.push_back({"blank lines first, then no journal", {"", " ", "", "", "", "", "not json", record}});
    journals.push_back({"blank lines first, then a record", {"", " ", "", "", "", "", record, "x", record}});
    journals.push_back({"no record at all", {"", "[1]", "x", "", "2"}});
    journals.push_back({"a line too long", {record, std::string(journal::kMaxLineBytes + 5, ' ') + "x", record}});
    for (const auto& [name, lines] : journals) {
        for (bool lastNewline : {true, false}) {
            TempJournal journal(lines, lastNewline);
            for (bool goOn : {false, true}) {
                const Found whole = readWhole(journal.path(), goOn);
                for (unsigned threads : {2u, 3u, 7u}) {
                    SCOPED_TRACE(name + (lastNewline ? "" : ", no last newline") + (goOn ? ", past deep lines" : "") +
                                 ", " + std::to_string(threads) + " threads");
                    expectSame(whole, readParted(journal.path(), goOn, threads));
                }
            }
        }
    }
}

// A journal of many reads and batches, parts of many lines.
TEST(PartedRead, ALongJournalReadInPartsAsOneReaderReadsIt) {
    const auto kinds = lineKinds();
    std::vector<std::string> lines = {event("Import", "View", "Open")};
    for (int round = 0; lines.size() < 120000; ++round) {
        for (const auto& kind : kinds) {
            if (kind != nested(65)) lines.push_back(kind);
        }
        lines.push_back(event("Pad", std::string(static_cast<std::size_t>(round % 97), 'p'), round));
    }
    lines.push_back(nested(65));  // stops a reading that does not go on past it
    lines.push_back(event("After", "the deep line", 1));
    TempJournal journal(lines, false);
    for (bool goOn : {false, true}) {
        const Found whole = readWhole(journal.path(), goOn);
        ASSERT_GT(whole.entries.size(), lines.size() / 2);
        for (unsigned threads : {2u, 7u, journal::usableThreads()}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (goOn ? ", past deep lines" : ""));
            const Found parted = readParted(journal.path(), goOn, threads);
            EXPECT_TRUE(parted.parted || threads < 2);
            expectSame(whole, parted);
        }
    }
}

// What cannot be cut is read by one reader: a stream, a reading on one
// thread.
TEST(PartedRead, OnlyARegularFileOnSeveralThreadsIsCut) {
    TempJournal journal({event("Import", "View", "Open"), event("Import", "View", "Open")});
    EXPECT_TRUE(journal::planParts(journal.path(), 2).has_value());
    EXPECT_FALSE(journal::planParts(journal.path(), 1).has_value());
    EXPECT_FALSE(journal::planParts(std::string(journal::kStandardInput), 4).has_value());
    EXPECT_FALSE(journal::planParts(fixture("").string(), 4).has_value());  // a directory
    EXPECT_FALSE(journal::planParts(fixture("missing.jsonl").string(), 4).has_value());
#if !defined(_WIN32)
    EXPECT_FALSE(journal::planParts("/dev/null", 4).has_value());
#endif
}

#if defined(__linux__)
// Every CPU the process may run on, as its affinity says, not every CPU of
// the machine: a process confined to one reads on one thread.
TEST(PartedRead, TheThreadsAreTheCpusTheProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(journal::usableThreads(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned confined = journal::usableThreads();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(confined, 1u);
}
#endif

// The parts merge in order, at most a few ahead of the merging, and a merge
// that refuses stops the rest.
TEST(PartedRead, PartsMergeInOrderAndARefusalStopsTheRest) {
    std::vector<std::size_t> merged;
    std::atomic<std::size_t> worked{0};
    EXPECT_TRUE(journal::runInOrder(
        100, 7, [&](std::size_t) { ++worked; },
        [&](std::size_t i) {
            merged.push_back(i);
            return true;
        }));
    ASSERT_EQ(merged.size(), 100u);
    for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i], i);
    worked = 0;
    EXPECT_FALSE(journal::runInOrder(
        1000, 3, [&](std::size_t) { ++worked; }, [&](std::size_t i) { return i < 10; }));
    EXPECT_LE(worked.load(), 11u + 2 * 3);
    EXPECT_THROW(journal::runInOrder(
                     10, 3,
                     [](std::size_t i) {
                         if (i == 4) throw std::runtime_error("part 4");
                     },
                     [](std::size_t) { return true; }),
                 std::runtime_error);
}

}  // namespace
}  // namespace waymark::host::journal_test
