/*
 * Turns report collections into PDF documents with CreatePdfDocument and checks the date, errors,
 * log lines, page counts, bookmarks and links that result. Most tests pass seams with a fixed
 * clock, some also with a drawing callback in place of the standard page sequence. A finished
 * document is examined through libharu calls, or saved, freed and read back from the file with the
 * pdfinspect helpers. The time zone, the captured output streams and the logger are state of the
 * whole process, so each test that changes them must put them back before the next case runs.
 */
#include "core/CustomizationConfigItem.h"
#include "core/Logger.h"
#include "pdf/PdfDocument.h"
#include "pdf/ValueText.h"
#include "pdf/PdfError.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include "../report/TestFiles.h"
#include "FixtureLoader.h"
#include "PdfInspect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <stdexcept>

using testing::HasSubstr;

namespace {

// 2026-01-15 12:00:00 UTC: standard time in every zone used below.
constexpr std::time_t kWinterNoon = 1768478400;

// Sets TZ for one scope. The C library takes up a changed TZ for local times reliably only after
// tzset, so both ends of the scope call it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        m_env.emplace("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        // The variable has to be given back before tzset reads it again. A plain member would be
        // destroyed only after this body had run, too late for that call, hence the optional that
        // can be emptied here.
        m_env.reset();
        tzset();
    }

private:
    std::optional<testfiles::ScopedEnv> m_env;
};

// Leaves drawPages unset, so a test that uses these seams as they are gets the standard page
// sequence; others fill it in afterwards.
PdfDocumentSeams FixedClock() {
    PdfDocumentSeams seams;
    seams.clock = [] { return kWinterNoon; };
    return seams;
}

// Adds a report without sections, since a collection with no reports gives a document without
// pages. Returns the same collection, so the call can stand directly in the argument list of
// CreatePdfDocument.
CReportCollection& WithOneReport(CReportCollection& collection) {
    collection.Reports().push_back(std::make_shared<CSortedReportDataCollection>());
    return collection;
}

