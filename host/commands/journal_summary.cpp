#include "journal_summary.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace waymark::host {

namespace {

// How many distinct values of one action are listed before the rest is
// only counted, and how long one listed value may be.
constexpr std::size_t kValuesShown = 5;
constexpr std::size_t kValueLength = 48;
constexpr std::size_t kLineWidth = 100;

// Distinct values in the order first seen.
struct Distinct {
    std::vector<JournalText> order;
    std::set<JournalText> seen;
    void add(const JournalText& v) {
        if (seen.insert(v).second) order.push_back(v);
    }
};

struct Action {
    std::size_t count = 0;
    Distinct values;
};

struct GroupName {
    std::size_t count = 0;
    Distinct under;                              // "category · subcategory"
    std::vector<std::string> keys;               // in the order first seen
    std::map<std::string, std::size_t> groupsWith;  // key -> number of groups that have it
};

struct Caseless {
    bool operator()(const std::string& a, const std::string& b) const { return caselessLess(a, b); }
};

std::string quoted(const JournalText& v) {
    if (!v) return "(absent)";
    std::string text = shortened(*v, kValueLength);
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string valueList(const Distinct& values) {
    std::string out;
    for (std::size_t i = 0; i < values.order.size() && i < kValuesShown; ++i) {
        if (i) out += ", ";
        out += quoted(values.order[i]);
    }
    if (values.order.size() > kValuesShown) out += " … +" + std::to_string(values.order.size() - kValuesShown) + " more";
    return out;
}

std::string pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string countColumn(std::size_t count) {
    std::string n = std::to_string(count);
    return n.size() >= 6 ? n : std::string(6 - n.size(), ' ') + n;
}

// Writes `items` after `lead`, separated by commas, wrapping at the line width
// with continuation lines indented like the first item.
void wrapped(std::ostream& out, const std::string& lead, const std::vector<std::string>& items) {
    std::size_t column = lead.size();
    out << lead;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string item = items[i] + (i + 1 < items.size() ? "," : "");
        if (i > 0 && column + 1 + item.size() > kLineWidth) {
            out << "\n" << std::string(lead.size(), ' ');
            column = lead.size();
        } else if (i > 0) {
            out << " ";
            ++column;
        }
        out << item;
        column += item.size();
    }
    out << "\n";
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void writeSummary(const Journal& journal, std::ostream& out, const Style& s) {
    std::map<std::string, std::map<std::string, Action, Caseless>, Caseless> events;
    std::map<std::string, std::size_t> eventsIn;
    std::map<std::string, GroupName, Caseless> groups;
    std::size_t eventCount = 0, starts = 0, errors = 0, dialogs = 0;
    Distinct displayNames;

    for (const auto& e : journal.entries) {
        switch (e.kind) {
        case EntryKind::Event: {
            std::string category = readableText(journal.field(e.record, "category"));
            Action& a = events[category][readableText(journal.field(e.record, "action"))];
            ++a.count;
            ++eventsIn[category];
            ++eventCount;
            a.values.add(journal.field(e.record, "value"));
            break;
        }
        case EntryKind::Group: {
            const JournalGroup& g = journal.groups[e.group];
            GroupName& n = groups[g.opened ? readableText(g.name) : "(never opened)"];
            ++n.count;
            if (g.opened) n.under.add(readableText(g.category) + " · " + readableText(g.subcategory));
            std::set<std::string> inThis;
            for (const auto& k : g.keys) {
                if (!inThis.insert(k.key).second) continue;
                if (n.groupsWith[k.key]++ == 0) n.keys.push_back(k.key);
            }
            break;
        }
        case EntryKind::ProgramStart:
            ++starts;
            break;
        case EntryKind::DisplayNames: {
            const auto& names = journal.records[e.record]["names"];
            if (names.is_array()) {
                for (const auto& name : names) {
                    if (name.is_string()) displayNames.add(name.get<std::string>());
                }
            }
            break;
        }
        case EntryKind::HostError:
            ++errors;
            break;
        case EntryKind::Dialog:
            ++dialogs;
            break;
        case EntryKind::Call:
            break;
        }
    }

    out << s.bold << "What left the machine" << s.reset << "\n";
    out << "  " << plural(eventCount, "usage event", "usage events") << " in "
        << plural(events.size(), "category", "categories") << ", "
        << plural(journal.groups.size(), "data group", "data groups") << " under "
        << plural(groups.size(), "name", "names") << "\n";
    out << "  improvement program: "
        << (starts == 0 ? std::string("not started") : "started " + plural(starts, "time", "times"));
    if (!displayNames.order.empty()) out << ", display " << (displayNames.order.size() == 1 ? "name " : "names ")
                                         << valueList(displayNames);
    out << "\n";

    if (!events.empty()) {
        out << "\n" << s.bold << pad("Usage events", 40) << " count  values" << s.reset << "\n";
        for (const auto& [category, actions] : events) {
            out << "  " << s.cyan << pad(category, 38) << s.reset << countColumn(eventsIn[category]) << "\n";
            for (const auto& [action, a] : actions) {
                out << "    " << pad(action, 36) << countColumn(a.count) << "  " << valueList(a.values) << "\n";
            }
        }
    }
    if (!groups.empty()) {
        out << "\n" << s.bold << pad("Data groups", 40) << " count  category · subcategory" << s.reset << "\n";
        for (const auto& [name, g] : groups) {
            std::string under;
            for (std::size_t i = 0; i < g.under.order.size(); ++i) under += (i ? ", " : "") + *g.under.order[i];
            if (under.empty()) under = "keys added to a group id that was never opened";
            out << "  " << s.cyan << pad(name, 38) << s.reset << countColumn(g.count) << "  " << under << "\n";
            std::vector<std::string> keys;
            for (const auto& k : g.keys) {
                std::size_t with = g.groupsWith.at(k);
                keys.push_back(readableText(k) + (with < g.count ? " (in " + std::to_string(with) + ")" : ""));
            }
            if (keys.empty()) keys.push_back("(none)");
            wrapped(out, "      keys ", keys);
        }
    }
    if (eventCount == 0 && journal.groups.empty()) {
        out << "\n  Nothing was sent: the journal holds no usage events and no data groups.\n";
    }
    if (errors || dialogs) {
        out << "\n  " << (errors ? s.red : s.yellow) << "the host recorded " << plural(errors, "script error", "script errors")
            << " and showed " << plural(dialogs, "dialog", "dialogs") << s.reset
            << " (waymark-host show marks them)\n";
    }
}

int summarizeJournal(const SummaryOptions& options, std::ostream& out, std::ostream& err) {
    std::optional<Journal> journal = loadJournalForCommand(options.journal, err);
    if (!journal) return 2;
    writeSummary(*journal, out, Style(options.colour));
    return 0;
}

}  // namespace waymark::host
