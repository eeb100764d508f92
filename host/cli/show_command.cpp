// `waymark-host show JOURNAL`: prints a journal as a readable table
// (host/commands/journal_view.h).
#include <unistd.h>

#include <iostream>

#include "command_line.h"
#include "journal_view.h"

namespace waymark::host::cli {

// Registers the arguments of `show` and returns the action that prints the journal. The parser
// fills the options in after this function has returned, so the returned lambda shares their
// ownership. A status of 0 or more from the standard input check ends the run.
CommandRunner declareShow(CLI::App& show, const CommandContext&) {
    auto options = std::make_shared<ShowOptions>();
    addJournalArgument(show, options->journal, "Journal file (- for standard input)")->required();
    show.add_option("--category", options->category, "Only this category");
    show.add_flag("--json", options->json, "JSON instead of a table");
    return [options] {
        if (const int refused = refuseUnreadableStandardInput(options->journal); refused >= 0) return refused;
        options->colour = colourFor(STDOUT_FILENO);
        return showJournal(*options, std::cout, std::cerr);
    };
}

}  // namespace waymark::host::cli
