// `waymark-host report`: what a session sent, as one self-contained HTML
// page to look at: a timeline of the session, counts per category, action,
// group name and key, every value that left as received marked with its
// description (and a filter that shows only those), each data group with its
// keys in the order they arrived, the host's errors and dialogs.
//
// The page loads nothing and runs nothing but its own inline script, which
// its Content-Security-Policy allows by hash; every text from the journal is
// escaped for where it stands (see html_text.h). The journal is read one
// record at a time into a digest of bounded size (session_digest.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "report_definitions.h"
#include "session_digest.h"

namespace waymark::report {

struct ReportOptions {
    std::string journal;
    DigestLimits limits;
    // What the toolkit declares it sends, which the notes of each value
    // come from; nullptr: none, every value undescribed.
    const host::Definitions* definitions = nullptr;
    unsigned threads = 1;  // to read a journal file on (journal/parted_read.h), to the same page
};

// What the page says of the journal file itself.
struct JournalFacts {
    std::string name;  // the file's name, without its directory
    std::uintmax_t bytes = 0;
    std::size_t lines = 0;
    std::vector<std::string> warnings;  // lines skipped while reading
};

// Writes the page of a digest.
void writeReportPage(const Digest& digest, const JournalFacts& facts, const DigestLimits& limits, std::ostream& out);

// Reads the journal and writes its page to `out`. Returns the exit status:
// 0; 2 with one line on `err` for a missing, empty or malformed journal.
// Whether the page could be written is left to the caller: `out` is in a
// failed state when it could not.
int writeSessionReport(const ReportOptions& options, std::ostream& out, std::ostream& err);

// Whether the file at `path` is a page this command wrote (its head names
// the command as its generator), and so one it may replace.
bool isSessionReportFile(const std::string& path);

}  // namespace waymark::report
