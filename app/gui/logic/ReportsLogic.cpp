/*
 * Keeps the rows of the report list in step with the m_documents map and carries user commands
 * from the list to that map, the header band and the report editor. The map owns the reports; a
 * row only holds a raw pointer as its item data, so the rows have to be rewritten after an erase
 * before that data is used again. Duplicate, delete and rename need a selected row but then act on
 * the row at the selection mark, which is a separate state. Create, duplicate, delete and refresh
 * return at once while no configuration is set.
 */
#include "gui/logic/ReportsLogic.h"

#include "gui/logic/InputLimits.h"

#include <charconv>
#include <cstring>
#include <iterator>

namespace gui {

namespace {

std::string Str(ETextId id) { return std::string(Text(id)); }

// Replaces the first "%s" by hand instead of formatting, so percent signs in a description stay
// plain text. With "Report: %s" and "Sales" the marker is found at 8 and the result is "Report:
// Sales"; a format without the marker comes back unchanged.
std::string HeaderOf(const std::string& description) {
    std::string text = Str(ETextId::ReportHeaderFormat);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, description);
    return text;
}

// Item data is an integer, so the pointer is stored as one and ReportOf reverses the cast. The row
// gains no ownership by this.
std::intptr_t DataOf(const CDocumentConfigItem* report) { return reinterpret_cast<std::intptr_t>(report); }
CDocumentConfigItem* ReportOf(std::intptr_t data) { return reinterpret_cast<CDocumentConfigItem*>(data); }

MenuEntry Entry(int id, ETextId text, bool grayed) {
    MenuEntry entry;
    entry.id = id;
    entry.text = Str(text);
    entry.grayed = grayed;
    return entry;
}

}  // namespace

// The left quarter holds the list and the rest the editor. A client rectangle of 0, 0, 800, 600
// gives q = 200: the list spans x 0 to 201, the vertical line stands at 206, and header and editor
// begin at 213.
ReportsTabPlacement PlaceReportsTab(const Rect& r) {
    const int q = (r.right - r.left) / 4;
    auto sized = [](int left, int top, int width, int height) { return Rect{left, top, left + width, top + height}; };
    ReportsTabPlacement p;
    p.band = sized(r.left, r.top, q - r.left, 20);
    p.label = sized(r.left + 3, r.top + 3, q - 2 - (r.left + 3), 15);
    // Counted back from q, so both icons stay at the band's right end when the width changes: with
    // q = 200 they cover 164 to 180 and 182 to 198.
    p.createIcon = sized(q - 36, r.top + 2, 16, 16);
    p.deleteIcon = sized(q - 18, r.top + 2, 16, 16);
    p.list = sized(r.left, r.top + 20, q + 1 - r.left, r.bottom - (r.top + 20));
    p.line = sized(q + 6, r.top, 1, r.bottom - r.top);
    const int x = q + 13;
    p.header = sized(x, r.top, r.right - x, 20);
    p.headerText = sized(x + 3, r.top + 3, r.right - 2 - (x + 3), 15);
    p.editor = sized(x, r.top + 26, r.right + 1 - x, r.bottom - (r.top + 26));
    return p;
}

CReportsLogic::CReportsLogic(ReportsTabControls controls, CReportEditorLogic& editor, IMessageBoxes& boxes,
                             IPopupMenus& menus, std::function<void()> setModified)
    : m_controls(controls), m_editor(editor), m_boxes(boxes), m_menus(menus), m_setModified(std::move(setModified)) {
    m_controls.reports.LimitLabelsToField(EField::DocumentDescription);
}

void CReportsLogic::Modified() {
    // Calling an empty std::function would throw, so a missing callback is skipped.
    if (m_setModified) m_setModified();
}

void CReportsLogic::SetConfiguration(CConfiguration* configuration) {
    m_pConfiguration = configuration;
    m_editor.SetConfiguration(configuration);
    RefreshReportList();
}

// Reuses the existing rows and only inserts or deletes the difference. The item data is rewritten
// along with the text, because after an insertion or deletion in the map a row can stand for
// another report.
void CReportsLogic::RefreshReportList() {
    if (m_pConfiguration == nullptr) return;
    IListView& list = m_controls.reports;
    const int n = list.GetItemCount();
    int i = 0;
    for (const auto& [id, report] : m_pConfiguration->m_documents) {
        const std::string description = report->GetDescription().CStr();
        if (i < n) {
            list.SetItemText(i, 0, description);
            list.SetItemData(i, DataOf(report.get()));
        } else {
            list.InsertItem(i, description, DataOf(report.get()));
        }
        list.SetItemText(i, 1, report->GetId().CStr());
        ++i;
    }
    // The index stays at i because the rows below move up after each deletion. With 5 rows and 3
    // reports, row 3 is deleted twice.
    for (int row = i; row < n; ++row) list.DeleteItem(i);
}

