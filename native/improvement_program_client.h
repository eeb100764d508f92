// The improvement-program client: drives CorvanePIP.dll, which the toolkit
// loads at run time from the host executable's directory and never links.
//
// The client owns the library handle, its nine entry points and the state
// that goes with them (module directory, display names, policy and
// crash-detection flags). Nothing else touches the library. It calls no Lua
// and raises nothing; its failures are its return codes. Only std::bad_alloc
// can leave it, which the bridge catches before it could reach Lua.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform.h"

namespace waymark {

// Results of cpipPrepare.
enum PrepareCode : int {
    kNoticeShown = 1,              // the library has already shown its own notice
    kNoticeNotShown = 2,           // it has not yet
    kNoHostDirectory = 3,          // the host executable's directory cannot be determined
    kLibraryUnavailable = 4,       // the library cannot be loaded or lacks an entry point
    kNoticeQueryUnavailable = 6,   // the policy disables the program, so nothing was loaded
};

// Results of cpipStart.
enum StartCode : int {
    kStarted = 0,
    kStartLibraryUnavailable = -1,
    kStartNoHostDirectory = -2,
    // The machine policy disables the program. The start call is not made, so
    // reporting success would let the toolkit emit against the policy.
    kStartDisabledByPolicy = -3,
};

// Results of cpipSetDisplayNames.
enum DisplayNamesCode : int {
    kDisplayNamesSet = 0,
    kDisplayNameNotConverted = -2,
};

// The participation value of the start call.
enum Participation : int32_t {
    kParticipationAccepted = 0,     // the core's participation check returned true
    kParticipationDeclined = 1,     // it returned anything else
    kParticipationNoticeShown = 2,  // the library's own notice was already shown
};

class ImprovementProgramClient {
public:
    ImprovementProgramClient() = default;
    ImprovementProgramClient(const ImprovementProgramClient&) = delete;
    ImprovementProgramClient& operator=(const ImprovementProgramClient&) = delete;

    // Converts the UTF-8 display names (the start sequence passes one) to the
    // UTF-16 list handed over at the next start. Returns kDisplayNamesSet, or
    // kDisplayNameNotConverted with the list emptied when a name is not valid
    // UTF-8 (or null).
    int cpipSetDisplayNames(std::span<const char* const> names);

    // Locates the host directory, honours the machine policy and loads the
    // library once, then asks whether its notice was shown. A PrepareCode.
    int cpipPrepare();

    // Hands over display names and crash detection and makes the start call
    // with the given texts (valid during the call only). A StartCode.
    int cpipStart(const char* version, const char* buildNumber, const char* language, int32_t policyFlag,
                  void* mainWindow, int32_t participation);

    // Terminates the program once and releases the library.
    void cpipStop();

    // 0 for a beta build (the policy is not consulted), -1 otherwise.
    void setPolicyFlag(int32_t policyFlag) { policyFlag_ = policyFlag; }
    void setCrashDetection(bool enabled) { crashDetection_ = enabled; }

    // The log handle that every usage-log delivery carries, asked of the
    // library anew on every call; null while CorvanePIPGetLogHandle is not
    // resolved.
    void* logHandle() const;

private:
    // In the order of resolution.
    enum EntryPointIndex : size_t {
        kCPIPInitializeW,
        kCPIPGannetInitialize,
        kCPIPTWInitialize,
        kCorvanePIPInitializeW,
        kCorvanePIPSetProductDisplayNameW,
        kCorvanePIPTerminate,
        kCorvanePIPGetLogHandle,
        kCorvanePIPEnableCrashDetection,
        kCorvanePIPIsKestrelNoticeShowed,
        kEntryPointCount,
    };

    template <typename Function>
    Function* entry(EntryPointIndex index) const {
        return reinterpret_cast<Function*>(entryPoints_[index]);
    }

    // The executable's path cut after its last separator, into `target`. On
    // failure `target` is left as it was.
    static bool cpipLocateHostDirectory(std::u16string& target);
    bool cpipPolicyAllows() const;
    bool cpipLoadLibrary();
    // Releases the library and forgets it and every entry point, so that no
    // address into unloaded code survives.
    void releaseLibrary();
    void handOverDisplayNames() const;

    std::u16string moduleDirectory_;
    std::string productCode_;
    std::vector<std::u16string> displayNames_;
    int32_t displayNameStatus_ = 5;
    int32_t policyFlag_ = 0;
    bool crashDetection_ = false;
    bool libraryLoaded_ = false;
    platform::LibraryHandle library_ = nullptr;
    platform::EntryPoint entryPoints_[kEntryPointCount] = {};
};

}  // namespace waymark
