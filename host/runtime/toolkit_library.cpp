// What loading the toolkit is on every platform (see toolkit_library.h); the
// platform's part is open(), in toolkit_library_PLATFORM.cpp.
#include "toolkit_library.h"

#include "file_checks.h"

#include <fstream>
#include <iterator>

namespace waymark::host {

bool ToolkitLibrary::load(const std::filesystem::path& path, std::string& error, bool definitionsOnly) {
    // Once something is loaded, a call with another path also returns true without looking at that
    // path; unload() has to come first.
    if (loaded()) return true;
    std::string reason = toolkitFileProblem(path, definitionsOnly);
    // The second check is the strict one: a file accepted only because of definitionsOnly skips
    // open() with reason still empty, which leads to readResources() below. A failed open() fills
    // reason and so rules that fallback out.
    if (reason.empty() && toolkitFileProblem(path).empty() && open(path, reason)) {
        failure_.clear();
        return true;
    }
    // A Windows library where this host cannot load one.
    if (reason.empty() && readResources(path, reason)) {
        failure_.clear();
        return true;
    }
    failure_ = "cannot load the toolkit " + path.string() + ": " + reason;
    error = failure_;
    return false;
}

bool ToolkitLibrary::readResources(const std::filesystem::path& path, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        reason = "it cannot be read";
        return false;
    }
    if (!readPeResources(image, peResources_, reason)) {
        // Drops entries stored before the failure, so peResource() cannot find them.
        peResources_.clear();
        reason = "its resources cannot be read: " + reason;
        return false;
    }
    // Makes loaded() true although handle_ and entry_ stay null.
    resourcesOnly_ = true;
    return true;
}

// The pointer goes into peResources_, so it dies when unload() clears that vector.
const PeResource* ToolkitLibrary::peResource(std::string_view type, std::string_view name, unsigned language) const {
    for (const PeResource& r : peResources_) {
        if (r.type == type && r.name == name && r.language == language) return &r;
    }
    return nullptr;
}

}  // namespace waymark::host
