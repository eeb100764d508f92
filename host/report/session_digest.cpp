/*
 * Folds journal records, one at a time, into a Digest of bounded size: tables, listed groups,
 * messages, consent and a timeline whose columns widen as the journal grows. add() first makes the
 * record's column, then sends the record by kind to a method that updates the tables and marks a
 * lane. A builder made as a part starts in mid-journal and sets aside what depends on earlier
 * records. absorb() takes parts in journal order, settles those questions and returns false where
 * the result could differ from reading in order. finish() moves the digest out and ends the
 * builder's use.
 */
#include "session_digest.h"

#include <algorithm>
#include <cstdio>

#include "bounded_text.h"

#include "program_start.h"

namespace waymark::report {

namespace {

constexpr std::size_t kLabelBytes = 60;
// Distinct pairs of category and subcategory kept per group name; a fifth one sets `moreUnder`
// instead.
constexpr std::size_t kUnderKept = 4;
// A part's module until its first module change: the one current at the
// end of the parts before it.
constexpr int kModuleBefore = -2;
// A part gives a lane to each of its categories (and an index to each of
// its modules), as it cannot know which of them the parts before it named;
// a part with more is read in order.
constexpr std::size_t kPartLanes = 64;
constexpr std::size_t kPartModules = 1024;
const char* const kNoticeShown = "the toolkit's participation notice shown";

// A map key that tells an absent text, a cut one and a whole one apart.
std::string keyOf(const ShownText& text) {
    // The first byte separates the three cases, so that an absent text and an empty one differ. A
    // cut text carries its digest as 16 hex digits before the kept bytes: two long texts with the
    // same beginning get different keys. With the prefix, the colon and the terminator that takes
    // 19 of the 24 bytes.
    if (!text.present) return std::string(1, '\0');
    if (!text.cut()) return "w" + text.text;
    char digest[24];
    std::snprintf(digest, sizeof digest, "c%016llx:", static_cast<unsigned long long>(text.digest));
    return digest + text.text;
}

// The colon ends the row number, so digits at the start of the text cannot run into it: row 3 with
// the whole text "open" gives "3:wopen".
std::string keyOf(std::size_t row, const ShownText& text) { return std::to_string(row) + ':' + keyOf(text); }

std::string labelText(const ShownText& text) {
    if (!text.present) return "(absent)";
    return text.cut() ? text.text + "…" : text.text;
}

std::string labelOf(std::optional<std::string_view> text) { return labelText(shownText(text, kLabelBytes)); }

}  // namespace

ShownText shownText(std::optional<std::string_view> text, std::size_t limit) {
    if (!text) return {};
    std::size_t cut = text->size();
    if (cut > limit) {
        // Steps back while the first byte dropped is a UTF-8 continuation byte, so that no
        // character is split. With a limit of 3, "abé" (four bytes, é being the last two) would be
        // cut inside é; the cut moves to 2 and "ab" is kept.
        cut = limit;
        while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
    }
    // The size stored is that of the full text, and the digest is worked out only for a cut text,
    // a whole one having 0.
    return {true, std::string(text->substr(0, cut)), text->size(), cut < text->size() ? journal::textDigest(*text) : 0};
}

// Unlike labelText, keeps an absent text absent. The ellipsis keeps a cut text from being looked
// up as if its kept beginning were the whole name.
std::optional<std::string> lookupText(const ShownText& text) {
    if (!text.present) return std::nullopt;
    return text.cut() ? text.text + "…" : text.text;
}

void Examples::add(const ShownText& value, std::size_t keep) {
    // Repeats return before the limit is looked at, so they do not set `more`. With `keep` at 2,
    // the values a, b, a leave it false, and a following c sets it.
    if (std::find(values.begin(), values.end(), value) != values.end()) return;
    if (values.size() < keep) {
        values.push_back(value);
    } else {
        more = true;
    }
}

// Exact: of the values new to these, the first ones of the later stretch
// are among the first `keep` it kept, and it saw more than it kept only if
// the two together did.
void Examples::absorb(const Examples& later, std::size_t keep) {
    for (const ShownText& value : later.values) add(value, keep);
    more = more || later.more;
}

DigestBuilder::DigestBuilder(const DigestLimits& limits, bool part)
    : limits_(limits), part_(part) {
    // A limit of zero columns would keep columnFor widening its columns without end, as no column
    // number is below zero.
    limits_.timelineColumns = std::max<std::size_t>(limits_.timelineColumns, 2);
    limits_.modules = std::max<std::size_t>(limits_.modules, 1);
    // Stands in the part's columns until its first module change; absorbTimeline puts the real
    // module in its place.
    if (part_) currentModule_ = kModuleBefore;
}

void DigestBuilder::add(const journal::Record& record) {
    using journal::RecordKind;
    const std::size_t line = record.line();
    ++digest_.records;
    // absorbTimeline works out from this line how wide the merged columns have to be.
    lastLine_ = line;
    // The columns up to this line take the module current before it: the
    // lines without a mark of their own (keys, blank lines) as well.
    columnFor(line);
    const RecordKind kind = journal::kindOf(record);
    // Group records return before `touched_` is cleared, so that keys following their group
    // directly are not late. A record of another kind clears it, and the next key of a group
    // already open then counts as late.
    if (kind == RecordKind::GroupOpened || kind == RecordKind::KeyAdded) {
        return addGroupRecord(record, kind == RecordKind::GroupOpened);
    }
    touched_.clear();
    const auto program = laneOf(Lane::Program);
    switch (kind) {
    case RecordKind::Event: return addEvent(record);
    case RecordKind::UsageLogLoaded:
        // Group ids are handed out afresh from each load of the library.
        open_.clear();
        // From here on the ids of earlier parts no longer apply: addGroupRecord stops setting keys
        // aside for absorb, which in turn drops the groups it held open once it has taken in the
        // keys that came before this load.
        loaded_ = true;
        mark(line, program, [] { return std::string("usage-log library loaded"); });
        return;
    case RecordKind::ProgramStart:
        // The arguments come from the first start alone, up to 32 of them; later starts are
        // counted and marked.
        if (digest_.programStarts++ == 0) {
            auto args = record.field("args");
            if (args && args->is_array()) {
                for (auto a : simdjson::dom::array(*args)) {
                    if (digest_.startArguments.size() == 32) break;
                    // A text as it is, anything else as its JSON.
                    const std::string json = a.is_string() ? std::string() : journal::compactJson(a);
                    // `json` is a named local because the view may point into it until shownText
                    // has copied the bytes.
                    const std::string_view text = a.is_string() ? a.get_string().value_unsafe() : json;
                    digest_.startArguments.push_back(shownText(text, limits_.valueBytes));
                }
            }
        }
        mark(line, program, [] { return std::string("improvement program started"); });
        // Its consent is the column's label.
        addStart(record);
        return;
    case RecordKind::DisplayNames:
        // A record that yields no text leaves the list empty, so the next one is tried. Entries
        // that are not strings are passed over without using up one of the 8 places.
        if (digest_.displayNames.empty()) {
            auto names = record.field("names");
            if (names && names->is_array()) {
                for (auto n : simdjson::dom::array(*names)) {
                    if (digest_.displayNames.size() == 8) break;
                    if (n.is_string()) {
                        digest_.displayNames.push_back(shownText(n.get_string().value_unsafe(), limits_.valueBytes));
                    }
                }
            }
        }
        return;
    case RecordKind::HostError:
    case RecordKind::Dialog: {
        const bool dialog = kind == RecordKind::Dialog;
        // Counted before the limit on listed messages is looked at, so the totals include those
        // not listed.
        ++(dialog ? digest_.dialogs : digest_.errors);
        const auto title = record.text("title"), message = record.text("message");
        if (digest_.messages.size() < limits_.messagesListed) {
            digest_.messages.push_back({dialog, line, shownText(title, limits_.nameBytes),
                                        shownText(message, limits_.valueBytes)});
        }
        mark(line, laneOf(dialog ? Lane::Dialog : Lane::HostError),
             [&] { return dialog ? "dialog: " + labelOf(title) : "host error: " + labelOf(message); });
        Consent& consent = digest_.consent;
        // A part keeps two candidates: its first dialog, for when an earlier part scheduled the
        // notice, and its first dialog after a schedule of its own. absorb picks one of them.
        if (part_) {
            // Whether this is the notice depends on the parts before.
            if (dialog && !firstDialog_) firstDialog_ = Message{true, line, shownText(title, limits_.nameBytes), {}};
            if (dialog && consent.noticeScheduled && !dialogAfterNotice_)
                dialogAfterNotice_ = Message{true, line, shownText(title, limits_.nameBytes), {}};
        } else if (dialog && consent.noticeScheduled && !consent.noticeShown) {
            // The line number doubles as the flag, 0 meaning not yet seen; the other lines in
            // Consent work in the same way.
            consent.noticeShown = line;
            consent.noticeTitle = shownText(title, limits_.nameBytes);
            // A second mark for the same line, in another lane. While a column holds one line, its
            // label replaces the dialog's, which was set just before.
            mark(line, laneOf(Lane::Consent), [] { return std::string(kNoticeShown); });
        }
        return;
    }
    default:
        if (record.lib() == "UsageJournal" && record.fn() == "unload") {
            mark(line, program, [] { return std::string("usage-log library unloaded"); });
        } else if (record.lib() == "CorvanePIP" && record.fn() == "load") {
            if (!digest_.consent.libraryLoaded) digest_.consent.libraryLoaded = line;
            mark(line, laneOf(Lane::Consent),
                 [] { return std::string("improvement program's library loaded: the machine policy let it"); });
        } else if (record.lib() == "CorvanePIP" && record.fn() == "CorvanePIPIsKestrelNoticeShowed") {
            // A result that is missing or not a number counts as not shown. The first call's
            // answer is kept; later calls add a mark each.
            auto result = record.field("result");
            const bool shown = result && result->is_number() && result->get_double().value_unsafe() != 0;
            if (!digest_.consent.noticeAsked) {
                digest_.consent.noticeAsked = line;
                digest_.consent.noticeShownBefore = shown;
            }
            mark(line, laneOf(Lane::Consent), [shown] {
                return std::string("the improvement program's own notice: ") + (shown ? "shown before" : "not yet shown");
            });
        } else if (record.lib() == "CorvanePIP" && record.fn() == "CorvanePIPTerminate") {
            ++digest_.programStops;
            mark(line, program, [] { return std::string("improvement program stopped"); });
        }
        return;
    }
}

// The consent of a start: the policy flag and participation value it
// carries, the first start's kept; the toolkit's notice scheduled by the
// first start whose participation value says so.
void DigestBuilder::addStart(const journal::Record& record) {
    Consent& consent = digest_.consent;
    auto args = record.field("args");
    auto argument = [&](std::size_t index) {
        if (!args || !args->is_array()) return ShownText{};
        // An index past the end comes back as an error and is read as an absent argument.
        auto value = simdjson::dom::array(*args).at(index);
        if (value.error()) return ShownText{};
        const std::string text =
            value.value_unsafe().is_string() ? std::string(value.value_unsafe().get_string().value_unsafe())
                                             : journal::compactJson(value.value_unsafe());
        return shownText(text, limits_.valueBytes);
    };
    const ShownText participation = argument(program_start::kParticipationArgument);
    // The policy flag and participation shown are the first start's, even if they are absent
    // there. The schedule below is looked for separately, so a later start can still supply it.
    if (!consent.started) {
        consent.started = record.line();
        consent.policyFlag = argument(program_start::kPolicyFlagArgument);
        consent.participation = participation;
    }
    const bool schedules = participation.present && participation.text == program_start::kParticipationNoticeScheduled;
    if (schedules && !consent.noticeScheduled) consent.noticeScheduled = record.line();
    mark(record.line(), laneOf(Lane::Consent), [&] {
        return "started, participation " + labelText(participation) +
               (schedules ? ": the toolkit's participation notice scheduled" : "");
    });
}

void DigestBuilder::addEvent(const journal::Record& record) {
    const std::size_t line = record.line();
    ++digest_.events;
    const auto category = record.text("category"), action = record.text("action"), value = record.text("value");
    ShownText shownCategory = shownText(category, limits_.nameBytes);
    std::size_t categoryIndex = categoryRow(shownCategory);
    // SIZE_MAX means the table is full. An event is counted as not tabled once, for its category
    // or for its action; in the second case the category's own count still includes it.
    if (categoryIndex == SIZE_MAX) {
        ++digest_.eventsNotTabled;
    } else {
        ++digest_.categories[categoryIndex].events;
        ShownText shownAction = shownText(action, limits_.nameBytes);
        std::string key = keyOf(categoryIndex, shownAction);
        auto it = actionIndex_.find(key);
        // The limit is checked only for a new row, so that rows already there go on counting in a
        // full table.
        if (it == actionIndex_.end() && digest_.actions.size() < limits_.tableRows) {
            it = actionIndex_.emplace(key, digest_.actions.size()).first;
            digest_.actions.push_back({categoryIndex, shownAction, 0, line, {}});
        }
        if (it == actionIndex_.end()) {
            ++digest_.eventsNotTabled;
        } else {
            ActionRow& row = digest_.actions[it->second];
            ++row.events;
            row.values.add(shownText(value, limits_.exampleBytes), limits_.examples);
        }
    }

    // Lanes go to categories in the order first seen.
    auto& lanes = digest_.timeline.categories;
    // Marks are indexed by lane, the fixed lanes first and then the categories. A category without
    // a lane of its own is counted under the other categories.
    std::size_t lane = laneOf(Lane::OtherCategories);
    auto known = std::find(lanes.begin(), lanes.end(), shownCategory);
    if (known != lanes.end()) {
        lane = kFixedLanes + (known - lanes.begin());
    } else if (lanes.size() < (part_ ? kPartLanes : limits_.categoryLanes)) {
        lanes.push_back(shownCategory);
        // Columns already made get a zero for the new lane; without it, marking that lane in an
        // older column would write past its end.
        for (auto& c : digest_.timeline.columns) c.marks.push_back(0);
        lane = kFixedLanes + lanes.size() - 1;
    } else if (part_) {
        // Which categories get a lane depends on the parts before, and this one can no longer be
        // told apart in the lanes, so absorb turns the part down.
        inexact_ = true;
    }
    if (category && *category == "ModuleChange") {
        // Comes before mark, which stamps the column with the current module. In the other order
        // this line's column could end up showing the module just left.
        changeModule(shownText(action, limits_.nameBytes), shownText(value, limits_.nameBytes));
    }
    mark(line, lane, [&] { return labelOf(category) + " · " + labelOf(action) + ": " + labelOf(value); });
}

// Finds the category's row or appends one; SIZE_MAX says there is no room. Rows are appended and
// not moved, so an index stays valid as part of the action keys.
std::size_t DigestBuilder::categoryRow(const ShownText& category) {
    std::string key = keyOf(category);
    auto it = categoryIndex_.find(key);
    if (it != categoryIndex_.end()) return it->second;
    if (digest_.categories.size() >= limits_.tableRows) return SIZE_MAX;
    categoryIndex_.emplace(key, digest_.categories.size());
    digest_.categories.push_back({category, 0});
    return digest_.categories.size() - 1;
}

// True when this group has not had the key's row before, which is what keeps KeyRow's `groups`
// apart from `sent`: a key sent three times in one group adds 3 to `sent` and 1 to `groups`. The
// slots in the array fill from the front, UINT32_MAX marking a free one, and a set is allocated
// only once they are full.
bool DigestBuilder::OpenGroup::firstTime(std::size_t row) {
    const auto index = static_cast<std::uint32_t>(row);
    for (std::uint32_t& r : firstRows) {
        if (r == index) return false;
        if (r == UINT32_MAX) {
            r = index;
            return true;
        }
    }
    if (!moreRows) moreRows = std::make_unique<std::unordered_set<std::uint32_t>>();
    return moreRows->insert(index).second;
}

std::size_t DigestBuilder::groupNameRow(const ShownText& name, bool opened) {
    // Cannot meet a real name's key, as those begin with a zero byte, "w" or "c". Groups seen only
    // through their keys thus share one row.
    std::string key = opened ? keyOf(name) : std::string("never opened");
    auto it = groupNameIndex_.find(key);
    if (it != groupNameIndex_.end()) return it->second;
    if (digest_.groupNames.size() >= limits_.tableRows) return SIZE_MAX;
    groupNameIndex_.emplace(key, digest_.groupNames.size());
    digest_.groupNames.push_back({opened, opened ? name : ShownText{}, 0, {}, false});
    return digest_.groupNames.size() - 1;
}

void DigestBuilder::addGroupRecord(const journal::Record& record, bool opening) {
    GroupFields fields;
    fields.line = record.line();
    fields.id = journal::groupId(record);
    fields.opening = opening;
    if (opening) {
        fields.category = record.text("category");
        fields.subcategory = record.text("subcategory");
        fields.name = record.text("name");
    } else {
        fields.key = record.text("key");
        fields.value = record.text("value");
    }
    if (part_ && !opening && !loaded_) {
        // For an unknown id a placeholder is opened, marked as inherited, so that further keys of
        // the group take this path too. An opening in this part, or a load of the library, ends
        // that for the id.
        OpenGroup* found = open_.find(fields.id);
        if (!found || found->inherited) {
            // A group of an earlier part, or none: absorb resolves it.
            if (!found) open_.open(fields.id).inherited = true;
            using Touched = InheritedKey::Touched;
            // The texts are copied because absorb needs them after the record is gone. `Before` is
            // for the part's first record, where the record preceding it lies in an earlier part;
            // `Same` and `Other` say whether the record just before was of this group. The last
            // field says whether the part had already handled a group record of its own.
            inherited_.push_back({fields.line, fields.id,
                                  fields.key ? std::optional<std::string>(*fields.key) : std::nullopt,
                                  fields.value ? std::optional<std::string>(*fields.value) : std::nullopt,
                                  digest_.records == 1    ? Touched::Before
                                  : touched_ == fields.id ? Touched::Same
                                                          : Touched::Other,
                                  ownGroups_});
            touched_ = fields.id;
            return;
        }
    }
    ownGroups_ = true;
    addGroup(fields, *this);
}

// Adds an opening, or a key with its group. `marker` is the builder whose timeline holds the line:
// this one while reading, the part while absorb replays its inherited keys.
void DigestBuilder::addGroup(const GroupFields& fields, DigestBuilder& marker) {
    const std::size_t line = fields.line;
    const std::string& id = fields.id;
    const bool opening = fields.opening;
    // An opening is not looked up: an id opened again starts a new group. A key whose id is
    // unknown also creates a group, one that was never opened.
    OpenGroup* found = opening ? nullptr : open_.find(id);
    const bool created = found == nullptr;
    if (created) {
        // Tells absorb that something kept in first-seen order has changed; for an inherited key
        // that came after groups of the part's own, that order could be wrong.
        orderedChange_ = true;
        ++digest_.groups;
        OpenGroup& group = open_.open(id);
        found = &group;
        ShownText name = shownText(opening ? fields.name : std::nullopt, limits_.nameBytes);
        ShownText category, subcategory;
        if (opening) {
            category = shownText(fields.category, limits_.nameBytes);
            subcategory = shownText(fields.subcategory, limits_.nameBytes);
        }
        group.nameRow = groupNameRow(name, opening);
        if (group.nameRow == SIZE_MAX) {
            ++digest_.groupsNotTabled;
        } else {
            GroupNameRow& row = digest_.groupNames[group.nameRow];
            ++row.groups;
            if (opening) {
                auto pair = std::make_pair(category, subcategory);
                if (std::find(row.under.begin(), row.under.end(), pair) != row.under.end()) {
                } else if (row.under.size() < kUnderKept) {
                    row.under.push_back(pair);
                } else {
                    row.moreUnder = true;
                }
            }
        }
        // Names are counted only while groups are still listed, so that the
        // count per name stays as small as the list.
        const std::string listingName = opening ? keyOf(name) : std::string("never opened");
        // Relaxed order is enough, as the flag merely saves work: a part that sees it late lists
        // more groups than needed, and absorb decides again which of them are listed.
        const bool closed = listingFull_ && listingFull_->load(std::memory_order_relaxed);
        std::size_t* perName =
            !closed && digest_.listedGroups.size() < limits_.groupsListed ? &listedPerName_[listingName] : nullptr;
        if (perName && *perName < limits_.groupsListedPerName) {
            ++*perName;
            group.listed = digest_.listedGroups.size();
            digest_.listedGroups.push_back(
                {opening, category, subcategory, name, shownText(id, limits_.nameBytes), line, {}, 0});
        } else {
            ++digest_.groupsNotListed;
        }
        if (part_) {
            // Which groups are listed is settled by absorb, which knows the
            // parts before; a group the part lists may be listed.
            auto [at, fresh] = listingIndex_.try_emplace(listingName, static_cast<std::uint32_t>(listingNames_.size()));
            if (fresh) listingNames_.push_back(listingName);
            // One small entry per group, with the name held once in `listingNames_`. absorb goes
            // through these entries to repeat the listing decision in order of opening.
            opened_.push_back({at->second, group.listed == SIZE_MAX ? UINT32_MAX : static_cast<std::uint32_t>(group.listed)});
        }
        auto label = [&] {
            return "data group " + labelText(name) + " (" + labelText(category) + " · " + labelText(subcategory) + ")";
        };
        if (&marker == this) mark(line, laneOf(Lane::DataGroups), label);
        else marker.markLater(line, laneOf(Lane::DataGroups), label());
    }
    // A key is late when another record came between it and its group's previous record. After
    // "open A, key A, open B, key A", the last key is late; a key that creates its own group is
    // not.
    if (!opening) addKey(*found, fields, !created && touched_ != id);
    touched_ = id;
}

void DigestBuilder::addKey(OpenGroup& group, const GroupFields& fields, bool late) {
    const std::size_t line = fields.line;
    ++digest_.keys;
    ShownText key = shownText(fields.key.value_or("(absent)"), limits_.nameBytes);
    const auto value = fields.value;
    if (group.nameRow == SIZE_MAX) {
        ++digest_.keysNotTabled;
    } else {
        std::string mapKey = keyOf(group.nameRow, key);
        auto it = keyIndex_.find(mapKey);
        if (it == keyIndex_.end() && digest_.keyRows.size() < limits_.tableRows) {
            it = keyIndex_.emplace(mapKey, digest_.keyRows.size()).first;
            digest_.keyRows.push_back({group.nameRow, key, 0, 0, {}});
            orderedChange_ = true;
        }
        if (it == keyIndex_.end()) {
            ++digest_.keysNotTabled;
        } else {
            KeyRow& row = digest_.keyRows[it->second];
            ++row.sent;
            if (group.firstTime(it->second)) ++row.groups;
            // A grown list means a new example was kept, and the order of examples matters to
            // absorb in the same way as the order of rows.
            const std::size_t examples = row.values.values.size();
            row.values.add(shownText(value, limits_.exampleBytes), limits_.examples);
            if (row.values.values.size() != examples) orderedChange_ = true;
        }
    }
    if (group.listed == SIZE_MAX) return;
    listedKey_ = true;
    ListedGroup& listed = digest_.listedGroups[group.listed];
    // Two limits apply, one for the whole digest and one per group. A key past either is still
    // counted in the table and in the group's `keysNotListed`.
    if (keysListed_ < limits_.keysListed && listed.keys.size() < limits_.keysListedPerGroup) {
        ++keysListed_;
        listed.keys.push_back({key, shownText(value, limits_.valueBytes), line, late});
    } else {
        // Remembered because a part may have spent the overall limit on groups that absorb then
        // leaves out, while keys dropped here would have had room.
        if (keysListed_ >= limits_.keysListed) keyBudgetReached_ = true;
        ++listed.keysNotListed;
    }
}

void DigestBuilder::changeModule(const ShownText& left, const ShownText& entered) {
    Timeline& t = digest_.timeline;
    if (t.moduleChanges++ == 0) {
        // In a part, whether this is the journal's first change is absorb's to know.
        if (part_) firstLeft_ = left;
        else t.initialModule = moduleIndex(left);
    }
    currentModule_ = moduleIndex(entered);
}

int DigestBuilder::moduleIndex(const ShownText& module) {
    Timeline& t = digest_.timeline;
    // The collective entry is left out of the search, so it is not taken for a module that bears
    // the same name.
    auto named = t.modules.end() - (t.otherModules ? 1 : 0);
    auto it = std::find(t.modules.begin(), named, module);
    if (it != named) return static_cast<int>(it - t.modules.begin());
    if (part_ && t.modules.size() + 1 >= kPartModules) inexact_ = true;
    // One place is held back for the collective entry. With a limit of 3, A gets 0, B gets 1, and
    // C turns the last place into "other modules", index 2, which D and later newcomers share.
    if (!t.otherModules && t.modules.size() + 1 < (part_ ? kPartModules : limits_.modules)) {
        t.modules.push_back(module);
    } else if (!t.otherModules) {
        // The last name stands for every module past the limit.
        t.otherModules = true;
        t.modules.push_back(ShownText{true, "other modules", 13});
    }
    return static_cast<int>(t.modules.size() - 1);
}

std::size_t DigestBuilder::columnFor(std::size_t line) {
    Timeline& t = digest_.timeline;
    // A part's columns start at its first record's.
    if (part_ && t.columns.empty()) firstColumn_ = (line - 1) / t.linesPerColumn;
    std::size_t column = (line - 1) / t.linesPerColumn - firstColumn_;
    // Past the last column, merge neighbours two by two until the line fits.
    while (column >= limits_.timelineColumns) {
        coarsen();
        column = (line - 1) / t.linesPerColumn - firstColumn_;
    }
    // Lines passed over get columns too, with the module current now. That is why add() calls this
    // before a module change is handled.
    while (t.columns.size() <= column) {
        TimelineColumn c;
        c.marks.assign(t.laneCount(), 0);
        c.module = currentModule_;
        t.columns.push_back(std::move(c));
    }
    return column;
}

void DigestBuilder::coarsen() {
    Timeline& t = digest_.timeline;
    // Neighbours as counted from the journal's first line, so that the
    // columns of parts line up with the whole journal's.
    const std::size_t first = firstColumn_ / 2;
    // From the first neighbour pair touched to the last, both counted from the journal's start.
    // Columns 3 to 6 become 1 to 3: column 3 alone, 4 with 5, and 6 alone, since a part need not
    // begin at an even column. Labels are not carried over, as a label names a single line.
    std::vector<TimelineColumn> merged(t.columns.empty() ? 0 : (firstColumn_ + t.columns.size() - 1) / 2 - first + 1);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        TimelineColumn& into = merged[(firstColumn_ + i) / 2 - first];
        TimelineColumn& from = t.columns[i];
        if (into.marks.empty()) into.marks.assign(from.marks.size(), 0);
        for (std::size_t lane = 0; lane < from.marks.size(); ++lane) into.marks[lane] += from.marks[lane];
        into.module = from.module;  // the later of the two decides: the module at the column's end
    }
    t.columns = std::move(merged);
    t.linesPerColumn *= 2;
    firstColumn_ = first;
}

