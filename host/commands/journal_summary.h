// `waymark-host summary`: what left the machine, grouped. Each event
// category and action with its count and distinct values, each data group
// name with the categories it was sent under, its key set and its count.
//
// The summary is made as the journal is read, so its memory does not grow
// with the journal: counts are exact, while what grows with a journal's
// variety is kept up to a limit, and the summary says where one was reached
// (distinct values: kDistinctPerRow per row and kDistinctInAll in all; rows:
// kRowsKept event actions and kRowsKept group names, kKeysKept keys a name).
#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>

#include "journal_view.h"

namespace waymark::host {

constexpr std::size_t kDistinctPerRow = 100000;
constexpr std::size_t kDistinctInAll = 1000000;
constexpr std::size_t kRowsKept = 10000;
constexpr std::size_t kKeysKept = 1000;

struct SummaryOptions {
    std::string journal;
    bool colour = false;
    unsigned threads = 1;  // threads to read a journal file on (journal/parted_read.h)
};

// How a summary was made: whether the journal was read in parts on several
// threads, or on one (a stream, one thread asked for, or a journal whose
// parts could not be merged exactly). The output is the same either way.
struct SummaryReading {
    bool inParts = false;
};

// Returns the exit status: 0, or 2 with a one-line message on `err` for a
// missing, empty or unreadable journal, or one that stops the reading.
int summarizeJournal(const SummaryOptions& options, std::ostream& out, std::ostream& err,
                     SummaryReading* reading = nullptr);

}  // namespace waymark::host
