// The one writer of journal lines: the host's own lines and the stand-in
// outside libraries' go through it, so that every line of a journal is
// written by one rule.
//
//   * A line is appended whole, with one write on a descriptor opened for
//     appending (and never through a link), so that the lines of several
//     writers interleave whole and a crash loses no earlier line.
//   * A write interrupted by a signal before it wrote anything is made
//     again; one cut short (a full disk, a file size limit) is trimmed back
//     to where the line began, so no part of a line stays for the next one
//     to be glued to.
//   * A line that cannot be written is lost, and noted in the environment
//     (names::kJournalFailedVariable, the first reason kept) for the host to
//     report at the end of the run.
//
// Nothing here allocates or throws: the stand-ins write their last lines
// from static destructors, and a line that found no memory to be made in is
// noted the same way.
#pragma once
#include <string_view>

namespace waymark::journal {

// The journal's path as the environment names it: names::kJournalVariable,
// else its old name names::kOldJournalVariable; nullptr when neither names
// one (unset or empty). Read at each call.
const char* journalPathFromEnvironment() noexcept;

// Appends `line` (one JSON object and its newline) to the journal at
// `path`; false when it is not in the journal, the loss noted. With
// `keepOpen` the journal stays open for the next line (until
// closeJournal(), or until a line names another path), so that a line costs
// one write; else it is closed after the line.
bool appendLine(const char* path, std::string_view line, bool keepOpen) noexcept;

// Closes the journal kept open by appendLine, if any.
void closeJournal() noexcept;

// Notes that a line was lost for the reason `error` (an errno value), unless
// an earlier loss was noted.
void noteLostLine(int error) noexcept;

}  // namespace waymark::journal
