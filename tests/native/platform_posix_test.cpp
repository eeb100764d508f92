// The POSIX platform layer: the registry as a directory tree, the executable's
// path and loading libraries (UTF-8 to UTF-16: utf8_to_utf16_test.cpp).
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform.h"
#include "test_support.h"

namespace waymark::native_test {
namespace {

class PlatformTest : public NativeTest {};

struct RegistryCase {
    const char* name;
    bool key;                            // the key directory exists
    std::optional<std::string> enabled;  // the value file's bytes, or no file
    platform::MachineValue expected;
};

TEST_F(PlatformTest, ReadsTheRegistryTree) {
    const RegistryCase cases[] = {
        {"zero", true, policyBytes(0), {true, true, 0}},
        {"one", true, policyBytes(1), {true, true, 1}},
        {"all bits", true, policyBytes(-1), {true, true, -1}},
        {"little-endian", true, std::string("\x01\x02\x03\x04", 4), {true, true, 0x04030201}},
        {"absent value", true, std::nullopt, {true, false, 0}},
        {"longer than 4 bytes", true, std::string(5, '\0'), {true, false, 0}},
        // A shorter value fills the low bytes of the zeroed buffer.
        {"two bytes", true, std::string("\x05\x01", 2), {true, true, 0x0105}},
        {"empty", true, std::string(), {true, true, 0}},
        {"missing key", false, std::nullopt, {false, false, 0}},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key)
            setPolicy(c.enabled);
        else
            removePolicyKey();
        expectPolicyRead(c.expected);
    }
}

TEST_F(PlatformTest, ReadsTheRegistryRootAtEveryCall) {
    setPolicy(policyBytes(7));
    EXPECT_EQ(platform::readMachineValue32(kPolicyKey, kPolicyValue).value, 7);
    ScopedEnv elsewhere(names::kRegistryRootVariable, (directory_ / "nowhere").c_str());
    EXPECT_FALSE(platform::readMachineValue32(kPolicyKey, kPolicyValue).keyOpened);
}

TEST_F(PlatformTest, AKeyThatIsAFileCannotBeOpened) {
    const auto key = policyKeyDirectory();
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key) << "not a key";
    EXPECT_FALSE(platform::readMachineValue32(kPolicyKey, kPolicyValue).keyOpened);
}

TEST_F(PlatformTest, ExecutablePathIsThisProcess) {
    const std::optional<std::u16string> path = platform::executablePath();
    ASSERT_TRUE(path);
    const std::filesystem::path expected = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(std::filesystem::path(*path), expected);
}

// Runs a copy of the probe from `directory`, with CorvanePIP.dll beside it,
// and returns what it printed.
std::string runProbeFrom(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    const auto copy = directory / "probe";
    std::filesystem::copy_file(EXECUTABLE_PATH_PROBE, copy);
    std::filesystem::copy_file(std::filesystem::path(WAYMARK_BIN_DIR) / "CorvanePIP.dll", directory / "CorvanePIP.dll");
    std::string output;
    FILE* pipe = popen(("'" + copy.string() + "'").c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    pclose(pipe);
    return output;
}

TEST_F(PlatformTest, ExecutablePathIsNotCutAt260Characters) {
    std::filesystem::path deep = directory_;
    while (deep.string().size() < 600) deep /= std::string(60, 'd');
    EXPECT_EQ(runProbeFrom(deep), (deep / "probe").string() + "\nloaded\n");
}

TEST_F(PlatformTest, ExecutablePathKeepsBytesThatAreNotUtf8) {
    // A Latin-1 directory name: each byte that is not UTF-8 travels as a lone
    // surrogate and comes back unchanged, so the library beside the
    // executable is still found.
    const auto latin1 = directory_ / "Oakm\xE8re";
    EXPECT_EQ(runProbeFrom(latin1), (directory_ / "Oakm\\udce8re" / "probe").string() + "\nloaded\n");
}

TEST(Libraries, LoadResolveRelease) {
    const std::u16string binDirectory = std::filesystem::path(WAYMARK_BIN_DIR).u16string();
    platform::LibraryHandle library = platform::loadLibraryAt(binDirectory + u"/CorvanePIP.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(platform::resolveEntryPoint(library, "CorvanePIPTerminate"), nullptr);
    EXPECT_EQ(platform::resolveEntryPoint(library, "CorvanePIPMissing"), nullptr);
    platform::releaseLibrary(library);
    EXPECT_EQ(platform::resolveEntryPoint(nullptr, "CorvanePIPTerminate"), nullptr);
    platform::releaseLibrary(nullptr);
}

TEST(Libraries, FailuresAreNull) {
    const std::u16string artifacts = std::filesystem::path(WAYMARK_TEST_ARTIFACTS).u16string();
    EXPECT_EQ(platform::loadLibraryAt(artifacts + u"/CorvanePIP-not-loadable.dll"), nullptr);
    EXPECT_EQ(platform::loadLibraryAt(artifacts + u"/Nothing.dll"), nullptr);
    EXPECT_EQ(platform::loadLibraryByName(u"Nothing.dll"), nullptr);
    // A bare name given as a path is not searched for.
    EXPECT_EQ(platform::loadLibraryAt(u"UsageJournal.dll"), nullptr);
}

TEST(Libraries, BareNameSearchesTheCallersRunPath) {
    // This test binary, like Waymark.dll, runs with $ORIGIN as its run path.
    platform::LibraryHandle library = platform::loadLibraryByName(u"UsageJournal.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(platform::resolveEntryPoint(library, "UTLogEvent"), nullptr);
    platform::releaseLibrary(library);
}

}  // namespace
}  // namespace waymark::native_test
