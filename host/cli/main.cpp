// waymark-host: the command-line front of the replacement host.
//   run SESSION.lua   runs a session script
//   test FILE.lua     runs a Lua test file, one process per case
//   catalog           writes a sample catalog
//   show JOURNAL      prints a journal as a readable table
//   summary JOURNAL   what left the machine, grouped
//   dictionary JOURNAL  writes the data dictionary of what the journal holds
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <CLI/CLI.hpp>

#include "sample_catalog.h"
#include "host.h"
#include "host_platform.h"
#include "data_dictionary.h"
#include "journal_summary.h"
#include "journal_view.h"
#include "test_runner.h"

namespace fs = std::filesystem;
using namespace waymark::host;

namespace {

int fail(const std::string& message) {
    std::cerr << "waymark-host: " << message << "\n";
    return 2;
}

fs::path freshProfile() { return platform::makeTemporaryDirectory("waymark-profile-"); }

int runSession(const fs::path& session, fs::path toolkit, fs::path profile, const fs::path& catalog,
               fs::path journal) {
    std::error_code ec;
    if (!fs::is_regular_file(session, ec)) return fail("no session file " + session.string());
    if (!fs::is_regular_file(toolkit, ec)) return fail("no toolkit library " + toolkit.string());
    if (!catalog.empty() && !fs::is_regular_file(catalog, ec)) return fail("no catalog " + catalog.string());
    if (profile.empty()) {
        profile = freshProfile();
        if (profile.empty()) return fail("cannot create a temporary profile");
    }
    fs::create_directories(profile, ec);
    if (!fs::is_directory(profile, ec)) return fail("cannot use profile directory " + profile.string());
    if (journal.empty()) journal = profile / "journal.jsonl";
    journal = fs::absolute(journal);
    platform::setEnvironment("WAYMARK_TRACE", journal.string().c_str());
    try {
        Host host(HostOptions{fs::absolute(toolkit), fs::absolute(profile),
                              catalog.empty() ? fs::path() : fs::absolute(catalog), journal});
        std::string error;
        if (!host.runFile(session, error)) {
            return fail("session " + session.string() + " failed: " + error.substr(0, error.find('\n')));
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The replacement host of the Waymark toolkit"};
    app.require_subcommand(1);
    // Options are "--name" on every platform, so that an absolute POSIX path
    // (as Wine passes it on) is never read as a Windows-style "/option".
    app.allow_windows_style_options(false);
    fs::path defaultToolkit = executableDirectory() / "Waymark.dll";

    auto* run = app.add_subcommand("run", "Run a session script");
    fs::path session, toolkit = defaultToolkit, profile, catalog, journal;
    run->add_option("session", session, "Session script")->required();
    run->add_option("--toolkit", toolkit, "The toolkit library (default: Waymark.dll beside the host)");
    run->add_option("--profile", profile, "Profile directory (default: a fresh temporary one)");
    run->add_option("--catalog", catalog, "Catalog database (default: a small embedded catalog)");
    run->add_option("--journal", journal, "Journal file (default: journal.jsonl in the profile)");

    auto* test = app.add_subcommand("test", "Run a Lua test file, each case in a fresh process");
    TestRunOptions testOptions;
    testOptions.toolkit = defaultToolkit;
    test->add_option("file", testOptions.file, "Test file")->required();
    test->add_option("--toolkit", testOptions.toolkit, "The toolkit library");
    test->add_option("--catalog", testOptions.catalog, "Catalog database");
    test->add_option("--filter", testOptions.filter, "Run only cases whose name contains this text");
    test->add_flag("--keep", testOptions.keep, "Keep the temporary directory");
    test->add_option("--case", testOptions.onlyCase)->group("");
    test->add_option("--profile", testOptions.profile)->group("");
    test->add_option("--journal", testOptions.journal)->group("");

    auto* cat = app.add_subcommand("catalog", "Write a sample catalog");
    long images = 2000;
    std::string out;
    cat->add_option("--images", images, "Number of images")->check(CLI::Range(0L, 100000000L));
    cat->add_option("--out", out, "Catalog file to write")->required();

    auto* show = app.add_subcommand("show", "Print a journal as a readable table");
    ShowOptions showOptions;
    show->add_option("journal", showOptions.journal, "Journal file")->required();
    show->add_option("--category", showOptions.category, "Only this category");
    show->add_flag("--json", showOptions.json, "JSON instead of a table");

    auto* summary = app.add_subcommand("summary", "Summarise what left the machine");
    SummaryOptions summaryOptions;
    summary->add_option("journal", summaryOptions.journal, "Journal file")->required();

    auto* dictionary = app.add_subcommand("dictionary", "Write the data dictionary of what a journal holds");
    DictionaryOptions dictionaryOptions;
    dictionary->add_option("journal", dictionaryOptions.journal, "Journal file (of the tour)")->required();
    dictionary->add_option("--out", dictionaryOptions.out, "File to write (default: standard output)");

    CLI11_PARSE(app, argc, argv);

    if (*run) return runSession(session, toolkit, profile, catalog, journal);
    if (*test) {
        testOptions.file = fs::absolute(testOptions.file);
        testOptions.toolkit = fs::absolute(testOptions.toolkit);
        if (!testOptions.catalog.empty()) testOptions.catalog = fs::absolute(testOptions.catalog);
        return runTestFile(testOptions);
    }
    if (*cat) return generateSampleCatalog(out, images, isatty(STDERR_FILENO) != 0, std::cerr);
    // The journal readers report a bad journal themselves; anything else that
    // goes wrong while reading one (memory, the file system) still ends in
    // one line, not in an abort.
    try {
        if (*show) {
            showOptions.colour = colourFor(STDOUT_FILENO);
            return showJournal(showOptions, std::cout, std::cerr);
        }
        if (*summary) {
            summaryOptions.colour = colourFor(STDOUT_FILENO);
            return summarizeJournal(summaryOptions, std::cout, std::cerr);
        }
        if (*dictionary) return writeDataDictionaryFile(dictionaryOptions, std::cout, std::cerr);
    } catch (const std::exception& e) {
        return fail(std::string("cannot read the journal: ") + e.what());
    }
    return 0;
}
