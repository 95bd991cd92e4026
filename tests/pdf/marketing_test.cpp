// The application-risk report: row conversion, groups and charts, the text
// writer, and whole documents read back with pdftotext.
#include "core/CustomizationConfigItem.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "pdf/marketing/MarketingChart.h"
#include "pdf/marketing/MarketingReport.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportMessages.h"
#include "transobj7/AppDB.h"
#include "transobj7/GeoCountryTable.h"

#include "FixtureLoader.h"
#include "PdfInspect.h"
#include "../report/TestFiles.h"


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <sstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

// One application of the small test database. The category number decides the risk group and the
// business and update pages; the property bits decide the technology, 0x200 for browser based and
// 0x400 for client based.
struct App {
    int id;
    const char* name;
    int category;
    int properties;
};

// 1, 2 media streaming; 3 instant messaging; 4, 5 business; 6 software
// update; 7 peer-to-peer; 8 a standard protocol; 9 web browsing; 10 to 12
// names with hyphens (business, streaming); 1007 the protocol that carries
// the encrypted applications.
const std::vector<App> kApps = {
    {1, "StreamOne", 6, 0x400},         {2, "StreamTwo", 6, 0x200},     {3, "ChatThree", 5, 0x200},
    {4, "BizFour", 12, 0x200},          {5, "BizFive", 12, 0x400},      {6, "UpdateSix", 18, 0x400},
    {7, "PeerSeven", 2, 0},             {8, "ProtoEight", 1, 0},        {9, "BrowseNine", 14, 0},
    {10, "E-Learning Suite", 12, 0x200}, {11, "Wi-Fi Stream", 6, 0x400}, {12, "T-Online TV", 6, 0x200},
    {1007, "SSL", 1, 0},
};

// Each application becomes one text line for the parser, for example
// "1|0|0|0|0|0|StreamOne|6|3|1024" with the bits in decimal. The second column is the parent and
// stays 0 here, so no application inherits anything; the risk is 3 throughout. The hierarchy is
// linked after the last line, when every id is known.
std::shared_ptr<CT7AppDB> Database() {
    auto db = std::make_shared<CT7AppDB>();
    for (const App& app : kApps) {
        CBasicString line("%d|0|0|0|0|0|%s|%d|3|%d", app.id, app.name, app.category, app.properties);
        EXPECT_TRUE(db->ParseLine(line).IsOk());
    }
    db->LinkHierarchy();
    return db;
}

// Sets the text alone. The counters are parsed out of it later by ConsolidateMarketingData, so a
// raw row should not be asked for them before that.
std::shared_ptr<CKVFReportDataItem> RawRow(const std::string& text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(CBasicString(text.c_str()));
    return row;
}

// Rows are "key|bytes|sessions", and the kind decides how the key is read: an application id in
// kinds 5 and 6, a category in 7, a risk level in 8, a URL category in 10, a country index in 14
// and 15. Without a database the application rows keep their bare ids.
std::shared_ptr<CReportData> SubReport(int kind, const std::vector<std::string>& rows,
                                       std::shared_ptr<CT7AppDB> db = nullptr) {
    auto sub = std::make_shared<CReportData>(kReportDataTypeApplicationRisk);
    sub->SetKind(kind);
    if (db) sub->SetApplicationDatabase(db, 1);
    for (const std::string& row : rows) sub->AddItem(RawRow(row));
    return sub;
}

// The index goes straight into the table, so it must be a valid row number.
std::string CountryName(int index) { return GeoCountryTable[static_cast<size_t>(index)].name; }

// Four reports in the shape the collector gives them: the traffic of risk 3
// and 4 with the headline; all traffic with the risk rating made from its
// risk table; the encrypted applications; the SaaS applications.
void FillCollection(CReportCollection& collection, CCustomizationConfigItem& layout, bool withDatabase = true) {
    // One database serves all the reports of the collection. Without it application names,
    // technologies and the total of known traffic are missing, which the test of zero shares
    // relies on.
    auto db = withDatabase ? Database() : nullptr;
    auto risky = std::make_shared<CSortedReportDataCollection>();
    auto headline = std::make_shared<CReportData>(kReportDataTypeHeadline);
    headline->SetKind(3);
    headline->AddItem(std::make_shared<CHeadlineReportDataItem>("Example Corp", kHeadlinePreparedFor));
    risky->Add(headline);
    risky->Add(SubReport(5, {"1|150|15", "2|150|15", "3|100|10", "7|50|5"}, db));
    risky->Add(SubReport(6, {}, db));
    risky->Add(SubReport(7, {"6|300|30", "5|100|10", "2|50|5", "18|50|5"}));
    risky->Add(SubReport(8, {"3|300|30", "4|200|20"}));
    // The risky slice of the web and country tables, which no page shows.
    risky->Add(SubReport(10, {"2|70|7"}));
    risky->Add(SubReport(11, {"risky.example.org|70|7"}));
    risky->Add(SubReport(14, {"0|1|1", "7|9|9"}));
    risky->Add(SubReport(15, {"0|1|1", "8|9|9"}));
    // The pages pick a report by its position: 0 risky, 1 all traffic, 2 encrypted, 3 SaaS. The
    // order of these insertions is therefore part of the fixture, and Replace addresses the
    // reports by the same numbers.
    collection.Reports().push_back(risky);
    auto all = std::make_shared<CSortedReportDataCollection>();
    // Levels 1 to 4 over 1000 bytes: (100 + 2 x 400 + 3 x 300 + 4 x 200) / 1000.
    auto rating = std::make_shared<CReportData>(kReportDataTypeAppId);
    rating->SetKind(4);
    rating->SetHeading(std::string("Risk Rating"));
    rating->AddItem(RawRow("2.6"));
    all->Add(rating);
    // Technology total 1000: applications 900 and the protocol 100.
    all->Add(SubReport(5, {"4|300|3", "1|150|15", "2|150|15", "3|100|10", "5|100|1", "6|50|5", "7|50|5"}, db));
    all->Add(SubReport(6, {"8|100|10"}, db));
    all->Add(SubReport(7, {"6|500|10", "12|400|4", "0|10|1", "5|5|1"}));
    all->Add(SubReport(8, {"1|100|1", "2|400|4", "3|300|30", "4|200|20"}));
    all->Add(SubReport(10, {"1|100|1"}));
    all->Add(SubReport(11, {"www.example.org|100|1"}));
    // The row with key 0 is unknown traffic and its 5 sessions stay out of the total, so the four
    // others make 4 x 25 = 100 sessions and the internal row 242 comes to 25%.
    all->Add(SubReport(14, {"0|10|5", "242|10|25", "3|10|25", "4|10|25", "5|10|25"}));
    all->Add(SubReport(15, {"0|10|5", "6|10|25"}));
    collection.Reports().push_back(all);
    auto ssl = std::make_shared<CSortedReportDataCollection>();
    ssl->Add(SubReport(5, {"4|200|2", "1|50|1"}, db));
    collection.Reports().push_back(ssl);
    auto saas = std::make_shared<CSortedReportDataCollection>();
    saas->Add(SubReport(5, {"4|100|1"}, db));
    collection.Reports().push_back(saas);
    // The layout is handed over by address. Callers declare it before the collection, so it is
    // destroyed after it.
    collection.SetLayout(&layout);
    collection.SetApplicationRiskReport(1);
    collection.SetPreparedFor("Example Corp");
}

// Puts `sub` (or nothing) in place of the report's sub-report of `kind`.
void Replace(CReportCollection& collection, size_t reportIndex, int kind, std::shared_ptr<CReportData> sub) {
    auto it = collection.Reports().begin();
    std::advance(it, reportIndex);
    (*it)->SubReports().erase(kind);
    if (sub) (*it)->Add(sub);
}

CCustomizationConfigItem Layout(const std::string& language) {
    CCustomizationConfigItem layout;
    layout.SetLanguage(language);
    // The Japanese texts need a font with Japanese glyphs, which the layout has to name.
    if (language == "ja") layout.SetFontName("MS Gothic Regular");
    return layout;
}

// Test processes of several builds may run at once, so each process writes
// into a folder of its own, removed when it ends.
std::string ScratchPath(const std::string& name) {
    static const testfiles::TempFolder folder;
    return folder / name;
}

// Leaves the document open, so the caller can still count its pages and must free it. A failed
// save is recorded, but the function goes on and returns whatever text the reader gives.
std::string SaveAndRead(HPDF_Doc document, const std::string& name) {
    const std::string path = ScratchPath(name);
    EXPECT_TRUE(pdfinspect::Save(document, path));
    return pdfinspect::Text(path).output;
}

int PageCount(HPDF_Doc document) { return CountPages(HPDF_Doc_GetCurrentPages(document)); }

// Takes the locale from an initialised report, so the expected text is looked up in the same
// language as the drawn one. An id without a translation comes back as it is, which is why the
// document tests search for leftover "MARKETING_" ids.
std::string Tr(const char* id, const std::string& language) {
    CMarketingReport report;
    CCustomizationConfigItem layout = Layout(language);
    report.Init(&layout);
    return TranslateReportMessage(id, report.GetLocale());
}

}  // namespace

