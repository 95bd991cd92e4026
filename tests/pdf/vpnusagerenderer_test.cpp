/*
 * Draws VPN tables for different report kinds and checks them at three levels: the row strings
 * kept in the report, the text of the saved PDF page and the pixels of the rendered page. Each
 * drawing test sets the renderer up on a section document, gives the report its kind and rows,
 * draws, and saves before it inspects the page. The kind selects title, columns and row format,
 * and a kind outside the VPN range must come out as the application renderer draws it. The last
 * test calls the summing function directly, without a document.
 */
#include "pdf/renderers/VpnUsageRenderer.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"

#include "RendererFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using namespace rendertest;

// Name, duration, (unused), traffic parts: the VPN reply line.
std::shared_ptr<CVpnUsageReportDataItem> UsageRow(const std::string& name, uint64_t seconds, uint64_t bytes) {
    // Duration comes before traffic here, the reverse of the drawn columns: ("alice", 60, 300)
    // becomes "alice|60|0|300|0".
    return std::make_shared<CVpnUsageReportDataItem>(name + "|" + std::to_string(seconds) + "|0|" +
                                                     std::to_string(bytes) + "|0");
}

TEST(VpnUsageRenderer, UsageRowsCarryTheTotalsAndDrawThreeToOneBars) {
    SectionDocument pdf;
    Renderers::CVpnUsageRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeVpn);
    report.SetKind(68);
    report.AddItem(UsageRow("alice", 60, 300));
    // The empty name checks the placeholder: the row is shown as "---".
    report.AddItem(UsageRow("", 20, 100));
    EXPECT_TRUE(pdf.Draw(renderer, report, 0, false));

    // A row holds number, name, traffic and duration, the last two as value-total. The totals are
    // 300 + 100 = 400 and 60 + 20 = 80, and they are the same in both rows.
    EXPECT_THAT(RowTexts(report), ElementsAre("1;alice;300-400;60-80", "2;---;100-400;20-80"));
    // Drawing computes the totals without adding a row for them to the report.
    EXPECT_EQ(report.ItemCount(), 2u);
    EXPECT_EQ(FormatHeadlineContent(report, renderer.m_locale), "Client-to-Site VPN Users");
    const std::string path = pdf.Save("vpn.pdf");
    const std::string text = PageText(path, 1);
    EXPECT_THAT(text, HasSubstr("CLIENT-TO-SITE VPN USERS"));  // drawn although drawTitle was 0
    for (const char* caption : {"USER", "TRAFFIC", "DURATION", "300 B", "00:01:00", "00:00:20"}) {
        EXPECT_THAT(text, HasSubstr(caption));
    }

    // The bars of each column: the first row's is three times the second's.
    const auto words = pdfinspect::Words(path);
    const pdfinspect::Word* alice = pdfinspect::FindWord(words, "alice");
    const pdfinspect::Word* dashes = pdfinspect::FindWord(words, "---");
    const pdfinspect::Word* traffic = pdfinspect::FindWord(words, "TRAFFIC");
    const pdfinspect::Word* duration = pdfinspect::FindWord(words, "DURATION");
    // The pointers are dereferenced below, so a word that was not found has to end the test here.
    ASSERT_TRUE(alice && dashes && traffic && duration);
    // The image is read at one pixel per point, which lets column positions in points serve as
    // pixel coordinates.
    const auto image = RenderPage(path, 1, pdf.Folder() / "vpn");
    // Column left edges: 30 + 30 + 3u, + u, with u = (595.28 - 90) / 6.
    const float unit = (595.28f - 90) / 6;
    const int trafficLeft = 60 + static_cast<int>(3 * unit);
    const int durationLeft = trafficLeft + static_cast<int>(unit);
    // Scans one pixel line through the middle of the row's name and counts pixels clearly more
    // blue than red. White, grey and black have equal channels, so background and text do not add
    // to the length.
    auto barLength = [&](const pdfinspect::Word* row, int left, int width) {
        int blue = 0;
        const auto y = static_cast<png::uint_32>((row->yMin + row->yMax) / 2);
        for (int x = left; x < left + width; ++x) {
            const auto p = image.get_pixel(static_cast<png::uint_32>(x), y);
            if (p.blue > p.red + 40) ++blue;
        }
        return blue;
    };
    // The duration column is two units wide, the traffic column one.
    const int firstDuration = barLength(alice, durationLeft, static_cast<int>(2 * unit));
    const int secondDuration = barLength(dashes, durationLeft, static_cast<int>(2 * unit));
    const int firstTraffic = barLength(alice, trafficLeft, static_cast<int>(unit));
    const int secondTraffic = barLength(dashes, trafficLeft, static_cast<int>(unit));
    // Both second bars must be visible: the first is a divisor below, and two missing traffic bars
    // would satisfy the 3:1 check as 0 and 0.
    ASSERT_GT(secondDuration, 0);
    ASSERT_GT(secondTraffic, 0);
    EXPECT_NEAR(static_cast<double>(firstDuration) / secondDuration, 3.0, 0.25);
    // The traffic bars are compared by pixel difference instead of by ratio, because on a short
    // bar one pixel of rounding shifts the ratio noticeably. A second bar of 10 pixels, for
    // example, would change it by 0.3.
    EXPECT_NEAR(firstTraffic, 3 * secondTraffic, 2);
}

