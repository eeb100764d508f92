// What the toolkit declares it sends and listens to (host.declarations()),
// read by loading the toolkit into a host without starting it: nothing is
// subscribed, sent or written, and the profile is a temporary one.
#pragma once
#include <filesystem>
#include <string>

#include "report_definitions.h"

namespace waymark::host::cli {

// Returns false with one line in `error` when the toolkit cannot be loaded
// or its declarations cannot be read.
bool readToolkitDefinitions(const std::filesystem::path& toolkit, Definitions& out, std::string& error);

}  // namespace waymark::host::cli