// ---- row conversion ---------------------------------------------------------

TEST(MarketingConsolidation, ConvertsRowsByKind) {
    // Raw rows go in as "key|bytes|sessions" and come out as
    // "rank;key|name;risk;bytes-total;sessions-total", with the name and risk parts present only
    // where the kind and the database supply them.
    struct Case {
        const char* what;
        int kind;
        std::vector<std::string> raw;
        bool withDatabase;
        std::vector<std::string> expectedTexts;
    };
    // Dropped rows can still count in the totals. Application 99 is unknown and disappears, yet
    // its 5 remains: 300 + 5 + 100 = 405. Category 20 is dropped but counted, category 0 is
    // neither shown nor counted: 500 + 1 + 400 = 901. In kind 9 a key 0 row is shown but left out
    // of the total, 30, whereas kind 8 includes it, 40. Totals that would overflow stop at the
    // largest 64-bit value.
    const std::vector<Case> cases = {
        {"headline untouched", 3, {"a|1|2"}, false, {"a|1|2"}},
        {"risk rating untouched", 4, {"3|100|1"}, false, {"3|100|1"}},
        {"applications with names and risk", 5, {"4|300|3", "99|5|5", "1|100|1"}, true,
         {"1;4|BizFour;3;300-405;3-9", "2;1|StreamOne;3;100-405;1-9"}},
        {"applications without a database", 5, {"4|300|3"}, false, {"1;4;300-300;3-3"}},
        {"category 0 and 20 dropped", 7, {"6|500|10", "0|10|1", "20|1|1", "12|400|4"}, false,
         {"1;6|Media Streaming;500-901;10-15", "2;12|Business;400-901;4-15"}},
        {"key 0 not counted", 9, {"0|10|1", "alice|30|3"}, false, {"1;0;10-30;1-3", "2;alice;30-30;3-3"}},
        {"key 0 counted in kind 8", 8, {"0|10|1", "x|30|3"}, false, {"1;0;10-40;1-4", "2;x;30-40;3-4"}},
        {"plain drops Consolidated", 9, {"Consolidated|5|5", "bob|1|1"}, false, {"1;bob;1-6;1-6"}},
        {"totals hold at the largest counter", 9, {"a|9223372036854775807|1", "b|9|9223372036854775807"}, false,
         {"1;a;9223372036854775807-9223372036854775807;1-9223372036854775807",
          "2;b;9-9223372036854775807;9223372036854775807-9223372036854775807"}},
        {"countries by index", 14, {"3|10|25", "243|1|1"}, false, {"1;3|Andorra;10-11;25-26"}},
        {"URL category 98 dropped", 10, {"98|1|1", "1|2|2"}, false, {"1;" + std::string() }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReportCollection collection;
        auto report = std::make_shared<CSortedReportDataCollection>();
        auto sub = SubReport(c.kind, c.raw, c.withDatabase ? Database() : nullptr);
        report->Add(sub);
        collection.Reports().push_back(report);
        // The conversion works in place, so the result is read from the sub-report created above.
        ConsolidateMarketingData(&collection);
        std::vector<std::string> texts;
        for (const auto& row : sub->GetItems())
            texts.push_back(dynamic_cast<CKVFReportDataItem*>(row.get())->GetText().CStr());
        // For URL categories the name between rank and totals is left open. The totals are 1 + 2 =
        // 3 because the dropped category 98 still counts.
        if (c.kind == 10) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].rfind("1;", 0), 0u);
            EXPECT_THAT(texts[0], HasSubstr(";2-3;2-3"));
        } else {
            EXPECT_EQ(texts, c.expectedTexts);
        }
    }
}

TEST(MarketingConsolidation, RowsOfOtherClassesDisappearAndCountersAreParsed) {
    CReportCollection collection;
    auto report = std::make_shared<CSortedReportDataCollection>();
    auto sub = SubReport(5, {"4|300|3"}, Database());
    // A headline item inside an application table is not a key-value row, and the conversion
    // removes it instead of failing on it.
    sub->AddItem(std::make_shared<CHeadlineReportDataItem>("x", kHeadlineText));
    report->Add(sub);
    collection.Reports().push_back(report);
    ConsolidateMarketingData(&collection);
    ASSERT_EQ(sub->ItemCount(), 1u);
    const auto row = sub->GetItems().front();
    EXPECT_EQ(row->GetCounter1(), 300);
    EXPECT_EQ(row->GetCounter2(), 3);
    // The third counter holds the byte total, equal to the first here because a single row
    // remains.
    EXPECT_EQ(row->GetCounter3(), 300);
    EXPECT_EQ(row->GetKind(), 5);
}

// ---- groups, bars, shares ---------------------------------------------------

TEST(MarketingChartBar, ZeroTotalsAndLargeValuesAreSafe) {
    struct Case {
        int64_t value, total;
        float ratio;
        const char* percent;
        int colour;
    };
    // The ratio is held between 0 and 1: a negative value or a total of zero or less gives 0, and
    // 120 of 100 gives 1. The percentage shows three significant digits, so 522 of 100000 reads
    // 0.522%. The colour steps up with the ratio: index 0 at 33%, 1 at 50%, 2 at 80%.
    const std::vector<Case> cases = {
        {0, 0, 0.0f, "0%", 0},          {5, 0, 0.0f, "0%", 0},
        {5, -3, 0.0f, "0%", 0},         {-5, 10, 0.0f, "0%", 0},
        {1, 10, 0.1f, "10%", 0},        {50, 100, 0.5f, "50%", 1},
        {80, 100, 0.8f, "80%", 2},      {100, 100, 1.0f, "100%", 2},
        {120, 100, 1.0f, "100%", 2},    {INT64_MAX, 1, 1.0f, "100%", 2},
        {1, 3, 1.0f / 3, "33.3%", 0},   {522, 100000, 0.00522f, "0.522%", 0},
    };
    for (const Case& c : cases) {
        CMarketingChartBar bar("label", c.value, c.total);
        EXPECT_FLOAT_EQ(bar.Ratio(), c.ratio) << c.value << "/" << c.total;
        EXPECT_EQ(bar.PercentText(), c.percent) << c.value << "/" << c.total;
        EXPECT_EQ(bar.ColourIndex(), c.colour) << c.value << "/" << c.total;
    }
}

// The part comes first and the total second. A total of zero or below gives 0 rather than infinity
// or NaN, which would otherwise reach the printed sentences.
TEST(MarketingShare, ZeroDenominatorGivesZero) {
    EXPECT_EQ(MarketingSharePercent(250, 0), 0.0f);
    EXPECT_EQ(MarketingSharePercent(0, 0), 0.0f);
    EXPECT_EQ(MarketingSharePercent(5, -1), 0.0f);
    EXPECT_FLOAT_EQ(MarketingSharePercent(250, 1000), 25.0f);
    EXPECT_TRUE(std::isfinite(MarketingSharePercent(INT64_MAX, 1)));
}

TEST(MarketingChart, HeightCountsCaptionAndBars) {
    CCustomizationConfigItem layout = Layout("en");
    CMarketingChartCaption caption("Caption");
    caption.Init(&layout);
    CMarketingBarChart chart;
    chart.Init(&layout);
    // The chart holds a plain pointer to the caption, which is declared earlier and so outlives
    // the chart. The bars, in contrast, belong to the chart.
    chart.m_pCaption = &caption;
    EXPECT_FLOAT_EQ(chart.Height(), 18 + 4 + 10);
    for (int i = 0; i < 3; ++i) chart.m_bars.push_back(std::make_unique<CMarketingChartBar>("b", 1, 2));
    // Each bar adds 20 points to the fixed 32, so three bars make 92.
    EXPECT_FLOAT_EQ(chart.Height(), 18 + 4 + 10 + 60);
}

TEST(MarketingCategory, RiskTextsByGroup) {
    CCustomizationConfigItem layout = Layout("en");
    CMarketingReport report;
    report.Init(&layout);
    // The arguments of a case are the group and pairs of category number and application name;
    // each application is added with 10 bytes and 1 session.
    struct Case {
        int group;
        std::vector<std::pair<int, const char*>> apps;
        std::string expected;
    };
    // Categories are listed with the number of their applications. Two are joined by "as well as",
    // three by commas and a final "and", and a single one stands alone. Group 1 also names
    // applications, three at the most: five are counted as (5), but only M1, M2 and M3 are named.
    const std::vector<Case> cases = {
        {2,
         {{5, "ChatA"}, {10, "GameB"}},
         "A variety of applications that pose a risk to employee productivity loss have been found on the network, "
         "including Instant Messaging (1) as well as Games (1)."},
        {3,
         {{2, "a"}, {4, "b"}, {9, "c"}},
         "Several applications related to File Sharing P2P (1), Conferencing (1), and File Storage and Backup (1) are "
         "in use on the network which expose Example Corp to data loss"},
        {1,
         {{6, "M1"}, {6, "M2"}, {6, "M3"}, {6, "M4"}, {6, "M5"}},
         "Media Streaming applications (5) such as M1, M2, and M3 were found during the analysis."},
        {4, {}, "Non business related  applications have been identified in the network."},
        {2, {{5, "ChatA"}}, "including Instant Messaging (1)."},
    };
    for (const Case& c : cases) {
        CMarketingCategory category(report.GetLocale());
        category.SetGroup(c.group);
        for (const auto& [cat, name] : c.apps) category.AddApplication(cat, 10, 1, name);
        EXPECT_THAT(category.GetRiskText("Example Corp"), HasSubstr(c.expected)) << c.group;
    }
}

