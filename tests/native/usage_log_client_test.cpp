// The usage-log client against the UsageJournal.dll stand-in, found by bare
// name through this test binary's run path.
#include "test_support.h"
#include "usage_log_client.h"

namespace waymark::native_test {
namespace {

// Shows up as 23063 in the records, the decimal form of 0x5A17.
void* const kHandle = reinterpret_cast<void*>(uintptr_t{0x5A17});

class UsageLog : public NativeTest {
protected:
    // Leaves no library loaded for the next test of this process.
    void TearDown() override { client_.release(); }

    // Each test gets its own client, built after the base fixture has pointed the journal variable
    // at a fresh file.
    UsageLogClient client_;
};

TEST_F(UsageLog, LoadsAtTheFirstDeliveryAndDelivers) {
    // Creating the client must not load the library, as that would already have written a "load"
    // line.
    EXPECT_FALSE(std::filesystem::exists(journalPath_));
    client_.logEvent(kHandle, "a", "b", nullptr);
    EXPECT_EQ(client_.newDataGroup(kHandle, "WM Reserved", "WM Reserved", "Screens"), 1);
    EXPECT_EQ(client_.newDataGroup(nullptr, "c", "d", "e"), 2);
    client_.addToGroup(kHandle, 2, "k", "v");
    const auto records = calls("UsageJournal");
    // One load, one event, two groups and one addition make five; there is no "unload" because the
    // client still holds the library.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["fn"], "load");
    EXPECT_EQ(records[1], nlohmann::json::parse(R"({"lib":"UsageJournal","fn":"UTLogEvent","handle":23063,"category":"a","action":"b","value":null})"));
    EXPECT_EQ(records[3]["handle"], 0);
    EXPECT_EQ(records[4], nlohmann::json::parse(R"({"lib":"UsageJournal","fn":"UTAddToGroup","handle":23063,"group":2,"key":"k","value":"v"})"));
}

TEST_F(UsageLog, ReleaseIsFinal) {
    ASSERT_TRUE(client_.usageLogEnsureLoaded());
    client_.release();
    // A second release must do nothing: the journal below has a single "unload".
    client_.release();
    EXPECT_FALSE(client_.usageLogEnsureLoaded());
    client_.logEvent(kHandle, "a", "b", "c");
    // After release there is no group id to give, so the result is empty. The missing second
    // "load" line shows that none of these calls loaded the library again.
    EXPECT_EQ(client_.newDataGroup(kHandle, "a", "b", "c"), std::nullopt);
    client_.addToGroup(kHandle, 1, "k", "v");
    EXPECT_EQ(journalLines(), (std::vector<std::string>{R"({"lib":"UsageJournal","fn":"load"})",
                                                        R"({"lib":"UsageJournal","fn":"unload"})"}));
}

}  // namespace
}  // namespace waymark::native_test
