// The report data page's logic (rows by category, option lists, loading an
// item, edits of the rows) and the commands of the report data tree.

#include "fakes/FakePorts.h"
#include "fakes/FakeReportRows.h"
#include "fakes/FakeServices.h"
#include "gui/logic/ItemPane.h"
#include "gui/logic/ReportConfigPage.h"
#include "gui/logic/ReportDataGrid.h"
#include "gui/logic/ReportDataOptions.h"
#include "gui/logic/TemplatesLogic.h"
#include "transobj7/AppPropertyNames.h"
#include "transobj7/UrlCategoryTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace guitest;
namespace fs = std::filesystem;

// ---- the grid as the logic sees it ----

class FakeGridView final : public IReportGridView {
public:
    // All groups start as shown, so a group the logic never mentions counts as visible. The grid
    // starts hidden, so finding it shown later proves a ShowGrid(true) call.
    FakeGridView() { shownGroups.fill(true); }
    void ShowGrid(bool show) override { grid = show; }
    // The enum value is the array index and is not range-checked, so it must stay below
    // kGridGroupCount.
    void ShowGroup(EGridGroup group, bool show) override { shownGroups[static_cast<std::size_t>(group)] = show; }

    bool grid = false;
    std::array<bool, kGridGroupCount> shownGroups{};
};

// Rows of the tables' classes over fake row views, as the toolkit's maker makes them.
class FakeRowFactory final : public IReportRowFactory {
public:
    // Each call appends one view and one row, so entry i of both vectors belongs to the i-th row
    // built. Page relies on this when it uses an index of GridRows() for the views. The factory
    // keeps ownership of the row; the caller gets a plain pointer.
    CPropertyRow* MakeRow(const GridRowDef& def, const std::vector<std::string>& options,
                          SetModifiedFn setModified) override {
        // Made before the row, because every row class is constructed on a reference to its view.
        auto view = std::make_unique<FakeRowView>();
        view->m_label = def.label;
        view->m_value = def.initial;
        std::unique_ptr<CPropertyRow> row;
        // There is no default case: a new ERowClass needs its own case here, or a null row would
        // be stored and returned.
        switch (def.cls) {
        case ERowClass::Custom: {
            auto custom = std::make_unique<CCustomPropertyGridProperty>(*view, setModified, def.initial, def.description);
            custom->SetData(def.rowId);
            row = std::move(custom);
            break;
        }
        case ERowClass::TopDataFilter:
            row = std::make_unique<CTopDataFilterPropertyGridProperty>(*view, setModified, def.initial);
            row->SetData(def.rowId);
            break;
        // Functor rows are given a getter and a setter instead of def.initial, so their value is
        // read from and written to a report item.
        case ERowClass::BoolFunctor:
            row = std::make_unique<CPropertyGridBoolFunctorProperty>(*view, def.description, setModified, def.getBool,
                                                                     def.setBool);
            break;
        case ERowClass::UintFunctor:
            row = std::make_unique<CPropertyGridUintFunctorProperty>(*view, def.description, setModified, def.getUint,
                                                                     def.setUint);
            break;
        case ERowClass::ADQuery:
            row = std::make_unique<CMFCPropertyGridPropertyADQuery>(*view, setModified, def.initial, nullptr);
            break;
        case ERowClass::TrafficType:
            row = std::make_unique<CMFCPropertyGridPropertyTrafficType>(*view, setModified, def.initial,
                                                                        def.description, nullptr);
            break;
        case ERowClass::NamePick: {
            auto pick = std::make_unique<CMFCPropertyGridPropertyUrlCatFilter>(*view, setModified, def.initial,
                                                                               def.description, nullptr);
            // The names go in through the concrete class, which is why the row is held as that
            // type until it is moved into the base pointer.
            pick->SetOptionNames(options);
            row = std::move(pick);
            break;
        }
        }
        // Every row class gets its options in the view, in the order given and with duplicates
        // kept.
        for (const std::string& option : options) view->AddOption(option);
        // Moving the unique_ptr leaves the view at its address, so the reference given to the row
        // stays valid, also when the vector grows.
        views.push_back(std::move(view));
        rows.push_back(std::move(row));
        return rows.back().get();
    }
    // Declared before rows, so it is destroyed after them: the rows were built on references to
    // these views.
    std::vector<std::unique_ptr<FakeRowView>> views;
    std::vector<std::unique_ptr<CPropertyRow>> rows;
};

