#include "journal_summary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <ostream>
#include <set>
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
// In bytes, before quoting: the quotes, any escapes and the "…" of a cut value come on top of it.
constexpr std::size_t kValueLength = 48;
constexpr std::size_t kLineWidth = 100;

// Shortens first and quotes afterwards, so that a cut can't fall inside an escape or take away the
// closing quote.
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

// With 8 distinct values, 5 are listed and " … +3 more" follows. For a row that hit a limit the
// count is a lower bound, so a second plus is added: 100,000 values known gives " … +99995+ more".
// Such a row gets the suffix even when five or fewer values are known.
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

// Sorts rows without regard to ASCII case, yet names that differ only in case stay separate rows,
// since caselessLess falls back to an exact comparison when the rest is equal.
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
    const std::string* textKey = nullptr;  // its appendTextKey, as GroupName::keyIndex holds it

    // Whether it is `text` (a text short enough to be kept whole).
    bool is(std::string_view text) const {
        return textKey->size() == text.size() + 2 && (*textKey)[0] == '=' &&
               std::string_view(*textKey).substr(1, text.size()) == text;
    }
};

struct OpenGroup;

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
    // A row of a part's summary, whose groups number its keys as it does,
    // until a merge renumbers them (Summary::merge).
    bool ofPart = false;
    // The keys of a group that a part of the journal did not see opened
    // (PendingGroup), no row of the table; once merged, the group they
    // joined.
    bool pending = false;
    OpenGroup* joined = nullptr;
};

// A group of the journal, while its keys may still arrive: which name it
// counts under, and which keys it has counted. Every group of a load is
// kept, so a group is a few bytes: most groups have few keys, held in
// place; a group of more holds the rest apart.
// A set of key indices (below kKeysKept), a bit each.
class KeyBits {
public:
    bool insert(std::uint16_t key) {
        std::uint64_t& word = words_[key / 64];
        const std::uint64_t bit = std::uint64_t{1} << (key % 64);
        if (word & bit) return false;
        word |= bit;
        ++size_;
        return true;
    }
    std::size_t size() const { return size_; }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            for (std::uint64_t word = words_[i]; word != 0; word &= word - 1) {
                visit(static_cast<std::uint16_t>(i * 64 + static_cast<std::size_t>(std::countr_zero(word))));
            }
        }
    }

private:
    std::array<std::uint64_t, (kKeysKept + 63) / 64> words_{};
    std::size_t size_ = 0;
};

struct OpenGroup {
    static constexpr std::uint16_t kNoKey = UINT16_MAX;
    static_assert(kKeysKept < kNoKey, "key indices fit in 16 bits");
    GroupName* name = nullptr;
    std::uint16_t first[4] = {kNoKey, kNoKey, kNoKey, kNoKey};  // indices into name->keys
    std::unique_ptr<KeyBits> more;                                 // the others

    bool firstTime(std::size_t index) {
        const auto key = static_cast<std::uint16_t>(index);
        for (std::uint16_t& k : first) {
            if (k == key) return false;
            if (k == kNoKey) {
                k = key;
                return true;
            }
        }
        if (!more) more = std::make_unique<KeyBits>();
        return more->insert(key);
    }
    // How many keys it has.
    std::size_t size() const {
        std::size_t count = 0;
        while (count < 4 && first[count] != kNoKey) ++count;
        return count + (more ? more->size() : 0);
    }
    template <typename Visit>
    void forEachKey(Visit visit) const {
        for (std::uint16_t k : first) {
            if (k != kNoKey) visit(k);
        }
        if (more) more->forEach(visit);
    }
};

// Keys for a group id that a part of the journal, read apart from the rest,
// did not open before them (nor since its usage log's last load): their
// group is the one the id names where the part starts, known only once the
// parts before it are merged, or else a group never opened.
struct PendingGroup {
    bool integer = false;  // the id, as journal::integerGroupId gives it or else as journal::groupId
    std::uint64_t number = 0;
    std::string text;
    GroupName keys;  // every key of the group, each in it once
    journal::OpenGroupId id() const { return {integer, number, text}; }
};

// A slot for a text in the small tables of the rows last found: its length
// and first and last bytes, mixed (texts chosen to share a slot only make
// the table miss).
std::uint64_t textMark(const std::optional<std::string_view>& text) {
    if (!text) return 1;
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, text->data(), std::min<std::size_t>(text->size(), 8));
    if (text->size() > 8) std::memcpy(&tail, text->data() + text->size() - 8, 8);
    return (head * 0x9E3779B97F4A7C15ull ^ tail) * 0xBF58476D1CE4E5B9ull + text->size();
}

bool same(const std::optional<std::string>& kept, const std::optional<std::string_view>& text) {
    return kept ? text && *kept == *text : !text;
}

