// The per-user preferences of one profile: a JSON object in
// <profile>/preferences.json, rewritten atomically on every change, and
// owned by one session at a time through the lock file
// <profile>/preferences.lock.
//
// What is stored reads back exactly: set() refuses, with an exception whose
// text says why, what the file cannot hold as given (see json_lua.h), and
// the file is read and written as UTF-8 JSON with no text replaced.
#pragma once
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host_platform.h"

namespace waymark::host {

class Preferences {
public:
    // How long open() waits for another session to let go of the profile.
    static constexpr int kWaitMilliseconds = 10000;

    struct Opened {
        bool inUse = false;   // the profile is not this session's (another owns it, or its lock cannot be
                              // made): this one must not run
        std::string message;  // one line: the failure when inUse, else a warning or empty
    };

    Preferences() = default;
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // Takes the profile's lock (waiting up to `waitMilliseconds`), then
    // reads the file if there is one. Only a file that was read whole and
    // does not parse as a JSON object (nested at most kMaxJsonDepth deep) is bad:
    // it is moved aside to preferences.json.bad (or .bad.2, .bad.3, ... when
    // that exists: nothing is replaced) and the profile starts empty. A file
    // that cannot be read whole (no permission, no descriptor left, a read
    // error, a link or something that is no regular file at its name, no
    // memory) or a bad one that cannot be moved aside is left as it is and
    // never written over: the session starts empty and keeps its changes in
    // memory. A lock that cannot be made (no permission, a link or a
    // directory at its name) refuses the profile as one in use does: two
    // sessions must never share it unguarded. Throws std::bad_alloc only.
    Opened open(const std::filesystem::path& profile, int waitMilliseconds = kWaitMilliseconds);

    const nlohmann::json* find(const std::string& key) const;
    // Stores or (for null) removes the key and writes the file. Throws
    // std::invalid_argument for a key that is no UTF-8 text, before anything
    // changes. Returns a one-line warning at the first write that fails (not
    // again until one has succeeded); the value is kept in memory for the
    // rest of the session either way, and the next successful write stores
    // it too.
    std::string set(const std::string& key, nlohmann::json value);

    // Gives the profile's lock to the caller, who lets go of it (unlockStore)
    // when nothing of the session is left to write: the host, once the
    // toolkit and the outside libraries, which write their last journal
    // lines as they go, are released.
    platform::StoreLock handOverLock() noexcept {
        platform::StoreLock lock = std::move(lock_);  // moved: nothing allocated
        lock_.handle = -1;
        return lock;
    }

private:
    // Reads file_ into values_ (open's second half); returns the warning.
    std::string readFile();
    std::string save();

    std::filesystem::path file_;
    platform::StoreLock lock_;
    nlohmann::json values_ = nlohmann::json::object();
    bool keptInMemory_ = false;  // the file is not this session's to write
    bool writeFailed_ = false;   // the last write failed and was warned about
};

}  // namespace waymark::host
