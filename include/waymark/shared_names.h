// Names that more than one component spells: the bridge, the stand-ins in
// outside/, the replacement host, the build, the tests and the README. Each
// is defined here once; everything else takes it from here (the host hands
// them to its scripts as hostcore.names, the build reads the resource
// language from this file), and the test shared_names_test checks that the
// README says the same.
//
// The resource script includes this file too, so above the C++ part it holds
// only what the resource compiler understands.
#pragma once

// The language of every resource of Waymark.dll and of its version block:
// English (United States), LANG_ENGLISH with SUBLANG_ENGLISH_US. Written once,
// as the four hexadecimal digits that the version block's name is made of;
// WAYMARK_RESOURCE_LANGUAGE is the number they make (1024 * sublanguage +
// primary language).
#define WAYMARK_RESOURCE_LANGUAGE_HEX 0409
#define WAYMARK_PASTE_(a, b) a##b
#define WAYMARK_PASTE(a, b) WAYMARK_PASTE_(a, b)
#define WAYMARK_TEXT_(x) #x
#define WAYMARK_TEXT(x) WAYMARK_TEXT_(x)
#define WAYMARK_RESOURCE_LANGUAGE WAYMARK_PASTE(0x, WAYMARK_RESOURCE_LANGUAGE_HEX)

#ifndef RC_INVOKED
#include <cstdint>

namespace waymark::names {

inline constexpr unsigned short kResourceLanguage = WAYMARK_RESOURCE_LANGUAGE;

// Environment variables, read at each use.
//
// The journal file the stand-ins append to, one JSON object a line; unset or
// empty, there is no journal. The host's front sets it from --journal.
inline constexpr char kJournalVariable[] = "WAYMARK_JOURNAL";
// Its old name, read when kJournalVariable is unset or empty, so that a
// set-up written for earlier builds keeps its journal.
inline constexpr char kOldJournalVariable[] = "WAYMARK_TRACE";
// Both, in the order a writer of the journal looks at them.
inline constexpr const char* kJournalVariables[] = {kJournalVariable, kOldJournalVariable};
// Set by a writer of the journal (the host or a stand-in, in one process)
// whose line could not be written, to the system's reason, the first failure
// kept, so that the host can say at the end of a run that its journal is
// incomplete. A run clears it before it starts.
inline constexpr char kJournalFailedVariable[] = "WAYMARK_JOURNAL_FAILED";
// POSIX: the directory that stands for the registry's root.
inline constexpr char kRegistryRootVariable[] = "WAYMARK_REGISTRY_ROOT";
// The handle GetMainWindow() returns, as a C integer literal; the host's
// configure key mainWindow sets it.
inline constexpr char kMainWindowVariable[] = "WAYMARK_MAIN_WINDOW";
// "1": the stand-in CorvanePIP.dll says its notice was already shown.
inline constexpr char kNoticeShownVariable[] = "CORVANEPIP_NOTICE_SHOWN";
// The test runner's directory of the running case's scratch files, and the
// directory of the build's faulty stand-ins (test.artifact()).
inline constexpr char kTestRootVariable[] = "WAYMARK_TEST_ROOT";
inline constexpr char kTestArtifactsVariable[] = "WAYMARK_TEST_ARTIFACTS";

// The machine policy of the improvement program: a key under
// HKEY_LOCAL_MACHINE (backslash-separated, as the registry API takes it) and
// its 4-byte value.
inline constexpr char kPolicyKey[] = "SOFTWARE\\Policies\\Corvane\\CPIPKX";
inline constexpr char kPolicyValue[] = "enabled";

// The main window the host hands out when none is configured: a made-up,
// recognisable handle.
inline constexpr uintptr_t kDefaultMainWindow = 0x10010;

}  // namespace waymark::names
#endif
