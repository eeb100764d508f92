// waymark-host: the command-line front of the replacement host.
//   run SESSION.lua     runs a session script
//   test FILE.lua       runs a Lua test file, one process per case
//   catalog --out FILE  writes a sample catalog
//   show JOURNAL        prints a journal as a readable table
//   summary JOURNAL     what left the machine, grouped
//   dictionary JOURNAL  writes the data dictionary of what the toolkit sends,
//                       with the journal's values as examples; with --check,
//                       holds the journal to the toolkit's definitions
//   report JOURNAL      writes the session's report, one HTML page
//   review OLD_TOOLKIT  what the toolkit would send that OLD_TOOLKIT did not,
//                       from both toolkits' definitions
//
// Every command fails the same way: one line on standard error, starting
// "waymark-host: ", saying what failed and why, and exit status 2 (1 is
// "ran, and found something", where a command defines it). Results go to
// standard output only.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <lua.hpp>
#include <sqlite3.h>

#include "catalog_check.h"
#include "data_dictionary.h"
#include "definitions_form.h"
#include "host.h"
#include "host_platform.h"
#include "interrupt.h"
#include "journal_summary.h"
#include "journal_view.h"
#include "messages.h"
#include "output_file.h"
#include "run_command.h"
#include "sample_catalog.h"
#include "session_report.h"
#include "shared_names.h"
#include "test_runner.h"
#include "toolkit_declarations.h"
#include "toolkit_review.h"
#include "toolkit_library.h"
#include "waymark_version.h"

namespace fs = std::filesystem;
using namespace waymark::host;
using namespace waymark::host::cli;

