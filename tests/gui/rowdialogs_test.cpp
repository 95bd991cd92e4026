// The time span, traffic type and name-picking dialogs' logic: summaries,
// checks and the confirmation, the traffic bits, the search and the picked
// names.

#include "fakes/FakePorts.h"
#include "fakes/FakeReportRows.h"
#include "gui/logic/NamePickDialog.h"
#include "gui/logic/TimeSpanDialog.h"
#include "gui/logic/TrafficTypeDialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace guitest;

// Equal span and offset give the short "Last ..." form, and any other pair gives "span, starting
// offset ago". Only the short form has a singular, so (1, 1, 1) reads "Last day" while (1, 1, 3)
// reads "1 days, starting 3 days ago". Units 0 to 3 are hours, days, weeks and months; -1 gives
// "ALL" whatever the numbers are.
TEST(TimeSpanDialog, SummaryFormats) {
    const std::vector<std::tuple<int32_t, uint32_t, uint32_t, std::string>> cases = {
        {0, 1, 1, "Last hour"},
        {0, 12, 12, "Last 12 hours"},
        {0, 2, 5, "2 hours, starting 5 hours ago"},
        {1, 1, 1, "Last day"},
        {1, 5, 5, "Last 5 days"},
        {1, 1, 3, "1 days, starting 3 days ago"},
        {2, 5, 10, "5 weeks, starting 10 weeks ago"},
        {2, 1, 1, "Last week"},
        {3, 1, 1, "Last month"},
        {3, 6, 6, "Last 6 months"},
        {-1, 5, 10, "ALL"},
        {-1, 0, 0, "ALL"},
    };
    for (const auto& [unit, span, offset, text] : cases) {
        EXPECT_EQ(TimeSpanSummary(unit, span, offset), text) << unit << " " << span << " " << offset;
    }
}

TEST(TimeSpanDialog, OnlyTheLastFailingCheckSpeaks) {
    const std::string spanZero = "Invalid Time span, should be greater than zero.";
    const std::string offsetZero = "Invalid Offset, must be greater than zero.";
    const std::string offsetLarge = "Invalid Offset, values greater than 365 are not allowed.";
    const std::string spanLarge = "Offset is larger than Time span, reports might contain invalid data!";
    // Each pair is span, then offset. The checks run in a fixed order and a later failure
    // overwrites an earlier one, so at most one message comes out. (5, 0) fails both the zero
    // offset check and the comparison of span with offset, and the comparison speaks because it
    // comes last. An offset above the span, as in (5, 10), is valid, and 364 is the largest offset
    // here that passes.
    const std::vector<std::tuple<uint32_t, uint32_t, std::optional<std::string>>> cases = {
        {1, 1, std::nullopt},
        {364, 364, std::nullopt},
        {5, 10, std::nullopt},
        {0, 5, spanZero},
        {0, 400, offsetLarge},  // the span's message is replaced
        {0, 0, offsetZero},
        {365, 365, offsetLarge},
        {365, 364, spanLarge},
        {5, 0, spanLarge},
        {10, 5, spanLarge},
        {1, 365, offsetLarge},
    };
    for (const auto& [span, offset, message] : cases) {
        EXPECT_EQ(TimeSpanCheckMessage(span, offset), message) << span << " " << offset;
    }
}

// Reading stops at the first character that is not a digit, and text without leading digits counts
// as 0. Large values stop at the int32_t maximum instead of wrapping: 4294967296 is 2 to the power
// of 32 and would otherwise turn into 0 in 32 bits.
TEST(TimeSpanDialog, NumbersReadAsTheStoreReadsThem) {
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"", 0}, {"7", 7}, {"007", 7}, {"12x", 12}, {"x12", 0}, {"4294967296", 2147483647u}, {"99999999999", 2147483647u},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ReadTimeSpanNumber(text), number) << text;
}

// The fake controls and the item are fixture members, so they outlive the dialog that each test
// holds as a local.
struct TimeSpanDialogTest : ::testing::Test {
    FakeTextEdit span, offset;
    FakeComboBox unit;
    FakeStatic unitLabel, summary;
    FakeMessageBoxes boxes;
    // A fresh item holds unit 1, span 7 and offset 7. Several tests expect these values without
    // setting them.
    CReportConfigItem item;

