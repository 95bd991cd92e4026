/*
 * Draws one sub-report into a PDF, choosing the form by the report's kind number. Kind 3 becomes
 * coloured headline lines, kind 4 a rating box with a gauge, and the kinds listed in kKinds go
 * through a table builder. A builder sizes its columns with a CTable, settles the heading, merges
 * the rows when asked and then draws, so that heading and rows are final before the table reads
 * them. The caller's page and area are shared along the whole path: the headline and rating code
 * move area->y down as they draw, and a page break in the headline replaces *page.
 */
#include "pdf/renderers/AppIdReportRenderer.h"

#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportTitles.h"
#include "pdf/ValueText.h"
#include "pdf/columns/ReportColumnIcon.h"
#include "pdf/columns/ReportColumnText.h"
#include "pdf/renderers/KVFListReportRenderer.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/ReportMessages.h"

#include <boost/locale/format.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

using namespace Columns;

namespace Renderers {

namespace {

// A width computed in single precision and truncated towards zero.
int Trunc(float value) { return static_cast<int>(value); }

// libharu takes colour components from 0 to 1, so the 0 to 255 values are scaled here: 38, 111,
// 183 becomes about 0.15, 0.44, 0.72.
void SetFill255(HPDF_Page page, int r, int g, int b) {
    HPDF_Page_SetRGBFill(page, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                         static_cast<float>(b) / 255.0f);
}

// Render tests for Forced alone, which switches title and merging on whatever the caller passed.
// With the other values the caller's two arguments go to the builder unchanged.
enum class EFlags { None, Mode, Both, Forced };

struct KindEntry {
    int kind;
    const char* title;    // set before the builder runs; null: none
    const char* section;  // handed to the builder; null: none
    // Null for kind 24: RenderIntrusions lacks the unnamed int parameter of the Builder signature,
    // so Render has to call it by name before it would use this pointer.
    CAppIdReportRenderer::Builder builder;
    EFlags flags;
};

// The table holds untranslated message ids, because the locale is known only when Render runs. The
// kinds are distinct, so the order of the rows does not matter. Where title and section differ,
// title becomes the heading and section a column caption: kind 22 is headed "User Agents" over a
// column "Name". A new row with a null builder needs its own branch in Render.
const KindEntry kKinds[] = {
    {5, nullptr, MessageId("Applications"), &CAppIdReportRenderer::RenderApplications, EFlags::Both},
    {6, nullptr, MessageId("Protocols"), &CAppIdReportRenderer::RenderProtocols, EFlags::Both},
    {7, nullptr, MessageId("Traffic by Categories"), &CAppIdReportRenderer::RenderTrafficByCategories, EFlags::Both},
    {8, nullptr, MessageId("Traffic by Risk"), &CAppIdReportRenderer::RenderTrafficByRisk, EFlags::None},
    {9, nullptr, MessageId("Users"), &CAppIdReportRenderer::RenderUsers, EFlags::None},
    {10, nullptr, MessageId("URL Categories"), &CAppIdReportRenderer::RenderTrafficList, EFlags::Both},
    {11, nullptr, MessageId("URLs"), &CAppIdReportRenderer::RenderTrafficList, EFlags::Both},
    {12, MessageId("Deep Application Context"), MessageId("Deep Application Context"),
     &CAppIdReportRenderer::RenderApplicationContext, EFlags::Both},
    {13, nullptr, MessageId("Sources"), &CAppIdReportRenderer::RenderTrafficList, EFlags::Forced},
    {14, nullptr, MessageId("Geo Sources"), &CAppIdReportRenderer::RenderGeoLocations, EFlags::Both},
    {15, nullptr, MessageId("Geo Destinations"), &CAppIdReportRenderer::RenderGeoLocations, EFlags::Both},
    {21, nullptr, MessageId("Destinations"), &CAppIdReportRenderer::RenderTrafficList, EFlags::Forced},
    {22, MessageId("User Agents"), MessageId("Name"), &CAppIdReportRenderer::RenderApplicationContext, EFlags::Both},
    {23, nullptr, MessageId("Detected Malware"), &CAppIdReportRenderer::RenderMalware, EFlags::Both},
    {24, nullptr, MessageId("Detected Intrusions"), nullptr, EFlags::Both},
    {25, nullptr, MessageId("Advanced Threat Detection"), &CAppIdReportRenderer::RenderAdvancedThreats, EFlags::Both},
    {61, nullptr, MessageId("Application Properties"), &CAppIdReportRenderer::RenderApplicationProperties,
     EFlags::Both},
    {62, MessageId("File Content"), MessageId("File Content"), &CAppIdReportRenderer::RenderFileContent,
     EFlags::Both},
    {63, MessageId("File Content Categories"), MessageId("File Content"), &CAppIdReportRenderer::RenderFileContent,
     EFlags::Both},
    {64, MessageId("Detected Botnets"), MessageId("Detected Botnets"), &CAppIdReportRenderer::RenderTrafficList,
     EFlags::Both},
    {65, MessageId("Detected Spyware"), MessageId("Name"), &CAppIdReportRenderer::RenderSpyware, EFlags::Both},
};

struct MalwareFamily {
    const char* prefix;
    const char* id;
};
// The prefixes must be in upper case, since TranslateMalwareName raises the name's prefix to upper
// case before it compares.
constexpr MalwareFamily kMalwareFamilies[] = {
    {"PUA", MessageId("Potentially Unwanted Application")},
    {"TR", MessageId("Trojan")},
    {"WORM", MessageId("Worm")},
    {"SPY", MessageId("Spyware")},
};

std::string Tr(const char* id, const std::locale& locale) { return TranslateReportMessage(id, locale); }

// The shared geometry of the table builders.
struct Geometry {
    float w;   // width between the margins less the rank column
    int h;     // row height
};

}  // namespace

// The result is true on every path, also for a kind that is not in the table, which draws nothing.
// Kinds 3 and 4 take no part in merging and ignore `consolidate`.
bool CAppIdReportRenderer::Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area,
                                  int drawTitle, bool consolidate) {
    const int kind = report.GetKind();
    if (kind == 3) {
        RenderHeadline(&report, document, page, area);
        return true;
    }
    if (kind == 4) {
        // Set before the call, because RenderRiskRating formats its label from the report when
        // drawTitle is neither 0 nor 1.
        report.SetHeading(TranslateReportMessage("Risk Rating", m_locale));
        RenderRiskRating(&report, document, page, area, drawTitle);
        return true;
    }
    const auto* entry = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [kind](const KindEntry& candidate) { return candidate.kind == kind; });
    if (entry == std::end(kKinds)) return true;
    // This has to precede the builder: the builders that use TitleIfEmpty keep a heading they
    // find, and RenderSpyware sets none of its own.
    if (entry->title != nullptr) report.SetHeading(Tr(entry->title, m_locale));
    const std::string section = entry->section != nullptr ? Tr(entry->section, m_locale) : std::string();
    // From here on any non-zero drawTitle counts the same; the difference between 1 and other
    // values matters just to the risk rating above.
    bool title = drawTitle != 0;
    bool merge = consolidate;
    // This applies to kinds 13 and 21, which share RenderTrafficList with kinds that follow the
    // caller's wishes.
    if (entry->flags == EFlags::Forced) title = merge = true;
    if (kind == 24) {
        RenderIntrusions(section, &report, document, page, area, title, merge);
    } else {
        (this->*(entry->builder))(section, &report, document, page, area, 0, title, merge);
    }
    return true;
}

