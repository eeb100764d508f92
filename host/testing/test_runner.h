// The Lua test runner behind `waymark-host test`.
#pragma once
#include <filesystem>
#include <string>

namespace waymark::host {

struct TestRunOptions {
    std::filesystem::path file;
    std::filesystem::path toolkit;
    std::filesystem::path catalog;
    std::filesystem::path profile;  // only with onlyCase
    std::filesystem::path journal;  // only with onlyCase
    int onlyCase = 0;               // run just this case here (a staged child)
    std::string filter;             // run only cases whose name contains it
    bool keep = false;              // keep the temporary directory
};

// Returns the process exit status: 0 when every case passed.
int runTestFile(const TestRunOptions& options);

}  // namespace waymark::host