TEST(PdfCreationDate, CarriesTheRealUtcOffset) {
    struct Case {
        // POSIX zone strings count hours west of Greenwich, so their sign is opposite to the one
        // in the PDF date: "CET-1CEST" is one hour ahead of UTC and expects '+'.
        const char* zone;
        int hour;  // local hour of kWinterNoon
        char indicator;
        int offsetHours;
        int offsetMinutes;
    };
    const Case cases[] = {
        {"EST5EDT", 7, '-', 5, 0},
        {"CET-1CEST", 13, '+', 1, 0},
        {"IST-5:30", 17, '+', 5, 30},
        {"NST3:30NDT", 8, '-', 3, 30},
        {"UTC0", 12, ' ', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        const HPDF_Date date = MakePdfCreationDate(kWinterNoon);
        EXPECT_EQ(date.year, 2026);
        EXPECT_EQ(date.month, 1);
        EXPECT_EQ(date.day, 15);
        EXPECT_EQ(date.hour, c.hour);
        // Noon UTC moves off the full hour only with a half-hour offset: 12:00 less 3:30 is 08:30,
        // and 12:00 plus 5:30 is 17:30.
        EXPECT_EQ(date.minutes, c.offsetMinutes == 30 ? 30 : 0);
        EXPECT_EQ(date.ind, c.indicator);
        EXPECT_EQ(date.off_hour, c.offsetHours);
        EXPECT_EQ(date.off_minutes, c.offsetMinutes);
    }
}

TEST(PdfDocument, EmptyCollectionGivesAPagelessDocumentWithItsInformation) {
    ScopedTimeZone zone("EST5EDT");
    testfiles::TempFolder folder;
    CReportCollection collection;
    HPDF_Doc document = CreatePdfDocument(collection, "Veltrane Tabulon 1.2.3.4", FixedClock());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(HPDF_GetCurrentPage(document), nullptr);
    const std::string file = folder / "empty.pdf";
    // Saving has to come before HPDF_Free, which releases the document; the checks below work on
    // the file alone.
    ASSERT_TRUE(pdfinspect::Save(document, file));
    HPDF_Free(document);

    EXPECT_EQ(pdfinspect::Check(file).status, 0);
    const pdfinspect::ToolResult plain = pdfinspect::Uncompressed(file);
    ASSERT_EQ(plain.status, 0);
    EXPECT_THAT(plain.output, HasSubstr("/Author (Veltrane Tabulon 1.2.3.4)"));
    // Noon UTC less the five hours of EST5EDT gives 07:00:00, followed by the offset -05'00'.
    EXPECT_THAT(plain.output, HasSubstr("/CreationDate (D:20260115070000-05'00')"));
    EXPECT_THAT(plain.output, HasSubstr("/PageMode /UseOutlines"));
}

TEST(PdfDocument, RefusedCreationDateLeavesTheDocumentUsable) {
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    ASSERT_NE(document, nullptr);
    HPDF_Date date = MakePdfCreationDate(kWinterNoon);
    // There is no month 13, so libharu refuses the date and the throwing handler is called;
    // SetPdfCreationDate has to turn that into false.
    date.month = 13;
    EXPECT_FALSE(SetPdfCreationDate(document, date));
    // libharu keeps an error in the document until it is reset. The refusal must therefore clear
    // it as well, and the valid date that follows shows that the document still accepts calls.
    EXPECT_EQ(HPDF_GetError(document), HPDF_OK);
    date.month = 1;
    EXPECT_TRUE(SetPdfCreationDate(document, date));
    HPDF_Free(document);
}

// The handler prints nothing (standard output belongs to whoever runs us);
// the codes travel in the exception to the site that logs them.
TEST(PdfError, HandlerThrowsTheCodesAndPrintsNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        // Called directly, without a document, so only the handler itself is tested. It must not
        // return: reaching the next line is a failure.
        HandlePdfError(0x1017, 2, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const CPdfError& error) {
        EXPECT_EQ(error.GetErrorNo(), 0x1017u);
        EXPECT_EQ(error.GetDetailNo(), 2u);
        // The message gives the error number in hexadecimal and the detail number in decimal.
        EXPECT_STREQ(error.what(), "PDF library error 0x1017, detail 2");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PdfError, LibraryErrorsBecomeExceptions) {
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    ASSERT_NE(document, nullptr);
    HPDF_Page page = HPDF_AddPage(document);
    struct Case {
        const char* what;
        // The calls capture the page and the document by reference, so they must run before
        // HPDF_Free below.
        std::function<void()> call;
        HPDF_STATUS error;
    };
    // Each call is wrong in one respect only: the font-size case, for example, first gets a valid
    // Helvetica, so that the size alone is refused.
    const Case cases[] = {
        {"page size 99", [&] { HPDF_Page_SetSize(page, static_cast<HPDF_PageSizes>(99), HPDF_PAGE_PORTRAIT); },
         HPDF_PAGE_INVALID_SIZE},
        {"font size 0", [&] { HPDF_Page_SetFontAndSize(page, HPDF_GetFont(document, "Helvetica", nullptr), 0); },
         HPDF_PAGE_INVALID_FONT_SIZE},
        {"base-14 font with UTF-8", [&] { HPDF_GetFont(document, "Helvetica", "UTF-8"); },
         HPDF_INVALID_ENCODING_NAME},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const CPdfError& error) {
            EXPECT_EQ(error.GetErrorNo(), c.error);
        }
        // The error would otherwise stay in the document and could be met again by the next case.
        HPDF_ResetError(document);
    }
    testing::internal::GetCapturedStdout();
    HPDF_Free(document);
}

// An error from libharu and any other standard exception must end alike: CreatePdfDocument lets
// neither escape and returns null, so the caller has nothing to free.
TEST(PdfDocument, ErrorsWhileDrawingGiveNoDocument) {
    struct Case {
        const char* what;
        std::function<void(HPDF_Doc)> draw;
    };
    const Case cases[] = {
        {"libharu error",
         [](HPDF_Doc document) {
             HPDF_Page_SetSize(HPDF_AddPage(document), static_cast<HPDF_PageSizes>(99), HPDF_PAGE_PORTRAIT);
         }},
        {"other exception", [](HPDF_Doc) { throw std::runtime_error("drawing failed"); }},
    };
    // Keeps anything printed on the way out of the test's own output; the text is not checked
    // here.
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReportCollection collection;
        PdfDocumentSeams seams = FixedClock();
        seams.drawPages = [&](HPDF_Doc document, const CReportCollection&) { c.draw(document); };
        EXPECT_EQ(CreatePdfDocument(WithOneReport(collection), "author", seams), nullptr);
    }
    testing::internal::GetCapturedStdout();
}

