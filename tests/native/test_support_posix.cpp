// POSIX parts of the native tests' support: the registry is a directory tree
// under the test's registry root (native/platform.h).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "test_support.h"

namespace waymark::native_test {

void setEnvironment(const char* name, const char* value) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::filesystem::path freshDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "waymark-native-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the created directory's path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string executableDirectory() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

std::filesystem::path NativeTest::policyKeyDirectory() const {
    std::string key = kPolicyKey;
    // Each backslash in the key becomes a directory separator, so a key A\B is the directory A/B
    // under the hive's name.
    std::replace(key.begin(), key.end(), '\\', '/');
    return registryRoot_ / "HKEY_LOCAL_MACHINE" / key;
}

void NativeTest::setPolicy(const std::optional<std::string>& enabled) {
    removePolicyKey();
    const auto key = policyKeyDirectory();
    std::filesystem::create_directories(key);
    // The temporary stream closes at the end of the statement, so the bytes can be read once this
    // returns. Without a value the key exists but is empty.
    if (enabled) std::ofstream(key / kPolicyValue, std::ios::binary) << *enabled;
}

void NativeTest::removePolicyKey() {
    std::error_code ignored;
    // Removes the whole registry root, not just the key; a root that does not exist is no error.
    std::filesystem::remove_all(registryRoot_, ignored);
}

}  // namespace waymark::native_test
