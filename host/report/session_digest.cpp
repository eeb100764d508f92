#include "session_digest.h"

#include <algorithm>

#include "journal_view.h"

namespace waymark::report {

using host::JournalText;
using host::recordField;

namespace {

constexpr std::size_t kLabelBytes = 60;
constexpr std::size_t kUnderKept = 4;

// A map key that tells an absent text, a cut one and a whole one apart.
std::string keyOf(const ShownText& text) {
    if (!text.present) return std::string(1, '\0');
    return (text.cut() ? "c" : "w") + text.text;
}

std::string keyOf(std::size_t row, const ShownText& text) { return std::to_string(row) + ':' + keyOf(text); }

std::string labelText(const ShownText& text) {
    if (!text.present) return "(absent)";
    return text.cut() ? text.text + "…" : text.text;
}

std::string labelOf(const JournalText& text) { return labelText(shownText(text, kLabelBytes)); }


}  // namespace

ShownText shownText(const std::optional<std::string>& text, std::size_t limit) {
    if (!text) return {};
    ShownText shown{true, *text, text->size()};
    if (shown.bytes > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(shown.text[cut]) & 0xC0) == 0x80) --cut;
        shown.text.resize(cut);
    }
    return shown;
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

DigestBuilder::DigestBuilder(const DigestLimits& limits) : limits_(limits) {
    limits_.timelineColumns = std::max<std::size_t>(limits_.timelineColumns, 2);
    limits_.modules = std::max<std::size_t>(limits_.modules, 1);
}

void DigestBuilder::add(const nlohmann::json& record, std::size_t line) {
    ++digest_.records;
    // The columns up to this line take the module current before it: the
    // lines without a mark of their own (keys, blank lines) as well.
    columnFor(line);
    const std::string& lib = record["lib"].get_ref<const std::string&>();
    const std::string& fn = record["fn"].get_ref<const std::string&>();
    if (lib == "UsageJournal" && (fn == "UTNewDataGroup" || fn == "UTAddToGroup")) {
        return addGroupRecord(record, fn, line);
    }
    touched_.clear();
    const auto program = laneOf(Lane::Program);
    if (lib == "UsageJournal") {
        if (fn == "UTLogEvent") return addEvent(record, line);
        // Group ids are handed out afresh from each load of the library.
        if (fn == "load") open_.clear(), use_.clear(), openGroupKeys_ = 0;
        if (fn == "load" || fn == "unload") {
            mark(line, program, [&] { return "usage-log library " + std::string(fn == "load" ? "loaded" : "unloaded"); });
        }
        return;
    }
    if (lib == "CorvanePIP") {
        if (fn == "CorvanePIPInitializeW") {
            if (digest_.programStarts++ == 0) {
                auto args = record.find("args");
                if (args != record.end() && args->is_array()) {
                    for (const auto& a : *args) {
                        if (digest_.startArguments.size() == 32) break;
                        JournalText text =
                            a.is_string() ? a.get<std::string>()
                                          : a.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                        digest_.startArguments.push_back(shownText(text, limits_.valueBytes));
                    }
                }
            }
            mark(line, program, [] { return std::string("improvement program started"); });
        } else if (fn == "CorvanePIPTerminate") {
            ++digest_.programStops;
            mark(line, program, [] { return std::string("improvement program stopped"); });
        } else if (fn == "CorvanePIPSetProductDisplayNameW" && digest_.displayNames.empty()) {
            auto names = record.find("names");
            if (names != record.end() && names->is_array()) {
                for (const auto& n : *names) {
                    if (digest_.displayNames.size() == 8) break;
                    if (n.is_string()) digest_.displayNames.push_back(shownText(n.get<std::string>(), limits_.valueBytes));
                }
            }
        }
        return;
    }
    if (lib == "host" && (fn == "error" || fn == "dialog")) {
        const bool dialog = fn == "dialog";
        ++(dialog ? digest_.dialogs : digest_.errors);
        JournalText title = recordField(record, "title"), message = recordField(record, "message");
        if (digest_.messages.size() < limits_.messagesListed) {
            digest_.messages.push_back({dialog, line, shownText(title, limits_.nameBytes),
                                        shownText(message, limits_.valueBytes)});
        }
        mark(line, laneOf(dialog ? Lane::Dialog : Lane::HostError),
             [&] { return dialog ? "dialog: " + labelOf(title) : "host error: " + labelOf(message); });
    }
}

