// The improvement-program client against the CorvanePIP.dll stand-in, which
// sits beside this test binary as it sits beside the host executable.
#include "improvement_program_client.h"
#include "test_support.h"

namespace waymark::native_test {
namespace {

// Takes a client through prepare, start and stop, and checks both the status each step returns and
// the calls the library wrote to the journal on the way. Prepare consults the policy and loads the
// library, start hands over the display names, crash detection and arguments, and stop terminates
// and unloads it. The policy flag and the policy must therefore be set before prepare. Tests that
// make several clients delete the journal for each one, so that their counts start from zero.
class ImprovementProgram : public NativeTest {
protected:
    // Leaves no library loaded for the next test of this process.
    void TearDown() override { client_.cpipStop(); }

    // The start with fixed texts; participation 0.
    int start(int32_t policyFlag = -1) {
        return client_.cpipStart("13.1", "202612181432", "en_US", policyFlag, reinterpret_cast<void*>(names::kDefaultMainWindow),
                                 kParticipationAccepted);
    }
    // As the start sequence sets them up for a build that is not a beta.
    void asNonBeta() {
        // With -1 the client consults the policy, while 0 marks a beta, which loads the library
        // even when the policy value is 0.
        client_.setPolicyFlag(-1);
        client_.setCrashDetection(true);
    }

    // A member, so that TearDown can stop it even when a failed ASSERT has left the test body
    // early.
    ImprovementProgramClient client_;
};

TEST_F(ImprovementProgram, PolicyDecidesWhetherTheLibraryIsLoaded) {
    struct Case {
        const char* name;
        bool key;
        std::optional<std::string> enabled;
        int32_t policyFlag;
        int expected;
    };
    // Eight zero bytes would disable the program if the first four were taken as the value;
    // kNoticeNotShown shows that a value too long counts as none.
    const Case cases[] = {
        {"enabled 0", true, policyBytes(0), -1, kNoticeQueryUnavailable},
        {"enabled 1", true, policyBytes(1), -1, kNoticeNotShown},
        {"no value", true, std::nullopt, -1, kNoticeNotShown},
        {"value longer than 4 bytes", true, std::string(8, '\0'), -1, kNoticeNotShown},
        {"no key", false, std::nullopt, -1, kNoticeNotShown},
        // A beta does not consult the policy.
        {"beta with enabled 0", true, policyBytes(0), 0, kNoticeNotShown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(journalPath_);
        if (c.key)
            setPolicy(c.enabled);
        else
            removePolicyKey();
        // A new client for each case, because one that has found the program disabled keeps that
        // answer at its next prepare.
        ImprovementProgramClient client;
        client.setPolicyFlag(c.policyFlag);
        EXPECT_EQ(client.cpipPrepare(), c.expected);
        const bool loaded = c.expected != kNoticeQueryUnavailable;
        EXPECT_EQ(calls("CorvanePIP", "load").size(), loaded ? 1u : 0u);
        EXPECT_EQ(client.logHandle() != nullptr, loaded);
        client.cpipStop();
    }
}

TEST_F(ImprovementProgram, PolicyIsReadOncePerProcess) {
    setPolicy(policyBytes(0));
    asNonBeta();
    EXPECT_EQ(client_.cpipPrepare(), kNoticeQueryUnavailable);
    setPolicy(policyBytes(1));
    EXPECT_EQ(client_.cpipPrepare(), kNoticeQueryUnavailable);
    // Not even a load was recorded, so the changed policy did not reach the second prepare.
    EXPECT_TRUE(calls("CorvanePIP").empty());
}

TEST_F(ImprovementProgram, NoticeShownByTheLibrary) {
    ScopedEnv shown(names::kNoticeShownVariable, "1");
    asNonBeta();
    EXPECT_EQ(client_.cpipPrepare(), kNoticeShown);
    // The library stays loaded: a second prepare only asks again.
    EXPECT_EQ(client_.cpipPrepare(), kNoticeShown);
    EXPECT_EQ(calls("CorvanePIP", "load").size(), 1u);
    EXPECT_EQ(calls("CorvanePIP", "CorvanePIPIsKestrelNoticeShowed").size(), 2u);
}

TEST_F(ImprovementProgram, StartHandsOverEverything) {
    const char* names[] = {"Helfen Sie, Oakm\xC3\xA8re zu verbessern"};
    EXPECT_EQ(client_.cpipSetDisplayNames(names), kDisplayNamesSet);
    asNonBeta();
    ASSERT_EQ(client_.cpipPrepare(), kNoticeNotShown);
    EXPECT_EQ(start(), kStarted);

    const auto records = calls("CorvanePIP");
    // Prepare made the first two records, the load and the notice question; start made the other
    // three, in the order checked here.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2]["fn"], "CorvanePIPSetProductDisplayNameW");
    EXPECT_EQ(records[2]["status"], 0);
    EXPECT_EQ(records[2]["names"], nlohmann::json::array({"Helfen Sie, Oakm\xC3\xA8re zu verbessern"}));
    EXPECT_EQ(records[3], (nlohmann::json{{"lib", "CorvanePIP"}, {"fn", "CorvanePIPEnableCrashDetection"}, {"enabled", true}}));
    EXPECT_EQ(records[4]["fn"], "CorvanePIPInitializeW");
    // Items 6 and 7, counted from 0, are placeholders: the lines below put in the main window that
    // start() passes and the directory this test runs from.
    nlohmann::json expected = nlohmann::json::parse(
        R"(["KX","Oakmere","13.1","202612181432","en_US",-1,0,"","OM4",0,"NOPERSONGUID@CorvaneID","NOPERSONGUID@CorvaneID",0,4,true])");
    expected[6] = names::kDefaultMainWindow;
    expected[7] = executableDirectory();
    EXPECT_EQ(records[4]["args"], expected);
}

TEST_F(ImprovementProgram, NoDisplayNameWithoutASuccessfulConversion) {
    // Before any conversion, and after one that failed, the list is empty:
    // status 5 and a null array.
    const char* good[] = {"Oakmere"};
    // The byte E8 is a letter in Latin-1, but before an r it is not valid UTF-8, so the conversion
    // fails.
    const char* bad[] = {"Oakm\xE8re"};
    for (bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "after a failed conversion" : "before any conversion");
        std::filesystem::remove(journalPath_);
        ImprovementProgramClient client;
        if (converted) {
            // The good names go first so that the failed conversion has a list to empty; otherwise
            // a client that kept its old names would pass too.
            EXPECT_EQ(client.cpipSetDisplayNames(good), kDisplayNamesSet);
            EXPECT_EQ(client.cpipSetDisplayNames(bad), kDisplayNameNotConverted);
        }
        client.setPolicyFlag(-1);
        ASSERT_EQ(client.cpipPrepare(), kNoticeNotShown);
        ASSERT_EQ(client.cpipStart("v", "b", "l", -1, nullptr, kParticipationAccepted), kStarted);
        client.cpipStop();
        const auto handed = calls("CorvanePIP", "CorvanePIPSetProductDisplayNameW");
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0]["status"], 5);
        EXPECT_EQ(handed[0]["names"], nullptr);
    }
}

