// `waymark-host catalog --out FILE`: writes a sample catalog, replaced only
// once complete.
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "catalog_check.h"
#include "command_line.h"
#include "messages.h"
#include "sample_catalog.h"

namespace waymark::host::cli {

namespace fs = std::filesystem;

namespace {

// Both fields are bound to options by declareCatalog, so 2000 images is what a line without
// --images gets, and writeCatalog reads them only after parsing.
struct CatalogOptions {
    long images = 2000;
    ResultTarget target;
};

// The sample is written to the path that OutputFile hands out, not to the name given in --out.
// Each failure returns before publish, so a half-written catalog never takes the place of the
// target.
int writeCatalog(const CatalogOptions& options) {
    OutputFile out(options.target.out, "catalog");
    std::string error;
    if (!out.open(options.target.force, [](const fs::path& file) { return catalogFileProblem(file).empty(); }, error))
        return fail(error);
    // The bar is drawn only when standard error is a terminal, so a log that captures it is not
    // filled with progress output.
    const std::string problem =
        writeSampleCatalog(out.path().string(), options.images, isatty(STDERR_FILENO) != 0, std::cerr);
    if (!problem.empty()) return fail("cannot write the catalog " + options.target.out.string() + ": " + problem);
    if (!out.publish(error)) return fail(error);
    return kSucceeded;
}

}  // namespace

CommandRunner declareCatalog(CLI::App& catalog, const CommandContext&) {
    // Shared ownership keeps the options alive after this function returns: CLI11 writes into them
    // while parsing, and the returned runner reads them later.
    auto options = std::make_shared<CatalogOptions>();
    // Only digits: CLI11's own checks would take "1.5" as a number out of
    // range and "0x10" as 16.
    constexpr long kMostImages = 100000000;
    const CLI::Validator imageCount(
        [](std::string& text) -> std::string {
            // The length is tested before std::stol runs, so the number fits even a 32-bit long
            // and cannot overflow. "100000001" has nine digits and gets as far as the comparison,
            // which refuses it; an empty text is refused by its own test, since all_of holds for
            // no characters.
            const bool digits = !text.empty() && text.size() <= 9 &&
                                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits && std::stol(text) <= kMostImages) return {};
            return "'" + text + "' is not a whole number from 0 to " + std::to_string(kMostImages);
        },
        "0.." + std::to_string(kMostImages));
    catalog.add_option("--images", options->images, "Number of images (default: 2000)")->check(imageCount);
    addResultOptions(catalog, options->target, "Catalog file to write (replaced only once complete)", "catalog")
        ->required();
    return [options] { return writeCatalog(*options); };
}

}  // namespace waymark::host::cli
