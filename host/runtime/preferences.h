// The per-user preferences of one profile: a JSON object in
// <profile>/preferences.json, rewritten atomically on every change.
#pragma once
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace waymark::host {

class Preferences {
public:
    // Reads the file if there is one. A file that cannot be read or parsed
    // is kept as preferences.json.bad (a copy, or the file itself moved
    // aside) and the profile starts empty; when it cannot be kept either,
    // it is never written over and changes stay in memory. The returned
    // warning (empty when all is well) says which in one line.
    std::string open(const std::filesystem::path& profile);

    const nlohmann::json* find(const std::string& key) const;
    // Stores or (for null) removes the key and writes the file. Returns a
    // one-line warning at the first write that fails (not again until one
    // has succeeded); the value is kept in memory for the rest of the
    // session either way, and the next successful write stores it too.
    std::string set(const std::string& key, nlohmann::json value);

private:
    std::string save();

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    bool keptInMemory_ = false;  // the unreadable file could not be set aside
    bool writeFailed_ = false;   // the last write failed and was warned about
};

}  // namespace waymark::host
