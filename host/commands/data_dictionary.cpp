#include "data_dictionary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

#include "bounded_text.h"
#include "journal_reports.h"
#include "journal_view.h"
#include "messages.h"
#include "open_groups.h"
#include "program_start.h"
#include "terminal_text.h"

namespace waymark::host {

namespace {

using journal::appendTextKey;
using journal::boundedText;
using journal::isLongText;
using journal::kKeptTextBytes;

// A row with nine distinct values shows six of them and then "… +3 more".
constexpr std::size_t kExamplesShown = 6;
constexpr std::size_t kExampleLength = 60;
constexpr std::size_t kDistinctKept = 1000;     // distinct examples kept per row; more are only counted
constexpr std::size_t kMatchesCached = 100000;  // distinct names whose definitions are remembered
const char* const kMarker = "⚠ as received";

// ---------------------------------------------------------------------------
// Matching what a journal holds to the definitions
// ---------------------------------------------------------------------------

// A text of the journal, quoted, for a finding.
std::string quotedValue(const JournalText& value) {
    // An absent value and an empty text are different findings, so the absent one gets a word
    // without quotes.
    if (!value) return "(absent)";
    std::string out;
    journal::appendJsonString(out, shortened(*value, kExampleLength));
    return out;
}

// What a report of the journal is, as far as the definitions say.
constexpr std::size_t kNone = SIZE_MAX;
// It differs from kNone and is larger than a real row number, so it must be tested before the key
// is used as an index. In checkJournal's ordered totals it also sorts after the definition's fixed
// rows.
constexpr std::size_t kVariableKey = SIZE_MAX - 1;  // a key made from what the host sent
// Three outcomes are told apart by two fields. With no report nothing declares the item, and `why`
// is empty too; with a report and a reason the names fit but the value does not; with a report and
// no reason everything fits. Test the report first, because an empty `why` alone does not mean a
// fit.
struct Fit {
    std::size_t report = kNone;  // the definition; kNone: no definition declares it
    std::size_t key = kNone;     // the key's row in the definition, or kVariableKey
    std::string why;             // empty: the value fits its kind
};

class Matcher {
public:
    explicit Matcher(const Definitions& definitions) : definitions_(definitions) {}

    Fit event(const JournalText& category, const JournalText& action, const JournalText& value) {
        const auto& candidates = named(events_, true, {&category, &action}, [&](const ReportDefinition& r) {
            return r.category.matches(category) && r.action.matches(action);
        });
        Fit misfit;
        if (candidates.empty()) misfit.why = nameMisfit(true, {&category, &action});
        for (std::size_t index : candidates) {
            std::string why;
            if (definitions_.reports[index].value.accepts(value, why)) return Fit{index, kNone, {}};
            if (misfit.report == kNone) misfit = Fit{index, kNone, why};
        }
        return misfit;
    }

    // The definitions of a group of these names, in order.
    const std::vector<std::size_t>& group(const JournalText& category, const JournalText& subcategory,
                                          const JournalText& name) {
        // The reference points into the cache, which a later look-up may clear. Take what is
        // needed from it before asking for another group.
        return named(groups_, false, {&category, &subcategory, &name}, [&](const ReportDefinition& r) {
            return r.category.matches(category) && r.subcategory.matches(subcategory) && r.name.matches(name);
        });
    }

    // A key of a group of the `candidates` definitions: its own rows first,
    // then the keys made from values.
    Fit key(const std::vector<std::size_t>& candidates, const std::string& key, const JournalText& value) const {
        // A row whose key matches but whose value does not is noted, and the search goes on:
        // another definition of the group, or its variable keys, may still accept the value. The
        // noted misfit is returned only when none of them does.
        Fit misfit;
        auto fits = [&](std::size_t report, std::size_t row, const Kind& kind) {
            std::string why;
            if (kind.accepts(value, why)) return true;
            // Only the first misfit is kept. Since fixed rows are tried before variable keys, a
            // reason from a fixed row takes precedence over one from a variable key.
            if (misfit.report == kNone) misfit = Fit{report, row, why};
            return false;
        };
        for (std::size_t index : candidates) {
            const ReportDefinition& r = definitions_.reports[index];
            for (std::size_t row = 0; row < r.keys.size(); ++row) {
                if (r.keys[row].key.matches(key) && fits(index, row, r.keys[row].value)) return Fit{index, row, {}};
            }
        }
        // This second pass starts after the fixed rows of all candidates have been tried. Merging
        // the loops would let an early definition's variable key take a key that a later
        // definition names outright.
        for (std::size_t index : candidates) {
            const ReportDefinition& r = definitions_.reports[index];
            if (r.variableKeys && r.variableKeys->key.matches(key) && fits(index, kVariableKey, r.variableKeys->value))
                return Fit{index, kVariableKey, {}};
        }
        return misfit;
    }

    // Where no definition's names fit: of the definitions whose fixed names
    // are these, why a varying part does not fit its kind ("its action
    // "x y" is an identifier holding free text"); empty when there is none.
    std::string nameMisfit(bool event, std::initializer_list<const JournalText*> texts) const {
        static const char* const kParts[] = {"category", "action", "subcategory", "name"};
        for (const ReportDefinition& r : definitions_.reports) {
            if (r.event != event) continue;
            const Name* names[] = {&r.category, event ? &r.action : &r.subcategory, &r.name};
            const char* parts[] = {kParts[0], event ? kParts[1] : kParts[2], kParts[3]};
            std::string why;
            bool fixedFit = true;
            std::size_t i = 0;
            for (const JournalText* text : texts) {
                const Name& n = *names[i];
                if (n.text) {
                    fixedFit = fixedFit && *text && **text == *n.text;
                } else if (std::string reason; why.empty() && !n.kind.accepts(*text, reason)) {
                    why = std::string("its ") + parts[i] + " " + quotedValue(*text) + " " + reason;
                }
                ++i;
            }
            if (fixedFit && !why.empty()) return why + " (" + r.module + ")";
        }
        return {};
    }

private:
    // Keyed by the names' texts: a tree, which no choice of names can make
    // slow. A name longer than a table keeps is matched afresh each time
    // and never cached, so the cache holds no long text and no two names
    // can share an entry.
    using Cache = std::map<std::string, std::vector<std::size_t>>;

    template <typename Fits>
    const std::vector<std::size_t>& named(Cache& cache, bool event, std::initializer_list<const JournalText*> texts,
                                          Fits fits) {
        // Each part by its length first, so that no text can pass for two.
        std::string key;
        bool cacheable = true;
        for (const JournalText* t : texts) {
            if (*t && isLongText(**t)) cacheable = false;
            key += *t ? std::to_string((*t)->size()) + "=" + **t : std::string("-");
        }
        if (!cacheable) {
            uncached_ = matching(event, fits);
            return uncached_;
        }
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        if (cache.size() >= kMatchesCached) cache.clear();  // names that never repeat cannot fill memory
        return cache.emplace(std::move(key), matching(event, fits)).first->second;
    }

    template <typename Fits>
    std::vector<std::size_t> matching(bool event, Fits fits) const {
        // Of the definitions whose names fit, those naming the most parts
        // by their text: a print command ("print", "User Command") is the
        // core's command event, not a notification of the print module's
        // own (whose action is any key).
        std::vector<std::size_t> found;
        int most = -1;
        for (std::size_t i = 0; i < definitions_.reports.size(); ++i) {
            const ReportDefinition& r = definitions_.reports[i];
            if (r.event != event || !fits(r)) continue;
            const int fixed = r.category.text.has_value() + (event ? r.action.text.has_value()
                                                                   : r.subcategory.text.has_value() + r.name.text.has_value());
            if (fixed > most) found.clear();
            if (fixed >= most) {
                most = fixed;
                found.push_back(i);
            }
        }
        return found;
    }