int32_t CReportsLogic::NewId() const {
    return m_pConfiguration != nullptr ? NextFreeId(m_pConfiguration->m_documents) : 0;
}

// The mark can be negative or lie past the last row, so it is checked before the item data is
// read; the result is then null.
CDocumentConfigItem* CReportsLogic::DocumentAtMark() const {
    const IListView& list = m_controls.reports;
    const int mark = list.GetSelectionMark();
    if (mark < 0 || mark >= list.GetItemCount()) return nullptr;
    return ReportOf(list.GetItemData(mark));
}

void CReportsLogic::InsertNew(int32_t id, std::unique_ptr<CDocumentConfigItem> report) {
    auto& map = m_pConfiguration->m_documents;
    // Taken before the move, since `report` is empty afterwards and the map owns the object.
    CDocumentConfigItem* raw = report.get();
    // A refused insertion adds no row and reports no change.
    if (!CConfiguration::Insert(map, id, std::move(report))) return;
    // Every id below the new one is taken, so this is row `id` too.
    const int position = static_cast<int>(std::distance(map.begin(), map.find(id)));
    IListView& list = m_controls.reports;
    // The ID column stays empty until the next refresh.
    const int row = list.InsertItem(position, raw->GetDescription().CStr(), DataOf(raw));
    // The row already carries its item data here, which OnItemChanged needs to find the report.
    list.SetItemState(row, kListItemSelected, kListItemSelected);
    // Set separately from the selection, because DocumentAtMark and StartRename read the mark.
    list.SetSelectionMark(row);
    list.EditLabel(row);
    Modified();
}

void CReportsLogic::OnCreateReport() {
    if (m_pConfiguration == nullptr) return;
    const int32_t id = NewId();
    auto report = std::make_unique<CDocumentConfigItem>();
    report->SetDescription(CBasicString(Str(ETextId::NewReport).c_str()));
    // The text repeats the map key in decimal; OnDeleteReport parses it to find the entry again.
    report->SetId(CBasicString("%d", id));
    InsertNew(id, std::move(report));
}

void CReportsLogic::OnDuplicateReport() {
    if (m_pConfiguration == nullptr || !HasSelection()) return;
    const CDocumentConfigItem* source = DocumentAtMark();
    if (source == nullptr) return;
    const int32_t id = NewId();
    // The copy counts everything it refers to once more.
    auto copy = std::make_unique<CDocumentConfigItem>(*source);
    // The prefix lengthens a text that may already fill its field, so the cut comes after joining
    // the two.
    copy->SetDescription(
        CBasicString(CutToField(EField::DocumentDescription, Str(ETextId::CopyPrefix) + source->GetDescription().CStr()).c_str()));
    // The copy still has the source's id text. Left so, a later delete would look up the source's
    // entry.
    copy->SetId(CBasicString("%d", id));
    InsertNew(id, std::move(copy));
}

void CReportsLogic::OnDeleteReport() {
    if (m_pConfiguration == nullptr || !HasSelection()) return;
    CDocumentConfigItem* report = DocumentAtMark();
    if (report == nullptr) return;
    // A report that is still in use stays in the map; the user gets a message instead.
    if (report->GetUseCount() != 0) {
        m_boxes.Show({Str(ETextId::ItemStillReferenced), Str(ETextId::Caption), EMsgButtons::Ok, EMsgIcon::Error});
        return;
    }
    // `text` points into this local copy, which therefore has to live until the number is parsed.
    const CBasicString idText = report->GetId();
    const char* text = idText.CStr();
    int32_t id = 0;
    // Text without a leading number sets an error and ends in map.end(). Parsing stops at the
    // first other character, so "12x" gives 12 and the pointer comparison below decides.
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), id);
    auto& map = m_pConfiguration->m_documents;
    const auto found = error == std::errc{} ? map.find(id) : map.end();
    bool erased = false;
    // Only the selected report itself, not another one filed under its id.
    if (found != map.end() && found->second.get() == report) {
        // The editor lets go of the report before it is destroyed.
        m_editor.LoadDocument(nullptr);
        m_controls.editorWindow.Show(false);
        map.erase(found);
        m_controls.header.SetText(Str(ETextId::NoReportSelected));
        erased = true;
    }
    RefreshReportList();
    if (erased) {
        // The rows moved up: a row left selected would show another report
        // without its editor, and a click on it would change nothing.
        IListView& list = m_controls.reports;
        for (int row = list.GetNextSelected(-1); row >= 0; row = list.GetNextSelected(row)) {
            list.SetItemState(row, 0, kListItemSelected);
        }
    }
    Modified();
}