void DigestBuilder::addEvent(const nlohmann::json& record, std::size_t line) {
    ++digest_.events;
    JournalText category = recordField(record, "category"), action = recordField(record, "action"),
                value = recordField(record, "value");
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

std::size_t DigestBuilder::groupNameRow(const ShownText& name, bool opened) {
    std::string key = opened ? keyOf(name) : std::string("never opened");
    auto it = groupNameIndex_.find(key);
    if (it != groupNameIndex_.end()) return it->second;
    if (digest_.groupNames.size() >= limits_.tableRows) return SIZE_MAX;
    groupNameIndex_.emplace(key, digest_.groupNames.size());
    digest_.groupNames.push_back({opened, opened ? name : ShownText{}, 0, {}, false});
    return digest_.groupNames.size() - 1;
}

void DigestBuilder::addGroupRecord(const nlohmann::json& record, const std::string& fn, std::size_t line) {
    auto idField = record.find("group");
    const std::string id = idField == record.end() ? "null" : idField->dump();
    auto it = open_.find(id);
    const bool created = fn == "UTNewDataGroup" || it == open_.end();
    if (created) {
        const bool opened = fn == "UTNewDataGroup";
        ++digest_.groups;
        if (!opened && digest_.groupsForgotten) ++digest_.unopenedAfterForgetting;
        OpenGroup group;
        ShownText name = shownText(opened ? recordField(record, "name") : std::nullopt, limits_.nameBytes);
        ShownText category, subcategory;
        if (opened) {
            category = shownText(recordField(record, "category"), limits_.nameBytes);
            subcategory = shownText(recordField(record, "subcategory"), limits_.nameBytes);
        }
        group.nameRow = groupNameRow(name, opened);
        if (group.nameRow == SIZE_MAX) {
            ++digest_.groupsNotTabled;
        } else {
            GroupNameRow& row = digest_.groupNames[group.nameRow];
            ++row.groups;
            if (opened) {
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
                                   ? &listedPerName_[opened ? keyOf(name) : std::string("never opened")]
                                   : nullptr;
        if (perName && *perName < limits_.groupsListedPerName) {
            ++*perName;
            group.listed = digest_.listedGroups.size();
            digest_.listedGroups.push_back(
                {opened, category, subcategory, name, shownText(id, limits_.nameBytes), line, {}, 0});
        } else {
            ++digest_.groupsNotListed;
        }
        mark(line, laneOf(Lane::DataGroups),
             [&] { return "data group " + labelText(name) + " (" + labelText(category) + " · " + labelText(subcategory) + ")"; });
        if (it != open_.end()) {
            use_.erase(it->second.use);
            openGroupKeys_ -= it->second.keyRows.size();
        } else if (open_.size() >= limits_.openGroups) {
            forgetOldestGroup();
        }
        group.use = use_.insert(use_.end(), id);
        it = open_.insert_or_assign(id, std::move(group)).first;
    } else {
        use_.splice(use_.end(), use_, it->second.use);
    }
    if (fn == "UTAddToGroup") addKey(it->second, record, line, !created && touched_ != id);
    touched_ = id;
}

void DigestBuilder::forgetOldestGroup() {
    if (use_.empty()) return;
    auto it = open_.find(use_.front());
    openGroupKeys_ -= it->second.keyRows.size();
    open_.erase(it);
    use_.pop_front();
    ++digest_.groupsForgotten;
}

void DigestBuilder::addKey(OpenGroup& group, const nlohmann::json& record, std::size_t line, bool late) {
    ++digest_.keys;
    ShownText key = shownText(recordField(record, "key").value_or("(absent)"), limits_.nameBytes);
    JournalText value = recordField(record, "value");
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
            if (group.keyRows.insert(it->second).second) {
                ++row.groups;
                // The group added to is the one used last, never let go of here.
                ++openGroupKeys_;
                while (openGroupKeys_ > limits_.openGroupKeys && use_.size() > 1) forgetOldestGroup();
            }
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
