#include "journal_summary.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <ostream>
#include <set>
#include <unordered_set>
#include <vector>

#include "bounded_text.h"
#include "distinct_values.h"
#include "messages.h"
#include "open_groups.h"

namespace waymark::host {

namespace {

using journal::appendTextKey;
using journal::boundedText;
using journal::isLongText;
using journal::kKeptTextBytes;

using journal::Record;
using journal::RecordKind;

// How many distinct values of one action are listed, and how long one
// listed value may be.
constexpr std::size_t kValuesShown = 5;
constexpr std::size_t kValueLength = 48;
constexpr std::size_t kLineWidth = 100;

std::string quoted(std::optional<std::string_view> v) {
    if (!v) return "(absent)";
    std::string out;
    journal::appendJsonString(out, shortened(std::string(*v), kValueLength));
    return out;
}

// Distinct values, the first few listed in the order first seen.
struct Listed {
    DistinctValues distinct;
    std::vector<std::string> first;  // as listed, at most kValuesShown
    std::vector<DistinctValues::Seen> firstSeen;  // each of `first` as `distinct` tells it
    // `asIs`: the value is listed as it is, not quoted and shortened.
    void add(std::optional<std::string_view> v, DistinctBudget& budget, bool asIs = false) {
        if (!distinct.add(v, budget) || first.size() >= kValuesShown) return;
        first.push_back(asIs ? std::string(v.value_or("")) : quoted(v));
        firstSeen.push_back(DistinctValues::seenAs(v));
    }
    // Takes in the values of a later stretch of the journal. Its first
    // values not seen here come next in the list: the first kValuesShown new
    // ones are among its first kValuesShown, as at most as many of those
    // were seen here as this list holds. False when a limit was reached.
    bool merge(const Listed& later, DistinctBudget& budget) {
        for (std::size_t i = 0; i < later.first.size() && first.size() < kValuesShown; ++i) {
            if (distinct.has(later.firstSeen[i])) continue;
            first.push_back(later.first[i]);
            firstSeen.push_back(later.firstSeen[i]);
        }
        distinct.merge(later.distinct, budget);
        return !distinct.capped();
    }
};

std::string valueList(const Listed& values) {
    std::string out;
    for (std::size_t i = 0; i < values.first.size(); ++i) out += (i ? ", " : "") + values.first[i];
    const std::size_t count = values.distinct.count();
    if (count > kValuesShown || values.distinct.capped()) {
        out += " … +" + std::to_string(count - values.first.size()) + (values.distinct.capped() ? "+" : "") + " more";
    }
    return out;
}

struct Action {
    std::size_t count = 0;
    Listed values;
};

struct Caseless {
    bool operator()(const std::string& a, const std::string& b) const { return caselessLess(a, b); }
};

struct Category {
    std::size_t count = 0;
    std::map<std::string, Action, Caseless> actions;
};

struct KeyCount {
    std::string key;       // as shown
    std::size_t with = 0;  // groups that have it
    std::size_t line = 0;  // where it first came under its name
};

struct GroupName {
    std::size_t count = 0;
    Listed under;                  // "category · subcategory"
    std::vector<KeyCount> keys;    // in the order first seen
    std::map<std::string, std::size_t> keyIndex;  // appendTextKey of the key -> index in keys
    std::size_t keysNotKept = 0;   // keys past kKeysKept
    // appendTextKey of the category and subcategory last counted in
    // `under`: most groups of a name are opened under the same ones, and a
    // value seen before changes nothing, so its display form is not made
    // again.
    std::string lastUnder;
    // The keys of a group that a part of the journal did not see opened
    // (PendingGroup), no row of the table.
    bool pending = false;
};

// A group of the journal, while its keys may still arrive: which name it
// counts under, and which keys it has counted. Every group of a load is
// kept, so a group is a few bytes: most groups have few keys, held in
// place; a group of more holds the rest apart.
struct OpenGroup {
    static constexpr std::uint16_t kNoKey = UINT16_MAX;
    static_assert(kKeysKept < kNoKey, "key indices fit in 16 bits");
    GroupName* name = nullptr;
    std::uint16_t first[4] = {kNoKey, kNoKey, kNoKey, kNoKey};  // indices into name->keys
    std::unique_ptr<std::unordered_set<std::uint16_t>> more;       // the others