std::optional<std::string> kept(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A group name's row, by the name as sent, among the last few found.
struct RecentName {
    std::optional<std::string> name;
    GroupName* row = nullptr;
};

// A row of the event table, by the texts as sent, among the last few found.
struct RecentRow {
    std::optional<std::string> category, action;
    std::pair<Category*, Action*> row{nullptr, nullptr};
};

// Width is counted in bytes. The size is compared first because the subtraction is unsigned and
// would wrap for a longer text, which is returned whole.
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
    // column is the number of bytes on the current line. At column 95 an item of 4 bytes with its
    // comma still fits (95 + 1 + 4 = 100), while one of 5 goes to the next line. The first item
    // stays beside the lead however long it is, and no item is split.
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
    void readAsPart() { pendingKeys_ = isPart_ = true; }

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
    bool merge(std::unique_ptr<Summary> part);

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
        // Most events are of a few rows, looked for first among the last
        // found, in a slot chosen by a hash of the texts (texts chosen to
        // share one only make it miss).
        RecentRow& recent = recent_[((textMark(category) * 31 + textMark(action)) >> 40) % recent_.size()];
        std::pair<Category*, Action*> found;
        if (recent.row.first && same(recent.category, category) && same(recent.action, action)) {
            found = recent.row;
        } else {
            // The rows are found by the texts as sent, the display names
            // made once.
            cacheKey_.clear();
            for (const auto& part : {category, action}) appendTextKey(cacheKey_, part);
            if (auto cached = actionCache_.find(cacheKey_); cached != actionCache_.end()) {
                found = cached->second;
            } else {
                found = row(shownName(category), shownName(action));
                // Past the limit every new pair counts in one row, and is not
                // remembered: the cache stays as bounded as the rows.
                if (!actionsCapped_) actionCache_.emplace(cacheKey_, found);
            }
            if (!(category && isLongText(*category)) && !(action && isLongText(*action))) {
                recent = {kept(category), kept(action), found};
            }
        }
        Action& a = *found.second;
        ++found.first->count;
        ++a.count;
        ++eventCount_;
        a.values.add(r.text("value"), budget_);
    }

    std::pair<Category*, Action*> row(const std::string& category, const std::string& action) {
        // The limit is on pairs remembered, not on rows. Once 10,000 are in the cache, the next
        // new pair goes to the shared row; the remembered ones are found before this call and keep
        // counting in their own rows.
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
        GroupName& n = groups_[name];
        n.ofPart = isPart_;
        return n;
    }

    // The row of a group name, found by the name as sent; the display name
    // is made once. Bounded as the rows are.
    GroupName& groupNameOf(std::optional<std::string_view> name) {
        // The last few names found first, as the event rows are.
        RecentName& recent = recentNames_[(textMark(name) >> 40) % recentNames_.size()];
        if (recent.row && same(recent.name, name)) return *recent.row;
        cacheKey_.clear();
        appendTextKey(cacheKey_, name);
        GroupName* n = nullptr;
        if (auto cached = nameCache_.find(cacheKey_); cached != nameCache_.end()) {
            n = cached->second;
        } else {
            n = &groupName(shownName(name));
            if (!namesCapped_) nameCache_.emplace(cacheKey_, n);
        }
        if (!(name && isLongText(*name))) recent = {kept(name), n};
        return *n;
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
        std::uint64_t number = 0;
        OpenGroup& g = journal::integerGroupId(r, number) ? open_.openNumber(number) : open_.open(journal::groupId(r));
        g.name = &n;
    }

    void addKey(const Record& r) {
        // Most ids are integers, found without their text.
        std::uint64_t number = 0;
        const bool integer = journal::integerGroupId(r, number);
        std::string text;
        if (!integer) text = journal::groupId(r);
        OpenGroup* g = integer ? open_.findNumber(number) : open_.find(text);
        if (!g) {
            g = integer ? &open_.openNumber(number) : &open_.open(text);
            if (pendingKeys_) {
                PendingGroup& pending = pending_.emplace_back();
                pending.integer = integer;
                pending.number = number;
                pending.text = std::move(text);
                pending.keys.pending = true;
                g->name = &pending.keys;
            } else {
                // Keys for an id nobody opened count as a group of their own.
                g->name = &groupName(kNeverOpened);
                ++g->name->count;
                ++groupCount_;
            }
        }
        GroupName& n = *g->name;
        const std::string_view key = r.text("key").value_or("(absent)");
        // The groups of a name mostly get the same keys in the same order:
        // the key at the group's next place is looked at first.
        std::size_t index = g->size();
        if (index >= n.keys.size() || !n.keys[index].is(key)) {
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
                n.keys.push_back({shownName(key), 0, r.line(), &found->first});
            }
            index = found->second;
        }
        if (g->firstTime(index)) ++n.keys[index].with;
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
        // A missing list, or entries that are not strings, are passed over, so value_unsafe is
        // reached only for a string.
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
            // The indent and the padded name add up to 40 bytes here (2 + 38) and in the action
            // rows (4 + 36), which puts the counts under the heading's "count". A longer name
            // pushes its own count to the right.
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
        const auto added = name.keyIndex.emplace(textKey, name.keys.size()).first;
        name.keys.push_back({from.key, 0, from.line, &added->first});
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
    std::array<RecentRow, 256> recent_;
    std::array<RecentName, 64> recentNames_;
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
    bool pendingKeys_ = false, loaded_ = false, isPart_ = false;
    std::deque<PendingGroup> pending_;

    // The merged summary's: the groups of the parts merged since the usage
    // log's last load stay where their parts made them, in their parts'
    // tables, each part with the renumbering of its rows. A key that waited
    // finds its group in the latest part that has its id, which is then
    // renumbered as this summary numbers keys. A part's groups are never
    // copied, so a merge costs what its waiting keys cost, however many
    // groups it opened; and when the waiting keys of a part would walk more
    // tables than there are groups in them, the tables are indexed once.
    struct Renamed {
        GroupName* name;
        std::vector<std::uint16_t> keys;  // the part's key index -> this one's
    };
    struct MergedPart {
        std::unique_ptr<Summary> part;
        std::map<const GroupName*, Renamed> renamed;
    };
    OpenGroup* earlierGroup(const journal::OpenGroupId& id);
    OpenGroup* renumbered(OpenGroup* group, const MergedPart& from);
    void index();
    std::deque<MergedPart> merged_;
    std::size_t indexed_ = 0;                 // parts of merged_ that index_ holds
    journal::OpenGroups<OpenGroup*> index_;   // by id, the groups of those parts
    std::deque<OpenGroup> neverOpened_;       // groups of waiting keys no part opened
};

