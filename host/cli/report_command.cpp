// `waymark-host report JOURNAL`: the session's report, one self-contained
// HTML page (host/report).
#include <iostream>

#include "command_line.h"
#include "messages.h"
#include "session_report.h"
#include "toolkit_declarations.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

namespace {

// Turns a journal into the report page, with a toolkit's definitions to describe its values.
// declareReport() binds the command line to one shared options object, and the runner it returns
// passes that object to writeReport(). The definitions are read before any output is begun, so a
// toolkit that cannot be read leaves the target untouched.
struct ReportCommandOptions {
    report::ReportOptions report;
    std::string toolkit;
    ResultTarget target;
    unsigned threads = 0;  // addThreadsOption
};

int writeReport(ReportCommandOptions& options) {
    Definitions definitions;
    std::string error;
    if (!readToolkitDefinitions(options.toolkit, definitions, error)) return fail(error);
    // Points at a local: the pointer must not be used once this function has returned.
    options.report.definitions = &definitions;
    options.report.threads = readingThreads(options.threads);
    return writeResult(
        options.target, "report", [](const fs::path& file) { return report::isSessionReportFile(file.string()); },
        [&](std::ostream& out) { return report::writeSessionReport(options.report, out, std::cerr); });
}

}  // namespace

CommandRunner declareReport(CLI::App& report, const CommandContext& context) {
    // Shared, because the parser writes into these fields and the runner reads them after this
    // function has returned.
    auto options = std::make_shared<ReportCommandOptions>();
    addJournalArgument(report, options->report.journal, "Journal file (- for standard input)")->required();
    addResultOptions(report, options->target, "HTML file to write (default: standard output)", "session report");
    addToolkitOption(report, options->toolkit, context,
                     "The toolkit whose definitions describe the values (default: Waymark.dll beside the host)");
    addThreadsOption(report, options->threads);
    return [options] {
        // Zero or more is an exit status that ends the command; a negative value means go on.
        if (const int refused = refuseUnreadableStandardInput(options->report.journal); refused >= 0) return refused;
        return writeReport(*options);
    };
}

}  // namespace waymark::host::cli
