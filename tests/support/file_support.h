// Files for the host's tests: a fresh directory that goes with its object,
// and whole-file reads and writes.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace waymark::host {

// Gives a test a directory of its own and reads and writes whole files. A TempDir makes its
// directory when constructed, throws if it cannot, and removes it with its contents when
// destroyed, so its path is of use only while the object lives. It cannot be copied, since two
// owners would remove the same directory.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "waymark-files-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code ec;
        // Directories a case made read-only must be writable to be emptied.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Setting permissions follows a link, so without the second test a directory outside
            // the tree could be changed. The bits are added before the increment steps into the
            // directory.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces a file that exists; its directory must be there already.
inline void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

}  // namespace waymark::host
