// Readable views of a journal: `waymark-host show`.
#pragma once
#include <iosfwd>
#include <string>

namespace waymark::host {

struct ShowOptions {
    std::string journal;
    std::string category;  // only events and groups of this category
    bool json = false;
    bool colour = false;
};

// Returns the exit status; a missing, empty or malformed journal gives a
// one-line message on `err` and a non-zero status.
int showJournal(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace waymark::host