bool CAppIdReportRenderer::RenderSummary(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int,
                                         bool, bool) {
    return true;
}

// Takes the part before the first slash as the family and compares it whole, ignoring case:
// "tr/Agent" gives the translation of "Trojan". A name without a slash, with nothing before it or
// with an unlisted prefix such as "TROJAN/x" gives the general "Malware".
std::string CAppIdReportRenderer::TranslateMalwareName(const std::string& name) const {
    const size_t slash = name.find('/');
    if (slash != std::string::npos) {
        std::string prefix = name.substr(0, slash);
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold for non-ASCII bytes.
        for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const MalwareFamily& family : kMalwareFamilies) {
            if (prefix == family.prefix) return Tr(family.id, m_locale);
        }
    }
    return TranslateReportMessage("Malware", m_locale);
}

namespace {

// A table renderer set up like its caller, with the rank column.
class CTable {
public:
    // Works out the column unit u. Normally the argument is a divisor of w, the width between the
    // margins less 30 for the rank column: a page 600 wide with margins of 30 has w = 510, and
    // divisor 4 gives u = 127.5. With isUnit the argument is u itself, for builders that mix fixed
    // and proportional columns. The rank column is added here, so it comes first in the table.
    CTable(const CReportRenderer& owner, HPDF_Page page, float divisorOrUnit, bool isUnit, int rankWidth = 30)
        : m_owner(owner) {
        m_table.CopySettings(owner);
        const float pageWidth = HPDF_Page_GetWidth(page);
        w = pageWidth - owner.m_marginLeft - owner.m_marginRight - 30;
        u = isUnit ? divisorOrUnit : w / divisorOrUnit;
        h = TableRowHeight(owner.m_fontSize);
        m_table.AddColumn(new CReportColumnRightAlign(0, Tr("#", owner.m_locale), rankWidth, h));
    }
    template <class Column>
    void Add(int format, const std::string& caption, int width) {
        m_table.AddColumn(new Column(format, caption, width, h));
    }
    void AddTraffic(bool compact) {
        Value(5, Tr("Traffic", m_owner.m_locale), Trunc(u), compact);
    }
    void AddSessions(bool compact) {
        Value(6, Tr("Sessions", m_owner.m_locale), Trunc(u), compact);
    }
    // The compact form shows the figure in a plain right-aligned column, the normal form in a
    // percentage column. The format number and caption are the same in both.
    void Value(int format, const std::string& caption, int width, bool compact) {
        if (compact) {
            Add<CReportColumnRightAlign>(format, caption, width);
        } else {
            Add<CReportColumnPercentage>(format, caption, width);
        }
    }
    void Draw(HPDF_Doc document, HPDF_Page* page, CReportData* report, RenderArea* area, bool drawTitle,
              bool consolidate) {
        m_table.Render(document, page, *report, area, drawTitle ? 1 : 0, consolidate);
    }