    const Definitions& definitions_;
    Cache events_, groups_;
    std::vector<std::size_t> uncached_;  // what named() last found for a name it does not cache
};

std::string eventName(const JournalText& category, const JournalText& action) {
    return "event " + quotedValue(category) + " / " + quotedValue(action);
}

std::string groupName(const ReportGroup& g) {
    return "group " + quotedValue(g.names->category) + " · " + quotedValue(g.names->subcategory) + " · " + quotedValue(g.names->name);
}

// ---------------------------------------------------------------------------
// Every record the journal may hold: the calls of the usage log and of the
// improvement program as the stand-ins write them, their load and unload,
// and the host's own lines. Nothing else passes.
// ---------------------------------------------------------------------------

enum class FieldType { Text, TextOrNull, Whole, Integer, Boolean, Args, Names };

struct FieldShape {
    const char* name;
    FieldType type;
    bool optional = false;  // the stand-in's own value, which says nothing of the session: may be missing
};

struct RecordShape {
    const char* lib;
    const char* fn;
    bool sentByToolkit;  // false: the stand-in's or the host's own line, which nothing sends on
    const char* about;
    std::vector<FieldShape> fields;  // besides "lib" and "fn"
};

const std::vector<RecordShape>& recordShapes() {
    using T = FieldType;
    static const std::vector<RecordShape> shapes = {
        {"UsageJournal", "load", false, "the usage-log library was loaded: group ids start afresh", {}},
        {"UsageJournal", "unload", false, "the usage-log library was unloaded", {}},
        {"UsageJournal", "UTLogEvent", true, "a usage event (the definitions above)",
         {{"handle", T::Whole, true}, {"category", T::TextOrNull}, {"action", T::TextOrNull}, {"value", T::TextOrNull}}},
        {"UsageJournal", "UTNewDataGroup", true, "a data group opened (the definitions above)",
         {{"handle", T::Whole, true}, {"category", T::TextOrNull}, {"subcategory", T::TextOrNull}, {"name", T::TextOrNull},
          {"group", T::Integer}}},
        {"UsageJournal", "UTAddToGroup", true, "a key added to a data group (the definitions above)",
         {{"handle", T::Whole, true}, {"group", T::Integer}, {"key", T::TextOrNull}, {"value", T::TextOrNull}}},
        {"CorvanePIP", "load", false, "the improvement-program library was loaded", {}},
        {"CorvanePIP", "unload", false, "the improvement-program library was unloaded", {}},
        {"CorvanePIP", "CorvanePIPInitializeW", true, "the improvement program's start (above)", {{"args", T::Args}}},
        {"CorvanePIP", "CorvanePIPSetProductDisplayNameW", true, "the display names (above)",
         {{"status", T::Integer}, {"names", T::Names}}},
        {"CorvanePIP", "CorvanePIPTerminate", true, "the improvement program's stop", {}},
        {"CorvanePIP", "CorvanePIPEnableCrashDetection", true, "crash detection switched on or off",
         {{"enabled", T::Boolean}}},
        {"CorvanePIP", "CorvanePIPIsKestrelNoticeShowed", true, "whether the library's own notice was shown",
         {{"result", T::Whole}}},
        {"host", "error", false, "a script error the replacement host recorded", {{"message", T::Text}}},
        {"host", "dialog", false, "a dialog the replacement host showed", {{"title", T::Text}, {"message", T::Text}}},
    };
    return shapes;
}

const RecordShape* shapeOf(const journal::Record& record) {
    // Most records are of the call before.
    static thread_local const RecordShape* last = nullptr;
    if (last && record.fn() == last->fn && record.lib() == last->lib) return last;
    for (const RecordShape& shape : recordShapes()) {
        if (record.lib() == shape.lib && record.fn() == shape.fn) return last = &shape;
    }
    return nullptr;
}

const char* typeWords(FieldType type) {
    switch (type) {
    case FieldType::Text: return "a text";
    case FieldType::TextOrNull: return "a text or null";
    case FieldType::Whole: return "a whole number, 0 or more";
    case FieldType::Integer: return "a whole number";
    case FieldType::Boolean: return "true or false";
    case FieldType::Args: return "the list of the start's arguments";
    case FieldType::Names: return "a list of display names, or null";
    }
    return "";
}

bool isInteger(simdjson::dom::element value) {
    return value.type() == simdjson::dom::element_type::INT64 || value.type() == simdjson::dom::element_type::UINT64;
}

bool isWholeNumber(simdjson::dom::element value) {
    return value.type() == simdjson::dom::element_type::UINT64 ||
           (value.type() == simdjson::dom::element_type::INT64 && value.get_int64().value_unsafe() >= 0);
}

// The form of a display name the host gives: a product's name in some
// language, nothing of a person or a machine.
bool hasDisplayNameForm(std::string_view name, std::string& why) {
    constexpr std::size_t kBytes = 200;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        const char* fault = c < 0x20 || c == 0x7F ? "a control character"
                            : c == '@'            ? "\"@\""
                            : c == '/' || c == '\\' ? "a path"
                            : digits > kIdentifierDigits ? "a long number"
                                                         : nullptr;
        if (fault) {
            why = std::string("is no display name (") + fault + ")";
            return false;
        }
    }
    if (name.size() <= kBytes) return true;
    why = "is no display name (more than 200 bytes)";
    return false;
}

std::string recordName(const journal::Record& record) {
    std::string out = "record ";
    journal::appendJsonString(out, shortened(std::string(record.lib()), kExampleLength));
    out += " / ";
    journal::appendJsonString(out, shortened(std::string(record.fn()), kExampleLength));
    return out;
}

// A value of a record, quoted: a text as it is, anything else as its JSON.
std::string quotedJson(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS) return quotedValue(std::string(text));
    return quotedValue(journal::compactJson(value));
}

// The start's arguments, each held to what the bridge passes.
void checkArguments(simdjson::dom::element args, const std::string& what, std::vector<std::string>& findings) {
    if (!args.is_array() || simdjson::dom::array(args).size() != program_start::kArgumentCount) {
        findings.push_back(what + ": its \"args\" are not the " + std::to_string(program_start::kArgumentCount) +
                           " arguments of the start");
        return;
    }
    std::size_t i = 0;
    for (auto value : simdjson::dom::array(args)) {
        const program_start::Argument& a = program_start::kArguments[i++];
        const std::string at = what + ", argument " + std::to_string(i) + " (" + a.name + "): the value ";
        std::string_view text;
        const bool isText = value.get_string().get(text) == simdjson::SUCCESS;
        std::string why;
        switch (a.form) {
        case program_start::Form::Text:
            if (!isText || text != a.text) findings.push_back(at + quotedJson(value) + " is not \"" + a.text + "\"");
            break;
        case program_start::Form::Values: {
            const std::string json = journal::compactJson(value);
            const std::string values = std::string("|") + a.values + "|";
            if (values.find("|" + json + "|") == std::string::npos)
                findings.push_back(at + quotedValue(json) + " is none of " + a.values);
            break;
        }
        case program_start::Form::Identifier:
            if (!isText) findings.push_back(at + quotedJson(value) + " is no text");
            else if (!hasIdentifierForm(text, why)) findings.push_back(at + quotedValue(std::string(text)) + " " + why);
            break;
        case program_start::Form::Handle:
            if (!isWholeNumber(value)) findings.push_back(at + quotedJson(value) + " is no window handle");
            break;
        case program_start::Form::Path:
            if (!isText) findings.push_back(at + quotedJson(value) + " is no text");
            break;
        }
    }
}

// What is wrong with a record's shape, each in words; none for a record of
// a call the journal may hold, with its fields as that call writes them.
std::vector<std::string> shapeFindings(const journal::Record& record) {
    std::vector<std::string> findings;
    // The record's name is made only for a finding: most records have none.
    std::string named;
    auto what = [&]() -> const std::string& {
        if (named.empty()) named = recordName(record);
        return named;
    };
    const RecordShape* shape = shapeOf(record);
    if (!shape) {
        findings.push_back(what() + " is of no library or call the journal may hold");
        return findings;
    }
    for (auto member : record.object()) {
        if (member.key == "lib" || member.key == "fn") continue;
        const FieldShape* field = nullptr;
        for (const FieldShape& f : shape->fields) {
            if (member.key == f.name) field = &f;
        }
        std::string name;
        journal::appendJsonString(name, shortened(std::string(member.key), kExampleLength));
        if (!field) {
            findings.push_back(what() + " carries the field " + name + ", which that call never has");
            continue;
        }
        const simdjson::dom::element value = member.value;
        bool fits = true;
        switch (field->type) {
        case FieldType::Text: fits = value.is_string(); break;
        case FieldType::TextOrNull: fits = value.is_string() || value.is_null(); break;
        case FieldType::Whole: fits = isWholeNumber(value); break;
        case FieldType::Integer: fits = isInteger(value); break;
        case FieldType::Boolean: fits = value.is_bool(); break;
        case FieldType::Args: checkArguments(value, what(), findings); break;
        case FieldType::Names:
            if (value.is_null()) break;
            fits = value.is_array();
            if (fits) {
                std::size_t i = 0;
                for (auto item : simdjson::dom::array(value)) {
                    ++i;
                    std::string_view text;
                    std::string why;
                    if (item.is_null()) continue;
                    if (item.get_string().get(text) != simdjson::SUCCESS) {
                        findings.push_back(what() + ", display name " + std::to_string(i) + ": the value " +
                                           quotedJson(item) + " is no text");
                    } else if (!hasDisplayNameForm(text, why)) {
                        findings.push_back(what() + ", display name " + std::to_string(i) + ": the value " +
                                           quotedValue(std::string(text)) + " " + why);
                    }
                }
            }
            break;
        }
        if (!fits) findings.push_back(what() + ": its field " + name + " is not " + typeWords(field->type));
    }
    for (const FieldShape& f : shape->fields) {
        if (!f.optional && !record.field(f.name)) findings.push_back(what() + " lacks its field \"" + f.name + "\"");
    }
    return findings;
}

