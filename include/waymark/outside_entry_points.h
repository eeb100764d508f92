// The entry points of the two outside libraries, CorvanePIP.dll and
// UsageJournal.dll, as the bridge calls them. The clients cast what they
// resolve to these types; the stand-ins in outside/ declare their exports with
// the same types, so that a mismatch fails to compile.
//
// Texts are zero-terminated; narrow ones are UTF-8, wide ones UTF-16. A handle
// or window is a pointer-sized value that the caller passes on unchanged.
#pragma once
#include <cstdint>

static_assert(sizeof(bool) == 1, "the start call's last argument is an 8-bit boolean");

extern "C" {

// CorvanePIP.dll, in the order in which the client resolves them.
using CPIPInitializeWFn = int32_t();       // resolved only
using CPIPGannetInitializeFn = int32_t();  // resolved only
using CPIPTWInitializeFn = int32_t();      // resolved only
using CorvanePIPInitializeWFn = int32_t(const char* productFamily, const char* productName,
                                        const char* version, const char* buildNumber,
                                        const char* language, int32_t policyFlag, void* mainWindow,
                                        const char16_t* moduleDirectory, const char* productCode,
                                        int32_t participation, const char* personId,
                                        const char* secondPersonId, void* reserved, int32_t four,
                                        bool one);
// `names` is null (no display name) or points to the client's one display
// name; the call carries no count.
using CorvanePIPSetProductDisplayNameWFn = int32_t(int32_t status, const char16_t* const* names);
using CorvanePIPTerminateFn = int32_t();
using CorvanePIPGetLogHandleFn = void*();
using CorvanePIPEnableCrashDetectionFn = int32_t(bool enabled);
// Nonzero when the library has already shown its own notice.
using CorvanePIPIsKestrelNoticeShowedFn = int32_t();

// UsageJournal.dll. The trailing null pointer and 0 of the first two are
// passed as they are.
using UTLogEventFn = int32_t(void* logHandle, const char* category, const char* action,
                             const char* value, void* reserved, int32_t flags);
using UTNewDataGroupFn = int32_t(void* logHandle, const char* category, const char* subcategory,
                                 const char* name, int32_t* groupId, void* reserved, int32_t flags);
using UTAddToGroupFn = int32_t(void* logHandle, int32_t groupId, const char* key, const char* value);

}  // extern "C"
