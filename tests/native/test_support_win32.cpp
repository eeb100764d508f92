// Windows parts of the native tests' support: the policy key lives in the
// machine registry itself (Wine's, when the tests run under Wine).
#include <windows.h>

#include <cstdlib>
#include <random>

#include "test_support.h"

namespace waymark::native_test {

void setEnvironment(const char* name, const char* value) {
    // An empty value removes the variable.
    _putenv_s(name, value != nullptr ? value : "");
}

std::filesystem::path freshDirectory() {
    std::random_device device;
    std::mt19937_64 random(device() ^ GetCurrentProcessId() ^ GetTickCount64());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("waymark-native-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("no fresh temporary directory");
}

std::string executableDirectory() {
    wchar_t buffer[32768] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    const std::filesystem::path path(std::wstring(buffer, length));
    const std::u8string text = path.parent_path().u8string();
    return std::string(text.begin(), text.end());
}

void NativeTest::setPolicy(const std::optional<std::string>& enabled) {
    removePolicyKey();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (enabled) {
        // The raw bytes, as the POSIX tree holds them; the client does not
        // look at the type.
        EXPECT_EQ(RegSetValueExA(key, kPolicyValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(enabled->data()),
                                 static_cast<DWORD>(enabled->size())),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

void NativeTest::removePolicyKey() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPolicyKey); }

}  // namespace waymark::native_test
