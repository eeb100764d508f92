// The command-line front's one table of commands, and what its commands
// share.
//
// Each command lives in a file of its own (NAME_command.cpp) with one entry
// function, `declare`, that adds the command's arguments and options to its
// subcommand and returns what runs it once the line is parsed. The table in
// commands.cpp lists every command once, in the order `help` shows them;
// the parser, `help`, the list of commands in a usage error and the
// documents' list of commands are all made from it.
#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "output_file.h"

namespace waymark::host::cli {

// What every command's declaration may use.
struct CommandContext {
    std::filesystem::path defaultToolkit;  // Waymark.dll beside the host
};

// Runs a parsed command; returns its exit status.
using CommandRunner = std::function<int()>;

struct Command {
    const char* name;
    const char* summary;  // one line, for `help` and the documents
    CommandRunner (*declare)(CLI::App& command, const CommandContext& context);
};

// Every command, in the order `help` lists them.
std::span<const Command> commands();

// The options several commands share, each defined here once.

// --toolkit: the toolkit library to load, Waymark.dll beside the host unless
// given.
CLI::Option* addToolkitOption(CLI::App& command, std::filesystem::path& toolkit, const CommandContext& context,
                              const std::string& description);
CLI::Option* addToolkitOption(CLI::App& command, std::string& toolkit, const CommandContext& context,
                              const std::string& description);

// --force: write over a file that holds something other than what the
// command writes.
CLI::Option* addForceOption(CLI::App& command, bool& force, const std::string& description);

// Where a command writes its result: standard output, or the file of --out,
// replaced only once complete (output_file.h) and, when it holds something
// other than the command's own kind of file (`what`), only with --force.
struct ResultTarget {
    std::filesystem::path out;  // empty: standard output
    bool force = false;
};
// Adds --out and --force ("Replace a file that is not a WHAT").
CLI::Option* addResultOptions(CLI::App& command, ResultTarget& target, const std::string& outDescription,
                              const std::string& what);

// Runs `write` on standard output without a target, else on an OutputFile
// published only when `write` succeeded; `what` names the file in messages.
int writeResult(const ResultTarget& target, const char* what, const OutputFile::Recognizer& isOwnFile,
                const std::function<int(std::ostream&)>& write);

// The journal a command reads, as its first argument ("-" for standard
// input).
CLI::Option* addJournalArgument(CLI::App& command, std::string& journal, const std::string& description);

// --threads N: how many threads read a regular journal; 0 (the option not
// given) for every CPU the process may use. Standard input and other
// streams are read on one thread whatever it says.
CLI::Option* addThreadsOption(CLI::App& command, unsigned& threads);
// The threads to read on: `threads`, or every usable CPU for 0.
unsigned readingThreads(unsigned threads);

// Fails, before anything is read, a journal on standard input where the
// system cannot read one from there; -1 to go on.
int refuseUnreadableStandardInput(const std::string& journal);

}  // namespace waymark::host::cli
