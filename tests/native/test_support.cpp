// What the native tests share; what differs between the platforms (the
// environment, temporary directories, the machine registry) is in
// test_support_posix.cpp and test_support_win32.cpp.
#include "test_support.h"

#include <cstdlib>
#include <fstream>

namespace waymark::native_test {

// Gives each test its own directory and points the journal and registry variables into it, then
// reads back what was recorded there. ScopedEnv saves a variable, changes it and restores it on
// destruction; the fixture holds several, so they restore after its destructor body has deleted
// the directory. The readers build on each other: raw lines, parsed records, then records filtered
// by library and function.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setting the variable may invalidate the pointer from getenv.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    setEnvironment(name, value);
}

ScopedEnv::~ScopedEnv() { setEnvironment(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }

NativeTest::NativeTest()
    : directory_(freshDirectory()),
      journalPath_(directory_ / "journal.jsonl"),
      registryRoot_(directory_ / "registry"),
      journal_(names::kJournalVariable, journalPath_.string().c_str()),
      registry_(names::kRegistryRootVariable, registryRoot_.string().c_str()) {
    // On Windows the key lives outside the fresh directory, so an earlier run's key could still be
    // there.
    removePolicyKey();
}

NativeTest::~NativeTest() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    removePolicyKey();
}

std::vector<std::string> NativeTest::journalLines() const {
    std::vector<std::string> lines;
    // Binary mode keeps a carriage return visible on Windows; a missing journal yields no lines.
    std::ifstream in(journalPath_, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<nlohmann::json> NativeTest::journal() const {
    std::vector<nlohmann::json> records;
    for (const std::string& line : journalLines()) {
        // Without exceptions, a malformed line becomes a discarded value, which fails the check
        // below while reading goes on.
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

void expectPolicyRead(const platform::MachineValue& expected) {
    const platform::MachineValue read = platform::readMachineValue32(kPolicyKey, kPolicyValue);
    EXPECT_EQ(read.keyOpened, expected.keyOpened);
    EXPECT_EQ(read.valueRead, expected.valueRead);
    if (expected.valueRead) {
        EXPECT_EQ(read.value, expected.value);
    }
}

std::string policyBytes(int32_t value) {
    // Shifting unsigned bits gives the same order on any host: 258 becomes 02 01 00 00, and -2
    // becomes FE FF FF FF.
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
            static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

}  // namespace waymark::native_test
