// The journal as the host writes and reads it: the file named by the
// environment variable names::kTraceVariable, one JSON object per line. The stand-in
// outside libraries append to the same file, so every writer appends whole
// lines with one write on an O_APPEND descriptor.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace waymark::host {

// Appends one record when the journal variable is set; does nothing otherwise.
void traceWrite(const nlohmann::json& record);

struct JournalReadResult {
    std::vector<nlohmann::json> records;
    std::vector<std::string> warnings;  // e.g. a truncated last line
    bool opened = false;
};

// Reads every complete line; a malformed line is skipped with a warning.
JournalReadResult readJournal(const std::string& path);

}  // namespace waymark::host
