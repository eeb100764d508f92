// The stand-in outside libraries, called as the bridge calls them: what they
// answer and the exact journal lines they write.
#include <dlfcn.h>

#include "outside_entry_points.h"
#include "test_support.h"

namespace waymark::native_test {
namespace {

// One stand-in, loaded for the life of the object.
class Loaded {
public:
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so a look-up has to go through this
    // handle.
    explicit Loaded(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~Loaded() { unload(); }
    // A copy would hold the same handle and close it a second time.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    template <typename Function>
    Function* get(const char* name) const {
        // The null check matters because glibc takes a null handle as RTLD_DEFAULT and would
        // search the whole process. Nothing checks the type, so Function must match the real
        // signature before the result is called.
        return reinterpret_cast<Function*>(handle_ != nullptr ? dlsym(handle_, name) : nullptr);
    }
    void unload() {
        if (handle_ != nullptr) dlclose(handle_);
        // Cleared so that the destructor does not close the library again after an explicit
        // unload.
        handle_ = nullptr;
    }

private:
    void* handle_;
};

std::string inBin(const char* file) { return std::string(WAYMARK_BIN_DIR) + "/" + file; }
std::string inArtifacts(const char* file) { return std::string(WAYMARK_TEST_ARTIFACTS) + "/" + file; }

class StandIns : public NativeTest {};

TEST_F(StandIns, UsageJournalRecordsEveryCall) {
    // Appears in the journal lines as its decimal value, 23063.
    void* const handle = reinterpret_cast<void*>(uintptr_t{0x5A17});
    {
        // The inner scope closes the library before the journal is read; without it the unload
        // line would not be there yet.
        Loaded library(inBin("UsageJournal.dll"));
        auto* logEvent = library.get<UTLogEventFn>("UTLogEvent");
        auto* newDataGroup = library.get<UTNewDataGroupFn>("UTNewDataGroup");
        auto* addToGroup = library.get<UTAddToGroupFn>("UTAddToGroup");
        ASSERT_TRUE(logEvent && newDataGroup && addToGroup);

        // The fourth argument is the value, recorded as null. The last two leave no trace in the
        // line.
        logEvent(handle, "slideshow", "User Command", nullptr, nullptr, 0);
        int32_t first = 0;
        int32_t second = 0;
        newDataGroup(handle, "WM Reserved", "WM Reserved", "Screens", &first, nullptr, 0);
        newDataGroup(nullptr, "Develop", nullptr, "Crop", &second, nullptr, 0);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
        // The group is recorded as given, even though -2 is no id that newDataGroup handed out.
        addToGroup(handle, -2, "Count", "3");
    }
    EXPECT_EQ(journalLines(),
              (std::vector<std::string>{
                  R"({"lib":"UsageJournal","fn":"load"})",
                  R"({"lib":"UsageJournal","fn":"UTLogEvent","handle":23063,"category":"slideshow","action":"User Command","value":null})",
                  R"({"lib":"UsageJournal","fn":"UTNewDataGroup","handle":23063,"category":"WM Reserved","subcategory":"WM Reserved","name":"Screens","group":1})",
                  R"({"lib":"UsageJournal","fn":"UTNewDataGroup","handle":0,"category":"Develop","subcategory":null,"name":"Crop","group":2})",
                  R"({"lib":"UsageJournal","fn":"UTAddToGroup","handle":23063,"group":-2,"key":"Count","value":"3"})",
                  R"({"lib":"UsageJournal","fn":"unload"})",
              }));
}

// With the journal off a call builds no line at all (the benchmarks measure
// the toolkit, not the stand-in), yet the group ids go on counting.
TEST_F(StandIns, UsageJournalWithTheJournalOffWritesNothingAndStillCountsGroups) {
    {
        Loaded library(inBin("UsageJournal.dll"));
        auto* logEvent = library.get<UTLogEventFn>("UTLogEvent");
        auto* newDataGroup = library.get<UTNewDataGroupFn>("UTNewDataGroup");
        auto* addToGroup = library.get<UTAddToGroupFn>("UTAddToGroup");
        ASSERT_TRUE(logEvent && newDataGroup && addToGroup);
        int32_t group = 0;
        // Both ways of turning the journal off are tried while the library stays loaded, so the
        // setting has to be noticed between calls.
        for (const char* off : {"", static_cast<const char*>(nullptr)}) {
            ScopedEnv journalOff(names::kJournalVariable, off);
            logEvent(nullptr, "slideshow", "User Command", "x", nullptr, 0);
            newDataGroup(nullptr, "a", "b", "c", &group, nullptr, 0);
            addToGroup(nullptr, group, "Count", "3");
        }
        // The two silent passes used up ids 1 and 2, so the recorded call after them gets 3.
        EXPECT_EQ(group, 2);
        newDataGroup(nullptr, "a", "b", "c", &group, nullptr, 0);
        EXPECT_EQ(group, 3);
    }
    // The load and unload lines are there because the journal is off only inside the loop.
    EXPECT_EQ(journalLines(),
              (std::vector<std::string>{
                  R"({"lib":"UsageJournal","fn":"load"})",
                  R"({"lib":"UsageJournal","fn":"UTNewDataGroup","handle":0,"category":"a","subcategory":"b","name":"c","group":3})",
                  R"({"lib":"UsageJournal","fn":"unload"})",
              }));
}

TEST_F(StandIns, CorvanePIPRecordsEveryCallButTheLogHandle) {
    {
        Loaded library(inBin("CorvanePIP.dll"));
        // These entry points are only looked up, not called, so one function type serves for all
        // three.
        for (const char* name : {"CPIPInitializeW", "CPIPGannetInitialize", "CPIPTWInitialize"})
            EXPECT_NE(library.get<CPIPInitializeWFn>(name), nullptr) << name;
        auto* getLogHandle = library.get<CorvanePIPGetLogHandleFn>("CorvanePIPGetLogHandle");
        ASSERT_NE(getLogHandle, nullptr);
        // This call leaves no line: the expected journal goes straight from load to the display
        // names.
        EXPECT_EQ(getLogHandle(), reinterpret_cast<void*>(uintptr_t{0x5A17}));

        auto* setNames = library.get<CorvanePIPSetProductDisplayNameWFn>("CorvanePIPSetProductDisplayNameW");
        // The array shares its name with the namespace, which names::kDefaultMainWindow below
        // still reaches, because look-up before :: ignores variables. Its UTF-16 text is expected
        // in the journal as UTF-8.
        const char16_t* names[] = {u"Helfen Sie, Oakm\u00E8re zu verbessern"};
        setNames(0, names);
        setNames(5, nullptr);
        library.get<CorvanePIPEnableCrashDetectionFn>("CorvanePIPEnableCrashDetection")(true);
        // The 15 arguments are journalled in order as one args array. The window is written as a
        // decimal number, and the null third from the end as 0, the way handles are, not as null.
        library.get<CorvanePIPInitializeWFn>("CorvanePIPInitializeW")(
            "KX", "Oakmere", "13.1", "202612181432", "en_US", -1, reinterpret_cast<void*>(names::kDefaultMainWindow),
            u"/opt/oakm\u00E8re/bin", "OM4", 0, "NOPERSONGUID@CorvaneID", "NOPERSONGUID@CorvaneID", nullptr, 4,
            true);
        library.get<CorvanePIPTerminateFn>("CorvanePIPTerminate")();
    }
    // The lines with \xC3\xA8 are ordinary literals, since a raw string would keep the escape as
    // plain characters.
    EXPECT_EQ(journalLines(),
              (std::vector<std::string>{
                  R"({"lib":"CorvanePIP","fn":"load"})",
                  "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPSetProductDisplayNameW\",\"status\":0,"
                  "\"names\":[\"Helfen Sie, Oakm\xC3\xA8re zu verbessern\"]}",
                  R"({"lib":"CorvanePIP","fn":"CorvanePIPSetProductDisplayNameW","status":5,"names":null})",
                  R"({"lib":"CorvanePIP","fn":"CorvanePIPEnableCrashDetection","enabled":true})",
                  "{\"lib\":\"CorvanePIP\",\"fn\":\"CorvanePIPInitializeW\",\"args\":[\"KX\",\"Oakmere\",\"13.1\","
                  "\"202612181432\",\"en_US\",-1," + std::to_string(names::kDefaultMainWindow) +
                      ",\"/opt/oakm\xC3\xA8re/bin\",\"OM4\",0,"
                  "\"NOPERSONGUID@CorvaneID\",\"NOPERSONGUID@CorvaneID\",0,4,true]}",
                  R"({"lib":"CorvanePIP","fn":"CorvanePIPTerminate"})",
                  R"({"lib":"CorvanePIP","fn":"unload"})",
              }));
}

TEST_F(StandIns, NoticeFollowsTheEnvironmentAtEachQuery) {
    // One load serves all the cases, so an answer remembered from the first query would fail the
    // second.
    Loaded library(inBin("CorvanePIP.dll"));
    auto* noticeShowed = library.get<CorvanePIPIsKestrelNoticeShowedFn>("CorvanePIPIsKestrelNoticeShowed");
    // Only the exact text 1 counts as shown; other texts, an empty value and an unset variable all
    // answer 0.
    const std::pair<const char*, int32_t> cases[] = {{nullptr, 0}, {"1", 1}, {"0", 0}, {"yes", 0}, {"", 0}};
    for (const auto& [value, expected] : cases) {
        ScopedEnv shown(names::kNoticeShownVariable, value);
        EXPECT_EQ(noticeShowed(), expected) << (value ? value : "unset");
    }
    const auto records = calls("CorvanePIP", "CorvanePIPIsKestrelNoticeShowed");
    // The size must be right before indexing; record 1 belongs to the second case, the one that
    // answers 1.
    ASSERT_EQ(records.size(), std::size(cases));
    EXPECT_EQ(records[1]["result"], 1);
}

TEST_F(StandIns, GroupIdsStartAtOneInEveryLoad) {
    for (int load = 0; load < 2; ++load) {
        // The library is closed at the end of each pass, so its counter starts afresh. If it
        // stayed loaded, the second pass would get 2.
        Loaded library(inBin("UsageJournal.dll"));
        int32_t group = 0;
        library.get<UTNewDataGroupFn>("UTNewDataGroup")(nullptr, "a", "b", "c", &group, nullptr, 0);
        EXPECT_EQ(group, 1);
    }
}

TEST_F(StandIns, VariantsLackTheirEntryPoint) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"CorvanePIP-no-CPIPTWInitialize.dll", "CPIPTWInitialize", "CorvanePIPTerminate"},
        {"CorvanePIP-no-CorvanePIPGetLogHandle.dll", "CorvanePIPGetLogHandle", "CPIPTWInitialize"},
        {"UsageJournal-no-UTAddToGroup.dll", "UTAddToGroup", "UTNewDataGroup"},
    };
    // The second name in each case proves that the file loaded and lacks just the one entry point.
    // The pointers are only compared with null, so their type does not matter.
    for (const auto& [file, missing, present] : cases) {
        Loaded library(inArtifacts(file));
        EXPECT_EQ(library.get<CPIPInitializeWFn>(missing), nullptr) << file;
        EXPECT_NE(library.get<CPIPInitializeWFn>(present), nullptr) << file;
    }
    Loaded nullHandle(inArtifacts("CorvanePIP-null-log-handle.dll"));
    // Here the entry point exists but answers null, unlike the variant above that lacks it, so a
    // caller has two separate failures to handle.
    EXPECT_EQ(nullHandle.get<CorvanePIPGetLogHandleFn>("CorvanePIPGetLogHandle")(), nullptr);
}

}  // namespace
}  // namespace waymark::native_test
