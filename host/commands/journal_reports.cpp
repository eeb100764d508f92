/*
 * Turns journal records into visitor calls while remembering which data group each id currently
 * names, so that a key is reported together with its group. Groups point into a shared pool of
 * names whose first entry stands for groups never opened; a load of the usage log drops both. For
 * a journal read in stretches, the keys a later fold handed to `inherited` go through
 * resolveInherited first and carryGroups second, since carryGroups may clear the groups those keys
 * need.
 */
#include "journal_reports.h"

namespace waymark::host {

ReportFold::ReportFold(const ReportVisitor& visitor, bool afterOthers)
    : visitor_(visitor), inherits_(afterOthers), names_(1) {}

// Each text is keyed with its length, so neighbours cannot run together: "a", "bc" gives "1=a2=bc"
// but "ab", "c" gives "2=ab1=c". An absent text is "-", distinct from an empty one, "0=".
GroupNames* ReportFold::namesOf(const JournalText& category, const JournalText& subcategory, const JournalText& name) {
    namesKey_.clear();
    for (const JournalText* text : {&category, &subcategory, &name})
        namesKey_ += *text ? std::to_string((*text)->size()) + "=" + **text : std::string("-");
    auto [it, fresh] = namesIndex_.try_emplace(namesKey_, nullptr);
    if (fresh) {
        // Growing a deque at its end leaves its elements in place, so the pointers held by the
        // index and by groups stay valid.
        GroupNames& n = names_.emplace_back();
        n.category = category;
        n.subcategory = subcategory;
        n.name = name;
        it->second = &n;
    }
    return it->second;
}

void ReportFold::clearGroups() {
    open_.clear();
    // The first entry survives, with any marks the visitor put on it.
    names_.resize(1);
    namesIndex_.clear();
}

void ReportFold::add(const journal::Record& record) {
    if (visitor_.record) visitor_.record(record);
    switch (journal::kindOf(record)) {
    case journal::RecordKind::UsageLogLoaded:
        clearGroups();
        loaded_ = true;
        if (visitor_.call) visitor_.call(record);
        break;
    case journal::RecordKind::Event:
        if (visitor_.event)
            visitor_.event(record.line(), owned(record.text("category")), owned(record.text("action")),
                           owned(record.text("value")));
        break;
    case journal::RecordKind::GroupOpened:
    case journal::RecordKind::KeyAdded: {
        const std::string id = journal::groupId(record);
        const bool opening = journal::kindOf(record) == journal::RecordKind::GroupOpened;
        // An opening never reuses what the id named before: all four fields are set anew below.
        ReportGroup* group = opening ? nullptr : open_.find(id);
        if (!group) {
            group = &open_.open(id);
            group->line = record.line();
            group->opened = opening;
            group->inherited = !opening && inherits_ && !loaded_;
            group->names = opening ? namesOf(owned(record.text("category")), owned(record.text("subcategory")),
                                             owned(record.text("name")))
                                   : &names_.front();
            // An inherited group is not announced here; resolveInherited does so if no earlier
            // stretch has its id.
            if (visitor_.group && !group->inherited) visitor_.group(*group);
        }
        if (opening) break;
        const std::string key = owned(record.text("key")).value_or("(absent)");
        if (group->inherited) {
            if (visitor_.inherited) visitor_.inherited(record.line(), id, key, owned(record.text("value")));
        } else if (visitor_.key) {
            visitor_.key(record.line(), *group, key, owned(record.text("value")));
        }
        break;
    }
    default:
        if (visitor_.call) visitor_.call(record);
        break;
    }
}

void ReportFold::resolveInherited(std::size_t line, const std::string& id, const std::string& key,
                                  const JournalText& value) {
    ReportGroup* group = open_.find(id);
    if (!group) {
        group = &open_.open(id);
        group->line = line;
        group->opened = false;
        group->names = &names_.front();
        if (visitor_.group) visitor_.group(*group);
    }
    if (visitor_.key) visitor_.key(line, *group, key, value);
}

void ReportFold::carryGroups(ReportFold& later) {
    if (later.loaded_) clearGroups();
    later.open_.forEach([&](const auto& id, const ReportGroup& theirs) {
        // Its keys were already resolved into this fold's own group.
        if (theirs.inherited) return;
        ReportGroup& mine = open_.open(id);
        // The copied `names` still points into the later fold's pool, so both paths below replace
        // it.
        mine = theirs;
        if (!theirs.opened) {
            mine.names = &names_.front();
            return;
        }
        const GroupNames& names = *theirs.names;
        mine.names = namesOf(names.category, names.subcategory, names.name);
        if (!mine.names->marked) {
            mine.names->marks = names.marks;
            mine.names->misfit = names.misfit;
            mine.names->marked = names.marked;
        }
    });
}

bool readJournalReports(const std::string& path, const ReportVisitor& visitor, std::ostream& err) {
    JournalInput input(path, err, false);
    if (visitor.unreadable) input.reportSkipped(visitor.unreadable);
    if (!input.open()) return false;
    // With no stretch before this one, no key goes to `inherited`.
    ReportFold fold(visitor, false);
    journal::Record record;
    while (input.next(record)) fold.add(record);
    return input.finish();
}

}  // namespace waymark::host
