// `waymark-host dictionary [JOURNAL]`: the data dictionary of what the
// toolkit sends, with the journal's values as examples; with --check, holds
// the journal to the toolkit's definitions; with --json, the definitions
// themselves (host/commands/data_dictionary.h, definitions_form.h).
#include <fstream>
#include <iostream>

#include "command_line.h"
#include "data_dictionary.h"
#include "definitions_form.h"
#include "messages.h"
#include "toolkit_declarations.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

namespace {

struct DictionaryOptions {
    std::string journal;
    std::string toolkit;  // the toolkit whose definitions are read
    ResultTarget target;
    bool check = false;
    bool json = false;
    unsigned threads = 0;  // addThreadsOption
};

// Only the first line is compared, and it must match the title exactly. The file is opened in
// binary, so on every system a carriage return before the line end would count as a difference.
bool startsAsDictionary(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return first == kDataDictionaryTitle;
}

// The first lines of what `dictionary --json` writes, by which it is known
// again (nlohmann's dump puts the fields in order, "format" first).
bool startsAsDefinitions(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // This matches only the layout that the two-space dump in writeDictionary gives: a lone brace,
    // then the format field with its comma. The same JSON on a single line is not recognized, so a
    // change to that indent must be made here too.
    return first == "{" && second == std::string("  \"format\": \"") + kDefinitionsFormat + "\",";
}

// The definitions are read before any output is opened, so a toolkit that cannot be read leaves
// the target alone. The JSON form returns first and never touches the journal or the thread count.
int writeDictionary(const DictionaryOptions& options) {
    if (options.json) {
        ToolkitDefinitions read;
        std::string error;
        if (!readToolkitDefinitions(options.toolkit, read, error)) return fail(error);
        return writeResult(options.target, "definitions file", startsAsDefinitions, [&](std::ostream& out) {
            // With the replace handler, a string holding invalid UTF-8 is written with replacement
            // characters; the default handler would throw in the middle of the output.
            out << read.form.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            return kSucceeded;
        });
    }
    Definitions definitions;
    std::string error;
    if (!readToolkitDefinitions(options.toolkit, definitions, error)) return fail(error);
    const unsigned threads = readingThreads(options.threads);
    // A check bypasses writeResult: findings go straight to standard output, and the result of
    // checkJournal becomes the exit status.
    if (options.check) return checkJournal(definitions, options.journal, std::cout, std::cerr, threads);
    return writeResult(options.target, "data dictionary", startsAsDictionary, [&](std::ostream& out) {
        return writeDataDictionary(definitions, options.journal, out, std::cerr, threads);
    });
}

}  // namespace

CommandRunner declareDictionary(CLI::App& dictionary, const CommandContext& context) {
    auto options = std::make_shared<DictionaryOptions>();
    // The option pointers are kept because the rules for --check and --json below refer to them,
    // so those options must be added first.
    CLI::Option* journal = addJournalArgument(dictionary, options->journal,
                                              "Journal file (- for standard input); without one, no examples");
    CLI::Option* out = dictionary.add_option("--out", options->target.out, "File to write (default: standard output)");
    addForceOption(dictionary, options->target.force, "Replace a file that is not a data dictionary");
    addToolkitOption(dictionary, options->toolkit, context,
                     "The toolkit whose definitions are read (default: Waymark.dll beside the host)");
    // CLI11 enforces these rules while parsing: --check without a journal, or together with --out,
    // is a usage error and the runner is never reached.
    CLI::Option* check =
        dictionary
            .add_flag("--check", options->check,
                      "Hold the journal to the definitions: one line per finding, exit status 1 for any")
            ->excludes(out)
            ->needs(journal);
    CLI::Option* threads = addThreadsOption(dictionary, options->threads);
    // The target and toolkit options stay usable with --json, so `--json --out FILE` is valid,
    // while `--json --threads 4` is refused.
    dictionary
        .add_flag("--json", options->json,
                  "Write the definitions as JSON, for a reviewer's own tools (no journal is read)")
        ->excludes(check)
        ->excludes(journal)
        ->excludes(threads);
    return [options] {
        // This comes before the toolkit is loaded, so a journal that cannot be read from standard
        // input fails at once. With no journal named the text is empty, and the run goes on.
        if (const int refused = refuseUnreadableStandardInput(options->journal); refused >= 0) return refused;
        return writeDictionary(*options);
    };
}

}  // namespace waymark::host::cli
