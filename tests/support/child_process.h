// Runs the built host as a child process, for the drivers that start many
// sessions (the allocation-failure sweep, the profile-sharing test), and
// reads their command lines.
#pragma once
#include <fcntl.h>
#include <sys/personality.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace waymark::testing {

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `args` (the program first) with the environment `env`, standard
// input and output on /dev/null and standard error into the file `errors`.
// `fixedAddresses`: without address-space randomisation, so that a run can
// be repeated allocation for allocation. Returns the child's id, -1 when
// it cannot be started.
inline pid_t startProcess(std::vector<std::string> args, std::vector<std::string> env,
                          const std::filesystem::path& errors, bool fixedAddresses) {
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errorFile = errors.string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (fixedAddresses) personality(ADDR_NO_RANDOMIZE);
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY),
              err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Reads "--name value" pairs into `setters`, one per name. False for a
// name it does not know or a name without its value.
inline bool readOptions(int argc, char** argv,
                        const std::map<std::string, std::function<void(const std::string&)>>& setters) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const auto setter = setters.find(argv[i]);
        if (setter == setters.end()) return false;
        setter->second(argv[i + 1]);
    }
    return true;
}

}  // namespace waymark::testing
