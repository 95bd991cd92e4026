// The report data rows: what each row writes into its item, which texts it
// shows, when it marks the configuration modified and when it opens a dialog.

#include "fakes/FakePorts.h"
#include "fakes/FakeReportRows.h"
#include "gui/logic/ADQueryDialogOpener.h"
#include "gui/logic/ReportDataRows.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace guitest;
using namespace gui;

// Every field a row may write, for comparing an item with the expectation.
struct Fields {
    // FieldsOf fills these members by position, so their order here and in its initializer must
    // stay in step: two neighbours of the same type could be swapped and still compile. A new item
    // field that a row can write has to be added in both places, or a stray write to it goes
    // unnoticed.
    std::string filter, exclude, prepBy, prepFor, adFilter;
    int32_t adType, top, unit, span, offset, flag, anonymize;
    bool merge;
    // One entry per count kind, in enum order, so a row that writes the wrong count differs from
    // the expectation even if the number itself is right.
    std::vector<int32_t> counts;
    bool operator==(const Fields&) const = default;
};

Fields FieldsOf(const CReportConfigItem& item) {
    Fields fields{item.GetFilterString(), item.GetFilterExcludeString(), item.GetReportPrepBy(),
                  item.GetReportPrepFor(), item.GetAdQueryFilter(),      item.GetAdQueryFilterType(),
                  item.GetTopDataFilter(), item.GetTimeUnit(),           item.GetTimeSpan(),
                  item.GetTimeOffset(),    item.GetFlag(),               item.GetAnonymizeIP(),
                  item.GetMergeMultiFilter(), {}};
    // The empty last initializer above leaves counts empty, and this loop fills it. The cast
    // relies on the enumerators of EReportCount running from 0 to kReportCountKinds - 1 without
    // gaps.
    for (int i = 0; i < kReportCountKinds; ++i) fields.counts.push_back(item.GetCount(static_cast<EReportCount>(i)));
    return fields;
}

// One option row over a fake grid row, counting the modified marks.
struct OptionRow {
    // The callback captures this, so an OptionRow must stay where it was built: a copy or a move
    // would leave the row counting into the old object. The row also keeps using view and dialogs,
    // which is why it is declared last: members are built in declaration order and destroyed in
    // reverse.
    explicit OptionRow(int rowId, const std::string& initial = std::string())
        : row(view, [this] { ++modified; }, initial, "description") {
        // The row id, not the constructor, decides which item field a commit writes, so it has to
        // be set before the first commit.
        row.SetData(rowId);
        row.SetDialogs(&dialogs);
    }
    FakeRowView view;
    FakeRowDialogs dialogs;
    int modified = 0;
    CCustomPropertyGridProperty row;
};

// The number comes from the row's current text alone: no item is bound and nothing is committed.
// One table serves all the rows, which is why "All", "Allowed" and "Yes" share the number 1.
TEST(ReportDataRows, OptionValuesStandForTheirNumbers) {
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"None", 0},       {"Top 10", 10},  {"Top 25", 25},   {"Top 50", 50},  {"Max", 65535},
        {"All", 1},        {"Allowed", 1},  {"Blocked", 2},   {"Warn", 4},     {"Warn-Reputation", 128},
        {"Yes", 1},        {"No", 0},
        // Anything else, case differences included, stands for 10.
        {"none", 10},      {"MAX", 10},     {"", 10},         {"Top 100", 10}, {"Disabled", 10},
    };
    for (const auto& [text, value] : cases) {
        OptionRow option(kRowIdApplicationCount, text);
        EXPECT_EQ(option.row.GetOptionValue(), value) << text;
    }
}

