// How review judges a change of one value's kind: every field compared, the
// table of which way each field widens, the kinds' ranks, a field it does
// not know counted as widening; and the lines it writes for it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "definitions_form.h"
#include "report_definitions.h"
#include "toolkit_review.h"

namespace waymark::host {
namespace {

using nlohmann::json;

// One toolkit declaring one event whose value is of `kind`.
struct Toolkit {
    // Both views come from the same declarations: the definitions that readDefinitions fills in
    // and the JSON form that definitionsForm makes. A review side needs the two together, so they
    // must describe the same toolkit. The check is an EXPECT because a gtest ASSERT cannot be used
    // in a constructor.
    explicit Toolkit(const json& kind) {
        const json declarations = {
            {"modules", json::array({{{"module", "QxWaymarkTest"},
                                      {"reports", json::array({{{"event", {"Import", "View"}},
                                                                {"about", "the import dialog"},
                                                                {"value", kind}}})}}})},
            {"spellings", json::array()}};
        std::string error;
        EXPECT_TRUE(readDefinitions(declarations, definitions, error)) << error;
        form = definitionsForm(declarations);
    }
    // The side only points at the two members, so the Toolkit has to outlive every ReviewSide
    // taken from it.
    ReviewSide side() const { return {"t.dll", "1.0", true, &form, &definitions}; }