// What fitJournal hands on: every event and key with its fit, every group
// opened (its definitions in `marks`; none for a group no definition
// declares, whose keys are not handed on), a key added to a group never
// opened, and every record of another library.
struct Fitted {
    std::function<void(std::size_t line, const JournalText& category, const JournalText& action,
                       const JournalText& value, const Fit& fit)>
        event;
    // `misfit`: for a group no definition declares, why its names do not
    // fit the definition they come closest to (Matcher::nameMisfit).
    std::function<void(const ReportGroup& group, const std::string& misfit)> group;
    std::function<void(std::size_t line, const ReportGroup& group, const std::string& key, const JournalText& value,
                       const Fit& fit)>
        key;
    std::function<void(std::size_t line, const std::string& key)> unopened;
    std::function<void(const journal::Record& record)> call;
    // Each finding about a record's shape.
    std::function<void(std::size_t line, const std::string& finding)> misshapen;
    // Each line that is no record, in words; when set, such lines are not
    // warned about, and one nested too deep does not end the reading.
    std::function<void(std::size_t line, const std::string& finding)> unreadable;
};

// What is said of a line that is no record.
std::string unreadableText(const std::string& fault) { return "line not read: " + fault; }

// What is said of a key whose group was not open.
std::string unopenedText(const std::string& key) {
    std::string text = "key " + quotedValue(key) + " added to a group that was never opened";
    return text;
}

// Where a contribution to a tally comes in the journal: its line, then its
// place among the contributions of that line. What is kept in order of
// first sight (the first findings, the first distinct values) is kept with
// its position, so that tallies of stretches of a journal can be merged into
// the tally of the whole, and a key resolved at the merge (its group an
// earlier stretch's) can still take its place.
using Position = std::uint64_t;

class Positions {
public:
    // The position of the next contribution, from the line it comes from.
    Position at(std::size_t line) {
        // A key resolved at a merge comes after what its own line gave (its
        // record's shape is looked at before its report).
        if (resolving) return (Position{line} << 16) | 0xFFFF;
        if (line != line_) {
            line_ = line;
            seq_ = 0;
        }
        return (Position{line} << 16) | std::min<Position>(seq_++, 0xFFFE);
    }
    // While the keys that a stretch inherited are resolved.
    bool resolving = false;

private:
    std::size_t line_ = 0;
    Position seq_ = 0;
};

// Distinct values in the order first seen: the first `kKept`; beyond them
// only whether there were more.
template <typename Value, std::size_t kKept>
struct FirstDistinct {
    std::map<Value, Position> values;  // each with where it was first seen
    bool more = false;

    void add(const Value& value, Position at, bool resolving) {
        auto it = values.find(value);
        if (it != values.end()) {
            it->second = std::min(it->second, at);
        } else if (values.size() < kKept || resolving) {
            // Values resolved at a merge are all kept: they may come before
            // some of those kept before them.
            values.emplace(value, at);
        } else {
            more = true;
        }
    }

    // Takes in the values of the next stretch. Exact: of the values new to
    // this one, the first ones in the next stretch are among the first kKept
    // it kept, and it saw more than kKept only if the two together did.
    void absorb(const FirstDistinct& later) {
        if (values.size() >= kKept) {
            // Full: only whether the later stretch saw a value not kept.
            more = more || later.more ||
                   std::any_of(later.values.begin(), later.values.end(),
                               [&](const auto& value) { return !values.count(value.first); });
            return;
        }
        std::vector<std::pair<Position, const Value*>> order;
        order.reserve(later.values.size());
        for (const auto& [value, at] : later.values) order.emplace_back(at, &value);
        std::sort(order.begin(), order.end());
        for (const auto& [at, value] : order) {
            if (values.count(*value)) continue;
            if (values.size() < kKept) values.emplace(*value, at);
            else more = true;
        }
        more = more || later.more;
    }
};

// Distinct values seen, the first kDistinctKept of them, each kept in its
// bounded form (a long one as its start and a digest); beyond that only
// whether there were more.
struct Seen : FirstDistinct<JournalText, kDistinctKept> {
    void add(const JournalText& value, Positions& positions, std::size_t line) {
        const Position at = positions.at(line);
        if (value && isLongText(*value)) FirstDistinct::add(boundedText(std::string_view(*value)), at, positions.resolving);
        else FirstDistinct::add(value, at, positions.resolving);
    }
};

// A key that a stretch after the first could not place: its group may be
// an earlier stretch's.
struct InheritedKey {
    std::size_t line;
    std::string id, key;
    JournalText value;
};

// What a stretch of the journal is folded into: its tally (checked with
// absorb(), which merges the next stretch's and says whether it could do so
// exactly), the positions of its contributions, and the fitted reports that
// fill the tally.
template <typename Tally>
using BindFitted = std::function<Fitted(Tally& tally)>;

// The visitor of the reports of a stretch that matches them against the
// definitions and hands them on fitted.
ReportVisitor fittingVisitor(Matcher& matcher, const Fitted& fitted) {
    ReportVisitor visitor;
    visitor.event = [&](std::size_t line, const JournalText& category, const JournalText& action,
                        const JournalText& value) {
        fitted.event(line, category, action, value, matcher.event(category, action, value));
    };
    visitor.group = [&](ReportGroup& g) {
        if (!g.opened) return;
        GroupNames& n = *g.names;
        if (!n.marked) {
            n.marks = matcher.group(n.category, n.subcategory, n.name);
            if (n.marks.empty()) n.misfit = matcher.nameMisfit(false, {&n.category, &n.subcategory, &n.name});
            n.marked = true;
        }
        fitted.group(g, n.misfit);
    };
    visitor.key = [&](std::size_t line, ReportGroup& g, const std::string& key, const JournalText& value) {
        if (!g.opened) {
            fitted.unopened(line, key);
        } else if (!g.names->marks.empty()) {
            fitted.key(line, g, key, value, matcher.key(g.names->marks, key, value));
        }
    };
    visitor.call = fitted.call;
    if (fitted.misshapen) {
        visitor.record = [&](const journal::Record& record) {
            for (const std::string& finding : shapeFindings(record)) fitted.misshapen(record.line(), finding);
        };
    }
    if (fitted.unreadable) {
        visitor.unreadable = [&](std::size_t line, const std::string& fault) {
            fitted.unreadable(line, unreadableText(fault));
        };
    }
    return visitor;
}

// The reading of a journal in stretches, each folded into a tally of its
// own, the tallies merged in journal order into the first. A journal read
// in one stretch is read as it always was.
template <typename Tally>
class StretchedFit {
public:
    struct Stretch {
        Stretch(const Definitions& definitions, const BindFitted<Tally>& bind, bool afterOthers)
            : matcher(definitions), fitted(bind(tally)), visitor(fittingVisitor(matcher, fitted)),
              fold(visitor, afterOthers) {
            if (afterOthers) {
                visitor.inherited = [this](std::size_t line, const std::string& id, const std::string& key,
                                           const JournalText& value) { inherited.push_back({line, id, key, value}); };
            }
        }
        Stretch(const Stretch&) = delete;
        Stretch& operator=(const Stretch&) = delete;
        void add(const journal::Record& record) { fold.add(record); }

        Tally tally;
        Matcher matcher;
        Fitted fitted;
        ReportVisitor visitor;
        ReportFold fold;
        std::vector<InheritedKey> inherited;
    };

