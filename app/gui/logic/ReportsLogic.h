#pragma once

// The Reports tab's decisions: the list of reports (the configuration's
// documents, "Description" and "ID", ascending id), creating, duplicating,
// renaming and deleting them, the header band that names the selected
// report, and handing the selected report to the report editor page.

#include "core/Configuration.h"
#include "gui/logic/MainDialogLayout.h"
#include "gui/logic/PanePorts.h"
#include "gui/logic/Ports.h"
#include "gui/logic/ReportEditorLogic.h"

#include <functional>
#include <optional>
#include <string>

namespace gui {

// Where the tab's controls go in the client rectangle `client`.
struct ReportsTabPlacement {
    Rect band;         // dark blue band above the list, with "Reports:"
    Rect label;
    Rect createIcon;
    Rect deleteIcon;
    Rect list;
    int idColumnWidth = 55;  // "Description" takes the rest of the rows' width
    Rect line;         // the vertical line
    Rect header;       // band over the editor page, with the report's name
    Rect headerText;
    Rect editor;
};
ReportsTabPlacement PlaceReportsTab(const Rect& client);

struct ReportsTabControls {
    IListView& reports;
    IHeaderBand& header;
    IWindow& editorWindow;  // the report editor page's window
};

class CReportsLogic final : public IListViewEvents, public IWindowEvents, public IItemPaneEvents {
public:
    CReportsLogic(ReportsTabControls controls, CReportEditorLogic& editor, IMessageBoxes& boxes, IPopupMenus& menus,
                  std::function<void()> setModified);
    CReportsLogic(const CReportsLogic&) = delete;
    CReportsLogic& operator=(const CReportsLogic&) = delete;

    // The main dialog's configuration; the list is filled from it.
    void SetConfiguration(CConfiguration* configuration);
    void RefreshReportList();

    // The smallest id from 0 on that no report uses.
    int32_t NewId() const;

    void OnCreateReport();
    void OnDuplicateReport();
    // Without a question; refused while the report is referenced.
    void OnDeleteReport();
    MenuModel ContextMenu() const;

    // The tab page was shown (true) or hidden.
    void OnShown(bool shown) override;
    void OnItemChanged(int row, unsigned oldState, unsigned newState) override;
    bool OnEndLabelEdit(int row, const std::optional<std::string>& text) override;
    // The list's keys and right click, and the two icons.
    void OnKeyDown(int key) override;
    void OnRightClick(Point screen) override;
    void OnCreateClicked() override { OnCreateReport(); }
    void OnDeleteClicked() override { OnDeleteReport(); }

private:
    bool HasSelection() const { return m_controls.reports.GetNextSelected(-1) >= 0; }
    CDocumentConfigItem* DocumentAtMark() const;
    void InsertNew(int32_t id, std::unique_ptr<CDocumentConfigItem> report);
    void StartRename();
    void Modified();

    ReportsTabControls m_controls;
    CReportEditorLogic& m_editor;
    IMessageBoxes& m_boxes;
    IPopupMenus& m_menus;
    std::function<void()> m_setModified;
    CConfiguration* m_pConfiguration = nullptr;
};

}  // namespace gui