TEST_F(ImprovementProgram, PolicyThatDisablesAtTheStartIsAFailure) {
    setPolicy(policyBytes(1));
    asNonBeta();
    ASSERT_EQ(client_.cpipPrepare(), kNoticeNotShown);
    // The policy changes between the preparation and the start.
    setPolicy(policyBytes(0));
    // Start reads the policy itself, so the disabling value stops it although prepare has already
    // loaded the library.
    EXPECT_EQ(start(), kStartDisabledByPolicy);
    EXPECT_TRUE(calls("CorvanePIP", "CorvanePIPInitializeW").empty());
    EXPECT_TRUE(calls("CorvanePIP", "CorvanePIPSetProductDisplayNameW").empty());
    EXPECT_TRUE(calls("CorvanePIP", "CorvanePIPEnableCrashDetection").empty());
}

TEST_F(ImprovementProgram, StopTerminatesOnceAndForgetsEveryEntryPoint) {
    asNonBeta();
    ASSERT_EQ(client_.cpipPrepare(), kNoticeNotShown);
    ASSERT_EQ(start(), kStarted);
    client_.cpipStop();
    client_.cpipStop();
    EXPECT_EQ(calls("CorvanePIP", "CorvanePIPTerminate").size(), 1u);
    EXPECT_EQ(calls("CorvanePIP", "unload").size(), 1u);
    EXPECT_EQ(client_.logHandle(), nullptr);

    // With the library released, a prepare under a disabling policy must not
    // ask the (unloaded) library about its notice.
    setPolicy(policyBytes(0));
    EXPECT_EQ(client_.cpipPrepare(), kNoticeQueryUnavailable);
    EXPECT_EQ(calls("CorvanePIP", "CorvanePIPIsKestrelNoticeShowed").size(), 1u);
}

TEST_F(ImprovementProgram, StartsAgainAfterAStop) {
    asNonBeta();
    ASSERT_EQ(client_.cpipPrepare(), kNoticeNotShown);
    ASSERT_EQ(start(), kStarted);
    client_.cpipStop();
    // The same client goes on without asNonBeta(); the two loads counted below show that the stop
    // had released the library.
    ASSERT_EQ(client_.cpipPrepare(), kNoticeNotShown);
    ASSERT_EQ(start(), kStarted);
    client_.cpipStop();
    EXPECT_EQ(calls("CorvanePIP", "load").size(), 2u);
    EXPECT_EQ(calls("CorvanePIP", "CorvanePIPInitializeW").size(), 2u);
    EXPECT_EQ(calls("CorvanePIP", "CorvanePIPTerminate").size(), 2u);
}

TEST_F(ImprovementProgram, StopBeforeAnyLoadDoesNothing) {
    client_.cpipStop();
    EXPECT_EQ(client_.logHandle(), nullptr);
    // A load would have created the journal.
    EXPECT_FALSE(std::filesystem::exists(journalPath_));
}

}  // namespace
}  // namespace waymark::native_test