TEST(MarketingCategory, NamesTrafficAndExamples) {
    // The classic locale is not in the locale table and counts as English, so the names below come
    // out in English.
    CMarketingCategory category(std::locale::classic());
    category.SetGroup(1);
    EXPECT_EQ(category.GetLongName(), "Excessive Bandwidth Consumption");
    EXPECT_EQ(category.GetShortName(), "Bandwidth");
    // Negative traffic and sessions add nothing, but the name is kept. The traffic is 7 + 1 = 8,
    // the sessions 3 + 2 + 1 = 6, and "a" and "b" still appear among the three examples.
    category.AddApplication(0, 0, -1, "a");
    category.AddApplication(0, -5, 3, "b");
    category.AddApplication(0, 7, 2, "c");
    category.AddApplication(0, 1, 1, "d");
    EXPECT_EQ(category.m_traffic, 8);
    EXPECT_EQ(category.m_sessions, 6);
    EXPECT_EQ(category.GetExampleApplications(), "a, b, and c");
    CMarketingCategory other(std::locale::classic());
    // An unknown group number is kept as the id and leaves the name empty.
    other.SetGroup(9);
    EXPECT_EQ(other.m_id, 9);
    EXPECT_TRUE(other.GetLongName().empty());
}

TEST(MarketingTechnology, CodeTable) {
    struct Case {
        int category, properties, rowKind, code;
    };
    // With both property bits set, 0x200 wins and gives 5. In category 2 the bit 0x400 still gives
    // 6, and without a bit the code is 7, even for a protocol row. Other protocol rows give 8
    // whatever their bits say. An application without either bit outside category 2 gets 0, which
    // puts it in no technology group.
    const std::vector<Case> cases = {
        {2, 0x400, 5, 6}, {2, 0, 5, 7}, {2, 0, 6, 7}, {1, 0x200, 6, 8},
        {1, 0x200, 5, 5}, {1, 0x400, 5, 6}, {1, 0x600, 5, 5}, {14, 0, 5, 0},
    };
    for (const Case& c : cases) {
        CT7AppRecord record;
        record.m_nCategory = c.category;
        record.m_nProperties = c.properties;
        EXPECT_EQ(MarketingTechnologyCode(record, c.rowKind), c.code)
            << c.category << " " << c.properties << " " << c.rowKind;
    }
}

// ---- the text writer ----------------------------------------------------------

class MarketingWriter : public testing::Test {
protected:
    // UTF-8 encodings are switched on before any text is written, since the texts go in as UTF-8.
    // The first page is remembered so that the tests can tell whether the writer moved on to
    // another.
    void SetUp() override {
        m_document = HPDF_New(HandlePdfError, nullptr);
        HPDF_UseUTFEncodings(m_document);
        m_report.Init(&m_layout);
        m_page = HPDF_AddPage(m_document);
    }
    // The pages belong to the document and go with it, so m_page must not be used afterwards.
    void TearDown() override { HPDF_Free(m_document); }
    // A starting area near the top of the page. PDF coordinates count from the bottom, so writing
    // lowers y from 785; the writer is left to work without a given height, which is 0.
    RenderArea Top(float width = 500) const { return RenderArea{30, 785, width, 0}; }

    HPDF_Doc m_document = nullptr;
    // Declared before the report, which is initialised with its address, so that the layout is
    // still there when the report is destroyed.
    CCustomizationConfigItem m_layout = Layout("en");
    CMarketingReport m_report;
    HPDF_Page m_page = nullptr;
};

TEST_F(MarketingWriter, ParagraphsAndMarks) {
    struct Case {
        const char* text;
        float drop;  // how far y moves down
    };
    const float line = 14;  // font 10 + gap 4
    // A paragraph of one line takes 14 points and a gap of 8, so "one" moves y by 22. Empty
    // paragraphs take nothing: "<p>one<p><p>two" is 44. A heading adds 16 and a gap of 4, giving
    // 42 with its body. A <b> that is never closed is written as ordinary text of one line.
    const std::vector<Case> cases = {
        {"one", line + 8},
        {"<p>one<p><p>two", 2 * (line + 8)},
        {"", 0},
        {"<p><p>", 0},
        {"<b>Head</b>body", (10 + 4 + 2) + 4 + line + 8},
        {"<b>no end, body", line + 8},
    };
    for (const Case& c : cases) {
        // Each case starts again at the top of the same page. Overlapping text does no harm
        // because only the change of y is compared.
        RenderArea area = Top();
        HPDF_Page page = m_page;
        m_report.WriteText(m_document, &page, c.text, &area, false);
        EXPECT_FLOAT_EQ(785 - area.y, c.drop) << c.text;
        EXPECT_EQ(page, m_page) << c.text;
    }
}

TEST_F(MarketingWriter, FlowsToNewPagesAndAlwaysAdvances) {
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += "word" + std::to_string(i) + " lorem ipsum dolor sit amet ";
    RenderArea area = Top();
    // The writer takes the page by address and replaces it when the text flows over, so the
    // caller's variable ends at the page where the text stops.
    HPDF_Page page = m_page;
    m_report.WriteText(m_document, &page, longText, &area, false);
    EXPECT_NE(page, m_page);
    EXPECT_GT(area.y, 46.0f);
    // A column narrower than one glyph still writes one character a line.
    RenderArea narrow = Top(0.5f);
    HPDF_Page same = page;
    m_report.WriteText(m_document, &same, "abc", &narrow, true);
    EXPECT_FLOAT_EQ(785 - narrow.y, 3 * 14 + 8);
    // At the foot of a page the text moves to a new one, at H - 56.
    RenderArea low = Top();
    // At y = 50 a line of 14 points no longer fits above the bottom margin. The new page starts at
    // its height less 56, then the line and the paragraph gap come off.
    low.y = 50;
    HPDF_Page before = page;
    m_report.WriteText(m_document, &page, "x", &low, false);
    EXPECT_NE(page, before);
    EXPECT_FLOAT_EQ(low.y, HPDF_Page_GetHeight(page) - 56 - 14 - 8);
}

TEST_F(MarketingWriter, MeasuringAddsNoPage) {
    // 300 repeats of 27 characters, about 8100 in all, are far more than a page holds at this
    // size, so measuring has to pass at least one page end.
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "lorem ipsum dolor sit amet ";
    RenderArea area = Top();
    HPDF_Page page = m_page;
    // Measuring only counts the page ends it would cross. Page and document stay as they were,
    // which allows a caller to learn the height first and draw afterwards.
    m_report.m_measuredPageBreaks = 0;
    m_report.WriteText(m_document, &page, longText, &area, true);
    EXPECT_EQ(page, m_page);
    EXPECT_EQ(PageCount(m_document), 1);
    EXPECT_GT(m_report.m_measuredPageBreaks, 0);
}

// ---- whole documents ---------------------------------------------------------

namespace {

// The thirteen titles in the order of their pages. The searches below only move forward through
// the document, so a title out of place here would not be found.
const std::vector<const char*> kTitleIds = {
    "MARKETING_INTRO_KVF_TITLE",
    "MARKETING_REPORT_BUSINESS_RISK_TITLE",
    "MARKETING_REPORT_TOP_RISK_TITLE",
    "MARKETING_REPORT_TOP_APPLICATIONS_TITLE",
    "MARKETING_REPORT_TOP_BUSSINESS_APPLICATIONS_TITLE",
    "MARKETING_REPORT_TOP_SOFTWARE_UPDATE_TITLE",
    "MARKETING_REPORT_APPLICATION_CATEGORY_TITLE",
    "MARKETING_REPORT_APPLICATION_TECHNOLOGY_TITLE",
    "MARKETING_REPORT_APPLICATIONS_SSL_TITLE",
    "MARKETING_REPORT_APPLICATIONS_SAAS_TITLE",
    "MARKETING_REPORT_WEB_USAGE_TITLE",
    "MARKETING_REPORT_GEO_LOCATIONS_TITLE",
    "MARKETING_REPORT_ABOUT_VELTRANE_TITLE",
};

using pdfinspect::SplitPages;

// Takes out spaces and newlines, as the reader's layout spacing and line wraps would break any
// longer comparison. Expected texts are therefore written without blanks. Removing single bytes
// leaves UTF-8 intact, because neither byte occurs inside a longer character.
std::string WithoutBlanks(std::string text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// Every percentage of the text above 100 ("400%", "120.5 %").
std::vector<std::string> SharesAbove100(const std::string& text) {
    // The blanks allowed before the percent sign cover layouts that separate number and sign. The
    // first group is the whole number with its decimals, so "405%" yields 405 and "100%" is not
    // reported.
    static const std::regex percentage(R"(([0-9]+(\.[0-9]+)?)\s*%)");
    std::vector<std::string> above;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), percentage); it != std::sregex_iterator(); ++it)
        if (std::stod((*it)[1].str()) > 100.0) above.push_back(it->str());
    return above;
}

