#include "data_dictionary.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <unordered_map>

#include "journal_reports.h"
#include "journal_view.h"
#include "program_start.h"

namespace waymark::host {

namespace {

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
    if (!value) return "(absent)";
    std::string out;
    journal::appendJsonString(out, shortened(*value, kExampleLength));
    return out;
}

// What a report of the journal is, as far as the definitions say.
constexpr std::size_t kNone = SIZE_MAX;
constexpr std::size_t kVariableKey = SIZE_MAX - 1;  // a key made from what the host sent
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
        return named(groups_, false, {&category, &subcategory, &name}, [&](const ReportDefinition& r) {
            return r.category.matches(category) && r.subcategory.matches(subcategory) && r.name.matches(name);
        });
    }

    // A key of a group of the `candidates` definitions: its own rows first,
    // then the keys made from values.
    Fit key(const std::vector<std::size_t>& candidates, const std::string& key, const JournalText& value) const {
        Fit misfit;
        auto fits = [&](std::size_t report, std::size_t row, const Kind& kind) {
            std::string why;
            if (kind.accepts(value, why)) return true;
            if (misfit.report == kNone) misfit = Fit{report, row, why};
            return false;
        };
        for (std::size_t index : candidates) {
            const ReportDefinition& r = definitions_.reports[index];
            for (std::size_t row = 0; row < r.keys.size(); ++row) {
                if (r.keys[row].key.matches(key) && fits(index, row, r.keys[row].value)) return Fit{index, row, {}};
            }
        }
        for (std::size_t index : candidates) {
            const ReportDefinition& r = definitions_.reports[index];
            if (r.variableKeys && r.variableKeys->key.matches(key) && fits(index, kVariableKey, r.variableKeys->value))
                return Fit{index, kVariableKey, {}};
        }
        return misfit;
    }

private:
    using Cache = std::unordered_map<std::string, std::vector<std::size_t>>;

    template <typename Fits>
    const std::vector<std::size_t>& named(Cache& cache, bool event, std::initializer_list<const JournalText*> texts,
                                          Fits fits) {
        std::string key;
        for (const JournalText* t : texts) key += (*t ? "=" + **t : std::string("-")) + '\x1f';
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        if (cache.size() >= kMatchesCached) cache.clear();  // names that never repeat cannot fill memory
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
        return cache.emplace(std::move(key), std::move(found)).first->second;
    }

    const Definitions& definitions_;
    Cache events_, groups_;
};

std::string eventName(const JournalText& category, const JournalText& action) {
    return "event " + quotedValue(category) + " / " + quotedValue(action);
}

std::string groupName(const ReportGroup& g) {
    return "group " + quotedValue(g.category) + " · " + quotedValue(g.subcategory) + " · " + quotedValue(g.name);
}

// What fitJournal hands on: every event and key with its fit, every group
// opened (its definitions in `marks`; none for a group no definition
// declares, whose keys are not handed on), a key added to a group never
// opened, and every record of another library.
struct Fitted {
    std::function<void(std::size_t line, const JournalText& category, const JournalText& action,
                       const JournalText& value, const Fit& fit)>
        event;
    std::function<void(const ReportGroup& group)> group;
    std::function<void(std::size_t line, const ReportGroup& group, const std::string& key, const JournalText& value,
                       const Fit& fit)>
        key;
    std::function<void(std::size_t line, const std::string& key)> unopened;
    std::function<void(const journal::Record& record)> call;
};

// The one reading of a journal that the dictionary and the check share.
bool fitJournal(const Definitions& definitions, const std::string& path, const Fitted& fitted, std::ostream& err) {
    Matcher matcher(definitions);
    ReportVisitor visitor;
    visitor.event = [&](std::size_t line, const JournalText& category, const JournalText& action,
                        const JournalText& value) {
        fitted.event(line, category, action, value, matcher.event(category, action, value));
    };
    visitor.group = [&](ReportGroup& g) {
        if (!g.opened) return;
        g.marks = matcher.group(g.category, g.subcategory, g.name);
        fitted.group(g);
    };
    visitor.key = [&](std::size_t line, ReportGroup& g, const std::string& key, const JournalText& value) {
        if (!g.opened) {
            fitted.unopened(line, key);
        } else if (!g.marks.empty()) {
            fitted.key(line, g, key, value, matcher.key(g.marks, key, value));
        }
    };
    visitor.call = fitted.call;
    return readJournalReports(path, visitor, err);
}

// ---------------------------------------------------------------------------
// Markdown
// ---------------------------------------------------------------------------

std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

