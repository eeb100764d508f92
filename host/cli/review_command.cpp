// `waymark-host review OLD_TOOLKIT`: what the toolkit would send that
// OLD_TOOLKIT did not, from both toolkits' definitions
// (host/commands/toolkit_review.h).
#include <fstream>
#include <iostream>
#include <sstream>

#include "command_line.h"
#include "data_dictionary.h"
#include "messages.h"
#include "toolkit_declarations.h"
#include "toolkit_review.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

namespace {

// Compares the definitions of an older toolkit with those of the current one and reports the
// result as lines, with a review sheet on request. The runner from declareReview() hands the
// parsed options to reviewCommand(), which reads both toolkits, collects example values from a
// journal if one is named, and passes two sides to reviewToolkits(). The exit status is the
// review's own unless reading or writing fails first.
struct ReviewOptions {
    std::string old;
    std::string toolkit;
    std::string examples;
    ResultTarget target;
};

// The whole first line must equal the title; a line that merely begins with it does not count.
bool startsAsReviewSheet(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return first == kReviewSheetTitle;
}

// The toolkit's name in the sheet: its version, which is the same wherever
// the file lies (the sheet of a release is reproducible).
std::string nameOf(const std::string& toolkit) {
    std::string version, error;
    // A version that cannot be read is no failure here: the error is dropped and the file name
    // stands in, "Waymark.dll" for "old/Waymark.dll".
    return manifestVersion(toolkit, version, error) ? version : fs::path(toolkit).filename().string();
}

int reviewCommand(const ReviewOptions& options) {
    ToolkitDefinitions old, now;
    std::string error;
    if (!readToolkit(options.old, old, error)) return fail(error);
    if (!readToolkitDefinitions(options.toolkit, now, error)) return fail(error);
    std::vector<DefinitionExamples> examples;
    // Without --examples the list stays empty and the review goes on. The journal is matched
    // against the new toolkit's definitions, not the old one's.
    if (!options.examples.empty() && !journalExamples(now.definitions, options.examples, examples, std::cerr))
        return kFailed;
    // Both sides hold pointers into `old` and `now`, which must outlive them.
    const ReviewSide oldSide{options.old, nameOf(options.old), old.declared, &old.form, &old.definitions};
    const ReviewSide newSide{options.toolkit, nameOf(options.toolkit), true, &now.form, &now.definitions};
    if (options.target.out.empty()) return reviewToolkits(oldSide, newSide, examples, std::cout, nullptr);
    // The lines go to standard output once the sheet is in place.
    std::ostringstream lines;
    // Kept apart from the result of the writing, so that findings are not taken for a failed
    // write. If the review returns 1, the callback still returns 0, the lines are printed and 1 is
    // returned at the end.
    int status = kSucceeded;
    const int written = writeResult(options.target, "review sheet", startsAsReviewSheet, [&](std::ostream& out) {
        status = reviewToolkits(oldSide, newSide, examples, lines, &out);
        return kSucceeded;
    });
    // The collected lines are dropped when the sheet could not be written.
    if (written != kSucceeded) return written;
    std::cout << lines.str();
    return status;
}

}  // namespace

CommandRunner declareReview(CLI::App& review, const CommandContext& context) {
    // The runner's copy of this pointer keeps the fields alive that the parser fills later.
    auto options = std::make_shared<ReviewOptions>();
    review.add_option("old", options->old, "The older toolkit, the one a reviewer approved")->required();
    addToolkitOption(review, options->toolkit, context, "The new toolkit (default: Waymark.dll beside the host)");
    review.add_option("--examples", options->examples,
                      "A journal of the new toolkit, whose values the review sheet shows as examples");
    addResultOptions(review, options->target, "Write the review sheet (Markdown) to this file too", "review sheet");
    return [options] {
        if (const int refused = refuseUnreadableStandardInput(options->examples); refused >= 0) return refused;
        return reviewCommand(*options);
    };
}

}  // namespace waymark::host::cli