// Creating is the one command that works without a selected row. The others are grayed by the same
// HasSelection test that their handlers repeat.
MenuModel CReportsLogic::ContextMenu() const {
    const bool none = !HasSelection();
    MenuModel menu;
    menu.entries.push_back(Entry(kCmdCreate, ETextId::MenuCreate, false));
    menu.entries.push_back(Entry(kCmdDelete, ETextId::MenuDelete, none));
    menu.entries.push_back(Entry(kCmdRename, ETextId::MenuRename, none));
    menu.entries.push_back(Entry(kCmdDuplicate, ETextId::MenuDuplicate, none));
    return menu;
}

void CReportsLogic::StartRename() {
    if (!HasSelection()) return;
    const int mark = m_controls.reports.GetSelectionMark();
    if (mark >= 0) m_controls.reports.EditLabel(mark);
}

void CReportsLogic::OnRightClick(Point screen) {
    switch (m_menus.Track(ContextMenu(), screen)) {
    case kCmdCreate: OnCreateReport(); break;
    case kCmdDelete: OnDeleteReport(); break;
    case kCmdDuplicate: OnDuplicateReport(); break;
    case kCmdRename: StartRename(); break;
    default: break;
    }
}

// The question belongs to the key alone: the menu and the delete icon go straight to
// OnDeleteReport.
void CReportsLogic::OnKeyDown(int key) {
    if (key == kKeyDelete) {
        const EMsgAnswer answer = m_boxes.Show(
            {Str(ETextId::QuestionDeleteItem), Str(ETextId::Caption), EMsgButtons::YesNo, EMsgIcon::Question});
        if (answer == EMsgAnswer::Yes) OnDeleteReport();
    } else if (key == kKeyF2) {
        StartRename();
    }
}

void CReportsLogic::OnShown(bool shown) {
    if (!shown) return;
    // The map may have changed while the tab was hidden, so the rows are renewed before their item
    // data is read below.
    RefreshReportList();
    m_editor.SetConfiguration(m_pConfiguration);
    IListView& list = m_controls.reports;
    const int mark = list.GetSelectionMark();
    if (HasSelection() && mark >= 0 && mark < list.GetItemCount()) {
        CDocumentConfigItem* report = ReportOf(list.GetItemData(mark));
        if (report != nullptr) {
            m_editor.LoadDocument(report);
        } else {
            m_editor.LoadDocument(nullptr);
            m_controls.editorWindow.Show(false);
        }
    } else if (list.GetItemCount() > 0) {
        // No report is loaded on this path; that is left to OnItemChanged when the row gains the
        // selection.
        list.SetItemState(0, kListItemSelected, kListItemSelected);
        list.SetSelectionMark(0);
    }
}

void CReportsLogic::OnItemChanged(int row, unsigned oldState, unsigned newState) {
    // A row that gains the selection; focus changes alone show nothing new.
    if ((newState & kListItemSelected) == 0 || (oldState & kListItemSelected) != 0) return;
    CDocumentConfigItem* report = ReportOf(m_controls.reports.GetItemData(row));
    if (report == nullptr) return;
    m_controls.header.SetText(HeaderOf(report->GetDescription().CStr()));
    // The editor gets the configuration first, then the report, and its window is shown last, so
    // it does not appear with the previous content.
    m_editor.SetConfiguration(m_pConfiguration);
    m_editor.LoadDocument(report);
    m_controls.editorWindow.Show(true);
}

// An empty optional means there is no text to take over, and false is returned with nothing
// changed.
bool CReportsLogic::OnEndLabelEdit(int row, const std::optional<std::string>& text) {
    if (!text) return false;
    IListView& list = m_controls.reports;
    CDocumentConfigItem* report = ReportOf(list.GetItemData(row));
    if (report == nullptr) return false;
    list.SetItemText(row, 0, *text);
    report->SetDescription(CBasicString(text->c_str()));
    m_controls.header.SetText(HeaderOf(*text));
    // Rewrites both columns of each row, which also fills the ID that InsertNew left empty.
    RefreshReportList();
    Modified();
    return true;
}

}  // namespace gui