    StretchedFit(const Definitions& definitions, BindFitted<Tally> bind)
        : definitions_(definitions), bind_(std::move(bind)), groups_(forward_, false) {
        static_cast<void>(bind_(result_));  // a tally of nothing, as a stretch starts
        forward_.group = [this](ReportGroup& g) { current_->visitor.group(g); };
        forward_.key = [this](std::size_t line, ReportGroup& g, const std::string& key, const JournalText& value) {
            current_->visitor.key(line, g, key, value);
        };
    }

    // A stretch to fold the records of the next lines into; `first`: the
    // journal's first stretch.
    std::unique_ptr<Stretch> stretch(bool first) {
        return std::make_unique<Stretch>(definitions_, bind_, !first);
    }

    // Merges the next stretch, in journal order: its inherited keys placed
    // in the groups of the stretches before, then its tally. False when the
    // tallies could not be merged exactly (the journal must then be read in
    // one stretch). `last`: no stretch follows, whose keys could be this
    // one's groups'.
    bool merge(std::unique_ptr<Stretch> stretch, bool last) {
        current_ = stretch.get();
        stretch->tally.positions.resolving = true;
        for (const InheritedKey& k : stretch->inherited) groups_.resolveInherited(k.line, k.id, k.key, k.value);
        stretch->tally.positions.resolving = false;
        if (!last) groups_.carryGroups(stretch->fold);
        current_ = nullptr;
        if (!merged_) {
            merged_ = true;
            result_ = std::move(stretch->tally);
            return true;
        }
        return result_.absorb(stretch->tally);
    }

    Tally& result() { return result_; }

private:
    const Definitions& definitions_;
    BindFitted<Tally> bind_;
    Tally result_;
    bool merged_ = false;
    Stretch* current_ = nullptr;  // the stretch whose inherited keys are being resolved
    ReportVisitor forward_;       // hands the groups' keys to current_
    ReportFold groups_;           // the groups left open by the stretches merged
};

// The one reading of a journal that the dictionary and the check share,
// into `tally`: a journal file in parts on `threads` threads, merged to what
// one reading in order makes, or in order on one thread (a stream, one
// thread, or parts whose tallies could not be merged exactly).
template <typename Tally>
bool fitJournal(const Definitions& definitions, const std::string& path, unsigned threads,
                const BindFitted<Tally>& bind, Tally& tally, std::ostream& err) {
    StretchedFit<Tally> fit(definitions, bind);
    auto stretch = fit.stretch(true);
    const bool quiet = static_cast<bool>(stretch->visitor.unreadable);
    JournalInput input(path, err, false);
    if (quiet) input.reportSkipped(stretch->visitor.unreadable);
    if (!input.open()) return false;
    if (threads > 1) {
        using Stretch = typename StretchedFit<Tally>::Stretch;
        struct Part {
            std::unique_ptr<Stretch> stretch;
        };
        StretchedFit<Tally> parted(definitions, bind);
        journal::PartedRead<Part> how;
        how.configure = [&parted, quiet](journal::Reader& reader, Part& part) {
            part.stretch = parted.stretch(false);
            if (quiet) reader.onSkipped(part.stretch->visitor.unreadable);
        };
        how.read = [](journal::Reader& reader, Part& part) {
            journal::Record record;
            while (reader.next(record)) part.stretch->add(record);
        };
        how.merge = [&parted](Part& part) { return parted.merge(std::move(part.stretch), false); };
        if (input.readInParts(threads, how) == journal::PartedResult::Read) {
            if (!input.finish()) return false;
            tally = std::move(parted.result());
            return true;
        }
    }
    journal::Record record;
    while (input.next(record)) stretch->add(record);
    if (!input.finish()) return false;
    fit.merge(std::move(stretch), true);
    tally = std::move(fit.result());
    return true;
}

// ---------------------------------------------------------------------------
// Markdown
// ---------------------------------------------------------------------------

std::string cell(const std::string& text) { return markdownCell(text); }

// A code span: its fence one backtick longer than the longest run of them
// in the text, so that none inside closes it.
std::string codeSpan(const std::string& text) {
    std::size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    const std::string padding = longest > 0 ? " " : "";
    return fence + padding + cell(text) + padding + fence;
}

// The examples of a row, sorted without regard to letter case; "(none)"
// when the journal holds none.
std::string examples(const Seen& seen) {
    if (seen.values.empty()) return "*(none)*";
    std::vector<JournalText> sorted;
    sorted.reserve(seen.values.size());
    for (const auto& [value, at] : seen.values) sorted.push_back(value);
    std::sort(sorted.begin(), sorted.end(), [](const JournalText& a, const JournalText& b) {
        if (!a || !b) return !a && b;
        return caselessLess(*a, *b);
    });
    std::string out;
    for (std::size_t i = 0; i < sorted.size() && i < kExamplesShown; ++i)
        out += (i ? ", " : "") + (sorted[i] ? codeSpan(shortened(readableText(sorted[i]), kExampleLength)) : "*(absent)*");
    if (sorted.size() > kExamplesShown || seen.more)
        out += " … +" + std::to_string(sorted.size() - std::min(sorted.size(), kExamplesShown)) + (seen.more ? " and more" : " more");
    return out;
}

// ---------------------------------------------------------------------------
// What a value is, in words: the same text in the dictionary's cells and in
// what the session report says of a value (describeEvent and the others)
// ---------------------------------------------------------------------------

// The kind's name, marked when passed on as received: "⚠ as received · free text".
std::string kindText(const Kind& kind) {
    return (kind.asReceived ? std::string(kMarker) + " · " : std::string()) + kindName(kind.kind);
}

// What Kind::describe says after the kind's name: "the opacity: `clear`, …".
std::string detailText(const Kind& kind, const Definitions& definitions) {
    // The tables have a column of their own for the kind, so the marker and the kind's name are
    // cut from the front of the description. This relies on Kind::describe putting them there in
    // this order, with the marker in bold as spelled below; a change to either has to be made in
    // both.
    std::string text = kind.describe(definitions.spellings);
    const std::string marker = std::string("**") + kMarker + "** · ";
    if (text.rfind(marker, 0) == 0) text.erase(0, marker.size());
    text.erase(0, std::string(kindName(kind.kind)).size());
    // One lead at most is removed, and the single space must be tried last: it also begins " of ",
    // and taken first it would leave "of " in the text.
    for (const char* lead : {" of ", ": ", ", ", " "}) {
        if (text.rfind(lead, 0) == 0) {
            text.erase(0, std::string(lead).size());
            break;
        }
    }
    return text;
}

// The varying parts of a report's names, each with its kind: "‹the module
// left›: ⚠ as received · identifier, the module left, in full."
std::string partsText(std::initializer_list<const Name*> names, const Definitions& definitions) {
    std::string out;
    for (const Name* name : names) {
        // A fixed name explains itself, so only varying ones are described. The result is empty
        // when all the names are fixed, and callers use that to leave out the separator or the
        // sentence.
        if (name->text) continue;
        const std::string detail = detailText(name->kind, definitions);
        out += (out.empty() ? "" : " ") + name->shown() + ": " + kindText(name->kind) +
               (detail.empty() ? "" : ", " + detail) + ".";
    }
    return out;
}

// The separator appears only between two texts that are not empty, so a list can be built up from
// an empty string. Adding "x" and then "y" with " / " gives "x" and then "x / y".
std::string joined(const std::string& a, const std::string& b, const char* between) {
    return a.empty() || b.empty() ? a + b : a + between + b;
}

// What an event is: its line, what its value is, and the varying parts of
// its name.
std::string eventText(const ReportDefinition& r, const Definitions& definitions) {
    // The inner join puts the value's detail after the report's own line, the outer one adds the
    // varying names as further sentences. Either is dropped without leaving its separator when it
    // is empty.
    return joined(joined(r.about, detailText(r.value, definitions), ": "),
                  partsText({&r.category, &r.action}, definitions), ". ");
}

// What a key's value is, and the key itself when it varies.
std::string keyText(const KeyDefinition& k, const Definitions& definitions) {
    return joined(detailText(k.value, definitions), partsText({&k.key}, definitions), ". ");
}

// A fixed name cannot be as received, whatever its kind says, so the text is looked at first. An
// event is judged by category and action, a group by category, subcategory and name.
bool namesAsReceived(const ReportDefinition& r) {
    auto varies = [](const Name& n) { return !n.text && n.kind.asReceived; };
    return varies(r.category) || (r.event ? varies(r.action) : varies(r.subcategory) || varies(r.name));
}