TEST(VpnUsageRenderer, AvailabilityWithOneDecimalAndNoBar) {
    SectionDocument pdf;
    Renderers::CVpnUsageRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeVpn);
    report.SetKind(67);
    // Availability arrives in thousandths of a percent: 99500 is shown as 99.5 % and 100000 as
    // 100.0 %.
    report.AddItem(std::make_shared<CVpnTunnelAvailabilityReportDataItem>("hq-branch|99500"));
    report.AddItem(std::make_shared<CVpnTunnelAvailabilityReportDataItem>("hq-lab|100000"));
    pdf.Draw(renderer, report);
    // These rows have a single value cell and no total, unlike those of the usage kinds.
    EXPECT_THAT(RowTexts(report), ElementsAre("1;hq-branch;99.5 %", "2;hq-lab;100.0 %"));
    const std::string path = pdf.Save("availability.pdf");
    const std::string text = PageText(path, 1);
    EXPECT_THAT(text, HasSubstr("SITE-TO-SITE VPN TUNNELS AVAILABILITY"));
    EXPECT_THAT(text, HasSubstr("99.5 %"));
    EXPECT_THAT(text, HasSubstr("TUNNEL NAME"));
    const auto image = RenderPage(path, 1, pdf.Folder() / "availability");
    // The column caption: the last of the two words (the heading has one).
    const auto words = pdfinspect::Words(path);
    const pdfinspect::Word* header = nullptr;
    for (const auto& word : words) {
        // There is no break, so a later match replaces an earlier one and the column caption wins
        // over the heading above it.
        if (word.text == "AVAILABILITY") header = &word;
    }
    ASSERT_NE(header, nullptr);
    int blue = 0;
    // The scan starts 4 pixels below the caption text and covers the full width down to the page
    // end, so a bar in any column would be found.
    for (auto y = static_cast<png::uint_32>(header->yMax + 4); y < image.get_height(); ++y) {
        for (png::uint_32 x = 0; x < image.get_width(); ++x) {
            const auto p = image.get_pixel(x, y);
            if (p.blue > p.red + 40) ++blue;
        }
    }
    EXPECT_EQ(blue, 0);  // no bar below the header row
}

