// Readable views of a journal (`waymark-host show`), and the assembled
// journal that the summary and the data dictionary read too.
//
// A journal is what the stand-in outside libraries and the host wrote while a
// session ran (README, "Trace format"). Assembling it puts every data group
// together with all of its keys, wherever in the journal they arrived: a
// tracker may keep a group open and fill it over several notifications.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace waymark::host {

// A text as the journal holds it; nullopt for a value that was absent (null
// in the journal, or no field at all). Numbers and other JSON values read as
// their JSON text.
using JournalText = std::optional<std::string>;

struct JournalKey {
    std::string key;
    JournalText value;
    std::size_t line = 0;
    bool late = false;  // other records came between the group's previous line and this key
};

struct JournalGroup {
    JournalText category, subcategory, name;
    long long id = 0;
    bool opened = true;  // false: keys were added to an id that was never opened
    std::size_t line = 0;
    std::vector<JournalKey> keys;
};

enum class EntryKind { Event, Group, ProgramStart, DisplayNames, HostError, Dialog, Call };

// One line of the journal as a reader sees it; `group` indexes
// Journal::groups for EntryKind::Group, `record` indexes Journal::records.
// Keys added to a group are not entries of their own.
struct JournalEntry {
    EntryKind kind;
    std::size_t record = 0;
    std::size_t group = 0;
};

struct Journal {
    std::vector<nlohmann::json> records;
    std::vector<std::size_t> lines;  // line number of each record
    std::vector<JournalGroup> groups;
    std::vector<JournalEntry> entries;  // in journal order
    std::vector<std::string> warnings;  // e.g. a truncated last line

    // A field of a record as text (see JournalText).
    JournalText field(std::size_t record, const char* name) const;
};

// Reads and assembles the journal at `path`. Returns nullopt and sets `error`
// (one line, naming the file) when it is missing, unreadable, empty, or has a
// line that is not a journal record; a last line cut short by a crash is
// skipped with a warning instead.
std::optional<Journal> loadJournal(const std::string& path, std::string& error);

// loadJournal for the commands that read a journal: a failure is one line on
// `err` (the caller exits with 2), each skipped line one warning line.
std::optional<Journal> loadJournalForCommand(const std::string& path, std::ostream& err);

// Names of the fifteen arguments of the improvement program's start call, in
// order (the journal's "args" of CorvanePIPInitializeW).
const std::vector<std::string>& programStartArgumentNames();

// How a text is written for a reader: as it is, unless it is empty, has
// space at either end or holds a control character, when it is quoted with
// JSON escapes; an absent value is "(absent)".
std::string readableText(const JournalText& text);

// At most `limit` bytes of a text followed by "…" when it is longer; the cut
// goes back to the start of a UTF-8 character, so that a character is never
// split in two.
std::string shortened(const std::string& text, std::size_t limit);

// Alphabetical order without regard to letter case, so that "print" sorts
// among the capitalised names; ties go by byte order.
bool caselessLess(const std::string& a, const std::string& b);

// Terminal styles; all empty when colour is off.
struct Style {
    explicit Style(bool colour);
    const char* bold;
    const char* dim;
    const char* red;
    const char* yellow;
    const char* cyan;
    const char* reset;
};

// Whether to colour output written to the file descriptor: a terminal that
// is not TERM=dumb, and NO_COLOR unset.
bool colourFor(int fd);

struct ShowOptions {
    std::string journal;
    std::string category;  // only events and groups of this category
    bool json = false;
    bool colour = false;
};

// `waymark-host show`. Returns the exit status: 0; 1 when a category was
// asked for and nothing of it is in the journal; 2, with a one-line message
// on `err`, for a missing, empty or malformed journal.
int showJournal(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace waymark::host