// The callback replaces the standard sequence completely: it must be called exactly once, and the
// page it adds must be found in the finished document.
TEST(PdfDocument, CollectionWithReportsIsDrawnByThePageSequence) {
    CReportCollection collection;
    PdfDocumentSeams seams = FixedClock();
    int calls = 0;
    seams.drawPages = [&](HPDF_Doc document, const CReportCollection&) {
        ++calls;
        HPDF_AddPage(document);
    };
    HPDF_Doc document = CreatePdfDocument(WithOneReport(collection), "author", seams);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_NE(HPDF_GetCurrentPage(document), nullptr);
    HPDF_Free(document);

    // Without a seam the standard sequence runs: a report without sections
    // still gets its contents page and its cover.
    CReportCollection standard;
    HPDF_Doc drawn = CreatePdfDocument(WithOneReport(standard), "author", FixedClock());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(CountPages(HPDF_Doc_GetCurrentPages(drawn)), 2);
    HPDF_Free(drawn);
}

// A run from cron mails whatever the program prints: a document drawn without
// a fault prints nothing, whatever face the layout names and with icons and
// images missing.
TEST(PdfDocument, StandardDocumentPrintsNothing) {
    for (const char* face : {"Arial Unicode", "Helvetica", "Times-Roman", "No Such Face"}) {
        SCOPED_TRACE(face);
        // The collection is given the layout's address. The layout is declared first and is
        // therefore destroyed after the collection.
        CCustomizationConfigItem layout;
        layout.SetFontName(face);
        CReportCollection collection;
        collection.SetLayout(&layout);
        auto report = std::make_shared<CSortedReportDataCollection>();
        // The kind is set on the section and again on each of its rows, and both must match.
        for (int kind : {5, 9, 11}) {
            auto section = std::make_shared<CReportData>(kReportDataTypeAppId);
            section->SetKind(kind);
            for (const char* text : {"unknown-app|500|2", "www.example.com|300|1"}) {
                auto row = std::make_shared<CKVFReportDataItem>();
                row->SetText(text);
                row->SetKind(kind);
                section->AddItem(row);
            }
            report->Add(section);
        }
        collection.Reports().push_back(report);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        HPDF_Doc document = CreatePdfDocument(collection, "author", FixedClock());
        // Both captures end before the first assertion, because a failing ASSERT leaves the test
        // at once and would leave the streams captured.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(document, nullptr);
        // A report without sections already gives two pages, contents and cover, so a third shows
        // that sections were drawn.
        EXPECT_GE(CountPages(HPDF_Doc_GetCurrentPages(document)), 3);
        HPDF_Free(document);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

// The collection has no reports, so the layout is checked and its problems are logged even when no
// page is drawn. Each expected warning is a part of the log text, and an empty list means that no
// warning may appear at all.
TEST(PdfDocument, LayoutProblemsAreLogged) {
    struct Case {
        const char* what;
        const char* language;
        const char* font;
        int pageSize;
        int fontSize;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"English in Helvetica", "en", "Helvetica", 3, 10, {}},
        {"Japanese in a Japanese face", "ja", "Meiryo Regular", 3, 10, {}},
        {"Japanese in Helvetica", "ja", "Helvetica", 3, 10,
         {"[WARNING] The layout's font \"Helvetica\" has no Japanese characters - Japanese texts are drawn in a fallback font"}},
        {"Japanese in a Latin face", "ja", "Calibri", 3, 10, {"\"Calibri\" has no Japanese characters"}},
        {"sizes out of range", "en", "Helvetica", 99, 0,
         {"[WARNING] The layout's page size 99 is unknown - using A4",
          "[WARNING] The layout's font size 0 is out of range - using 10 points"}},
        {"font size too large for the pages", "en", "Helvetica", 3, 300,
         {"[WARNING] The layout's font size 300 is out of range - using 32 points"}},
        {"font size too small to read", "en", "Helvetica", 3, 4,
         {"[WARNING] The layout's font size 4 is out of range - using 6 points"}},
        {"the largest size", "en", "Helvetica", 3, 32, {}},
    };
    testfiles::TempFolder folder;
    const std::string log = folder / "test.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCustomizationConfigItem layout;
        layout.SetLanguage(c.language);
        layout.SetFontName(CBasicString(c.font));
        layout.SetPageSize(c.pageSize);
        layout.SetFontSize(c.fontSize);
        CReportCollection collection;
        collection.SetLayout(&layout);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(CLogger::Open(log.c_str()));
        HPDF_Doc document = CreatePdfDocument(collection, "author", FixedClock());
        // The log is closed before it is read, so that everything written to it is in the file.
        CLogger::Close();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(document, nullptr);
        HPDF_Free(document);
        const std::string text = testfiles::ReadFile(log);
        if (c.warnings.empty()) {
            EXPECT_THAT(text, testing::Not(HasSubstr("WARNING")));
        }
        for (const std::string& warning : c.warnings) EXPECT_THAT(text, HasSubstr(warning));
    }
}

