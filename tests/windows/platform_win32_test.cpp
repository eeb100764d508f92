// The Win32 platform layer, run under Wine: the machine registry, the
// executable's path, and loading libraries, including the search for a bare
// name that must leave out the current directory.
#include <windows.h>

#include "platform.h"
#include "test_support.h"

namespace waymark::native_test {
namespace {

std::u16string inDirectory(const std::filesystem::path& directory, const char16_t* file) {
    return (directory / file).u16string();
}

class Win32Platform : public NativeTest {};

struct RegistryCase {
    const char* name;
    bool key;                            // the key exists
    std::optional<std::string> enabled;  // the value's bytes, or no value
    DWORD type;                          // its registry type, which is not examined
    platform::MachineValue expected;
};

TEST_F(Win32Platform, ReadsTheMachineRegistry) {
    const RegistryCase cases[] = {
        {"zero", true, policyBytes(0), REG_BINARY, {true, true, 0}},
        {"one as a DWORD", true, policyBytes(1), REG_DWORD, {true, true, 1}},
        {"all bits", true, policyBytes(-1), REG_BINARY, {true, true, -1}},
        {"little-endian", true, std::string("\x01\x02\x03\x04", 4), REG_BINARY, {true, true, 0x04030201}},
        {"absent value", true, std::nullopt, REG_BINARY, {true, false, 0}},
        {"longer than 4 bytes", true, std::string(5, '\0'), REG_BINARY, {true, false, 0}},
        {"a string", true, std::string("1\0", 2), REG_SZ, {true, true, 0x31}},
        // A shorter value fills the low bytes of the zeroed buffer.
        {"two bytes", true, std::string("\x05\x01", 2), REG_BINARY, {true, true, 0x0105}},
        {"empty", true, std::string(), REG_BINARY, {true, true, 0}},
        {"missing key", false, std::nullopt, REG_BINARY, {false, false, 0}},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        removePolicyKey();
        if (c.key) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            if (c.enabled)
                RegSetValueExA(key, kPolicyValue, 0, c.type, reinterpret_cast<const BYTE*>(c.enabled->data()),
                               static_cast<DWORD>(c.enabled->size()));
            RegCloseKey(key);
        }
        expectPolicyRead(c.expected);
    }
}

TEST_F(Win32Platform, ExecutablePathIsThisProcess) {
    const std::optional<std::u16string> path = platform::executablePath();
    ASSERT_TRUE(path);
    wchar_t expected[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, expected, MAX_PATH);
    EXPECT_EQ(std::filesystem::path(*path), std::filesystem::path(expected));
    // The client cuts the directory at the platform's separator.
    EXPECT_NE(path->find(platform::pathSeparator), std::u16string::npos);
    EXPECT_EQ(platform::pathSeparator, u'\\');
}

TEST_F(Win32Platform, LoadsByFullPathResolvesAndReleases) {
    const std::filesystem::path bin(WAYMARK_BIN_DIR);
    platform::LibraryHandle library = platform::loadLibraryAt(inDirectory(bin, u"CorvanePIP.dll"));
    ASSERT_NE(library, nullptr);
    EXPECT_NE(platform::resolveEntryPoint(library, "CorvanePIPTerminate"), nullptr);
    EXPECT_EQ(platform::resolveEntryPoint(library, "CorvanePIPMissing"), nullptr);
    platform::releaseLibrary(library);

    const std::filesystem::path artifacts(WAYMARK_TEST_ARTIFACTS);
    EXPECT_EQ(platform::loadLibraryAt(inDirectory(artifacts, u"CorvanePIP-not-loadable.dll")), nullptr);
    EXPECT_EQ(platform::loadLibraryAt(inDirectory(artifacts, u"Nothing.dll")), nullptr);
    EXPECT_EQ(platform::loadLibraryByName(u"Nothing.dll"), nullptr);
}

TEST_F(Win32Platform, BareNameSearchesTheApplicationDirectoryButNotTheCurrentOne) {
    // A library planted in the current directory under a name that the
    // application's directory does not hold.
    const std::filesystem::path bin(WAYMARK_BIN_DIR);
    std::filesystem::copy_file(bin / "UsageJournal.dll", directory_ / "PlantedJournal.dll");
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(directory_.c_str()));

    platform::LibraryHandle planted = platform::loadLibraryByName(u"PlantedJournal.dll");
    // The plain search would have taken it: the case is real.
    HMODULE plain = LoadLibraryW(L"PlantedJournal.dll");
    // UsageJournal.dll sits beside this test executable, as beside the host.
    platform::LibraryHandle besideExecutable = platform::loadLibraryByName(u"UsageJournal.dll");

    SetCurrentDirectoryW(previous);
    EXPECT_EQ(planted, nullptr);
    EXPECT_NE(plain, nullptr);
    EXPECT_NE(besideExecutable, nullptr);
    EXPECT_NE(platform::resolveEntryPoint(besideExecutable, "UTLogEvent"), nullptr);
    platform::releaseLibrary(planted);
    platform::releaseLibrary(besideExecutable);
    if (plain != nullptr) FreeLibrary(plain);
}

}  // namespace
}  // namespace waymark::native_test
