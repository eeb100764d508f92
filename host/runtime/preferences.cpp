#include "preferences.h"

#include <stdexcept>
#include <string_view>

#include "json_lua.h"
#include "messages.h"
#include "json_release.h"
#include "unicode.h"

namespace waymark::host {

namespace {

// The deepest nesting of arrays and objects in JSON text, counted in one
// pass (brackets inside strings do not count). Text that is no JSON gives
// some figure; the parser refuses it anyway.
int nestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// A name beside `file` for a bad copy, nothing there yet: .bad, then .bad.2 ...
constexpr int kBadNames = 100;
std::filesystem::path badName(const std::filesystem::path& file, int attempt) {
    std::filesystem::path bad = file;
    bad += ".bad";
    if (attempt > 1) bad += "." + std::to_string(attempt);
    return bad;
}

}  // namespace

Preferences::~Preferences() {
    releaseTree(values_);
    platform::unlockStore(lock_);
}

Preferences::Opened Preferences::open(const std::filesystem::path& profile, int waitMilliseconds) {
    platform::unlockStore(lock_);
    file_ = profile / "preferences.json";
    releaseTree(values_);
    values_ = nlohmann::json::object();
    keptInMemory_ = false;
    writeFailed_ = false;
    std::string detail;
    const std::filesystem::path lockFile = profile / "preferences.lock";
    platform::LockOutcome locked = platform::lockStore(lockFile, 0, lock_, detail);
    if (locked == platform::LockOutcome::busy && waitMilliseconds > 0) {
        tellPerson("waiting up to " + std::to_string(waitMilliseconds / 1000) + " s for the profile " +
                   profile.string() + ", in use by " + detail);
        locked = platform::lockStore(lockFile, waitMilliseconds, lock_, detail);
    }
    switch (locked) {
        case platform::LockOutcome::held:
            break;
        case platform::LockOutcome::busy:
            keptInMemory_ = true;
            return {true, "profile " + profile.string() + " is in use by " + detail + " (its lock " +
                              lockFile.string() + ")"};
        case platform::LockOutcome::failed:
            // Without the lock nothing keeps a second session out: the
            // profile is refused rather than shared unguarded.
            keptInMemory_ = true;
            return {true, "cannot lock the profile " + profile.string() + ": " + detail + " (its lock " +
                              lockFile.string() + ")"};
    }
    return {false, readFile()};
}

std::string Preferences::readFile() {
    const std::string name = file_.string();
    const char* const inMemory = "starting empty, changes are kept for this session only";
    std::string text, why;
    platform::ReadOutcome read = platform::ReadOutcome::failed;
    try {
        read = platform::readWholeFile(file_, platform::Links::refuse, text, why);
    } catch (const std::bad_alloc&) {
        why = "not enough memory";
    }
    if (read == platform::ReadOutcome::missing) return {};
    if (read == platform::ReadOutcome::failed) {
        keptInMemory_ = true;
        return "preferences " + name + " cannot be read (" + why + "); " + inMemory + " and the file is left as it is";
    }
    if (nestingDepth(text) <= kMaxJsonDepth) {
        nlohmann::json parsed;
        const ReleasedAtExit released(parsed);
        try {
            parsed = nlohmann::json::parse(text, nullptr, false);
        } catch (const std::bad_alloc&) {
            keptInMemory_ = true;
            return "preferences " + name + " cannot be read (not enough memory); " + inMemory +
                   " and the file is left as it is";
        }
        if (!parsed.is_discarded() && parsed.is_object()) {
            values_ = std::move(parsed);
            return {};
        }
    }
    // Read whole and no preferences: what the user had is kept beside, and
    // the profile starts afresh. Without the lock the file is not ours to move.
    if (!keptInMemory_) {
        for (int attempt = 1; attempt <= kBadNames; ++attempt) {
            const std::filesystem::path bad = badName(file_, attempt);
            const platform::MoveOutcome moved = platform::moveWithoutReplacing(file_, bad);
            if (moved == platform::MoveOutcome::moved)
                return "preferences " + name + " are unreadable; starting empty, the old file is kept as " +
                       bad.string();
            if (moved == platform::MoveOutcome::failed) break;
        }
    }
    keptInMemory_ = true;
    return "preferences " + name + " are unreadable and cannot be set aside; " + inMemory;
}

const nlohmann::json* Preferences::find(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

std::string Preferences::set(const std::string& key, nlohmann::json value) {
    const ReleasedAtExit released(value);
    if (!unicode::isUtf8(key.data(), key.size()))
        throw std::invalid_argument("a preference name must be UTF-8 text");
    // The old value is emptied before it goes (json_release.h).
    if (value.is_null()) {
        if (auto it = values_.find(key); it != values_.end()) {
            releaseTree(*it);
            values_.erase(it);
        }
    } else {
        nlohmann::json& slot = values_[key];
        releaseTree(slot);
        slot = std::move(value);
    }
    return save();
}

// A crash at any point of the save leaves either the old or the new file,
// never half of one (platform::replaceFileDurably); the lock makes this
// session the only writer.
// A session that writes often says so once when the file cannot be
// written, and again only after a write has succeeded in between.
std::string Preferences::save() {
    if (file_.empty() || keptInMemory_) return {};
    // Strict: every text in the values is UTF-8 (set() and the parser see
    // to it), and none may be changed on the way to the file.
    std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
    if (!platform::replaceFileDurably(file_, text)) {
        if (writeFailed_) return {};
        writeFailed_ = true;
        return "cannot write preferences " + file_.string() + "; changes stay in memory until a write succeeds";
    }
    writeFailed_ = false;
    return {};
}

}  // namespace waymark::host
