// `waymark-host run SESSION.lua`: a session on the real toolkit, with a
// journal that is never lost without a word.
//
// Before anything starts the run makes sure it can do its job: the session
// and the toolkit can be read, the catalog is one, the profile can be used
// and the journal can be written (each run starts a fresh journal; with
// `append` it adds to the one there). Anything else is one line and exit
// status 2, with nothing started and nothing written.
#pragma once
#include <filesystem>

namespace waymark::host::cli {

struct RunOptions {
    std::filesystem::path session;
    std::filesystem::path toolkit;
    std::filesystem::path profile;  // empty: a temporary one, removed at the end
    std::filesystem::path catalog;  // empty: the embedded default catalog
    std::filesystem::path journal;  // empty: journal.jsonl in the profile, or here with a temporary profile
    bool append = false;            // add to the journal instead of starting it afresh
    bool keepProfile = false;       // keep the temporary profile and say where it is
    bool force = false;             // write to a journal file that holds something else
    bool noJournal = false;         // record no journal: neither the host nor the stand-ins write a line
};

// Returns the exit status: 0 when the session ran and every journal line was
// written; 2 otherwise, the reason in one line on standard error. The last
// line on standard error names the journal the run wrote (none with
// `noJournal`): a line of its own after a success, a clause of the one line
// of a failure.
int runCommand(const RunOptions& options);

}  // namespace waymark::host::cli