    // Runs OnInitDialog too, so the controls are already filled when a test gets the dialog. Pass
    // nullptr to open without an item.
    std::unique_ptr<CTimeSpanDialogLogic> Open(CReportConfigItem* on) {
        auto logic = std::make_unique<CTimeSpanDialogLogic>(TimeSpanControls{span, unit, offset, unitLabel, summary},
                                                            boxes, on);
        logic->OnInitDialog();
        return logic;
    }
    // Type adds to the text already there, so the edit is emptied first; otherwise typing "5" over
    // "2" would give "25".
    void Retype(FakeTextEdit& edit, const std::string& text) {
        edit.SetText("");
        edit.Type(text);
    }
    std::tuple<int32_t, int32_t, int32_t> Stored() const {
        return {item.GetTimeUnit(), item.GetTimeSpan(), item.GetTimeOffset()};
    }
};

TEST_F(TimeSpanDialogTest, OpensOnTheItemAndTheOffsetFollowsTheSpan) {
    item.SetTimeUnit(2);
    item.SetTimeSpan(2);
    item.SetTimeOffset(3);
    const auto dialog = Open(&item);
    // Rows 0 to 3 match the stored unit numbers. Row 4, "all", is the exception: it stands for the
    // stored unit -1.
    ASSERT_EQ(unit.GetCount(), 5);
    EXPECT_EQ(unit.GetLBText(4), "all");
    EXPECT_EQ(unit.GetCurSel(), 2);
    EXPECT_EQ(span.GetText(), "2");
    EXPECT_EQ(offset.GetText(), "3");
    EXPECT_EQ(unitLabel.GetText(), "weeks ago.");
    EXPECT_EQ(summary.GetText(), "2 weeks, starting 3 weeks ago");

    // Typing span 5 while the offset shows 3 sets the offset to 5 at once.
    Retype(span, "5");
    EXPECT_EQ(offset.GetText(), "5");
    EXPECT_EQ(summary.GetText(), "Last 5 weeks");
    unit.Choose(1);
    EXPECT_EQ(summary.GetText(), "Last 5 days");
    EXPECT_EQ(unitLabel.GetText(), "days ago.");
    // The link works in one direction only: changing the offset leaves the span at 5, which is why
    // the summary switches to the long form.
    offset.SetText("10");
    EXPECT_EQ(dialog->GetTimeSpanText(), "5 days, starting 10 days ago");
    // Nothing reaches the item before OK.
    EXPECT_EQ(Stored(), std::make_tuple(2, 2, 3));

    // "all": ALL, both edits disabled, stored without any check.
    unit.Choose(4);
    EXPECT_EQ(summary.GetText(), "ALL");
    EXPECT_FALSE(span.IsEnabled());
    EXPECT_FALSE(offset.IsEnabled());
    EXPECT_TRUE(dialog->OnOk());
    // The unit is stored as -1, not as row 4, and the numbers in the disabled edits are stored
    // along with it.
    EXPECT_EQ(Stored(), std::make_tuple(-1, 5, 10));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(TimeSpanDialogTest, WholePeriodOpensDisabledAndLimitsTheEdits) {
    item.SetTimeUnit(-1);
    const auto dialog = Open(&item);
    EXPECT_EQ(unit.GetCurSel(), 4);
    EXPECT_EQ(summary.GetText(), "ALL");
    EXPECT_FALSE(span.IsEnabled());
    unit.Choose(0);
    EXPECT_TRUE(span.IsEnabled());
    // The 7 comes from the fresh item: the edits were filled on opening although they were
    // disabled, so choosing a real unit has numbers to show.
    EXPECT_EQ(summary.GetText(), "Last 7 hours");
    // Three digits at most.
    Retype(span, "12");
    // Adding "34" to "12" would make four digits. The whole input is refused, not cut down to
    // "123".
    EXPECT_FALSE(span.Type("34"));
    EXPECT_EQ(span.GetText(), "12");
}

TEST_F(TimeSpanDialogTest, NoKeepsTheDialogOpenAndYesStores) {
    const auto dialog = Open(&item);
    // The offset follows to 400, so span and offset are equal and only the check for a large
    // offset fails.
    Retype(span, "400");
    EXPECT_EQ(span.GetText(), "400");
    const MsgBox question{"Invalid Offset, values greater than 365 are not allowed.\n"
                          "Do you want to continue and save this setting?",
                          "Veltrane Tabulon", EMsgButtons::YesNo, EMsgIcon::Warning};
    // The answer has to be set before OnOk, which asks the question during the call.
    boxes.Answer(EMsgAnswer::No);
    EXPECT_FALSE(dialog->OnOk());
    EXPECT_EQ(Stored(), std::make_tuple(1, 7, 7));
    boxes.Answer(EMsgAnswer::Yes);
    EXPECT_TRUE(dialog->OnOk());
    // Yes stores the values as typed, even though they failed the check.
    EXPECT_EQ(Stored(), std::make_tuple(1, 400, 400));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0], question);

    // A span of 0 with the offset left at 0 asks about the offset only.
    Retype(span, "0");
    Retype(offset, "0");
    boxes.Answer(EMsgAnswer::No);
    EXPECT_FALSE(dialog->OnOk());
    EXPECT_EQ(boxes.Shown().back().text,
              "Invalid Offset, must be greater than zero.\nDo you want to continue and save this setting?");
}