// Page sizes from 0 to HPDF_PAGE_SIZE_EOF - 1 are taken as they are, and anything outside becomes
// A4. Font sizes of zero or less become 10, small positive ones are raised to 6 and large ones are
// held at 32: 1 gives 6, 600 gives 32. The two settings are independent, so each row tests one of
// both.
TEST(PdfDocument, LayoutSizesOutsideLibharuRangeFallBack) {
    struct Case {
        int pageSize;
        HPDF_PageSizes expectedPage;
        int fontSize;
        HPDF_REAL expectedFont;
    };
    const Case cases[] = {
        {3, HPDF_PAGE_SIZE_A4, 10, 10},
        {0, HPDF_PAGE_SIZE_LETTER, 1, 6},
        {1, HPDF_PAGE_SIZE_LEGAL, 6, 6},
        {2, HPDF_PAGE_SIZE_A3, 32, 32},
        {HPDF_PAGE_SIZE_EOF - 1, static_cast<HPDF_PageSizes>(HPDF_PAGE_SIZE_EOF - 1), 600, 32},
        {HPDF_PAGE_SIZE_EOF, HPDF_PAGE_SIZE_A4, 601, 32},
        {-1, HPDF_PAGE_SIZE_A4, 0, 10},
        {99, HPDF_PAGE_SIZE_A4, -4, 10},
    };
    for (const Case& c : cases) {
        // No page size occurs twice in the table, so it is enough to name the failing row.
        SCOPED_TRACE(c.pageSize);
        CCustomizationConfigItem layout;
        layout.SetPageSize(c.pageSize);
        layout.SetFontSize(c.fontSize);
        EXPECT_EQ(GetLayoutPageSize(layout), c.expectedPage);
        EXPECT_EQ(GetLayoutFontSize(layout), c.expectedFont);
    }
}

}  // namespace

namespace {

// "12 0 R" of a qpdf JSON reference.
std::string Reference(const rapidjson::Value& value) { return value.IsString() ? value.GetString() : ""; }

}  // namespace

// libharu's page-tree node takes a limited number of pages (32 767 here):
// a longer document is still made.
TEST(PdfDocument, DocumentsBeyondOnePageTreeNodeAreMade) {
    // 33000 is 233 pages more than one node takes, so the last pages need a second one.
    constexpr int kPages = 33000;
    PdfDocumentSeams seams = FixedClock();
    seams.drawPages = [](HPDF_Doc document, const CReportCollection&) {
        for (int i = 0; i < kPages; ++i) HPDF_AddPage(document);
    };
    CReportCollection collection;
    HPDF_Doc document = CreatePdfDocument(WithOneReport(collection), "author", seams);
    ASSERT_NE(document, nullptr);
    testfiles::TempFolder folder;
    const std::string pdf = folder / "long.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, pdf));
    HPDF_Free(document);
    // The pages are counted in the saved file, which shows that the page tree can be followed by a
    // reader and not only by libharu.
    EXPECT_EQ(pdfinspect::PageCount(pdf), kPages);
}

