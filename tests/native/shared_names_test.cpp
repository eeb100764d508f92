// The README names what include/waymark/shared_names.h defines, as it defines it.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shared_names.h"

namespace waymark::native_test {
namespace {

std::string readme() {
    std::ifstream in(WAYMARK_README, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withSlashes(std::string key) {
    for (char& c : key) c = c == '\\' ? '/' : c;
    return key;
}

std::string hexadecimal(uintptr_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIXPTR, value);
    return text;
}

TEST(SharedNames, TheReadmeSaysWhatTheHeaderDefines) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty()) << WAYMARK_README;
    const std::string key = names::kPolicyKey;
    const std::string quoted[][2] = {
        {"the journal variable", std::string("`") + names::kJournalVariable + "`"},
        {"the journal variable's old name", std::string("`") + names::kOldJournalVariable + "`"},
        {"the registry root variable", std::string("`") + names::kRegistryRootVariable + "`"},
        {"the notice variable", std::string("`") + names::kNoticeShownVariable + "`"},
        {"the policy key", "`HKEY_LOCAL_MACHINE\\" + key + "`"},
        {"the policy key's directory", "`<root>/HKEY_LOCAL_MACHINE/" + withSlashes(key) + "`"},
        {"the policy value", std::string("its value\n`") + names::kPolicyValue + "` is the file `" +
                                 names::kPolicyValue + "`"},
        {"the resources' language", "language " + std::to_string(names::kResourceLanguage) + ")"},
    };
    for (const auto& [what, expected] : quoted) {
        EXPECT_NE(text.find(expected), std::string::npos) << what << ": the README lacks " << expected;
    }
    // The configure key's row names the default that GetMainWindow() answers.
    const size_t row = text.find("\n| `mainWindow` |");
    ASSERT_NE(row, std::string::npos) << "the README has no row of the configure key mainWindow";
    const std::string line = text.substr(row + 1, text.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(hexadecimal(names::kDefaultMainWindow)), std::string::npos) << line;
}

}  // namespace
}  // namespace waymark::native_test