namespace {

// Memory can run out before main runs, while the libraries' own objects are
// made (the command-line parser's validators), where nothing can catch it.
// Until main starts, a std::bad_alloc that finds no handler ends the process
// with the line and the status of any failure; anything else ends it as the
// handler before would have.
std::terminate_handler terminateBeforeMain = nullptr;

void endBeforeMain() {
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            static const char kLine[] = "waymark-host: not enough memory\n";
            if (::write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) {
            }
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

int writeCatalog(const fs::path& target, long images, bool force) {
    OutputFile out(target, "catalog");
    std::string error;
    if (!out.open(force, [](const fs::path& file) { return catalogFileProblem(file).empty(); }, error))
        return fail(error);
    const std::string problem = writeSampleCatalog(out.path().string(), images, isatty(STDERR_FILENO) != 0, std::cerr);
    if (!problem.empty()) return fail("cannot write the catalog " + target.string() + ": " + problem);
    if (!out.publish(error)) return fail(error);
    return kSucceeded;
}

bool startsAsDictionary(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return first == kDataDictionaryTitle;
}

// Runs a command that writes its result to a stream: to standard output
// without a target, else into an OutputFile published only when the
// command succeeded.
int writeResult(const fs::path& target, const char* what, bool force, const OutputFile::Recognizer& isOwnFile,
                const std::function<int(std::ostream&)>& write) {
    if (target.empty()) return write(std::cout);
    OutputFile out(target, what);
    std::string error;
    if (!out.open(force, isOwnFile, error)) return fail(error);
    const int status = write(out.stream());
    if (status != kSucceeded) return status;
    if (!out.publish(error)) return fail(error);
    return kSucceeded;
}

// The first lines of what `dictionary --json` writes, by which it is known
// again (nlohmann's dump puts the fields in order, "format" first).
bool startsAsDefinitions(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    return first == "{" && second == std::string("  \"format\": \"") + kDefinitionsFormat + "\",";
}

int writeDictionary(const DictionaryOptions& options, bool json, bool force) {
    if (json) {
        ToolkitDefinitions read;
        std::string error;
        if (!readToolkitDefinitions(options.toolkit, read, error)) return fail(error);
        return writeResult(options.out, "definitions file", force, startsAsDefinitions, [&](std::ostream& out) {
            out << read.form.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            return kSucceeded;
        });
    }
    Definitions definitions;
    std::string error;
    if (!readToolkitDefinitions(options.toolkit, definitions, error)) return fail(error);
    if (options.check) return checkJournal(definitions, options.journal, std::cout, std::cerr);
    return writeResult(options.out, "data dictionary", force, startsAsDictionary, [&](std::ostream& out) {
        return writeDataDictionary(definitions, options.journal, out, std::cerr);
    });
}

bool startsAsReviewSheet(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return first == kReviewSheetTitle;
}

struct ReviewOptions {
    std::string old;
    std::string toolkit;
    std::string examples;
    fs::path out;
    bool force = false;
};

// The toolkit's name in the sheet: its version, which is the same wherever
// the file lies (the sheet of a release is reproducible).
std::string nameOf(const std::string& toolkit) {
    std::string version, error;
    return manifestVersion(toolkit, version, error) ? version : fs::path(toolkit).filename().string();
}

int reviewCommand(const ReviewOptions& options) {
    ToolkitDefinitions old, now;
    std::string error;
    if (!readToolkit(options.old, old, error)) return fail(error);
    if (!readToolkitDefinitions(options.toolkit, now, error)) return fail(error);
    std::vector<DefinitionExamples> examples;
    if (!options.examples.empty() && !journalExamples(now.definitions, options.examples, examples, std::cerr))
        return kFailed;
    const ReviewSide oldSide{options.old, nameOf(options.old), old.declared, &old.form, &old.definitions};
    const ReviewSide newSide{options.toolkit, nameOf(options.toolkit), true, &now.form, &now.definitions};
    if (options.out.empty()) return reviewToolkits(oldSide, newSide, examples, std::cout, nullptr);
    // The lines go to standard output once the sheet is in place.
    std::ostringstream lines;
    int status = kSucceeded;
    const int written = writeResult(options.out, "review sheet", options.force, startsAsReviewSheet, [&](std::ostream& out) {
        status = reviewToolkits(oldSide, newSide, examples, lines, &out);
        return kSucceeded;
    });
    if (written != kSucceeded) return written;
    std::cout << lines.str();
    return status;
}

int writeReport(waymark::report::ReportOptions options, const std::string& toolkit, const fs::path& target,
                bool force) {
    Definitions definitions;
    std::string error;
    if (!readToolkitDefinitions(toolkit, definitions, error)) return fail(error);
    options.definitions = &definitions;
    return writeResult(
        target, "report", force, [](const fs::path& file) { return waymark::report::isSessionReportFile(file.string()); },
        [&](std::ostream& out) { return waymark::report::writeSessionReport(options, out, std::cerr); });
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
        if (argc < 3) {
            std::cout << app.help();
            return kSucceeded;
        }
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == argv[2]) {
                std::cout << sub->help();
                return kSucceeded;
            }
        }
        return fail("unknown command '" + std::string(argv[2]) + "'; the commands are " + known);
    }
    if (first == "--help" || first == "-h" || first == "--version") return -1;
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
    // The flushes write what is still buffered, so a disk that is full
    // fails them again and errno says why.
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::cout && std::ferror(stdout) == 0) return status;
    return fail(std::string("cannot write the results to standard output: ") +
                (errno != 0 ? std::strerror(errno) : "a write failed"));
}

