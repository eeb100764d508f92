/*
 * Adds the arguments and options that several commands share to a command's CLI11 parser, and
 * later turns the parsed values into action. The add functions bind an option to a variable of the
 * caller by reference, so that variable must outlive the parsing. Once the command runs, it passes
 * the same values to writeResult, readingThreads and refuseUnreadableStandardInput.
 */
#include "command_line.h"

#include <iostream>

#include "host_platform.h"
#include "journal_reader.h"
#include "parted_read.h"
#include "messages.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

CLI::Option* addToolkitOption(CLI::App& command, fs::path& toolkit, const CommandContext& context,
                              const std::string& description) {
    // Set before parsing, so the default stays in place when the option is not given.
    toolkit = context.defaultToolkit;
    return command.add_option("--toolkit", toolkit, description);
}

CLI::Option* addToolkitOption(CLI::App& command, std::string& toolkit, const CommandContext& context,
                              const std::string& description) {
    toolkit = context.defaultToolkit.string();
    return command.add_option("--toolkit", toolkit, description);
}

CLI::Option* addForceOption(CLI::App& command, bool& force, const std::string& description) {
    return command.add_flag("--force", force, description);
}

// Returns the --out option, not --force, so a caller can chain further demands on it, as the
// catalog command does with required().
CLI::Option* addResultOptions(CLI::App& command, ResultTarget& target, const std::string& outDescription,
                              const std::string& what) {
    CLI::Option* out = command.add_option("--out", target.out, outDescription);
    addForceOption(command, target.force, "Replace a file that is not a " + what);
    return out;
}

int writeResult(const ResultTarget& target, const char* what, const OutputFile::Recognizer& isOwnFile,
                const std::function<int(std::ostream&)>& write) {
    if (target.out.empty()) return write(std::cout);
    OutputFile out(target.out, what);
    std::string error;
    if (!out.open(target.force, isOwnFile, error)) return fail(error);
    const int status = write(out.stream());
    // A failed write leaves without publishing and passes its own status on. On standard output
    // there is no such step: what was written before a failure has already gone out.
    if (status != kSucceeded) return status;
    if (!out.publish(error)) return fail(error);
    return kSucceeded;
}

CLI::Option* addJournalArgument(CLI::App& command, std::string& journal, const std::string& description) {
    return command.add_option("journal", journal, description);
}

CLI::Option* addThreadsOption(CLI::App& command, unsigned& threads) {
    // Zero lies outside the range checked below, so it can only mean that the option was not
    // given; readingThreads relies on that.
    threads = 0;
    return command
        .add_option("--threads", threads,
                    "Read a journal file on N threads, with the same result (default: every CPU this process may "
                    "use; 1: one thread; standard input is read on one)")
        ->type_name("N")
        ->check(CLI::Range(1u, waymark::journal::kMostThreads));
}

unsigned readingThreads(unsigned threads) { return threads == 0 ? waymark::journal::usableThreads() : threads; }

// Callers must test for a result of 0 or more, not for nonzero, because -1 is the answer that lets
// them go on.
int refuseUnreadableStandardInput(const std::string& journal) {
    if (journal == waymark::journal::kStandardInput && !platform::readsStandardInputAsJournal())
        return fail("standard input cannot be read as a journal on this system");
    return -1;
}

}  // namespace waymark::host::cli
