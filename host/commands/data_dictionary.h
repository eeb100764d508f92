// `waymark-host dictionary`: the data dictionary of what the toolkit sends,
// made from a journal (the tour's, for docs/data-dictionary.md). Every usage
// event category and action, every data group and key in the journal, with
// the kind of its value. The kinds come from a table in data_dictionary.cpp;
// anything the table does not describe is listed as a value passed on as
// received, so that a new report stands out until someone describes it.
//
// The dictionary is made as the journal is read, within the limits of
// journal_summary.h (distinct values, rows), and says when one was reached.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <optional>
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

// What the dictionary's table says of one value: whether it (or the varying
// part of its name) leaves as received instead of reduced, its kind ("free
// text", "identifier", ...) and how it is made, in words. A report the table
// does not describe counts as received, so that it stands out.
struct ValueDescription {
    bool asReceived = false;
    std::string kind;
    std::string description;
};

// The value of a usage event of that category and action.
ValueDescription describeEvent(const JournalText& category, const JournalText& action);
// The name of a data group, for the groups whose name is made from what the
// host sent; nullopt for a fixed name.
std::optional<ValueDescription> describeGroupName(const JournalText& subcategory, const JournalText& name);
// The value of a key of a data group.
ValueDescription describeGroupKey(const JournalText& subcategory, const JournalText& name, const std::string& key);
// The improvement program's start argument at `index` (from 0).
ValueDescription describeProgramArgument(std::size_t index);

// The dictionary of the journal at `journal` as Markdown. The text depends
// only on what the journal's events and groups hold (rows and values are
// sorted), never on paths, times or the order of the journal. `unmatched`
// receives the table rows that matched nothing in the journal (a hint that
// the tour or the table is out of date). Nullopt, with a one-line message on
// `err`, for a journal that cannot be read; skipped lines are warnings there.
std::optional<std::string> dataDictionaryText(const std::string& journal, std::ostream& err,
                                              std::vector<std::string>& unmatched);

// Returns the exit status: 0; 2 with a one-line message on `err` for a
// missing, empty or unreadable journal or a file that cannot be written.
int writeDataDictionaryFile(const DictionaryOptions& options, std::ostream& out, std::ostream& err);

}  // namespace waymark::host