TEST_F(TimeSpanDialogTest, WithoutAnItemOkStoresNothing) {
    const auto dialog = Open(nullptr);
    // With no item the unit falls back to days and the edits stay empty. Empty text reads as 0 for
    // both numbers, hence "Last 0 days".
    EXPECT_EQ(unit.GetCurSel(), 1);
    EXPECT_EQ(span.GetText(), "");
    EXPECT_EQ(summary.GetText(), "Last 0 days");
    Retype(span, "3");
    EXPECT_TRUE(dialog->OnOk());
    // The fixture's item was never given to the dialog, so it must still hold its initial values.
    EXPECT_EQ(Stored(), std::make_tuple(1, 7, 7));
}

TEST(TrafficTypeDialog, ChecksFollowFlagAndOkClearsOtherBits) {
    struct Case {
        int32_t flag;
        std::vector<bool> shown;  // Allowed, Blocked, Warn
        std::vector<int> clicks;  // boxes clicked before OK
        int32_t stored;
        std::string text;
    };
    // Allowed is bit 1, Blocked is 2 and Warn is 4. OK builds the flag from the three boxes alone,
    // so 128 is stored as 0 and 7 | 128 as 7. In the last case 6 opens with Blocked and Warn
    // checked, and clicking Blocked leaves 4.
    const std::vector<Case> cases = {
        {128, {false, false, false}, {}, 0, ""},
        {3, {true, true, false}, {}, 3, "Allowed,Blocked"},
        {7 | 128, {true, true, true}, {}, 7, "Allowed,Blocked,Warn"},
        {0, {false, false, false}, {0, 2}, 5, "Allowed,Warn"},
        {6, {false, true, true}, {1}, 4, "Warn"},
    };
    for (const Case& c : cases) {
        CReportConfigItem item;
        item.SetFlag(c.flag);
        FakeCheck allowed, blocked, warn;
        // The order must match the indexes used in clicks.
        FakeCheck* boxes[] = {&allowed, &blocked, &warn};
        CTrafficTypeDialogLogic dialog(TrafficTypeControls{allowed, blocked, warn}, &item);
        dialog.OnInitDialog();
        EXPECT_EQ((std::vector<bool>{allowed.GetCheck(), blocked.GetCheck(), warn.GetCheck()}), c.shown) << c.flag;
        for (int click : c.clicks) boxes[click]->Click();
        dialog.OnOk();
        EXPECT_EQ(item.GetFlag(), c.stored) << c.flag;
        EXPECT_EQ(dialog.GetTrafficTypeText(), c.text) << c.flag;
    }
    FakeCheck a, b, w;
    CTrafficTypeDialogLogic none(TrafficTypeControls{a, b, w}, nullptr);
    none.OnInitDialog();
    a.Click();
    none.OnOk();
    // The text stays empty without an item, even though a box is checked.
    EXPECT_EQ(none.GetTrafficTypeText(), "");
}

TEST(NamePickDialog, SearchKeyIgnoresCase) {
    // The search must match the start of the name, so "me" does not find "Instant Messaging", and
    // an empty search finds everything. Case is also ignored for accented, full-width and Cyrillic
    // letters. The name is passed unfolded; only the search text goes through SearchKey first.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"Messaging", "me", true},
        {"media", "ME", true},
        {"Instant Messaging", "me", false},
        {"Mail", "me", false},
        {"Games", "", true},
        {"Éducation", "éd", true},
        {"Ｍｅｄｉａ", "ｍｅ", true},
        {"Почта", "по", true},
        {"日本語ニュース", "日本語", true},
        {"日本の天気", "日本語", false},
        {"Me", "mes", false},
    };
    for (const auto& [name, search, shown] : cases) {
        EXPECT_EQ(MatchesSearch(name, SearchKey(search)), shown) << name << " / " << search;
    }
}