// Marks a line whose column already exists, as it does once add() has seen the line. It makes no
// columns and leaves the column's module alone, since `currentModule_` here belongs to the part's
// end.
void DigestBuilder::markLater(std::size_t line, std::size_t lane, const std::string& label) {
    Timeline& t = digest_.timeline;
    TimelineColumn& c = t.columns[(line - 1) / t.linesPerColumn - firstColumn_];
    ++c.marks[lane];
    if (t.linesPerColumn == 1) c.label = "line " + std::to_string(line) + " · " + label;
}

// The label comes as a callable and is built only while a column holds one line, which spares the
// text work on longer journals. Among several marks on one line, the last label stays.
template <typename Label>
void DigestBuilder::mark(std::size_t line, std::size_t lane, Label label) {
    Timeline& t = digest_.timeline;
    TimelineColumn& c = t.columns[columnFor(line)];
    ++c.marks[lane];
    c.module = currentModule_;
    if (t.linesPerColumn == 1) c.label = "line " + std::to_string(line) + " · " + label();
}

// Takes in the next part in journal order; the part must have been built with `part` set and the
// same limits. It is used up, its texts being moved out. A false may come after some of it has
// been taken in, so neither builder's digest is then usable.
bool DigestBuilder::absorb(DigestBuilder& part) {
    Digest& d = digest_;
    Digest& p = part.digest_;
    // A full table of a part counted what it could not row, without knowing
    // whether the parts before had the row; so did a part that listed as
    // many keys as all groups may have, unless those before did.
    if (part.inexact_ || p.eventsNotTabled || p.groupsNotTabled || p.keysNotTabled ||
        (part.keyBudgetReached_ && keysListed_ < limits_.keysListed))
        return false;
    // Taken before the counts are added, since it decides below whether the part's first start is
    // the journal's first.
    const std::size_t startsBefore = d.programStarts;

    // The keys of groups of the parts before, as add() takes a key, before
    // what the part made of its own groups. Exact for those that came
    // before any group record of the part's own; of those after, for those
    // that change nothing kept in the order first seen (a group, a key's
    // row, an example), and go to a listed group only while the keys listed
    // stay short of all that may be.
    bool lateListed = false;
    for (const InheritedKey& k : part.inherited_) {
        // Restores what `touched_` held when the key was read, so that addGroup judges lateness as
        // in reading in order. For `Before` it stays as the previous part left it.
        if (k.touched == InheritedKey::Touched::Same) touched_ = k.id;
        else if (k.touched == InheritedKey::Touched::Other) touched_.clear();
        GroupFields fields;
        fields.line = k.line;
        fields.id = k.id;
        if (k.key) fields.key = *k.key;
        if (k.value) fields.value = *k.value;
        // Cleared for each key, so the checks below see the effect of this key alone.
        orderedChange_ = listedKey_ = false;
        addGroup(fields, part);
        if (k.late && orderedChange_) return false;
        lateListed = lateListed || (k.late && listedKey_);
    }

    d.records += p.records;
    d.events += p.events;
    d.groups += p.groups;
    d.keys += p.keys;
    d.programStarts += p.programStarts;
    d.programStops += p.programStops;
    d.errors += p.errors;
    d.dialogs += p.dialogs;

    // The tables: the part's rows in the order it first saw them, after
    // those of the parts before.
    std::vector<std::size_t> categories(p.categories.size());
    for (std::size_t i = 0; i < p.categories.size(); ++i) {
        // Maps the part's row numbers to this builder's; the actions, and further down the keys,
        // use such maps to find their parent row. Without room for the category its events are
        // counted here once, which is why its actions are skipped below.
        categories[i] = categoryRow(p.categories[i].category);
        if (categories[i] == SIZE_MAX) d.eventsNotTabled += p.categories[i].events;
        else d.categories[categories[i]].events += p.categories[i].events;
    }
    for (const ActionRow& row : p.actions) {
        const std::size_t category = categories[row.category];
        if (category == SIZE_MAX) continue;  // counted with its category
        std::string key = keyOf(category, row.action);
        auto it = actionIndex_.find(key);
        if (it == actionIndex_.end() && d.actions.size() < limits_.tableRows) {
            it = actionIndex_.emplace(key, d.actions.size()).first;
            d.actions.push_back({category, row.action, 0, row.firstLine, {}});
        }
        if (it == actionIndex_.end()) {
            d.eventsNotTabled += row.events;
            continue;
        }
        ActionRow& into = d.actions[it->second];
        into.events += row.events;
        // The parts arrive in order, so the examples already here come first and the part's fill
        // the places left.
        into.values.absorb(row.values, limits_.examples);
    }
    std::vector<std::size_t> names(p.groupNames.size());
    for (std::size_t i = 0; i < p.groupNames.size(); ++i) {
        const GroupNameRow& row = p.groupNames[i];
        names[i] = groupNameRow(row.name, row.opened);
        if (names[i] == SIZE_MAX) {
            d.groupsNotTabled += row.groups;
            continue;
        }
        GroupNameRow& into = d.groupNames[names[i]];
        into.groups += row.groups;
        for (const auto& pair : row.under) {
            if (std::find(into.under.begin(), into.under.end(), pair) != into.under.end()) continue;
            if (into.under.size() < kUnderKept) into.under.push_back(pair);
            else into.moreUnder = true;
        }
        into.moreUnder = into.moreUnder || row.moreUnder;
    }
    std::vector<std::size_t> keyRows(p.keyRows.size(), SIZE_MAX);
    for (std::size_t i = 0; i < p.keyRows.size(); ++i) {
        const KeyRow& row = p.keyRows[i];
        const std::size_t name = names[row.groupName];
        if (name == SIZE_MAX) {
            d.keysNotTabled += row.sent;
            continue;
        }
        std::string mapKey = keyOf(name, row.key);
        auto it = keyIndex_.find(mapKey);
        // Keys of inherited groups have already made their rows above, so this finds them; only
        // what is new to both is appended.
        if (it == keyIndex_.end() && d.keyRows.size() < limits_.tableRows) {
            it = keyIndex_.emplace(mapKey, d.keyRows.size()).first;
            d.keyRows.push_back({name, row.key, 0, 0, {}});
        }
        if (it == keyIndex_.end()) {
            d.keysNotTabled += row.sent;
            continue;
        }
        keyRows[i] = it->second;
        KeyRow& into = d.keyRows[it->second];
        into.sent += row.sent;
        // Adding the counts does not count a group twice: these are the part's own groups, while
        // keys of earlier groups went through addKey and its firstTime check.
        into.groups += row.groups;
        into.values.absorb(row.values, limits_.examples);
    }

    // The groups listed: of the part's, those the whole journal's order
    // lists; then their keys in journal order, as far as they may be.
    std::vector<std::size_t> listed(p.listedGroups.size(), SIZE_MAX);
    for (const OpenedGroup& g : part.opened_) {
        // Repeats addGroup's decision with the counts of the parts before. A name that used up its
        // places earlier gets none here, even where the part on its own had listed the group.
        std::size_t* perName =
            d.listedGroups.size() < limits_.groupsListed ? &listedPerName_[part.listingNames_[g.name]] : nullptr;
        if (!perName || *perName >= limits_.groupsListedPerName) {
            ++d.groupsNotListed;
            continue;
        }
        if (g.listed == UINT32_MAX) return false;  // one the part could not list
        ++*perName;
        listed[g.listed] = d.listedGroups.size();
        ListedGroup& from = p.listedGroups[g.listed];
        // The keys start out empty and are filled below. The count of unlisted keys comes along,
        // as those keys' texts were not kept.
        d.listedGroups.push_back(
            {from.opened, from.category, from.subcategory, from.name, from.id, from.line, {}, from.keysNotListed});
    }
    std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> keys;  // line, (group, key)
    for (std::size_t g = 0; g < p.listedGroups.size(); ++g) {
        if (listed[g] == SIZE_MAX) continue;
        for (std::size_t k = 0; k < p.listedGroups[g].keys.size(); ++k)
            keys.push_back({p.listedGroups[g].keys[k].line, {g, k}});
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& [line, at] : keys) {
        ListedGroup& into = d.listedGroups[listed[at.first]];
        if (keysListed_ < limits_.keysListed && into.keys.size() < limits_.keysListedPerGroup) {
            ++keysListed_;
            into.keys.push_back(std::move(p.listedGroups[at.first].keys[at.second]));
        } else {
            ++into.keysNotListed;
        }
    }
    // Late inherited keys took their places before keys of the part that precede them in the
    // journal. That makes no difference while places remain, but once the limit is reached the
    // wrong keys may have been listed.
    if (lateListed && keysListed_ >= limits_.keysListed) return false;

    for (Message& m : p.messages) {
        if (d.messages.size() >= limits_.messagesListed) break;
        d.messages.push_back(std::move(m));
    }
    // Moved even if empty: the journal's first start decides the arguments, whatever it carried.
    if (startsBefore == 0) d.startArguments = std::move(p.startArguments);
    if (d.displayNames.empty()) d.displayNames = std::move(p.displayNames);
    Consent& c = d.consent;
    const Consent& pc = p.consent;
    if (!c.libraryLoaded) c.libraryLoaded = pc.libraryLoaded;
    if (!c.noticeAsked && pc.noticeAsked) {
        c.noticeAsked = pc.noticeAsked;
        c.noticeShownBefore = pc.noticeShownBefore;
    }
    if (!c.started && pc.started) {
        c.started = pc.started;
        c.policyFlag = pc.policyFlag;
        c.participation = pc.participation;
    }
    if (!c.noticeShown) {
        // The first dialog after the notice was scheduled, here or before.
        const std::optional<Message>& shown = c.noticeScheduled ? part.firstDialog_ : part.dialogAfterNotice_;
        // The mark goes into the part's own timeline, whose columns hold the line, and so has to
        // come before absorbTimeline adds those columns to this one.
        if (shown) {
            c.noticeShown = shown->line;
            c.noticeTitle = shown->title;
            part.markLater(shown->line, laneOf(Lane::Consent), kNoticeShown);
        }
    }
    // Set only after the choice above. Earlier, the part's own schedule would look like one from
    // before, and a dialog preceding it could be taken for the notice.
    if (!c.noticeScheduled) c.noticeScheduled = pc.noticeScheduled;

    // The modules, the ones the part entered after those before.
    Timeline& t = d.timeline;
    const Timeline& pt = p.timeline;
    std::vector<int> modules(pt.modules.size());
    if (pt.moduleChanges > 0) {
        // The module left first is indexed ahead of the part's others, as changeModule does when
        // reading in order.
        if (t.moduleChanges == 0) t.initialModule = moduleIndex(*part.firstLeft_);
        for (std::size_t i = 0; i < pt.modules.size(); ++i) modules[i] = moduleIndex(pt.modules[i]);
        t.moduleChanges += pt.moduleChanges;
    }
    // Needs `currentModule_` as the parts before left it, for the part's columns ahead of its
    // first module change; the next line then moves it on.
    absorbTimeline(part, modules);
    if (part.currentModule_ != kModuleBefore) currentModule_ = modules[static_cast<std::size_t>(part.currentModule_)];
    if (p.records > 0) touched_ = part.touched_;

    // The groups the part leaves open, for the keys of the parts after.
    if (part.loaded_) open_.clear();
    // Copies the part's open groups with their row and list numbers translated through the maps
    // above. Inherited placeholders are skipped, as this builder settled those ids itself.
    part.open_.forEach([&](const auto& id, const OpenGroup& theirs) {
        if (theirs.inherited) return;
        OpenGroup& mine = open_.open(id);
        mine.nameRow = theirs.nameRow == SIZE_MAX ? SIZE_MAX : names[theirs.nameRow];
        mine.listed = theirs.listed == SIZE_MAX ? SIZE_MAX : listed[theirs.listed];
        auto carry = [&](std::uint32_t row) {
            // Carries over which keys the group has had, so that a repeat in a later part does not
            // count the group again. Free slots and keys without a row are left out.
            if (row != UINT32_MAX && keyRows[row] != SIZE_MAX) mine.firstTime(keyRows[row]);
        };
        for (std::uint32_t row : theirs.firstRows) carry(row);
        if (theirs.moreRows)
            for (std::uint32_t row : *theirs.moreRows) carry(row);
    });
    return true;
}

