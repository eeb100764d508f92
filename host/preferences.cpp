/*
 * Holds one profile's preferences as a JSON object in memory and writes the whole object out after
 * each change. Opening a profile sets the path and loads the values; until then lookups find
 * nothing and changes stay in memory, since saving without a path does nothing and reports no
 * warning.
 */
#include "preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "json_lua.h"

namespace waymark::host {

std::string Preferences::open(const std::filesystem::path& profile) {
    file_ = profile / "preferences.json";
    values_ = nlohmann::json::object();
    std::ifstream in(file_, std::ios::binary);
    // A file that cannot be opened counts as a new profile: empty, without a warning.
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    // Valid JSON that is not an object, such as [1], is treated as unreadable too.
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return {};
    }
    std::filesystem::path bad = file_;
    bad += ".bad";
    std::error_code ec;
    std::filesystem::copy_file(file_, bad, std::filesystem::copy_options::overwrite_existing, ec);
    return "preferences " + file_.string() + " are unreadable; starting empty, the old file is kept as " +
           bad.string();
}

// The pointer leads into the stored values, so do not hold it across a set or open.
const nlohmann::json* Preferences::find(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

std::string Preferences::set(const std::string& key, nlohmann::json value) {
    if (value.is_null())
        values_.erase(key);
    else
        values_[key] = std::move(value);
    return save();
}

// Write a temporary file, flush it to disk, then rename it over the old one:
// a crash at any point leaves either the old or the new file, never half of one.
std::string Preferences::save() {
    if (file_.empty()) return {};
    // Same directory as the target, so the rename stays within one file system.
    std::filesystem::path temporary = file_;
    temporary += ".tmp";
    std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        const char* p = text.data();
        size_t left = text.size();
        while (ok && left > 0) {
            // A write may take fewer bytes than asked, hence the loop.
            ssize_t n = ::write(fd, p, left);
            ok = n > 0;
            if (ok) {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        // The call stands before "&& ok" so that sync and close run even after a failed write.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    if (ok) ok = std::rename(temporary.c_str(), file_.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        return "cannot write preferences " + file_.string() + "; the change is kept for this session only";
    }
    int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace waymark::host
