// `waymark-host summary`: what left the machine, grouped. Each event
// category and action with its count and distinct values, each data group
// name with the categories it was sent under, its key set and its count.
#pragma once
#include <iosfwd>
#include <string>

#include "journal_view.h"

namespace waymark::host {

struct SummaryOptions {
    std::string journal;
    bool colour = false;
};

// Writes the summary of an assembled journal.
void writeSummary(const Journal& journal, std::ostream& out, const Style& style);

// Returns the exit status: 0, or 2 with a one-line message on `err` for a
// missing, empty or malformed journal.
int summarizeJournal(const SummaryOptions& options, std::ostream& out, std::ostream& err);

}  // namespace waymark::host