// Adds the part's columns to this timeline. `modules` maps the part's module numbers to this
// builder's, and both timelines are first brought to the same lines per column.
bool DigestBuilder::absorbTimeline(DigestBuilder& part, const std::vector<int>& modules) {
    Timeline& t = digest_.timeline;
    Timeline& pt = part.digest_.timeline;
    // The part's lanes: its categories given theirs in the order first seen.
    std::vector<std::size_t> lanes(pt.laneCount());
    for (std::size_t lane = 0; lane < kFixedLanes; ++lane) lanes[lane] = lane;
    for (std::size_t i = 0; i < pt.categories.size(); ++i) {
        auto known = std::find(t.categories.begin(), t.categories.end(), pt.categories[i]);
        // Lanes go out in first-seen order over the whole journal, so the part's new categories
        // come after those known here. Past the limit they share the lane of the other categories.
        if (known != t.categories.end()) {
            lanes[kFixedLanes + i] = kFixedLanes + static_cast<std::size_t>(known - t.categories.begin());
        } else if (t.categories.size() < limits_.categoryLanes) {
            t.categories.push_back(pt.categories[i]);
            for (auto& c : t.columns) c.marks.push_back(0);
            lanes[kFixedLanes + i] = kFixedLanes + t.categories.size() - 1;
        } else {
            lanes[kFixedLanes + i] = laneOf(Lane::OtherCategories);
        }
    }
    if (pt.columns.empty()) return true;
    // Columns of as many lines as the journal up to the part's last record
    // needs.
    std::size_t lines = std::max(t.linesPerColumn, pt.linesPerColumn);
    while ((part.lastLine_ - 1) / lines >= limits_.timelineColumns) lines *= 2;
    while (t.linesPerColumn < lines) coarsen();
    while (pt.linesPerColumn < lines) part.coarsen();
    const std::size_t first = part.firstColumn_;
    // The columns between, of lines without a record.
    while (t.columns.size() <= first) {
        TimelineColumn c;
        c.marks.assign(t.laneCount(), 0);
        c.module = currentModule_;
        t.columns.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < pt.columns.size(); ++i) {
        TimelineColumn& from = pt.columns[i];
        // The part's first column may be one this timeline already has, where two parts meet
        // inside a wide column; the marks then add up. Later ones are appended.
        if (first + i == t.columns.size()) {
            TimelineColumn c;
            c.marks.assign(t.laneCount(), 0);
            t.columns.push_back(std::move(c));
        }
        TimelineColumn& into = t.columns[first + i];
        // Added rather than assigned, also because several of the part's lanes can lead to the
        // lane of the other categories.
        for (std::size_t lane = 0; lane < from.marks.size(); ++lane) into.marks[lanes[lane]] += from.marks[lane];
        // The part's lines are the later ones, so its module decides a shared column, as in
        // coarsen.
        into.module = from.module == kModuleBefore ? currentModule_ : modules[static_cast<std::size_t>(from.module)];
        if (t.linesPerColumn == 1 && !from.label.empty()) into.label = std::move(from.label);
    }
    return true;
}

Digest DigestBuilder::finish(std::size_t lines) {
    if (lines > 0) columnFor(lines);
    for (auto& c : digest_.timeline.columns) c.marks.resize(digest_.timeline.laneCount(), 0);
    return std::move(digest_);
}

}  // namespace waymark::report
