// The toolkit's definitions as plain JSON, for a reviewer's own tools
// (`dictionary --json`) and for comparing two toolkits (`review`): what
// host.declarations() returns, normalised once here so that two readings of
// the same definitions are the same bytes and a field added to a kind or a
// report is carried through without being named.
//
//   { "format": kDefinitionsFormat,
//     "trackers": [ { "module": NAME, "reports": [ REPORT, ... ],
//                     "subscriptions": [ ... ] }, ... ],
//     "spellings": [ NAME, ... ] }
//
// The trackers are in the order the toolkit loads them, their reports and
// subscriptions in the order declared (the order of Definitions, entry for
// entry); every object's fields are sorted, and a table the declarations
// left empty is an empty list.
#pragma once
#include <nlohmann/json.hpp>

namespace waymark::host {

inline constexpr char kDefinitionsFormat[] = "waymark definitions 1";

// The normalised form of `declarations`, which readDefinitions accepted.
nlohmann::json definitionsForm(const nlohmann::json& declarations);

}  // namespace waymark::host