// How many parts of a report's names are fixed texts: of the definitions
// whose names fit, the one naming the most parts is the report.
int fixedParts(const ReportDefinition& r) {
    // Each has_value counts as 0 or 1, so an event scores 0 to 2 and a group 0 to 3. Scores are
    // comparable only within one of the two sorts.
    return r.category.text.has_value() +
           (r.event ? r.action.text.has_value() : r.subcategory.text.has_value() + r.name.text.has_value());
}

std::string nameCell(const Name& name, const Definitions& definitions) {
    // The spelling mark is looked up by the fixed text itself, not by the shown form, so a varying
    // name never carries it.
    return cell(name.shown()) + (name.text && definitions.spellings.count(*name.text) ? kSpeltMark : "");
}

std::string kindCell(const Kind& kind) {
    return kind.asReceived ? std::string("**") + kMarker + "** · " + kindName(kind.kind) : kindName(kind.kind);
}

// What the journal held for each definition.
struct ReportSeen {
    // Which fields are filled depends on the definition. An event uses category, action and value;
    // a group uses category, subcategory and name, with `keys` for its fixed rows. For a group's
    // variable keys, `variableKey` holds the keys and `value` the values of all of them together.
    Seen category, action, subcategory, name, value, variableKey;
    // One entry for each fixed key of the definition, in the same order. It has to be sized before
    // the journal is read, because it is indexed by the row number of a Fit.
    std::vector<Seen> keys;

    void absorb(const ReportSeen& later) {
        for (auto part : {&ReportSeen::category, &ReportSeen::action, &ReportSeen::subcategory, &ReportSeen::name,
                          &ReportSeen::value, &ReportSeen::variableKey})
            (this->*part).absorb(later.*part);
        for (std::size_t i = 0; i < keys.size(); ++i) keys[i].absorb(later.keys[i]);
    }
};

// The names a varying part took, for the examples: "‹the module left›: `a`, `b`; ".
std::string partExamples(std::initializer_list<std::pair<const Name*, const Seen*>> parts, const char* then = "") {
    std::string out;
    for (const auto& [name, seen] : parts) {
        // Parts with a fixed text are left out, since their only example would be the name itself.
        if (!name->text) out += cell(name->shown()) + ": " + examples(*seen) + "; ";
    }
    // `then` is a label for what follows, such as "values: ". It is needed only when names precede
    // it, so with no varying part the caller's examples stand alone.
    return out.empty() ? out : out + then;
}

