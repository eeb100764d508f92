// Where the session report gets what it does not work out itself: the
// journal's records and what the toolkit's report definitions say of each
// value. Each is one small function over the component that owns it, so
// that the report follows when that component changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "report_definitions.h"
#include "session_digest.h"

namespace waymark::report {

// What reading a journal found besides its records.
struct JournalRead {
    std::size_t lines = 0;       // blank and skipped ones included
    std::uintmax_t bytes = 0;    // read, so known for a pipe too
    std::vector<std::string> warnings;  // lines skipped, as written on `err`
};

// Hands every record of the journal at `path` to `digest`, in order, one at
// a time, through the journal library. Its warnings go to `err` as every
// journal command writes them, and into `read`; returns false, with the
// one-line message on `err`, for a journal that is missing, unreadable,
// empty or stops the reading.
// A journal file is read on `threads` threads (journal/parted_read.h), each
// part into a builder of `limits` of its own, taken in by `digest` in order.
bool readJournalInto(const std::string& path, DigestBuilder& digest, std::ostream& err, JournalRead& read,
                     unsigned threads = 1, const DigestLimits& limits = {});

// The toolkit's definitions that the notes below read (report_definitions.h),
// kept by pointer until the next call; without them every value reads as
// undescribed, and so as received.
void useDefinitions(const host::Definitions* definitions);

// What the definitions say of one value: whether it leaves as received
// (unreduced), its kind, and how it is made.
struct ValueNote {
    bool asReceived = false;
    std::string kind;
    std::string description;
    // What the reviewer filter shows: a value passed on as received, or any
    // that is no fixed label (free text, an identifier, a number).
    bool review = true;
};

ValueNote noteForEvent(const std::optional<std::string>& category, const std::optional<std::string>& action);
std::optional<ValueNote> noteForGroupName(const std::optional<std::string>& subcategory,
                                          const std::optional<std::string>& name);
ValueNote noteForKey(const std::optional<std::string>& subcategory, const std::optional<std::string>& name,
                     const std::string& key);
ValueNote noteForStartArgument(std::size_t index);
// The name of the improvement program's start argument at `index`.
std::string startArgumentName(std::size_t index);

}  // namespace waymark::report