int runMain(int argc, char** argv) {
    catchInterrupts();
    CLI::App app{"The replacement host of the Waymark toolkit", "waymark-host"};
    app.require_subcommand(1);
    // Options are "--name" on every platform, so that an absolute POSIX path
    // (as Wine passes it on) is never read as a Windows-style "/option".
    app.allow_windows_style_options(false);
    fs::path defaultToolkit = executableDirectory() / "Waymark.dll";
    app.set_version_flag(
        "--version", [&defaultToolkit] { return versionText(defaultToolkit); },
        "Print the versions of the host, the toolkit beside it, Lua and SQLite");
    app.footer("Exit status: 0 success; 1 the command ran and found something (a test failed, no such category, "
               "a finding of dictionary --check, a change of review that lets more leave); "
               "2 bad input or failure, with one line on standard error.");

    auto* run = app.add_subcommand("run", "Run a session script");
    RunOptions runOptions;
    runOptions.toolkit = defaultToolkit;
    run->add_option("session", runOptions.session, "Session script")->required();
    run->add_option("--toolkit", runOptions.toolkit, "The toolkit library (default: Waymark.dll beside the host)");
    auto* profileOption = run->add_option(
        "--profile", runOptions.profile,
        "Profile directory, made when missing (default: a temporary one, removed at exit)");
    run->add_option("--catalog", runOptions.catalog, "Catalog database (default: a small embedded catalog)");
    auto* journalOption =
        run->add_option("--journal", runOptions.journal,
                        "Journal file (default: journal.jsonl in the profile; with a temporary profile, in the "
                        "current directory)");
    auto* appendOption = run->add_flag("--append", runOptions.append, "Add to the journal instead of starting it afresh");
    run->add_flag("--keep-profile", runOptions.keepProfile, "Keep the temporary profile and say where it is")
        ->excludes(profileOption);
    auto* forceOption =
        run->add_flag("--force", runOptions.force, "Write the journal over a file that holds something else");
    run->add_flag("--no-journal", runOptions.noJournal, "Record no journal (for timing, or when only the status matters)")
        ->excludes(journalOption)
        ->excludes(appendOption)
        ->excludes(forceOption);

    auto* test = app.add_subcommand("test", "Run a Lua test file, each case in a fresh process");
    TestRunOptions testOptions;
    testOptions.toolkit = defaultToolkit;
    test->add_option("file", testOptions.file, "Test file")->required();
    test->add_option("--toolkit", testOptions.toolkit, "The toolkit library");
    test->add_option("--catalog", testOptions.catalog, "Catalog database");
    test->add_option("--filter", testOptions.filter, "Run only cases whose name contains this text");
    test->add_flag("--keep", testOptions.keep, "Keep the temporary directory and say where it is");
    test->add_option("--case", testOptions.onlyCase)->group("");
    test->add_option("--profile", testOptions.profile)->group("");
    test->add_option("--journal", testOptions.journal)->group("");

    auto* cat = app.add_subcommand("catalog", "Write a sample catalog");
    long images = 2000;
    fs::path catalogOut;
    bool catalogForce = false;
    // Only digits: CLI11's own checks would take "1.5" as a number out of
    // range and "0x10" as 16.
    constexpr long kMostImages = 100000000;
    const CLI::Validator imageCount(
        [](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 9 &&
                                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits && std::stol(text) <= kMostImages) return {};
            return "'" + text + "' is not a whole number from 0 to " + std::to_string(kMostImages);
        },
        "0.." + std::to_string(kMostImages));
    cat->add_option("--images", images, "Number of images (default: 2000)")->check(imageCount);
    cat->add_option("--out", catalogOut, "Catalog file to write (replaced only once complete)")->required();
    cat->add_flag("--force", catalogForce, "Replace a file that is not a catalog");

    auto* show = app.add_subcommand("show", "Print a journal as a readable table");
    ShowOptions showOptions;
    show->add_option("journal", showOptions.journal, "Journal file (- for standard input)")->required();
    show->add_option("--category", showOptions.category, "Only this category");
    show->add_flag("--json", showOptions.json, "JSON instead of a table");

    auto* summary = app.add_subcommand("summary", "Summarise what left the machine");
    SummaryOptions summaryOptions;
    summary->add_option("journal", summaryOptions.journal, "Journal file (- for standard input)")->required();

    auto* dictionary = app.add_subcommand(
        "dictionary", "Write the data dictionary of what the toolkit sends, a journal's values as examples; or check a journal");
    DictionaryOptions dictionaryOptions;
    dictionaryOptions.toolkit = defaultToolkit.string();
    bool dictionaryForce = false;
    auto* dictionaryJournal = dictionary->add_option(
        "journal", dictionaryOptions.journal, "Journal file (- for standard input); without one, no examples");
    auto* dictionaryOut = dictionary->add_option("--out", dictionaryOptions.out, "File to write (default: standard output)");
    dictionary->add_flag("--force", dictionaryForce, "Replace a file that is not a data dictionary");
    dictionary->add_option("--toolkit", dictionaryOptions.toolkit,
                           "The toolkit whose definitions are read (default: Waymark.dll beside the host)");
    auto* dictionaryCheck = dictionary
        ->add_flag("--check", dictionaryOptions.check,
                   "Hold the journal to the definitions: one line per finding, exit status 1 for any")
        ->excludes(dictionaryOut)
        ->needs(dictionaryJournal);
    bool dictionaryJson = false;
    dictionary
        ->add_flag("--json", dictionaryJson,
                   "Write the definitions as JSON, for a reviewer's own tools (no journal is read)")
        ->excludes(dictionaryCheck)
        ->excludes(dictionaryJournal);

    auto* review = app.add_subcommand(
        "review", "What a toolkit would send that an older one did not, from both toolkits' definitions");
    ReviewOptions reviewOptions;
    reviewOptions.toolkit = defaultToolkit.string();
    review->add_option("old", reviewOptions.old, "The older toolkit, the one a reviewer approved")->required();
    review->add_option("--toolkit", reviewOptions.toolkit,
                       "The new toolkit (default: Waymark.dll beside the host)");
    review->add_option("--examples", reviewOptions.examples,
                       "A journal of the new toolkit, whose values the review sheet shows as examples");
    review->add_option("--out", reviewOptions.out, "Write the review sheet (Markdown) to this file too");
    review->add_flag("--force", reviewOptions.force, "Replace a file that is not a review sheet");

    auto* report = app.add_subcommand("report", "Write a session's report, one self-contained HTML page");
    waymark::report::ReportOptions reportOptions;
    fs::path reportOut;
    bool reportForce = false;
    report->add_option("journal", reportOptions.journal, "Journal file (- for standard input)")->required();
    report->add_option("--out", reportOut, "HTML file to write (default: standard output)");
    report->add_flag("--force", reportForce, "Replace a file that is not a session report");
    std::string reportToolkit = defaultToolkit.string();
    report->add_option("--toolkit", reportToolkit,
                       "The toolkit whose definitions describe the values (default: Waymark.dll beside the host)");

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
        if (*run) return runCommand(runOptions);
        if (*test) {
            testOptions.file = fs::absolute(testOptions.file);
            testOptions.toolkit = fs::absolute(testOptions.toolkit);
            if (!testOptions.catalog.empty()) testOptions.catalog = fs::absolute(testOptions.catalog);
            return runTestFile(testOptions);
        }
        if (*cat) return writeCatalog(catalogOut, images, catalogForce);
        if (*review) {
            if (reviewOptions.examples == waymark::journal::kStandardInput && !platform::readsStandardInputAsJournal())
                return fail("standard input cannot be read as a journal on this system");
            return reviewCommand(reviewOptions);
        }
        std::string* journal = *show      ? &showOptions.journal
                               : *summary ? &summaryOptions.journal
                               : *report  ? &reportOptions.journal
                                          : &dictionaryOptions.journal;
        if (*journal == waymark::journal::kStandardInput && !platform::readsStandardInputAsJournal())
            return fail("standard input cannot be read as a journal on this system");
        if (*show) {
            showOptions.colour = colourFor(STDOUT_FILENO);
            return showJournal(showOptions, std::cout, std::cerr);
        }
        if (*summary) {
            summaryOptions.colour = colourFor(STDOUT_FILENO);
            return summarizeJournal(summaryOptions, std::cout, std::cerr);
        }
        if (*report) return writeReport(reportOptions, reportToolkit, reportOut, reportForce);
        return writeDictionary(dictionaryOptions, dictionaryJson, dictionaryForce);
    } catch (const std::exception& e) {
        // Memory or the file system failing under a command still ends in
        // one line, not in an abort.
        return fail(std::string("failed: ") + e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(terminateBeforeMain);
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