// A folder of its own with an AppDB/appid.csv of the given lines, removed afterwards.
class ProgramFolder {
public:
    ProgramFolder() {
        // mkdtemp() replaces the six X characters in place, so it needs this writable string and
        // not a literal. The name is copied into m_path before the string goes away.
        std::string pattern = (fs::temp_directory_path() / "reportdata.XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~ProgramFolder() { fs::remove_all(m_path); }
    // Creates the AppDB directory as well, so a ProgramFolder on which this is never called has
    // neither directory nor file.
    void WriteAppDB(const std::vector<std::string>& lines) const {
        fs::create_directories(fs::path(m_path) / "AppDB");
        // Binary mode writes the "\r\n" below unchanged on every platform.
        std::ofstream out(fs::path(m_path) / "AppDB" / "appid.csv", std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// id|parent|3rd|4th|...|name: the fields that decide the application list.
std::string AppLine(int id, int parent, int fourth, const std::string& name) {
    // AppLine(1, 0, 2, "Web Browsing") gives "1|0|0|2|0|0|Web Browsing|1|1|0||text|0|0||0".
    return std::to_string(id) + "|" + std::to_string(parent) + "|0|" + std::to_string(fourth) + "|0|0|" + name +
           "|1|1|0||text|0|0||0";
}

// Of the thirteen records, 1, 2, 3, 4, 10 and 12 are expected in the application list: their
// parent is 0 and their fourth field is 2, 4, 6 or 7. Records 8 and 9 have a fitting fourth field
// and fail only by their parent.
const std::vector<std::string> kAppLines = {
    "# fixture",
    AppLine(1, 0, 2, "Web Browsing"),
    AppLine(2, 0, 4, "bitTorrent"),      // lower case sorts after every capital
    AppLine(3, 0, 6, "Zoom Meetings"),
    AppLine(4, 0, 7, "4chan"),           // digits first
    AppLine(5, 0, 1, "DNS"),             // other fourth fields are not applications
    AppLine(6, 0, 3, "NTP"),
    AppLine(7, 0, 0, "Unknown Thing"),
    AppLine(8, 1, 2, "Web Browsing Child"),  // has a parent
    AppLine(9, 3, 6, "Zoom Chat"),
    AppLine(10, 0, 2, "Web Browsing"),   // the same name again is listed again
    AppLine(11, 0, 5, "Mail"),
    AppLine(12, 0, 4, "Ärzte Portal"),
    AppLine(13, 0, 8, "Game"),
};

// A page logic wired to the fakes, with its rows already built. The logic is declared last because
// it is constructed with the view and with a callback that counts into modified; it is also
// destroyed first. The callback holds this, so a Page must not be copied or moved.
struct Page {
    FakeGridView view;
    FakeRowFactory factory;
    int modified = 0;
    CReportConfigPageLogic logic{view, [this] { ++modified; }};
    explicit Page(const std::string& folder = {}, bool custom = false) {
        // Init() comes first so that the folder and the custom flag are known when BuildRows()
        // hands the option lists to the factory.
        logic.Init(folder, custom);
        logic.BuildRows(factory);
    }
    // A row is seen when it and its group are shown.
    bool Seen(int row) const {
        // One index serves both the table and the factory's views, which holds as long as
        // BuildRows() makes one row per table entry in table order.
        const auto& def = GridRows()[static_cast<std::size_t>(row)];
        return factory.views[static_cast<std::size_t>(row)]->m_shown &&
               view.shownGroups[static_cast<std::size_t>(def.group)];
    }
    // A negative index turns into a huge size_t here, which at() rejects with std::out_of_range,
    // so a mistyped label ends the test instead of reading outside the vector.
    FakeRowView& Row(const char* label) { return *factory.views.at(static_cast<std::size_t>(RowIndex(label))); }
    std::string Value(const char* label) { return Row(label).m_value; }
};

// ---- visibility by category ----

// By category 0 to 10, then 11 (an unknown category, shown as 0).
struct VisibilityCase {
    const char* label;
    // One character per load, its position being the category: "---Y--------" means the row is
    // seen for category 3 only.
    const char* expected;
};

TEST(ReportDataGrid, RowsAreSeenByTheCategoryOfTheItem) {
    const VisibilityCase cases[] = {
        {"covering", "YYYYYYYYYYYY"},
        {"Usernames", "--Y---------"},
        {"Active Directory Users", "--Y---------"},
        {"Exclude Usernames", "--Y---------"},
        {"Top User", "--Y---------"},
        {"IP address(es) or subnet(s) (IPv4)", "-------Y----"},
        {"URL Category", "---Y--------"},
        {"Application Category", "----Y-------"},
        {"Application Property", "----------Y-"},
        {"Application", "-----Y------"},
        {"Merge Filtered Data", "--YYYY-Y--Y-"},
        {"Traffic Type", "YYYYYY-Y--YY"},
        {"Applications", "YYYYYY-Y--YY"},
        {"Protocols", "YYYYYY-Y--YY"},
        {"Traffic by Risk", "YYYYYY-Y--YY"},
        {"URLs", "YYYYYY-Y--YY"},
        {"User Agents", "YYYYYY-Y--YY"},
        {"File Content", "YYYYYY-Y--YY"},
        {"File Content Categories", "YYYYYY-Y--YY"},
        {"Deep Application Context", "YYYYYY-Y--YY"},
        {"Geo-Location Sources", "YYYYYY-Y--YY"},
        {"Geo-Location Destinations", "YYYYYY-Y--YY"},
        {"Traffic by Categories", "YYYY-Y-Y---Y"},
        {"Users", "YY-YYY-Y--YY"},
        {"URL Categories", "YYY-YY-Y--YY"},
        {"Sources", "YYYYYY----YY"},
        {"IPS Alerts", "YYYYYY-Y-YYY"},
        {"ATD Alerts", "YYYYYY-Y-YYY"},
        {"Malware Alerts", "YYYYYY-Y-YYY"},
        {"Botnet Alerts", "YYYYYY-Y-YYY"},
        {"Spyware Alerts", "YYYYYY-Y-YYY"},
        {"Prepared by", "------Y-----"},
        {"Prepared For", "------Y-----"},
        {"Site-to-Site VPN Tunnels", "--------Y---"},
        {"VPN Client Applications", "--------Y---"},
        {"Intrusion Severities", "---------Y--"},
        {"Malware User Agents", "---------Y--"},
        {"ATD Geo Sources", "---------Y--"},
        {"Botnet and Spyware by Applications", "---------Y--"},
        {"IP address anonymization", "YYYYYY-Y-YYY"},
    };
    std::map<std::string, std::string> seen;
    // The one page goes through all categories in turn, so each load also has to undo the
    // visibility the previous one left.
    Page page;
    for (int32_t category = 0; category <= 11; ++category) {
        CReportConfigItem item;
        item.SetCategory(category);
        page.logic.LoadConfigItem(&item);
        EXPECT_TRUE(page.view.grid);
        for (const VisibilityCase& c : cases) {
            const int row = RowIndex(c.label);
            // Stops before an unknown label could be used as an index by Seen().
            ASSERT_GE(row, 0) << c.label;
            seen[c.label] += page.Seen(row) ? 'Y' : '-';
        }
    }
    for (const VisibilityCase& c : cases) EXPECT_EQ(seen[c.label], c.expected) << c.label;
}

TEST(ReportDataGrid, SomeCategoriesShowOnlyTheirOwnRows) {
    struct Case {
        int32_t category;
        std::vector<std::string> rows;
    };
    // Expected rows are listed in table order, because the loop further down collects the seen
    // rows by rising index. Six rows come first, then the detail rows of the security groups, then
    // the anonymization row.
    std::vector<std::string> security{"covering",   "IPS Alerts",     "ATD Alerts",
                                      "Malware Alerts", "Botnet Alerts", "Spyware Alerts"};
    for (const GridRowDef& row : GridRows()) {
        // The range test relies on the security groups standing next to each other in EGridGroup,
        // from SecurityIps to SecurityBotnet. A group inserted between them would be included.
        if (row.group >= EGridGroup::SecurityIps && row.group <= EGridGroup::SecurityBotnet) security.push_back(row.label);
    }
    security.push_back("IP address anonymization");
    const Case cases[] = {
        {6, {"covering", "Prepared by", "Prepared For"}},
        {8,
         {"covering", "Site-to-Site VPN Tunnels", "Site-to-Site VPN Tunnels Availability", "Client-to-Site VPN Users",
          "VPN Client Operating Systems", "VPN Client Applications"}},
        {9, security},
    };
    Page page;
    for (const Case& c : cases) {
        CReportConfigItem item;
        item.SetCategory(c.category);
        page.logic.LoadConfigItem(&item);
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < GridRows().size(); ++i) {
            if (page.Seen(static_cast<int>(i))) rows.push_back(GridRows()[i].label);
        }
        EXPECT_EQ(rows, c.rows) << c.category;
    }
    // The detail rows above are taken from the table under test itself, so the fixed total catches
    // a table that lost or gained some: 6 + 35 + 1 = 42.
    EXPECT_EQ(security.size(), 6u + 35u + 1u);
}

TEST(ReportDataGrid, SwitchingCategoriesHidesAndShowsTheFiltersAndRenamesTopUser) {
    Page page;
    CReportConfigItem risk;
    risk.SetCategory(6);
    CReportConfigItem users;
    users.SetCategory(2);
    CReportConfigItem urls;
    urls.SetCategory(3);
    const int top = RowIndex("Top User");
    const int merge = RowIndex("Merge Filtered Data");
    // The second round starts from the state category 3 left behind, so hiding and showing are
    // also tried on a page that has been through all three.
    for (int round = 0; round < 2; ++round) {
        page.logic.LoadConfigItem(&risk);
        EXPECT_FALSE(page.view.shownGroups[static_cast<std::size_t>(EGridGroup::Filters)]);
        EXPECT_FALSE(page.Seen(merge));
        page.logic.LoadConfigItem(&users);
        EXPECT_TRUE(page.Seen(merge));
        EXPECT_TRUE(page.Seen(top));
        // The shown label changes while the table entry keeps "Top User". RowIndex() knows nothing
        // of this page and finds the row by the table's label, also after the renaming.
        EXPECT_EQ(page.Row("Top User").m_label, "Top User Filter");
        page.logic.LoadConfigItem(&urls);
        EXPECT_TRUE(page.view.shownGroups[static_cast<std::size_t>(EGridGroup::Filters)]);
        // Here the group stays shown and only the row is hidden; for category 6 above the whole
        // group is hidden.
        EXPECT_FALSE(page.Seen(top));
    }
    // Loading null is how the page is emptied: the whole grid disappears.
    page.logic.LoadConfigItem(nullptr);
    EXPECT_FALSE(page.view.grid);
}

TEST(ReportDataGrid, TablesHoldEveryRowOnce) {
    // 1 + 10 + 27 + 35 + 1 rows, 45 of them through accessors, each field edited by one row.
    EXPECT_EQ(GridRows().size(), 74u);
    int functors = 0;
    std::set<std::string> labels;
    std::set<std::string> fields;
    for (const GridRowDef& row : GridRows()) {
        if (row.cls == ERowClass::UintFunctor || row.cls == ERowClass::BoolFunctor) {
            ++functors;
            // insert() reports false for a field already in the set, so two functor rows editing
            // the same field fail here.
            EXPECT_TRUE(fields.insert(row.field).second) << row.field;
        }
        // Labels have to be unique because RowIndex() finds rows by them.
        EXPECT_TRUE(labels.insert(row.label).second) << row.label;
    }
    EXPECT_EQ(functors, 45);
    // Each accessor pair reads what it writes, and only its own field.
    for (const GridRowDef& row : GridRows()) {
        CReportConfigItem item;
        const CReportConfigItem before;
        if (row.cls == ERowClass::UintFunctor) {
            // The value has to differ from the default of every uint field, or the count of
            // changed fields below would come to 0.
            row.setUint(item, 77);
            EXPECT_EQ(row.getUint(item), 77u) << row.label;
            int changed = 0;
            for (const GridRowDef& other : GridRows()) {
                // Compares each uint field with a default item. The row's own field makes 1; a
                // setter that also wrote into a neighbour's field would make 2.
                if (other.cls == ERowClass::UintFunctor && other.getUint(item) != other.getUint(before)) ++changed;
            }
            EXPECT_EQ(changed, 1) << row.label;
        } else if (row.cls == ERowClass::BoolFunctor) {
            row.setBool(item, true);
            EXPECT_TRUE(row.getBool(item)) << row.label;
        }
    }
}

// ---- option lists ----

TEST(ReportDataOptions, SortingIsOrdinalOnUtf16Units) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // Capitals sort before all lower-case letters, and equal texts are all kept. In the second
    // case the first UTF-16 units compare as D83D < FF01, while the first UTF-8 bytes compare as
    // F0 > EF, so sorting the strings by bytes would fail it.
    const Case cases[] = {
        {{"b", "B", "a", "1", "Z"}, {"1", "B", "Z", "a", "b"}},
        // U+1F600 is a surrogate pair in UTF-16 and sorts before U+FF01, unlike in UTF-8.
        {{"\xEF\xBC\x81", "\xF0\x9F\x98\x80"}, {"\xF0\x9F\x98\x80", "\xEF\xBC\x81"}},
        {{"same", "Same", "same"}, {"Same", "same", "same"}},
    };
    for (const Case& c : cases) {
        // SortOrdinal() sorts in place, so it works on a copy of the constant case.
        std::vector<std::string> texts = c.in;
        SortOrdinal(texts);
        EXPECT_EQ(texts, c.out);
    }
}

TEST(ReportDataOptions, NameTablesGiveSortedListsWithoutEmptyNames) {
    const std::vector<std::string> urls = UrlCategoryOptions();
    EXPECT_EQ(urls.size(), 96u);
    for (const std::string& name : urls) EXPECT_FALSE(name.empty());
    // This compares bytes, which gives the same order as UTF-16 units unless surrogate pairs meet
    // characters from U+E000 upwards.
    EXPECT_TRUE(std::is_sorted(urls.begin(), urls.end()));
    EXPECT_NE(std::find(urls.begin(), urls.end(), "Uncategorized"), urls.end());

    const std::vector<std::string> categories = AppCategoryOptions();
    EXPECT_EQ(categories.size(), 20u);
    EXPECT_TRUE(std::is_sorted(categories.begin(), categories.end()));
    EXPECT_NE(std::find(categories.begin(), categories.end(), "Uncategorized"), categories.end());
    EXPECT_NE(std::find(categories.begin(), categories.end(), "Learning Management Systems"), categories.end());

    const std::vector<std::string> properties = AppPropertyOptions();
    // An assertion that stops the test, since front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(properties.size(), 14u);
    EXPECT_EQ(properties.front(), "Bandwidth Consuming");
    EXPECT_EQ(properties.back(), "Vulnerabilities");
    EXPECT_NE(std::find(properties.begin(), properties.end(), "NONE"), properties.end());
}

TEST(ReportDataOptions, ApplicationsAreTopLevelRecordsOfTheFourKinds) {
    // Declared before the page, so the folder still exists for as long as the page does.
    ProgramFolder folder;
    folder.WriteAppDB(kAppLines);
    Page page(folder.Path());
    ASSERT_NE(page.logic.AppDB(), nullptr);
    // "Web Browsing" appears twice because records 1 and 10 share the name and duplicates are not
    // removed. The last name begins with U+00C4, which is above every ASCII letter and so sorts
    // behind "bitTorrent".
    EXPECT_EQ(page.logic.Options(EOptions::Applications),
              (std::vector<std::string>{"4chan", "Web Browsing", "Web Browsing", "Zoom Meetings", "bitTorrent",
                                        "\xC3\x84rzte Portal"}));
}

TEST(ReportDataOptions, AMissingOrBrokenFileLeavesTheApplicationsEmpty) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // empty: no file at all
        // Whether AppDB() is expected to be non-null after Init().
        bool database;
    };
    // The first record of the second case is a valid application and would be listed by itself, so
    // the empty list shows that one unreadable id discards the other records too.
    const Case cases[] = {
        {"no file", {}, false},
        {"a line without an id", {AppLine(1, 0, 2, "Web Browsing"), "x|0|0|2|0|0|Broken"}, false},
    };
    for (const Case& c : cases) {
        ProgramFolder folder;
        // With no lines even the AppDB directory is missing.
        if (!c.lines.empty()) folder.WriteAppDB(c.lines);
        Page page(folder.Path());
        EXPECT_EQ(page.logic.AppDB() != nullptr, c.database) << c.name;
        EXPECT_TRUE(page.logic.Options(EOptions::Applications).empty()) << c.name;
        // The page still works.
        CReportConfigItem item;
        item.SetCategory(5);
        item.SetFilterString("Web Browsing");
        page.logic.LoadConfigItem(&item);
        // The row shows the item's filter although it is not among the options, so a stored
        // application name is not lost from view when the list is empty.
        EXPECT_EQ(page.Value("Application"), "Web Browsing") << c.name;
    }
    // Without a current directory the database stays, empty.
    Page nowhere;
    ASSERT_NE(nowhere.logic.AppDB(), nullptr);
    EXPECT_EQ(nowhere.logic.AppDB()->Count(), 0);
}

TEST(ReportDataOptions, CustomIsOfferedOnlyWithCustomTimespans) {
    const std::vector<std::string> six{"Last hour",   "Last 12 hours", "Last 24 hours",
                                       "Last 7 days", "Last 4 weeks",  "Last month"};
    std::vector<std::string> seven = six;
    seven.emplace_back("Custom");
    // The temporary Page lives until the end of the full expression, so its option list can be
    // compared even if Options() returns a reference.
    EXPECT_EQ(Page({}, false).logic.Options(EOptions::TimeSpan), six);
    EXPECT_EQ(Page({}, true).logic.Options(EOptions::TimeSpan), seven);
}

// ---- loading an item ----

TEST(ReportDataPage, TimeSpanSummaries) {
    struct Case {
        // Units 0 to 3 are hours, days, weeks and months. When offset equals span the period
        // reaches up to now and reads "Last", with a span of 1 left out: 7 and 7 days give "Last 7
        // days", 1 and 1 give "Last day". Otherwise both numbers are spelled out: 2 and 5 days
        // give "2 days, starting 5 days ago".
        int32_t unit, span, offset;
        const char* text;
    };
    // Unit -1 gives "ALL" whatever the span and offset are, and a unit above 3 gives an empty
    // text. An hour with offset 0 is the current one, not the last.
    const Case cases[] = {
        {0, 1, 1, "Last hour"},
        {0, 3, 3, "Last 3 hours"},
        {0, 1, 0, "Current hour"},
        {0, 2, 5, "2 hours, starting 5 hours ago"},
        {1, 1, 1, "Last day"},
        {1, 7, 7, "Last 7 days"},
        {1, 2, 5, "2 days, starting 5 days ago"},
        {2, 1, 1, "Last week"},
        {2, 4, 4, "Last 4 weeks"},
        {2, 1, 3, "1 weeks, starting 3 weeks ago"},
        {3, 1, 1, "Last month"},
        {3, 6, 6, "Last 6 months"},
        {3, 1, 2, "1 months, starting 2 months ago"},
        {-1, 7, 7, "ALL"},
        {4, 7, 7, ""},
    };
    Page page;
    for (const Case& c : cases) {
        CReportConfigItem item;
        item.SetTimeUnit(c.unit);
        item.SetTimeSpan(c.span);
        item.SetTimeOffset(c.offset);
        page.logic.LoadConfigItem(&item);
        EXPECT_EQ(page.Value("covering"), c.text) << c.unit << " " << c.span << " " << c.offset;
    }
}

TEST(ReportDataPage, LoadingShowsTheItemsValuesWithoutMarkingChanges) {
    Page page;
    CReportConfigItem item;
    item.SetCategory(2);
    // No traffic type is set, a state that loading replaces: see the check for 7 below.
    item.SetFlag(0);
    item.SetFilterString("bob;alice");
    // The row is expected to show only the first CN of each memberOf, joined with a semicolon:
    // "Sales;IT". That goes with filter type 2; with type 1 the query is shown unchanged.
    item.SetAdQueryFilter("(|(memberOf=CN=Sales,OU=Groups,DC=corp)(memberOf=CN=IT,DC=corp))");
    item.SetAdQueryFilterType(2);
    item.SetCount(EReportCount::Application, 7);  // no option: its bucket
    // Counts between two options show as the next higher one: 7 as "Top 10", 40 as "Top 50". An
    // exact 25 stays "Top 25", and 100 already shows as "Max".
    item.SetCount(EReportCount::Protocol, 40);
    item.SetCount(EReportCount::URL, 100);
    item.SetCount(EReportCount::UserAgent, 25);
    item.SetTopDataFilter(50);
    item.SetMergeMultiFilter(true);
    item.SetAnonymizeIP(0);
    page.logic.LoadConfigItem(&item);

    // Loading itself writes the default into the item, turning 0 into 7, which reads as Allowed,
    // Blocked and Warn. It still must not count as a change, as the check of modified below shows.
    EXPECT_EQ(item.GetFlag(), 7);
    EXPECT_EQ(page.Value("Traffic Type"), "Allowed,Blocked,Warn");
    EXPECT_EQ(page.Value("Usernames"), "bob;alice");
    EXPECT_EQ(page.Value("Active Directory Users"), "Sales;IT");
    EXPECT_EQ(page.Value("Applications"), "Top 10");
    EXPECT_EQ(page.Value("Protocols"), "Top 50");
    EXPECT_EQ(page.Value("URLs"), "Max");
    EXPECT_EQ(page.Value("User Agents"), "Top 25");
    EXPECT_EQ(page.Value("Top User"), "Top 50");
    EXPECT_EQ(page.Value("Merge Filtered Data"), "Yes");
    EXPECT_EQ(page.Value("IP address anonymization"), "No");
    // Nothing is stored until the administrator picks.
    EXPECT_EQ(item.GetCount(EReportCount::Application), 7);
    EXPECT_EQ(page.modified, 0);

    // A custom query shows as typed; the next item replaces the bucketed value.
    CReportConfigItem next;
    next.SetCategory(2);
    // Bit 2 reads as "Blocked" and bit 128 as "Warn-Reputation". A value other than 0 is not
    // replaced by the default.
    next.SetFlag(2 | 128);
    next.SetAdQueryFilter("(sAMAccountName=bob)");
    next.SetAdQueryFilterType(1);
    next.SetCount(EReportCount::Application, 0);
    page.logic.LoadConfigItem(&next);
    EXPECT_EQ(page.Value("Traffic Type"), "Blocked,Warn-Reputation");
    EXPECT_EQ(page.Value("Active Directory Users"), "(sAMAccountName=bob)");
    EXPECT_EQ(page.Value("Applications"), "None");
}

TEST(ReportDataPage, RowsWriteTheLoadedItemAndMarkChanges) {
    // The rows are bound to the item shown; a pick goes into it.
    Page page;
    CReportConfigItem first;
    CReportConfigItem second;
    second.SetCategory(9);
    page.logic.LoadConfigItem(&first);
    // The second load binds the same rows to another item. From here on a pick must not reach the
    // first one any more, so every case below checks both items.
    page.logic.LoadConfigItem(&second);
    struct Case {
        const char* row;
        const char* text;
        std::function<bool(const CReportConfigItem&)> check;
    };
    // The texts are turned into numbers on the way in: "Max" is stored as 65535, "Top 25" as 25
    // and "Last 12 hours" as a span of 12. Each check has to fail on a default item, or the check
    // on the first item could not pass.
    const Case cases[] = {
        {"Malware Alerts", "Max", [](const CReportConfigItem& i) { return i.GetCount(EReportCount::Virus) == 65535; }},
        {"ATD URLs", "Top 25", [](const CReportConfigItem& i) { return i.SectionFlags().m_atd.m_nURLs == 25; }},
        {"Intrusion Severities", "Yes", [](const CReportConfigItem& i) { return i.SectionFlags().m_bIpsSeverities; }},
        {"covering", "Last 12 hours", [](const CReportConfigItem& i) { return i.GetTimeSpan() == 12; }},
    };
    for (const Case& c : cases) {
        // The fake view plays the pick of a text, and the row passed along with it carries the
        // value into the bound item.
        page.Row(c.row).Commit(*page.logic.Row(RowIndex(c.row)), c.text);
        EXPECT_TRUE(c.check(second)) << c.row;
        EXPECT_FALSE(c.check(first)) << c.row;
    }
    EXPECT_GT(page.modified, 0);
}

// ---- the tree commands ----

CReportConfigItem* AddReport(CConfiguration& configuration, int32_t id, int32_t category, const std::string& name) {
    auto item = std::make_unique<CReportConfigItem>();
    item->SetId(CBasicString("%d", id));
    item->SetDescription(CBasicString(name.c_str()));
    item->SetCategory(category);
    // Taken before the move, which leaves item empty. The configuration owns the report, so the
    // pointer is good only until the report is deleted.
    auto* raw = item.get();
    CConfiguration::Insert(configuration.m_reports, id, std::move(item));
    return raw;
}

// Stands in for the report data page and just remembers which item it was told to show. It does
// not own the item, and null means the page is empty.
class FakeReportPage final : public FakeWindow, public ITemplateEditorPage {
public:
    void SetConfiguration(CConfiguration*) override {}
    void LoadConfigItem(CConfigItem* item) override {
        m_item = item;
        ++loads;
    }
    CConfigItem* Item() const { return m_item; }
    int loads = 0;

private:
    CConfigItem* m_item = nullptr;
};

// The templates logic with a tree, a page and three reports, ready for commands. The fakes the
// logic is constructed with are declared before it; the tree and the page come later and are
// handed over in the constructor body.
struct Tree {
    FakeHeaderBand header;
    FakeMessageBoxes boxes;
    FakePopupMenus menus;
    FakeEnv env;
    int modified = 0;
    CTemplatesLogic logic{header, boxes, menus, env, [this] { ++modified; }};
    FakeTreeView tree;
    FakeReportPage page;
    CTreePaneLogic pane{&logic, tree};
    CConfiguration configuration;
    // What the hit test answers for any point. A test sets it before opening the context menu;
    // kTreeNone means empty space.
    TreeItem hit = kTreeNone;

