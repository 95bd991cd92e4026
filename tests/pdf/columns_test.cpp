/*
 * Checks the table columns of the PDF reports, partly by calling their link parser and icon path
 * functions directly and partly by drawing cells and reading the saved file back. In the drawing
 * tests Cell and Box build the input, the columns draw it on a libharu page, and once the file is
 * saved poppler's tools give its words, links and images, while Rendering gives the colours of
 * single points. Icons are looked up below the process's current directory, so the tests must
 * start in the program folder, and a test that moves elsewhere does so through CurrentDirectory,
 * which moves back.
 */
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/FavIconPaths.h"
#include "pdf/columns/ReportColumnIcon.h"
#include "pdf/columns/ReportColumnText.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"
#include "TestDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png++/png.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

using pdftest::Document;

using namespace Columns;

// Links the two ways of counting y: PDF space counts up from the bottom, while pixels and
// poppler's word boxes count down from the top.
constexpr float kPageHeight = 841.89f;  // A4

// Runs a test with another current directory (the icon folders' base).
class CurrentDirectory {
public:
    // The folder to return to comes from GetIconFolder, not from the system. Inside an open
    // CIconFolderScope that is the scope's folder, so the way back is right only if the scope was
    // opened in the directory that is current now. EXPECT is used because gtest's ASSERT macros
    // cannot return from a constructor.
    explicit CurrentDirectory(const std::string& path) : m_saved(GetIconFolder()) { EXPECT_EQ(chdir(path.c_str()), 0); }
    ~CurrentDirectory() { EXPECT_EQ(chdir(m_saved.c_str()), 0); }
    // A copy would change the directory back a second time, possibly while another object still
    // relies on its own folder.
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string m_saved;
};

// Text alone is enough for columns that take their icon from it. The application, category and
// country cells also pass a number, and the percentage cells leave that at -1 and pass value and
// total.
CellData Cell(const char* text, int32_t number = -1, int64_t value = 0, int64_t total = 0, int32_t kind = 0) {
    CellData data;
    data.text = text;
    data.number = number;
    data.value = value;
    data.total = total;
    data.itemKind = kind;
    return data;
}

// The meaning of y depends on the call. DrawHeader takes it as the top edge: the header at 800 is
// sampled at 797. DrawCell takes it as the bottom edge: the row at 740 is sampled at 750.
RenderArea Box(float x, float y, float width, float height = 20) { return RenderArea{x, y, width, height}; }

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};
// gtest finds this operator when a colour comparison fails and prints the components instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << '(' << c.r << ',' << c.g << ',' << c.b << ')'; }

// A page rendered at 72 dpi: one pixel per point.
class Rendering {
public:
    explicit Rendering(const std::string& png) : m_image(png) {}
    // The colour at a point of PDF space (origin bottom left).
    Rgb At(float x, float y) const {
        // Turns y round and cuts both coordinates down to whole pixels: y 690 gives 841.89 - 690 =
        // 151.89, so row 151. The point must lie on the page, because a negative result has no
        // unsigned counterpart.
        const png::rgb_pixel p = m_image.get_pixel(static_cast<png::uint_32>(x),
                                                   static_cast<png::uint_32>(std::floor(kPageHeight - y)));
        return {p.red, p.green, p.blue};
    }

private:
    png::image<png::rgb_pixel> m_image;
};

// Leaves out the smask rows; an icon with an alpha channel is listed with one, and would otherwise
// count twice.
int CountImages(const std::string& pdf) {
    const std::vector<pdfinspect::ListedImage> images = pdfinspect::ImageList(pdf);
    return static_cast<int>(std::count_if(images.begin(), images.end(),
                                          [](const pdfinspect::ListedImage& image) { return image.type == "image"; }));
}

