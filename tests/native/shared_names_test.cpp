// The documents (the README and docs/*.md) name what
// include/waymark/shared_names.h defines, as it defines it.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "shared_names.h"

namespace waymark::native_test {
namespace {

// The README and every document under docs/, one after the other.
std::string readme() {
    const std::filesystem::path source = WAYMARK_SOURCE_DIR;
    std::vector<std::filesystem::path> files = {source / "README.md"};
    // The iterator gives files in no set order and throws if the directory is missing, so the
    // checks must not depend on which document comes first.
    for (const auto& entry : std::filesystem::directory_iterator(source / "docs"))
        if (entry.path().extension() == ".md") files.push_back(entry.path());
    std::stringstream text;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // The newline keeps the last line of one document apart from the first of the next, which
        // a search for a row at the start of a line relies on.
        text << in.rdbuf() << "\n";
    }
    return text.str();
}

std::string withSlashes(std::string key) {
    for (char& c : key) c = c == '\\' ? '/' : c;
    return key;
}

// The digits are upper case after a lower-case 0x, so 0x5A17 gives "0x5A17"; the documents must
// spell the value the same way.
std::string hexadecimal(uintptr_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIXPTR, value);
    return text;
}

TEST(SharedNames, TheReadmeSaysWhatTheHeaderDefines) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty()) << WAYMARK_SOURCE_DIR;
    const std::string key = names::kPolicyKey;
    // The backticks belong to the search, so a longer name that merely contains this one does not
    // match. The text for the policy value holds a line break, so rewrapping that sentence in the
    // documents fails the test. The closing bracket after the language stops 10 from matching
    // 1033.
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
        EXPECT_NE(text.find(expected), std::string::npos) << what << ": the documents lack " << expected;
    }
    // The configure key's row names the default that GetMainWindow() answers.
    const size_t row = text.find("\n| `mainWindow` |");
    // The test must stop here, since npos + 1 wraps to 0 and the first line would be taken for the
    // row.
    ASSERT_NE(row, std::string::npos) << "the documents have no row of the configure key mainWindow";
    // With the row's newline at 10 and the next at 50, this takes 39 characters from 11, the row
    // without either newline.
    const std::string line = text.substr(row + 1, text.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(hexadecimal(names::kDefaultMainWindow)), std::string::npos) << line;
}

}  // namespace
}  // namespace waymark::native_test