// Without examples (no journal), every definition has its row and the
// tables have no column of examples.
void writeDictionaryText(const Definitions& definitions, bool withExamples, const std::vector<ReportSeen>& seen,
                         const std::map<std::size_t, Seen>& arguments, const Seen& displayNames,
                         const std::vector<std::string>& unfitting, std::ostream& out) {
    const auto& reports = definitions.reports;
    std::size_t rows = 0, markedRows = 0;
    auto count = [&](bool isMarked) {
        ++rows;
        markedRows += isMarked;
    };
    for (const ReportDefinition& r : reports) {
        if (r.event) count(namesAsReceived(r) || r.value.asReceived);
        for (const KeyDefinition& k : r.keys) count(namesAsReceived(r) || k.value.asReceived);
        if (r.variableKeys) count(true);
    }

    out << kDataDictionaryTitle << "\n\n"
        << "Everything the toolkit sends to the usage log, and everything it listens to. It is generated from the\n"
        << "definitions that each module of the toolkit declares beside the code that sends (`Tracker.declare`, in\n"
        << "`scripts/`): every usage event (category, action, value) and every data group (category, subcategory,\n"
        << "name) with its keys, and the kind of each value. ";
    if (withExamples) {
        out << "The examples are the values the journal of the tour\n"
            << "session, `examples/sessions/tour.lua`, held; what the tour does not send is listed at the end. Do not\n"
            << "edit it by hand: `make dictionary` regenerates it, and a test fails when this copy is stale.\n";
    } else {
        out << "Written without a journal, so it shows no examples.\n";
    }
    out << "`waymark-host dictionary JOURNAL --check` holds any journal to the same definitions.\n\n"
        << kWhatTheJournalShows << "\n\n"
        << "## Kinds of value\n\n"
        << "| Kind | Meaning |\n|---|---|\n";
    for (ValueKind k : allKinds()) out << "| " << kindName(k) << " | " << cell(kindMeaning(k)) << " |\n";
    out << "\n**" << kMarker << "** marks every value, and every category, action, group name or key, that the toolkit\n"
        << "passes on as the host gave it instead of reducing it: that is where a reviewer must look. " << markedRows
        << " of " << rows << " definitions carry it.\n\n"
        << "‡ marks a wire name whose spelling is the contract: the receiving side matches it letter for letter,\n"
        << "misspelling included, so nobody corrects one.\n\n";

    std::vector<std::size_t> events, groups;
    for (std::size_t i = 0; i < reports.size(); ++i) (reports[i].event ? events : groups).push_back(i);
    auto byNames = [&](std::initializer_list<const Name ReportDefinition::*> fields) {
        return [&reports, fields](std::size_t a, std::size_t b) {
            for (const Name ReportDefinition::*field : fields) {
                const std::string x = (reports[a].*field).shown(), y = (reports[b].*field).shown();
                if (x != y) return caselessLess(x, y);
            }
            return a < b;
        };
    };
    std::stable_sort(events.begin(), events.end(), byNames({&ReportDefinition::category, &ReportDefinition::action}));
    std::stable_sort(groups.begin(), groups.end(),
                     byNames({&ReportDefinition::category, &ReportDefinition::subcategory, &ReportDefinition::name}));

    // What the journal did not send, listed apart: { report, key, kind, what, module }.
    std::vector<std::array<std::string, 5>> unsent;

    out << "## Usage events\n\n"
        << "Events of the same names that several definitions describe are one row.\n\n"
        << "| Category | Action | Kind of value | What it is | Sent by |" << (withExamples ? " Examples |" : "")
        << "\n|---|---|---|---|---|" << (withExamples ? "---|" : "") << "\n";
    for (std::size_t at = 0; at < events.size();) {
        // The definitions of these names, in the order declared.
        std::size_t end = at + 1;
        const ReportDefinition& first = reports[events[at]];
        while (end < events.size() && reports[events[end]].category.shown() == first.category.shown() &&
               reports[events[end]].action.shown() == first.action.shown())
            ++end;
        std::string kind, what, modules, values;
        bool any = false;
        for (std::size_t k = at; k < end; ++k) {
            const ReportDefinition& r = reports[events[k]];
            const ReportSeen& s = seen[events[k]];
            kind = joined(kind, kindCell(r.value), " / ");
            what = joined(what, cell(eventText(r, definitions)), " / ");
            if (modules.find("`" + r.module + "`") == std::string::npos) modules = joined(modules, "`" + r.module + "`", ", ");
            any = any || !s.value.values.empty();
            values = joined(values, r.value.differsByMachine ? "*(differs by machine)*"
                                    : s.value.values.empty() ? std::string()
                                    : partExamples({{&r.category, &s.category}, {&r.action, &s.action}}, "values: ") +
                                          examples(s.value), "; ");
        }
        if (!any && withExamples) {
            for (std::size_t k = at; k < end; ++k) {
                const ReportDefinition& r = reports[events[k]];
                unsent.push_back({"event " + nameCell(r.category, definitions) + " · " + nameCell(r.action, definitions),
                                  "", kindCell(r.value), cell(eventText(r, definitions)), "`" + r.module + "`"});
            }
        } else {
            out << "| " << nameCell(first.category, definitions) << " | " << nameCell(first.action, definitions) << " | "
                << kind << " | " << what << " | " << modules << " |" << (withExamples ? " " + values + " |" : "")
                << "\n";
        }
        at = end;
    }

    out << "\n## Data groups\n\n"
        << "Each group is opened, then filled with its keys; a group of the reserved category \"WM Reserved\" is\n"
        << "opened by name alone.\n";
    for (std::size_t i : groups) {
        const ReportDefinition& r = reports[i];
        const ReportSeen& s = seen[i];
        const std::string title = nameCell(r.category, definitions) + " · " + nameCell(r.subcategory, definitions) +
                                  " · " + nameCell(r.name, definitions);
        std::vector<std::string> rowsSent;
        for (std::size_t k = 0; k < r.keys.size(); ++k) {
            const KeyDefinition& key = r.keys[k];
            const bool differs = key.value.differsByMachine;
            if (s.keys[k].values.empty() && withExamples) {
                unsent.push_back({"group " + title, nameCell(key.key, definitions), kindCell(key.value),
                                  cell(keyText(key, definitions)), "`" + r.module + "`"});
                continue;
            }
            rowsSent.push_back("| " + nameCell(key.key, definitions) + " | " + kindCell(key.value) + " | " +
                               cell(keyText(key, definitions)) + " |" +
                               (!withExamples ? std::string()
                                : differs      ? " *(differs by machine)* |"
                                               : " " + examples(s.keys[k]) + " |") +
                               "\n");
        }
        if (r.variableKeys) {
            const KeyDefinition& key = *r.variableKeys;
            if (!withExamples) {
                rowsSent.push_back("| " + cell(key.key.shown()) + " | " + kindCell(key.value) + " | " +
                                   cell(keyText(key, definitions)) + " |\n");
            } else if (s.variableKey.values.empty()) {
                unsent.push_back({"group " + title, cell(key.key.shown()), kindCell(key.value),
                                  cell(keyText(key, definitions)), "`" + r.module + "`"});
            } else {
                rowsSent.push_back("| " + cell(key.key.shown()) + " | " + kindCell(key.value) + " | " +
                                   cell(keyText(key, definitions)) + " | keys: " + examples(s.variableKey) +
                                   "; values: " + examples(s.value) + " |\n");
            }
        }
        if (rowsSent.empty()) continue;
        out << "\n### " << title << "\n\n"
            << "Sent by `" << r.module << "`: " << cell(r.about) << ".";
        const std::string parts = partsText({&r.category, &r.subcategory, &r.name}, definitions);
        if (!parts.empty()) {
            out << " " << cell(parts);
            if (withExamples)
                out << " In the journal: "
                    << partExamples({{&r.category, &s.category}, {&r.subcategory, &s.subcategory}, {&r.name, &s.name}});
        }
        out << "\n\n| Key | Kind of value | What it is |" << (withExamples ? " Examples |" : "") << "\n|---|---|---|"
            << (withExamples ? "---|" : "") << "\n";
        for (const std::string& row : rowsSent) out << row;
    }

    out << "\n## What the toolkit listens to\n\n"
        << "Every subscription the toolkit makes, by namespace and key: the module and handler that take the\n"
        << "notification, and what the handler reads from its values. A session notifies these to reach the\n"
        << "reports above. \"persistent\" subscriptions outlive the removal of a tracker's observers; \"kept\" ones\n"
        << "stay in force when their module is left.\n\n"
        << "| Namespace | Key | Module | Handler | What it reads |\n|---|---|---|---|---|\n";
    std::vector<const SubscriptionDefinition*> subscriptions;
    for (const SubscriptionDefinition& s : definitions.subscriptions) subscriptions.push_back(&s);
    std::stable_sort(subscriptions.begin(), subscriptions.end(), [](const auto* a, const auto* b) {
        if (a->ns != b->ns) return caselessLess(a->ns, b->ns);
        return caselessLess(a->key, b->key);
    });
    for (const SubscriptionDefinition* s : subscriptions) {
        std::string handler = codeSpan(s->handler);
        if (s->persistent) handler += " (persistent)";
        if (s->keptOnLeaving) handler += " (kept)";
        out << "| " << codeSpan(s->ns) << " | " << codeSpan(s->key)
            << (definitions.spellings.count(s->key) ? kSpeltMark : "") << " | `" << s->module << "` | " << handler
            << " | " << cell(s->reads) << " |\n";
    }

    out << "\n## Handed to the improvement program\n\n"
        << "At its start the improvement program receives the product's display names (" << program_start::kDisplayNamesAbout
        << (withExamples ? "; examples: " + examples(displayNames) : std::string()) << ") and "
        << program_start::kArgumentCount << " arguments, which the native bridge passes. `dictionary --check` holds each\n"
        << "to its row: a fixed text or value as it is, a value of the host to an identifier's form, and a display\n"
        << "name to a name's form (at most 200 bytes, no control character, no \"@\", \"/\" or \"\\\", no run of more\n"
        << "than 12 digits).\n\n"
        << "| # | Argument | Kind of value | What it is |" << (withExamples ? " Examples |" : "") << "\n|---|---|---|---|"
        << (withExamples ? "---|" : "") << "\n";
    for (std::size_t i = 0; i < program_start::kArgumentCount; ++i) {
        const program_start::Argument& a = program_start::kArguments[i];
        const ValueDescription d = describeProgramArgument(i);
        auto it = arguments.find(i);
        out << "| " << i + 1 << " | " << a.name << " | "
            << (d.asReceived ? std::string("**") + kMarker + "** · " : std::string()) << d.kind << " | "
            << cell(d.description) << " |";
        if (withExamples)
            out << " "
                << (a.differsByMachine ? "*(differs by machine)*" : it == arguments.end() ? "*(none)*" : examples(it->second))
                << " |";
        out << "\n";
    }

    out << "\n## Every record of a journal\n\n"
        << "A journal holds these records and no others (`dictionary --check` finds any other, and any record\n"
        << "with a field its call never has). The usage log's and the improvement program's calls are what the\n"
        << "toolkit sends; the libraries' load and unload lines and the host's own lines are written beside them\n"
        << "by the stand-ins and the replacement host, and nothing of them is sent.\n\n"
        << "| Library | Call | Fields | Sent by the toolkit | What it is |\n|---|---|---|---|---|\n";
    for (const RecordShape& shape : recordShapes()) {
        std::string fields;
        for (const FieldShape& f : shape.fields)
            fields = joined(fields, "`" + std::string(f.name) + "` (" + typeWords(f.type) + (f.optional ? ", may be missing" : "") + ")", ", ");
        out << "| `" << shape.lib << "` | `" << shape.fn << "` | " << (fields.empty() ? "*(none)*" : fields) << " | "
            << (shape.sentByToolkit ? "yes" : "no: not sent") << " | " << cell(shape.about) << " |\n";
    }

    if (!unsent.empty()) {
        out << "\n## Defined, not in the journal\n\n"
            << "The toolkit sends these too, but the journal holds none of them.\n\n"
            << "| Report | Key | Kind of value | What it is | Sent by |\n|---|---|---|---|---|\n";
        for (const auto& u : unsent) out << "| " << u[0] << " | " << u[1] << " | " << u[2] << " | " << u[3] << " | " << u[4] << " |\n";
    }

    if (unfitting.empty()) return;
    out << "\n## In the journal, not as defined\n\n"
        << "Reports of the journal that no definition declares, or whose value does not fit its kind "
        << "(`dictionary --check` fails on each):\n\n";
    for (const std::string& u : unfitting) out << "- " << cell(u) << "\n";
}

// What kind of finding a finding is: its words with every quoted text
// (the journal's values and names) as "…" and the line of a group left
// out, so that findings that differ only in what the journal held are one.
std::string findingKind(const std::string& finding) {
    std::string out;
    for (std::size_t i = 0; i < finding.size(); ++i) {
        if (finding[i] == '"') {
            std::size_t j = i + 1;
            while (j < finding.size() && finding[j] != '"') j += finding[j] == '\\' ? 2 : 1;
            out += "\"…\"";
            i = j;
        } else if (finding.compare(i, 7, " (line ") == 0 && finding.find(')', i) != std::string::npos) {
            i = finding.find(')', i);
        } else {
            out += finding[i];
        }
    }
    return out;
}

// A finding's words: what it is about, and why.
std::string findingText(const Definitions& definitions, const std::string& what, const Fit& fit,
                        const JournalText& value) {
    if (fit.report == kNone) return what + (fit.why.empty() ? " is declared by no definition" : ": " + fit.why);
    return what + ": the value " + quotedValue(value) + " " + fit.why + " (" + definitions.reports[fit.report].module + ")";
}

// What a journal holds, for the examples: the values of each definition,
// the improvement program's start, and what fits no definition.
struct JournalSeen {
    std::vector<ReportSeen> reports;
    std::map<std::size_t, Seen> arguments;
    Seen displayNames;
    FirstDistinct<std::string, kFindingsListed> unfitting;
    Positions positions;

    bool absorb(const JournalSeen& later) {
        for (std::size_t i = 0; i < reports.size(); ++i) reports[i].absorb(later.reports[i]);
        for (const auto& [index, values] : later.arguments) arguments[index].absorb(values);
        displayNames.absorb(later.displayNames);
        unfitting.absorb(later.unfitting);
        return true;
    }
};

