// Fuzz target: the POSIX registry's value reader (readMachineValue32), with
// the fuzzer's bytes as the policy value. A value of at most four
// bytes reads as those bytes, little-endian, zero-filled above; a longer one
// cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_check.h"
#include "platform.h"
#include "shared_names.h"

namespace {

namespace fs = std::filesystem;

using waymark::names::kPolicyKey;
using waymark::names::kPolicyValue;

// The registry root of the run, made at the first input and removed at exit.
const fs::path& valueFile() {
    static const fs::path file = [] {
        std::string pattern = (fs::temp_directory_path() / "waymark-fuzz-registry-XXXXXX").string();
        WAYMARK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        static const fs::path root = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
        setenv(waymark::names::kRegistryRootVariable, root.c_str(), 1);
        std::string subkey = kPolicyKey;
        std::replace(subkey.begin(), subkey.end(), '\\', '/');
        const fs::path key = root / "HKEY_LOCAL_MACHINE" / subkey;
        fs::create_directories(key);
        return key / kPolicyValue;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(valueFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        WAYMARK_FUZZ_CHECK(out.good());
    }
    const waymark::platform::MachineValue value = waymark::platform::readMachineValue32(kPolicyKey, kPolicyValue);
    WAYMARK_FUZZ_CHECK(value.keyOpened);
    WAYMARK_FUZZ_CHECK(value.valueRead == (size <= 4));
    if (value.valueRead) {
        uint32_t expected = 0;
        for (size_t i = 0; i < size; ++i) expected |= uint32_t{data[i]} << (8 * i);
        WAYMARK_FUZZ_CHECK(static_cast<uint32_t>(value.value) == expected);
    }
    return 0;
}
