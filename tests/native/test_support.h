// What the native tests share: a fresh journal and registry root per test,
// and readers of what the stand-ins recorded.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace waymark::native_test {

// Sets (or, for null, unsets) an environment variable for the life of the
// object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Each test gets its own directory with the journal (WAYMARK_TRACE) and the
// registry root (WAYMARK_REGISTRY_ROOT, without the policy key at first);
// CORVANEPIP_NOTICE_SHOWN is unset.
class NativeTest : public ::testing::Test {
protected:
    NativeTest();
    ~NativeTest() override;

    // Creates the policy key; with bytes, also the value "enabled" holding
    // them. Replaces what was there.
    void setPolicy(const std::optional<std::string>& enabled);
    void removePolicyKey();

    // Every journal line, parsed; a line that is not a JSON object fails the
    // test.
    std::vector<nlohmann::json> journal() const;
    // The raw journal lines, without their newlines.
    std::vector<std::string> journalLines() const;
    // The records of `lib` (and `fn`, when given), in order.
    std::vector<nlohmann::json> calls(const std::string& lib, const std::string& fn = "") const;

    std::filesystem::path directory_;
    std::filesystem::path journalPath_;
    std::filesystem::path registryRoot_;

private:
    ScopedEnv trace_;
    ScopedEnv registry_;
    ScopedEnv notice_{"CORVANEPIP_NOTICE_SHOWN", nullptr};
};

// The policy value "enabled" as the 4 little-endian bytes of `value`.
std::string policyBytes(int32_t value);

}  // namespace waymark::native_test