TEST(Columns, UrlListEntriesAreThoseOfThePattern) {
    // This expression is the definition the parser is held to. The label is greedy, so "label url
    // trailing" splits into "label url" and "trailing". An address may hold a tab but no blank: "a
    // \t" gives the label "a" and a tab as address, while "a\t " does not match. Parts without an
    // address between matches are dropped, so "a b|c|d e" gives only a with b and d with e.
    const std::regex pattern("([^\\|]+)\\s+([^ \\|]+)\\|?");
    const std::string cases[] = {
        "Docs https://docs.example/a|Home http://home.example/",
        "label url trailing",
        "label url  |next x",
        "two word label http://x.example/|",
        "a\t\tb",
        "a \t",
        "a\t ",
        "nolinkhere",
        "|||",
        "  ",
        "a b|c|d e",
        "|a b",
        " a",
        "",
        "Origin email-attachment",
        "x  y  z",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        std::vector<UrlListEntry> expected;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
            expected.push_back({(*it)[1].str(), (*it)[2].str()});
        }
        // Text without a match becomes one entry with an empty address, as "nolinkhere" does;
        // empty text gives no entry.
        if (expected.empty() && !text.empty()) expected.push_back({text, ""});
        const std::vector<UrlListEntry> entries = ParseUrlList(text);
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].label, expected[i].label) << i;
            EXPECT_EQ(entries[i].address, expected[i].address) << i;
        }
    }
    // A long text costs no deep recursion.
    const std::string longText = std::string(200000, 'a') + " http://x.example/";
    // Kept apart from the cases above, since std::regex may itself recurse for each character and
    // so could not supply the expected entry for a text this long.
    ASSERT_EQ(ParseUrlList(longText).size(), 1u);
    EXPECT_EQ(ParseUrlList(longText)[0].address, "http://x.example/");

    // The scheme is compared without regard to case.
    for (const char* address : {"http://a.example/", "https://a.example/", "HTTPS://A.EXAMPLE/"}) {
        EXPECT_TRUE(IsLinkAddress(address)) << address;
    }
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "email-attachment", "http://", "",
                                "ftp://a.example/"}) {
        EXPECT_FALSE(IsLinkAddress(address)) << address;
    }
}

