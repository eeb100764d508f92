// What the native tests share: a fresh journal and registry root per test,
// and readers of what the stand-ins recorded.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform.h"
#include "shared_names.h"

namespace waymark::native_test {

// The machine policy's key under HKEY_LOCAL_MACHINE, and its value.
using names::kPolicyKey;
using names::kPolicyValue;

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

// Each test gets its own directory with the journal (names::kJournalVariable)
// and the registry root (names::kRegistryRootVariable, without the policy key
// at first); names::kNoticeShownVariable is unset.
class NativeTest : public ::testing::Test {
protected:
    NativeTest();
    ~NativeTest() override;

    // Creates the policy key; with bytes, also the policy value holding
    // them. Replaces what was there. On POSIX the key lives under
    // registryRoot_, on Windows in the machine registry.
    void setPolicy(const std::optional<std::string>& enabled);
    void removePolicyKey();
    // POSIX: the directory that is the policy key.
    std::filesystem::path policyKeyDirectory() const;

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
    ScopedEnv journal_;
    ScopedEnv oldJournal_{names::kOldJournalVariable, nullptr};
    ScopedEnv registry_;
    ScopedEnv notice_{names::kNoticeShownVariable, nullptr};
};

// The policy value as the 4 little-endian bytes of `value`.
std::string policyBytes(int32_t value);

// Reads the policy value through the platform layer and expects
// `expected` (its value only where it was read).
void expectPolicyRead(const platform::MachineValue& expected);

// Platform parts (test_support_posix.cpp, test_support_win32.cpp).
// Sets `name` to `value`, or unsets it for null.
void setEnvironment(const char* name, const char* value);
// A fresh, empty directory under the system's temporary directory.
std::filesystem::path freshDirectory();
// The directory of this test executable, in the platform's own form, as the
// improvement-program client reports it (UTF-8).
std::string executableDirectory();

}  // namespace waymark::native_test
