/*
 * Words the reason a file is refused; the toolkit check passes on any reason from the readability
 * check, then judges by the first four bytes.
 */
#include "file_checks.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "host_platform.h"
#include "pe_resources.h"

namespace waymark::host {

namespace fs = std::filesystem;

std::string unreadableFileProblem(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) return ec.message();
    if (fs::is_directory(status)) return std::strerror(EISDIR);
    // Tested before the open below, which could block on a FIFO.
    if (!fs::is_regular_file(status)) return "it is not a regular file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::strerror(errno);
    return {};
}

std::string toolkitFileProblem(const fs::path& file, bool definitionsOnly) {
    if (std::string problem = unreadableFileProblem(file); !problem.empty()) return problem;
    std::ifstream in(file, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A shorter file keeps just what was read: two bytes leave a head of two, without zero
    // padding.
    head.resize(static_cast<std::size_t>(in.gcount()));
    // A prefix test; a magic longer than the four bytes read would match no file.
    if (head.rfind(platform::sharedLibraryMagic, 0) == 0) return {};
    if (looksLikePeImage(head)) {
        if (definitionsOnly) return {};
        return "it is a Windows library, of which this host reads only the definitions";
    }
    return "it is not a shared library";
}

}  // namespace waymark::host