TEST(Columns, IconFilesOfTheCells) {
    const std::string folder = GetIconFolder();
    CReportColumnRisk risk(0, "Risk", 40, 20);
    CReportColumnIpsSeverity ips(0, "Severity", 40, 20);
    CReportColumnAtdSeverity atd(0, "Severity", 40, 20);
    CReportColumnFiletype filetype(0, "Type", 40, 20);
    CReportColumnAppProp property(0, "Property", 40, 20);
    struct Case {
        // A pointer to the common base lets one table cover five column classes.
        CReportColumnIcon* column;
        const char* text;
        std::string icon;  // below the program folder; empty for none
    };
    // The columns treat bad input differently. Risk falls back to icon 0 for numbers out of range
    // and for text that is no number. The IPS column reads the leading number, so "5 (critical)"
    // gives 5, and has no icon outside 1 to 5 or for a number too long for an integer. The ATD
    // column maps 0, 1, 2 and 3 to severities 1, 2, 3 and 5, passing over 4. File types match only
    // in lower case and with their dot; the rest get the "other" icon. A property's number ends at
    // the bar.
    const Case cases[] = {
        {&risk, "2", "/RiskIcons/2.png"},
        {&risk, "4", "/RiskIcons/4.png"},
        {&risk, "7", "/RiskIcons/0.png"},
        {&risk, "-1", "/RiskIcons/0.png"},
        {&risk, "abc", "/RiskIcons/0.png"},
        {&ips, "3", "/IpsSeverityIcons/severity_3.png"},
        {&ips, "5 (critical)", "/IpsSeverityIcons/severity_5.png"},
        {&ips, "0", ""},
        {&ips, "6", ""},
        {&ips, "99999999999999999999999", ""},
        {&atd, "0", "/IpsSeverityIcons/severity_1.png"},
        {&atd, "1", "/IpsSeverityIcons/severity_2.png"},
        {&atd, "2", "/IpsSeverityIcons/severity_3.png"},
        {&atd, "3", "/IpsSeverityIcons/severity_5.png"},
        {&atd, "4", ""},
        {&atd, "-1", ""},
        {&filetype, ".exe", "/MiscIcons/filetype_exe.png"},
        {&filetype, ".msi", "/MiscIcons/filetype_exe.png"},
        {&filetype, ".apk", "/MiscIcons/filetype_apk.png"},
        {&filetype, ".pptx", "/MiscIcons/filetype_office.png"},
        {&filetype, ".PDF", "/MiscIcons/filetype_other.png"},
        {&filetype, "pdf", "/MiscIcons/filetype_other.png"},
        {&filetype, "", "/MiscIcons/filetype_other.png"},
        {&property, "3|Encrypted", "/AppPropIcons/app_prop_3.png"},
        {&property, "7", "/AppPropIcons/app_prop_7.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No icon means an empty path, not the bare folder.
        EXPECT_EQ(c.column->GetIconPath(Cell(c.text)), c.icon.empty() ? "" : folder + c.icon);
    }
}

// A table reads the icon folder once: inside a scope the folder stays the
// one read when the scope opened; outside it is read on every call.
TEST(Columns, IconFolderScopeKeepsTheFolderOfItsOpening) {
    const std::string programFolder = GetIconFolder();
    // Declared before the objects that move into it, so they are destroyed first and the process
    // has left the folder by the time this one goes.
    testfiles::TempFolder other;
    {
        // Must open before the move below; it then holds the program folder, which is also what
        // CurrentDirectory saves as its way back.
        const CIconFolderScope scope;
        CurrentDirectory moved(other.Path());
        EXPECT_EQ(GetIconFolder(), programFolder);
        {
            // An inner scope reads the directory anew, so it sees the move that the outer one
            // hides; closing it brings the outer scope's folder back.
            const CIconFolderScope inner;
            EXPECT_NE(GetIconFolder(), programFolder);
        }
        EXPECT_EQ(GetIconFolder(), programFolder);
    }
    CurrentDirectory moved(other.Path());
    EXPECT_NE(GetIconFolder(), programFolder);
}

TEST(Columns, ConstructorsSetFormatAndDefaults) {
    // The 9 passed to the first three is a format they must replace: the country column sets 2,
    // the user and link columns 0. The percentage column keeps the 6 it is given.
    CReportColumnGeo geo(9, "Country", 100, 20);
    CReportColumnUser user(9, "User", 100, 20);
    CReportColumnUrlList urls(9, "Links", 100, 20);
    CReportColumnPercentage share(6, "Share", 100, 18);
    EXPECT_EQ(geo.m_format, 2);
    EXPECT_EQ(user.m_format, 0);
    EXPECT_EQ(urls.m_format, 0);
    EXPECT_EQ(share.m_format, 6);
    EXPECT_EQ(share.m_caption, "Share");
    EXPECT_EQ(share.m_width, 100);
    EXPECT_EQ(share.m_height, 18);
    EXPECT_TRUE(share.m_drawBackground);
    EXPECT_FLOAT_EQ(share.m_padding, 2.0f);
}

// One page with every column: header and row backgrounds, share bars,
// traffic lights, icons, links and Japanese text. Left in the build tree
// (columns-sample.pdf and .png) for a look.
TEST(Columns, TestPage) {
    const std::string base = std::string(TABULON_PROGRAM_DIR) + "/../tests/pdf/columns-sample";
    // The base carries no extension because pdftoppm adds .png to it by itself.
    const std::string file = base + ".pdf";
    {
        Document document(HPDF_COMP_ALL);
        HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        HPDF_Font helvetica = GetPdfFont(document, "Helvetica");
        HPDF_Page_SetFontAndSize(page, helvetica, 10);
        // gtest allows one capture of each stream at a time, so both have to be ended before the
        // block is left. For that reason the ASSERT on saving, which may return early, stands
        // after the captures are fetched.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();

        // Header and three body rows.
        CReportColumnPlainText plain(0, "Traffic", 100, 20);
        plain.DrawHeader(document, page, Box(30, 800, 100));
        // The number after the box is the row's place in the table and picks the background: odd
        // rows are white, even ones tinted.
        plain.DrawCell(document, page, Cell("row one"), Box(30, 760, 100), 1, HPDF_TALIGN_LEFT);
        plain.DrawCell(document, page, Cell("row two"), Box(30, 740, 100), 2, HPDF_TALIGN_LEFT);
        plain.DrawCell(document, page, Cell("row three"), Box(30, 720, 100), 3, HPDF_TALIGN_LEFT);
        CReportColumnRightAlign right(0, "#", 30, 20);
        // Left alignment is passed on purpose; the column must still set the number at the right
        // edge, which the position of "17" proves later.
        right.DrawCell(document, page, Cell("17"), Box(150, 760, 30), 1, HPDF_TALIGN_LEFT);

        // Share bars and traffic lights.
        CReportColumnPercentage share(6, "Share", 300, 20);
        share.DrawCell(document, page, Cell("20", -1, 20, 100), Box(30, 680, 300), 1, HPDF_TALIGN_LEFT);
        share.DrawCell(document, page, Cell("50", -1, 50, 100), Box(30, 655, 300), 1, HPDF_TALIGN_LEFT);
        share.DrawCell(document, page, Cell("100", -1, 100, 100), Box(30, 630, 300), 1, HPDF_TALIGN_LEFT);
        // A total of zero must give an empty trough, not a division by zero.
        share.DrawCell(document, page, Cell("0 B", -1, 0, 0), Box(30, 605, 300), 1, HPDF_TALIGN_LEFT);
        CReportColumnPercentage lights(8, "Availability", 300, 20);
        // Format 8 colours the bar by its share: 95000 of 100000 is green, 94000 yellow and 50000
        // red, so the step from yellow to green lies above 0.94 and no higher than 0.95.
        lights.DrawCell(document, page, Cell("95 %", -1, 95000, 100000), Box(30, 575, 300), 1, HPDF_TALIGN_LEFT);
        lights.DrawCell(document, page, Cell("94 %", -1, 94000, 100000), Box(30, 550, 300), 1, HPDF_TALIGN_LEFT);
        lights.DrawCell(document, page, Cell("50 %", -1, 50000, 100000), Box(30, 525, 300), 1, HPDF_TALIGN_LEFT);
        CReportColumnPercentage negative(6, "Share", 300, 20);
        negative.DrawCell(document, page, Cell("-5", -1, -5, 100), Box(30, 500, 300), 1, HPDF_TALIGN_LEFT);

        // Icons: one row each.
        CReportColumnRisk risk(0, "Risk", 150, 20);
        CReportColumnIpsSeverity ips(0, "Severity", 150, 20);
        CReportColumnAtdSeverity atd(0, "Severity", 150, 20);
        CReportColumnFiletype filetype(0, "Type", 150, 20);
        CReportColumnAppProp property(0, "Property", 150, 20);
        CReportColumnApp app(1, "Application", 150, 20);
        CReportColumnAppCat category(3, "Category", 150, 20);
        CReportColumnGeo geo(2, "Country", 150, 20);
        CReportColumnUser user(0, "User", 150, 20);
        risk.DrawCell(document, page, Cell("3"), Box(30, 460, 150), 1, HPDF_TALIGN_LEFT);
        ips.DrawCell(document, page, Cell("5"), Box(30, 440, 150), 2, HPDF_TALIGN_LEFT);
        atd.DrawCell(document, page, Cell("3"), Box(30, 420, 150), 1, HPDF_TALIGN_LEFT);
        // Severity 4 has no icon, so only the tint of an even row may show where the icon would
        // stand.
        atd.DrawCell(document, page, Cell("4"), Box(30, 400, 150), 2, HPDF_TALIGN_LEFT);
        filetype.DrawCell(document, page, Cell(".PDF"), Box(30, 380, 150), 1, HPDF_TALIGN_LEFT);
        filetype.DrawCell(document, page, Cell(".zip"), Box(30, 360, 150), 2, HPDF_TALIGN_LEFT);
        // The first part picks the icon and the second is the label; the third must not appear on
        // the page.
        property.DrawCell(document, page, Cell("3|Encrypted|x"), Box(30, 340, 150), 1, HPDF_TALIGN_LEFT);
        // The assets test lists only favicons 000001 and 000002, yet this row with number 999999
        // is one of the ten icons counted at the end.
        app.DrawCell(document, page, Cell("Example App", 999999, 0, 0, 5), Box(30, 320, 150), 2, HPDF_TALIGN_LEFT);
        category.DrawCell(document, page, Cell("Business", 12), Box(30, 300, 150), 1, HPDF_TALIGN_LEFT);
        geo.DrawCell(document, page, Cell("Réunion", 100), Box(30, 280, 150), 2, HPDF_TALIGN_LEFT);
        user.DrawCell(document, page, Cell("alice"), Box(30, 260, 150), 1, HPDF_TALIGN_LEFT);

        // Links: two linked labels, a plain text, an origin that is no web address.
        CReportColumnUrlList urls(0, "Links", 400, 20);
        urls.DrawCell(document, page, Cell("Docs https://docs.example/a|Home http://home.example/"),
                      Box(30, 220, 400), 1, HPDF_TALIGN_LEFT);
        urls.DrawCell(document, page, Cell("nolinkhere"), Box(30, 200, 400), 2, HPDF_TALIGN_LEFT);
        urls.DrawCell(document, page, Cell("Origin email-attachment"), Box(30, 180, 400), 1, HPDF_TALIGN_LEFT);

        // Japanese: a caption without blanks wider than its header, a long cell.
        HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "MS Gothic Regular"), 10);
        // Drawn last, because the Japanese font set above stays in force for whatever is drawn on
        // the page afterwards.
        CReportColumnPlainText japanese(0, "アプリケーションカテゴリ", 90, 30);
        japanese.DrawHeader(document, page, Box(30, 150, 90, 30));
        japanese.DrawCell(document, page, Cell("日本語のアプリケーション名前"), Box(30, 100, 90), 1,
                          HPDF_TALIGN_LEFT);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(pdfinspect::Save(document, file));
    }
    ASSERT_EQ(pdfinspect::Check(file).status, 0);
    ASSERT_EQ(pdfinspect::RenderFirstPage(file, base).status, 0);
    const Rendering rendering(base + ".png");

    struct Sample {
        const char* what;
        float x, y;
        Rgb color;
    };
    const float bar = 30 + 55.6f;  // the trough starts after ten digits of Helvetica 10
    // The trough starts at 85.6 (ten digits of 5.56 points after 30), which leaves at most 244.4
    // points up to the box's edge at 330. A share of 0.2 thus ends before 60 points, 0.5 reaches
    // past 100 and 1.0 past 230. The point left of the trough would catch a negative share drawn
    // backwards over the value.
    const Sample samples[] = {
        {"header fill", 35, 797, {209, 226, 240}},
        {"row 1", 120, 770, {255, 255, 255}},
        {"row 2", 120, 750, {246, 247, 251}},
        {"row 3", 120, 730, {255, 255, 255}},
        {"share 0.2", bar + 3, 690, {57, 84, 129}},
        {"after the 0.2 bar", bar + 60, 690, {255, 255, 255}},
        {"share 0.5", bar + 100, 665, {96, 162, 215}},
        {"share 1.0", bar + 230, 640, {94, 195, 224}},
        {"empty trough", bar + 100, 615, {255, 255, 255}},
        {"95 %", bar + 3, 585, {150, 255, 164}},
        {"94 %", bar + 3, 560, {255, 236, 119}},
        {"50 %", bar + 3, 535, {255, 89, 79}},
        {"negative share draws no bar", bar + 3, 510, {255, 255, 255}},
        {"negative share leaves the value alone", bar - 3, 505, {255, 255, 255}},
        {"no severity icon", 45, 410, {246, 247, 251}},
    };
    // Colours are compared exactly, so each point must lie in a flat area, away from text and from
    // edges the renderer smooths.
    for (const Sample& s : samples) EXPECT_EQ(rendering.At(s.x, s.y), s.color) << s.what;
    // An icon is drawn where an icon belongs.
    EXPECT_NE(rendering.At(45, 470), (Rgb{255, 255, 255})) << "risk icon";

    const std::vector<pdfinspect::Word> words = pdfinspect::Words(file);
    const pdfinspect::Word* caption = pdfinspect::FindWord(words, "TRAFFIC");
    ASSERT_NE(caption, nullptr);
    // The caption appears in capitals and centred in its box: 30 + 100 / 2 = 80.
    EXPECT_NEAR((caption->xMin + caption->xMax) / 2, 80, 1.0);
    EXPECT_GT(caption->yMin, kPageHeight - 800);
    EXPECT_LT(caption->yMax, kPageHeight - 780);
    const pdfinspect::Word* rank = pdfinspect::FindWord(words, "17");
    ASSERT_NE(rank, nullptr);
    EXPECT_NEAR(rank->xMax, 180 - 2, 1.0);  // right-aligned inside the padding
    const pdfinspect::Word* pdfLabel = pdfinspect::FindWord(words, ".PDF");
    ASSERT_NE(pdfLabel, nullptr);
    // The label of a cell with an icon starts at 60: the box at 30, then 7, the icon's 16 points,
    // 5 more and the padding of 2.
    EXPECT_NEAR(pdfLabel->xMin, 30 + 7 + 16 + 5 + 2, 1.0);
    const pdfinspect::Word* docs = pdfinspect::FindWord(words, "Docs");
    const pdfinspect::Word* home = pdfinspect::FindWord(words, "Home");
    ASSERT_NE(docs, nullptr);
    ASSERT_NE(home, nullptr);
    // Both entries of a list stand on one line, the second to the right of the first.
    EXPECT_GT(home->xMin, docs->xMax);
    EXPECT_NEAR(home->yMin, docs->yMin, 0.5);

    const std::string text = pdfinspect::Text(file).output;
    for (const char* shown : {"row three", "Encrypted", "Example App", "Business", "Réunion", "alice", "nolinkhere",
                              "Origin email-attachment", "20", "95 %"}) {
        EXPECT_THAT(text, HasSubstr(shown));
    }
    EXPECT_THAT(text, Not(HasSubstr("|x")));
    // pdftotext may break the caption over several lines, so the search for it runs on text
    // without line ends.
    std::string unbroken = text;
    unbroken.erase(std::remove(unbroken.begin(), unbroken.end(), '\n'), unbroken.end());
    // The caption is wider than its one-line box: its first line shows.
    EXPECT_THAT(unbroken, HasSubstr("アプリケーショ"));
    // The fourteen full-width characters need 140 points at size 10 but the box has 90, so the
    // cell is cut and ends in dots.
    EXPECT_THAT(text, HasSubstr("日本語のアプリ..."));

    const std::string urls = pdfinspect::Urls(file).output;
    EXPECT_THAT(urls, HasSubstr("https://docs.example/a"));
    EXPECT_THAT(urls, HasSubstr("http://home.example/"));
    // An entry that is no web address is still printed, as checked above, but must not become a
    // link.
    EXPECT_THAT(urls, Not(HasSubstr("email-attachment")));
    EXPECT_THAT(urls, Not(HasSubstr("nolinkhere")));
    // Risk, IPS, advanced threat 3, two file types, property, favicon,
    // category, flag and user: ten icons (severity 4 has none).
    EXPECT_EQ(CountImages(file), 10);
}