    float w = 0;
    // Builders multiply u first and truncate afterwards, so a table can end slightly short of its
    // width but not beyond it: with u = 127.5 the widths 2u, u and u become 255, 127 and 127,
    // together 509 of 510.
    float u = 0;
    int h = 20;

private:
    // A reference, used for the locale of the captions, so a CTable must not outlive the renderer
    // that made it. The builders keep theirs on the stack.
    const CReportRenderer& m_owner;
    CKVFListReportRenderer m_table;
};

// Dereferences the report, so callers check for null first, as TABLE_PROLOGUE does.
bool IsCompact(const CReportData* report) { return report->GetTypeCode() == kReportDataTypeApplicationRisk; }

// Keeps a heading that Render has already set from the kind's title. The text is only tested for
// being empty, so the classic locale is enough.
void TitleIfEmpty(CReportData* report, const std::string& section) {
    if (FormatHeadlineContent(*report, std::locale::classic()).empty()) report->SetHeading(section);
}

}  // namespace

// The common form: a name column of 2u (4u compact), then traffic and sessions.
#define TABLE_PROLOGUE(divisor)                                   \
    if (report == nullptr) return;                                \
    const bool compact = IsCompact(report);                       \
    CTable table(*this, *page, compact ? 6.0f : (divisor), false)

