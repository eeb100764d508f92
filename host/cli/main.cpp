// waymark-host: the command-line front of the replacement host. It makes
// the parser from the one table of commands (commands.cpp; each command in
// its own NAME_command.cpp), answers `help` and `--version`, and runs the
// command the line names.
//
// Every command fails the same way (messages.h): one line on standard
// error, saying what failed and why, and exit status 2 (1 is "ran, and
// found something", where a command defines it). Results go to standard
// output only.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <lua.hpp>
#include <sqlite3.h>

#include "command_line.h"
#include "host.h"
#include "interrupt.h"
#include "journal_reader.h"
#include "messages.h"
#include "standard_output.h"
#include "toolkit_declarations.h"
#include "waymark_version.h"

namespace fs = std::filesystem;
using namespace waymark::host;
using namespace waymark::host::cli;

namespace {

// Memory can run out where nothing can catch it: before main runs, while
// the libraries' own objects are made (the command-line parser's
// validators), in the parser's choice of its implementation, or in a
// destructor (a JSON tree's destructor allocates as it goes). A
// std::bad_alloc that ends in std::terminate ends the process as any
// failure does: what the command was making goes (as on an interrupt), and
// one line says why, with status 2. Anything else ends it as the handler
// before would have.
std::terminate_handler terminateBeforeMain = nullptr;

void endBeforeMain() {
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            removeWhatIsBeingMade();
            sayOutOfMemory();
            ::_exit(kFailed);
        } catch (...) {
        }
    }
    if (terminateBeforeMain) terminateBeforeMain();
    std::abort();
}

// Made before any other object of the program.
struct CatchBeforeMain {
    CatchBeforeMain() noexcept { terminateBeforeMain = std::set_terminate(endBeforeMain); }
};
__attribute__((init_priority(101))) const CatchBeforeMain catchBeforeMain;

std::string versionText(const fs::path& toolkit) {
    return std::string("waymark-host ") + WAYMARK_VERSION_STRING + "\ntoolkit " + toolkitVersion(toolkit) + "\n" +
           LUA_RELEASE + "\nSQLite " + sqlite3_libversion();
}

// The first argument decides between the commands before the parser sees
// it, so that a mistyped command or option is named in the message.
// Returns -1 to go on parsing.
int firstArgument(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    std::string known;
    for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
    if (argc < 2) return fail("no command given; the commands are " + known + " (--help says more)");
    const std::string first = argv[1];
    if (first == "help") {
        if (argc > 3) return fail("help: the following argument was not expected: " + std::string(argv[3]));
        // `help help` and `help --help` ask about help itself: the overview.
        const std::string topic = argc < 3 ? "help" : argv[2];
        if (topic == "help" || topic == "--help" || topic == "-h") {
            std::cout << app.help();
            return kSucceeded;
        }
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == topic) {
                std::cout << sub->help();
                return kSucceeded;
            }
        }
        return fail("unknown command '" + topic + "'; the commands are " + known);
    }
    if (first == "--version" && argc > 2)
        return fail("--version: the following argument was not expected: " + std::string(argv[2]));
    if (first == "--help" || first == "-h" || first == "--version") return -1;
    // --version belongs to the host, not to a command: said so, rather than
    // as whatever the command then misses.
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--version")
            return fail(first + ": --version is no option of a command; waymark-host --version prints the versions");
    }
    if (first.rfind("-", 0) == 0) return fail("unknown option " + first + "; a command comes first (" + known + ")");
    for (const std::string& name : names) {
        if (name == first) return -1;
    }
    return fail("unknown command '" + first + "'; the commands are " + known);
}

// A usage error as one line: the command it belongs to, then the parser's
// own words.
int usageError(const CLI::ParseError& e, int argc, char** argv) {
    std::string message = e.what();
    if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return fail((argc > 1 ? std::string(argv[1]) + ": " : std::string()) + message);
}

// Results that could not all be written (a full disk, a file size limit)
// fail the command like any other loss: standard output is flushed and
// checked before the status is given. A command that failed already has
// said so in its one line.
int finishOutput(int status) {
    if (status == kFailed) return status;
    const std::string failure = flushStandardOutput();
    if (failure.empty()) return status;
    return fail("cannot write the results to standard output: " + failure);
}

int runMain(int argc, char** argv) {
    catchInterrupts();
    keepStandardOutputFailures();
    CLI::App app{"The replacement host of the Waymark toolkit", "waymark-host"};
    app.require_subcommand(1);
    // Options are "--name" on every platform, so that an absolute POSIX path
    // (as Wine passes it on) is never read as a Windows-style "/option".
    app.allow_windows_style_options(false);
    fs::path defaultToolkit = executableDirectory() / "Waymark.dll";
    app.set_version_flag(
        "--version", [&defaultToolkit] { return versionText(defaultToolkit); },
        "Print the versions of the host, the toolkit beside it, Lua and SQLite");
    app.footer("Exit status: " + std::to_string(kSucceeded) + " success; " + std::to_string(kFoundSomething) +
               " the command ran and found something (a test failed, no such category, "
               "a finding of dictionary --check, a change of review that lets more leave); " +
               std::to_string(kFailed) + " bad input or failure, with one line on standard error.");

    const CommandContext context{defaultToolkit};
    std::vector<std::pair<const CLI::App*, CommandRunner>> runners;
    for (const Command& command : commands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        runners.emplace_back(sub, command.declare(*sub, context));
    }

    if (const int status = firstArgument(app, argc, argv); status >= 0) return status;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << (app.get_subcommands().empty() ? app.help() : app.get_subcommands().front()->help());
        return kSucceeded;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return kSucceeded;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return kSucceeded;
    } catch (const CLI::ParseError& e) {
        return usageError(e, argc, argv);
    }

    try {
        for (const auto& [sub, runner] : runners) {
            if (sub->parsed()) return runner();
        }
        return fail("no command given");
    } catch (const std::bad_alloc&) {
        // Memory or the file system failing under a command still ends in
        // one line, not in an abort.
        return fail("not enough memory");
    } catch (const std::exception& e) {
        return fail(std::string("failed: ") + e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Memory that runs out in the parser's choice ends the process with
    // the line of any failure (endBeforeMain), before anything is made.
    waymark::journal::chooseParserImplementation();
    // Memory running out while the command line is read, or while a failure
    // is put into words, still ends in one line.
    try {
        return finishOutput(runMain(argc, argv));
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
