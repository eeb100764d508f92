// Where the session report gets what it does not work out itself: the
// journal's records and what the toolkit's report definitions say of each
// value. Each is one small function over the component that owns it, so
// that the report follows when that component changes.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "session_digest.h"

namespace waymark::report {

// Hands every record of the journal at `path` to `digest`, in order, one at
// a time. Returns false with a one-line `error` (naming the file) for a
// missing, unreadable, empty or malformed journal; lines skipped are
// described in `warnings`. `lines` receives the journal's line count.
bool readJournalInto(const std::string& path, DigestBuilder& digest, std::vector<std::string>& warnings,
                     std::size_t& lines, std::string& error);

// What the definitions say of one value: whether it leaves as received
// (unreduced), its kind, and how it is made.
struct ValueNote {
    bool asReceived = false;
    std::string kind;
    std::string description;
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
