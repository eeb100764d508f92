#include "session_digest.h"

#include <algorithm>
#include <cstdio>

#include "bounded_text.h"

#include "program_start.h"

namespace waymark::report {

namespace {

constexpr std::size_t kLabelBytes = 60;
constexpr std::size_t kUnderKept = 4;

// A map key that tells an absent text, a cut one and a whole one apart.
std::string keyOf(const ShownText& text) {
    if (!text.present) return std::string(1, '\0');
    if (!text.cut()) return "w" + text.text;
    char digest[24];
    std::snprintf(digest, sizeof digest, "c%016llx:", static_cast<unsigned long long>(text.digest));
    return digest + text.text;
}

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
        cut = limit;
        while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
    }
    return {true, std::string(text->substr(0, cut)), text->size(), cut < text->size() ? journal::textDigest(*text) : 0};
}

std::optional<std::string> lookupText(const ShownText& text) {
    if (!text.present) return std::nullopt;
    return text.cut() ? text.text + "…" : text.text;
}

void Examples::add(const ShownText& value, std::size_t keep) {
    if (std::find(values.begin(), values.end(), value) != values.end()) return;
    if (values.size() < keep) {
        values.push_back(value);
    } else {
        more = true;
    }
}

DigestBuilder::DigestBuilder(const DigestLimits& limits)
    : limits_(limits) {
    limits_.timelineColumns = std::max<std::size_t>(limits_.timelineColumns, 2);
    limits_.modules = std::max<std::size_t>(limits_.modules, 1);
}