void CAppIdReportRenderer::RenderApplications(const std::string& section, CReportData* report, HPDF_Doc document,
                                              HPDF_Page* page, RenderArea* area, int, bool drawTitle,
                                              bool consolidate) {
    // The macro returns from the method on a null report and declares `compact` and `table`, so it
    // must stand at the top of the method body. The divisor is the sum of the column shares: 2 + 1
    // + 1 = 4, or 4 + 1 + 1 = 6 in the compact form.
    TABLE_PROLOGUE(4.0f);
    // The name column gives up 40 for the fixed risk column beside it. With w = 510 in the compact
    // form u is 85, so name and risk take 300 + 40 and the two figures 85 each, which fills 510.
    table.Add<CReportColumnApp>(1, section, Trunc((compact ? 4 : 2) * table.u - 40));
    table.Add<CReportColumnRisk>(1, Tr("Risk", m_locale), 40);
    table.AddTraffic(compact);
    table.AddSessions(compact);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderProtocols(const std::string& section, CReportData* report, HPDF_Doc document,
                                           HPDF_Page* page, RenderArea* area, int, bool drawTitle, bool consolidate) {
    TABLE_PROLOGUE(4.0f);
    table.Add<CReportColumnApp>(1, section, Trunc((compact ? 4 : 2) * table.u - 40));
    // Unlike in RenderApplications, the risk column gets format 0 here instead of 1; the rest of
    // the table is built the same way.
    table.Add<CReportColumnRisk>(0, Tr("Risk", m_locale), 40);
    table.AddTraffic(compact);
    table.AddSessions(compact);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderTrafficByCategories(const std::string& section, CReportData* report,
                                                     HPDF_Doc document, HPDF_Page* page, RenderArea* area, int,
                                                     bool drawTitle, bool consolidate) {
    TABLE_PROLOGUE(4.0f);
    // The caption is a text of its own, because `section` is the longer "Traffic by Categories"
    // and serves as the heading.
    table.Add<CReportColumnAppCat>(3, Tr("Categories", m_locale), Trunc((compact ? 4 : 2) * table.u));
    table.AddTraffic(compact);
    table.AddSessions(compact);
    report->SetHeading(section);
    // Category rows have their own merge function; the other builders here call Consolidate.
    if (consolidate) ConsolidateCategoryRows(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

// The title and merge arguments are unnamed and ignored: this table is merged and drawn with its
// title whatever the caller asked for. RenderUsers does the same.
void CAppIdReportRenderer::RenderTrafficByRisk(const std::string& section, CReportData* report, HPDF_Doc document,
                                               HPDF_Page* page, RenderArea* area, int, bool, bool) {
    TABLE_PROLOGUE(4.0f);
    table.Add<CReportColumnRisk>(4, section, Trunc((compact ? 4 : 2) * table.u));
    table.AddTraffic(compact);
    table.AddSessions(compact);
    report->SetHeading(section);
    Consolidate(report);
    table.Draw(document, page, report, area, true, true);
}

void CAppIdReportRenderer::RenderUsers(const std::string& section, CReportData* report, HPDF_Doc document,
                                       HPDF_Page* page, RenderArea* area, int, bool, bool) {
    TABLE_PROLOGUE(4.0f);
    table.Add<CReportColumnUser>(0, section, Trunc((compact ? 4 : 2) * table.u));
    table.AddTraffic(compact);
    table.AddSessions(compact);
    report->SetHeading(section);
    Consolidate(report);
    table.Draw(document, page, report, area, true, true);
}

// Serves kinds 10, 11, 13, 21 and 64. For kind 64 the traffic column stays in the table with width
// 0 and the sessions are captioned "Count", so the normal form divides by 3 instead of 4: w = 510
// gives 340 for the name and 170 for the count.
void CAppIdReportRenderer::RenderTrafficList(const std::string& section, CReportData* report, HPDF_Doc document,
                                             HPDF_Page* page, RenderArea* area, int, bool drawTitle,
                                             bool consolidate) {
    if (report == nullptr) return;
    const bool compact = IsCompact(report);
    const bool botnets = report->GetKind() == 64;
    CTable table(*this, *page, compact ? 6.0f : (botnets ? 3.0f : 4.0f), false);
    table.Add<CReportColumnPlainText>(0, section, Trunc((compact ? 4 : 2) * table.u));
    table.Value(5, Tr("Traffic", m_locale), botnets ? 0 : Trunc(table.u), compact);
    table.Value(6, botnets ? Tr("Count", m_locale) : Tr("Sessions", m_locale), Trunc(table.u), compact);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderApplicationContext(const std::string& section, CReportData* report,
                                                    HPDF_Doc document, HPDF_Page* page, RenderArea* area, int,
                                                    bool drawTitle, bool consolidate) {
    TABLE_PROLOGUE(4.0f);
    table.Add<CReportColumnApp>(1, section, Trunc((compact ? 4 : 2) * table.u));
    table.AddTraffic(compact);
    table.AddSessions(compact);
    // Kinds 12 and 22 arrive with a heading from Render, which must survive, since `section` is
    // just the column caption for kind 22.
    TitleIfEmpty(report, section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderGeoLocations(const std::string& section, CReportData* report, HPDF_Doc document,
                                              HPDF_Page* page, RenderArea* area, int, bool drawTitle,
                                              bool consolidate) {
    TABLE_PROLOGUE(4.0f);
    table.Add<CReportColumnGeo>(2, section, Trunc((compact ? 4 : 2) * table.u));
    table.AddTraffic(compact);
    table.AddSessions(compact);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderMalware(const std::string& section, CReportData* report, HPDF_Doc document,
                                         HPDF_Page* page, RenderArea* area, int, bool drawTitle, bool consolidate) {
    if (report == nullptr) return;
    // There is no compact variant here; the shares 2 + 2 + 1 give the divisor 5.
    CTable table(*this, *page, 5.0f, false);
    table.Add<CReportColumnPlainText>(0, section, Trunc(2 * table.u));
    table.Add<CReportColumnPlainText>(0, Tr("Category", m_locale), Trunc(2 * table.u));
    table.Add<CReportColumnPercentage>(6, Tr("Count", m_locale), Trunc(table.u));
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderIntrusions(const std::string& section, CReportData* report, HPDF_Doc document,
                                            HPDF_Page* page, RenderArea* area, bool drawTitle, bool consolidate) {
    if (report == nullptr) return;
    const float w = HPDF_Page_GetWidth(*page) - m_marginLeft - m_marginRight - 30;
    // The unit is a quarter of what remains after 80, because the fixed parts of the columns add
    // up to 30 + 30 - 20 - 10 + 50 = 80 and the proportional parts to 4u. With w = 510, u is 107.5
    // and the widths are 30, 245, 87, 97 and 50. Changing one fixed width means changing the 80
    // too.
    CTable table(*this, *page, (w - 80) * 0.25f, true);
    table.Add<CReportColumnIpsSeverity>(0, Tr("Severity", m_locale), 30);
    table.Add<CReportColumnPlainText>(0, Tr("Name", m_locale), 30 + Trunc(2 * table.u));
    table.Add<CReportColumnPlainText>(0, Tr("Category", m_locale), Trunc(table.u) - 20);
    table.Add<CReportColumnUrlList>(0, Tr("CVE", m_locale), Trunc(table.u) - 10);
    table.Add<CReportColumnRightAlign>(6, Tr("Count", m_locale), 50);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderAdvancedThreats(const std::string& section, CReportData* report, HPDF_Doc document,
                                                 HPDF_Page* page, RenderArea* area, int, bool drawTitle,
                                                 bool consolidate) {
    if (report == nullptr) return;
    const float w = HPDF_Page_GetWidth(*page) - m_marginLeft - m_marginRight - 30;
    // The 50 and 40 taken off are the fixed count and risk columns. The 20 added to the file
    // column is taken from the origin column, so those two still sum to 2u.
    CTable table(*this, *page, (w - 50 - 40) / 5, true);
    table.Add<CReportColumnAtdSeverity>(0, Tr("Risk", m_locale), 40);
    table.Add<CReportColumnPlainText>(0, Tr("URL", m_locale), Trunc(table.u));
    table.Add<CReportColumnPlainText>(0, Tr("File", m_locale), Trunc(table.u) + 20);
    table.Add<CReportColumnFiletype>(0, Tr("File Type", m_locale), Trunc(table.u));
    table.Add<CReportColumnUrlList>(0, Tr("Origin", m_locale), Trunc(table.u) - 20);
    table.Add<CReportColumnRightAlign>(6, Tr("Count", m_locale), 50);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderApplicationProperties(const std::string& section, CReportData* report,
                                                       HPDF_Doc document, HPDF_Page* page, RenderArea* area, int,
                                                       bool drawTitle, bool consolidate) {
    if (report == nullptr) return;
    // The rank column is 20 wide here instead of 30, so the unit is computed from the page and not
    // from the table's w. A page 600 wide with margins of 30 gives 520 / 4 = 130, and 20 + 260 +
    // 130 + 130 fills the 540 between the margins.
    const float unit = (HPDF_Page_GetWidth(*page) - m_marginLeft - m_marginRight - 20) * 0.25f;
    CTable table(*this, *page, unit, true, 20);
    table.Add<CReportColumnAppProp>(0, section, Trunc(2 * table.u));
    table.AddTraffic(false);
    table.AddSessions(false);
    report->SetHeading(section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderFileContent(const std::string& section, CReportData* report, HPDF_Doc document,
                                             HPDF_Page* page, RenderArea* area, int, bool drawTitle,
                                             bool consolidate) {
    if (report == nullptr) return;
    // Two columns share the width, 2u for the name and u for the traffic, hence the divisor 3;
    // there is no sessions column.
    CTable table(*this, *page, 3.0f, false);
    table.Add<CReportColumnApp>(1, section, Trunc(2 * table.u));
    table.AddTraffic(false);
    // Kind 63 comes in headed "File Content Categories" while `section` is "File Content", so
    // overwriting the heading here would lose the difference from kind 62.
    TitleIfEmpty(report, section);
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

void CAppIdReportRenderer::RenderSpyware(const std::string& section, CReportData* report, HPDF_Doc document,
                                         HPDF_Page* page, RenderArea* area, int, bool drawTitle, bool consolidate) {
    if (report == nullptr) return;
    CTable table(*this, *page, 3.0f, false);
    table.Add<CReportColumnPlainText>(0, section, Trunc(table.u));
    table.Add<CReportColumnPlainText>(0, Tr("Category", m_locale), Trunc(table.u));
    table.Add<CReportColumnPercentage>(5, Tr("Traffic", m_locale), 0);
    table.Add<CReportColumnPercentage>(6, Tr("Count", m_locale), Trunc(table.u));
    // No heading is set in this builder: it relies on the "Detected Spyware" title that Render
    // stored, and `section` serves as the name column's caption. The traffic column has width 0,
    // so three columns of u fill w.
    if (consolidate) Consolidate(report);
    table.Draw(document, page, report, area, drawTitle, consolidate);
}

// Draws the first row large and blue and the later ones smaller and grey, then stores a heading
// made from the first two usable texts. Nothing is drawn, and area and heading stay as they were,
// when the report is null or empty or its first row is not a headline row.
void CAppIdReportRenderer::RenderHeadline(CReportData* report, HPDF_Doc document, HPDF_Page* page, RenderArea* area) {
    if (report == nullptr) return;
    const CReportData::RowList rows = report->GetItems();
    // Only headline rows have a text; without a first one nothing is drawn.
    if (rows.empty() || dynamic_cast<const CHeadlineReportDataItem*>(rows.front().get()) == nullptr) return;
    // PDF coordinates grow upwards, so this limit lies 10 above the incoming y, while the baseline
    // starts 10 below it.
    const float top = area->y + 10;
    area->y -= 10;
    const float size1 = static_cast<float>(m_fontSize + 4) * 1.4f;
    // At large sizes the first line would reach up to the header: it keeps below the area's top.
    const float ascent = static_cast<float>(HPDF_Font_GetAscent(m_font)) * size1 / 1000.0f;
    // For a font size of 16, size1 is 28; with an ascent of 900 per 1000 the text rises 25.2 above
    // its baseline, more than the 20 available, so the baseline drops to 15.2 below the incoming
    // y. At size 10 the rise is 17.6 and nothing moves.
    if (area->y + ascent > top) area->y = top - ascent;
    HPDF_Page_SetFontAndSize(*page, m_font, size1);
    SetFill255(*page, 38, 111, 183);
    HPDF_Page_BeginText(*page);
    const std::string first =
        GetHeadlineText(static_cast<const CHeadlineReportDataItem&>(*rows.front()), m_locale);
    // Long user texts are cut to the line, not run off the page.
    auto drawLine = [&](const std::string& text) {
        // Shortens a copy, so the heading built at the end still gets the full text. The width is
        // measured on the page, so font and size must be set there before a line is drawn.
        std::string shown = text;
        ShortenToWidth(shown, *page, area->width);
        TextOutUtf8(*page, area->x, area->y, shown);
    };
    drawLine(first);
    area->y -= size1 + 4;
    std::string second;
    bool isFirst = true;
    for (const CReportData::Row& row : rows) {
        if (isFirst) {
            isFirst = false;
            continue;
        }
        const auto* line = dynamic_cast<const CHeadlineReportDataItem*>(row.get());
        // Skipped before the page-break test, so a blank line or a row of another type takes no
        // space and cannot cause a new page.
        if (line == nullptr || IsBlankHeadlineLine(*line)) continue;
        if (m_marginBottom + 20 > area->y) {
            // A text object belongs to one page, so it is closed on the old page before AddPage
            // replaces *page and opened again on the new one. Only y is taken from the fresh area;
            // x and width stay the caller's.
            HPDF_Page_EndText(*page);
            RenderArea fresh;
            AddPage(document, page, &fresh);
            area->y = fresh.y;
            HPDF_Page_BeginText(*page);
        }
        // Font and colour are set again for each line, because a page added just above starts
        // without them.
        const float size2 = static_cast<float>(m_fontSize + 4);
        HPDF_Page_SetFontAndSize(*page, m_font, size2);
        SetFill255(*page, 111, 111, 111);
        const std::string text = GetHeadlineText(*line, m_locale);
        // Remembers the first later line that has content of its own, for the heading.
        if (second.empty() && !line->IsEmpty()) second = text;
        drawLine(text);
        area->y -= size2 + 4;
    }
    HPDF_Page_EndText(*page);
    // Puts back the normal font size and black, so that what is drawn next on this page does not
    // inherit the headline's look.
    HPDF_Page_SetFontAndSize(*page, m_font, static_cast<float>(m_fontSize));
    HPDF_Page_SetRGBFill(*page, 0, 0, 0);
    if (second.empty()) {
        report->SetHeading(first);
    } else {
        // The pattern goes through translation, so a language can change the order or the
        // separator: "Summary" and "May" give "Summary: May" by default.
        boost::locale::format title(TranslateReportMessage("combined headline", "{1}: {2}", m_locale));
        title % first % second;
        report->SetHeading(title.str(m_locale));
    }
}

namespace {

// Width and height are 0 when the image does not load, so callers can calculate with them without
// a check. Otherwise they are the image's size in pixels.
HPDF_Image LoadImageOrNull(HPDF_Doc document, const std::string& path, float& width, float& height) {
    width = height = 0;
    HPDF_Image image = LoadPdfImage(document, path);
    if (image != nullptr) {
        const HPDF_Point size = HPDF_Image_GetSize(image);
        width = size.x;
        height = size.y;
    }
    return image;
}

}  // namespace

// Draws the shaded box first, since later drawing covers earlier drawing, then the label and then
// the gauge with its marker. The rating is the text of the first row; without a row of the
// expected type nothing is drawn and the area does not move.
void CAppIdReportRenderer::RenderRiskRating(CReportData* report, HPDF_Doc document, HPDF_Page* page,
                                            RenderArea* area, int drawTitle) {
    if (report == nullptr) return;
    const CReportData::RowList rows = report->GetItems();
    const auto* first = rows.empty() ? nullptr : dynamic_cast<const CKVFReportDataItem*>(rows.front().get());
    if (first == nullptr) return;
    const std::string rating = first->GetText().CStr();
    const float y0 = area->y;

    HPDF_Image gauge = nullptr;
    HPDF_Image marker = nullptr;
    float bw = 0;
    float bh = 0;
    float mw = 0;
    float mh = 0;
    const std::string folder = GetIconFolder();
    // The rating names a file: only a plain decimal may reach the path.
    const bool plainRating = !rating.empty() && rating.find_first_not_of("0123456789.") == std::string::npos;
    // Without an icon folder both images stay null, and the box holds just the label.
    if (!folder.empty()) {
        gauge = LoadImageOrNull(document, folder + "/RiskIcons/bar.png", bw, bh);
        if (plainRating) marker = LoadImageOrNull(document, folder + "/RiskIcons/" + rating + ".png", mw, mh);
        // The fallback marker serves a rating that is no plain decimal as well as one that has no
        // image of its own.
        if (marker == nullptr) marker = LoadImageOrNull(document, folder + "/RiskIcons/0.0.png", mw, mh);
    }
    const float s = static_cast<float>(m_fontSize + 4);
    // The marker is shown at a third of its size: an image 60 high takes 20. Without a marker the
    // box shrinks to the label line.
    const float q = marker != nullptr ? mh / 3 : 0.0f;

    HPDF_Page_SetLineWidth(*page, 0.5f);
    SetFill255(*page, 246, 247, 251);
    HPDF_Page_SetRGBStroke(*page, 209.0f / 255, 226.0f / 255, 240.0f / 255);
    // The rectangle is given by its lower left corner, hence y0 less the height. The 14 is a
    // padding of 7 above and below: font size 10 and a marker 60 high give 14 + 20 + 14 = 48.
    HPDF_Page_Rectangle(*page, area->x, y0 - (s + q + 14), area->width, s + q + 14);
    HPDF_Page_FillStroke(*page);
    SetFill255(*page, 38, 111, 183);
    const float tx = area->x + 7;
    const float ty = y0 - s - 7;
    float labelEnd = tx;
    if (drawTitle != 0) {
        std::string line = drawTitle == 1 ? FormatReportMessage("Risk Rating: {1}", rating, m_locale)
                                          : FormatHeadlineContent(*report, m_locale);
        HPDF_Page_SetFontAndSize(*page, m_font, s);
        // Must follow the font change, because the width is measured with the page's current font.
        // Without a label labelEnd stays at tx, so the gauge below can keep its centred place.
        labelEnd = tx + TextWidthUtf8(*page, line);
        HPDF_Page_BeginText(*page);
        TextOutUtf8(*page, tx, ty, line);
        HPDF_Page_EndText(*page);
        area->y -= s + 4;
        HPDF_Page_SetFontAndSize(*page, m_font, static_cast<float>(m_fontSize));
    }
    if (gauge != nullptr && marker != nullptr) {
        // Images are placed by their lower edge. As mh / 6 is half the drawn marker height, the
        // marker ends up centred on the gauge's lower edge: for mh = 60 that edge is at ty - 12
        // and the marker runs from ty - 22 to ty - 2.
        const float by = ty - (mh / 6 + 2);
        float bx = tx + ((area->width - 14) - bw) * 0.5f;
        // A label that reaches the centred gauge (a large font, a wide face)
        // keeps its text visible: the gauge starts after it, narrowed to the
        // box when need be, with its proportions.
        const float gap = s * 0.5f;
        if (labelEnd + gap > bx) {
            bx = labelEnd + gap;
            const float room = area->x + area->width - 7 - bx;
            if (room < bw && room > 0) {
                // The height is scaled before bw is overwritten, because the ratio needs the old
                // width: 200 by 20 in a room of 150 becomes 150 by 15.
                bh *= room / bw;
                bw = room;
            }
        }
        HPDF_Page_DrawImage(*page, gauge, bx, by, bw, bh);
        const double value = std::atof(rating.c_str());
        // Ratings 1 to 4 span the gauge in three steps, less the marker's drawn width so that it
        // ends flush at 4. With bw = 200 and mw = 60 a step is (200 - 20) / 3 = 60: rating 1 sits
        // at 0, 2.5 at 90 and 4 at 180. It uses bw after any narrowing.
        const int step = static_cast<int>((bw - mw / 3) / 3);
        // Zero, which atof also returns for text that is no number, is kept at the gauge's start;
        // the formula would put it one step to the left.
        const float offset = value != 0 ? static_cast<float>((value - 1) * step) : 0.0f;
        HPDF_Page_DrawImage(*page, marker, bx + offset, by - q * 0.5f, mw / 3, q);
        area->y -= q + 4;
    }
    area->y -= m_gapAfterTable;
}

}  // namespace Renderers
