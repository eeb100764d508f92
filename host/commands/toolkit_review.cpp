/*
 * Compares the reports two toolkits declare and says which differences let more data leave.
 * Reports are indexed by module and names, matched pairs are compared kind by kind, and the
 * resulting changes go out as tab-separated lines and, when asked, a Markdown sheet. The JSON form
 * decides whether something changed and which way, while the parsed definitions supply the names
 * and wording shown, so both must list reports and keys in the same order. Changes keep pointers
 * into those definitions, which must outlive them. The return value is 1 when a change widens or
 * the old toolkit has no definitions.
 */
#include "toolkit_review.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <set>

#include "data_dictionary.h"

namespace waymark::host {

namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// Which way a kind moved
// ---------------------------------------------------------------------------

// How much each kind lets through, from a fixed list up to free text; kinds
// of one rank are compared by their fields.
struct KindRank {
    // The kind's name as the declarations spell it, compared as text, so a name that is not in the
    // table can still be ranked.
    const char* kind;
    int rank;
};
// Label and bucket share rank 0 because both draw from a finite list, so a move between them is
// judged by the lists. A label of "No", "Yes" that becomes a bucket of "No", "Yes", "2+" widens
// because of "2+", not because of the new kind name.
const KindRank kKindRanks[] = {
    {"label", 0}, {"bucket", 0}, {"rounded", 1}, {"number", 2}, {"identifier", 3}, {"text", 4},
};
// Above the rank of text, so a change from a kind in the table to a name outside it counts as
// widening.
constexpr int kUnknownRank = 5;

// A missing kind name arrives here as an empty text, matches no row and gets the unknown rank too.
int rankOf(const std::string& kind) {
    for (const KindRank& k : kKindRanks) {
        if (kind == k.kind) return k.rank;
    }
    return kUnknownRank;
}

// What a change of one field of a kind means.
enum class FieldRule {
    Grows,         // a list: a text added widens
    SmallerWidens, // a number (a rounding's multiple): smaller, or dropped, widens
    LargerWidens,  // a number (a rounding's decimals): larger, or dropped, widens
    TrueWidens,    // a flag: set widens
    FalseWidens,   // a flag: cleared widens
    CutWidens,     // a text that is cut off a value: dropped or changed widens
    Words,         // words a reviewer reads: a change widens unless the numbers say how it rounds
    Neutral,       // says how a value is written, not how much of it leaves
    Description,   // not compared
    Unknown,       // a field this table does not name: widens, as the review cannot tell
};
// Ties a field's JSON name to its rule. A field added to the declarations needs a row in the table
// below, or every change of it is reported as widening.
struct FieldRow {
    const char* field;
    FieldRule rule;
};
// The label list of a bucket kind is compared as "labels" (kindForComparison).
const FieldRow kFieldRules[] = {
    {"labels", FieldRule::Grows},          {"also", FieldRule::Grows},
    {"multiple", FieldRule::SmallerWidens}, {"decimals", FieldRule::LargerWidens},
    {"digits", FieldRule::LargerWidens},
    {"asReceived", FieldRule::TrueWidens},  {"integer", FieldRule::FalseWidens},
    {"noParameter", FieldRule::FalseWidens}, {"lacksPrefix", FieldRule::CutWidens},
    {"lacks", FieldRule::CutWidens},        {"rounding", FieldRule::Words},
    {"absent", FieldRule::Neutral},         {"nilText", FieldRule::Neutral},
    {"suffix", FieldRule::Neutral},         {"joinedBy", FieldRule::Neutral},
    {"differsByMachine", FieldRule::Neutral}, {"of", FieldRule::Description},
};

// The fallback is the cautious one: a field without a row is compared, shown in the form and
// treated as widening.
FieldRule ruleOf(const std::string& field) {
    for (const FieldRow& row : kFieldRules) {
        if (field == row.field) return row.rule;
    }
    return FieldRule::Unknown;
}

// Works on a copy, so the caller's JSON keeps its "buckets" and formOf can still show them. A kind
// that is missing or not an object becomes an empty object, which lets the comparison run without
// special cases.
json kindForComparison(const json& kind) {
    json out = kind.is_object() ? kind : json::object();
    if (out.contains("buckets")) {
        out["labels"] = out["buckets"];
        out.erase("buckets");
    }
    return out;
}

// A field that is missing or not a boolean reads as false, so leaving a flag out and clearing it
// are the same thing.
bool flag(const json& kind, const std::string& field) {
    return kind.contains(field) && kind.at(field).is_boolean() && kind.at(field).get<bool>();
}

// Being a set, the result drops order and duplicates: ["Yes", "No", "No"] equals ["No", "Yes"]. An
// entry that is not a string takes part as its JSON text, and a missing field gives the empty set.
std::set<std::string> textsOf(const json& kind, const std::string& field) {
    std::set<std::string> out;
    if (!kind.contains(field) || !kind.at(field).is_array()) return out;
    for (const json& t : kind.at(field)) out.insert(t.is_string() ? t.get<std::string>() : t.dump());
    return out;
}

// Empty for a missing or non-numeric field, which the numeric rules read as "no limit declared".
std::optional<double> numberOf(const json& kind, const std::string& field) {
    if (!kind.contains(field) || !kind.at(field).is_number()) return std::nullopt;
    return kind.at(field).get<double>();
}

// The empty text stands for a missing field, which CutWidens takes to mean that nothing was cut
// before.
std::string textOf(const json& kind, const std::string& field) {
    return kind.contains(field) && kind.at(field).is_string() ? kind.at(field).get<std::string>() : std::string();
}

// Whether one differing field lets more leave.
bool fieldWidens(const std::string& field, const json& before, const json& after) {
    // The cases assume the caller has already found that the field differs. Unknown and Words
    // depend on that, as neither compares the old text with the new one.
    switch (ruleOf(field)) {
    case FieldRule::Grows: {
        // Removing texts narrows, but one new text widens however many were removed: {"A", "B",
        // "C"} to {"A", "D"} widens because of "D".
        const std::set<std::string> was = textsOf(before, field), is = textsOf(after, field);
        return std::any_of(is.begin(), is.end(), [&](const std::string& t) { return !was.count(t); });
    }
    case FieldRule::SmallerWidens: {
        const auto was = numberOf(before, field), is = numberOf(after, field);
        // A multiple going from 100 to 10 widens, as does dropping it; 10 to 100 does not. With no
        // multiple before there was no limit to loosen, so adding one is no widening.
        return was && (!is || *is < *was);
    }
    case FieldRule::LargerWidens: {
        const auto was = numberOf(before, field), is = numberOf(after, field);
        // The mirror image for limits that loosen as they rise: decimals from 1 to 2 widens, and
        // so does dropping a digits limit of 6.
        return was && (!is || *is > *was);
    }
    case FieldRule::TrueWidens:
        return flag(after, field) && !flag(before, field);
    case FieldRule::FalseWidens:
        return flag(before, field) && !flag(after, field);
    case FieldRule::CutWidens:
        // Any change of an existing text counts, even to a longer one, since two texts cannot be
        // ranked by how much they keep out. Adding a text where there was none is a new
        // restriction.
        return !textOf(before, field).empty() && textOf(after, field) != textOf(before, field);
    case FieldRule::Words:
        // When the new kind has a multiple or decimals, those fields have their own rules and
        // judge the rounding. Without them the wording is all there is, so a change of it counts
        // as widening.
        return !after.contains("multiple") && !after.contains("decimals");
    case FieldRule::Neutral:
    case FieldRule::Description:
        return false;
    case FieldRule::Unknown:
        // Applies to a dropped field as well as to an added or altered one.
        return true;
    }
    return true;
}

// Whether two kinds differ in more than their description, and if so
// whether the change lets more leave.
std::optional<bool> kindChange(const json& beforeKind, const json& afterKind) {
    // Both sides are normalised first, so "buckets" and "labels" meet under one field name.
    const json before = kindForComparison(beforeKind), after = kindForComparison(afterKind);
    // The union of both sides' fields, so that a field dropped from the new kind is examined as
    // well as one added to it.
    std::set<std::string> fields;
    for (const auto& [field, value] : before.items()) fields.insert(field);
    for (const auto& [field, value] : after.items()) fields.insert(field);
    bool differs = false, widens = false;
    const std::string wasKind = textOf(before, "kind"), isKind = textOf(after, "kind");
    // Two kinds of unknown rank are not treated as equals, because nothing says their fields mean
    // the same.
    const bool sameRank = rankOf(wasKind) == rankOf(isKind) && rankOf(isKind) != kUnknownRank;
    if (wasKind != isKind) {
        differs = true;
        // Label to identifier goes from rank 0 to 3 and widens; text to label goes from 4 to 0 and
        // does not, whatever labels it brings.
        widens = !sameRank && rankOf(isKind) > rankOf(wasKind);
    }
    for (const std::string& field : fields) {
        // The kind name was settled above by rank, and a changed description alone must not make a
        // difference.
        if (field == "kind" || ruleOf(field) == FieldRule::Description) continue;
        // A null value stands in for a field that one side lacks, which lets the tests below treat
        // missing and null alike.
        const json none;
        const json& was = before.contains(field) ? before.at(field) : none;
        const json& is = after.contains(field) ? after.at(field) : none;
        // A list compares as a set: its order says nothing of what leaves.
        if (was.is_array() && is.is_array() && textsOf(before, field) == textsOf(after, field)) continue;
        // A flag left out is false.
        if ((was.is_null() || was == false) && (is.is_null() || is == false)) continue;
        if (was == is) continue;
        // Set even when the field's rule says nothing widens, so a neutral change such as a new
        // suffix is still listed, without the mark.
        differs = true;
        // Between kinds of different ranks only the rank, and being passed
        // on as received, say which way it went.
        if (sameRank || field == "asReceived") widens = widens || fieldWidens(field, before, after);
    }
    // Three outcomes: empty for no change, false for a change that lets no more leave, true for
    // one that does. Callers must test for a value before reading it.
    if (!differs) return std::nullopt;
    return widens;
}

// ---------------------------------------------------------------------------
// A kind in one line: its name, its list, its other fields
// ---------------------------------------------------------------------------

std::string quoted(const std::string& text) {
    // Dumping as JSON escapes quotes, tabs and line breaks, which keeps a form on one line and
    // inside its tab-separated column. The replace handler matters for invalid UTF-8, on which the
    // default handler would throw.
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Turns {"kind": "label", "labels": ["No", "Yes"], "asReceived": true} into: fixed label: "No",
// "Yes" (asReceived). A declared name that kindNamed does not know is shown as it stands.
std::string formOf(const json& kind) {
    if (!kind.is_object()) return "(none)";
    const std::string declared = textOf(kind, "kind");
    const std::optional<ValueKind> known = kindNamed(declared);
    std::string out = known ? kindName(*known) : declared;
    const char* list = kind.contains("buckets") ? "buckets" : "labels";
    if (kind.contains(list) && kind.at(list).is_array()) {
        std::string texts;
        for (const json& t : kind.at(list)) texts += (texts.empty() ? "" : ", ") + (t.is_string() ? quoted(t.get<std::string>()) : t.dump());
        out += ": " + texts;
    }
    std::string fields;
    // The JSON object iterates in key order, so two kinds with the same fields read the same
    // however they were declared.
    for (const auto& [field, value] : kind.items()) {
        if (field == "kind" || field == list || ruleOf(field) == FieldRule::Description) continue;
        std::string shown;
        // A false flag is left out, in line with the comparison, where false and missing are
        // equal. Otherwise a form could show a difference that does not count as one.
        if (value.is_boolean()) {
            if (value.get<bool>()) shown = field;
        } else if (value.is_string()) {
            shown = field + " " + quoted(value.get<std::string>());
        } else {
            shown = field + " " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        if (!shown.empty()) fields += (fields.empty() ? "" : ", ") + shown;
    }
    if (!fields.empty()) out += " (" + fields + ")";
    return out;
}

// ---------------------------------------------------------------------------
// The reports of one toolkit, found by tracker and names
// ---------------------------------------------------------------------------

// A varying part of a name is found by its place, whatever its kind.
std::string partId(const json& name) { return name.is_string() ? name.get<std::string>() : "‹›"; }

// Borrows the report from the JSON form, so the form must stay alive and unmodified while entries
// are in use.
struct Entry {
    std::string module;
    std::size_t index;  // in Definitions::reports
    const json* report;
};

// Reports by tracker and names; a second report of the same names is
// told apart by its place among them.
using Entries = std::map<std::pair<std::string, std::string>, Entry>;

// The event ["Import", "View"] becomes "event", "Import" and "View" joined by the control
// character 0x1f, which keeps ["a", "bc"] and ["ab", "c"] apart. A varying part contributes a
// fixed placeholder, so a change of its kind still finds its partner, while a fixed name that
// changes makes one report removed and another added.
std::string identityOf(const json& report) {
    const bool event = report.contains("event");
    std::string id = event ? "event" : "group";
    for (const json& part : report.value(event ? "event" : "group", json::array())) id += "\x1f" + partId(part);
    return id;
}

Entries entriesOf(const json& form) {
    Entries out;
    // Runs on across trackers without restarting, because Definitions::reports is one flat list.
    // Skipping a report here without counting it would pair the later ones with the wrong
    // definitions.
    std::size_t index = 0;
    for (const json& tracker : form.at("trackers")) {
        const std::string module = tracker.value("module", std::string());
        for (const json& report : tracker.at("reports")) {
            std::string id = identityOf(report);
            // The second report of the same names gets "#2", the third "#3". If the first of two
            // is dropped, the remaining one is compared with the old first, and the old "#2" shows
            // as removed.
            for (int n = 2; out.count({module, id}); ++n) id = identityOf(report) + "\x1f#" + std::to_string(n);
            out.emplace(std::pair{module, id}, Entry{module, index++, &report});
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Changes
// ---------------------------------------------------------------------------

struct Change {
    std::string module;
    std::string report;    // "event Import · View"
    std::string part;      // "value", "key SourceType", "report", ...
    std::string before, after;  // the forms, "(none)" for what was not there
    // Decides the mark in both outputs and feeds the count behind the return value.
    bool more = false;
    // For the sheet: the definitions and kinds on either side.
    const ReportDefinition* was = nullptr;
    const ReportDefinition* is = nullptr;
    // Null on a side where the value did not exist, and on both sides for a whole report, which
    // the sheet shows in a table without kinds.
    const Kind* wasKind = nullptr;
    const Kind* isKind = nullptr;
    std::string examples;
};

std::string reportName(const ReportDefinition& r) {
    return r.event ? "event " + r.category.shown() + " · " + r.action.shown()
                   : "group " + r.category.shown() + " · " + r.subcategory.shown() + " · " + r.name.shown();
}

// A whole report in one line: an event's value, a group's keys.
std::string reportForm(const json& report) {
    // An event's names are left out, as the report column already carries them.
    if (report.contains("event")) return "event, its value " + formOf(report.value("value", json()));
    std::string keys;
    for (const json& row : report.value("keys", json::array())) {
        // A fixed key is shown by its name, a varying one by the form of its kind between angle
        // marks.
        if (row.is_array() && !row.empty()) keys += (keys.empty() ? "" : ", ") + (row[0].is_string() ? row[0].get<std::string>() : "‹" + formOf(row[0]) + "›");
    }
    if (report.contains("variableKeys") && !report.at("variableKeys").empty()) keys += (keys.empty() ? "" : ", ") + std::string("keys made from what the host sent");
    return "group, keys " + (keys.empty() ? std::string("(none)") : keys);
}

// Collects the differences for one pair of toolkits. It holds references to both sides and to the
// examples, and changes() moves the list out, so an instance serves for one call.
class Comparison {
public:
    Comparison(const ReviewSide& old, const ReviewSide& now, const std::vector<DefinitionExamples>& examples)
        : old_(old), now_(now), examples_(examples) {}

    // The first loop handles added and matched reports, the second the removed ones, so a report
    // is visited once for each identity.
    std::vector<Change> changes() {
        const Entries was = entriesOf(*old_.form), is = entriesOf(*now_.form);
        for (const auto& [id, entry] : is) {
            auto found = was.find(id);
            if (found == was.end()) {
                whole(entry, true);
            } else {
                report(found->second, entry);
            }
        }
        for (const auto& [id, entry] : was) {
            if (!is.count(id)) whole(entry, false);
        }
        // Sorting by module is what lets the sheet write one heading per module. Stability keeps
        // the changes of one report in the order they were found, with its keys in sending order.
        std::stable_sort(changes_.begin(), changes_.end(), [](const Change& a, const Change& b) {
            if (a.module != b.module) return a.module < b.module;
            return a.report < b.report;
        });
        return std::move(changes_);
    }

private:
    const ReportDefinition& definitionOf(const ReviewSide& side, const Entry& e) const {
        // The bounds-checked access throws when the form holds more reports than the definitions,
        // rather than reading past the end.
        return side.definitions->reports.at(e.index);
    }

    // Examples are indexed by the new toolkit's reports, so the entry must come from that side. A
    // list that is too short gives an empty text, and the sheet then leaves the line out.
    std::string exampleOf(const Entry& e, const std::string& which, std::size_t key = 0) const {
        if (e.index >= examples_.size()) return {};
        const DefinitionExamples& x = examples_[e.index];
        if (which == "value") return x.value;
        if (which == "variableKey") return x.variableKey;
        return key < x.keys.size() ? x.keys[key] : std::string();
    }

    void whole(const Entry& e, bool added) {
        Change c;
        c.module = e.module;
        const ReportDefinition& r = definitionOf(added ? now_ : old_, e);
        c.report = reportName(r);
        c.part = "report";
        (added ? c.after : c.before) = reportForm(*e.report);
        (added ? c.before : c.after) = "(none)";
        // An added report widens whatever its kinds are; a removed one does not.
        c.more = added;
        (added ? c.is : c.was) = &r;
        if (added && r.event) c.examples = exampleOf(e, "value");
        changes_.push_back(std::move(c));
    }

    // The one place where two kinds become a change. The JSON pair decides and supplies the forms,
    // while the Kind pointers are carried along for the sheet's wording.
    void kind(const Entry& was, const Entry& is, const std::string& part, const json& before, const json& after,
              const Kind* wasKind, const Kind* isKind, std::string examples) {
        const std::optional<bool> widens = kindChange(before, after);
        if (!widens) return;
        Change c;
        c.module = is.module;
        c.was = &definitionOf(old_, was);
        c.is = &definitionOf(now_, is);
        c.report = reportName(*c.is);
        c.part = part;
        c.before = formOf(before);
        c.after = formOf(after);
        c.more = *widens;
        c.wasKind = wasKind;
        c.isKind = isKind;
        c.examples = std::move(examples);
        changes_.push_back(std::move(c));
    }

    void report(const Entry& was, const Entry& is) {
        const json& o = *was.report;
        const json& n = *is.report;
        const ReportDefinition& ro = definitionOf(old_, was);
        const ReportDefinition& rn = definitionOf(now_, is);
        // Reading this from the new side is enough, because the identity starts with "event" or
        // "group" and both entries share it.
        const bool event = rn.event;
        const json& on = o.at(event ? "event" : "group");
        const json& nn = n.at(event ? "event" : "group");
        // Set out in the order of the JSON name list, so that one index serves the JSON, the
        // definitions and the part names. The third place is for groups, whose names have three
        // parts.
        const Name* oldNames[] = {&ro.category, event ? &ro.action : &ro.subcategory, &ro.name};
        const Name* newNames[] = {&rn.category, event ? &rn.action : &rn.subcategory, &rn.name};
        const char* partNames[] = {"category", event ? "action" : "subcategory", "name"};
        for (std::size_t i = 0; i < nn.size() && i < on.size(); ++i) {
            // Two fixed parts are equal already, or the reports would not have been matched, so
            // there is a kind to compare where both vary.
            if (!on[i].is_string() && !nn[i].is_string())
                kind(was, is, partNames[i], on[i], nn[i], &oldNames[i]->kind, &newNames[i]->kind, {});
        }
        if (event) {
            kind(was, is, "value", o.value("value", json()), n.value("value", json()), &ro.value, &rn.value,
                 exampleOf(is, "value"));
            return;
        }
        // The arrays are temporary copies that end with this call; what is stored from them is
        // text, and the pointers kept lead into the definitions.
        keys(was, is, o.value("keys", json::array()), n.value("keys", json::array()), ro, rn);
        const json ov = o.value("variableKeys", json::array()), nv = n.value("variableKeys", json::array());
        // A pair of the name's kind and the value's kind, or an empty list when there is none. The
        // size test guards the indexing below, which is unchecked on constant JSON.
        const bool hadVariable = ov.size() == 2, hasVariable = nv.size() == 2;
        if (hasVariable && hadVariable) {
            // Names and values are compared apart, so one report can yield two changes here.
            kind(was, is, "keys made from what the host sent (their names)", ov[0], nv[0], &ro.variableKeys->key.kind,
                 &rn.variableKeys->key.kind, exampleOf(is, "variableKey"));
            kind(was, is, "keys made from what the host sent", ov[1], nv[1], &ro.variableKeys->value,
                 &rn.variableKeys->value, exampleOf(is, "value"));
        } else if (hadVariable != hasVariable) {
            Change c;
            c.module = is.module;
            c.was = &ro;
            c.is = &rn;
            c.report = reportName(rn);
            c.part = "keys made from what the host sent";
            c.before = hadVariable ? formOf(ov[1]) : "(none)";
            c.after = hasVariable ? formOf(nv[1]) : "(none)";
            // Gaining such keys widens whatever their kind, since their names are not fixed in
            // advance.
            c.more = hasVariable;
            c.wasKind = hadVariable ? &ro.variableKeys->value : nullptr;
            c.isKind = hasVariable ? &rn.variableKeys->value : nullptr;
            if (hasVariable) c.examples = exampleOf(is, "value");
            changes_.push_back(std::move(c));
        }
    }

    // Matches keys by name, so moving a fixed key to another place is no change. Row numbers index
    // both the JSON rows and ReportDefinition::keys.
    void keys(const Entry& was, const Entry& is, const json& o, const json& n, const ReportDefinition& ro,
              const ReportDefinition& rn) {
        // Keys by name (a varying one by its place among the varying), and
        // each row's name.
        auto byName = [](const json& rows, std::vector<std::string>& ids) {
            std::map<std::string, std::size_t> out;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                std::string id = rows[i].is_array() && !rows[i].empty() ? partId(rows[i][0]) : "?";
                const std::string base = id;
                // Keys "Source", varying, varying get the ids "Source", "‹›" and "‹›#2". Varying
                // keys are therefore paired by their order among themselves.
                for (int k = 2; out.count(id); ++k) id = base + "#" + std::to_string(k);
                out.emplace(id, i);
                ids.push_back(id);
            }
            return out;
        };
        std::vector<std::string> oldIds, newIds;
        const auto oldKeys = byName(o, oldIds), newKeys = byName(n, newIds);
        auto shownKey = [](const ReportDefinition& r, std::size_t row) { return "key " + r.keys.at(row).key.shown(); };
        // Walks the rows rather than the map, so changes follow the order in which the keys are
        // sent.
        for (std::size_t row = 0; row < n.size(); ++row) {
            auto found = oldKeys.find(newIds[row]);
            const json& nk = n[row];
            if (found == oldKeys.end()) {
                Change c;
                c.module = is.module;
                c.was = &ro;
                c.is = &rn;
                c.report = reportName(rn);
                c.part = shownKey(rn, row);
                c.before = "(none)";
                c.after = formOf(nk[1]);
                // A new key adds a value to the report, so it widens even when its kind is a short
                // fixed list.
                c.more = true;
                c.isKind = &rn.keys.at(row).value;
                c.examples = exampleOf(is, "key", row);
                changes_.push_back(std::move(c));
                continue;
            }
            const json& ok = o[found->second];
            if (!ok[0].is_string() && !nk[0].is_string())
                kind(was, is, shownKey(rn, row) + " (its name)", ok[0], nk[0], &ro.keys.at(found->second).key.kind,
                     &rn.keys.at(row).key.kind, {});
            kind(was, is, shownKey(rn, row), ok[1], nk[1], &ro.keys.at(found->second).value, &rn.keys.at(row).value,
                 exampleOf(is, "key", row));
        }
        // What is left in the old map without a partner was removed. These changes keep the
        // default of not widening and have no new kind or examples.
        for (const auto& [id, row] : oldKeys) {
            if (newKeys.count(id)) continue;
            Change c;
            c.module = is.module;
            c.was = &ro;
            c.is = &rn;
            c.report = reportName(rn);
            c.part = shownKey(ro, row);
            c.before = formOf(o[row][1]);
            c.after = "(none)";
            c.wasKind = &ro.keys.at(row).value;
            changes_.push_back(std::move(c));
        }
    }

    const ReviewSide& old_;
    const ReviewSide& now_;
    const std::vector<DefinitionExamples>& examples_;
    std::vector<Change> changes_;
};

// A report added whole, as everything is against a toolkit without
// definitions.
std::vector<Change> everythingAdded(const ReviewSide& now, const std::vector<DefinitionExamples>& examples) {
    // Does not touch the old side at all, which is why a toolkit without definitions takes this
    // path and not Comparison.
    std::vector<Change> out;
    const Entries is = entriesOf(*now.form);
    for (const auto& [id, e] : is) {
        Change c;
        c.module = e.module;
        c.is = &now.definitions->reports.at(e.index);
        c.report = reportName(*c.is);
        c.part = "report";
        c.before = "(none)";
        c.after = reportForm(*e.report);
        c.more = true;
        if (c.is->event && e.index < examples.size()) c.examples = examples[e.index].value;
        out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const Change& a, const Change& b) {
        return a.module != b.module ? a.module < b.module : a.report < b.report;
    });
    return out;
}

// ---------------------------------------------------------------------------
// The sheet
// ---------------------------------------------------------------------------

std::string cell(const std::string& text) { return markdownCell(text); }

// The null case is a key that exists on the other side alone.
std::string described(const Kind* kind, const std::set<std::string>& spelt) {
    return kind ? cell(kind->describe(spelt)) : "*(none)*";
}

void writeSheet(const ReviewSide& old, const ReviewSide& now, const std::vector<Change>& changes,
                std::size_t widening, std::ostream& out) {
    out << kReviewSheetTitle << "\n\n"
        << "What the toolkit " << now.name << " would send that the toolkit " << old.name << " did not, read from the\n"
        << "definitions each declares (`waymark-host review`). Every event, data group and key added or removed is\n"
        << "listed, and every value whose kind changed, with its kind before and after. A change marked **"
        << kLetsMoreLeave << "**\n"
        << "adds a report or a key, or widens a kind (more labels, a finer rounding, free text where a label was, a\n"
        << "value passed on as received): it needs a reviewer's approval before the release.\n\n";
    // everythingAdded makes one change per report, so the number of changes can be given as the
    // number of reports.
    if (!old.declared) {
        out << "**The toolkit " << old.name << " holds no definitions** (a build from before they existed), so\n"
            << "everything the toolkit " << now.name << " sends counts as added: " << changes.size() << " reports.\n\n";
    } else if (changes.empty()) {
        out << "**No change.** Both toolkits declare the same reports, keys and kinds.\n";
        return;
    } else {
        out << "**" << changes.size() << (changes.size() == 1 ? " change" : " changes") << ", " << widening
            << " of them " << (widening == 1 ? "lets" : "let") << " more leave.**\n\n";
    }
    // Stands in for the old spellings when that toolkit declared nothing, so its definitions are
    // not dereferenced.
    const std::set<std::string> none;
    std::string module;
    for (const Change& c : changes) {
        // A heading is written whenever the module differs from the one before, which relies on
        // the changes being sorted by module.
        if (c.module != module) {
            module = c.module;
            out << "## `" << module << "`\n\n";
        }
        // The newer definition gives the description; the old one is used for a report that was
        // removed.
        const ReportDefinition* r = c.is ? c.is : c.was;
        out << "### " << cell(c.report) << ": " << cell(c.part)
            << (c.more ? std::string(" — **") + kLetsMoreLeave + "**" : std::string()) << "\n\n"
            << "What it is: " << cell(r->about) << ".\n\n";
        if (c.part == "report") {
            out << "| | Report |\n|---|---|\n"
                << "| Before | " << cell(c.before) << " |\n"
                << "| After | " << cell(c.after) << " |\n";
        } else {
            out << "| | Kind of value | Its form |\n|---|---|---|\n"
                << "| Before | " << described(c.wasKind, old.declared ? old.definitions->spellings : none) << " | "
                << "`" << cell(c.before) << "` |\n"
                << "| After | " << described(c.isKind, now.definitions->spellings) << " | `" << cell(c.after) << "` |\n";
        }
        if (!c.examples.empty()) out << "\nExamples: " << c.examples << "\n";
        out << "\n";
    }
}

}  // namespace

int reviewToolkits(const ReviewSide& old, const ReviewSide& now, const std::vector<DefinitionExamples>& examples,
                   std::ostream& out, std::ostream* sheet) {
    // The Comparison is a temporary, yet the changes outlive it because their pointers lead to the
    // definitions held by the two sides.
    const std::vector<Change> changes = old.declared ? Comparison(old, now, examples).changes() : everythingAdded(now, examples);
    const auto widening =
        static_cast<std::size_t>(std::count_if(changes.begin(), changes.end(), [](const Change& c) { return c.more; }));
    if (!old.declared) {
        out << "everything added: the toolkit " << old.path << " holds no definitions (a build from before they "
            << "existed), so all " << changes.size() << " reports of the toolkit " << now.path << " count as new\n";
    } else if (changes.empty()) {
        out << "no change\n";
    } else {
        // Six columns: module, report, part, form before, form after, and the mark or "-".
        // Narrowing changes are listed here too.
        for (const Change& c : changes)
            out << c.module << "\t" << c.report << "\t" << c.part << "\t" << c.before << "\t" << c.after << "\t"
                << (c.more ? kLetsMoreLeave : "-") << "\n";
    }
    // Optional: with a null pointer just the summary lines are written.
    if (sheet) writeSheet(old, now, changes, widening, *sheet);
    // Narrowing or neutral changes alone return 0 although they are listed. An old toolkit without
    // definitions returns 1 even if the new one declares no reports.
    return widening > 0 || !old.declared ? 1 : 0;
}

}  // namespace waymark::host