OpenGroup* Summary::renumbered(OpenGroup* group, const MergedPart& from) {
    if (group->name->pending) return group->name->joined;
    if (!group->name->ofPart) return group;
    const Renamed& r = from.renamed.at(group->name);
    OpenGroup renumbered;
    renumbered.name = r.name;
    group->forEachKey([&](std::uint16_t k) { renumbered.firstTime(r.keys[k]); });
    *group = std::move(renumbered);
    return group;
}

OpenGroup* Summary::earlierGroup(const journal::OpenGroupId& id) {
    for (std::size_t i = merged_.size(); i > indexed_; --i) {
        MergedPart& from = merged_[i - 1];
        if (OpenGroup* g = from.part->open_.find(id)) return renumbered(g, from);
    }
    OpenGroup** g = index_.find(id);
    return g ? *g : nullptr;
}

void Summary::index() {
    for (; indexed_ < merged_.size(); ++indexed_) {
        MergedPart& from = merged_[indexed_];
        from.part->open_.forEach([&](const auto& id, OpenGroup& group) { index_.open(id) = renumbered(&group, from); });
    }
}

bool Summary::merge(std::unique_ptr<Summary> merging) {
    Summary& part = *merging;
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
    MergedPart mergedPart;
    for (auto& [name, group] : part.groups_) {
        GroupName& n = groups_[name];
        if (groups_.size() > kRowsKept) return false;
        n.count += group.count;
        if (!n.under.merge(group.under, budget_)) return false;
        Renamed& r = mergedPart.renamed[&group];
        r.name = &n;
        r.keys.resize(group.keys.size());
        for (const auto& [textKey, index] : group.keyIndex) {
            const auto at = mergedKey(n, textKey, group.keys[index]);
            if (!at) return false;
            n.keys[*at].with += group.keys[index].with;
            r.keys[index] = static_cast<std::uint16_t>(*at);
        }
    }

    // Keys that waited for their group: the one their id names where the
    // part starts, or one never opened, which the id names from then on.
    if (part.pending_.size() * (merged_.size() - indexed_) > index_.size() + 1024) {
        std::size_t unindexed = 0;
        for (std::size_t i = indexed_; i < merged_.size(); ++i) unindexed += merged_[i].part->open_.size();
        if (part.pending_.size() * (merged_.size() - indexed_) > unindexed) index();
    }
    for (PendingGroup& pending : part.pending_) {
        OpenGroup* g = earlierGroup(pending.id());
        if (!g) {
            g = &neverOpened_.emplace_back();
            g->name = &groupName(kNeverOpened);
            if (namesCapped_) return false;
            ++g->name->count;
            ++groupCount_;
        }
        pending.keys.joined = g;
        for (const auto& [textKey, index] : pending.keys.keyIndex) {
            const auto at = mergedKey(*g->name, textKey, pending.keys.keys[index]);
            if (!at) return false;
            if (g->firstTime(*at)) ++g->name->keys[*at].with;
        }
    }

    // After a load of the usage log in the part, only its groups are open.
    if (part.loaded_) {
        merged_.clear();
        indexed_ = 0;
        index_.clear();
        neverOpened_.clear();
    }
    // The part is kept for its groups alone.
    part.events_.clear();
    part.recent_ = {};
    part.recentNames_ = {};
    part.actionCache_.clear();
    part.nameCache_.clear();
    part.displayNames_ = Listed{};
    for (auto& [name, group] : part.groups_) {
        group.keys = {};
        group.keyIndex.clear();
        group.under = Listed{};
    }
    for (PendingGroup& pending : part.pending_) {
        pending.keys.keys = {};
        pending.keys.keyIndex.clear();
    }
    mergedPart.part = std::move(merging);
    merged_.push_back(std::move(mergedPart));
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
        how.merge = [&summary](Summary& part) { return summary->merge(std::make_unique<Summary>(std::move(part))); };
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
