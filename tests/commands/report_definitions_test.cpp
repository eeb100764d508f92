// The toolkit's definitions as the commands read them (report_definitions.h):
// what each kind of value takes.
#include "journal_fixtures.h"

namespace waymark::host::journal_test {
namespace {

// What each kind takes: the rules `--check` holds a value to.
TEST(ValueKinds, EachKindTakesWhatItsDefinitionSaysAndNothingElse) {
    // Numbers must be spelt in one exact way, not merely have the right value. With a multiple of
    // 10, "120mins" is taken and "15mins" refused, but so are "010mins", "+10mins" and "1e1mins",
    // whose values would fit. Length counts as well: 99999999999990 has 14 digits and is taken,
    // 1234567890123450 has 16 and is refused although it is a multiple of ten. For a joined
    // number, "digits" holds for each part: 1920x1080 passes, 4155550123x1 does not.
    const struct {
        const char* kind;  // a declared kind, as JSON
        std::vector<std::string> takes, refuses;
    } cases[] = {
        {R"({"kind": "label", "labels": ["No", "Yes"]})", {"No", "Yes"}, {"yes", "", "Maybe"}},
        {R"({"kind": "bucket", "buckets": ["0", "more than 5"], "also": ["NOVALUE"]})", {"0", "more than 5", "NOVALUE"},
         {"3", "more than 6"}},
        {R"({"kind": "rounded", "rounding": "tens, then mins", "multiple": 10, "suffix": "mins"})",
         {"10mins", "0mins", "120mins", "1e+308mins", "-infmins", "99999999999990mins", "1e+15mins"},
         {"15mins", "10", "mins", "10 mins", "1234567890123456789mins", "1234567890123450mins", "010mins", "+10mins",
          "1e1mins"}},
        {R"({"kind": "rounded", "rounding": "hundreds", "multiple": 100})",
         {"0", "1900", "12345678901200"}, {"1937", "1000000000000000000", "01900", "1900.0"}},
        {R"({"kind": "rounded", "rounding": "two decimals", "decimals": 2})", {"6.50", "-0.25", "100.00", "inf", "-nan"},
         {"6.5", "6.501", "1e5", "6,50", "06.50", "1234567890123456.00"}},
        {R"({"kind": "number", "integer": true})", {"0", "-12", "2147483648", "99999999999999"},
         {"1.5", "", "12a", "--1", "4155550123456789", "007", "+1", "1e+15"}},
        {R"({"kind": "number"})", {"1.5", "-3", "1e+20", "inf", "nan", "0.1", "1e-05"},
         {"1.", ".5", "x", "1e", "1.50", "1e20", "0.10000000000000001", "00.5"}},
        {R"({"kind": "number", "integer": true, "joinedBy": "x", "digits": 5})", {"1920x1080", "0x0"},
         {"1920", "1920x", "x1080", "1.5x2", "4155550123x1", "01920x1080"}},
        {R"({"kind": "number", "nilText": true})", {"nil", "4"}, {"null"}},
        {R"({"kind": "identifier", "of": "a command", "lacksPrefix": "qx.", "noParameter": true, "lacks": "com.corvane."})",
         {"library.zoom", "print:x", ""}, {"qx.library", "zoom =1", "zoom\t: 1", "a com.corvane.b"}},
        // Every identifier has its form, cut or as received.
        {R"({"kind": "identifier", "of": "a module", "asReceived": true})",
         {"", "com.corvane.oakmere.library", "en_US", "202612181432", "User_Presets-2"},
         {"anything = at all", "pat@example.org", "/home/pat/Pictures", "C:\\Users\\pat", "Firstname Lastname's Taxes",
          "4111111111111111", "tab\there", "nbsp\u00a0here", "line\nbreak", std::string(129, 'a')}},
        {R"({"kind": "text"})", {"Our wedding in Lisbon", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind is wrapped in the smallest set of definitions, one module with one report, so
        // that it is read by readDefinitions like a real one and not built by hand.
        const auto declarations = nlohmann::json{
            {"modules",
             {{{"module", "M"},
               {"reports", {{{"event", {"C", "A"}}, {"about", "a"}, {"value", nlohmann::json::parse(c.kind)}}}}}}}};
        Definitions read;
        std::string error;
        // A kind that cannot be read leaves no report for at(0) below, so the test stops here with
        // the reader's own message.
        ASSERT_TRUE(readDefinitions(declarations, read, error)) << error;
        const Kind& kind = read.reports.at(0).value;
        std::string why;
        // accepts puts its reason into why, which is printed only when a value that should pass is
        // refused.
        for (const std::string& v : c.takes) EXPECT_TRUE(kind.accepts(v, why)) << v << ": " << why;
        for (const std::string& v : c.refuses) EXPECT_FALSE(kind.accepts(v, why)) << v;
        // A missing value is judged apart from the two lists: a kind accepts std::nullopt exactly
        // when it calls itself unreduced. An empty string is a value and not an absence, so it
        // appears in the lists instead.
        EXPECT_EQ(kind.accepts(std::nullopt, why), kind.unreduced()) << "absent";
    }
}

// Each report here lacks or misstates one thing, so the error can only be about that. The last one
// gives a group two names, which is enough for an event but not for a group, which needs three.
TEST(ValueKinds, WhatTheDictionaryCannotDescribeIsRefusedWithTheModulesName) {
    const struct {
        const char* report;
        const char* error;
    } cases[] = {
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "colour"}})", "has the unknown kind \"colour\""},
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "label"}})", "a fixed label without its list"},
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "rounded"}})", "a rounded size without its rounding"},
        {R"({"event": ["C", "A"], "value": {"kind": "text"}})", "has no line saying what it is"},
        {R"({"event": ["C", "A"], "about": "a", "value": {"kind": "identifier"}})",
         "an identifier that does not say what it identifies"},
        {R"({"group": ["C", "S"], "about": "a"})", "group needs a category, a subcategory and a name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const auto declarations = nlohmann::json{
            {"modules", {{{"module", "QxWaymarkM"}, {"reports", {nlohmann::json::parse(c.report)}}}}}};
        Definitions read;
        std::string error;
        EXPECT_FALSE(readDefinitions(declarations, read, error));
        // rfind with position 0 looks at the start only, so the message has to begin with the
        // module's name. That is how an error in one of many modules can be traced to its source.
        EXPECT_EQ(error.rfind("QxWaymarkM: ", 0), 0u) << error;
        // Only this part of the message is fixed, so the wording around it may change without
        // touching the table.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace waymark::host::journal_test