struct NamePickTest : ::testing::Test {
    // The empty name is there on purpose: it must not get a row, so the full list shows eight rows
    // for nine names.
    const std::vector<std::string> names = {"Games",     "Instant Messaging", "", "Mail", "media",
                                            "Messaging", "News",             "日本語ニュース", "日本の天気"};
    FakeCheckList list;
    FakeTextEdit search;
    CReportConfigItem item;

    std::unique_ptr<CNamePickDialogLogic> Open(CReportConfigItem* on) {
        auto dialog = std::make_unique<CNamePickDialogLogic>(list, search, on, names);
        dialog->OnInitDialog();
        return dialog;
    }
};

TEST_F(NamePickTest, SearchFiltersAndKeepsTheChecks) {
    item.SetFilterString("Instant Messaging");
    const auto dialog = Open(&item);
    EXPECT_EQ(list.Shown(), (std::vector<std::string>{"Games", "[x] Instant Messaging", "Mail", "media", "Messaging",
                                                      "News", "日本語ニュース", "日本の天気"}));
    search.Type("me");
    EXPECT_EQ(list.Shown(), (std::vector<std::string>{"media", "Messaging"}));
    list.Click("Messaging");
    search.Type("s");
    // The search text is now "mes", which drops "media".
    EXPECT_EQ(list.Shown(), (std::vector<std::string>{"[x] Messaging"}));
    dialog->OnClearSearch();
    EXPECT_EQ(search.GetText(), "");
    // Both checks survive the filtering, including that of "Instant Messaging", whose row was gone
    // while the search was active. The selection therefore can't be read from the visible rows
    // alone.
    EXPECT_EQ(list.Shown(), (std::vector<std::string>{"Games", "[x] Instant Messaging", "Mail", "media",
                                                      "[x] Messaging", "News", "日本語ニュース", "日本の天気"}));
    search.Type("日本語");
    EXPECT_EQ(list.Shown(), (std::vector<std::string>{"日本語ニュース"}));
    // Five fills are the minimum here: opening, three typed inputs and the clearing.
    EXPECT_GE(list.Freezes(), 5);
}

TEST_F(NamePickTest, TypingNeverAddsANameTwice) {
    const auto dialog = Open(&item);
    list.Click("Messaging");
    list.Click("News");
    // Every keystroke refills the list and checks the selected rows again.
    for (const char* key : {"m", "e", "s", "s"}) search.Type(key);
    dialog->OnClearSearch();
    search.Type("n");
    // Only the "News" row matches "n", yet "Messaging" is still selected, and each name appears
    // once after all the refills.
    EXPECT_EQ(dialog->SelectedNames(), (std::vector<std::string>{"Messaging", "News"}));
    list.Click("News");  // unchecked
    EXPECT_EQ(dialog->SelectedNames(), (std::vector<std::string>{"Messaging"}));
    dialog->OnOk();
    EXPECT_TRUE(dialog->Changed());
    EXPECT_EQ(item.GetFilterString(), "Messaging");
}

// The blocks share one item, so each dialog opens on what the previous block stored, and their
// order matters.
TEST_F(NamePickTest, OkStoresSortedNamesOnlyWhenChanged) {
    item.SetFilterString("News;Games");
    {
        const auto dialog = Open(&item);
        dialog->OnOk();
        EXPECT_FALSE(dialog->Changed());
        // An unchanged selection leaves the string untouched, even though it is not sorted.
        EXPECT_EQ(item.GetFilterString(), "News;Games");
    }
    {
        const auto dialog = Open(&item);
        list.Click("日本語ニュース");
        // Two clicks uncheck and recheck "Games". Its place in the result must come from sorting,
        // not from the order of the clicks.
        list.Click("Games");
        list.Click("Games");
        dialog->OnOk();
        EXPECT_TRUE(dialog->Changed());
        EXPECT_EQ(item.GetFilterString(), "Games;News;日本語ニュース");
        EXPECT_EQ(item.GetFilterList(), (std::vector<std::string>{"Games", "News", "日本語ニュース"}));
    }
    {
        // Unchecking the last name stores an empty filter.
        const auto dialog = Open(&item);
        for (const char* name : {"Games", "News", "日本語ニュース"}) list.Click(name);
        dialog->OnOk();
        EXPECT_TRUE(dialog->Changed());
        EXPECT_EQ(item.GetFilterString(), "");
    }
    // Without an item nothing is checked or stored.
    const auto dialog = Open(nullptr);
    list.Click("Games");
    dialog->OnOk();
    EXPECT_FALSE(dialog->Changed());
}

}  // namespace
