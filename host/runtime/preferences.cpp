#include "preferences.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host_platform.h"
#include "json_lua.h"

namespace waymark::host {

std::string Preferences::open(const std::filesystem::path& profile) {
    namespace fs = std::filesystem;
    file_ = profile / "preferences.json";
    values_ = nlohmann::json::object();
    keptInMemory_ = false;
    writeFailed_ = false;
    std::error_code ec;
    const fs::file_status status = fs::status(file_, ec);
    if (!fs::exists(status)) return {};
    // Something that is no regular file (a directory in its place) reads as
    // an unreadable file; so does one the user may not read.
    std::ifstream in;
    if (fs::is_regular_file(status)) in.open(file_, std::ios::binary);
    const bool readable = static_cast<bool>(in);
    if (readable) {
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            values_ = std::move(parsed);
            return {};
        }
    }
    // What the user had is kept: copied where it can be read, else moved
    // aside. When neither works the file is left alone and never written
    // over in this session.
    fs::path bad = file_;
    bad += ".bad";
    bool kept = false;
    if (readable) kept = fs::copy_file(file_, bad, fs::copy_options::overwrite_existing, ec);
    if (!kept) {
        fs::rename(file_, bad, ec);
        kept = !ec;
    }
    if (!kept) {
        keptInMemory_ = true;
        return "preferences " + file_.string() +
               " are unreadable and cannot be set aside; starting empty, changes are kept for this session only";
    }
    return "preferences " + file_.string() + " are unreadable; starting empty, the old file is kept as " +
           bad.string();
}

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

// A crash at any point of the save leaves either the old or the new file,
// never half of one (platform::replaceFileDurably).
// A session that writes often says so once when the file cannot be
// written, and again only after a write has succeeded in between.
std::string Preferences::save() {
    if (file_.empty() || keptInMemory_) return {};
    std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (!platform::replaceFileDurably(file_, text)) {
        if (writeFailed_) return {};
        writeFailed_ = true;
        return "cannot write preferences " + file_.string() + "; changes stay in memory until a write succeeds";
    }
    writeFailed_ = false;
    return {};
}

}  // namespace waymark::host
