/*
 * Checks how the security renderer turns raw "key|number|number" rows into ranked rows with
 * totals, and what then shows on the page. Consolidate and SumRowCounts are tried directly on
 * reports built by SubReport; the drawing tests set up a renderer, draw, look at the report's
 * rows, then save the PDF and read its text back. Drawing can rewrite the rows of its report, so a
 * test that compares two renderers builds a report for each. What the security renderer does not
 * treat itself must come out just as from the application renderer.
 */
#include "pdf/renderers/SecurityRenderer.h"

#include "RendererFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <map>

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

using namespace rendertest;

// A limit of 0 leaves the number of rows open, as the cases with several rows show.
std::unique_ptr<CReportData> SubReport(int kind, std::initializer_list<const char*> rows, int limit = 0,
                                       int type = kReportDataTypeSecurity) {
    auto report = std::make_unique<CReportData>(type);
    report->SetKind(kind);
    report->SetEntryCount(limit);
    for (const char* row : rows) report->AddItem(StatisticsRow(row));
    return report;
}

// A consolidated row reads rank;key;number-total;number-total. For alice|100|3 and bob|50|1 the
// totals are 100+50=150 and 3+1=4, so alice becomes 1;alice;100-150;3-4. The "Consolidated" row
// enters neither totals nor ranks, wherever it stands.
TEST(SecurityRenderer, ConsolidateNumbersRowsWithTheirTotals) {
    struct Case {
        const char* name;
        int kind;
        int limit;
        std::initializer_list<const char*> rows;
        std::vector<std::string> expected;
    };
    // With a limit of 1, bob is cut but his 50 and 1 stay in alice's totals. A ';' in a key
    // becomes ',' because ';' separates the fields of the finished row. A country index beyond the
    // table keeps its raw row without a rank, yet its 5 and 1 count towards 15 and 2. Rows without
    // exactly three non-empty fields are dropped before ranking, so e follows a as number 2.
    const Case cases[] = {
        {"summary row dropped", 9, 0, {"Consolidated|1|2", "alice|100|3", "bob|50|1"},
         {"1;alice;100-150;3-4", "2;bob;50-150;1-4"}},
        {"row limit keeps the totals", 9, 1, {"Consolidated|1|2", "alice|100|3", "bob|50|1"},
         {"1;alice;100-150;3-4"}},
        {"';' in a key", 11, 0, {"a;b|10|1"}, {"1;a,b;10-10;1-1"}},
        {"country names, index beyond the table kept", 14, 0, {"3|10|1", "250|5|1"},
         {"1;3|Andorra;10-15;1-2", "250|5|1"}},
        {"first row unreadable", 13, 0, {"x||5", "a|4|1", "b|2|3"}, {"1;a;4-6;1-4", "2;b;2-6;3-4"}},
        {"summary row in the middle", 13, 0, {"a|4|1", "Consolidated|7|7", "b|2|3"},
         {"1;a;4-6;1-4", "2;b;2-6;3-4"}},
        {"summary row in the middle of a country table", 15, 0, {"3|4|1", "Consolidated|7|7", "242|2|3"},
         {"1;3|Andorra;4-6;1-4", "2;242|Non-routable or Private IP Addresses;2-6;3-4"}},
        {"numbers that cannot be read add nothing", 21, 0, {"a|x|2", "b|5|y"}, {"1;a;x-0;2-2", "2;b;5-0;y-2"}},
        {"64-bit totals", 52, 0, {"a|5000000000|3000000000", "b|5000000000|3000000000"},
         {"1;a;5000000000-10000000000;3000000000-6000000000", "2;b;5000000000-10000000000;3000000000-6000000000"}},
        {"no rows", 33, 5, {}, {}},
        {"not three non-empty fields", 13, 0, {"a|4|1", "b|1|2|3", "|1|2", "c|1|", "d|5", "e|2|3"},
         {"1;a;4-6;1-4", "2;e;2-6;3-4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderers::CSecurityReportRenderer renderer;
        auto report = SubReport(c.kind, c.rows, c.limit);
        renderer.Consolidate(report.get());
        EXPECT_THAT(RowTexts(*report), ElementsAreArray(c.expected));
    }
    Renderers::CSecurityReportRenderer renderer;
    // A null report must be accepted; there is no result to compare.
    renderer.Consolidate(nullptr);
    // Other kinds are consolidated as the application renderer does.
    auto applications = SubReport(38, {"1234|5|6"});
    // Consolidate changes its report in place, so the second renderer needs its own report with
    // the same row.
    auto expected = SubReport(38, {"1234|5|6"});
    renderer.Consolidate(applications.get());
    Renderers::CAppIdReportRenderer().Consolidate(expected.get());
    EXPECT_EQ(RowTexts(*applications), RowTexts(*expected));
}

// Rows reach the collectors' bound of 32 767 bytes; such a key is split and
// drawn like any other.
TEST(SecurityRenderer, LongestRowIsConsolidatedAndDrawn) {
    // The key alone takes 32 767 bytes; with "|5|1" behind it the row comes to 32 771.
    const std::string key(32767, 'k');
    // Kind 52 has a traffic column that kind 13 lacks, so the long key meets both cell widths.
    for (int kind : {13, 52}) {
        SCOPED_TRACE(kind);
        auto report = SubReport(kind, {});
        report->AddItem(StatisticsRow((key + "|5|1").c_str()));
        report->AddItem(StatisticsRow("b|3|2"));
        SectionDocument pdf;
        Renderers::CSecurityReportRenderer renderer;
        pdf.SetUp(renderer);
        pdf.Draw(renderer, *report);
        // Both rows share in the totals: 5+3=8 and 1+2=3.
        const std::vector<std::string> expected = {"1;" + key + ";5-8;1-3", "2;b;3-8;2-3"};
        EXPECT_THAT(RowTexts(*report), ElementsAreArray(expected));
        const std::string text = PageText(pdf.Save("long.pdf"), 1);
        EXPECT_THAT(text, HasSubstr("kkkk"));
        EXPECT_THAT(text, HasSubstr("b"));
    }
}

// The count is what follows the last '|', so a|b|6 gives 6. Rows with an empty key, the key 0 or
// no '|' add nothing, nor do counts such as 7x, -3 or an empty one.
TEST(SecurityRenderer, SumOfRowCounts) {
    struct Case {
        std::initializer_list<const char*> rows;
        const char* sum;
    };
    // The sum must pass 32 bits, as in 4294967295+1=4294967296, and at the top of 64 bits it stays
    // at 18446744073709551615 instead of wrapping round.
    const Case cases[] = {
        {{"1|4", "|9", "0|8", "x"}, "4"},
        {{"a|b|6"}, "6"},
        {{"a|7x", "b|-3", "c|"}, "0"},
        {{"a|4294967295", "b|1"}, "4294967296"},
        {{"a|18446744073709551615", "b|99999999999999999999"}, "18446744073709551615"},
        {{}, "0"},
    };
    for (const Case& c : cases) {
        auto report = SubReport(26, c.rows);
        EXPECT_STREQ(Renderers::SumRowCounts(report->Items()).CStr(), c.sum);
    }
}

class SecurityPage : public testing::Test {
protected:
    // SetUp runs before the drawing in each call, so a test may draw several reports into the one
    // document, as CategoryRowsDropEmptyOnes does.
    void Draw(CReportData& report, int drawTitle = 1, bool consolidate = true) {
        pdf.SetUp(renderer);
        pdf.Draw(renderer, report, drawTitle, consolidate);
    }
    // Google Test builds a new fixture object for every test, so neither the document nor the
    // renderer is shared between tests.
    SectionDocument pdf;
    Renderers::CSecurityReportRenderer renderer;
};

// The sum is 7+2=9: the rows 0|4, |1 and x are dropped and add nothing. A bare number without '|'
// is kept under key 0, named Unknown, with the number as its count; its 45 is shown beside the sum
// but is not part of it.
TEST_F(SecurityPage, SeverityRowsAreNamedAndCarryTheSum) {
    auto report = SubReport(26, {"3|7", "5|2", "0|4", "|1", "x", "45"});
    Draw(*report);
    EXPECT_THAT(RowTexts(*report), ElementsAreArray({"1;3;Medium;7-9", "2;5;Critical;2-9", "3;0;Unknown;45-9"}));
    EXPECT_EQ(FormatHeadlineContent(*report, renderer.m_locale), "Intrusions by Severity");
    const std::string text = PageText(pdf.Save("severity.pdf"), 1);
    EXPECT_THAT(text, HasSubstr("INTRUSIONS BY SEVERITY"));
    EXPECT_THAT(text, HasSubstr("Medium"));
    EXPECT_THAT(text, HasSubstr("Critical"));
}

// With consolidation off, severity rows keep their raw form, but the report still has its
// headline.
TEST_F(SecurityPage, SeverityRowsStayWithoutConsolidation) {
    auto report = SubReport(26, {"3|7", "5|2"});
    Draw(*report, 1, false);
    EXPECT_THAT(RowTexts(*report), ElementsAreArray({"3|7", "5|2"}));
    EXPECT_EQ(FormatHeadlineContent(*report, renderer.m_locale), "Intrusions by Severity");
}

TEST_F(SecurityPage, CategoryRowsDropEmptyOnes) {
    // In both inputs the total must be 5+7=12; counting the dropped row would give 24 in the first
    // and 15 in the second. The rows keep their order of arrival, web with 5 ahead of mail with 7.
    const std::initializer_list<const char*> inputs[] = {{"0|12", "web|5", "mail|7"}, {"web|5", "|3", "mail|7"}};
    for (const auto& rows : inputs) {
        auto report = SubReport(27, rows);
        Draw(*report);
        EXPECT_THAT(RowTexts(*report), ElementsAreArray({"1;web;5-12", "2;mail;7-12"}));
        // The id keeps its old spelling; the English catalogue shows it right.
        EXPECT_EQ(FormatHeadlineContent(*report, renderer.m_locale), "Intrusions by Category");
    }
}

// Kind 9 overrides both arguments: drawTitle 0 and consolidation off still give the heading and
// ranked rows. The key # stays as it is in the rows and reads [Not set] on the page.
TEST_F(SecurityPage, UserTablesAlwaysConsolidateAndDrawTheirHeading) {
    auto report = SubReport(9, {"Consolidated|1|2", "alice|100|3", "#|50|1"});
    Draw(*report, 0, false);
    EXPECT_THAT(RowTexts(*report), ElementsAreArray({"1;alice;100-150;3-4", "2;#;50-150;1-4"}));
    const std::string path = pdf.Save("users.pdf");
    const std::string text = PageText(path, 1);
    EXPECT_THAT(text, HasSubstr("INTRUSIONS BY USER"));
    EXPECT_THAT(text, HasSubstr("[Not set]"));
    // A user icon beside each of the two rows.
    EXPECT_THAT(pdfinspect::Images(path).output, HasSubstr("image"));
}

TEST(SecurityRenderer, OtherKindsAndTypesAreDrawnAsByTheApplicationRenderer) {
    struct Case {
        int kind;
        std::initializer_list<const char*> rows;
        int type;
        int drawTitle;
        bool consolidate;
        const char* shown;  // on the page; "" when nothing is drawn
    };
    // Kind 25 is handled alike by both renderers, kind 16 has no rows to draw, and kind 9 is one
    // the security renderer knows, but here in a report of the application type. The last case
    // shows that the type decides as well as the kind.
    const Case cases[] = {
        {25, {"a|1|1"}, kReportDataTypeSecurity, 0, true, "ORIGIN"},
        {16, {}, kReportDataTypeSecurity, 1, false, ""},
        {9, {"a|1|1"}, kReportDataTypeAppId, 1, true, "SESSIONS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each call draws a report of its own into a document of its own. It returns the page text
        // and, through rows, the report's rows after drawing.
        auto draw = [&c](CReportRenderer& renderer, const std::string& name, std::vector<std::string>& rows) {
            SectionDocument pdf;
            pdf.SetUp(renderer);
            auto report = SubReport(c.kind, c.rows, 0, c.type);
            EXPECT_TRUE(pdf.Draw(renderer, *report, c.drawTitle, c.consolidate));
            rows = RowTexts(*report);
            return PageText(pdf.Save(name), 1);
        };
        Renderers::CSecurityReportRenderer security;
        Renderers::CAppIdReportRenderer application;
        std::vector<std::string> securityRows, applicationRows;
        const std::string text = draw(security, "security-" + std::to_string(c.kind) + ".pdf", securityRows);
        EXPECT_EQ(text, draw(application, "application-" + std::to_string(c.kind) + ".pdf", applicationRows));
        EXPECT_THAT(text, HasSubstr(c.shown));
        // Every text contains the empty string, so the check above proves nothing for this case,
        // and it needs one of its own.
        if (*c.shown == '\0') { EXPECT_THAT(text, testing::Not(HasSubstr("#"))); }
        EXPECT_EQ(securityRows, applicationRows);
    }
}

// Poppler's word boxes of a header row's captions, by caption.
std::map<std::string, pdfinspect::Word> Captions(const std::string& path) {
    std::map<std::string, pdfinspect::Word> captions;
    // emplace keeps the first word for a caption and ignores later ones, so count gives 1 however
    // often the word occurs on the page.
    for (const auto& word : pdfinspect::Words(path)) captions.emplace(word.text, word);
    return captions;
}

TEST(SecurityTables, TrafficColumnOnlyForBotnetKinds) {
    // The columns' left edges: 30 (rank) from 30, then 2w, w and w.
    struct Case {
        int kind;
        const char* key;
        std::vector<std::pair<const char*, int>> columns;  // caption, left edge of its cell
        bool traffic;
    };
    // The page is 595.28 points wide; 90 go to two margins of 30 and the rank column of 30. The
    // remaining 505.28 are split into shares of 168.43 or 126.32, of which the key column takes
    // two.
    const float three = (595.28f - 90) / 3;
    const float four = (595.28f - 90) / 4;
    // Each width is cut to whole points before it is added: for kind 52 TRAFFIC starts at
    // 60+252=312 and COUNT at 312+126=438, for kind 13 COUNT starts at 60+336=396.
    const Case cases[] = {
        {13, "SOURCES", {{"SOURCES", 60}, {"COUNT", 60 + static_cast<int>(2 * three)}}, false},
        {52, "DESTINATIONS",
         {{"DESTINATIONS", 60},
          {"TRAFFIC", 60 + static_cast<int>(2 * four)},
          {"COUNT", 60 + static_cast<int>(2 * four) + static_cast<int>(four)}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SectionDocument pdf;
        Renderers::CSecurityReportRenderer renderer;
        pdf.SetUp(renderer);
        auto report = SubReport(c.kind, {"10.0.0.1|300|3", "10.0.0.2|100|1"});
        pdf.Draw(renderer, *report, 0, false);  // these kinds always consolidate
        const std::string path = pdf.Save("columns.pdf");
        const auto captions = Captions(path);
        EXPECT_EQ(captions.count("TRAFFIC"), c.traffic ? 1u : 0u);
        const float width = c.traffic ? four : three;
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const auto& [caption, left] = c.columns[i];
            // at() below would throw for a missing caption, so the test stops here and names it.
            ASSERT_EQ(captions.count(caption), 1u) << caption;
            const pdfinspect::Word& word = captions.at(caption);
            const float cellWidth = i == 0 ? static_cast<float>(static_cast<int>(2 * width))
                                            : static_cast<float>(static_cast<int>(width));
            // Captions are centred on their cells.
            EXPECT_NEAR((word.xMin + word.xMax) / 2, left + cellWidth / 2, 1.5) << caption;
        }
        const std::string text = PageText(path, 1);
        EXPECT_THAT(text, HasSubstr("10.0.0.1"));
        if (c.traffic) {
            EXPECT_THAT(text, HasSubstr("300 B"));
        }
    }
}

TEST(SecurityTables, EveryKindHasItsTitle) {
    const std::map<int, const char*> titles = {
        {9, "Intrusions by User"},
        {11, "Intrusions by Domain"},
        {13, "Intrusions by Source"},
        {14, "Intrusions by Geo Source"},
        {15, "Intrusions by Geo Destination"},
        {21, "Intrusions by Destination"},
        {23, "Detected Malware"},
        {24, "Detected Intrusions"},
        {26, "Intrusions by Severity"},
        {27, "Intrusions by Category"},
        {28, "Informational Severity Intrusions"},
        {29, "Low Severity Intrusions"},
        {30, "Medium Severity Intrusions"},
        {31, "High Severity Intrusions"},
        {32, "Critical Severity Intrusions"},
        {33, "Malware by User"},
        {34, "Malware by Destination"},
        {35, "Malware by Geo Destination"},
        {36, "Malware by Source"},
        {37, "Malware by Geo Source"},
        {38, "Malware by Application"},
        {39, "Malware by Protocol"},
        {40, "Malware by Domain"},
        {41, "Malware by User Agent"},
        {42, "ATD Alerts by User"},
        {43, "ATD Alerts by Destination"},
        {44, "ATD Alerts by Geo Destination"},
        {45, "ATD Alerts by Source"},
        {46, "ATD Alerts by Geo Source"},
        {47, "ATD Alerts by Application"},
        {48, "ATD Alerts by Protocol"},
        {49, "ATD Alerts by Domain"},
        {50, "ATD Alerts by User Agent"},
        {51, "Botnet and Spyware Alerts by User"},
        {52, "Botnet and Spyware Alerts by Destination"},
        {53, "Botnet and Spyware Alerts by Geo Destination"},
        {54, "Botnet and Spyware Alerts by Source"},
        {55, "Botnet and Spyware Alerts by Geo Source"},
        {56, "Botnet and Spyware Alerts by Application"},
        {57, "Botnet and Spyware Alerts by Protocol"},
        {58, "Botnet and Spyware Alerts by Domain"},
        {59, "Botnet and Spyware Alerts by User Agent"},
    };
    // std::map silently drops a repeated key, so the size check catches a kind listed twice.
    ASSERT_EQ(titles.size(), 42u);
    SectionDocument pdf;
    Renderers::CSecurityReportRenderer renderer;
    pdf.SetUp(renderer);
    std::vector<std::unique_ptr<CReportData>> reports;
    for (const auto& [kind, title] : titles) {
        // Severity and category summaries hold "key|count" rows.
        reports.push_back(kind == 26 || kind == 27 ? SubReport(kind, {"3|7", "5|2"})
                                                   : SubReport(kind, {"3|300|3", "12|100|1"}));
        pdf.Draw(renderer, *reports.back(), 1, true);
        EXPECT_EQ(FormatHeadlineContent(*reports.back(), renderer.m_locale), title) << kind;
    }
    const std::string path = pdf.Save("security.pdf");
    std::string text;
    for (int page = 1; page <= PageCount(path); ++page) text += PageText(path, page);
    for (const auto& [kind, title] : titles) {
        std::string upper = title;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The line end keeps a short title from matching inside a longer one: "MALWARE BY USER"
        // would also be found in "MALWARE BY USER AGENT".
        EXPECT_THAT(text, HasSubstr(upper + "\n")) << kind;
    }
    // Country tables name their rows.
    EXPECT_THAT(text, HasSubstr("Andorra"));
}

}  // namespace
