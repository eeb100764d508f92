#include "journal_reports.h"

#include <deque>
#include <unordered_map>

#include "open_groups.h"

namespace waymark::host {

bool readJournalReports(const std::string& path, const ReportVisitor& visitor, std::ostream& err) {
    JournalInput input(path, err, false);
    if (visitor.unreadable) input.reportSkipped(visitor.unreadable);
    if (!input.open()) return false;
    journal::OpenGroups<ReportGroup> open;
    // The names of the groups of this load, each held once; the first is
    // that of the groups never opened.
    std::deque<GroupNames> names(1);
    std::unordered_map<std::string, GroupNames*> namesIndex;
    std::string namesKey;
    auto namesOf = [&](const journal::Record& r) -> GroupNames* {
        namesKey.clear();
        for (const char* field : {"category", "subcategory", "name"}) {
            const auto text = r.text(field);
            namesKey += text ? std::to_string(text->size()) + "=" + std::string(*text) : std::string("-");
        }
        auto [it, fresh] = namesIndex.try_emplace(namesKey, nullptr);
        if (fresh) {
            GroupNames& n = names.emplace_back();
            n.category = owned(r.text("category"));
            n.subcategory = owned(r.text("subcategory"));
            n.name = owned(r.text("name"));
            it->second = &n;
        }
        return it->second;
    };
    journal::Record record;
    while (input.next(record)) {
        if (visitor.record) visitor.record(record);
        switch (journal::kindOf(record)) {
        case journal::RecordKind::UsageLogLoaded:
            open.clear();
            names.resize(1);
            namesIndex.clear();
            if (visitor.call) visitor.call(record);
            break;
        case journal::RecordKind::Event:
            if (visitor.event)
                visitor.event(record.line(), owned(record.text("category")), owned(record.text("action")),
                              owned(record.text("value")));
            break;
        case journal::RecordKind::GroupOpened:
        case journal::RecordKind::KeyAdded: {
            const std::string id = journal::groupId(record);
            const bool opening = journal::kindOf(record) == journal::RecordKind::GroupOpened;
            ReportGroup* group = opening ? nullptr : open.find(id);
            if (!group) {
                group = &open.open(id);
                group->line = record.line();
                group->opened = opening;
                group->names = opening ? namesOf(record) : &names.front();
                if (visitor.group) visitor.group(*group);
            }
            if (!opening && visitor.key)
                visitor.key(record.line(), *group, owned(record.text("key")).value_or("(absent)"),
                            owned(record.text("value")));
            break;
        }
        default:
            if (visitor.call) visitor.call(record);
            break;
        }
    }
    return input.finish();
}

}  // namespace waymark::host