void DigestBuilder::add(const journal::Record& record) {
    using journal::RecordKind;
    const std::size_t line = record.line();
    ++digest_.records;
    // The columns up to this line take the module current before it: the
    // lines without a mark of their own (keys, blank lines) as well.
    columnFor(line);
    const RecordKind kind = journal::kindOf(record);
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
        mark(line, program, [] { return std::string("usage-log library loaded"); });
        return;
    case RecordKind::ProgramStart:
        if (digest_.programStarts++ == 0) {
            auto args = record.field("args");
            if (args && args->is_array()) {
                for (auto a : simdjson::dom::array(*args)) {
                    if (digest_.startArguments.size() == 32) break;
                    // A text as it is, anything else as its JSON.
                    const std::string json = a.is_string() ? std::string() : journal::compactJson(a);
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
        ++(dialog ? digest_.dialogs : digest_.errors);
        const auto title = record.text("title"), message = record.text("message");
        if (digest_.messages.size() < limits_.messagesListed) {
            digest_.messages.push_back({dialog, line, shownText(title, limits_.nameBytes),
                                        shownText(message, limits_.valueBytes)});
        }
        mark(line, laneOf(dialog ? Lane::Dialog : Lane::HostError),
             [&] { return dialog ? "dialog: " + labelOf(title) : "host error: " + labelOf(message); });
        Consent& consent = digest_.consent;
        if (dialog && consent.noticeScheduled && !consent.noticeShown) {
            consent.noticeShown = line;
            consent.noticeTitle = shownText(title, limits_.nameBytes);
            mark(line, laneOf(Lane::Consent), [] { return std::string("the toolkit's participation notice shown"); });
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
        auto value = simdjson::dom::array(*args).at(index);
        if (value.error()) return ShownText{};
        const std::string text =
            value.value_unsafe().is_string() ? std::string(value.value_unsafe().get_string().value_unsafe())
                                             : journal::compactJson(value.value_unsafe());
        return shownText(text, limits_.valueBytes);
    };
    const ShownText participation = argument(program_start::kParticipationArgument);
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
    if (categoryIndex == SIZE_MAX) {
        ++digest_.eventsNotTabled;
    } else {
        ++digest_.categories[categoryIndex].events;
        ShownText shownAction = shownText(action, limits_.nameBytes);
        std::string key = keyOf(categoryIndex, shownAction);
        auto it = actionIndex_.find(key);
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
    std::size_t lane = laneOf(Lane::OtherCategories);
    auto known = std::find(lanes.begin(), lanes.end(), shownCategory);
    if (known != lanes.end()) {
        lane = kFixedLanes + (known - lanes.begin());
    } else if (lanes.size() < limits_.categoryLanes) {
        lanes.push_back(shownCategory);
        for (auto& c : digest_.timeline.columns) c.marks.push_back(0);
        lane = kFixedLanes + lanes.size() - 1;
    }
    if (category && *category == "ModuleChange") {
        changeModule(shownText(action, limits_.nameBytes), shownText(value, limits_.nameBytes));
    }
    mark(line, lane, [&] { return labelOf(category) + " · " + labelOf(action) + ": " + labelOf(value); });
}

std::size_t DigestBuilder::categoryRow(const ShownText& category) {
    std::string key = keyOf(category);
    auto it = categoryIndex_.find(key);
    if (it != categoryIndex_.end()) return it->second;
    if (digest_.categories.size() >= limits_.tableRows) return SIZE_MAX;
    categoryIndex_.emplace(key, digest_.categories.size());
    digest_.categories.push_back({category, 0});
    return digest_.categories.size() - 1;
}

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
    std::string key = opened ? keyOf(name) : std::string("never opened");
    auto it = groupNameIndex_.find(key);
    if (it != groupNameIndex_.end()) return it->second;
    if (digest_.groupNames.size() >= limits_.tableRows) return SIZE_MAX;
    groupNameIndex_.emplace(key, digest_.groupNames.size());
    digest_.groupNames.push_back({opened, opened ? name : ShownText{}, 0, {}, false});
    return digest_.groupNames.size() - 1;
}

void DigestBuilder::addGroupRecord(const journal::Record& record, bool opening) {
    const std::size_t line = record.line();
    const std::string id = journal::groupId(record);
    OpenGroup* found = opening ? nullptr : open_.find(id);
    const bool created = found == nullptr;
    if (created) {
        ++digest_.groups;
        OpenGroup& group = open_.open(id);
        found = &group;
        ShownText name = shownText(opening ? record.text("name") : std::nullopt, limits_.nameBytes);
        ShownText category, subcategory;
        if (opening) {
            category = shownText(record.text("category"), limits_.nameBytes);
            subcategory = shownText(record.text("subcategory"), limits_.nameBytes);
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
        std::size_t* perName = digest_.listedGroups.size() < limits_.groupsListed
                                   ? &listedPerName_[opening ? keyOf(name) : std::string("never opened")]
                                   : nullptr;
        if (perName && *perName < limits_.groupsListedPerName) {
            ++*perName;
            group.listed = digest_.listedGroups.size();
            digest_.listedGroups.push_back(
                {opening, category, subcategory, name, shownText(id, limits_.nameBytes), line, {}, 0});
        } else {
            ++digest_.groupsNotListed;
        }
        mark(line, laneOf(Lane::DataGroups), [&] {
            return "data group " + labelText(name) + " (" + labelText(category) + " · " + labelText(subcategory) + ")";
        });
    }
    if (!opening) addKey(*found, record, !created && touched_ != id);
    touched_ = id;
}

void DigestBuilder::addKey(OpenGroup& group, const journal::Record& record, bool late) {
    const std::size_t line = record.line();
    ++digest_.keys;
    ShownText key = shownText(record.text("key").value_or("(absent)"), limits_.nameBytes);
    const auto value = record.text("value");
    if (group.nameRow == SIZE_MAX) {
        ++digest_.keysNotTabled;
    } else {
        std::string mapKey = keyOf(group.nameRow, key);
        auto it = keyIndex_.find(mapKey);
        if (it == keyIndex_.end() && digest_.keyRows.size() < limits_.tableRows) {
            it = keyIndex_.emplace(mapKey, digest_.keyRows.size()).first;
            digest_.keyRows.push_back({group.nameRow, key, 0, 0, {}});
        }
        if (it == keyIndex_.end()) {
            ++digest_.keysNotTabled;
        } else {
            KeyRow& row = digest_.keyRows[it->second];
            ++row.sent;
            if (group.firstTime(it->second)) ++row.groups;
            row.values.add(shownText(value, limits_.exampleBytes), limits_.examples);
        }
    }
    if (group.listed == SIZE_MAX) return;
    ListedGroup& listed = digest_.listedGroups[group.listed];
    if (keysListed_ < limits_.keysListed && listed.keys.size() < limits_.keysListedPerGroup) {
        ++keysListed_;
        listed.keys.push_back({key, shownText(value, limits_.valueBytes), line, late});
    } else {
        ++listed.keysNotListed;
    }
}

void DigestBuilder::changeModule(const ShownText& left, const ShownText& entered) {
    Timeline& t = digest_.timeline;
    if (t.moduleChanges++ == 0) t.initialModule = moduleIndex(left);
    currentModule_ = moduleIndex(entered);
}

int DigestBuilder::moduleIndex(const ShownText& module) {
    Timeline& t = digest_.timeline;
    auto named = t.modules.end() - (t.otherModules ? 1 : 0);
    auto it = std::find(t.modules.begin(), named, module);
    if (it != named) return static_cast<int>(it - t.modules.begin());
    if (!t.otherModules && t.modules.size() + 1 < limits_.modules) {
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
    std::size_t column = (line - 1) / t.linesPerColumn;
    // Past the last column, merge neighbours two by two until the line fits.
    while (column >= limits_.timelineColumns) {
        std::vector<TimelineColumn> merged((t.columns.size() + 1) / 2);
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            TimelineColumn& into = merged[i / 2];
            TimelineColumn& from = t.columns[i];
            if (into.marks.empty()) into.marks.assign(from.marks.size(), 0);
            for (std::size_t lane = 0; lane < from.marks.size(); ++lane) into.marks[lane] += from.marks[lane];
            into.module = from.module;  // the later of the two decides: the module at the column's end
        }
        t.columns = std::move(merged);
        t.linesPerColumn *= 2;
        column = (line - 1) / t.linesPerColumn;
    }
    while (t.columns.size() <= column) {
        TimelineColumn c;
        c.marks.assign(t.laneCount(), 0);
        c.module = currentModule_;
        t.columns.push_back(std::move(c));
    }
    return column;
}

template <typename Label>
void DigestBuilder::mark(std::size_t line, std::size_t lane, Label label) {
    Timeline& t = digest_.timeline;
    TimelineColumn& c = t.columns[columnFor(line)];
    ++c.marks[lane];
    c.module = currentModule_;
    if (t.linesPerColumn == 1) c.label = "line " + std::to_string(line) + " · " + label();
}

Digest DigestBuilder::finish(std::size_t lines) {
    if (lines > 0) columnFor(lines);
    for (auto& c : digest_.timeline.columns) c.marks.resize(digest_.timeline.laneCount(), 0);
    return std::move(digest_);
}

}  // namespace waymark::report