// Each case compares two items that start out equal: one changed by the row, one changed directly
// by the case's expected function. Comparing all of Fields also catches a row that writes its own
// field correctly but touches another one.
TEST(ReportDataRows, RowIdsWriteTheirFields) {
    struct Case {
        int rowId;
        std::string text;
        std::function<void(CReportConfigItem&)> expected;  // applied to an untouched item
        std::string shown;                                  // the row's text afterwards
    };
    // Builds the expected change for a count row. The inner lambda captures by value because it is
    // stored in the table and runs long after this call has returned.
    const auto count = [](EReportCount which, int32_t value) {
        return [which, value](CReportConfigItem& item) { item.SetCount(which, value); };
    };
    // In the filter cases a repeated entry keeps its last position: "bob;alice;bob" becomes
    // "alice;bob". This is not sorting, as "carol;alice" stays in its order. The prepared-by and
    // prepared-for texts are free text, so the semicolon in one of them separates nothing.
    const std::vector<Case> cases = {
        {kRowIdFilter, "bob;alice;bob", [](CReportConfigItem& i) { i.SetFilterString("alice;bob"); }, "alice;bob"},
        {kRowIdFilter, "carol;alice", [](CReportConfigItem& i) { i.SetFilterString("carol;alice"); }, "carol;alice"},
        {kRowIdAddressFilter, "10.0.0.1;10.0.0.0/8;10.0.0.1",
         [](CReportConfigItem& i) { i.SetFilterString("10.0.0.0/8;10.0.0.1"); }, "10.0.0.0/8;10.0.0.1"},
        {kRowIdExcludeFilter, "山田;bob;山田", [](CReportConfigItem& i) { i.SetFilterExcludeString("bob;山田"); },
         "bob;山田"},
        {kRowIdTimeSpan, "Last 12 hours",
         [](CReportConfigItem& i) {
             // An untouched item has unit 1, span 7 and offset 7, so all three values have to
             // change here. For a "Last" text the offset equals the span: the period starts 12
             // hours back and lasts 12 hours.
             i.SetTimeUnit(0);
             i.SetTimeSpan(12);
             i.SetTimeOffset(12);
         },
         "Last 12 hours"},
        {kRowIdApplicationCount, "Top 25", count(EReportCount::Application, 25), "Top 25"},
        {kRowIdProtocolCount, "Max", count(EReportCount::Protocol, 65535), "Max"},
        {kRowIdURLCount, "None", count(EReportCount::URL, 0), "None"},
        {kRowIdUserCount, "Top 50", count(EReportCount::User, 50), "Top 50"},
        {kRowIdTargetCount, "Top 10", count(EReportCount::Target, 10), "Top 10"},
        {kRowIdUrlCatCount, "Max", count(EReportCount::UrlCat, 65535), "Max"},
        {kRowIdSourceCount, "Top 25", count(EReportCount::Source, 25), "Top 25"},
        {kRowIdGeoSourceCount, "None", count(EReportCount::GeoSource, 0), "None"},
        {kRowIdGeoDestCount, "Top 50", count(EReportCount::GeoDest, 50), "Top 50"},
        {kRowIdRiskCount, "Max", count(EReportCount::Risk, 65535), "Max"},
        {kRowIdCategoryCount, "None", count(EReportCount::Category, 0), "None"},
        {kRowIdIpsCount, "Top 25", count(EReportCount::Ips, 25), "Top 25"},
        {kRowIdAtdCount, "Max", count(EReportCount::Atd, 65535), "Max"},
        {kRowIdVirusCount, "Top 10", count(EReportCount::Virus, 10), "Top 10"},
        // A typed text that is no option stands for 10.
        {kRowIdVirusCount, "twelve", count(EReportCount::Virus, 10), "twelve"},
        {kRowIdAnonymizeIP, "No", [](CReportConfigItem& i) { i.SetAnonymizeIP(0); }, "No"},
        {kRowIdAnonymizeIP, "Yes", [](CReportConfigItem& i) { i.SetAnonymizeIP(1); }, "Yes"},
        {kRowIdPrepBy, "経理部 Tanaka", [](CReportConfigItem& i) { i.SetReportPrepBy("経理部 Tanaka"); }, "経理部 Tanaka"},
        {kRowIdPrepFor, "ACME; Inc.", [](CReportConfigItem& i) { i.SetReportPrepFor("ACME; Inc."); }, "ACME; Inc."},
        {kRowIdMergeMultiFilter, "Yes", [](CReportConfigItem& i) { i.SetMergeMultiFilter(true); }, "Yes"},
        {kRowIdMergeMultiFilter, "No", [](CReportConfigItem&) {}, "No"},
        // Ids of no field write nothing, and still mark the change.
        {3, "Top 25", [](CReportConfigItem&) {}, "Top 25"},
        {22, "Yes", [](CReportConfigItem&) {}, "Yes"},
        {kRowIdTopUser, "Top 50", [](CReportConfigItem&) {}, "Top 50"},
    };
    for (const Case& c : cases) {
        // Fresh items for every case keep one case's write from hiding a missing write in the
        // next.
        CReportConfigItem item;
        CReportConfigItem expected;
        c.expected(expected);
        OptionRow option(c.rowId);
        option.row.SetReportConfigItem(&item);
        // The commit goes through the view, as an edit in the grid does, and not straight to a
        // setter of the row. The item has to be bound before this.
        option.view.Commit(option.row, c.text);
        EXPECT_EQ(FieldsOf(item), FieldsOf(expected)) << c.rowId << " " << c.text;
        // For filter rows this differs from the committed text, because the row puts the cleaned
        // list back into its view.
        EXPECT_EQ(option.view.GetValueText(), c.shown) << c.rowId << " " << c.text;
        // Exactly one mark per commit: putting a cleaned text back into the view must not count as
        // a second change.
        EXPECT_EQ(option.modified, 1) << c.rowId << " " << c.text;
    }
}

