// The usage reports of a journal, read through the journal library one
// record at a time: every event, every data group opened and every key
// added, with its journal line number, and nothing held beyond the groups
// of the usage log's load (journal/open_groups.h: a few bytes a group, the
// names that groups share held once). What `dictionary` and
// `dictionary --check` read, so that a journal of a whole day is checked in
// the memory of a few lines.
//
// A journal may be read in stretches (chunks of its lines, on several
// threads): a ReportFold per stretch, each handed the records of its lines
// in order. A key of a stretch after the first may belong to a group that an
// earlier stretch opened; until the usage log's first load in the stretch,
// such keys go to the visitor's `inherited` instead, and are resolved, in
// stretch order, against a fold that holds the groups of all the stretches
// before (resolveInherited, then carryGroups).
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal_view.h"
#include "open_groups.h"

namespace waymark::host {

// The names of data groups, held once for all the groups of those names
// (of a load). `marks` and `misfit` are the visitor's, worked out once for
// the names (`marked` says whether they were).
struct GroupNames {
    JournalText category, subcategory, name;
    std::vector<std::size_t> marks;
    std::string misfit;
    bool marked = false;
};

// A data group as the journal opened it. `opened` is false for an id that
// keys were added to without its being opened (since the usage log's last
// load); its names are then all absent.
struct ReportGroup {
    GroupNames* names = nullptr;
    std::size_t line = 0;
    bool opened = true;
    // Only in a stretch after the first: an id none of its groups has yet,
    // whose keys go to `inherited` (the group is an earlier stretch's).
    bool inherited = false;
};

struct ReportVisitor {
    std::function<void(std::size_t line, const JournalText& category, const JournalText& action,
                       const JournalText& value)>
        event;
    std::function<void(ReportGroup& group)> group;
    std::function<void(std::size_t line, ReportGroup& group, const std::string& key, const JournalText& value)> key;
    // Every record that is no event, group or key (of another library, or
    // the usage log's load and unload, or a call of it the reader does not
    // know).
    std::function<void(const journal::Record& record)> call;
    // Every record, before any of the above.
    std::function<void(const journal::Record& record)> record;
    // Every line that is no record (not JSON, too long, a field named twice,
    // nested too deep, ...), with what it is. When set, such lines are not
    // warned about (the visitor reports them) and a line nested too deep is
    // one of them rather than the end of the reading.
    std::function<void(std::size_t line, const std::string& fault)> unreadable;
    // In a stretch after the first: a key whose group an earlier stretch
    // may have opened (see ReportFold).
    std::function<void(std::size_t line, const std::string& id, const std::string& key, const JournalText& value)>
        inherited;
};

// The fold of the records of one stretch of a journal (or of all of it).
class ReportFold {
public:
    // `afterOthers`: the stretch follows others, whose groups its keys may
    // belong to (visitor.inherited is then called for such keys).
    ReportFold(const ReportVisitor& visitor, bool afterOthers);
    ReportFold(const ReportFold&) = delete;
    ReportFold& operator=(const ReportFold&) = delete;

    // The next record of the stretch.
    void add(const journal::Record& record);

    // Folds a key that a later stretch handed to `inherited` into the groups
    // of this fold (which holds every stretch before that one), as add()
    // would have: the group of that id, or a group never opened.
    void resolveInherited(std::size_t line, const std::string& id, const std::string& key, const JournalText& value);
    // Takes over the groups that `later` (the next stretch, its inherited
    // keys resolved) leaves open: a load in it forgets those before.
    void carryGroups(ReportFold& later);

private:
    GroupNames* namesOf(const JournalText& category, const JournalText& subcategory, const JournalText& name);
    void clearGroups();

    const ReportVisitor& visitor_;
    bool inherits_;        // keys of groups not opened here may be an earlier stretch's
    bool loaded_ = false;  // the usage log was loaded in this stretch
    journal::OpenGroups<ReportGroup> open_;
    // The names of the groups of this load, each held once; the first is
    // that of the groups never opened.
    std::deque<GroupNames> names_;
    std::unordered_map<std::string, GroupNames*> namesIndex_;
    std::string namesKey_;
};

// Reads the journal at `path` as every journal command does (JournalInput:
// warnings on `err`) and calls the visitor for each report in journal
// order. Returns false, with the one-line message on `err`, for a journal
// that cannot be read or holds no record.
bool readJournalReports(const std::string& path, const ReportVisitor& visitor, std::ostream& err);

}  // namespace waymark::host
