// The per-user preferences of one profile: a JSON object in
// <profile>/preferences.json, rewritten atomically on every change.
#pragma once
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace waymark::host {

class Preferences {
public:
    // Reads the file if there is one. A file that cannot be parsed is kept
    // beside it as preferences.json.bad and the profile starts empty; the
    // returned warning (empty when all is well) says so in one line.
    std::string open(const std::filesystem::path& profile);

    const nlohmann::json* find(const std::string& key) const;
    // Stores or (for null) removes the key and writes the file. Returns a
    // one-line warning when the file cannot be written; the value is kept in
    // memory for the rest of the session either way.
    std::string set(const std::string& key, nlohmann::json value);

private:
    std::string save();

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace waymark::host