// These rows do not compare the new value with the stored one before marking. The functor rows
// tested further down do, so the two kinds must not be given the same rule.
TEST(ReportDataRows, EveryCommitMarksModifiedEvenUnchangedOrUnbound) {
    CReportConfigItem item;
    OptionRow option(kRowIdApplicationCount);
    option.row.SetReportConfigItem(&item);
    option.view.Commit(option.row, "Top 10");  // the stored number already
    option.view.Commit(option.row, "Top 10");
    EXPECT_EQ(option.modified, 2);

    // With no item there is nothing to write, and the commit must get past the null item pointer
    // and still reach the callback.
    OptionRow unbound(kRowIdApplicationCount);
    unbound.view.Commit(unbound.row, "Max");
    EXPECT_EQ(unbound.modified, 1);
}

// The unit comes from the word (0 hours, 1 days, 2 weeks, 3 months) and the span from the number.
// A singular text without a number, such as "Last month", has span 1. "Last 3 months" is not among
// the offered options, yet it is read by the same rule.
TEST(ReportDataRows, TimeSpanSelectionsSetUnitSpanAndOffset) {
    struct Case {
        std::string text;
        // The offset repeats the span, except for "Current hour", where 0 makes the period start
        // with the running hour instead of one hour back.
        int32_t unit, span, offset;
    };
    // The item starts at days, 7, 7.
    const std::vector<Case> cases = {
        {"Last hour", 0, 1, 1},
        {"Last 12 hours", 0, 12, 12},
        {"Last 24 hours", 0, 24, 24},
        {"Last 7 days", 1, 7, 7},
        {"Last 4 weeks", 2, 4, 4},
        {"Last month", 3, 1, 1},
        {"Last 3 months", 3, 3, 3},
        {"Current hour", 0, 1, 0},
        // Custom texts change nothing when applied: the dialog does.
        {"Custom", 1, 7, 7},
        {"3 days, starting 7 days ago", 1, 7, 7},
        {"2 weeks, starting 5 weeks ago", 1, 7, 7},
        // Texts of no unit, and short ones, change nothing.
        {"Last", 1, 7, 7},
        {"Whole period", 1, 7, 7},
        // No number reads as 0; a number past 32 bits saturates as the
        // Windows conversion does, not as Linux's 64-bit long.
        {"Last  days", 1, 0, 0},
        {"Last 99999999999 days", 1, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        CReportConfigItem item;
        OptionRow option(kRowIdTimeSpan, c.text);
        option.row.SetReportConfigItem(&item);
        // Called directly on the constructor's text, without a commit, so only the conversion from
        // text to numbers is tested here.
        option.row.ApplyTimeSpanSelection(true);
        EXPECT_EQ(std::make_tuple(item.GetTimeUnit(), item.GetTimeSpan(), item.GetTimeOffset()),
                  std::make_tuple(c.unit, c.span, c.offset))
            << c.text;
        // Holds for the custom texts too: applying a selection never opens the dialog, closing the
        // list does.
        EXPECT_TRUE(option.dialogs.m_opened.empty()) << c.text;
    }
}

// The order of calls matters: the grid commits the picked text first and closes the list
// afterwards. The fake dialog takes its answers from a queue, so one is pushed before each step
// that should open it.
TEST(ReportDataRows, PickingCustomOpensTheDialogOnlyWhenTheListCloses) {
    CReportConfigItem item;
    OptionRow option(kRowIdTimeSpan, "Last 7 days");
    option.row.SetReportConfigItem(&item);

    // The pick is committed first: nothing changes, nothing opens.
    option.view.Commit(option.row, "Custom");
    // Opening during the commit would put up the dialog while the list is still open.
    EXPECT_TRUE(option.dialogs.m_opened.empty());
    EXPECT_EQ(FieldsOf(item), FieldsOf(CReportConfigItem()));
    EXPECT_EQ(option.modified, 1);

    // Then the list closes: the dialog opens on the item at the grid's
    // corner; Cancel leaves the item and the row as they are.
    option.dialogs.m_timeSpan.push_back({std::nullopt, {}});
    // The queued answer holds no text, which stands for Cancel. The row keeps "Custom" as its text
    // and does not go back to "Last 7 days".
    option.row.OnCloseCombo();
    ASSERT_EQ(option.dialogs.m_opened.size(), 1u);
    EXPECT_EQ(option.dialogs.m_opened[0].item, &item);
    EXPECT_EQ(option.dialogs.m_opened[0].at, (DialogPlacement{100, 200, 400}));
    EXPECT_EQ(FieldsOf(item), FieldsOf(CReportConfigItem()));
    EXPECT_EQ(option.view.GetValueText(), "Custom");

    // Closing the list on a custom summary opens it again, without a pick;
    // OK shows the dialog's summary. The dialog marks nothing itself.
    option.dialogs.m_timeSpan.push_back({"5 weeks, starting 10 weeks ago", [](CReportConfigItem& i) {
                                             // The dialog writes the item itself. The row only
                                             // takes over the summary text, so these three values
                                             // and the text have to agree.
                                             i.SetTimeUnit(2);
                                             i.SetTimeSpan(5);
                                             i.SetTimeOffset(10);
                                         }});
    // The row still reads "Custom" after the cancel, so closing the list is enough to open the
    // dialog again.
    option.row.OnCloseCombo();
    EXPECT_EQ(option.dialogs.m_opened.size(), 2u);
    EXPECT_EQ(option.view.GetValueText(), "5 weeks, starting 10 weeks ago");
    EXPECT_EQ(std::make_tuple(item.GetTimeUnit(), item.GetTimeSpan(), item.GetTimeOffset()),
              std::make_tuple(2, 5, 10));
    // The one mark is from the commit of "Custom"; neither opening of the dialog added another.
    EXPECT_EQ(option.modified, 1);

    // A closed list on an ordinary span opens nothing; other rows never open it.
    option.view.Commit(option.row, "Last hour");
    option.row.OnCloseCombo();
    // The text is "Custom" here as well, but the row id is not the time span's. Both the id and
    // the text must fit before the dialog opens.
    OptionRow count(kRowIdApplicationCount, "Custom");
    count.row.OnCloseCombo();
    EXPECT_EQ(option.dialogs.m_opened.size(), 2u);
    EXPECT_TRUE(count.dialogs.m_opened.empty());
}

// A stored number is shown as the smallest option that covers it: 7 shows "Top 10", 11 shows "Top
// 25" and 51 shows "Max". Only 0 shows "None". The shown text can therefore stand for a different
// number than the stored one.
TEST(ReportDataRows, CountFunctorRowsShowBucketsAndWriteOnlyChanges) {
    const std::vector<std::pair<uint32_t, std::string>> buckets = {
        {0, "None"},    {1, "Top 10"},  {7, "Top 10"},  {10, "Top 10"}, {11, "Top 25"}, {25, "Top 25"},
        {26, "Top 50"}, {40, "Top 50"}, {50, "Top 50"}, {51, "Max"},    {100, "Max"},   {65535, "Max"},
    };
    for (const auto& [stored, shown] : buckets) {
        EXPECT_EQ(CountBucketText(stored), shown) << stored;
        CReportConfigItem item;
        // The item stores a signed count while the functors work with unsigned numbers, hence the
        // casts here and in both lambdas.
        item.SetCount(EReportCount::UserAgent, static_cast<int32_t>(stored));
        FakeRowView view;
        int modified = 0;
        std::vector<uint32_t> written;
        CPropertyGridUintFunctorProperty row(
            view, "d", [&] { ++modified; },
            [](CReportConfigItem& i) { return static_cast<uint32_t>(i.GetCount(EReportCount::UserAgent)); },
            [&](CReportConfigItem& i, uint32_t v) {
                written.push_back(v);
                i.SetCount(EReportCount::UserAgent, static_cast<int32_t>(v));
            });
        // Before an item is bound the row cannot call its getter, so it starts with "None".
        // Binding then reads the number and replaces the text.
        EXPECT_EQ(view.GetValueText(), "None");
        EXPECT_EQ(view.GetOptions(), (std::vector<std::string>{"None", "Top 10", "Top 25", "Top 50", "Max"}));
        row.SetReportConfigItem(&item);
        EXPECT_EQ(view.GetValueText(), shown) << stored;
    }

    // Picking: the number of the text, written and marked only when it differs.
    const std::vector<std::tuple<uint32_t, std::string, uint32_t, bool>> picks = {
        {10, "Top 10", 10, false}, {10, "Top 25", 25, true}, {0, "Max", 65535, true},
        {65535, "Max", 65535, false}, {50, "None", 0, true}, {25, "typed 30", 0, true}, {0, "typed", 0, false},
    };
    // A text that is no option counts as 0 in these rows, while the plain option rows read it as
    // 10. So "typed 30" over a stored 25 writes 0 and marks, but "typed" over a stored 0 changes
    // nothing and marks nothing.
    for (const auto& [stored, text, expected, marks] : picks) {
        CReportConfigItem item;
        // A different field than in the loop above: the row knows its field only through the two
        // functors it is given.
        item.SectionFlags().m_virus.m_nURLs = static_cast<int32_t>(stored);
        FakeRowView view;
        int modified = 0;
        CPropertyGridUintFunctorProperty row(
            view, "d", [&] { ++modified; },
            [](CReportConfigItem& i) { return static_cast<uint32_t>(i.SectionFlags().m_virus.m_nURLs); },
            [](CReportConfigItem& i, uint32_t v) { i.SectionFlags().m_virus.m_nURLs = static_cast<int32_t>(v); });
        row.SetReportConfigItem(&item);
        view.Commit(row, text);
        EXPECT_EQ(static_cast<uint32_t>(item.SectionFlags().m_virus.m_nURLs), expected) << text;
        EXPECT_EQ(modified, marks ? 1 : 0) << stored << " " << text;
    }
}

// The four cases are every pairing of stored value and picked text; only the two where they differ
// may mark.
TEST(ReportDataRows, YesNoFunctorRowsWriteOnlyChanges) {
    const std::vector<std::tuple<bool, std::string, bool, bool>> cases = {
        {false, "No", false, false}, {false, "Yes", true, true}, {true, "Yes", true, false}, {true, "No", false, true},
    };
    for (const auto& [stored, text, expected, marks] : cases) {
        CReportConfigItem item;
        item.SectionFlags().m_bIpsCategories = stored;
        FakeRowView view;
        int modified = 0;
        CPropertyGridBoolFunctorProperty row(
            view, "d", [&] { ++modified; }, [](CReportConfigItem& i) { return i.SectionFlags().m_bIpsCategories; },
            [](CReportConfigItem& i, bool v) { i.SectionFlags().m_bIpsCategories = v; });
        // The text before binding is "No" whatever the item holds, so a stored true shows only
        // once SetReportConfigItem has run.
        EXPECT_EQ(view.GetValueText(), "No");
        EXPECT_EQ(view.GetOptions(), (std::vector<std::string>{"Yes", "No"}));
        row.SetReportConfigItem(&item);
        EXPECT_EQ(view.GetValueText(), stored ? "Yes" : "No");
        view.Commit(row, text);
        EXPECT_EQ(item.SectionFlags().m_bIpsCategories, expected) << text;
        EXPECT_EQ(modified, marks ? 1 : 0) << stored << " " << text;
    }
}

// Binding an item also decides whether the row is visible, by the item's category. Only category 2
// shows it.
TEST(ReportDataRows, TopUserRowShowsOnlyForUserActivity) {
    FakeRowView view;
    view.m_label = "Top User";
    int modified = 0;
    CTopDataFilterPropertyGridProperty row(view, [&] { ++modified; }, "");
    EXPECT_EQ(view.m_description, "Number of top data entries that are used for filtering");
    EXPECT_EQ(view.GetOptions(), (std::vector<std::string>{"None", "Top 10", "Top 25", "Top 50", "Max"}));

    // Every category from 0 to 11 except 2, which is bound separately below.
    for (int32_t category : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        CReportConfigItem item;
        item.SetCategory(category);
        // The view is shared by all rounds, so it is made visible again each time. Otherwise the
        // first hide would make every later check pass.
        view.m_shown = true;
        row.SetReportConfigItem(&item);
        EXPECT_FALSE(view.IsRowShown()) << category;
        EXPECT_EQ(view.GetLabel(), "Top User") << category;
    }
    CReportConfigItem users;
    users.SetCategory(2);
    row.SetReportConfigItem(&users);
    EXPECT_TRUE(view.IsRowShown());
    // The label changes only together with showing the row; the hidden cases above leave it as it
    // was.
    EXPECT_EQ(view.GetLabel(), "Top User Filter");
    // Null changes only the pointer.
    row.SetReportConfigItem(nullptr);
    EXPECT_TRUE(view.IsRowShown());

    // The null call took the item away but left the row visible, so the item has to be bound again
    // before a commit can reach it.
    row.SetReportConfigItem(&users);
    view.Commit(row, "Top 50");
    EXPECT_EQ(users.GetTopDataFilter(), 50);
    view.Commit(row, "Top 50");
    // The second commit stores the same 50 and still marks, as with the plain option rows.
    EXPECT_EQ(modified, 2);
}

// Group names are shown only if the whole filter can be read as a list of groups. One bad part
// makes the row show the filter as written: a primaryGroupID that is no number, an empty memberOf,
// or text after the closing bracket. Partial names would hide a condition from the user.
TEST(ReportDataRows, ADQueryRowShowsGroupsOrTheQuery) {
    // A stored filter of thousands of groups, and one very long name.
    std::string manyGroups = "(|";
    std::string manyNames;
    // Each group adds a memberOf and a primaryGroupID part, but only the first gives a name. The
    // 6000 parts therefore yield 3000 names.
    for (int i = 0; i < 3000; ++i) {
        manyGroups += "(memberOf=CN=Group" + std::to_string(i) + ",OU=Groups,DC=corp)(primaryGroupID=" +
                      std::to_string(1000 + i) + ")";
        manyNames += (i > 0 ? ";Group" : "Group") + std::to_string(i);
    }
    manyGroups += ")";
    // A name this long would be cut by a buffer of fixed size.
    const std::string longName(40000, 'n');
    const std::vector<std::tuple<std::string, int32_t, std::string>> cases = {
        {manyGroups, 2, manyNames},
        {"(|(memberOf=CN=" + longName + ",DC=corp))", 2, longName},
        {"(|(memberOf=CN=A,DC=x)(primaryGroupID=abc))", 2, "(|(memberOf=CN=A,DC=x)(primaryGroupID=abc))"},
        {"(|(memberOf=CN=A,DC=x))(x)", 2, "(|(memberOf=CN=A,DC=x))(x)"},
        {"(|(memberOf=)(memberOf=CN=A,DC=x))", 2, "(|(memberOf=)(memberOf=CN=A,DC=x))"},
        {"(|(memberOf=CN=A,DC=x)(memberOf=OU=,x=B))", 2, "A;B"},
        {"(|(memberOf=CN=Sales,OU=Groups,DC=corp)(memberOf=CN=IT,DC=corp))", 2, "Sales;IT"},
        {"(|(memberOf=CN=Domain Users,CN=Users,DC=corp)(primaryGroupID=513)(memberOf=CN=営業部,DC=corp))", 2,
         "Domain Users;営業部"},
        {"(|(memberOf=CN=Sales,OU=Groups,DC=corp))", 0, "Sales"},
        // A custom query, or a filter of another shape, shows as written.
        {"(|(memberOf=CN=Sales,OU=Groups,DC=corp)(memberOf=CN=IT,DC=corp))", 1,
         "(|(memberOf=CN=Sales,OU=Groups,DC=corp)(memberOf=CN=IT,DC=corp))"},
        {"(sAMAccountName=bob)", 2, "(sAMAccountName=bob)"},
        {"(&(memberOf=CN=Sales,DC=corp))", 2, "(&(memberOf=CN=Sales,DC=corp))"},
        {"", 2, ""},
    };
    for (const auto& [filter, type, shown] : cases) {
        CReportConfigItem item;
        item.SetAdQueryFilter(filter);
        // Type 1 shows the filter as written even where it could be read as groups. Types 0 and 2
        // both try the group names first.
        item.SetAdQueryFilterType(type);
        FakeRowView view;
        // This test only refreshes the text, so the row needs neither a callback nor a dialog.
        CMFCPropertyGridPropertyADQuery row(view, nullptr, "", nullptr);
        row.SetBoundItem(&item);
        row.UpdateFilterText();
        EXPECT_EQ(view.GetValueText(), shown) << filter;
        // After unbinding, a refresh must clear the text, or the row would go on showing the
        // filter of the previous item.
        row.SetBoundItem(nullptr);
        row.UpdateFilterText();
        EXPECT_EQ(view.GetValueText(), "");
    }
}

// The steps build on each other: what one answer stores is what the next opening receives. One
// result is queued before each click.
TEST(ReportDataRows, ADQueryRowStoresWhatTheUsersDialogChose) {
    CConfiguration configuration;
    CReportConfigItem item;
    item.SetAdQueryFilter("(cn=old)");
    item.SetAdQueryFilterType(1);
    FakeRowView view;
    FakeADUsersDialog dialog;
    int modified = 0;
    CMFCPropertyGridPropertyADQuery row(view, [&] { ++modified; }, "", &dialog);
    EXPECT_TRUE(row.HasButton());
    EXPECT_EQ(view.m_description, "Use the dialog to choose which Active Directory users the report should include");
    row.SetConfiguration(&configuration);
    row.SetBoundItem(&item);

    dialog.m_results.push_back(std::nullopt);  // Cancel
    row.OnClickButton();
    EXPECT_EQ(item.GetAdQueryFilter(), "(cn=old)");
    EXPECT_EQ(modified, 0);

    // The blanks and line ends around the filter are trimmed before it is stored; left in, they
    // would keep it from being read as a group list. The false says that the result is not a
    // custom query, which is stored as type 2.
    dialog.m_results.push_back(ADUsersDialogResult{" \t(|(memberOf=CN=Sales,DC=corp))\r\n", false});
    // A double click takes the same path as the button.
    row.OnDblClk();
    ASSERT_EQ(dialog.m_opened.size(), 2u);
    // The dialog gets the address of the configuration's own server map, so the configuration must
    // outlive the row's use of it.
    EXPECT_EQ(dialog.m_opened[1].servers, &configuration.m_adServers);
    EXPECT_EQ(dialog.m_opened[1].filter, "(cn=old)");
    EXPECT_TRUE(dialog.m_opened[1].custom);
    EXPECT_EQ(item.GetAdQueryFilter(), "(|(memberOf=CN=Sales,DC=corp))");
    EXPECT_EQ(item.GetAdQueryFilterType(), 2);
    EXPECT_EQ(view.GetValueText(), "Sales");
    EXPECT_EQ(modified, 1);

    dialog.m_results.push_back(ADUsersDialogResult{"(title=経理)", true});
    row.OnClickButton();
    // The previous result changed the stored type from 1 to 2, so this time the dialog opens in
    // group mode, until its answer turns the type back to 1.
    EXPECT_FALSE(dialog.m_opened[2].custom);
    EXPECT_EQ(item.GetAdQueryFilterType(), 1);
    EXPECT_EQ(view.GetValueText(), "(title=経理)");

    // Without an item the dialog opens empty and nothing is stored.
    CMFCPropertyGridPropertyADQuery unbound(view, [&] { ++modified; }, "", &dialog);
    dialog.m_results.push_back(ADUsersDialogResult{"(cn=x)", true});
    unbound.OnClickButton();
    EXPECT_EQ(dialog.m_opened[3].servers, nullptr);
    EXPECT_EQ(dialog.m_opened[3].filter, "");
    EXPECT_FALSE(dialog.m_opened[3].custom);
    // Still the two marks of the earlier accepted results: an OK without an item is not a change.
    EXPECT_EQ(modified, 2);
}

// Both rows share one view, item and counter, so the later checks count on from the earlier ones.
TEST(ReportDataRows, TrafficTypeAndNameRowsTakeTheirDialogsResult) {
    CReportConfigItem item;
    item.SetFilterString("Games");
    FakeRowView view;
    FakeRowDialogs dialogs;
    int modified = 0;

    CMFCPropertyGridPropertyTrafficType traffic(view, [&] { ++modified; }, "All", "Which Traffic Type", &dialogs);
    traffic.SetBoundItem(&item);
    dialogs.m_traffic.push_back({std::nullopt, {}});
    traffic.OnClickButton();
    EXPECT_EQ(view.GetValueText(), "All");
    // The dialog sets the flag itself, 3 being 1 for Allowed plus 2 for Blocked, and returns the
    // text to show. Unlike the time span dialog, an accepted result marks the configuration
    // modified here.
    dialogs.m_traffic.push_back({"Allowed,Blocked", [](CReportConfigItem& i) { i.SetFlag(3); }});
    traffic.OnClickButton();
    EXPECT_EQ(view.GetValueText(), "Allowed,Blocked");
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(dialogs.m_opened.back().at, (DialogPlacement{100, 200, 400}));

    const std::vector<std::string> names = {"Games", "News", "ニュース"};
    CMFCPropertyGridPropertyUrlCatFilter pick(view, [&] { ++modified; }, "", "Select", &dialogs);
    pick.SetOptionNames(names);
    pick.SetBoundItem(&item);
    view.SetValueText("Games");
    // This dialog has three outcomes: no value for Cancel, false for OK without a change, and true
    // for OK with a change. Only the last one marks.
    dialogs.m_namePick.push_back({std::nullopt, {}});  // Cancel
    pick.OnClickButton();
    dialogs.m_namePick.push_back({false, {}});  // OK, nothing changed
    pick.OnClickButton();
    EXPECT_EQ(modified, 1);
    dialogs.m_namePick.push_back({true, [](CReportConfigItem& i) { i.SetFilterString("News;ニュース"); }});
    pick.OnClickButton();
    // The dialog returned just a flag, so the row has to read this text from the item's filter
    // string.
    EXPECT_EQ(view.GetValueText(), "News;ニュース");
    EXPECT_EQ(modified, 2);
    EXPECT_EQ(dialogs.m_opened.back().names, names);
    EXPECT_EQ(dialogs.m_opened.back().item, &item);
}

// Each known bit adds its word: 1 Allowed, 2 Blocked, 4 Warn, 128 Warn-Reputation. So 135, which
// is 128 + 4 + 2 + 1, names all four. Other bits are skipped without leaving a stray comma, as the
// last case shows with 8 and 16.
TEST(ReportDataRows, TrafficTypeTextInItsFixedOrder) {
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, ""},
        {1, "Allowed"},
        {3, "Allowed,Blocked"},
        {6, "Blocked,Warn"},
        {7, "Allowed,Blocked,Warn"},
        {128, "Warn-Reputation"},
        {135, "Allowed,Blocked,Warn,Warn-Reputation"},
        {8 | 16 | 2, "Blocked"},
    };
    for (const auto& [flag, text] : cases) EXPECT_EQ(TrafficTypeText(flag), text) << flag;
}

