// `waymark-host dictionary`: the data dictionary of what the toolkit sends,
// made from a journal (the tour's, for docs/data-dictionary.md). Every usage
// event category and action, every data group and key in the journal, with
// the kind of its value. The kinds come from a table in data_dictionary.cpp;
// anything the table does not describe is listed as a value passed on as
// received, so that a new report stands out until someone describes it.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "journal_view.h"

namespace waymark::host {

// The dictionary's first line, by which an existing file is known as one
// (`dictionary --out` replaces a dictionary, and anything else only when
// forced).
inline constexpr char kDataDictionaryTitle[] = "# Data dictionary";

struct DictionaryOptions {
    std::string journal;
    std::string out;  // empty: standard output
};

// Writes the dictionary of an assembled journal as Markdown. The text depends
// only on what the journal's events and groups hold (rows and values are
// sorted), never on paths or times. `unmatched` receives the table rows that
// matched nothing in the journal (a hint that the tour or the table is out of
// date).
void writeDataDictionary(const Journal& journal, std::ostream& out, std::vector<std::string>& unmatched);

// Returns the exit status: 0; 2 with a one-line message on `err` for a
// missing, empty or malformed journal or a file that cannot be written.
int writeDataDictionaryFile(const DictionaryOptions& options, std::ostream& out, std::ostream& err);

}  // namespace waymark::host
