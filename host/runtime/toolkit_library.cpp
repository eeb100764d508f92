// What loading the toolkit is on every platform (see toolkit_library.h); the
// platform's part is open(), in toolkit_library_PLATFORM.cpp.
#include "toolkit_library.h"

#include "file_checks.h"

namespace waymark::host {

bool ToolkitLibrary::load(const std::filesystem::path& path, std::string& error) {
    if (handle_) return true;
    std::string reason = toolkitFileProblem(path);
    if (reason.empty() && open(path, reason)) {
        failure_.clear();
        return true;
    }
    failure_ = "cannot load the toolkit " + path.string() + ": " + reason;
    error = failure_;
    return false;
}

}  // namespace waymark::host