TEST(Columns, MissingIconMovesTheLabelLeft) {
    testfiles::TempFolder folder;
    const std::string file = folder / "noicons.pdf";
    {
        // The folder holds no icon files, so each icon the columns ask for is missing while they
        // draw.
        CurrentDirectory noIcons(folder.Path());
        Document document(HPDF_COMP_ALL);
        HPDF_Page page = HPDF_AddPage(document);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        HPDF_Page_SetFontAndSize(page, GetPdfFont(document, "Helvetica"), 10);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        CReportColumnFiletype filetype(0, "Type", 150, 20);
        filetype.DrawCell(document, page, Cell(".pdf"), Box(30, 700, 150), 1, HPDF_TALIGN_LEFT);
        CReportColumnUser user(0, "User", 150, 20);
        user.DrawCell(document, page, Cell("bob"), Box(30, 650, 150), 1, HPDF_TALIGN_LEFT);
        CReportColumnApp app(1, "Application", 150, 20);
        app.DrawCell(document, page, Cell("NoIconApp", 5), Box(30, 600, 150), 1, HPDF_TALIGN_LEFT);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // A missing file must not leave an error in the document, where it would linger and spoil
        // later libharu calls.
        EXPECT_EQ(HPDF_GetError(document), HPDF_OK);
        ASSERT_TRUE(pdfinspect::Save(document, file));
    }
    const std::vector<pdfinspect::Word> words = pdfinspect::Words(file);
    const pdfinspect::Word* label = pdfinspect::FindWord(words, ".pdf");
    ASSERT_NE(label, nullptr);
    // Without its icon the file type label starts at 44 instead of 60, so just the icon's 16
    // points are given up. The user column below also drops the gap of 5 and starts at 39.
    EXPECT_NEAR(label->xMin, 30 + 12 + 2, 1.0);
    const pdfinspect::Word* name = pdfinspect::FindWord(words, "bob");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->xMin, 30 + 7 + 2, 1.0);
    ASSERT_NE(pdfinspect::FindWord(words, "NoIconApp"), nullptr);
    EXPECT_EQ(CountImages(file), 0);
}

// The remembered icon folders give the paths GetFavIconPath gives.
TEST(Columns, FavIconPathsAreThoseOfGetFavIconPath) {
    // One object serves all the cases, so a folder remembered for source 0 or 1 is used again by
    // the next case with that source. The number 1234567 is longer than the six digits favicon
    // names are padded to.
    CFavIconPaths paths;
    const std::pair<uint32_t, int> cases[] = {{1, 0}, {2, 0}, {123456, 0}, {1234567, 0}, {7, 1}, {0, 1}, {42, 3}};
    for (const auto& [number, source] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(paths.Path(number, source), GetFavIconPath(number, source));
    }
}

}  // namespace
