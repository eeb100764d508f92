// The usage reports of a journal, read through the journal library one
// record at a time: every event, every data group opened and every key
// added, with its journal line number, and nothing held beyond the groups
// of the usage log's load (journal/open_groups.h: a few bytes a group, the
// names that groups share held once). What `dictionary` and
// `dictionary --check` read, so that a journal of a whole day is checked in
// the memory of a few lines.
#pragma once
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "journal_view.h"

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
};

// Reads the journal at `path` as every journal command does (JournalInput:
// warnings on `err`) and calls the visitor for each report in journal
// order. Returns false, with the one-line message on `err`, for a journal
// that cannot be read or holds no record.
bool readJournalReports(const std::string& path, const ReportVisitor& visitor, std::ostream& err);

}  // namespace waymark::host