void prepareSeen(const Definitions& definitions, JournalSeen& seen) {
    seen.reports.assign(definitions.reports.size(), ReportSeen{});
    for (std::size_t i = 0; i < seen.reports.size(); ++i) seen.reports[i].keys.resize(definitions.reports[i].keys.size());
}

Fitted seeing(const Definitions& definitions, JournalSeen& t) {
    prepareSeen(definitions, t);
    auto keep = [&t](std::size_t line, const std::string& finding) {
        t.unfitting.add(finding, t.positions.at(line), t.positions.resolving);
    };
    Fitted fitted;
    fitted.event = [&definitions, &t, keep](std::size_t line, const JournalText& category, const JournalText& action,
                                            const JournalText& value, const Fit& fit) {
        if (fit.report == kNone || !fit.why.empty()) {
            keep(line, findingText(definitions, eventName(category, action), fit, value));
            return;
        }
        ReportSeen& s = t.reports[fit.report];
        s.category.add(category, t.positions, line);
        s.action.add(action, t.positions, line);
        s.value.add(value, t.positions, line);
    };
    fitted.group = [&t, keep](const ReportGroup& g, const std::string& misfit) {
        if (g.names->marks.empty()) {
            keep(g.line, groupName(g) + (misfit.empty() ? " is declared by no definition" : ": " + misfit));
            return;
        }
        for (std::size_t index : g.names->marks) {
            t.reports[index].category.add(g.names->category, t.positions, g.line);
            t.reports[index].subcategory.add(g.names->subcategory, t.positions, g.line);
            t.reports[index].name.add(g.names->name, t.positions, g.line);
        }
    };
    fitted.key = [&definitions, &t, keep](std::size_t line, const ReportGroup& g, const std::string& key,
                                          const JournalText& value, const Fit& fit) {
        if (fit.report == kNone || !fit.why.empty()) {
            keep(line, findingText(definitions, "key " + quotedValue(key) + " of " + groupName(g), fit, value));
            return;
        }
        ReportSeen& s = t.reports[fit.report];
        if (fit.key == kVariableKey) {
            s.variableKey.add(key, t.positions, line);
            s.value.add(value, t.positions, line);
        } else {
            s.keys[fit.key].add(value, t.positions, line);
        }
    };
    fitted.unopened = [keep](std::size_t line, const std::string& key) { keep(line, unopenedText(key)); };
    fitted.misshapen = keep;
    fitted.call = [&t](const journal::Record& record) {
        const journal::RecordKind kind = journal::kindOf(record);
        const bool start = kind == journal::RecordKind::ProgramStart;
        if (!start && kind != journal::RecordKind::DisplayNames) return;
        const auto values = record.field(start ? "args" : "names");
        if (!values || !values->is_array()) return;
        std::size_t i = 0;
        for (auto value : simdjson::dom::array(*values)) {
            const JournalText text = value.is_string() ? owned(record.textOf(value)) : journal::compactJson(value);
            (start ? t.arguments[i] : t.displayNames).add(text, t.positions, record.line());
            ++i;
        }
    };
    return fitted;
}

bool seeJournal(const Definitions& definitions, const std::string& journal, unsigned threads, JournalSeen& seen,
                std::ostream& err) {
    return fitJournal<JournalSeen>(
        definitions, journal, threads, [&definitions](JournalSeen& t) { return seeing(definitions, t); }, seen, err);
}

// What `--check` finds in the journal, or in a stretch of it.
struct CheckTally {
    std::size_t findings = 0, events = 0, groups = 0, keys = 0, unread = 0;
    struct Listed {
        Position at;
        std::size_t line;
        std::string text;
    };
    std::vector<Listed> listed;  // the first kFindingsListed, in journal order
    // Findings by their kind (findingKind), the first kFindingKindsKept
    // kinds; the findings of the kinds past them are counted together.
    struct KindCount {
        Position first;
        std::size_t count;
    };
    std::map<std::string, KindCount> kinds;
    std::size_t otherKinds = 0;
    // Values not reduced (free text, or passed on as received), by report
    // and key row, in the definitions' order.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> unreduced;
    Positions positions;

    void finding(std::size_t line, const std::string& text) {
        const Position at = positions.at(line);
        ++findings;
        if (positions.resolving) {
            // Resolved at a merge: in its place among those listed.
            auto place = std::upper_bound(listed.begin(), listed.end(), at,
                                          [](Position p, const Listed& l) { return p < l.at; });
            if (static_cast<std::size_t>(place - listed.begin()) < kFindingsListed) {
                listed.insert(place, {at, line, text});
                if (listed.size() > kFindingsListed) listed.pop_back();
            }
        } else if (listed.size() < kFindingsListed) {
            listed.push_back({at, line, text});
        }
        std::string kind = findingKind(text);
        if (auto it = kinds.find(kind); it != kinds.end()) {
            ++it->second.count;
            it->second.first = std::min(it->second.first, at);
        } else if (kinds.size() < kFindingKindsKept || positions.resolving) {
            kinds.emplace(std::move(kind), KindCount{at, 1});
        } else {
            ++otherKinds;
        }
    }

    // Exact but for findings of kinds past the first kFindingKindsKept of a
    // later stretch: whether an earlier stretch named their kinds is not
    // known.
    bool absorb(const CheckTally& later) {
        findings += later.findings;
        events += later.events;
        groups += later.groups;
        keys += later.keys;
        unread += later.unread;
        for (const Listed& l : later.listed) {
            if (listed.size() == kFindingsListed) break;
            listed.push_back(l);
        }
        std::vector<std::pair<Position, const std::pair<const std::string, KindCount>*>> order;
        for (const auto& kind : later.kinds) order.emplace_back(kind.second.first, &kind);
        std::sort(order.begin(), order.end());
        for (const auto& [at, kind] : order) {
            if (auto it = kinds.find(kind->first); it != kinds.end()) it->second.count += kind->second.count;
            else if (kinds.size() < kFindingKindsKept) kinds.emplace(kind->first, kind->second);
            else otherKinds += kind->second.count;
        }
        for (const auto& [at, count] : later.unreduced) unreduced[at] += count;
        otherKinds += later.otherKinds;
        return later.otherKinds == 0;
    }
};

Fitted checking(const Definitions& definitions, CheckTally& t) {
    auto finding = [&t](std::size_t line, const std::string& text) { t.finding(line, text); };
    Fitted fitted;
    fitted.event = [&definitions, &t](std::size_t line, const JournalText& category, const JournalText& action,
                                      const JournalText& value, const Fit& fit) {
        ++t.events;
        if (fit.report == kNone || !fit.why.empty())
            t.finding(line, findingText(definitions, eventName(category, action), fit, value));
        else if (definitions.reports[fit.report].value.unreduced())
            ++t.unreduced[{fit.report, kNone}];
    };
    fitted.group = [&t](const ReportGroup& g, const std::string& misfit) {
        ++t.groups;
        if (g.names->marks.empty())
            t.finding(g.line, groupName(g) + (misfit.empty() ? " is declared by no definition" : ": " + misfit));
    };
    fitted.key = [&definitions, &t](std::size_t line, const ReportGroup& g, const std::string& key,
                                    const JournalText& value, const Fit& fit) {
        ++t.keys;
        if (fit.report == kNone || !fit.why.empty()) {
            t.finding(line, findingText(definitions, "key " + quotedValue(key) + " of " + groupName(g) + " (line " +
                                                         std::to_string(g.line) + ")",
                                        fit, value));
            return;
        }
        const ReportDefinition& r = definitions.reports[fit.report];
        if ((fit.key == kVariableKey ? r.variableKeys->value : r.keys[fit.key].value).unreduced())
            ++t.unreduced[{fit.report, fit.key}];
    };
    fitted.unopened = [&t](std::size_t line, const std::string& key) {
        ++t.keys;
        t.finding(line, unopenedText(key));
    };
    fitted.call = [](const journal::Record&) {};
    fitted.misshapen = finding;
    fitted.unreadable = [&t](std::size_t line, const std::string& text) {
        ++t.unread;
        t.finding(line, text);
    };
    return fitted;
}

}  // namespace

int writeDataDictionary(const Definitions& definitions, const std::string& journal, std::ostream& out,
                        std::ostream& err, unsigned threads) {
    JournalSeen seen;
    const bool withExamples = !journal.empty();
    if (withExamples && !seeJournal(definitions, journal, threads, seen, err)) return kFailed;
    if (!withExamples) prepareSeen(definitions, seen);
    std::vector<std::string> unfitting;
    for (const auto& [finding, at] : seen.unfitting.values) unfitting.push_back(finding);
    writeDictionaryText(definitions, withExamples, seen.reports, seen.arguments, seen.displayNames, unfitting, out);
    return kSucceeded;
}

