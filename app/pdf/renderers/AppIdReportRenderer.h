#pragma once

// CAppIdReportRenderer: draws the statistics sub-reports of the application
// reports. Render picks, by the sub-report's kind, the section text and the
// title, translates them and hands the sub-report to the table builder of
// that kind; kinds it does not know draw nothing. The builders put a table
// renderer together on the spot (its columns by statistic; a compact layout
// without bars for the sub-reports of the application-risk report) or draw
// the headline lines and the risk-rating gauge themselves.
//
// Consolidate turns the raw statistics rows "key|counter1|counter2" into
// numbered table rows with names looked up by id and each counter paired
// with its total; every free text is made safe for the ';'-separated row.
// Derived renderers (security, VPN) override it and hand other kinds back.
//
// Used by the thread building the document; keeps no state between calls.

#include "pdf/FavIconPaths.h"
#include "pdf/renderers/ReportRenderer.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

class CT7AppDB;

namespace Renderers {

class CAppIdReportRenderer : public CReportRenderer {
public:
    bool Render(HPDF_Doc document, HPDF_Page* page, CReportData& report, RenderArea* area, int drawTitle,
                bool consolidate) override;
    // Nothing here; the security renderer draws its summaries.
    virtual bool RenderSummary(const std::string& section, CReportData* report, HPDF_Doc document, HPDF_Page* page,
                               RenderArea* area, int keyFormat, bool drawTitle, bool consolidate);
    // Rewrites the raw rows as table rows; nothing for null.
    virtual void Consolidate(CReportData* report);

    // The translated family of a malware name ("TR/x" -> "Trojan"); "Malware"
    // when there is no '/' or the prefix is unknown.
    std::string TranslateMalwareName(const std::string& name) const;

    // Lines longer than the area are cut with "..."; empty "prepared by" and
    // "for" lines are left out.
    void RenderHeadline(CReportData* report, HPDF_Doc document, HPDF_Page* page, RenderArea* area);
    // The gauge is centred in the box unless the label reaches it; then it
    // starts after the label, narrowed to the box when need be.
    void RenderRiskRating(CReportData* report, HPDF_Doc document, HPDF_Page* page, RenderArea* area, int drawTitle);

    using Builder = void (CAppIdReportRenderer::*)(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*,
                                                   RenderArea*, int, bool, bool);
    void RenderApplications(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderProtocols(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderTrafficByCategories(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool,
                                   bool);
    void RenderTrafficByRisk(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderUsers(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderTrafficList(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderApplicationContext(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool,
                                  bool);
    void RenderGeoLocations(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderMalware(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderIntrusions(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, bool, bool);
    void RenderAdvancedThreats(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool,
                               bool);
    void RenderApplicationProperties(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool,
                                     bool);
    void RenderFileContent(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);
    void RenderSpyware(const std::string&, CReportData*, HPDF_Doc, HPDF_Page*, RenderArea*, int, bool, bool);

private:
    void RenderIntrusionsBuilder(const std::string& section, CReportData* report, HPDF_Doc document,
                                 HPDF_Page* page, RenderArea* area, int, bool drawTitle, bool consolidate) {
        RenderIntrusions(section, report, document, page, area, drawTitle, consolidate);
    }
};

// The kinds' table rows of the application-category table.
void ConsolidateCategoryRows(CReportData* report);
// The application whose icon stands for `id`: the id itself, or the nearest
// ancestor whose icon file exists when its own does not.
int ResolveIconApplication(const CT7AppDB* database, int id, int iconsCached);

// ResolveIconApplication with its answers remembered: each distinct id is
// resolved once, and each record's icon file checked once, for as long as
// the database and the icons-from-cache flag stay the same (another pair
// starts afresh). Lives for one consolidation pass; not shared.
//
// Most applications of a long table have no icon of their own, and each
// failed open costs a few microseconds: once an icon folder has missed
// kListAfterMisses files, it is listed, and a name the listing lacks counts
// as missing without an open (a listed name is still opened). A file added
// to the folder during the pass may thus go unseen until the next one.
class CIconApplicationMemo {
public:
    static constexpr int kListAfterMisses = 32;

    int Resolve(const CT7AppDB* database, int id, int iconsCached);
    size_t FileChecks() const { return m_exists.size(); }
    // How many icon folders were listed.
    size_t FolderListings() const;

private:
    const CT7AppDB* m_database = nullptr;
    int m_iconsCached = 0;
    std::unordered_map<int, int> m_icons;    // id -> the application whose icon stands for it
    std::unordered_map<int, bool> m_exists;  // record id -> its icon file exists
    CFavIconPaths m_paths;

    struct Folder {
        int misses = 0;
        enum { Unlisted, Listed, Unreadable } state = Unlisted;
        std::unordered_set<std::string> names;
    };
    bool IconFileExists(const std::string& path);
    std::unordered_map<std::string, Folder> m_folders;  // by folder path
};
// (name, detail) of "name (detail)"; the detail's first byte upper-cased.
std::pair<std::string, std::string> SplitNameDetail(const std::string& text);
// A copy with every ';' as ',', so a name cannot split a table row.
std::string MakeKeySafe(const std::string& text);

}  // namespace Renderers
