#include "journal_reports.h"

#include "open_groups.h"

namespace waymark::host {

bool readJournalReports(const std::string& path, const ReportVisitor& visitor, std::ostream& err) {
    JournalInput input(path, err, false);
    if (visitor.unreadable) input.reportSkipped(visitor.unreadable);
    if (!input.open()) return false;
    // The library's bound on open groups: in the simulated day no key comes
    // more than a few dozen group openings after its group was last touched,
    // and a group forgotten all the same is named as such, never silently.
    journal::OpenGroups<ReportGroup> open;
    journal::Record record;
    while (input.next(record)) {
        if (visitor.record) visitor.record(record);
        switch (journal::kindOf(record)) {
        case journal::RecordKind::UsageLogLoaded:
            open.clear();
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
                group->mayBeForgotten = !opening && open.forgotten() > 0;
                if (opening) {
                    group->category = owned(record.text("category"));
                    group->subcategory = owned(record.text("subcategory"));
                    group->name = owned(record.text("name"));
                }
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
