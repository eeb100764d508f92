// What the toolkit declares it sends and listens to (host.declarations()),
// read by loading the toolkit into a host without starting it: nothing is
// subscribed, sent or written, and the profile is a temporary one.
#pragma once
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "report_definitions.h"

namespace waymark::host::cli {

// What one toolkit declares.
struct ToolkitDefinitions {
    bool declared = false;   // false: it holds no definitions (a build from before they existed)
    nlohmann::json form;     // definitionsForm(): the definitions as plain JSON
    Definitions definitions; // the same, as the dictionary reads them
};

// Returns false with one line in `error` when the toolkit cannot be loaded
// or its declarations cannot be read; a toolkit that declares nothing is
// read, with `declared` false.
bool readToolkit(const std::filesystem::path& toolkit, ToolkitDefinitions& out, std::string& error);

// The version of the toolkit as its manifest "INFO.LUA" gives it
// ("major.minor.revision.build"), read from the library's resources without
// starting the toolkit; false with the reason in `error`.
bool manifestVersion(const std::filesystem::path& toolkit, std::string& version, std::string& error);
// The same for `--version`: "1.0.0.1 (the manifest of PATH)", or
// "unknown (WHY)", so that a toolkit from another build shows as such.
std::string toolkitVersion(const std::filesystem::path& toolkit);

// The same for a toolkit that must declare its definitions: one that
// declares nothing is an error too.
bool readToolkitDefinitions(const std::filesystem::path& toolkit, ToolkitDefinitions& out, std::string& error);
bool readToolkitDefinitions(const std::filesystem::path& toolkit, Definitions& out, std::string& error);

}  // namespace waymark::host::cli