TEST(ReportDataRows, TimeSpanOptionsOfferCustomOnlyWhenEnabled) {
    const std::vector<std::string> six = {"Last hour",   "Last 12 hours", "Last 24 hours",
                                          "Last 7 days", "Last 4 weeks",  "Last month"};
    EXPECT_EQ(TimeSpanOptions(false), six);
    // Built from the first list, so enabling the custom span may only append its entry and not
    // reorder the others.
    std::vector<std::string> seven = six;
    seven.push_back("Custom");
    EXPECT_EQ(TimeSpanOptions(true), seven);
}

TEST(ReportDataRows, ItemMessagesOfTheReportDataCommands) {
    FakeMessageBoxes boxes;
    // An answer is set before each message is raised, even for the one that has only an OK button.
    boxes.Answer(EMsgAnswer::Ok);
    ShowItemReferencedMessage(boxes);
    boxes.Answer(EMsgAnswer::No);
    // The answer comes back unchanged; deleting the item is left to the caller.
    EXPECT_EQ(ConfirmItemDelete(boxes), EMsgAnswer::No);
    boxes.Answer(EMsgAnswer::Yes);
    EXPECT_EQ(ConfirmItemDelete(boxes), EMsgAnswer::Yes);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[0], (MsgBox{"Item is still referenced and cannot be deleted.", "Veltrane Tabulon",
                                        EMsgButtons::Ok, EMsgIcon::Error}));
    EXPECT_EQ(boxes.Shown()[1], (MsgBox{"Are you sure you want to delete this item?", "Veltrane Tabulon",
                                        EMsgButtons::YesNo, EMsgIcon::Question}));
}

}  // namespace

