// Fuzz target: the journal reader (journal/journal_reader.h) and the three
// journal commands, with the fuzzer's bytes as a journal file.
//
// The reader must hand out only records (objects with the text fields "lib"
// and "fn"), in line order, each of which reads back the same from its
// compact JSON; it names each line it skips and stops only at a line too
// deep or a first line that is no record. The commands must end with one of
// their exit statuses, `show --json` must print an array of objects (or
// nothing), and
// nothing they print may carry a control character to the terminal (colour
// is off, so no escape sequence of their own is expected either).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data_dictionary.h"
#include "fuzz_check.h"
#include "journal_reader.h"
#include "journal_summary.h"
#include "journal_view.h"

namespace {

namespace fs = std::filesystem;
using waymark::journal::Reader;
using waymark::journal::Record;

// The journal file of the run, in a directory made at the first input and
// removed at exit.
const fs::path& journalFile() {
    static const fs::path file = [] {
        std::string pattern = (fs::temp_directory_path() / "waymark-fuzz-journal-XXXXXX").string();
        WAYMARK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        static const fs::path root = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
        return root / "journal.jsonl";
    }();
    return file;
}

// Whether `text` holds a C0 control other than the newline, DEL, or a C1
// control (U+0080..U+009F in UTF-8).
bool holdsControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

size_t lineCount(const uint8_t* data, size_t size) {
    size_t lines = static_cast<size_t>(std::count(data, data + size, '\n'));
    return size > 0 && data[size - 1] != '\n' ? lines + 1 : lines;
}

// The record's object as compact JSON, by the library's writer of values.
std::string compactRecord(const Record& record) {
    std::string out = "{";
    for (auto member : record.object()) {
        if (out.size() > 1) out += ',';
        waymark::journal::appendJsonString(out, member.key);
        out += ':';
        waymark::journal::appendJson(out, member.value);
    }
    return out + "}";
}

// Each record read back from its compact JSON is the same record.
void checkRoundTrip(const Record& record) {
    const std::string compact = compactRecord(record);
    WAYMARK_FUZZ_CHECK(!holdsControl(compact));
    simdjson::dom::parser parser;
    simdjson::dom::element again;
    WAYMARK_FUZZ_CHECK(parser.parse(compact).get(again) == simdjson::SUCCESS);
    WAYMARK_FUZZ_CHECK(waymark::journal::compactJson(again) == compact);
}

// Every field of a record is found by its name, and finds its own value: a
// record names no field twice.
void checkFields(const Record& record) {
    for (auto member : record.object()) {
        const auto found = record.field(member.key);
        WAYMARK_FUZZ_CHECK(found.has_value());
        WAYMARK_FUZZ_CHECK(waymark::journal::compactJson(*found) == waymark::journal::compactJson(member.value));
    }
}

// Everything a reading finds, in order: records, warnings, skipped lines and
// how it ended.
std::vector<std::string> readingOf(bool batched) {
    std::vector<std::string> found;
    Reader reader(journalFile().string(), [&found](const std::string& warning) { found.push_back("warning " + warning); });
    reader.onSkipped([&found](size_t line, const std::string& fault) {
        found.push_back("skipped " + std::to_string(line) + " " + fault);
    });
    reader.setBatched(batched);
    WAYMARK_FUZZ_CHECK(reader.open());
    Record record;
    while (reader.next(record)) {
        std::string entry = std::to_string(record.line());
        for (auto member : record.object()) {
            entry += ' ';
            waymark::journal::appendJsonString(entry, member.key);
            entry += ':';
            waymark::journal::appendJson(entry, member.value);
        }
        found.push_back(entry);
    }
    found.push_back("end " + reader.error() + " " + std::to_string(reader.lines()) + " " +
                    std::to_string(reader.skipped()));
    return found;
}

void checkReader(const uint8_t* data, size_t size) {
    size_t warnings = 0;
    Reader reader(journalFile().string(), [&warnings](const std::string& warning) {
        WAYMARK_FUZZ_CHECK(warning.find(", line ") != std::string::npos || warning.find("lines skipped") != std::string::npos);
        ++warnings;
    });
    WAYMARK_FUZZ_CHECK(reader.open());
    const size_t lines = lineCount(data, size);
    size_t lastLine = 0;
    Record record;
    while (reader.next(record)) {
        WAYMARK_FUZZ_CHECK(record.line() > lastLine && record.line() <= lines);
        lastLine = record.line();
        WAYMARK_FUZZ_CHECK(record.field("lib") && record.field("fn"));
        checkFields(record);
        checkRoundTrip(record);
        (void)waymark::journal::groupId(record);
    }
    WAYMARK_FUZZ_CHECK(reader.records() + reader.skipped() <= lines);
    WAYMARK_FUZZ_CHECK(warnings == std::min(reader.skipped(), waymark::journal::kWarningsNamed) +
                                       (reader.skipped() > waymark::journal::kWarningsNamed ? 1 : 0));
    if (reader.stopped()) WAYMARK_FUZZ_CHECK(reader.error().find(", line ") != std::string::npos);
    if (reader.records() == 0) WAYMARK_FUZZ_CHECK(!reader.error().empty());
    // Lines parsed in batches are the lines parsed one at a time.
    WAYMARK_FUZZ_CHECK(readingOf(true) == readingOf(false));
}

void checkOutput(int status, const std::string& out, const std::string& err) {
    WAYMARK_FUZZ_CHECK(status == 0 || status == 1 || status == 2);
    WAYMARK_FUZZ_CHECK(!holdsControl(out));
    WAYMARK_FUZZ_CHECK(!holdsControl(err));
}

void checkCommands() {
    using namespace waymark::host;
    const std::string path = journalFile().string();
    {
        std::ostringstream out, err;
        checkOutput(summarizeJournal(SummaryOptions{path, false}, out, err), out.str(), err.str());
    }
    for (bool json : {false, true}) {
        std::ostringstream out, err;
        ShowOptions options;
        options.journal = path;
        options.json = json;
        checkOutput(showJournal(options, out, err), out.str(), err.str());
        if (!json || out.str().empty()) continue;
        // Whatever was read before the reading stopped, as a whole array.
        simdjson::dom::parser parser;
        simdjson::dom::element shown;
        WAYMARK_FUZZ_CHECK(parser.parse(out.str()).get(shown) == simdjson::SUCCESS && shown.is_array());
        for (auto entry : simdjson::dom::array(shown)) WAYMARK_FUZZ_CHECK(entry.is_object());
    }
    // The dictionary and its check over no definitions: every report of the
    // journal is one no definition declares.
    const Definitions none;
    {
        std::ostringstream out, err;
        checkOutput(writeDataDictionary(none, path, out, err), out.str(), err.str());
    }
    {
        std::ostringstream out, err;
        checkOutput(checkJournal(none, path, out, err), out.str(), err.str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(journalFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        WAYMARK_FUZZ_CHECK(out.good());
    }
    checkReader(data, size);
    checkCommands();
    return 0;
}
