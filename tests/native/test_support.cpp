#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace waymark::native_test {

namespace {

std::filesystem::path freshDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "waymark-native-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

NativeTest::NativeTest()
    : directory_(freshDirectory()),
      journalPath_(directory_ / "journal.jsonl"),
      registryRoot_(directory_ / "registry"),
      trace_("WAYMARK_TRACE", journalPath_.c_str()),
      registry_("WAYMARK_REGISTRY_ROOT", registryRoot_.c_str()) {}

NativeTest::~NativeTest() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void NativeTest::setPolicy(const std::optional<std::string>& enabled) {
    removePolicyKey();
    const auto key = registryRoot_ / "HKEY_LOCAL_MACHINE/SOFTWARE/Policies/Corvane/CPIPKX";
    std::filesystem::create_directories(key);
    if (enabled) std::ofstream(key / "enabled", std::ios::binary) << *enabled;
}

void NativeTest::removePolicyKey() { std::filesystem::remove_all(registryRoot_); }

std::vector<std::string> NativeTest::journalLines() const {
    std::vector<std::string> lines;
    std::ifstream in(journalPath_, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<nlohmann::json> NativeTest::journal() const {
    std::vector<nlohmann::json> records;
    for (const std::string& line : journalLines()) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(record.is_object()) << "not a JSON object: " << line;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<nlohmann::json> NativeTest::calls(const std::string& lib, const std::string& fn) const {
    std::vector<nlohmann::json> found;
    for (nlohmann::json& record : journal()) {
        if (record.value("lib", "") == lib && (fn.empty() || record.value("fn", "") == fn))
            found.push_back(std::move(record));
    }
    return found;
}

std::string policyBytes(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

}  // namespace waymark::native_test
