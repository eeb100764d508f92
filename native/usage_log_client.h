// The usage-log client: hands usage events and data groups to
// UsageJournal.dll, which it loads lazily by bare file name on the first
// delivery and tries at most once per process.
//
// The client owns the library handle and its three entry points; nothing else
// touches them. Invariant after every call: either the handle is set and all
// three entry points are resolved, or none is and the handle is null. Texts
// are handed on as given, null included; the client never reads them. It
// calls no Lua and raises nothing; only std::bad_alloc can leave it.
#pragma once
#include <cstdint>
#include <optional>

#include "platform.h"

namespace waymark {

class UsageLogClient {
public:
    UsageLogClient() = default;
    UsageLogClient(const UsageLogClient&) = delete;
    UsageLogClient& operator=(const UsageLogClient&) = delete;

    // True when all three entry points are ready. Loads the library on the
    // first call only; a failed attempt is never repeated.
    bool usageLogEnsureLoaded();

    // The deliveries. `logHandle` is the improvement program's handle, asked
    // for by the caller before the library is made ready. Nothing is
    // delivered when the library cannot be made ready.
    void logEvent(void* logHandle, const char* category, const char* action, const char* value);
    // The group id that the library wrote (0 when it wrote none), or nothing
    // when the group could not be opened.
    std::optional<int32_t> newDataGroup(void* logHandle, const char* category, const char* subcategory,
                                        const char* name);
    void addToGroup(void* logHandle, int32_t groupId, const char* key, const char* value);

    // Releases the library, when loaded, and forgets its entry points. The
    // tried flag stays set, so it is not loaded again.
    void release();

private:
    enum EntryPointIndex : size_t { kUTLogEvent, kUTNewDataGroup, kUTAddToGroup, kEntryPointCount };

    template <typename Function>
    Function* entry(EntryPointIndex index) const {
        return reinterpret_cast<Function*>(entryPoints_[index]);
    }
    // True when `needed` is resolved, loading the library if it is not yet.
    bool ready(EntryPointIndex needed);

    platform::LibraryHandle library_ = nullptr;
    platform::EntryPoint entryPoints_[kEntryPointCount] = {};
    int32_t tried_ = 0;
};

}  // namespace waymark
