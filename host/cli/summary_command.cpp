// `waymark-host summary JOURNAL`: what left the machine, grouped
// (host/commands/journal_summary.h).
#include <unistd.h>

#include <iostream>

#include "command_line.h"
#include "journal_summary.h"
#include "journal_view.h"

namespace waymark::host::cli {

// Registers the arguments of `summary` and returns the action that writes the grouped summary. The
// action shares ownership of the options, which parsing fills in later.
CommandRunner declareSummary(CLI::App& summary, const CommandContext&) {
    auto options = std::make_shared<SummaryOptions>();
    addJournalArgument(summary, options->journal, "Journal file (- for standard input)")->required();
    addThreadsOption(summary, options->threads);
    return [options] {
        if (const int refused = refuseUnreadableStandardInput(options->journal); refused >= 0) return refused;
        options->colour = colourFor(STDOUT_FILENO);
        // Resolved here and not at declaration, when the parser has not yet stored the count.
        options->threads = readingThreads(options->threads);
        return summarizeJournal(*options, std::cout, std::cerr);
    };
}

}  // namespace waymark::host::cli