// Pages filed under several page-tree nodes: the contents and the cover go
// into the first, and every contents link and bookmark leads to its section.
TEST(PdfDocument, ContentsAndBookmarksLeadToTheirPagesAcrossPageTreeNodes) {
    // Nine reports of about 70 pages come to roughly 630, enough to pass both the 512 pages of a
    // node and the 600 asserted below. Fewer reports or rows would leave everything in the first
    // node and test nothing.
    constexpr int kReports = 9;
    constexpr int kRows = 2400;  // about 70 pages a report, over 512 (one node) in all
    CCustomizationConfigItem layout;
    CReportCollection collection;
    collection.SetLayout(&layout);
    for (int r = 0; r < kReports; ++r) {
        auto report = std::make_shared<CSortedReportDataCollection>();
        auto urls = std::make_shared<CReportData>(kReportDataTypeAppId);
        urls->SetKind(11);
        for (int i = 0; i < kRows; ++i) {
            auto row = std::make_shared<CKVFReportDataItem>();
            // Row 0 has the highest number, 2400, and the last row has 1, so h0 comes first both
            // in the order of adding and by count. The page texts checked below rely on finding it
            // where the section starts.
            row->SetText(CBasicString("r%d-h%d.example|%d|1", r, i, kRows - i));
            row->SetKind(11);
            urls->AddItem(row);
        }
        report->Add(urls);
        collection.Reports().push_back(report);
    }
    HPDF_Doc document = CreatePdfDocument(collection, "author", FixedClock());
    ASSERT_NE(document, nullptr);
    testfiles::TempFolder folder;
    const std::string pdf = folder / "long.pdf";
    ASSERT_TRUE(pdfinspect::Save(document, pdf));
    HPDF_Free(document);

    const auto json = pdfinspect::Run("qpdf --json=2 --json-key=pages --json-key=outlines --json-key=qpdf " +
                                      pdfinspect::Quote(pdf));
    ASSERT_EQ(json.status, 0);
    rapidjson::Document parsed;
    parsed.Parse(json.output.c_str());
    ASSERT_FALSE(parsed.HasParseError());
    // Links and page lists name pages by object reference, such as "12 0 R", while bookmarks give
    // page numbers; this map brings the two together.
    std::map<std::string, int> pageOf;  // page object -> page number from 1
    for (const auto& page : parsed["pages"].GetArray()) pageOf[Reference(page["object"])] = page["pageposfrom1"].GetInt();
    ASSERT_GT(pageOf.size(), 600u);  // the last sections in the second node

    // One bookmark per report, each on the page its report starts on.
    std::vector<int> bookmarks;
    for (const auto& outline : parsed["outlines"].GetArray()) {
        EXPECT_STREQ(outline["title"].GetString(), "URLs");
        bookmarks.push_back(outline["destpageposfrom1"].GetInt());
    }
    ASSERT_EQ(bookmarks.size(), static_cast<size_t>(kReports));
    // The ninth report starts after eight others of about 70 pages, so its bookmark must lead into
    // the second node.
    EXPECT_GT(bookmarks.back(), 512);
    EXPECT_THAT(pdfinspect::PageText(pdf, bookmarks.back()), HasSubstr("r8-h0.example"));
    // Index 4 is the fifth report, r4: a bookmark from the middle is checked as well as the last
    // one.
    EXPECT_THAT(pdfinspect::PageText(pdf, bookmarks[4]), HasSubstr("r4-h0.example"));

    // The contents lines link to the same pages, in order.
    const auto& objects = parsed["qpdf"][1];
    std::vector<int> links;
    for (auto it = objects.MemberBegin(); it != objects.MemberEnd(); ++it) {
        // Stream objects have "stream" in place of "value" and are passed over, as is the trailer
        // if it has no link subtype.
        if (!it->value.IsObject() || !it->value.HasMember("value")) continue;
        const auto& value = it->value["value"];
        if (!value.IsObject() || !value.HasMember("/Subtype") || value["/Subtype"] != "/Link") continue;
        // A link's /Dest refers to a destination array held as an object of its own, and the first
        // element of that array is the page. A /Dest that is not a string gives an empty
        // reference, which finds no object and fails the assertion below.
        const auto destination = objects.FindMember(("obj:" + Reference(value["/Dest"])).c_str());
        ASSERT_NE(destination, objects.MemberEnd());
        const auto target = pageOf.find(Reference(destination->value["value"][0]));
        // A target that is not a page of the document is kept as -1, which matches no bookmark,
        // instead of being dropped.
        links.push_back(target == pageOf.end() ? -1 : target->second);
    }
    // Objects come in the order of the file, not of the contents lines, so the links are sorted by
    // page; the bookmarks already ascend with their reports. Comparing the whole lists also finds
    // a missing or repeated link.
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, bookmarks);
}

// The viewer opens on the bookmarks only when there are some: not for the
// application-risk document, which has none.
TEST(PdfDocument, OutlinePageModeOnlyWithBookmarks) {
    struct Case {
        const char* fixture;
        bool outlines;
    };
    for (const Case& c : {Case{"std_en.json", true}, Case{"marketing_en.json", false}}) {
        SCOPED_TRACE(c.fixture);
        // The fixture holds the collection that is drawn, so it has to live until
        // CreatePdfDocument has returned.
        LoadedFixture fixture;
        std::string error;
        ASSERT_TRUE(LoadFixture(testfiles::ReadFile(std::string(PDF_FIXTURES_DIR) + "/" + c.fixture), fixture, error))
            << error;
        HPDF_Doc document = CreatePdfDocument(fixture.collection, "author", FixedClock());
        ASSERT_NE(document, nullptr);
        testfiles::TempFolder folder;
        const std::string file = folder / "mode.pdf";
        ASSERT_TRUE(pdfinspect::Save(document, file));
        HPDF_Free(document);
        const std::string plain = pdfinspect::Uncompressed(file).output;
        // Compares presence with the expected flag, so an entry that should not be there fails
        // just as a missing one does. The page mode and the outline entry are checked separately
        // because either could be written without the other.
        EXPECT_EQ(plain.find("/PageMode /UseOutlines") != std::string::npos, c.outlines);
        EXPECT_EQ(plain.find("/Outlines") != std::string::npos, c.outlines);
    }
}