std::string codeSpan(const std::string& text) {
    std::string fence = text.find('`') == std::string::npos ? "`" : "``";
    std::string padding = fence.size() > 1 ? " " : "";
    return fence + padding + cell(text) + padding + fence;
}

// Distinct values seen, the first kDistinctKept of them; beyond that only
// whether there were more.
struct Seen {
    std::set<JournalText> values;
    bool more = false;

    void add(const JournalText& value) {
        if (values.size() < kDistinctKept || values.count(value)) values.insert(value);
        else more = true;
    }
};

// The examples of a row, sorted without regard to letter case; "(none)"
// when the journal holds none.
std::string examples(const Seen& seen) {
    if (seen.values.empty()) return "*(none)*";
    std::vector<JournalText> sorted(seen.values.begin(), seen.values.end());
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

std::string describe(const Kind& kind, const Definitions& definitions) { return cell(kind.describe(definitions.spellings)); }

std::string nameCell(const Name& name, const Definitions& definitions) {
    const std::string shown = name.shown();
    return cell(shown) + (name.text && definitions.spellings.count(*name.text) ? kSpeltMark : "");
}

// The varying parts of a report's names, each with its kind and the values
// the journal held: "‹module left›: identifier …; in the journal: …".
struct Part {
    const Name* name;
    const Seen* seen;
};

std::string partsText(const std::vector<Part>& parts, const Definitions& definitions, bool withExamples) {
    std::string out;
    for (const Part& p : parts) {
        if (p.name->text) continue;
        out += (out.empty() ? "" : " ") + cell(p.name->shown()) + ": " + describe(p.name->kind, definitions);
        if (withExamples) out += "; in the journal: " + examples(*p.seen);
        out += ".";
    }
    return out;
}

bool marked(const Kind& kind) { return kind.asReceived; }
bool marked(const Name& name) { return !name.text && name.kind.asReceived; }

// What the journal held for each definition.
struct ReportSeen {
    Seen category, action, subcategory, name, value, variableKey;
    std::vector<Seen> keys;
};

void writeDictionaryText(const Definitions& definitions, const std::vector<ReportSeen>& seen,
                         const std::map<std::size_t, Seen>& arguments, const Seen& displayNames,
                         const std::vector<std::string>& unfitting, std::ostream& out) {
    const auto& reports = definitions.reports;
    std::size_t rows = 0, markedRows = 0;
    auto count = [&](bool isMarked) {
        ++rows;
        markedRows += isMarked;
    };
    for (const ReportDefinition& r : reports) {
        const bool namesMarked = marked(r.category) || (r.event ? marked(r.action) : marked(r.subcategory) || marked(r.name));
        if (r.event) count(namesMarked || marked(r.value));
        for (const KeyDefinition& k : r.keys) count(namesMarked || marked(k.value));
        if (r.variableKeys) count(true);
    }

    out << kDataDictionaryTitle << "\n\n"
        << "Everything the toolkit sends to the usage log, and everything it listens to. It is generated from the\n"
        << "definitions that each module of the toolkit declares beside the code that sends (`Tracker.declare`, in\n"
        << "`scripts/`): every usage event (category, action, value) and every data group (category, subcategory,\n"
        << "name) with its keys, and the kind of each value. The examples are the values the journal of the tour\n"
        << "session, `examples/sessions/tour.lua`, held. Do not edit it by hand: `make dictionary` regenerates it,\n"
        << "and a test fails when this copy is stale. `waymark-host dictionary JOURNAL --check` holds any journal\n"
        << "to the same definitions.\n\n"
        << "## Kinds of value\n\n"
        << "| Kind | Meaning |\n|---|---|\n";
    for (ValueKind k : allKinds()) out << "| " << kindName(k) << " | " << cell(kindMeaning(k)) << " |\n";
    out << "\n**" << kMarker << "** marks every value, and every category, action, group name or key, that the toolkit\n"
        << "passes on as the host gave it instead of reducing it: that is where a reviewer must look. " << markedRows
        << " of " << rows << " rows carry it.\n\n"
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

    out << "## Usage events\n\n"
        << "| Category | Action | Kind of value | What it is | Sent by | Examples |\n|---|---|---|---|---|---|\n";
    for (std::size_t i : events) {
        const ReportDefinition& r = reports[i];
        const ReportSeen& s = seen[i];
        const std::string parts = partsText({{&r.category, &s.category}, {&r.action, &s.action}}, definitions, true);
        out << "| " << nameCell(r.category, definitions) << " | " << nameCell(r.action, definitions) << " | "
            << describe(r.value, definitions) << " | " << cell(r.about) << (parts.empty() ? "" : ". " + parts) << " | `"
            << r.module << "` | " << (r.value.differsByMachine ? "*(differs by machine)*" : examples(s.value)) << " |\n";
    }

    out << "\n## Data groups\n\n"
        << "Each group is opened, then filled with its keys; a group of the reserved category \"WM Reserved\" is\n"
        << "opened by name alone.\n";
    for (std::size_t i : groups) {
        const ReportDefinition& r = reports[i];
        const ReportSeen& s = seen[i];
        out << "\n### " << nameCell(r.category, definitions) << " · " << nameCell(r.subcategory, definitions) << " · "
            << nameCell(r.name, definitions) << "\n\n"
            << "Sent by `" << r.module << "`: " << cell(r.about) << ".";
        const std::string parts = partsText(
            {{&r.category, &s.category}, {&r.subcategory, &s.subcategory}, {&r.name, &s.name}}, definitions, true);
        if (!parts.empty()) out << " " << parts;
        out << "\n\n| Key | Kind of value | Examples |\n|---|---|---|\n";
        for (std::size_t k = 0; k < r.keys.size(); ++k) {
            const KeyDefinition& key = r.keys[k];
            out << "| " << nameCell(key.key, definitions) << " | " << describe(key.value, definitions);
            const std::string keyParts = partsText({{&key.key, &s.keys[k]}}, definitions, false);
            if (!keyParts.empty()) out << ". " << keyParts;
            out << " | " << (key.value.differsByMachine ? "*(differs by machine)*" : examples(s.keys[k])) << " |\n";
        }
        if (r.variableKeys) {
            const KeyDefinition& key = *r.variableKeys;
            out << "| " << cell(key.key.shown()) << " | " << describe(key.value, definitions) << ". The keys: "
                << describe(key.key.kind, definitions) << " | keys: " << examples(s.variableKey)
                << "; values: " << examples(s.value) << " |\n";
        }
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
        << "; examples: " << examples(displayNames) << ") and " << program_start::kArgumentCount
        << " arguments, which the native bridge passes.\n\n"
        << "| # | Argument | Kind of value | What it is | Examples |\n|---|---|---|---|---|\n";
    for (std::size_t i = 0; i < program_start::kArgumentCount; ++i) {
        const program_start::Argument& a = program_start::kArguments[i];
        const std::optional<ValueKind> kind = kindNamed(a.kind);
        auto it = arguments.find(i);
        out << "| " << i + 1 << " | " << a.name << " | " << (kind && *kind == ValueKind::Text ? std::string("**") + kMarker + "** · " : std::string())
            << (kind ? kindName(*kind) : a.kind) << " | " << cell(a.about)
            << " | " << (a.differsByMachine ? "*(differs by machine)*" : it == arguments.end() ? "*(none)*" : examples(it->second))
            << " |\n";
    }

    if (unfitting.empty()) return;
    out << "\n## In the journal, not as defined\n\n"
        << "Reports of the journal that no definition declares, or whose value does not fit its kind "
        << "(`dictionary --check` fails on each):\n\n";
    for (const std::string& u : unfitting) out << "- " << cell(u) << "\n";
}

// A finding's words: what it is about, and why.
std::string findingText(const Definitions& definitions, const std::string& what, const Fit& fit,
                        const JournalText& value) {
    if (fit.report == kNone) return what + " is declared by no definition";
    return what + ": the value " + quotedValue(value) + " " + fit.why + " (" + definitions.reports[fit.report].module + ")";
}

}  // namespace

int writeDataDictionary(const Definitions& definitions, const std::string& journal, std::ostream& out,
                        std::ostream& err) {
    std::vector<ReportSeen> seen(definitions.reports.size());
    for (std::size_t i = 0; i < seen.size(); ++i) seen[i].keys.resize(definitions.reports[i].keys.size());
    std::map<std::size_t, Seen> arguments;
    Seen displayNames;
    std::set<std::string> unfitting;
    auto keep = [&](const std::string& finding) {
        if (unfitting.size() < kFindingsListed) unfitting.insert(finding);
    };

    Fitted fitted;
    fitted.event = [&](std::size_t, const JournalText& category, const JournalText& action, const JournalText& value,
                       const Fit& fit) {
        if (fit.report == kNone || !fit.why.empty()) {
            keep(findingText(definitions, eventName(category, action), fit, value));
            return;
        }
        ReportSeen& s = seen[fit.report];
        s.category.add(category);
        s.action.add(action);
        s.value.add(value);
    };
    fitted.group = [&](const ReportGroup& g) {
        if (g.marks.empty()) {
            keep(groupName(g) + " is declared by no definition");
            return;
        }
        for (std::size_t index : g.marks) {
            seen[index].category.add(g.category);
            seen[index].subcategory.add(g.subcategory);
            seen[index].name.add(g.name);
        }
    };
    fitted.key = [&](std::size_t, const ReportGroup& g, const std::string& key, const JournalText& value, const Fit& fit) {
        if (fit.report == kNone || !fit.why.empty()) {
            keep(findingText(definitions, "key " + quotedValue(key) + " of " + groupName(g), fit, value));
            return;
        }
        ReportSeen& s = seen[fit.report];
        if (fit.key == kVariableKey) {
            s.variableKey.add(key);
            s.value.add(value);
        } else {
            s.keys[fit.key].add(value);
        }
    };
    fitted.unopened = [&](std::size_t, const std::string& key) {
        keep("key " + quotedValue(key) + " added to a group that was never opened");
    };
    fitted.call = [&](const journal::Record& record) {
        const journal::RecordKind kind = journal::kindOf(record);
        const bool start = kind == journal::RecordKind::ProgramStart;
        if (!start && kind != journal::RecordKind::DisplayNames) return;
        const auto values = record.field(start ? "args" : "names");
        if (!values || !values->is_array()) return;
        std::size_t i = 0;
        for (auto value : simdjson::dom::array(*values)) {
            const JournalText text = value.is_string() ? owned(record.textOf(value)) : journal::compactJson(value);
            (start ? arguments[i] : displayNames).add(text);
            ++i;
        }
    };
    if (!fitJournal(definitions, journal, fitted, err)) return 2;
    writeDictionaryText(definitions, seen, arguments, displayNames,
                        std::vector<std::string>(unfitting.begin(), unfitting.end()), out);
    return 0;
}

int checkJournal(const Definitions& definitions, const std::string& journal, std::ostream& out, std::ostream& err) {
    std::size_t findings = 0, events = 0, groups = 0, keys = 0;
    auto finding = [&](std::size_t line, const std::string& text) {
        if (++findings <= kFindingsListed) out << journal << ":" << line << ": " << text << "\n";
    };
    // Values not reduced (free text, or passed on as received), by report
    // and key row, in the definitions' order.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> unreduced;

    Fitted fitted;
    fitted.event = [&](std::size_t line, const JournalText& category, const JournalText& action,
                       const JournalText& value, const Fit& fit) {
        ++events;
        if (fit.report == kNone || !fit.why.empty())
            finding(line, findingText(definitions, eventName(category, action), fit, value));
        else if (definitions.reports[fit.report].value.unreduced())
            ++unreduced[{fit.report, kNone}];
    };
    fitted.group = [&](const ReportGroup& g) {
        ++groups;
        if (g.marks.empty()) finding(g.line, groupName(g) + " is declared by no definition");
    };
    fitted.key = [&](std::size_t line, const ReportGroup& g, const std::string& key, const JournalText& value,
                     const Fit& fit) {
        ++keys;
        if (fit.report == kNone || !fit.why.empty()) {
            finding(line, findingText(definitions, "key " + quotedValue(key) + " of " + groupName(g) + " (line " +
                                                       std::to_string(g.line) + ")",
                                      fit, value));
            return;
        }
        const ReportDefinition& r = definitions.reports[fit.report];
        if ((fit.key == kVariableKey ? r.variableKeys->value : r.keys[fit.key].value).unreduced())
            ++unreduced[{fit.report, fit.key}];
    };
    fitted.unopened = [&](std::size_t line, const std::string& key) {
        ++keys;
        finding(line, "key " + quotedValue(key) + " added to a group that was never opened");
    };
    fitted.call = [](const journal::Record&) {};
    if (!fitJournal(definitions, journal, fitted, err)) return 2;

    if (findings > kFindingsListed)
        out << "… and " << findings - kFindingsListed << " more findings, not listed\n";
    if (!unreduced.empty()) out << "free text and values passed on as received, by report and key:\n";
    for (const auto& [at, count] : unreduced) {
        const ReportDefinition& r = definitions.reports[at.first];
        std::string what = r.event ? "event " + r.category.shown() + " / " + r.action.shown()
                                   : "group " + r.category.shown() + " · " + r.subcategory.shown() + " · " +
                                         r.name.shown() + ", key " +
                                         (at.second == kVariableKey ? r.variableKeys->key.shown()
                                                                    : r.keys[at.second].key.shown());
        out << std::setw(8) << count << "  " << what << "\n";
    }
    out << journal << ": " << events << " events, " << groups << " groups, " << keys << " keys checked; "
        << (findings == 0 ? std::string("no findings") : std::to_string(findings) + (findings == 1 ? " finding" : " findings"))
        << "\n";
    return findings == 0 ? 0 : 1;
}

}  // namespace waymark::host
