// The usage reports of a journal, read through the journal library one
// record at a time: every event, every data group opened and every key
// added, with its journal line number, and nothing held beyond the groups
// whose ids are open (journal/open_groups.h). What `dictionary` and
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

// A data group as the journal opened it. `opened` is false for an id that
// keys were added to without its being opened (since the usage log's last
// load); `mayBeForgotten` then says that groups had been forgotten for want
// of room before, so the id may be one of them. `marks` is the visitor's,
// kept with the group while its id is open.
struct ReportGroup {
    JournalText category, subcategory, name;
    std::size_t line = 0;
    bool opened = true;
    bool mayBeForgotten = false;
    std::vector<std::size_t> marks;
};

struct ReportVisitor {
    std::function<void(std::size_t line, const JournalText& category, const JournalText& action,
                       const JournalText& value)>
        event;
    std::function<void(ReportGroup& group)> group;
    std::function<void(std::size_t line, ReportGroup& group, const std::string& key, const JournalText& value)> key;
    // Every record of another library ("lib" other than the usage log's).
    std::function<void(const journal::Record& record)> call;
};

// Reads the journal at `path` as every journal command does (JournalInput:
// warnings on `err`) and calls the visitor for each report in journal
// order. Returns false, with the one-line message on `err`, for a journal
// that cannot be read or holds no record.
bool readJournalReports(const std::string& path, const ReportVisitor& visitor, std::ostream& err);

}  // namespace waymark::host
