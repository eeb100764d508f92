/*
 * Turns each delivery into a call through a function pointer looked up in the usage library.
 * Deliveries first pass through ready(), which loads the library on demand; if that fails, the
 * delivery is dropped. The cached pointers and the tried flag carry the outcome between calls, so
 * release() after a load attempt ends deliveries for good.
 */
#include "usage_log_client.h"

#include <iterator>

#include "outside_entry_points.h"

namespace waymark {

namespace {

// Loaded by bare name, so the system's standard search decides where it is
// found (on POSIX, Waymark.dll's run path is its own directory).
constexpr const char16_t* kLibraryFile = u"UsageJournal.dll";

// Indexed by EntryPointIndex, in the order of resolution.
constexpr const char* kEntryPointNames[] = {"UTLogEvent", "UTNewDataGroup", "UTAddToGroup"};
// Written as a number because kEntryPointCount is private to the class; the two must agree.
static_assert(std::size(kEntryPointNames) == 3);

}  // namespace

bool UsageLogClient::usageLogEnsureLoaded() {
    // The first pointer speaks for all three, which are set and cleared together.
    if (tried_ != 0 && entryPoints_[kUTLogEvent] == nullptr) return false;
    tried_ = 1;
    if (library_ == nullptr) {
        library_ = platform::loadLibraryByName(kLibraryFile);
        if (library_ == nullptr) return false;
    }
    for (size_t i = 0; i < kEntryPointCount; ++i) {
        if (entryPoints_[i] == nullptr) entryPoints_[i] = platform::resolveEntryPoint(library_, kEntryPointNames[i]);
        if (entryPoints_[i] == nullptr) {
            // If only the third name is missing, the two pointers already resolved are cleared
            // too, so later calls stop at the check above.
            release();
            return false;
        }
    }
    return true;
}

bool UsageLogClient::ready(EntryPointIndex needed) {
    return entryPoints_[needed] != nullptr || usageLogEnsureLoaded();
}

void UsageLogClient::logEvent(void* logHandle, const char* category, const char* action, const char* value) {
    if (!ready(kUTLogEvent)) return;
    entry<UTLogEventFn>(kUTLogEvent)(logHandle, category, action, value, nullptr, 0);
}

std::optional<int32_t> UsageLogClient::newDataGroup(void* logHandle, const char* category,
                                                    const char* subcategory, const char* name) {
    if (!ready(kUTNewDataGroup)) return std::nullopt;
    // Stays 0 if the library writes no id, which callers can tell from nullopt.
    int32_t groupId = 0;
    entry<UTNewDataGroupFn>(kUTNewDataGroup)(logHandle, category, subcategory, name, &groupId, nullptr, 0);
    return groupId;
}

void UsageLogClient::addToGroup(void* logHandle, int32_t groupId, const char* key, const char* value) {
    if (!ready(kUTAddToGroup)) return;
    entry<UTAddToGroupFn>(kUTAddToGroup)(logHandle, groupId, key, value);
}

void UsageLogClient::release() {
    platform::releaseLibrary(library_);
    library_ = nullptr;
    for (platform::EntryPoint& entryPoint : entryPoints_) entryPoint = nullptr;
}

}  // namespace waymark
