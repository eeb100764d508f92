// Stand-in for the usage-log library UsageJournal.dll: exports the three entry
// points, allocates group ids 1, 2, 3, ... per process (per load) and records
// every call it receives in the journal (see stand_in_journal.h).
//
// Test builds leave one thing out to stand for a faulty library:
//   WAYMARK_STAND_IN_WITHOUT_UTAddToGroup   no UTAddToGroup
#include <cstdint>

#include "outside_entry_points.h"
#include "stand_in_journal.h"

using waymark::stand_in::jsonHandle;
using waymark::stand_in::jsonNumber;
using waymark::stand_in::jsonText;
using waymark::stand_in::Line;

namespace {

constexpr const char* kLib = "UsageJournal";

int32_t nextGroupId = 1;

const waymark::stand_in::LoadRecorder loadRecorder(kLib);

}  // namespace

// The declarations carry the bridge's types; a definition of another type
// in the same extern "C" block does not compile.
extern "C" {
WAYMARK_STAND_IN_EXPORT UTLogEventFn UTLogEvent;
WAYMARK_STAND_IN_EXPORT UTNewDataGroupFn UTNewDataGroup;
WAYMARK_STAND_IN_EXPORT UTAddToGroupFn UTAddToGroup;

int32_t UTLogEvent(void* logHandle, const char* category, const char* action, const char* value, void*, int32_t) {
    if (!waymark::stand_in::enabled()) return 0;
    Line(kLib, "UTLogEvent")
        .field("handle", jsonHandle(logHandle))
        .field("category", jsonText(category))
        .field("action", jsonText(action))
        .field("value", jsonText(value))
        .append();
    return 0;
}

int32_t UTNewDataGroup(void* logHandle, const char* category, const char* subcategory, const char* name,
                       int32_t* groupId, void*, int32_t) {
    const int32_t group = nextGroupId;
    // Ids count 1, 2, 3, ... and start over at 1 after the largest, rather
    // than overflowing into negative (undefined) territory.
    nextGroupId = group == INT32_MAX ? 1 : group + 1;
    if (groupId != nullptr) *groupId = group;
    if (!waymark::stand_in::enabled()) return 0;
    Line(kLib, "UTNewDataGroup")
        .field("handle", jsonHandle(logHandle))
        .field("category", jsonText(category))
        .field("subcategory", jsonText(subcategory))
        .field("name", jsonText(name))
        .field("group", jsonNumber(group))
        .append();
    return 0;
}

#if !defined(WAYMARK_STAND_IN_WITHOUT_UTAddToGroup)
int32_t UTAddToGroup(void* logHandle, int32_t groupId, const char* key, const char* value) {
    if (!waymark::stand_in::enabled()) return 0;
    Line(kLib, "UTAddToGroup")
        .field("handle", jsonHandle(logHandle))
        .field("group", jsonNumber(groupId))
        .field("key", jsonText(key))
        .field("value", jsonText(value))
        .append();
    return 0;
}
#endif

}  // extern "C"
