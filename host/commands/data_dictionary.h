// `waymark-host dictionary`: the data dictionary of what the toolkit sends
// and listens to, made from the toolkit's own definitions (each tracker
// declares its reports beside the code that sends them), with the values a
// journal holds as examples (the tour's, for docs/data-dictionary.md).
//
// `dictionary --check` holds a journal to the same definitions instead: any
// event, data group or key that no definition declares, and any value that
// does not fit its declared kind, is a finding.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "journal_view.h"
#include "report_definitions.h"

namespace waymark::host {

// The dictionary's first line, by which an existing file is known as one
// (`dictionary --out` replaces a dictionary, and anything else only when
// forced).
inline constexpr char kDataDictionaryTitle[] = "# Data dictionary";

// What a journal shows, and what it cannot: said by the data dictionary and
// the session report alike.
inline constexpr char kWhatTheJournalShows[] =
    "The journal shows what the toolkit hands to the usage-log library (and to the improvement program at its "
    "start); what leaves the machine is the improvement program's decision.";

// What the definitions say of one value: whether it (or the varying part of
// its name) leaves as received instead of reduced, its kind ("free text",
// "identifier", ...) and what it is, in the words of the dictionary's "What
// it is" column. A report no definition describes counts as received, so
// that it stands out. (The session report's notes.)
struct ValueDescription {
    bool asReceived = false;
    std::string kind;
    std::string description;
    // Whether the value is one of a fixed list of texts written in the
    // toolkit (a fixed label or bucketed count, not passed on as received):
    // every other value is one a reviewer must look at.
    bool fixedLabel = false;
};

// The value of a usage event of that category and action.
ValueDescription describeEvent(const Definitions& definitions, const JournalText& category, const JournalText& action);
// The name of a data group, for the groups whose name is made from what the
// host sent; nullopt for a fixed name. An absent subcategory matches any.
std::optional<ValueDescription> describeGroupName(const Definitions& definitions, const JournalText& subcategory,
                                                  const JournalText& name);
// The value of a key of a data group.
ValueDescription describeGroupKey(const Definitions& definitions, const JournalText& subcategory,
                                  const JournalText& name, const std::string& key);
// The improvement program's start argument at `index` (from 0).
ValueDescription describeProgramArgument(std::size_t index);

// The findings `--check` lists; the rest are counted.
inline constexpr std::size_t kFindingsListed = 50;
// The kinds of finding `--check` counts apart; more are counted together.
inline constexpr std::size_t kFindingKindsKept = 1000;

// Writes the dictionary as Markdown, the journal's values as examples (none
// for an empty `journal`: every definition then has its row). The
// text depends only on the definitions and on what the journal's reports
// hold (values are sorted), never on paths, times or the journal's order.
// Returns the exit status: 0; 2 with a one-line message on `err` for a
// missing, empty or malformed journal.
// `text` as the cell of a Markdown table: a bar escaped, a line break a space.
std::string markdownCell(const std::string& text);

// A journal file is read on `threads` threads (journal/parted_read.h), to
// the same text.
int writeDataDictionary(const Definitions& definitions, const std::string& journal, std::ostream& out,
                        std::ostream& err, unsigned threads = 1);

// The examples a journal holds for each definition, as the dictionary
// writes them (Markdown; empty where the journal holds none), one entry per
// report of the definitions, a text per key row.
struct DefinitionExamples {
    std::string value;        // an event's value, or the values of a group's variable keys
    std::vector<std::string> keys;
    std::string variableKey;  // the names of a group's variable keys
};
// False, with a line on `err`, for a journal that cannot be read.
bool journalExamples(const Definitions& definitions, const std::string& journal, std::vector<DefinitionExamples>& out,
                     std::ostream& err);

// Checks the journal against the definitions: one line on `out` per finding
// (the first kFindingsListed; the rest counted), "JOURNAL:LINE: what",
// then every finding counted by its kind (its words without the journal's
// texts), then the values of free text and of values passed on as received,
// counted by report and key, then a line of totals. Returns 0 when there
// is no finding, 1 when there is one, 2 (a line on `err`) for a journal that
// cannot be read. A journal file is read on `threads` threads
// (journal/parted_read.h), to the same lines.
int checkJournal(const Definitions& definitions, const std::string& journal, std::ostream& out, std::ostream& err,
                 unsigned threads = 1);

}  // namespace waymark::host
