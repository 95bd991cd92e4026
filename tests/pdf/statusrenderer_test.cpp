/*
 * Checks the status page of an appliance or a group: first the text lines that BuildStatusLines
 * makes from key=value rows, then the drawn page. Each line has a number that fixes its place
 * whatever the order of the rows, and members and facts compete for the same numbers. The page
 * tests read positions back through Poppler, whose y grows downwards from the top of the page
 * while the PDF's own grows upwards.
 */
#include "pdf/renderers/StatusRenderer.h"

#include "RendererFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

using namespace rendertest;

// Drops the numbers and keeps the texts in the order BuildStatusLines gives them, so the cases
// check the order without naming numbers.
std::vector<std::string> LinesOf(std::initializer_list<const char*> rows) {
    CReportData report(kReportDataTypeStatus);
    for (const char* row : rows) report.AddItem(StatisticsRow(row));
    std::vector<std::string> lines;
    for (const auto& [number, line] : Renderers::BuildStatusLines(report)) lines.push_back(line);
    return lines;
}

TEST(StatusRenderer, LinesInTheirFixedOrder) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> rows;
        std::vector<std::string> lines;
    };
    // The cases imply the numbers of the facts: Managed by 1, Cluster 2, Range 3, Model 4, Serial
    // 5, System Time 6, with the heading ahead of 1 and the "..." after 9. Where appliance and
    // CLUSTER come first, 4 and 2 are taken, so m4 and m2 fall out while m1, m3 and m5 stay. An
    // address gives a line only once mc_managed=yes has been read. Keys are case-sensitive:
    // Appliance=x gives no line.
    const Case cases[] = {
        {"facts in any order", {"systime=2026-12-17 10:00", "serialnumber=SN1", "appliance="},
         {"Model: Standard Hardware", "Serial: SN1", "System Time: 2026-12-17 10:00"}},
        {"address before the managed flag", {"mc_address=10.1.1.1", "mc_managed=yes"}, {}},
        {"address after the managed flag", {"mc_managed=yes", "mc_address=10.1.1.1"}, {"Managed by: 10.1.1.1"}},
        {"empty address after the flag", {"mc_managed=yes", "mc_address="}, {"Managed by: "}},
        {"not managed", {"mc_managed=no", "mc_address=10.1.1.1"}, {}},
        {"cluster and range", {"RID=7", "CLUSTER=north"}, {"Cluster: north", "Range: 7"}},
        {"range 0 and empty cluster", {"RID=0", "CLUSTER="}, {}},
        {"unknown keys and blanks", {"uptime=5", "serialnumber=  SN2 \t", "Appliance=x"}, {"Serial: SN2"}},
        {"a value keeps its further '='", {"appliance=R-400=b"}, {"Model: R-400=b"}},
        {"first member 0 gives the heading only", {"member=0", "member=", "member=10.0.0.2"},
         {"Appliances:", "10.0.0.2"}},
        {"twelve members",
         {"member=m1", "member=m2", "member=m3", "member=m4", "member=m5", "member=m6", "member=m7", "member=m8",
          "member=m9", "member=m10", "member=m11", "member=m12"},
         {"Appliances:", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "..."}},
        // Member lines share the numbers 1 to 9 with the facts: the first
        // row to take a number keeps it.
        {"members and facts share their numbers",
         {"member=m1", "member=m2", "member=m3", "appliance=R-400", "serialnumber=SN3", "systime=noon",
          "mc_managed=yes", "mc_address=cms", "CLUSTER=c", "RID=4"},
         {"Appliances:", "m1", "m2", "m3", "Model: R-400", "Serial: SN3", "System Time: noon"}},
        {"facts before members",
         {"appliance=R-400", "CLUSTER=c", "member=m1", "member=m2", "member=m3", "member=m4", "member=m5"},
         {"Appliances:", "m1", "Cluster: c", "m3", "Model: R-400", "m5"}},
        {"a repeated key keeps the first line", {"serialnumber=A", "serialnumber=B"}, {"Serial: A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(LinesOf(c.rows), ElementsAreArray(c.lines));
    }
}

TEST(StatusRenderer, TitlePageOfAGroup) {
    SectionDocument pdf;
    Renderers::CApplianceStatusRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeStatus);
    report.SetHeading("Appliance Status");
    report.SetSecondText("192.0.2.10");
    // The facts go in ahead of the members, and mc_managed ahead of mc_address; the other way
    // round, the facts would lose their numbers to members and the address its line.
    for (const char* row : {"appliance=R-400", "serialnumber=SN3", "systime=noon", "mc_managed=yes",
                            "mc_address=cms.example", "CLUSTER=c1", "RID=4"}) {
        report.AddItem(StatisticsRow(row));
    }
    for (int i = 1; i <= 12; ++i) report.AddItem(StatisticsRow(("member=10.0.0." + std::to_string(i)).c_str()));
    EXPECT_TRUE(pdf.Draw(renderer, report, 0, false));
    // The area ends at the bottom margin, which leaves no room on this page for a following
    // section.
    EXPECT_EQ(pdf.area.y, renderer.m_marginBottom);
    const std::string path = pdf.Save("status.pdf");

    // Eleven lines at most: the members 1 to 6 give way to the facts, and
    // everything fits below the title on the one page.
    EXPECT_EQ(PageCount(path), 1);
    const std::string text = PageText(path, 1);
    const char* order[] = {"Appliance Status", "192.0.2.10", "Appliances:", "Managed by: cms.example", "Cluster: c1",
                           "Range: 4", "Model: R-400", "Serial: SN3", "System Time: noon", "10.0.0.7",
                           "10.0.0.9", "..."};
    size_t at = 0;
    for (const char* line : order) {
        // Each search starts where the last line was found, so the loop checks the order of the
        // lines and not only that they are there.
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_THAT(text, testing::Not(HasSubstr("10.0.0.6")));
    EXPECT_THAT(text, testing::Not(HasSubstr("10.0.0.10")));

    const auto words = pdfinspect::Words(path);
    const pdfinspect::Word* address = pdfinspect::FindWord(words, "192.0.2.10");
    ASSERT_NE(address, nullptr);
    EXPECT_NEAR((address->xMin + address->xMax) / 2, 595.28 / 2, 2);  // centred
    const pdfinspect::Word* model = pdfinspect::FindWord(words, "Model:");
    const pdfinspect::Word* serial = pdfinspect::FindWord(words, "Serial:");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(serial, nullptr);
    EXPECT_NEAR(model->xMin, 40, 1);
    // Model and Serial have neighbouring numbers, so 24 points is the distance from one line to
    // the next.
    EXPECT_NEAR(serial->yMin - model->yMin, 24, 0.5);
    // The first line: 230 points below two thirds of the page, one font
    // size lower for its baseline, which lies about 2.6 points above the box's bottom.
    const pdfinspect::Word* heading = pdfinspect::FindWord(words, "Appliances:");
    ASSERT_NE(heading, nullptr);
    // In numbers: 561.26-230-12=319.26 from the bottom of the page is 522.63 from its top, and 2.6
    // more gives 525.23.
    EXPECT_NEAR(heading->yMax, 841.89 - (841.89 / 3 * 2 - 230 - 12) + 2.6, 2);

    // The title in the caption colour.
    const auto image = RenderPage(path, 1, pdf.Folder() / "status");
    const pdfinspect::Word* title = pdfinspect::FindWord(words, "Status");
    ASSERT_NE(title, nullptr);
    bool captionColour = false;
    // Walks along one pixel row through the middle of the word. Points serve directly as pixels,
    // which needs RenderPage to give one pixel per point. One exact match is enough, since pixels
    // at the edge of a letter may be blended with the background.
    for (int x = static_cast<int>(title->xMin); x < static_cast<int>(title->xMax); ++x) {
        const auto p = image.get_pixel(static_cast<png::uint_32>(x),
                                       static_cast<png::uint_32>((title->yMin + title->yMax) / 2));
        if (p.red == 38 && p.green == 111 && p.blue == 183) captionColour = true;
    }
    EXPECT_TRUE(captionColour);
}

// A long appliance name keeps to the two lines above the address and says
// that it goes on.
TEST(StatusRenderer, LongNameEndsInAnEllipsis) {
    SectionDocument pdf;
    Renderers::CApplianceStatusRenderer renderer;
    pdf.SetUp(renderer);
    CReportData report(kReportDataTypeStatus);
    report.SetHeading("Appliance status of the central branch office firewall cluster in the north wing of building "
                      "seven on the old harbour road");
    report.SetSecondText("192.0.2.10");
    report.AddItem(StatisticsRow("appliance=R-400"));
    EXPECT_TRUE(pdf.Draw(renderer, report, 0, false));
    const std::string path = pdf.Save("status-long.pdf");
    const auto words = pdfinspect::Words(path);
    const pdfinspect::Word* address = pdfinspect::FindWord(words, "192.0.2.10");
    ASSERT_NE(address, nullptr);
    std::vector<const pdfinspect::Word*> title;
    for (const pdfinspect::Word& word : words) {
        // yMax is a word's lower edge and yMin the address's upper edge, so this takes the words
        // that lie wholly above the address.
        if (word.yMax < address->yMin) title.push_back(&word);
    }
    // back() on an empty vector is undefined, so the test must stop here if no title word was
    // found.
    ASSERT_FALSE(title.empty());
    EXPECT_THAT(title.back()->text, testing::EndsWith("..."));
    for (const pdfinspect::Word* word : title) {
        EXPECT_GE(word->xMin, 30);
        EXPECT_LE(word->xMax, 595.28 - 30);
    }
}

}  // namespace
