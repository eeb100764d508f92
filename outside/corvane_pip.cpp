// Stand-in for the improvement-program library CorvanePIP.dll: exports the
// nine entry points that the toolkit resolves and records every call it
// receives in the journal (see stand_in_journal.h).
//
// The log handle is the fixed value 0x5A17 (23063 in the journal). The
// notice counts as already shown when the environment variable
// names::kNoticeShownVariable is "1" at the time of the query.
//
// Test builds leave one thing out to stand for a faulty library:
//   WAYMARK_STAND_IN_WITHOUT_CPIPTWInitialize        no CPIPTWInitialize
//   WAYMARK_STAND_IN_WITHOUT_CorvanePIPGetLogHandle  no CorvanePIPGetLogHandle
//   WAYMARK_STAND_IN_NULL_LOG_HANDLE                 a null log handle
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "outside_entry_points.h"
#include "shared_names.h"
#include "stand_in_journal.h"

using waymark::stand_in::jsonArray;
using waymark::stand_in::jsonBoolean;
using waymark::stand_in::jsonHandle;
using waymark::stand_in::jsonNumber;
using waymark::stand_in::jsonText;
using waymark::stand_in::Line;

namespace {

constexpr const char* kLib = "CorvanePIP";

#if defined(WAYMARK_STAND_IN_NULL_LOG_HANDLE)
void* const kLogHandle = nullptr;
#else
void* const kLogHandle = reinterpret_cast<void*>(uintptr_t{0x5A17});
#endif

const waymark::stand_in::LoadRecorder loadRecorder(kLib);

}  // namespace

// The declarations carry the bridge's types; a definition of another type
// in the same extern "C" block does not compile.
extern "C" {
WAYMARK_STAND_IN_EXPORT CPIPInitializeWFn CPIPInitializeW;
WAYMARK_STAND_IN_EXPORT CPIPGannetInitializeFn CPIPGannetInitialize;
WAYMARK_STAND_IN_EXPORT CPIPTWInitializeFn CPIPTWInitialize;
WAYMARK_STAND_IN_EXPORT CorvanePIPInitializeWFn CorvanePIPInitializeW;
WAYMARK_STAND_IN_EXPORT CorvanePIPSetProductDisplayNameWFn CorvanePIPSetProductDisplayNameW;
WAYMARK_STAND_IN_EXPORT CorvanePIPTerminateFn CorvanePIPTerminate;
WAYMARK_STAND_IN_EXPORT CorvanePIPGetLogHandleFn CorvanePIPGetLogHandle;
WAYMARK_STAND_IN_EXPORT CorvanePIPEnableCrashDetectionFn CorvanePIPEnableCrashDetection;
WAYMARK_STAND_IN_EXPORT CorvanePIPIsKestrelNoticeShowedFn CorvanePIPIsKestrelNoticeShowed;

// Resolved by the toolkit but never called.
int32_t CPIPInitializeW() { return 0; }
int32_t CPIPGannetInitialize() { return 0; }
#if !defined(WAYMARK_STAND_IN_WITHOUT_CPIPTWInitialize)
int32_t CPIPTWInitialize() { return 0; }
#endif

int32_t CorvanePIPInitializeW(const char* productFamily, const char* productName, const char* version,
                              const char* buildNumber, const char* language, int32_t policyFlag, void* mainWindow,
                              const char16_t* moduleDirectory, const char* productCode, int32_t participation,
                              const char* personId, const char* secondPersonId, void* reserved, int32_t four,
                              bool one) {
    Line(kLib, "CorvanePIPInitializeW")
        .field("args", jsonArray({jsonText(productFamily), jsonText(productName), jsonText(version),
                                  jsonText(buildNumber), jsonText(language), jsonNumber(policyFlag),
                                  jsonHandle(mainWindow), jsonText(moduleDirectory), jsonText(productCode),
                                  jsonNumber(participation), jsonText(personId), jsonText(secondPersonId),
                                  jsonHandle(reserved), jsonNumber(four), jsonBoolean(one)}))
        .append();
    return 0;
}

int32_t CorvanePIPSetProductDisplayNameW(int32_t status, const char16_t* const* names) {
    // The call carries no count; the toolkit hands over at most one name.
    Line(kLib, "CorvanePIPSetProductDisplayNameW")
        .field("status", jsonNumber(status))
        .field("names", names == nullptr ? "null" : jsonArray({jsonText(names[0])}))
        .append();
    return 0;
}

int32_t CorvanePIPTerminate() {
    Line(kLib, "CorvanePIPTerminate").append();
    return 0;
}

#if !defined(WAYMARK_STAND_IN_WITHOUT_CorvanePIPGetLogHandle)
// Asked before every delivery, so not recorded.
void* CorvanePIPGetLogHandle() { return kLogHandle; }
#endif

int32_t CorvanePIPEnableCrashDetection(bool enabled) {
    Line(kLib, "CorvanePIPEnableCrashDetection").field("enabled", jsonBoolean(enabled)).append();
    return 0;
}

int32_t CorvanePIPIsKestrelNoticeShowed() {
    const char* shown = std::getenv(waymark::names::kNoticeShownVariable);
    const int32_t result = (shown != nullptr && std::strcmp(shown, "1") == 0) ? 1 : 0;
    Line(kLib, "CorvanePIPIsKestrelNoticeShowed").field("result", jsonNumber(result)).append();
    return result;
}

}  // extern "C"
