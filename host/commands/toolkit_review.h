// `waymark-host review`: what a new toolkit would send that an old one did
// not, from the two toolkits' own definitions (definitionsForm), for a
// reviewer who approved the old one and a release gate.
//
// Every event, data group and key added or removed is a change, and so is
// every value (or varying part of a name) whose kind differs in any field
// but its description. A change lets more leave when it adds a report or a
// key, or when its kind widens: a longer list of labels or buckets, a finer
// rounding, a kind that lets more through (a fixed label become free text),
// an identifier that keeps more of what it names, a value now passed on as
// received. A field the review does not know counts as widening, so that a
// kind grown a field is never waved through.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_dictionary.h"
#include "report_definitions.h"

namespace waymark::host {

// The mark of a change that lets more leave, in the lines and the sheet.
inline constexpr char kLetsMoreLeave[] = "lets more leave";
// The review sheet's first line, by which `review --out` knows a sheet it may
// replace.
inline constexpr char kReviewSheetTitle[] = "# Data review";

struct ReviewSide {
    std::string path;              // how the lines name the toolkit (as given)
    std::string name;              // how the sheet names the toolkit (its version)
    bool declared = false;         // false: a toolkit from before the definitions existed
    const nlohmann::json* form = nullptr;          // when declared
    const Definitions* definitions = nullptr;      // when declared, entry for entry the form's
};

// One line per change on `out` ("TRACKER\tREPORT\tPART\tBEFORE\tAFTER\tMARK",
// the mark kLetsMoreLeave or "-"), "no change" when there is none, and one
// line only for an old toolkit without definitions. With `sheet`, the
// review sheet in Markdown, the same bytes for the same definitions and
// examples; `examples` (entry for entry the new definitions', or empty)
// gives its example values. Returns 1 when a change lets more leave (an old
// toolkit without definitions included), else 0. `now` must be declared.
int reviewToolkits(const ReviewSide& old, const ReviewSide& now, const std::vector<DefinitionExamples>& examples,
                   std::ostream& out, std::ostream* sheet);

}  // namespace waymark::host
