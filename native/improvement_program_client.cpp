/*
 * Carries a library that is loaded at run time through its life: prepare, start, log handle
 * requests and stop. Preparing finds the host directory, checks the machine policy, loads the
 * library and asks about its notice; starting repeats the directory and policy checks, loads if
 * that is still to be done, and passes on the stored settings before the initialize call. Display
 * names and the crash-detection flag are only stored when set, so they must be set before the
 * start to count for it. The steps share a table of entry points, in which null means that the
 * call cannot be made.
 */
#include "improvement_program_client.h"

#include <iterator>

#include "outside_entry_points.h"
#include "program_start.h"
#include "shared_names.h"

namespace waymark {

namespace {

constexpr const char16_t* kLibraryFile = u"CorvanePIP.dll";

using program_start::kNoPersonId;
using program_start::kProductCode;
using program_start::kProductFamily;
using program_start::kProductName;

// The report reads the participation value by program_start's table.
constexpr bool participationIs(int code) {
    // The code serves both as index and as expected text: code 2 must find exactly "2" at entry 2.
    // This works for single digits only, because '0' + code is one character.
    const char* text = program_start::kParticipationValues[code].value;
    return text[0] == '0' + code && text[1] == '\0';
}
static_assert(participationIs(kParticipationAccepted) && participationIs(kParticipationDeclined) &&
              participationIs(kParticipationNoticeShown));
static_assert(program_start::kParticipationNoticeScheduled[0] == '0' + kParticipationAccepted);

// Indexed by EntryPointIndex.
constexpr const char* kEntryPointNames[] = {
    "CPIPInitializeW",
    "CPIPGannetInitialize",
    "CPIPTWInitialize",
    "CorvanePIPInitializeW",
    "CorvanePIPSetProductDisplayNameW",
    "CorvanePIPTerminate",
    "CorvanePIPGetLogHandle",
    "CorvanePIPEnableCrashDetection",
    "CorvanePIPIsKestrelNoticeShowed",
};

// Cuts trailing separators; a text that is empty or all separators stays.
void stripTrailingSeparators(std::u16string& path) {
    // "/opt/app//" becomes "/opt/app", while "/" has no other character to stop at and is kept
    // whole.
    const size_t last = path.find_last_not_of(platform::pathSeparator);
    if (last != std::u16string::npos) path.resize(last + 1);
}

std::u16string libraryPathIn(const std::u16string& directory) {
    return directory + platform::pathSeparator + kLibraryFile;
}

}  // namespace

// Guards the number of names, not their order: a name moved without its index would still compile,
// and its address would then be cast to the wrong function type. The count is a literal because
// the class's kEntryPointCount is private.
static_assert(std::size(kEntryPointNames) == 9);

bool ImprovementProgramClient::cpipLocateHostDirectory(std::u16string& target) {
    const std::optional<std::u16string> executable = platform::executablePath();
    if (!executable) return false;
    target = *executable;
    const size_t separator = target.find_last_of(platform::pathSeparator);
    // The separator itself is kept, so "/opt/app/tool" gives "/opt/app/"; callers strip it before
    // a file name is joined on.
    if (separator != std::u16string::npos) target.resize(separator + 1);
    return true;
}

// Only a value that was read and equals 0 forbids the program; a key that cannot be opened allows
// it. A policy flag of 0, which is also the initial value, skips the registry, so setPolicyFlag
// has to come before cpipPrepare for the machine policy to be consulted there.
bool ImprovementProgramClient::cpipPolicyAllows() const {
    if (policyFlag_ == 0) return true;
    const platform::MachineValue enabled = platform::readMachineValue32(names::kPolicyKey, names::kPolicyValue);
    if (!enabled.keyOpened) return true;
    // An absent value, or one too long to read, counts as -1: allowed.
    const int32_t value = enabled.valueRead ? enabled.value : -1;
    return value != 0;
}

// Needs moduleDirectory_ located and stripped beforehand. If the load from there fails, the host
// directory is worked out afresh and tried once more. The result is all or nothing: after false,
// the handle and the whole entry point table are null.
bool ImprovementProgramClient::cpipLoadLibrary() {
    library_ = platform::loadLibraryAt(libraryPathIn(moduleDirectory_));
    if (library_ == nullptr) {
        std::u16string directory;
        if (!cpipLocateHostDirectory(directory)) return false;
        stripTrailingSeparators(directory);
        library_ = platform::loadLibraryAt(libraryPathIn(directory));
        if (library_ == nullptr) return false;
    }
    for (size_t i = 0; i < kEntryPointCount; ++i) {
        entryPoints_[i] = platform::resolveEntryPoint(library_, kEntryPointNames[i]);
        if (entryPoints_[i] == nullptr) {
            // A library that lacks an entry point counts as absent.
            releaseLibrary();
            return false;
        }
    }
    return true;
}

void ImprovementProgramClient::releaseLibrary() {
    platform::releaseLibrary(library_);
    library_ = nullptr;
    for (platform::EntryPoint& entryPoint : entryPoints_) entryPoint = nullptr;
}

int ImprovementProgramClient::cpipPrepare() {
    if (!libraryLoaded_) {
        if (!cpipLocateHostDirectory(moduleDirectory_)) return kNoHostDirectory;
        stripTrailingSeparators(moduleDirectory_);
        // A policy that disables the program skips the load; the flag below is
        // set all the same, so the policy is read once per process.
        if (cpipPolicyAllows() && !cpipLoadLibrary()) return kLibraryUnavailable;
    }
    // Says that the load step is settled, not that a library is present: after a refusal by policy
    // library_ is still null. The failure returns above leave the flag unset, so a later call
    // tries again.
    libraryLoaded_ = true;
    auto* noticeShowed = entry<CorvanePIPIsKestrelNoticeShowedFn>(kCorvanePIPIsKestrelNoticeShowed);
    if (noticeShowed == nullptr) return kNoticeQueryUnavailable;
    return noticeShowed() != 0 ? kNoticeShown : kNoticeNotShown;
}

int ImprovementProgramClient::cpipStart(const char* version, const char* buildNumber, const char* language,
                                        int32_t policyFlag, void* mainWindow, int32_t participation) {
    if (!cpipLocateHostDirectory(moduleDirectory_)) return kStartNoHostDirectory;
    stripTrailingSeparators(moduleDirectory_);
    productCode_ = kProductCode;
    // Has to be stored before the check below, which reads the member and not the parameter.
    policyFlag_ = policyFlag;
    if (!cpipPolicyAllows()) return kStartDisabledByPolicy;
    if (!libraryLoaded_) {
        if (!cpipLoadLibrary()) return kStartLibraryUnavailable;
        libraryLoaded_ = true;
    }
    // Names and crash detection go over before the initialize call, so the library has them when
    // it starts.
    handOverDisplayNames();
    if (auto* enableCrashDetection = entry<CorvanePIPEnableCrashDetectionFn>(kCorvanePIPEnableCrashDetection))
        enableCrashDetection(crashDetection_);
    if (auto* initialize = entry<CorvanePIPInitializeWFn>(kCorvanePIPInitializeW)) {
        // The result is not examined: a library that refuses still counts as
        // started.
        initialize(kProductFamily, kProductName, version, buildNumber, language, policyFlag_, mainWindow,
                   moduleDirectory_.c_str(), productCode_.c_str(), participation, kNoPersonId, kNoPersonId,
                   nullptr, program_start::kReservedNumber, program_start::kReservedFlag);
    }
    return kStarted;
}

void ImprovementProgramClient::handOverDisplayNames() const {
    auto* setDisplayNames = entry<CorvanePIPSetProductDisplayNameWFn>(kCorvanePIPSetProductDisplayNameW);
    if (setDisplayNames == nullptr) return;
    // With no names the library still gets the status, together with a null list: 5 if no
    // conversion has succeeded, 0 if an empty list was set.
    if (displayNames_.empty()) {
        setDisplayNames(displayNameStatus_, nullptr);
        return;
    }
    // One pointer per name, no terminating entry; valid during the call only.
    std::vector<const char16_t*> names;
    names.reserve(displayNames_.size());
    for (const std::u16string& name : displayNames_) names.push_back(name.c_str());
    setDisplayNames(displayNameStatus_, names.data());
}

// Replaces the earlier list and accepts the new one whole or not at all. If the second of three
// names is not valid UTF-8, the first is discarded, the third is not looked at and the status
// becomes 5.
int ImprovementProgramClient::cpipSetDisplayNames(std::span<const char* const> names) {
    displayNameStatus_ = 0;
    displayNames_.clear();
    for (const char* name : names) {
        std::optional<std::u16string> converted = platform::utf8ToUtf16(name);
        if (!converted) {
            displayNameStatus_ = 5;
            displayNames_.clear();
            return kDisplayNameNotConverted;
        }
        displayNames_.push_back(std::move(*converted));
    }
    return kDisplayNamesSet;
}

void ImprovementProgramClient::cpipStop() {
    // Terminating must come before the release, which may unmap the code being called. A second
    // stop finds both the entry and the handle null and does nothing.
    if (auto* terminate = entry<CorvanePIPTerminateFn>(kCorvanePIPTerminate)) {
        terminate();
        entryPoints_[kCorvanePIPTerminate] = nullptr;
    }
    if (library_ != nullptr) {
        releaseLibrary();
        // Lets a later prepare or start load the library again.
        libraryLoaded_ = false;
    }
}

void* ImprovementProgramClient::logHandle() const {
    // The entry is null before a load and again after cpipStop, so callers must expect a null
    // handle; the library may also return one itself.
    auto* getLogHandle = entry<CorvanePIPGetLogHandleFn>(kCorvanePIPGetLogHandle);
    return getLogHandle != nullptr ? getLogHandle() : nullptr;
}

}  // namespace waymark