    Definitions definitions;
    json form;
};

struct KindCase {
    const char* name;
    json before, after;
    const char* mark;  // "lets more leave", "-", or nullptr: no change
};

TEST(ToolkitReview, JudgesEveryFieldOfAKindByWhichWayItMoved) {
    const json yesNo = {{"kind", "label"}, {"labels", {"No", "Yes"}}};
    // A change counts as widening when the new kind can tell more than the old one. Going from
    // multiple 100 to 10 does, since 1930 used to be sent as 1900 or 2000 at most; going back does
    // not. Where the direction cannot be worked out, as with roundings that differ in words only
    // or a field or kind the review does not know, the answer is the cautious one. Passing a value
    // on as received widens even when the kind itself got narrower.
    const KindCase cases[] = {
        {"the same labels in another order", yesNo, {{"kind", "label"}, {"labels", {"Yes", "No"}}}, nullptr},
        {"a description reworded", {{"kind", "text"}, {"of", "a"}}, {{"kind", "text"}, {"of", "b"}}, nullptr},
        {"a flag left out is false", {{"kind", "number"}, {"integer", false}}, {{"kind", "number"}}, nullptr},
        {"a label added", yesNo, {{"kind", "label"}, {"labels", {"No", "Yes", "Maybe"}}}, "lets more leave"},
        {"a label removed", yesNo, {{"kind", "label"}, {"labels", {"Yes"}}}, "-"},
        {"a bucket split", {{"kind", "bucket"}, {"buckets", {"few", "many"}}},
         {{"kind", "bucket"}, {"buckets", {"few", "some", "many"}}}, "lets more leave"},
        {"labels become buckets of the same texts", yesNo, {{"kind", "bucket"}, {"buckets", {"No", "Yes"}}}, "-"},
        {"a label become free text", yesNo, {{"kind", "text"}}, "lets more leave"},
        {"free text become a label", {{"kind", "text"}}, yesNo, "-"},
        {"an exact number rounded", {{"kind", "number"}}, {{"kind", "rounded"}, {"rounding", "to 10"}, {"multiple", 10}},
         "-"},
        {"a finer multiple", {{"kind", "rounded"}, {"rounding", "r"}, {"multiple", 100}},
         {{"kind", "rounded"}, {"rounding", "r"}, {"multiple", 10}}, "lets more leave"},
        {"a coarser multiple", {{"kind", "rounded"}, {"rounding", "r"}, {"multiple", 10}},
         {{"kind", "rounded"}, {"rounding", "r"}, {"multiple", 100}}, "-"},
        {"more decimals", {{"kind", "rounded"}, {"rounding", "r"}, {"decimals", 1}},
         {{"kind", "rounded"}, {"rounding", "r"}, {"decimals", 2}}, "lets more leave"},
        {"a rounding in other words only, with no number to say how", {{"kind", "rounded"}, {"rounding", "to tens"}},
         {{"kind", "rounded"}, {"rounding", "to fives"}}, "lets more leave"},
        {"a whole number no longer", {{"kind", "number"}, {"integer", true}}, {{"kind", "number"}}, "lets more leave"},
        {"more digits", {{"kind", "number"}, {"digits", 4}}, {{"kind", "number"}, {"digits", 5}}, "lets more leave"},
        {"an identifier keeps its prefix", {{"kind", "identifier"}, {"of", "a name"}, {"lacksPrefix", "qx."}}, {{"kind", "identifier"}, {"of", "a name"}},
         "lets more leave"},
        {"an identifier keeps its parameters", {{"kind", "identifier"}, {"of", "a name"}, {"noParameter", true}}, {{"kind", "identifier"}, {"of", "a name"}},
         "lets more leave"},
        {"an identifier cut more", {{"kind", "identifier"}, {"of", "a name"}}, {{"kind", "identifier"}, {"of", "a name"}, {"lacks", "?"}}, "-"},
        {"now passed on as received", {{"kind", "identifier"}, {"of", "a name"}}, {{"kind", "identifier"}, {"of", "a name"}, {"asReceived", true}},
         "lets more leave"},
        {"... even where the kind narrowed", {{"kind", "text"}}, {{"kind", "identifier"}, {"of", "a name"}, {"asReceived", true}},
         "lets more leave"},
        {"a value that may now be absent", yesNo, {{"kind", "label"}, {"labels", {"No", "Yes"}}, {"absent", true}}, "-"},
        {"a field the review does not know", {{"kind", "identifier"}, {"of", "a name"}},
         {{"kind", "identifier"}, {"of", "a name"}, {"form", {{"pattern", "x"}}}}, "lets more leave"},
        {"a kind the review does not know", {{"kind", "text"}}, {{"kind", "sealed"}}, "lets more leave"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown kind cannot be read as definitions: compare the forms
        // with the old kind's definitions standing in.
        const Toolkit old(c.before);
        const Toolkit now(c.after.value("kind", "") == "sealed" ? c.before : c.after);
        json form = now.form;
        // The kind is written into the form for every case, not only the unknown one, so the
        // review sees it just as the table spells it. The form keeps its modules under "trackers",
        // while the declarations call them "modules".
        form["trackers"][0]["reports"][0]["value"] = c.after;
        // This side is put together by hand because it needs the edited copy of the form, where
        // now.side() would point at the unedited one. Both pointers lead to locals of this loop
        // pass.
        const ReviewSide newSide{"n.dll", "2.0", true, &form, &now.definitions};
        std::ostringstream out;
        const int status = reviewToolkits(old.side(), newSide, {}, out, nullptr);
        // A case without a mark must be silent about the kind: the only output is the fixed line,
        // and the status is 0.
        if (!c.mark) {
            EXPECT_EQ(out.str(), "no change\n");
            EXPECT_EQ(status, 0);
            continue;
        }
        const std::string line = out.str();
        // A change is one line of tab-separated fields: module, report, what changed, and the
        // verdict last. The test stops here if the start is wrong, as the checks below rely on
        // that layout.
        ASSERT_EQ(line.rfind("QxWaymarkTest\tevent Import · View\tvalue\t", 0), 0u) << line;
        // One line for each changed value, however many of its fields moved. Free text that
        // becomes an identifier passed on as received changes its kind and gains fields, yet gives
        // a single verdict.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), std::string(c.mark) + "\n");
        // The status follows the verdict: 1 when the change lets more leave, 0 when it is narrower
        // or equal, even though a line was written for it.
        EXPECT_EQ(status, std::string(c.mark) == "-" ? 0 : 1);
    }
}

TEST(ToolkitReview, TheSheetOfNoChangeIsTheSameBytesEachTime) {
    // The same toolkit stands on both sides, so there is nothing to report, and a difference
    // between the two sheets can only come from the writing itself.
    const Toolkit a({{"kind", "label"}, {"labels", {"No", "Yes"}}});
    std::ostringstream lines, first, second;
    // The last argument takes the sheet, which is written besides the lines; the test above passes
    // nullptr and gets the lines alone.
    EXPECT_EQ(reviewToolkits(a.side(), a.side(), {}, lines, &first), 0);
    reviewToolkits(a.side(), a.side(), {}, lines, &second);
    EXPECT_EQ(first.str(), second.str());
    // Equal sheets could both be empty, so this also asks that the sheet states its result.
    EXPECT_NE(first.str().find("**No change.**"), std::string::npos);
}

}  // namespace
}  // namespace waymark::host