// The 1-based number of the first page with a line that is `title`; 0 when none.
int PageWith(const std::vector<std::string>& pages, const std::string& title) {
    for (size_t i = 0; i < pages.size(); ++i) {
        std::istringstream lines(pages[i]);
        for (std::string line; std::getline(lines, line);)
            if (WithoutBlanks(line) == WithoutBlanks(title)) return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace

TEST(MarketingDocument, CoverThenThirteenPagesInOrder) {
    for (const std::string language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        CCustomizationConfigItem layout = Layout(language);
        CReportCollection collection;
        FillCollection(collection, layout);
        PdfDocumentSeams seams;
        // The drawing function is put in directly, so the marketing pages are drawn whatever kind
        // of report the document would choose by itself.
        seams.drawPages = RenderMarketingReport;
        HPDF_Doc document = CreatePdfDocument(collection, "author", seams);
        ASSERT_NE(document, nullptr);
        const std::string text = SaveAndRead(document, "marketing_" + language + ".pdf");
        // The count has to be taken before the document is freed.
        const int count = PageCount(document);
        HPDF_Free(document);
        // A raw id means a missing translation, an opening "{1" or "{2" an argument that was not
        // filled in, and nan or inf a share with a zero total.
        EXPECT_THAT(text, Not(HasSubstr("MARKETING_")));
        EXPECT_THAT(text, Not(HasSubstr("{1")));
        EXPECT_THAT(text, Not(HasSubstr("{2")));
        EXPECT_THAT(text, Not(HasSubstr("nan%")));
        EXPECT_THAT(text, Not(HasSubstr("inf%")));
        const std::vector<std::string> pages = SplitPages(text);
        // The text must split into as many pages as the document has, since the indexes below are
        // used as page numbers.
        ASSERT_EQ(static_cast<int>(pages.size()), count);
        ASSERT_GE(pages.size(), 14u);
        // The cover: title and headline lines, no page number.
        const std::string cover = WithoutBlanks(pages[0]);
        EXPECT_THAT(cover, HasSubstr(WithoutBlanks(Tr("MARKETING_REPORT_TITLE", language))));
        EXPECT_THAT(cover, HasSubstr("ExampleCorp"));
        // Each title starts a page, in order, after the cover.
        size_t pageIndex = 1;
        for (const char* id : kTitleIds) {
            const std::string title = WithoutBlanks(Tr(id, language));
            while (pageIndex < pages.size() && WithoutBlanks(pages[pageIndex]).find(title) == std::string::npos)
                ++pageIndex;
            EXPECT_LT(pageIndex, pages.size()) << id;
        }
        // Every page but the cover carries its number of the n - 1 decorated pages.
        if (language == "en") {
            EXPECT_THAT(pages[1], HasSubstr("Page 1 of " + std::to_string(count - 1)));
            EXPECT_THAT(pages[0], Not(HasSubstr("Page ")));
        }
    }
}

TEST(MarketingDocument, PageFigures) {
    CCustomizationConfigItem layout = Layout("en");
    CReportCollection collection;
    FillCollection(collection, layout);
    PdfDocumentSeams seams;
    seams.drawPages = RenderMarketingReport;
    HPDF_Doc document = CreatePdfDocument(collection, "author", seams);
    ASSERT_NE(document, nullptr);
    const std::string layoutText = SaveAndRead(document, "marketing_figures.pdf");
    const std::string text = WithoutBlanks(layoutText);
    HPDF_Free(document);
    EXPECT_THAT(SharesAbove100(layoutText), testing::IsEmpty());
    // Streams One and Two tie at 150 bytes and stay in the order of their rows. The business page
    // keeps only the two rows of category 12 and numbers them anew. The shares divide by 1000: 250
    // encrypted bytes make 25% and 100 SaaS bytes 10%.
    const std::vector<std::string> expected = {
        // business risk: groups 1 (two streaming apps), 2, 3; bars by short name
        "ExcessiveBandwidthConsumption:", "Bandwidth", "Productivity", "FileTransfer",
        "MediaStreamingapplications(2)suchasStreamOneandStreamTwo",
        // top applications: the rating and the three largest of all traffic
        "RiskRating", "mosttrafficareBizFour,StreamOneandStreamTwo",
        // business page: two kept rows, re-ranked (rank, name, traffic, sessions)
        "1 BizFour 300 B 3", "2 BizFive 100 B 1", "BizFourwith300BandBizFivewith100B",
        // software updates
        "mosttrafficisUpdateSix", "Softwareupdatestook50Binall",
        // categories: category 0 dropped
        "areMediaStreaming,Business,andInstantMessaging",
        // technology total 1000 of all traffic: the protocol 100 -> 10, SSL
        // 250 -> 25, SaaS 100 -> 10
        "StandardNetworkProtocols10%", "25%ofthetrafficofExampleCorpwasencrypted", "SaaSapplicationstook10%",
        // geo: internal 25 of 100 sessions; the tables numbered from 1
        // without the "Unknown" row
        CountryName(3) + "(25sessions)", "was25%ofthesessions", "1" + WithoutBlanks(CountryName(6)),
        "2" + WithoutBlanks(CountryName(3)) + "10B25",
        // about link
        "https://www.example.com/",
    };
    for (const std::string& piece : expected) EXPECT_THAT(text, HasSubstr(WithoutBlanks(piece))) << piece;
}

TEST(MarketingDocument, EmptyCollectionGivesTitlesAndIntros) {
    CCustomizationConfigItem layout = Layout("en");
    CReportCollection collection;
    collection.SetLayout(&layout);
    collection.SetPreparedFor("Example Corp");
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    HPDF_UseUTFEncodings(document);
    RenderMarketingReport(document, collection);
    const std::string text = SaveAndRead(document, "marketing_empty.pdf");
    // The cover and all thirteen pages are drawn even without a single report, so a page must cope
    // with its report being absent.
    EXPECT_EQ(PageCount(document), 14);
    HPDF_Free(document);
    EXPECT_THAT(text, Not(HasSubstr("MARKETING_")));
    EXPECT_THAT(text, HasSubstr("Geographic Locations"));
    EXPECT_THAT(text, Not(HasSubstr("Monitoring Mode")));
    // Only the web usage page frames its key findings without data; the
    // geographic page's box is empty.
    const std::string findings = "Key Findings";
    const size_t first = text.find(findings);
    EXPECT_NE(first, std::string::npos);
    // A second search behind the first hit shows that the words occur exactly once in the
    // document.
    EXPECT_EQ(text.find(findings, first + 1), std::string::npos);
    EXPECT_THAT(text, Not(HasSubstr("Media Streaming")));
}

TEST(MarketingDocument, MonitoringModeTextWithoutUrlCategories) {
    CCustomizationConfigItem layout = Layout("en");
    CReportCollection collection;
    // The URL categories are erased from the report of all traffic only. The risky report keeps
    // its own, and the explanation must still appear, so the page goes by the former.
    FillCollection(collection, layout);
    (*std::next(collection.Reports().begin()))->SubReports().erase(10);
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    HPDF_UseUTFEncodings(document);
    RenderMarketingReport(document, collection);
    const std::string text = SaveAndRead(document, "marketing_monitoring.pdf");
    HPDF_Free(document);
    EXPECT_THAT(text, HasSubstr("Monitoring Mode"));
}

TEST(MarketingDocument, SharesWithoutKnownTrafficShowZero) {
    CCustomizationConfigItem layout = Layout("en");
    CReportCollection collection;
    // No application database: the encrypted rows carry no total.
    FillCollection(collection, layout, false);
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    HPDF_UseUTFEncodings(document);
    RenderMarketingReport(document, collection);
    const std::string text = WithoutBlanks(SaveAndRead(document, "marketing_zero.pdf"));
    HPDF_Free(document);
    // The share must read 0% rather than NaN, although there is no known total to divide by.
    EXPECT_THAT(text, HasSubstr("0%ofthetrafficofExampleCorpwasencrypted"));
    EXPECT_THAT(text, Not(HasSubstr("nan")));
    EXPECT_THAT(text, Not(HasSubstr("inf%")));
}


// ---- the JSON fixtures --------------------------------------------------------

TEST(MarketingFixtures, GiveTheCoverAndThePagesWithoutIds) {
    for (const std::string language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        // The collection used below is a member of this object, which therefore has to live until
        // the document has been drawn.
        LoadedFixture fixture;
        std::string error;
        ASSERT_TRUE(LoadFixture(testfiles::ReadFile(std::string(PDF_FIXTURES_DIR) + "/marketing_" + language + ".json"),
                                fixture, error))
            << error;
        CReportCollection& collection = fixture.collection;
        PdfDocumentSeams seams;
        seams.drawPages = RenderMarketingReport;
        HPDF_Doc document = CreatePdfDocument(collection, "author", seams);
        ASSERT_NE(document, nullptr);
        const std::string text = SaveAndRead(document, "marketing_fixture_" + language + ".pdf");
        HPDF_Free(document);
        EXPECT_THAT(text, Not(HasSubstr("MARKETING_")));
        EXPECT_THAT(text, Not(HasSubstr("{1")));
        const std::vector<std::string> pages = SplitPages(text);
        ASSERT_GE(pages.size(), 14u);
        EXPECT_THAT(WithoutBlanks(pages[0]), HasSubstr(WithoutBlanks(Tr("MARKETING_REPORT_TITLE", language))));
        size_t at = 0;
        const std::string all = WithoutBlanks(text);
        for (const char* id : kTitleIds) {
            const size_t found = all.find(WithoutBlanks(Tr(id, language)), at);
            EXPECT_NE(found, std::string::npos) << id;
            // After a miss the position stays where it was, so one missing title is reported once
            // and the later ones are still searched.
            if (found != std::string::npos) at = found;
        }
        // The fixtures hold what the collector gives: the rating and the
        // protocols with all traffic, the shares below the whole.
        EXPECT_THAT(SharesAbove100(text), testing::IsEmpty());
        const int top = PageWith(pages, Tr("MARKETING_REPORT_TOP_APPLICATIONS_TITLE", language));
        // Stops here when the page is not found, because the index below would otherwise be -1.
        ASSERT_GT(top, 0);
        EXPECT_THAT(WithoutBlanks(pages[top - 1]), HasSubstr(WithoutBlanks(Tr("Risk Rating", language))));
        const int technology = PageWith(pages, Tr("MARKETING_REPORT_APPLICATION_TECHNOLOGY_TITLE", language));
        ASSERT_GT(technology, 0);
        EXPECT_THAT(WithoutBlanks(pages[technology - 1]),
                    HasSubstr(WithoutBlanks(Tr("Standard Network Protocols", language))));
    }
}

// The drawing tool takes the same fixtures, and a collection flagged as an
// application-risk assessment gets the marketing pages from the document's
// own page sequence.
TEST(MarketingFixtures, RenderFixtureDrawsTheCoverAndThirteenPages) {
    for (const std::string language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        const std::string pdf = ScratchPath("render_fixture_marketing_" + language + ".pdf");
        const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
        // Every path is quoted for the shell, and the error stream is joined to the output. The
        // tool must therefore be silent on both as well as return 0.
        const pdfinspect::ToolResult run =
            pdfinspect::Run(pdfinspect::Quote(tool) + " " +
                            pdfinspect::Quote(std::string(PDF_FIXTURES_DIR) + "/marketing_" + language + ".json") +
                            " " + pdfinspect::Quote(pdf) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        const std::string text = pdfinspect::Text(pdf).output;
        EXPECT_THAT(text, Not(HasSubstr("MARKETING_")));
        EXPECT_THAT(text, Not(HasSubstr("{1}")));
        const std::vector<std::string> pages = SplitPages(text);
        EXPECT_EQ(pages.size(), 14u);
        // The count above does not stop the test when it differs, so an empty list has to be ruled
        // out before the first page is read.
        ASSERT_FALSE(pages.empty());
        EXPECT_THAT(WithoutBlanks(pages[0]), HasSubstr(WithoutBlanks(Tr("MARKETING_REPORT_TITLE", language))));
    }
}

// ---- page variants -----------------------------------------------------------

TEST(MarketingDocument, PageVariants) {
    // Each case changes a filled collection and lists texts that must and must not appear, both
    // without blanks.
    struct Case {
        const char* what;
        std::function<void(CReportCollection&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Shares follow from the total. Protocols 4 and 1 are already counted as applications, so 250
    // encrypted bytes divide by 900 and give 27.8%. The row of 1007 is left out: 250 of 1000 is
    // 25%, while including it would give 20%. Encrypted traffic of 4050 bytes against 1000 would
    // be 405% and is held at 100%. With only the internal row counted, 25 of 25 sessions make
    // 100%.
    const std::vector<Case> cases = {
        {"T-Series introduction", [](CReportCollection& c) { c.SetApplianceType(2); },
         {"https://www.example.com/firewall/t-series"}, {"r-series"}},
        {"two reports: SSL and SaaS pages show only their titles",
         [](CReportCollection& c) { c.Reports().resize(2); },
         {"EncryptedApplications", "SaaSApplications"}, {"Muchofthetraffic", "Software-as-a-service"}},
        {"no business or update applications",
         [](CReportCollection& c) {
             // Only a streaming and a chat application remain, in both the risky and the full
             // report, so neither the business nor the update page has a row to show.
             Replace(c, 0, 5, SubReport(5, {"1|150|15", "3|100|10"}, Database()));
             Replace(c, 1, 5, SubReport(5, {"1|150|15", "3|100|10"}, Database()));
         },
         {"KeyFindings:Nobusinessapplicationswerefound.Page", "KeyFindings:Nosoftwareupdateserviceswerefound.Page",
          "mosttrafficareStreamOneandChatThree"},
         {"Softwareupdatestook", "givebusinessapplicationspriority"}},
        {"one application", [](CReportCollection& c) { Replace(c, 1, 5, SubReport(5, {"4|300|3"}, Database())); },
         {"TheapplicationwiththemosttrafficisBizFour.", "TheleadingbusinessapplicationisBizFourwith300B"}, {}},
        {"five SaaS applications",
         [](CReportCollection& c) {
             // Five applications in falling order: the sentence names the first three with their
             // bytes, and the fourth must not appear in it.
             Replace(c, 3, 5, SubReport(5, {"4|50|1", "1|40|1", "2|30|1", "3|20|1", "5|10|1"}, Database()));
         },
         {"TheleadingSaaSapplicationswereBizFour(50B),StreamOne(40B),andStreamTwo(30B)."}, {"ChatThree(20B)"}},
        {"only the internal source row",
         [](CReportCollection& c) { Replace(c, 1, 14, SubReport(14, {"0|1|5", "242|10|25"})); },
         {"InternalTraffic(fromNon-routeableorPrivateIPAddresses)was100%ofthesessions."}, {"Mostsessionscamefrom"}},
        {"no source countries", [](CReportCollection& c) { Replace(c, 1, 14, nullptr); },
         {"thecountriesthetrafficcamefrom.CountryrulesletExampleCorp"}, {"InternalTraffic"}},
        {"no protocols", [](CReportCollection& c) { Replace(c, 1, 6, nullptr); },
         {"StandardProtocols", "ApplicationTechnologiesin%oftotaltraffic"}, {"ProtoEight"}},
        {"no bar below 0.1 percent",
         [](CReportCollection& c) {
             // 50 of 100050 bytes are 0.04998%, shown as 0.05% in the sentence. The share lies
             // below 0.1%, so the chart draws no bar for it.
             Replace(c, 1, 5, SubReport(5, {"1|100000|1", "2|50|1"}, Database()));
             // Without the protocol row the total is exactly the two applications. Its 100 bytes
             // would lower the share to 0.0499% and change the expected text.
             Replace(c, 1, 6, nullptr);
         },
         {"0.05%ofthetrafficisconsumedbyBrowserBasedApplicationssuchasStreamTwo", "ClientApplication"},
         {"BrowserBased0."}},
        {"categories without rows", [](CReportCollection& c) { Replace(c, 1, 7, SubReport(7, {})); },
         {"KeyFindings:NocategorizedapplicationswerefoundinthenetworkofExampleCorp."}, {"[No", "are."}},
        {"no applications at all",
         [](CReportCollection& c) {
             // These sub-reports exist but have no rows; each page has to say that nothing was
             // found instead of building a sentence out of an empty list.
             Replace(c, 1, 5, SubReport(5, {}, Database()));
             Replace(c, 1, 6, SubReport(6, {}, Database()));
         },
         {"KeyFindings:Noapplicationswerefound.Page", "KeyFindings:NostandardprotocolswerefoundinthenetworkofExampleCorp."},
         {"Checkwhether", "mosttrafficareNo", "KeyFindings:StandardProtocols"}},
        // Protocol rows whose ids also have application rows: the protocol
        // table lists them, the chart and the total count them once.
        {"protocols that are also application rows count once",
         [](CReportCollection& c) { Replace(c, 1, 6, SubReport(6, {"4|300|3", "1|150|15"}, Database())); },
         {"mosttrafficareBizFour(300B)andStreamOne(150B)", "27.8%ofthetrafficofExampleCorpwasencrypted"},
         {"StandardNetworkProtocols"}},
        // The encrypted applications' protocol carries bytes of application rows.
        {"the protocol of the encrypted applications adds nothing to the total",
         [](CReportCollection& c) { Replace(c, 1, 6, SubReport(6, {"1007|250|3", "8|100|10"}, Database())); },
         {"25%ofthetrafficofExampleCorpwasencrypted", "mosttrafficareSSL(250B)andProtoEight(100B)"}, {}},
        {"encrypted traffic beyond the known traffic is 100 percent",
         [](CReportCollection& c) { Replace(c, 2, 5, SubReport(5, {"4|4000|2", "1|50|1"}, Database())); },
         {"100%ofthetrafficofExampleCorpwasencrypted"}, {"405%"}},
        {"names with hyphens on the pages of all traffic",
         [](CReportCollection& c) { Replace(c, 1, 5, SubReport(5, {"10|500|5", "11|400|4", "12|300|3"}, Database())); },
         {"mosttrafficareE-LearningSuite,Wi-FiStreamandT-OnlineTV.",
          "TheleadingbusinessapplicationisE-LearningSuitewith500B", "1E-LearningSuite500B5",
          "BrowserBasedApplicationssuchasE-LearningSuiteandT-OnlineTV"},
         {"areE,"}},
        {"names with hyphens on the risk, encrypted and SaaS pages",
         [](CReportCollection& c) {
             // Names are checked in full because a hyphen inside a name must not be taken as the
             // end of the name, which would leave "Wi" or "E".
             Replace(c, 0, 5, SubReport(5, {"11|150|15", "12|100|10"}, Database()));
             Replace(c, 2, 5, SubReport(5, {"11|200|2", "12|50|1"}, Database()));
             Replace(c, 3, 5, SubReport(5, {"10|100|1"}, Database()));
         },
         {"MediaStreamingapplications(2)suchasWi-FiStreamandT-OnlineTV",
          "encryptedapplicationswereWi-FiStream(200B)andT-OnlineTV(50B)",
          "TheSaaSapplicationfoundwasE-LearningSuitewith100B"},
         {"suchasWiand"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCustomizationConfigItem layout = Layout("en");
        CReportCollection collection;
        FillCollection(collection, layout);
        // The change comes before drawing, since drawing converts the raw rows and the
        // replacements are raw too.
        c.change(collection);
        HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
        HPDF_UseUTFEncodings(document);
        RenderMarketingReport(document, collection);
        const std::string layoutText = SaveAndRead(document, "marketing_variant.pdf");
        const std::string text = WithoutBlanks(layoutText);
        HPDF_Free(document);
        for (const std::string& piece : c.present) EXPECT_THAT(text, HasSubstr(piece));
        for (const std::string& piece : c.absent) EXPECT_THAT(text, Not(HasSubstr(piece)));
        EXPECT_THAT(text, Not(HasSubstr("MARKETING_")));
        EXPECT_THAT(SharesAbove100(layoutText), testing::IsEmpty());
    }
}

// The encrypted and SaaS key findings show their shares through "{1,p=3}":
// three significant digits, in both languages.
TEST(MarketingDocument, KeyFindingSharesShowThreeSignificantDigits) {
    struct Case {
        int64_t part, total;
        const char* shown;
    };
    // The share is rounded to three significant digits and loses its trailing zeros: 123456 of
    // 1000000 is 12.3456 and reads 12.3, 9996 of 10000 is 99.96 and reads 100, and small shares
    // keep their digits, as in 0.0005.
    const std::vector<Case> cases = {
        {4, 10000, "0.04"}, {123456, 1000000, "12.3"}, {1000, 1000, "100"}, {250, 1000, "25"},
        {9996, 10000, "100"}, {2, 3, "66.7"}, {5, 1000000, "0.0005"},
    };
    // The sentences around the share, blanks removed as in the read-back text.
    struct Sentences {
        const char* language;
        std::string sslBefore, sslAfter, saasBefore, saasAfter;
    };
    const std::vector<Sentences> languages = {
        {"en", "KeyFindings:", "%ofthetrafficofExampleCorpwasencrypted.", "SaaSapplicationstook",
         "%ofthetrafficofExampleCorp."},
        {"ja", "ExampleCorpのトラフィックの", "%が暗号化されていました。", "SaaSアプリケーションはExampleCorpのトラフィックの",
         "%を占めました。"},
    };
    for (const Sentences& language : languages) {
        CCustomizationConfigItem layout = Layout(language.language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language.language) + " " + c.shown);
            CReportCollection collection;
            FillCollection(collection, layout);
            const std::string row = "4|" + std::to_string(c.part) + "|1";
            // The same single row goes into the encrypted and the SaaS report, so both sentences
            // have to print the same share.
            Replace(collection, 2, 5, SubReport(5, {row}, Database()));
            Replace(collection, 3, 5, SubReport(5, {row}, Database()));
            // The two pages are drawn directly here, so the rows must be converted by hand first.
            ConsolidateMarketingData(&collection);
            CMarketingReport report;
            report.Init(&layout);
            // Set after Init and in place of the sum over the report of all traffic, so that the
            // share depends on the numbers of the case alone.
            report.m_totalTraffic = c.total;
            // Replaces the table drawing with nothing, leaving only the sentences to be read back.
            report.m_drawSubReport = [](HPDF_Doc, HPDF_Page*, CReportData&, RenderArea*, int) {};
            HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
            HPDF_UseUTFEncodings(document);
            report.AddSslApplicationsPage(document, &collection);
            report.AddSaasApplicationsPage(document, &collection);
            const std::string text = WithoutBlanks(SaveAndRead(document, "marketing_shares.pdf"));
            HPDF_Free(document);
            EXPECT_THAT(text, HasSubstr(language.sslBefore + c.shown + language.sslAfter));
            EXPECT_THAT(text, HasSubstr(language.saasBefore + c.shown + language.saasAfter));
        }
    }
}

TEST_F(MarketingWriter, KeyFindingsBoxMovesWholeToTheNextPage) {
    RenderArea area = Top();
    // Three paragraphs of one line take 3 x (14 + 8) = 66 points and the heading more, which does
    // not fit between y = 100 and the bottom margin.
    area.y = 100;
    HPDF_Page page = m_page;
    m_report.KeyFindingsBox(m_document, &page, "<b>Key Findings:</b>line one<p>line two<p>line three", &area);
    EXPECT_NE(page, m_page);
    EXPECT_EQ(PageCount(m_document), 2);
    // The area comes back moved 7 points in from its left edge at 30.
    EXPECT_FLOAT_EQ(area.x, 37);
    const std::string path = ScratchPath("marketing_box.pdf");
    ASSERT_TRUE(pdfinspect::Save(m_document, path));
    // No word may remain on the first page; a box split over two pages would leave its heading
    // there.
    EXPECT_EQ(pdfinspect::Words(path, 1).size(), 0u);
    const auto words = pdfinspect::Words(path, 2);
    const pdfinspect::Word* head = pdfinspect::FindWord(words, "Key");
    ASSERT_NE(head, nullptr);
    // The text continues at page height - 56 (top margin 46 + gap 10).
    EXPECT_NEAR(head->yMin, 56, 2);
}

TEST(MarketingDocument, PageNumbersSitOnTheBand) {
    CCustomizationConfigItem layout = Layout("en");
    CReportCollection collection;
    FillCollection(collection, layout);
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    HPDF_UseUTFEncodings(document);
    RenderMarketingReport(document, collection);
    const std::string path = ScratchPath("marketing_numbers.pdf");
    ASSERT_TRUE(pdfinspect::Save(document, path));
    const int count = PageCount(document);
    HPDF_Free(document);
    EXPECT_EQ(pdfinspect::FindWord(pdfinspect::Words(path, 1), "Page"), nullptr);
    // Page 2 is the first to carry a number, and the last page shows that the numbering reaches
    // the end.
    for (int page : {2, count}) {
        const auto words = pdfinspect::Words(path, page);
        const pdfinspect::Word* number = pdfinspect::FindWord(words, "Page");
        ASSERT_NE(number, nullptr) << page;
        // Baseline at y = 18 from the bottom of the A4 page (841.89 high).
        EXPECT_NEAR(number->yMax, 841.89 - 18, 3.5) << page;
        // Centred.
        double right = number->xMax;
        // The page number consists of several words. The right edge is taken from the last word on
        // the same line, so that the whole text and not just "Page" is checked for being centred.
        for (const auto& word : words)
            if (std::abs(word.yMax - number->yMax) < 0.5) right = std::max(right, word.xMax);
        EXPECT_NEAR((number->xMin + right) / 2, 595.28 / 2, 2);
    }
}

TEST(MarketingDocument, AboutLinkCoversOnlyTheLinkText) {
    CCustomizationConfigItem layout = Layout("en");
    CReportCollection collection;
    FillCollection(collection, layout);
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    HPDF_UseUTFEncodings(document);
    RenderMarketingReport(document, collection);
    const std::string path = ScratchPath("marketing_link.pdf");
    ASSERT_TRUE(pdfinspect::Save(document, path));
    const int count = PageCount(document);
    HPDF_Free(document);
    // The link rectangle is not part of the page text, so it is read from the uncompressed file
    // itself.
    const std::string pdf = pdfinspect::Uncompressed(path).output;
    const size_t uri = pdf.find("(https://www.example.com/)");
    ASSERT_NE(uri, std::string::npos);
    // The annotation's own object holds both its address and its rectangle.
    const size_t objectStart = pdf.rfind(" obj", uri);
    const size_t rect = pdf.find("/Rect [", objectStart);
    ASSERT_NE(rect, std::string::npos);
    // The rectangle must come before the end of the object holding the address, otherwise it would
    // belong to a different annotation.
    ASSERT_LT(rect, pdf.find("endobj", uri));
    // Skips the seven characters of "/Rect [" and reads the four numbers behind it.
    std::istringstream numbers(pdf.substr(rect + 7, 80));
    double left = 0, bottom = 0, right = 0, top = 0;
    numbers >> left >> bottom >> right >> top;
    const auto words = pdfinspect::Words(path, count);
    const pdfinspect::Word* link = pdfinspect::FindWord(words, "https://www.example.com/");
    const pdfinspect::Word* description = pdfinspect::FindWord(words, "information:");
    ASSERT_NE(link, nullptr);
    ASSERT_NE(description, nullptr);
    // The clickable area reaches 4 points past the text on both sides. It must not spread over the
    // description before it, apart from that same margin.
    EXPECT_NEAR(left, link->xMin - 4, 1.5);
    EXPECT_NEAR(right, link->xMax + 4, 1.5);
    EXPECT_GT(left, description->xMax - 4.5);
    // From 4 points below the baseline to the body size above it.
    EXPECT_NEAR(top - bottom, 14, 0.01);
}

TEST(MarketingDocument, LayoutSizesOutsideLibharuRangeFallBack) {
    struct Case {
        int pageSize, fontSize;
    };
    // A page size of -1 or 999 is no libharu page size, and font sizes of 0 and 5000 are of no use
    // for text. The last case has valid values, so that the fallback is not all that is tried.
    for (const Case& c : std::vector<Case>{{-1, 0}, {999, 5000}, {HPDF_PAGE_SIZE_LETTER, 12}}) {
        CCustomizationConfigItem layout = Layout("en");
        layout.SetPageSize(c.pageSize);
        layout.SetFontSize(c.fontSize);
        CReportCollection collection;
        FillCollection(collection, layout);
        PdfDocumentSeams seams;
        seams.drawPages = RenderMarketingReport;
        HPDF_Doc document = CreatePdfDocument(collection, "author", seams);
        ASSERT_NE(document, nullptr) << c.pageSize << " " << c.fontSize;
        EXPECT_GE(PageCount(document), 14);
        HPDF_Free(document);
    }
}

namespace {

// The drawn document of a filled collection in a layout of `language`, saved
// under `name`; `change` adjusts the collection first.
std::string RenderFilled(const std::string& language, const std::string& name,
                         const std::function<void(CReportCollection&)>& change = {}) {
    CCustomizationConfigItem layout = Layout(language);
    CReportCollection collection;
    FillCollection(collection, layout);
    // An empty function must not be called. The change has to come before drawing, which converts
    // the rows.
    if (change) change(collection);
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    HPDF_UseUTFEncodings(document);
    RenderMarketingReport(document, collection);
    const std::string path = ScratchPath(name);
    EXPECT_TRUE(pdfinspect::Save(document, path));
    // The saved file stays behind in the scratch folder, and its path is all that the callers
    // need. A second call with the same name overwrites it.
    HPDF_Free(document);
    return path;
}

// The rectangles ("x y w h re") drawn in a shaded box's fill colour on a page.
struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};
std::vector<Box> ShadedBoxes(const std::string& pdf, int page) {
    const std::string file = pdfinspect::Uncompressed(pdf).output;
    // The uncompressed file marks each page's content with this line. The newline at the end keeps
    // page 1 from matching page 10.
    const size_t start = file.find("%% Contents for page " + std::to_string(page) + "\n");
    if (start == std::string::npos) return {};
    const size_t end = file.find("endstream", start);
    std::istringstream content(file.substr(start, end - start));
    std::vector<Box> boxes;
    // Follows the fill colour while reading. Each "rg" sets it anew, so a rectangle counts only if
    // the last colour set before it was the one of the shaded box.
    bool shaded = false;
    for (std::string line; std::getline(content, line);) {
        if (line.size() > 3 && line.compare(line.size() - 3, 3, " rg") == 0)
            shaded = line.rfind("0.96471 0.96863 0.98431", 0) == 0;
        // PDF operators stand behind their operands, so a rectangle line ends in "re" and begins
        // with its four numbers.
        if (shaded && line.size() > 3 && line.compare(line.size() - 3, 3, " re") == 0) {
            Box box;
            std::istringstream(line) >> box.x >> box.y >> box.w >> box.h;
            boxes.push_back(box);
        }
    }
    return boxes;
}

}  // namespace

// The web usage tables are drawn in the body size, their captions whole.
TEST(MarketingDocument, WebUsageTablesUseTheBodySize) {
    for (const std::string language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        const std::string path = RenderFilled(language, "marketing_web_" + language + ".pdf");
        const int page =
            PageWith(SplitPages(pdfinspect::Text(path).output), Tr("MARKETING_REPORT_WEB_USAGE_TITLE", language));
        ASSERT_GT(page, 0);
        const auto words = pdfinspect::Words(path, page);
        std::string caption = Tr("Sessions", language);
        // The English tables print their captions in capitals. The cast to unsigned char is needed
        // because toupper is undefined for negative values.
        if (language == "en") {
            for (char& ch : caption) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_NE(pdfinspect::FindWord(words, caption), nullptr) << caption;
        for (const char* cell : {"www.example.org", "Streaming"}) {
            const pdfinspect::Word* word = pdfinspect::FindWord(words, cell);
            ASSERT_NE(word, nullptr) << cell;
            // 10-point text is about 12 points high, the 18-point title size about 21.
            EXPECT_LT(word->yMax - word->yMin, 14) << cell;
        }
    }
}

// Without a customer the sentences name "your organization" in the report's
// language instead of leaving a gap.
TEST(MarketingDocument, EmptyCustomerReadsYourOrganization) {
    struct Case {
        std::string language, customer;
        std::vector<std::string> present, absent;
    };
    // Compared without blanks, like the text of the document.
    const std::string japanese = WithoutBlanks(Tr("your organization", "ja"));
    // A missing name would leave "of ." or "helps keep", which read "of." and "helpskeep" once the
    // blanks are gone. A customer made of spaces counts as missing too.
    const std::vector<Case> cases = {
        {"en", "", {"thenetworkofyourorganization", "helpsyourorganizationkeep", "letyourorganizationblock"},
         {"of.", "of:", "helpskeep", "letblock"}},
        {"en", "  ", {"thetrafficofyourorganizationwasencrypted"}, {"of.", "of:"}},
        {"ja", "", {japanese + "のネットワーク"}, {"yourorganization"}},
    };
    // An untranslated id would come back in English and let the Japanese case pass without a
    // translation, so that is ruled out first.
    EXPECT_NE(japanese, "yourorganization");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + " '" + c.customer + "'");
        const std::string path = RenderFilled(c.language, "marketing_customer.pdf", [&](CReportCollection& collection) {
            collection.SetPreparedFor(c.customer);
        });
        const std::string text = WithoutBlanks(pdfinspect::Text(path).output);
        for (const std::string& piece : c.present) EXPECT_THAT(text, HasSubstr(piece));
        for (const std::string& piece : c.absent) EXPECT_THAT(text, Not(HasSubstr(piece)));
    }
}

// The business-risk findings box reaches below its last line: no line of
// the page is cut by the box's lower edge.
TEST(MarketingDocument, BusinessRiskBoxEnclosesItsText) {
    for (const std::string language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        const std::string path = RenderFilled(language, "marketing_box_" + language + ".pdf");
        const int page =
            PageWith(SplitPages(pdfinspect::Text(path).output), Tr("MARKETING_REPORT_BUSINESS_RISK_TITLE", language));
        ASSERT_GT(page, 0);
        const std::vector<Box> boxes = ShadedBoxes(path, page);
        ASSERT_FALSE(boxes.empty());
        // The first shaded rectangle on the page is taken as the findings box.
        const Box& box = boxes.front();
        const double height = 841.89;  // A4; words are measured from the top
        int inside = 0;
        for (const pdfinspect::Word& word : pdfinspect::Words(path, page)) {
            // Words that reach beyond the sides of the box are not its text and are not compared
            // with its lower edge.
            if (word.xMin < box.x || word.xMax > box.x + box.w) continue;
            const double bottom = height - word.yMax;
            const double top = height - word.yMin;
            // A word is cut when it begins above the lower edge and ends below it, with half a
            // point allowed on either side.
            EXPECT_FALSE(bottom < box.y - 0.5 && top > box.y + 0.5) << word.text << " is cut by the box";
            if (bottom >= box.y && top <= box.y + box.h) ++inside;
        }
        // Without this a box drawn around nothing would pass, as no word would be cut by it.
        EXPECT_GT(inside, 10);
    }
}

// A row of the converted application tables shows the icon of its nearest
// ancestor with one, but stands for its own application: its category,
// technology and name are its own. The program folder has icons for 1 and 2
// only, so 13 and 14 show the icon of their parent 2 (streaming, browser
// based).
TEST(MarketingDocument, RowsStandForTheirOwnApplicationNotTheirIcons) {
    auto db = std::make_shared<CT7AppDB>();
    // The second column is the parent, so 13 and 14 are children of 2. Their own category and bits
    // differ from those of the parent: 1024 is client based, whereas the 512 of the parent is
    // browser based.
    for (const char* line : {"2|0|0|0|0|0|StreamTwo|6|3|512", "4|0|0|0|0|0|BizFour|12|2|512",
                             "13|2|0|0|0|0|ChildGame|10|4|1024", "14|2|0|0|0|0|ChildUpdate|18|3|1024"}) {
        CBasicString text(line);
        ASSERT_TRUE(db->ParseLine(text).IsOk()) << line;
    }
    db->LinkHierarchy();
    const std::string path = RenderFilled("en", "marketing_icons.pdf", [&](CReportCollection& c) {
        Replace(c, 0, 5, SubReport(5, {"13|500|5"}, db));
        // Both rows are client based and make up the whole 1000 bytes, which explains the 100%
        // below. Read through their parent they would count as browser based streaming.
        Replace(c, 1, 5, SubReport(5, {"13|600|6", "14|400|4"}, db));
        Replace(c, 1, 6, nullptr);
    });
    const std::string text = WithoutBlanks(pdfinspect::Text(path).output);
    EXPECT_THAT(text, HasSubstr("includingGames(1)."));
    EXPECT_THAT(text, Not(HasSubstr("MediaStreamingapplications(1)suchasChildGame")));
    EXPECT_THAT(text, HasSubstr("ChildUpdate400B"));
    EXPECT_THAT(text, HasSubstr("TheupdateservicewiththemosttrafficisChildUpdate."));
    EXPECT_THAT(text, HasSubstr("100%ofthetrafficisconsumedbyClientApplications"));
    EXPECT_THAT(text, Not(HasSubstr("BrowserBased")));
}

// The software-update, web-usage and country pages speak of all traffic and
// show the report of all traffic; the risk pages keep the risky slice.
TEST(MarketingDocument, PagesShowTheTrafficTheirTextsSpeakOf) {
    const std::string path = RenderFilled("en", "marketing_reports.pdf");
    const std::string text = WithoutBlanks(pdfinspect::Text(path).output);
    for (const std::string& piece :
         {std::string("TheupdateservicewiththemosttrafficisUpdateSix."), std::string("www.example.org"),
          std::string("1StreamingMedia"), "1" + WithoutBlanks(CountryName(6)), CountryName(3) + "(25sessions)"})
        EXPECT_THAT(text, HasSubstr(WithoutBlanks(piece))) << piece;
    // These come from the risky report, which has other URL categories, addresses and countries
    // than the report of all traffic. Finding one of them means that a page took the wrong report.
    for (const std::string& piece : {std::string("risky.example.org"), std::string("StreamingRadio"), std::string("Noupdatingsoftware"),
                                     WithoutBlanks(CountryName(7)), WithoutBlanks(CountryName(8))})
        EXPECT_THAT(text, Not(HasSubstr(piece))) << piece;
}

// No byte counts twice in the total that the technology chart and the
// encrypted and SaaS shares divide by: a protocol row whose application has
// an application row is left out (here 400 of 600 protocol bytes).
TEST(MarketingDocument, TheTotalCountsEveryByteOnce) {
    const std::string path = RenderFilled("en", "marketing_total.pdf", [](CReportCollection& c) {
        Replace(c, 1, 5, SubReport(5, {"9|400|4", "4|300|3", "1|150|15", "2|150|15"}, Database()));
        // Protocol 9 repeats an application row and is left out, while 8 counts. Adding both would
        // make the total 1600 and the encrypted share 15.6%.
        Replace(c, 1, 6, SubReport(6, {"9|400|4", "8|200|2"}, Database()));
    });
    const std::string layoutText = pdfinspect::Text(path).output;
    const std::string text = WithoutBlanks(layoutText);
    // 1000 application bytes and 200 of the protocol 8: SSL 250 / 1200.
    EXPECT_THAT(text, HasSubstr("20.8%ofthetrafficofExampleCorpwasencrypted"));
    EXPECT_THAT(text, HasSubstr("SaaSapplicationstook8.33%"));
    // The chart: browser based 450 (BizFour and StreamTwo), client 150,
    // protocols 200; web browsing (400) is in no group. 75 % in all.
    for (const char* bar : {"BrowserBased37.5%", "ClientApplication12.5%", "StandardNetworkProtocols16.7%"})
        EXPECT_THAT(text, HasSubstr(bar)) << bar;
}

// Sums of an appliance's counters near the limit of their 64-bit fields are
// held at the limit instead of wrapping into negative shares.
TEST(MarketingDocument, SumsOfHugeCountersStayAtTheLimit) {
    const std::string huge = "5000000000000000000";
    const std::string path = RenderFilled("en", "marketing_huge.pdf", [&](CReportCollection& c) {
        // Each value fits into 64 bits, but their sum of 1e19 does not. Held at about 9.22e18, the
        // total gives 5 / 9.22 = 54.2% for the internal row.
        Replace(c, 1, 14, SubReport(14, {"242|1|" + huge, "3|1|" + huge}));
        // Both applications are client based, so the sum of the group and the total stop at the
        // same limit and the share is 100%.
        Replace(c, 1, 5, SubReport(5, {"1|" + huge + "|1", "11|" + huge + "|1"}, Database()));
        Replace(c, 1, 6, nullptr);
    });
    const std::string text = WithoutBlanks(pdfinspect::Text(path).output);
    // 5e18 of the sessions held at 2^63 - 1.
    EXPECT_THAT(text, HasSubstr("was54.2%ofthesessions"));
    EXPECT_THAT(text, HasSubstr("100%ofthetrafficisconsumedbyClientApplications"));
}

// A quantity reads the same wherever a page shows it: a share in the chart as
// in the sentence, a byte count in a sentence as in the table.
TEST(MarketingDocument, OneQuantityOneSpelling) {
    const std::string path = RenderFilled("en", "marketing_spelling.pdf", [](CReportCollection& c) {
        // The total is 2168325999 bytes. Browser based traffic is 2157005999 of it, 99.5%, and
        // peer-to-peer 11320000, 0.522%. The business bytes are about 2.009 x 2^30, written as 2.0
        // GB in the table and the sentence alike.
        Replace(c, 1, 5, SubReport(5, {"2|6000|1", "4|2156999999|3", "7|11320000|1"}, Database()));
        Replace(c, 1, 6, nullptr);
    });
    const std::string text = WithoutBlanks(pdfinspect::Text(path).output);
    for (const char* piece : {"BrowserBased99.5%", "99.5%ofthetrafficisconsumedbyBrowserBased", "Peer-to-Peer0.522%",
                              "0.522%oftheoveralltraffic", "BizFour2.0GB3", "BizFourwith2.0GB"})
        EXPECT_THAT(text, HasSubstr(piece)) << piece;
    EXPECT_THAT(text, Not(HasSubstr("2.009GB")));
}

// Japanese documents name the application categories in Japanese (in the
// risk groups, the category table and its findings) and write each
// technology finding as a sentence of its own.
TEST(MarketingDocument, JapaneseCategoriesAndSentences) {
    const std::string path = RenderFilled("ja", "marketing_japanese.pdf");
    const std::string text = WithoutBlanks(pdfinspect::Text(path).output);
    // The last two pieces join the end of one finding to the start of the next, so they match only
    // if a full stop separates the two.
    for (const char* piece : {"インスタントメッセージング(1)", "ファイル共有P2P(1)", "1メディアストリーミング500B10",
                              "メディアストリーミング、ビジネス、インスタントメッセージング",
                              "消費しています。全トラフィックの", "消費しています。企業の全トラフィックの"})
        EXPECT_THAT(text, HasSubstr(piece)) << piece;
    // The English names must be gone entirely, and no finding may continue behind a comma.
    for (const char* piece : {"MediaStreaming", "InstantMessaging", "FileSharing", "しています、"})
        EXPECT_THAT(text, Not(HasSubstr(piece))) << piece;
    // The last finding ends with a full stop too.
    EXPECT_THAT(text, HasSubstr("技術に基づくアプリケーションが消費しています。"));
}