// The row reaches the AD users dialog through the opener: the stored type
// chooses the dialog's mode, and the mode it ends in is stored.
TEST(ReportDataRows, ADQueryRowOpensTheUsersDialogInTheStoredMode) {
    // Stands one level below the dialog faked in the earlier tests, so the real opener runs
    // between the row and this recorder. That covers the conversion from the stored type to the
    // dialog's mode and back.
    struct RecordingDialogs final : IADUsersDialogs {
        std::optional<ADQueryFilterChoice> EditADQueryFilter(const ConfigItemMap<CADServerConfigItem>* servers,
                                                             const std::string& filter, int32_t type) override {
            seen.push_back({servers, filter, type});
            return answer;
        }
        struct Seen {
            const ConfigItemMap<CADServerConfigItem>* servers;
            std::string filter;
            int32_t type;
        };
        std::vector<Seen> seen;
        // Left empty, it stands for Cancel.
        std::optional<ADQueryFilterChoice> answer;
    };
    struct Case {
        int32_t storedType;
        int32_t expectedMode;
        std::optional<ADQueryFilterChoice> answer;
        std::string storedFilter;
        int32_t storedAfter;
    };
    // The first two cases switch the mode in each direction: stored 1 opens as custom and ends as
    // 2, stored 2 opens as groups and ends as 1. The escaped brackets in the first filter must be
    // stored untouched, while the outer blank and line end of the second are trimmed. In the
    // third, type 0 opens as groups, but Cancel leaves it at 0 and does not turn it into 2.
    const Case cases[] = {
        {1, kADFilterCustom, ADQueryFilterChoice{"(|(memberOf=CN=A\\28x\\29,DC=t))", kADFilterGroups},
         "(|(memberOf=CN=A\\28x\\29,DC=t))", 2},
        {2, kADFilterGroups, ADQueryFilterChoice{" (title=経理)\n", kADFilterCustom}, "(title=経理)", 1},
        {0, kADFilterGroups, std::nullopt, "(cn=old)", 0},
    };
    for (const Case& c : cases) {
        CConfiguration configuration;
        CReportConfigItem item;
        item.SetAdQueryFilter("(cn=old)");
        item.SetAdQueryFilterType(c.storedType);
        RecordingDialogs dialogs;
        dialogs.answer = c.answer;
        // The opener keeps using dialogs and the row keeps using the opener, so they are declared
        // in this order and destroyed in reverse.
        CADQueryDialogOpener opener(dialogs);
        FakeRowView view;
        CMFCPropertyGridPropertyADQuery row(view, [] {}, "", &opener);
        row.SetConfiguration(&configuration);
        row.SetBoundItem(&item);
        row.OnClickButton();
        // An assertion and not an expectation, because the lines below read the first entry and
        // would run past an empty vector.
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(dialogs.seen[0].servers, &configuration.m_adServers);
        EXPECT_EQ(dialogs.seen[0].filter, "(cn=old)");
        EXPECT_EQ(dialogs.seen[0].type, c.expectedMode) << "stored type " << c.storedType;
        EXPECT_EQ(item.GetAdQueryFilter(), c.storedFilter);
        EXPECT_EQ(item.GetAdQueryFilterType(), c.storedAfter);
    }
}