    Tree() {
        // The tree, the page and the hit test are in place before the tree is initialized, and the
        // reports are in the configuration before SetConfiguration() passes it on, so the nodes
        // exist when a test starts.
        logic.SetReportDataTree(&tree, &page);
        logic.SetReportDataHitTest([this](Point) { return hit; });
        logic.InitReportDataTree();
        AddReport(configuration, 0, 1, "Predefined");
        AddReport(configuration, 1, 6, "Usage and Risk");
        // Ids 0, 1 and 3 leave 2 as the smallest free id, which the tests of Create and Duplicate
        // expect for the new item.
        AddReport(configuration, 3, 5, "Apps");
        logic.SetConfiguration(&configuration);
        // Forgets any notices from the setup, so a test counts only the changes it makes itself.
        modified = 0;
    }
    // The index is the position of the node, not the category: "Apps" of category 5 lies under
    // node 7, and the reports of categories 1 and 6 both lie under node 0.
    TreeItem Node(int index) const { return logic.CategoryNodeItem(index); }
    TreeItem Child(int index, int n = 0) const {
        TreeItem child = tree.GetChildItem(Node(index));
        while (n-- > 0) child = tree.GetNextSiblingItem(child);
        return child;
    }
    // Walks all siblings, since new reports are appended at the end. A node without children gives
    // kTreeNone.
    TreeItem LastChild(int index) const {
        TreeItem last = kTreeNone;
        for (TreeItem c = tree.GetChildItem(Node(index)); c != kTreeNone; c = tree.GetNextSiblingItem(c)) last = c;
        return last;
    }
    // A report's node carries the address of the report as its item data. The configuration stays
    // the owner, so use this only for report nodes whose report still exists.
    CReportConfigItem* ItemAt(TreeItem node) const { return reinterpret_cast<CReportConfigItem*>(tree.GetItemData(node)); }
};

TEST(ReportDataCommands, CreateGivesEachCategoryNodeItsDefaults) {
    struct Case {
        int node;
        int32_t category;
        int32_t type;
        const char* counts;  // the eleven section counts, 'Z' 0 and 'T' 10
        int32_t alerts;      // VirusCount, AtdCount, IpsCount
        int image, selectedImage;
    };
    // In the counts a Z is a section left out by default and a T is one preset to 10. Only node 9
    // sets the three alert counts, and it leaves all eleven sections out.
    const Case cases[] = {
        {1, 0, 2, "TTTTTTTTTTT", 0, 26, 28},   {2, 2, 2, "TTTZTTTTTTT", 0, 2, 4},
        {3, 7, 2, "TTTTTTZTTTT", 0, 6, 8},     {4, 3, 2, "ZZTTZZTTTZZ", 0, 14, 16},
        {5, 4, 2, "TTTTTTTTTTZ", 0, 22, 24},   {6, 10, 2, "TTTTTTTTTTZ", 0, 44, 44},
        {7, 5, 2, "TTTTTZTTTTT", 0, 18, 20},   {8, 8, 11, "TTTTTTTTTTT", 0, 34, 36},
        {9, 9, 12, "ZZZZZZZZZZZ", 65535, 42, 42},
    };
    // The order here gives the letters in the table their meaning: position 3 is User, so
    // "TTTZTTTTTTT" for node 2 expects every section but the users. Changing the order means
    // rewriting the table.
    constexpr EReportCount kEleven[] = {EReportCount::Application, EReportCount::Protocol,  EReportCount::URL,
                                        EReportCount::User,        EReportCount::Target,    EReportCount::UrlCat,
                                        EReportCount::Source,      EReportCount::GeoSource, EReportCount::GeoDest,
                                        EReportCount::Risk,        EReportCount::Category};
    for (const Case& c : cases) {
        // A new fixture for each case, so that id 2 is free every time.
        Tree t;
        // The selected category node decides which category and defaults the new report gets.
        t.tree.SelectItem(t.Node(c.node));
        t.logic.CreateReportData();
        const TreeItem node = t.LastChild(c.node);
        ASSERT_NE(node, kTreeNone) << c.node;
        CReportConfigItem* item = t.ItemAt(node);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(t.configuration.m_reports.at(2).get(), item) << "the smallest free id";
        EXPECT_EQ(std::string(item->GetId().CStr()), "2");
        EXPECT_EQ(std::string(item->GetDescription().CStr()), "New Report Data - Configure Me!");
        EXPECT_EQ(item->GetCategory(), c.category) << c.node;
        EXPECT_EQ(item->GetType(), c.type) << c.node;
        std::string counts;
        // Any value other than 0 or 10 becomes '?', so it shows at its position when the strings
        // differ.
        for (const EReportCount count : kEleven) counts += item->GetCount(count) == 0 ? 'Z' : (item->GetCount(count) == 10 ? 'T' : '?');
        EXPECT_EQ(counts, c.counts) << c.node;
        EXPECT_EQ(item->GetCount(EReportCount::Virus), c.alerts);
        EXPECT_EQ(item->GetCount(EReportCount::Atd), c.alerts);
        EXPECT_EQ(item->GetCount(EReportCount::Ips), c.alerts);
        EXPECT_EQ(item->GetTimeSpan(), 7);
        EXPECT_EQ(t.tree.GetItemImage(node, false), c.image);
        EXPECT_EQ(t.tree.GetItemImage(node, true), c.selectedImage);
        // Selected, shown and in label editing at once.
        EXPECT_EQ(t.tree.GetSelectedItem(), node);
        EXPECT_EQ(t.page.Item(), item);
        EXPECT_TRUE(t.tree.IsEditingLabel());
        EXPECT_EQ(t.header.GetText(), "Report Data \"New Report Data - Configure Me!\":");
        EXPECT_GT(t.modified, 0);
    }
}

TEST(ReportDataCommands, CreateOffAnotherNodeDoesNothing) {
    Tree t;
    // These are the node of the predefined reports, a report node and no selection at all: none of
    // them is a place where a report can be created.
    for (const TreeItem node : {t.Node(0), t.Child(7), kTreeNone}) {
        t.tree.SelectItem(node);
        t.logic.CreateReportData();
        EXPECT_EQ(t.configuration.m_reports.size(), 3u);
    }
    EXPECT_EQ(t.modified, 0);
}

TEST(ReportDataCommands, PredefinedItemsAreFixedAndUsageAndRiskOnlyRenames) {
    Tree t;
    const TreeItem predefined = t.Child(0, 0);
    const TreeItem risk = t.Child(0, 1);
    ASSERT_EQ(t.ItemAt(risk)->GetCategory(), 6);
    for (const TreeItem node : {predefined, risk}) {
        t.tree.SelectItem(node);
        // Calling the commands directly has to be refused by the logic itself, as no grayed menu
        // entry stands in the way here.
        t.logic.DuplicateReportData();
        t.logic.DeleteReportData();
        // Del asks about the free item of category 6, and deletes nothing on Yes.
        if (node == risk) t.boxes.Answer(EMsgAnswer::Yes);
        t.logic.OnReportDataKeyDown(kKeyDelete);
        EXPECT_EQ(t.configuration.m_reports.size(), 3u);
    }
    EXPECT_EQ(t.boxes.Shown().size(), 1u);
    EXPECT_EQ(t.modified, 0);
    // F2 starts no rename of a predefined report, but one of category 6.
    t.tree.SelectItem(predefined);
    t.logic.OnReportDataKeyDown(kKeyF2);
    EXPECT_FALSE(t.tree.IsEditingLabel());
    t.tree.SelectItem(risk);
    // The context menu acts on the node under the cursor, so the hit test has to name the report
    // even though it is already selected.
    t.hit = risk;
    // Queued before the menu opens, because the logic tracks the menu and runs the chosen command
    // within the one call that follows.
    t.menus.Choose(kCmdRename);
    t.logic.OnReportDataContextMenu({5, 5});
    ASSERT_TRUE(t.tree.IsEditingLabel());
    t.tree.TypeLabel("\xE5\x88\xA9\xE7\x94\xA8\xE7\x8A\xB6\xE6\xB3\x81");
    // Ending the edit with a text accepts it. The multi-byte name has to arrive in the report byte
    // for byte.
    t.tree.EndLabelEdit(std::string("\xE5\x88\xA9\xE7\x94\xA8\xE7\x8A\xB6\xE6\xB3\x81"));
    EXPECT_EQ(std::string(t.ItemAt(risk)->GetDescription().CStr()), "\xE5\x88\xA9\xE7\x94\xA8\xE7\x8A\xB6\xE6\xB3\x81");
    EXPECT_GT(t.modified, 0);
}

TEST(ReportDataCommands, ContextMenuEntriesByTheNodeUnderTheCursor) {
    struct Case {
        const char* name;
        int node;   // category node index, or -1 for an item
        int child;  // with node -1: 0 predefined, 1 usage and risk, 2 an application report
        std::vector<bool> grayed;  // Create, Delete, Rename, Duplicate
    };
    // Create works only off a category node and the other three only off an item, so no row has
    // all four enabled. For the usage and risk item Delete and Duplicate are enabled in the menu
    // although the logic refuses both.
    const Case cases[] = {
        {"category node", 4, 0, {false, true, true, true}},
        {"Predefined Reports", 0, 0, {true, true, true, true}},
        {"item", -1, 2, {true, false, false, false}},
        {"usage and risk item", -1, 1, {true, false, false, false}},
        {"predefined item", -1, 0, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        Tree t;
        // Child 2 is no position under node 0 but stands for the application report under node 7;
        // 0 and 1 are real positions under node 0.
        t.hit = c.node >= 0 ? t.Node(c.node) : (c.child == 2 ? t.Child(7) : t.Child(0, c.child));
        // No choice is queued, so the menu is only recorded together with its point and no command
        // runs.
        t.logic.OnReportDataContextMenu({10, 20});
        ASSERT_EQ(t.menus.Tracked().size(), 1u);
        const MenuModel& menu = t.menus.Tracked()[0].first;
        // Stops here if the number differs, because the loop below indexes the entries.
        ASSERT_EQ(menu.entries.size(), 4u);
        const std::vector<std::pair<int, std::string>> entries{
            {kCmdCreate, "Create"}, {kCmdDelete, "Delete"}, {kCmdRename, "Rename"}, {kCmdDuplicate, "Duplicate"}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(menu.entries[i].id, entries[i].first);
            EXPECT_EQ(menu.entries[i].text, entries[i].second);
            EXPECT_EQ(menu.entries[i].grayed, c.grayed[i]) << c.name << " " << entries[i].second;
        }
        // The node under the cursor becomes the selection.
        EXPECT_EQ(t.tree.GetSelectedItem(), t.hit) << c.name;
    }
}

TEST(ReportDataCommands, ARightClickOnEmptySpaceGraysEverythingAndKeepsTheSelection) {
    Tree t;
    // The selected report would allow Delete, Rename and Duplicate. All entries are grayed all the
    // same, because only the node under the cursor counts.
    t.tree.SelectItem(t.Child(7));
    t.hit = kTreeNone;
    t.logic.OnReportDataContextMenu({300, 400});
    ASSERT_EQ(t.menus.Tracked().size(), 1u);
    for (const MenuEntry& entry : t.menus.Tracked()[0].first.entries) EXPECT_TRUE(entry.grayed) << entry.text;
    EXPECT_EQ(t.menus.Tracked()[0].second, (Point{300, 400}));
    EXPECT_EQ(t.tree.GetSelectedItem(), t.Child(7));
    EXPECT_EQ(t.modified, 0);
}

TEST(ReportDataCommands, DuplicateAppendsACopyUnderTheSameNode) {
    Tree t;
    CReportConfigItem* source = t.ItemAt(t.Child(7));
    source->SetFilterString("Web Browsing");
    // Gives the source a use count above 0, so that the 0 expected in the copy shows the count is
    // not copied.
    source->IncrementUseCount();
    // With a second report under the node, appending at the end can be told apart from inserting
    // right after the source.
    AddReport(t.configuration, 5, 5, "Second");
    // AddReport() changes only the configuration, so the tree has to be refreshed before it shows
    // the new report. The nodes are looked up again afterwards.
    t.logic.RefreshReportDataTree();
    t.tree.SelectItem(t.Child(7));
    t.menus.Choose(kCmdDuplicate);
    t.hit = t.Child(7);
    t.logic.OnReportDataContextMenu({1, 1});
    const TreeItem copyNode = t.LastChild(7);
    CReportConfigItem* copy = t.ItemAt(copyNode);
    ASSERT_NE(copy, source);
    EXPECT_EQ(std::string(copy->GetDescription().CStr()), "Copy - Apps");
    // Ids 0, 1, 3 and 5 are taken, so 2 is again the smallest free one, although the copy stands
    // last in the tree.
    EXPECT_EQ(std::string(copy->GetId().CStr()), "2");
    EXPECT_EQ(copy->GetFilterString(), "Web Browsing");
    EXPECT_EQ(copy->GetCategory(), 5);
    EXPECT_EQ(copy->GetUseCount(), 0);
    EXPECT_EQ(t.tree.GetSelectedItem(), copyNode);
    EXPECT_TRUE(t.tree.IsEditingLabel());
    EXPECT_GT(t.modified, 0);
    // Balances the IncrementUseCount() above.
    source->DecrementUseCount();
}

TEST(ReportDataCommands, DuplicateKeepsTheNameWithinWhatTheStoreReadsBack) {
    Tree t;
    CReportConfigItem* source = t.ItemAt(t.Child(7));
    const std::string name(255, 'x');
    // 255 letters plus one character of three bytes in UTF-8 make 258 bytes, and with the prefix
    // of 7 the full copy would have 265.
    source->SetDescription(CBasicString((name + "週").c_str()));
    t.tree.SelectItem(t.Child(7));
    t.logic.DuplicateReportData();
    const std::string copy = t.ItemAt(t.LastChild(7))->GetDescription().CStr();
    // The copy is cut to 7 + 252 = 259 bytes, so the multi-byte character goes as a whole together
    // with three letters. The sizes are printed because two such long strings are hard to compare
    // by eye.
    EXPECT_TRUE(copy == "Copy - " + name.substr(0, 252)) << copy.size() << " bytes";
}

TEST(ReportDataCommands, DeleteRefusesAReferencedItemAndEmptiesThePage) {
    Tree t;
    CReportConfigItem* apps = t.ItemAt(t.Child(7));
    apps->IncrementUseCount();
    t.tree.SelectItem(t.Child(7));
    t.boxes.Answer(EMsgAnswer::Ok);
    t.logic.OnReportDataKeyDown(kKeyDelete);  // refused at once, no question
    ASSERT_EQ(t.boxes.Shown().size(), 1u);
    EXPECT_EQ(t.boxes.Shown()[0], (MsgBox{"Item is still referenced and cannot be deleted.", "Veltrane Tabulon",
                                          EMsgButtons::Ok, EMsgIcon::Error}));
    EXPECT_EQ(t.configuration.m_reports.size(), 3u);
    // The reference is released, so from here on the delete key leads to the question instead of
    // the refusal.
    apps->DecrementUseCount();

    // No on the question keeps it, Yes deletes it.
    t.boxes.Answer(EMsgAnswer::No);
    t.logic.OnReportDataKeyDown(kKeyDelete);
    EXPECT_EQ(t.configuration.m_reports.size(), 3u);
    EXPECT_EQ(t.modified, 0);
    // Yes destroys the report, so the pointer apps must not be used after the next call.
    t.boxes.Answer(EMsgAnswer::Yes);
    t.logic.OnReportDataKeyDown(kKeyDelete);
    EXPECT_EQ(t.boxes.Shown().back(), (MsgBox{"Are you sure you want to delete this item?", "Veltrane Tabulon",
                                              EMsgButtons::YesNo, EMsgIcon::Question}));
    EXPECT_EQ(t.configuration.m_reports.count(3), 0u);
    // The category node is empty but stays expanded, and the page is emptied as well, so it no
    // longer points to the deleted report.
    EXPECT_EQ(t.tree.GetChildItem(t.Node(7)), kTreeNone);
    EXPECT_TRUE(t.tree.IsExpanded(t.Node(7)));
    EXPECT_EQ(t.page.Item(), nullptr);
    EXPECT_GT(t.modified, 0);
}

TEST(ReportDataCommands, RenameAcceptsAnyTextAndACancelChangesNothing) {
    Tree t;
    const TreeItem node = t.Child(7);
    t.tree.SelectItem(node);
    EXPECT_EQ(t.header.GetText(), "Report Data \"Apps\":");
    t.logic.OnReportDataKeyDown(kKeyF2);
    ASSERT_TRUE(t.tree.IsEditingLabel());
    // Ending the edit without a text is a cancel: neither the name nor the modified count changes.
    t.tree.EndLabelEdit(std::nullopt);
    EXPECT_EQ(std::string(t.ItemAt(node)->GetDescription().CStr()), "Apps");
    EXPECT_EQ(t.modified, 0);
    // A name another item has is accepted; the header above the page takes
    // the new name (Japanese too).
    t.logic.OnReportDataKeyDown(kKeyF2);
    // Report 1 of the fixture already has this name. Names need not be unique, since reports are
    // kept by id.
    t.tree.EndLabelEdit(std::string("Usage and Risk"));
    EXPECT_EQ(std::string(t.ItemAt(node)->GetDescription().CStr()), "Usage and Risk");
    // An accepted name has to reach three places: the report, the label in the tree and the header
    // above the page.
    EXPECT_EQ(t.tree.GetItemText(node), "Usage and Risk");
    EXPECT_EQ(t.header.GetText(), "Report Data \"Usage and Risk\":");
    t.logic.OnReportDataKeyDown(kKeyF2);
    t.tree.EndLabelEdit(std::string("支社の利用状況"));
    EXPECT_EQ(t.header.GetText(), "Report Data \"支社の利用状況\":");
    EXPECT_GT(t.modified, 0);
}

TEST(ReportDataCommands, SelectingANodeShowsItOrTheOverview) {
    Tree t;
    t.tree.SelectItem(t.Child(7));
    EXPECT_EQ(t.page.Item(), t.ItemAt(t.Child(7)));
    EXPECT_TRUE(t.page.IsVisible());
    // A category node has no report to show, so the page is emptied and the header turns to the
    // overview.
    t.tree.SelectItem(t.Node(4));
    EXPECT_EQ(t.header.GetText(), "Overview:");
    EXPECT_EQ(t.page.Item(), nullptr);
    // Opening the pane without a selection selects "Predefined Reports".
    t.tree.SelectItem(kTreeNone);
    t.page.Show(false);
    t.logic.ShowReportDataPane();
    EXPECT_EQ(t.tree.GetSelectedItem(), t.Node(0));
    EXPECT_EQ(t.header.GetText(), "Overview:");
    EXPECT_TRUE(t.page.IsVisible());
    // Selecting nodes and opening the pane is only browsing and must not mark the configuration as
    // changed.
    EXPECT_EQ(t.modified, 0);
}

}  // namespace
