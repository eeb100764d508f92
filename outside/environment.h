// What the stand-ins read from their environment, and when.
//
// The journal variable (names::kJournalVariable, and its old name
// names::kOldJournalVariable where it is unset or empty, as
// journal::journalPathFromEnvironment() reads them) is asked on every call
// the toolkit makes, 48 times in one slideshow report, so both are cached:
// read once, at the first call, and read again only after the environment
// has changed. The check costs the same however many variables there are, so no
// call's cost depends on the environment's size. The host sets the variable
// after taking the profile, a forked test case sets its own, the native
// tests switch it between calls of one loaded library: each of those is a
// change the next call sees.
//
// Not cached, read where they are used: the variable that notes a lost line
// (names::kJournalFailedVariable), read only when a line is lost and shared
// with the host and the other stand-in, which set it; and the notice
// variable (names::kNoticeShownVariable), read at each query, one in a start.
#pragma once

namespace waymark::stand_in {

// The journal's path, or null while the journal is off (both names unset
// or empty): what journal::journalPathFromEnvironment() returns, without its
// look-ups.
const char* journalVariable() noexcept;

}  // namespace waymark::stand_in
