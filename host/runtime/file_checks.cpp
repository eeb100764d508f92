/*
 * Looks at a file in steps, from its status to a trial open to its leading bytes, and returns the
 * text of the first step that fails.
 */
#include "file_checks.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "host_platform.h"

namespace waymark::host {

namespace fs = std::filesystem;

std::string unreadableFileProblem(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) return ec.message();
    if (fs::is_directory(status)) return std::strerror(EISDIR);
    // The status follows symbolic links, so a link to a regular file passes.
    if (!fs::is_regular_file(status)) return "it is not a regular file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::strerror(errno);
    return {};
}

std::string toolkitFileProblem(const fs::path& file) {
    if (std::string problem = unreadableFileProblem(file); !problem.empty()) return problem;
    std::ifstream in(file, std::ios::binary);
    std::string head(platform::sharedLibraryMagic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the magic fails the read itself, so `!in` refuses it before the
    // comparison.
    if (!in || head != platform::sharedLibraryMagic) return "it is not a shared library";
    return {};
}

}  // namespace waymark::host