// A ';' in a name must not split the table row into more cells.
TEST(VpnUsageRenderer, SemicolonInANameStaysInTheNameCell) {
    struct Case {
        int kind;
        std::shared_ptr<CReportDataItem> row;
        const char* expected;
        std::vector<std::string> drawn;
    };
    // Both row classes are covered, since each builds its own row string. The ';' is turned into
    // ',' in the stored row and on the page alike. With one row, each value equals its total,
    // hence 300-300 and 60-60.
    const Case cases[] = {
        {68, UsageRow("alice;bob", 60, 300), "1;alice,bob;300-300;60-60", {"alice,bob", "300 B", "00:01:00"}},
        {67, std::make_shared<CVpnTunnelAvailabilityReportDataItem>("hq;branch|99500"), "1;hq,branch;99.5 %",
         {"hq,branch", "99.5 %"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SectionDocument pdf;
        Renderers::CVpnUsageRenderer renderer;
        pdf.SetUp(renderer);
        CReportData report(kReportDataTypeVpn);
        report.SetKind(c.kind);
        report.AddItem(c.row);
        pdf.Draw(renderer, report);
        EXPECT_THAT(RowTexts(report), ElementsAre(c.expected));
        const std::string text = PageText(pdf.Save("semicolon.pdf"), 1);
        for (const std::string& word : c.drawn) EXPECT_THAT(text, HasSubstr(word));
    }
}

TEST(VpnUsageRenderer, EveryKindItsTitleAndOtherKindsGoToTheApplicationRenderer) {
    struct Case {
        int kind;
        const char* title;
        const char* section;
    };
    // Kind 67 takes a different row class and has its own test above. The third field is a column
    // caption, as drawn in capitals.
    const Case cases[] = {{66, "Site-to-Site VPN Tunnels", "TUNNEL NAME"},
                          {68, "Client-to-Site VPN Users", "USER"},
                          {69, "VPN Client Operating Systems", "OS"},
                          {70, "VPN Client Applications", "CLIENT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SectionDocument pdf;
        Renderers::CVpnUsageRenderer renderer;
        pdf.SetUp(renderer);
        // A new document, renderer and report for each kind keep columns or totals of one case
        // from reaching the next.
        CReportData report(kReportDataTypeVpn);
        report.SetKind(c.kind);
        report.AddItem(UsageRow("x", 1, 1));
        pdf.Draw(renderer, report);
        EXPECT_EQ(FormatHeadlineContent(report, renderer.m_locale), c.title);
        EXPECT_THAT(PageText(pdf.Save("kind.pdf"), 1), HasSubstr(c.section));
    }
    // Another kind is drawn exactly as the application renderer draws it.
    auto drawUrls = [](CReportRenderer& renderer, const std::string& name) {
        SectionDocument pdf;
        pdf.SetUp(renderer);
        CReportData urls(kReportDataTypeVpn);
        // The report keeps the VPN data type, so it is the kind alone that sends it to the other
        // renderer.
        urls.SetKind(11);
        urls.AddItem(StatisticsRow("a.example|5|7"));
        EXPECT_TRUE(pdf.Draw(renderer, urls, 0, true));
        return PageText(pdf.Save(name), 1);
    };
    Renderers::CVpnUsageRenderer vpn;
    Renderers::CAppIdReportRenderer application;
    const std::string drawn = drawUrls(vpn, "vpn-urls.pdf");
    // Checked before the comparison, because two pages that both lack the row could also be equal.
    EXPECT_THAT(drawn, HasSubstr("a.example"));
    EXPECT_EQ(drawn, drawUrls(application, "app-urls.pdf"));
}

TEST(VpnUsageRenderer, EmptyTableAndJapaneseTitles) {
    SectionDocument pdf("MS Gothic Regular", 10, "ja");
    Renderers::CVpnUsageRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeVpn);
    report.SetKind(70);
    // No rows were added: the table still has its title and captions, and a message takes the
    // place of the rows. Unlike the request list, this table translates its captions.
    pdf.Draw(renderer, report);
    EXPECT_EQ(FormatHeadlineContent(report, renderer.m_locale), "VPNクライアントアプリケーション");
    const std::string text = PageText(pdf.Save("empty.pdf"), 1);
    EXPECT_THAT(text, HasSubstr("データがありません"));
    EXPECT_THAT(text, HasSubstr("トラフィック"));
}

TEST(VpnUsageRenderer, SumsAreSixtyFourBitAndSkipOtherRows) {
    CReportData report(kReportDataTypeVpn);
    // Each duration fits in 32 bits but two of them do not: 8000000000 exceeds 4294967295. Each
    // traffic value is already too large by itself.
    report.AddItem(UsageRow("a", 4000000000ULL, 5000000000ULL));
    // This row is of another class; its sevens must not appear in either sum.
    report.AddItem(StatisticsRow("b|7|7"));
    report.AddItem(UsageRow("c", 4000000000ULL, 5000000000ULL));
    // Kept in a variable so that begin and end belong to the same list.
    const CReportData::RowList rows = report.GetItems();
    // The last two arguments are the starting values of traffic and duration. They account for the
    // final digits: 1 + 2 * 5000000000 and 2 + 2 * 4000000000.
    const auto [traffic, duration] = Renderers::SumVpnUsage(rows.begin(), rows.end(), 1, 2);
    EXPECT_EQ(traffic, 10000000001ULL);
    EXPECT_EQ(duration, 8000000002ULL);
}

}  // namespace
