// The journal as the host writes and reads it: the file named by the
// environment variable names::kJournalVariable (or its old name), one JSON
// object per line. The stand-in
// outside libraries append to the same file, through the same writer
// (journal_writer.h).
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace waymark::host {

// The journal's path as the environment names it, or nullptr when it names
// none (journal_writer.h).
const char* journalPath();

// Names the journal `path` in the environment, for the host and the
// stand-ins; nullptr: no journal. The old name is cleared either way, so
// that a value inherited under it can never turn the journal back on.
void setJournalVariable(const char* path);

// Appends one record when the journal variable is set; does nothing otherwise.
// A line that cannot be written is noted for the run to report.
void writeToJournal(const nlohmann::json& record);

struct JournalReadResult {
    std::vector<nlohmann::json> records;
    std::vector<std::string> warnings;  // each skipped line, e.g. a truncated last line
    std::string error;                  // why the reading stopped (a line nested too deep); empty if it did not
};

// Reads the journal by the journal library's rule (journal_reader.h): every
// record, each skipped line one warning, a line nested too deep the end of
// the reading (with `error`). A journal that does not exist yet, or holds no
// record yet, reads as no records without error.
JournalReadResult readJournal(const std::string& path);

}  // namespace waymark::host
