// The native half of the toolkit: the export, the native function table, the
// two flags that gate every emission, and the start and stop sequences, which
// call back into the core script QxWaymark.
//
// Lua errors are longjmps through these frames (Debian's Lua 5.1 is C). Every
// point that may raise (a call into the core, QxLua_checkBoolean, pushing a
// value) therefore has only trivially destructible objects on the stack; the
// clients' C++ work happens inside `guarded`, which returns before the next
// such point and keeps C++ exceptions from reaching Lua.
#include "bridge.h"

#include "host_imports.h"
#include "improvement_program_client.h"
#include "usage_log_client.h"

namespace waymark {
namespace {

// Process-wide, written only on the host's script thread and never reset: a
// process that has terminated the program does not emit again.
bool cpipStarted = false;
bool cpipTerminated = false;

// The clients of the two outside libraries, owned here for the process.
ImprovementProgramClient improvementProgram;
UsageLogClient usageLog;

constexpr const char* kCoreTable = "QxWaymark";
constexpr const char* kReservedCategory = "WM Reserved";
// Each start buffer holds a terminated text of at most 1023 bytes.
constexpr size_t kStartBufferSize = 1024;

// The emitting functions act only between a successful start and the stop.
bool gateOpen() { return cpipStarted && !cpipTerminated; }

// Runs `step` and turns a C++ exception (only std::bad_alloc can arise in the
// clients) into `failure`, so that none crosses into Lua.
template <typename Step, typename Result>
Result guarded(Step step, Result failure) noexcept {
    try {
        return step();
    } catch (...) {
        return failure;
    }
}

// Calls the core's function `name` with no arguments. Stack: +results. Errors
// raised by the function propagate.
void callCore(lua_State* L, const char* name, int results) {
    QxNamespace_importEntry(L, kCoreTable, name);  // the function
    lua_call(L, 0, results);
}

// Calls the core's getter `name` and copies its text into `buffer`. A getter
// that yields no string (nil, a number) leaves the buffer empty rather than
// copying from a null pointer. Stack: 0.
void copyCoreText(lua_State* L, const char* name, char (&buffer)[kStartBufferSize]) {
    callCore(L, name, 1);  // the text
    const char* text = QxLua_toStringNoConvert(L, -1);
    if (text != nullptr) QxStringUtils_strncpy(buffer, text, kStartBufferSize);
    lua_settop(L, -2);
}

// Start sequence. Stack: no arguments; "checkParticipation"'s result may be
// left behind, discarded with the frame. Returns no results.
int initializeCpipC(lua_State* L) {
    char language[kStartBufferSize] = {};
    char version[kStartBufferSize] = {};
    char buildNumber[kStartBufferSize] = {};
    char displayName[kStartBufferSize] = {};
    copyCoreText(L, "getLang", language);
    copyCoreText(L, "getVersion", version);
    copyCoreText(L, "getBuildNum", buildNumber);
    copyCoreText(L, "getCpipDisplay", displayName);
    guarded(
        [&] {
            const char* names[] = {displayName};
            return improvementProgram.cpipSetDisplayNames(names);
        },
        static_cast<int>(kDisplayNameNotConverted));

    void* const mainWindow = GetMainWindow();
    callCore(L, "isBeta", 1);  // the flag
    const bool beta = QxLua_checkBoolean(L, -1) != 0;
    lua_settop(L, -2);

    improvementProgram.setCrashDetection(true);
    // The machine policy is consulted only for a build that is not a beta.
    const int32_t policyFlag = beta ? 0 : -1;
    improvementProgram.setPolicyFlag(policyFlag);

    int32_t participation = kParticipationDeclined;
    switch (guarded([] { return improvementProgram.cpipPrepare(); }, static_cast<int>(kLibraryUnavailable))) {
        case kNoticeShown:
            participation = kParticipationNoticeShown;
            break;
        case kNoticeNotShown:
            callCore(L, "checkParticipation", 1);  // the answer, left on the stack
            // Read at the top, where the answer is, whatever the caller passed.
            participation = QxLua_checkBoolean(L, -1) == 1 ? kParticipationAccepted : kParticipationDeclined;
            break;
        default:
            return 0;
    }

    const int started = guarded(
        [&] {
            return improvementProgram.cpipStart(version, buildNumber, language, policyFlag, mainWindow,
                                                participation);
        },
        static_cast<int>(kStartLibraryUnavailable));
    if (started != kStarted) return 0;

    // From here on the emitting functions deliver, also those that
    // "regObserver" itself triggers.
    cpipStarted = true;
    callCore(L, "regObserver", 0);
    return 0;
}

// Stop sequence. Stack: "recordDuration"'s result is left behind, discarded
// with the frame. Returns no results.
int terminateCpip(lua_State* L) {
    if (!cpipTerminated) {
        // Still inside the gate, so the session length gets out.
        callCore(L, "recordDuration", 1);
        cpipTerminated = true;
    }
    if (cpipStarted) improvementProgram.cpipStop();
    usageLog.release();
    return 0;
}

// logUTEvent(category, action, value). Returns no results.
int logUTEvent(lua_State* L) {
    if (!gateOpen()) return 0;
    const char* category = QxLua_toStringNoConvert(L, 1);
    const char* action = QxLua_toStringNoConvert(L, 2);
    const char* value = QxLua_toStringNoConvert(L, 3);
    guarded(
        [&] {
            usageLog.logEvent(improvementProgram.logHandle(), category, action, value);
            return true;
        },
        false);
    return 0;
}

// Opens a data group. Stack: +1 (the group id) when it was opened, else 0.
int openDataGroup(lua_State* L, const char* category, const char* subcategory, const char* name) {
    const std::optional<int32_t> groupId = guarded(
        [&] { return usageLog.newDataGroup(improvementProgram.logHandle(), category, subcategory, name); },
        std::optional<int32_t>());
    if (!groupId) return 0;
    lua_pushnumber(L, *groupId);
    return 1;
}

// newDataGroup(name) -> group id, or nothing.
int newDataGroup(lua_State* L) {
    if (!gateOpen()) return 0;
    const char* name = QxLua_toStringNoConvert(L, 1);
    return openDataGroup(L, kReservedCategory, kReservedCategory, name);
}

// newDataGroupWithDetails(category, subcategory, name) -> group id, or nothing.
int newDataGroupWithDetails(lua_State* L) {
    if (!gateOpen()) return 0;
    const char* category = QxLua_toStringNoConvert(L, 1);
    const char* subcategory = QxLua_toStringNoConvert(L, 2);
    const char* name = QxLua_toStringNoConvert(L, 3);
    return openDataGroup(L, category, subcategory, name);
}

// addToGroup(group id, key, value). Returns no results. A group id that is
// no 32-bit integer after truncation is dropped silently.
int addToGroup(lua_State* L) {
    if (!gateOpen()) return 0;
    const lua_Number number = QxLua_toNumberNoConvert(L, 1);
    const char* key = QxLua_toStringNoConvert(L, 2);
    const char* value = QxLua_toStringNoConvert(L, 3);
    const std::optional<int32_t> groupId = groupIdFromScriptNumber(number);
    if (!groupId) return 0;
    guarded(
        [&] {
            usageLog.addToGroup(improvementProgram.logHandle(), *groupId, key, value);
            return true;
        },
        false);
    return 0;
}

// In this fixed order, ended by the empty pair.
static const luaL_Reg nativeFunctions[] = {
    {"initializeCpipC", initializeCpipC},
    {"terminateCpip", terminateCpip},
    {"logUTEvent", logUTEvent},
    {"newDataGroup", newDataGroup},
    {"newDataGroupWithDetails", newDataGroupWithDetails},
    {"addToGroup", addToGroup},
    {nullptr, nullptr},
};

}  // namespace
}  // namespace waymark

extern "C" WAYMARK_EXPORT int private_load_QxWaymark(lua_State* L) {
    QxNamespace_pushFunctionTable(L, waymark::nativeFunctions);  // the new table
    return 1;
}