bool journalExamples(const Definitions& definitions, const std::string& journal, std::vector<DefinitionExamples>& out,
                     std::ostream& err) {
    JournalSeen seen;
    if (!seeJournal(definitions, journal, 1, seen, err)) return false;
    out.clear();
    for (const ReportSeen& s : seen.reports) {
        DefinitionExamples e;
        auto shown = [](const Seen& values) { return values.values.empty() ? std::string() : examples(values); };
        e.value = shown(s.value);
        for (const Seen& key : s.keys) e.keys.push_back(shown(key));
        e.variableKey = shown(s.variableKey);
        out.push_back(std::move(e));
    }
    return true;
}

int checkJournal(const Definitions& definitions, const std::string& journal, std::ostream& out, std::ostream& err,
                 unsigned threads) {
    const std::string name = escapeForTerminal(journal::journalName(journal));
    CheckTally t;
    // Held until the journal proves to be one: a file that is none gets its
    // one line on standard error and nothing on standard output.
    if (!fitJournal<CheckTally>(
            definitions, journal, threads, [&definitions](CheckTally& tally) { return checking(definitions, tally); },
            t, err))
        return kFailed;
    for (const CheckTally::Listed& l : t.listed) out << name << ":" << l.line << ": " << l.text << "\n";

    if (t.findings > kFindingsListed)
        out << "… and " << t.findings - kFindingsListed << " more findings, not listed\n";
    std::map<std::string, std::size_t> kinds;
    for (const auto& [kind, count] : t.kinds) kinds[kind] = count.count;
    if (t.otherKinds > 0) kinds["(other kinds)"] += t.otherKinds;
    if (!kinds.empty()) out << "findings by kind:\n";
    for (const auto& [kind, count] : kinds) out << std::setw(8) << count << "  " << kind << "\n";
    if (!t.unreduced.empty()) out << "free text and values passed on as received, by report and key:\n";
    for (const auto& [at, count] : t.unreduced) {
        const ReportDefinition& r = definitions.reports[at.first];
        std::string what = r.event ? "event " + r.category.shown() + " / " + r.action.shown()
                                   : "group " + r.category.shown() + " · " + r.subcategory.shown() + " · " +
                                         r.name.shown() + ", key " +
                                         (at.second == kVariableKey ? r.variableKeys->key.shown()
                                                                    : r.keys[at.second].key.shown());
        out << std::setw(8) << count << "  " << what << "\n";
    }
    const std::size_t unread = t.unread, findings = t.findings;
    out << name << ": " << t.events << " events, " << t.groups << " groups, " << t.keys << " keys checked; "
        << (unread == 0 ? std::string() : std::to_string(unread) + (unread == 1 ? " line" : " lines") + " not read; ")
        << (findings == 0 ? std::string("no findings") : std::to_string(findings) + (findings == 1 ? " finding" : " findings"))
        << "\n";
    return findings == 0 ? kSucceeded : kFoundSomething;
}

namespace {

// Marked as received, so a report that the definitions do not know stands out in the same way as a
// value passed on unreduced.
const ValueDescription kUndescribed{true, kindName(ValueKind::Text),
                                    "not described by the toolkit's definitions: review it"};

// The definitions of a report whose names fit, those naming the most parts
// by their text, an event's fixed action before a fixed category; of those,
// the first and every other of the same shown names.
template <typename Fits>
std::vector<const ReportDefinition*> named(const Definitions& definitions, bool event, Fits fits) {
    // Here only names are known, with no value to choose by. The list holds the best rank met so
    // far, and since its members share that rank, its first one is enough to compare with.
    std::vector<const ReportDefinition*> best;
    // Doubling leaves room for a tie-break of one without outweighing a fixed part. An event with
    // a fixed action alone ranks 3 and one with a fixed category alone 2; both fixed give 5, none
    // gives 0. Groups have no tie-break, so two fixed parts give 4.
    auto rank = [event](const ReportDefinition& r) { return 2 * fixedParts(r) + (event && r.action.text.has_value()); };
    for (const ReportDefinition& r : definitions.reports) {
        if (r.event != event || !fits(r)) continue;
        if (!best.empty() && rank(r) > rank(*best.front())) best.clear();
        if (best.empty() || rank(r) == rank(*best.front())) best.push_back(&r);
    }
    // The comparison below reads the first element, which an empty list does not have.
    if (best.empty()) return best;
    std::vector<const ReportDefinition*> same;
    // Definitions of equal rank can still have different names. Keeping those that share the first
    // one's names makes the description speak of one report and not of a mixture.
    for (const ReportDefinition* r : best) {
        if (r->category.shown() == best.front()->category.shown() &&
            (event ? r->action.shown() == best.front()->action.shown()
                   : r->subcategory.shown() == best.front()->subcategory.shown() &&
                         r->name.shown() == best.front()->name.shown()))
            same.push_back(r);
    }
    return same;
}

std::vector<const ReportDefinition*> groupsNamed(const Definitions& definitions, const JournalText& subcategory,
                                                 const JournalText& name) {
    return named(definitions, false, [&](const ReportDefinition& r) {
        // The category is not asked for, and an absent subcategory accepts whatever the definition
        // has. An absent name gets no such treatment and is left to the definition to match.
        return (!subcategory || r.subcategory.matches(subcategory)) && r.name.matches(name);
    });
}

}  // namespace

// Whether a kind's values are texts of a fixed list written in the toolkit.
bool isFixedLabel(const Kind& kind) {
    return (kind.kind == ValueKind::Label || kind.kind == ValueKind::Bucket) && !kind.asReceived;
}

ValueDescription describeEvent(const Definitions& definitions, const JournalText& category, const JournalText& action) {
    const auto found = named(definitions, true, [&](const ReportDefinition& r) {
        return r.category.matches(category) && r.action.matches(action);
    });
    if (found.empty()) return kUndescribed;
    ValueDescription out;
    out.fixedLabel = true;
    for (const ReportDefinition* r : found) {
        out.fixedLabel = out.fixedLabel && isFixedLabel(r->value) && !namesAsReceived(*r);
        out.asReceived = out.asReceived || r->value.asReceived || namesAsReceived(*r);
        out.kind = joined(out.kind, kindName(r->value.kind), " / ");
        out.description = joined(out.description, eventText(*r, definitions), " / ");
    }
    return out;
}

std::optional<ValueDescription> describeGroupName(const Definitions& definitions, const JournalText& subcategory,
                                                  const JournalText& name) {
    const auto found = groupsNamed(definitions, subcategory, name);
    if (found.empty() || found.front()->name.text) return std::nullopt;
    const Kind& kind = found.front()->name.kind;
    return ValueDescription{kind.asReceived, kindName(kind.kind), detailText(kind, definitions), isFixedLabel(kind)};
}

ValueDescription describeGroupKey(const Definitions& definitions, const JournalText& subcategory,
                                  const JournalText& name, const std::string& key) {
    const auto found = groupsNamed(definitions, subcategory, name);
    for (const ReportDefinition* r : found) {
        for (const KeyDefinition& k : r->keys) {
            if (k.key.matches(key))
                return ValueDescription{k.value.asReceived, kindName(k.value.kind), keyText(k, definitions),
                                        isFixedLabel(k.value)};
        }
    }
    for (const ReportDefinition* r : found) {
        if (r->variableKeys && r->variableKeys->key.matches(key)) {
            const KeyDefinition& k = *r->variableKeys;
            return ValueDescription{k.value.asReceived || k.key.kind.asReceived, kindName(k.value.kind),
                                    keyText(k, definitions), isFixedLabel(k.value) && !k.key.kind.asReceived};
        }
    }
    return kUndescribed;
}

ValueDescription describeProgramArgument(std::size_t index) {
    if (index >= program_start::kArgumentCount) return kUndescribed;
    const program_start::Argument& a = program_start::kArguments[index];
    const std::optional<ValueKind> kind = kindNamed(a.kind);
    // A text handed over is the host's, as it gave it.
    const bool text = !kind || *kind == ValueKind::Text;
    return ValueDescription{text, kind ? kindName(*kind) : a.kind, a.about, kind == ValueKind::Label};
}

std::string markdownCell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

}  // namespace waymark::host
