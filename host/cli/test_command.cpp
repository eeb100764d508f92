// `waymark-host test FILE.lua`: runs a Lua test file, each case in a fresh
// process (host/testing).
#include "command_line.h"
#include "test_runner.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

CommandRunner declareTest(CLI::App& test, const CommandContext& context) {
    auto options = std::make_shared<TestRunOptions>();
    test.add_option("file", options->file, "Test file")->required();
    addToolkitOption(test, options->toolkit, context, "The toolkit library");
    test.add_option("--catalog", options->catalog, "Catalog database");
    test.add_option("--filter", options->filter, "Run only cases whose name contains this text");
    test.add_flag("--keep", options->keep, "Keep the temporary directory and say where it is");
    // What the runner hands the process of one case.
    test.add_option("--case", options->onlyCase)->group("");
    test.add_option("--profile", options->profile)->group("");
    test.add_option("--journal", options->journal)->group("");
    return [options] {
        options->file = fs::absolute(options->file);
        options->toolkit = fs::absolute(options->toolkit);
        if (!options->catalog.empty()) options->catalog = fs::absolute(options->catalog);
        return runTestFile(*options);
    };
}

}  // namespace waymark::host::cli