    bool firstTime(std::size_t index) {
        const auto key = static_cast<std::uint16_t>(index);
        for (std::uint16_t& k : first) {
            if (k == key) return false;
            if (k == kNoKey) {
                k = key;
                return true;
            }
        }
        if (!more) more = std::make_unique<std::unordered_set<std::uint16_t>>();
        return more->insert(key).second;
    }
};

// Keys for a group id that a part of the journal, read apart from the rest,
// did not open before them (nor since its usage log's last load): their
// group is the one the id names where the part starts, known only once the
// parts before it are merged, or else a group never opened.
struct PendingGroup {
    std::string id;
    GroupName keys;  // every key of the group, each in it once
};

std::string pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string countColumn(std::size_t count) {
    std::string n = std::to_string(count);
    return n.size() >= 6 ? n : std::string(6 - n.size(), ' ') + n;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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

const char* const kOtherRows = "(more than can be kept)";
const char* const kNeverOpened = "(never opened)";

class Summary {
public:
    // The summary of a part of a journal (journal/parted_read.h), merged into
    // that of the parts before it: keys for a group id it has not opened
    // wait for the merge to find their group, up to its first load.
    void readAsPart() { pendingKeys_ = true; }

    void add(const Record& r) {
        switch (kindOf(r)) {
        case RecordKind::Event: event(r); break;
        case RecordKind::GroupOpened: openGroup(r); break;
        case RecordKind::KeyAdded: addKey(r); break;
        case RecordKind::UsageLogLoaded:
            open_.clear();
            pendingKeys_ = false;
            loaded_ = true;
            break;
        case RecordKind::ProgramStart: ++starts_; break;
        case RecordKind::DisplayNames: displayNames(r); break;
        case RecordKind::HostError: ++errors_; break;
        case RecordKind::Dialog: ++dialogs_; break;
        case RecordKind::Call: break;
        }
    }

    // Takes in the summary of the next part of the journal, as though its
    // records had been added here one by one. False when that cannot be
    // told exactly: a limit on what is kept was reached here or there,
    // where the order of the records decides what is kept.
    bool merge(Summary& part);

    void write(std::ostream& out, const Style& s, std::size_t unread) const {
        overview(out, s);
        eventTable(out, s);
        groupTable(out, s);
        notes(out, s);
        // What could not be read is counted nowhere above, as `dictionary
        // --check` counts it as a finding and not as a report.
        if (unread > 0) {
            out << "\n  " << s.yellow << plural(unread, "line", "lines") << " of the journal could not be read"
                << s.reset << " and count nowhere above (the warnings name them)\n";
        }
    }

private:
    void event(const Record& r) {
        const auto category = r.text("category"), action = r.text("action");
        // The rows are found by the texts as sent, the display names made once.
        cacheKey_.clear();
        for (const auto& part : {category, action}) appendTextKey(cacheKey_, part);
        std::pair<Category*, Action*> found;
        if (auto cached = actionCache_.find(cacheKey_); cached != actionCache_.end()) {
            found = cached->second;
        } else {
            found = row(shownName(category), shownName(action));
            // Past the limit every new pair counts in one row, and is not
            // remembered: the cache stays as bounded as the rows.
            if (!actionsCapped_) actionCache_.emplace(cacheKey_, found);
        }
        Action& a = *found.second;
        ++found.first->count;
        ++a.count;
        ++eventCount_;
        a.values.add(r.text("value"), budget_);
    }

    std::pair<Category*, Action*> row(const std::string& category, const std::string& action) {
        if (actionCache_.size() >= kRowsKept) {
            rowsCapped_ = actionsCapped_ = true;
            Category& other = events_[kOtherRows];
            return {&other, &other.actions[kOtherRows]};
        }
        Category& c = events_[category];
        return {&c, &c.actions[action]};
    }

    GroupName& groupName(const std::string& name) {
        if (groups_.size() >= kRowsKept && !groups_.count(name)) {
            rowsCapped_ = namesCapped_ = true;
            return groups_[kOtherRows];
        }
        return groups_[name];
    }

    // The row of a group name, found by the name as sent; the display name
    // is made once. Bounded as the rows are.
    GroupName& groupNameOf(std::optional<std::string_view> name) {
        cacheKey_.clear();
        appendTextKey(cacheKey_, name);
        if (auto cached = nameCache_.find(cacheKey_); cached != nameCache_.end()) return *cached->second;
        GroupName& n = groupName(shownName(name));
        if (!namesCapped_) nameCache_.emplace(cacheKey_, &n);
        return n;
    }

    void openGroup(const Record& r) {
        GroupName& n = groupNameOf(r.text("name"));
        ++n.count;
        ++groupCount_;
        const auto category = r.text("category"), subcategory = r.text("subcategory");
        underKey_.clear();
        appendTextKey(underKey_, category);
        appendTextKey(underKey_, subcategory);
        if (underKey_ != n.lastUnder) {
            n.under.add(shownName(category) + " · " + shownName(subcategory), budget_, true);
            n.lastUnder = underKey_;
        }
        open_.open(journal::groupId(r)).name = &n;
    }

    void addKey(const Record& r) {
        const std::string id = journal::groupId(r);
        OpenGroup* g = open_.find(id);
        if (!g && pendingKeys_) {
            PendingGroup& pending = pending_.emplace_back();
            pending.id = id;
            pending.keys.pending = true;
            g = &open_.open(id);
            g->name = &pending.keys;
        } else if (!g) {
            // Keys for an id nobody opened count as a group of their own.
            g = &open_.open(id);
            g->name = &groupName(kNeverOpened);
            ++g->name->count;
            ++groupCount_;
        }
        GroupName& n = *g->name;
        const std::string_view key = r.text("key").value_or("(absent)");
        cacheKey_.clear();
        appendTextKey(cacheKey_, key);
        auto found = n.keyIndex.find(cacheKey_);
        if (found == n.keyIndex.end()) {
            if (n.keys.size() >= kKeysKept) {
                ++n.keysNotKept;
                rowsCapped_ = true;
                return;
            }
            found = n.keyIndex.emplace(cacheKey_, n.keys.size()).first;
            n.keys.push_back({shownName(key), 0, r.line()});
        }
        if (g->firstTime(found->second)) ++n.keys[found->second].with;
    }

    // A name as its row shows it, bounded as the tables keep it.
    std::string shownName(std::optional<std::string_view> text) {
        if (text && isLongText(*text)) {
            longNames_ = true;
            return readableText(boundedText(*text));
        }
        return readableText(text);
    }

    void displayNames(const Record& r) {
        auto names = r.field("names");
        if (!names || !names->is_array()) return;
        for (auto name : simdjson::dom::array(*names)) {
            if (name.is_string()) displayNames_.add(name.get_string().value_unsafe(), budget_);
        }
    }

    void overview(std::ostream& out, const Style& s) const {
        out << s.bold << "What left the machine" << s.reset << "\n";
        out << "  " << plural(eventCount_, "usage event", "usage events") << " in "
            << plural(events_.size(), "category", "categories") << ", "
            << plural(groupCount_, "data group", "data groups") << " under "
            << plural(groups_.size(), "name", "names") << "\n";
        out << "  improvement program: "
            << (starts_ == 0 ? std::string("not started") : "started " + plural(starts_, "time", "times"));
        if (displayNames_.distinct.count() > 0) {
            out << ", display " << (displayNames_.distinct.count() == 1 ? "name " : "names ") << valueList(displayNames_);
        }
        out << "\n";
    }

    void eventTable(std::ostream& out, const Style& s) const {
        if (events_.empty()) return;
        out << "\n" << s.bold << pad("Usage events", 40) << " count  values" << s.reset << "\n";
        for (const auto& [category, c] : events_) {
            out << "  " << s.cyan << pad(category, 38) << s.reset << countColumn(c.count) << "\n";
            for (const auto& [action, a] : c.actions) {
                out << "    " << pad(action, 36) << countColumn(a.count) << "  " << valueList(a.values) << "\n";
            }
        }
    }

    void groupTable(std::ostream& out, const Style& s) const {
        if (groups_.empty()) return;
        out << "\n" << s.bold << pad("Data groups", 40) << " count  category · subcategory" << s.reset << "\n";
        for (const auto& [name, g] : groups_) {
            std::string under;
            for (std::size_t i = 0; i < g.under.first.size(); ++i) under += (i ? ", " : "") + g.under.first[i];
            if (g.under.distinct.count() > g.under.first.size()) {
                under += " … +" + std::to_string(g.under.distinct.count() - g.under.first.size()) + " more";
            }
            if (under.empty()) under = "keys added to a group id that was never opened";
            out << "  " << s.cyan << pad(name, 38) << s.reset << countColumn(g.count) << "  " << under << "\n";
            // In the order first seen: merged parts add keys out of it.
            std::vector<const KeyCount*> inOrder;
            inOrder.reserve(g.keys.size());
            for (const auto& k : g.keys) inOrder.push_back(&k);
            std::sort(inOrder.begin(), inOrder.end(), [](const KeyCount* a, const KeyCount* b) { return a->line < b->line; });
            std::vector<std::string> keys;
            for (const KeyCount* k : inOrder) {
                keys.push_back(k->key + (k->with < g.count ? " (in " + std::to_string(k->with) + ")" : ""));
            }
            if (g.keysNotKept > 0) keys.push_back("… " + plural(g.keysNotKept, "key", "keys") + " more, not listed");
            if (keys.empty()) keys.push_back("(none)");
            wrapped(out, "      keys ", keys);
        }
    }

    void notes(std::ostream& out, const Style& s) const {
        if (eventCount_ == 0 && groupCount_ == 0) {
            out << "\n  Nothing was sent: the journal holds no usage events and no data groups.\n";
        }
        if (errors_ || dialogs_) {
            out << "\n  " << (errors_ ? s.red : s.yellow) << "the host recorded "
                << plural(errors_, "script error", "script errors") << " and showed " << plural(dialogs_, "dialog", "dialogs")
                << s.reset << " (waymark-host show marks them)\n";
        }
        if (longNames_) {
            out << "\n  Names longer than " << kKeptTextBytes << " bytes are kept and shown as their first bytes, then \"…\", their\n"
                << "  length and a digest of the whole name: names that start alike stay apart.\n";
        }
        if (budget_.left == 0 || rowsCapped_ || anyCapped()) {
            out << "\n  Counted in bounded memory: a \"+\" after a number of values means at least that many;\n"
                << "  at most " << kDistinctPerRow << " distinct values a row and " << kDistinctInAll
                << " in all are told apart, " << kRowsKept << " event actions and group names and " << kKeysKept
                << " keys a name are kept.\n";
        }
    }

    // The index of a key (by appendTextKey) under `name`, added with its
    // display form and line when new, or its line made the earlier of
    // two; nullopt past the limit of keys.
    static std::optional<std::size_t> mergedKey(GroupName& name, const std::string& textKey, const KeyCount& from) {
        auto found = name.keyIndex.find(textKey);
        if (found != name.keyIndex.end()) {
            KeyCount& k = name.keys[found->second];
            k.line = std::min(k.line, from.line);
            return found->second;
        }
        if (name.keys.size() >= kKeysKept) return std::nullopt;
        name.keyIndex.emplace(textKey, name.keys.size());
        name.keys.push_back({from.key, 0, from.line});
        return name.keys.size() - 1;
    }

    bool anyCapped() const {
        for (const auto& [category, c] : events_) {
            for (const auto& [action, a] : c.actions) {
                if (a.values.distinct.capped()) return true;
            }
        }
        return displayNames_.distinct.capped();
    }

    std::map<std::string, Category, Caseless> events_;
    // Keyed by appendTextKey of the texts as sent: trees, which no choice of
    // names can make slow.
    std::map<std::string, std::pair<Category*, Action*>> actionCache_;
    std::map<std::string, GroupName*> nameCache_;
    std::string cacheKey_, underKey_;
    std::map<std::string, GroupName, Caseless> groups_;
    journal::OpenGroups<OpenGroup> open_;
    Listed displayNames_;
    DistinctBudget budget_;
    std::size_t eventCount_ = 0, groupCount_ = 0, starts_ = 0, errors_ = 0, dialogs_ = 0;
    bool rowsCapped_ = false;  // any limit on rows or keys was reached
    bool actionsCapped_ = false, namesCapped_ = false;
    bool longNames_ = false;  // a name was kept bounded
    // A part's: keys of ids it has not opened are pending (until its first
    // load), and whether it loaded the usage log.
    bool pendingKeys_ = false, loaded_ = false;
    std::deque<PendingGroup> pending_;
};

bool Summary::merge(Summary& part) {
    if (part.rowsCapped_ || part.actionsCapped_ || part.namesCapped_) return false;
    eventCount_ += part.eventCount_;
    groupCount_ += part.groupCount_;
    starts_ += part.starts_;
    errors_ += part.errors_;
    dialogs_ += part.dialogs_;
    longNames_ = longNames_ || part.longNames_;
    if (!displayNames_.merge(part.displayNames_, budget_)) return false;

    // Event rows by their names, and the pairs of texts as sent that lead
    // to them, whose number is what the limit on rows counts.
    std::map<const Action*, std::pair<Category*, Action*>> rowOf;
    for (auto& [categoryName, category] : part.events_) {
        Category& c = events_[categoryName];
        c.count += category.count;
        for (auto& [actionName, action] : category.actions) {
            Action& a = c.actions[actionName];
            a.count += action.count;
            if (!a.values.merge(action.values, budget_)) return false;
            rowOf[&action] = {&c, &a};
        }
    }
    for (const auto& [texts, row] : part.actionCache_) actionCache_.emplace(texts, rowOf.at(row.second));
    if (actionCache_.size() > kRowsKept) return false;

    // Group names, their keys renumbered as this summary numbers them.
    struct Renamed {
        GroupName* name;
        std::vector<std::uint16_t> keys;  // the part's key index -> this one's
    };
    std::map<const GroupName*, Renamed> renamed;
    for (auto& [name, group] : part.groups_) {
        GroupName& n = groups_[name];
        if (groups_.size() > kRowsKept) return false;
        n.count += group.count;
        if (!n.under.merge(group.under, budget_)) return false;
        Renamed& r = renamed[&group];
        r.name = &n;
        r.keys.resize(group.keys.size());
        for (const auto& [textKey, index] : group.keyIndex) {
            const auto at = mergedKey(n, textKey, group.keys[index]);
            if (!at) return false;
            n.keys[*at].with += group.keys[index].with;
            r.keys[index] = static_cast<std::uint16_t>(*at);
        }
    }

    // Keys that waited for their group: the one their id names here, or
    // one never opened, which the id names from then on.
    for (PendingGroup& pending : part.pending_) {
        OpenGroup* g = open_.find(pending.id);
        if (!g) {
            g = &open_.open(pending.id);
            g->name = &groupName(kNeverOpened);
            if (namesCapped_) return false;
            ++g->name->count;
            ++groupCount_;
        }
        for (const auto& [textKey, index] : pending.keys.keyIndex) {
            const auto at = mergedKey(*g->name, textKey, pending.keys.keys[index]);
            if (!at) return false;
            if (g->firstTime(*at)) ++g->name->keys[*at].with;
        }
    }

    // The groups the part leaves open take the place of any of their ids;
    // after a load of the usage log in it, they are the only ones.
    if (part.loaded_) open_.clear();
    part.open_.forEach([&](const auto& id, OpenGroup& group) {
        if (group.name->pending) return;  // its keys went to their group above
        const Renamed& r = renamed.at(group.name);
        OpenGroup& g = open_.open(id);
        g.name = r.name;
        for (std::uint16_t k : group.first) {
            if (k != OpenGroup::kNoKey) g.firstTime(r.keys[k]);
        }
        if (group.more) {
            for (std::uint16_t k : *group.more) g.firstTime(r.keys[k]);
        }
    });
    return !rowsCapped_;
}

}  // namespace

int summarizeJournal(const SummaryOptions& options, std::ostream& out, std::ostream& err, SummaryReading* reading) {
    JournalInput input(options.journal, err, false);
    if (!input.open()) return kFailed;
    auto summary = std::make_unique<Summary>();
    bool read = false;
    if (options.threads > 1) {
        journal::PartedRead<Summary> how;
        how.configure = [](journal::Reader&, Summary& part) { part.readAsPart(); };
        how.read = [](journal::Reader& reader, Summary& part) {
            journal::Record record;
            while (reader.next(record)) part.add(record);
        };
        how.merge = [&summary](Summary& part) { return summary->merge(part); };
        read = input.readInParts(options.threads, how) == journal::PartedResult::Read;
        // A journal the parts could not summarise exactly is read again in
        // order.
        if (!read) summary = std::make_unique<Summary>();
    }
    if (!read) {
        journal::Record record;
        while (input.next(record)) summary->add(record);
    }
    if (reading) reading->inParts = read;
    if (!input.finish()) return kFailed;
    summary->write(out, Style(options.colour), input.skipped());
    return kSucceeded;
}

}  // namespace waymark::host
