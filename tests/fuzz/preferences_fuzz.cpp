// Fuzz target: the preferences reader (Preferences::open), with the fuzzer's
// bytes as the profile's preferences.json. Whatever the file holds:
//   - a file the reader takes is left byte for byte as it was, and every
//     key it holds can be looked up;
//   - a file it refuses is set aside whole (preferences.json.bad holds the
//     very bytes) and the session starts empty, with a warning;
//   - what was read is written back on the next change in a form that reads
//     again with every key (a text the reader took but the writer cannot
//     hold would lose the profile at the next session).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "preferences.h"

namespace {

namespace fs = std::filesystem;
using waymark::host::Preferences;

// The profile of the run, made at the first input and removed at exit.
const fs::path& profile() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "waymark-fuzz-preferences-XXXXXX").string();
        WAYMARK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        static const fs::path made = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(made, ec);
        });
        return made;
    }();
    return dir;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = profile() / "preferences.json", bad = profile() / "preferences.json.bad";
    std::error_code ec;
    fs::remove(bad, ec);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        WAYMARK_FUZZ_CHECK(out.good());
    }

    std::set<std::string> keys;
    {
        Preferences preferences;
        const Preferences::Opened opened = preferences.open(profile(), 0);
        WAYMARK_FUZZ_CHECK(!opened.inUse);
        if (fs::exists(file)) {
            // Taken: as it was, every key there.
            WAYMARK_FUZZ_CHECK(opened.message.empty());
            WAYMARK_FUZZ_CHECK(contents(file) == bytes);
            WAYMARK_FUZZ_CHECK(!fs::exists(bad));
            const auto parsed = nlohmann::json::parse(bytes);
            for (const auto& [key, value] : parsed.items()) {
                WAYMARK_FUZZ_CHECK(preferences.find(key) != nullptr);
                keys.insert(key);
            }
        } else {
            // Refused: set aside whole.
            WAYMARK_FUZZ_CHECK(opened.message.find("unreadable") != std::string::npos);
            WAYMARK_FUZZ_CHECK(contents(bad) == bytes);
        }
        WAYMARK_FUZZ_CHECK(preferences.set("fuzz.written", 1).empty());
    }
    keys.insert("fuzz.written");

    // The next session reads all of it back.
    Preferences again;
    const Preferences::Opened reopened = again.open(profile(), 0);
    WAYMARK_FUZZ_CHECK(reopened.message.empty());
    for (const std::string& key : keys) WAYMARK_FUZZ_CHECK(again.find(key) != nullptr);
    return 0;
}
