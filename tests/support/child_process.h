// Runs the built host as a child process, for the drivers that start many
// sessions (the allocation-failure sweep, the profile-sharing test), and
// reads their command lines.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
// input and output on /dev/null and standard error into the file `errors`,
// every signal at its default disposition and none blocked, as a shell
// would start it. `fixedAddresses`: without address-space randomisation,
// so that a run can be repeated allocation for allocation. Returns the
// child's id, -1 when it cannot be started.
//
// posix_spawn, not fork: a driver that starts thousands of children (and,
// built with a sanitizer, maps terabytes of shadow memory) would otherwise
// spend most of its time copying its own page tables. A child starts with
// the personality of the thread that spawns it, so that thread takes the
// fixed addresses for the moment of the spawn.
inline pid_t startProcess(std::vector<std::string> args, std::vector<std::string> env,
                          const std::filesystem::path& errors, bool fixedAddresses) {
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errorFile = errors.string();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    const bool set = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                     posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                                      O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0 &&
                     posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                     posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                     posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = -1;
    if (set) {
        const int own = personality(0xffffffff);
        if (fixedAddresses) personality(static_cast<unsigned long>(own) | ADDR_NO_RANDOMIZE);
        if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
        if (fixedAddresses) personality(static_cast<unsigned long>(own));
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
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
