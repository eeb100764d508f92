// The one table of commands (command_line.h).
#include "command_line.h"

#include <iterator>

namespace waymark::host::cli {

// These declarations must stay outside the unnamed namespace below: inside it they would name
// other functions, local to this file, and the definitions in the command files would not be
// found.
CommandRunner declareRun(CLI::App&, const CommandContext&);
CommandRunner declareTest(CLI::App&, const CommandContext&);
CommandRunner declareCatalog(CLI::App&, const CommandContext&);
CommandRunner declareShow(CLI::App&, const CommandContext&);
CommandRunner declareSummary(CLI::App&, const CommandContext&);
CommandRunner declareDictionary(CLI::App&, const CommandContext&);
CommandRunner declareReview(CLI::App&, const CommandContext&);
CommandRunner declareReport(CLI::App&, const CommandContext&);

namespace {

// Each row pairs the word typed on the command line with its summary and its declare function. A
// new command needs both a declaration above and a row here.
const Command kCommands[] = {
    {"run", "Run a session script", declareRun},
    {"test", "Run a Lua test file, each case in a fresh process", declareTest},
    {"catalog", "Write a sample catalog", declareCatalog},
    {"show", "Print a journal as a readable table", declareShow},
    {"summary", "Summarise what left the machine", declareSummary},
    {"dictionary",
     "Write the data dictionary of what the toolkit sends, a journal's values as examples; or check a journal",
     declareDictionary},
    {"review", "What a toolkit would send that an older one did not, from both toolkits' definitions", declareReview},
    {"report", "Write a session's report, one self-contained HTML page", declareReport},
};

}  // namespace

// The span takes its length from the array, and the array lives as long as the program, so callers
// may keep it.
std::span<const Command> commands() { return kCommands; }

}  // namespace waymark::host::cli
