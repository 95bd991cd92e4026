/*
 * Adapts small wx widgets and popup menus to the gui interfaces, so that page logic need not know
 * wx. Widget events are skipped on to wx and then passed to the bound listener, if there is one.
 * WxComboBox counts its own changes to keep them from the listener, WxProgress holds the true
 * position and copies it to the gauge, and WxPopupMenus translates wx ids back to commands. Calls
 * on an adapter whose widget is gone mostly do nothing or return an empty value.
 */
#include "gui/wx/WxControls.h"

#include "gui/wx/WxPaneImages.h"

#include <wx/choice.h>
#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>

#include <dlfcn.h>

namespace guiwx {

// ---- combo box

namespace {

// A list to choose from is a plain drop-down (no text cursor, no typing); a
// box that also takes typing is a combo box with its entry.
wxControlWithItems* MakeComboWidget(wxWindow* parent, wxWindowID id, bool editable, long style) {
    if (!editable) return new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, style);
    return new wxComboBox(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, style);
}

}  // namespace

WxComboBox::WxComboBox(wxWindow* parent, wxWindowID id, bool editable, long style)
    : WxWindow(MakeComboWidget(parent, id, editable, style)), m_editable(editable) {
    const auto selected = [this](wxCommandEvent& event) {
        event.Skip();
        // m_fromCode is above zero while this class changes the widget itself, so filling the list
        // or setting a selection from code is not reported as a user's choice.
        if (m_fromCode == 0 && m_comboEvents != nullptr) m_comboEvents->OnSelChange();
    };
    if (m_editable) {
        Listen(Widget(), wxEVT_COMBOBOX, selected);
        Listen(Widget(), wxEVT_TEXT, [this](wxCommandEvent& event) {
            event.Skip();
            // Choosing an entry also changes the text; that is a selection change only.
            if (m_fromCode == 0 && m_comboEvents != nullptr && Widget()->GetSelection() == wxNOT_FOUND) {
                m_comboEvents->OnEditChange();
            }
        });
    } else {
        Listen(Widget(), wxEVT_CHOICE, selected);
    }
}

int WxComboBox::InsertString(int index, const std::string& text) {
    wxControlWithItems* combo = Widget();
    if (combo == nullptr) return -1;
    // An index out of range appends: with 3 entries, both -1 and 7 become 3.
    if (index < 0 || index > GetCount()) index = GetCount();
    ++m_fromCode;
    const int at = combo->Insert(ToWx(text), static_cast<unsigned>(index));
    --m_fromCode;
    return at;
}

bool WxComboBox::DeleteString(int index) {
    // Valid also fails when the widget is gone, since GetCount is then 0, so Widget() needs no
    // null check of its own after it.
    if (!Valid(index)) return false;
    ++m_fromCode;
    Widget()->Delete(static_cast<unsigned>(index));
    --m_fromCode;
    return true;
}

void WxComboBox::ResetContent() {
    if (wxControlWithItems* combo = Widget()) {
        ++m_fromCode;
        combo->Clear();
        --m_fromCode;
    }
}

int WxComboBox::GetCount() const {
    const wxControlWithItems* combo = Widget();
    return combo != nullptr ? static_cast<int>(combo->GetCount()) : 0;
}

std::string WxComboBox::GetLBText(int index) const {
    return Valid(index) ? FromWx(Widget()->GetString(static_cast<unsigned>(index))) : std::string();
}

void WxComboBox::SetItemData(int index, std::intptr_t data) {
    // The number itself is stored in the pointer-sized client data. It is untyped data, which wx
    // does not delete.
    if (Valid(index)) Widget()->SetClientData(static_cast<unsigned>(index), reinterpret_cast<void*>(data));
}

std::intptr_t WxComboBox::GetItemData(int index) const {
    return Valid(index) ? reinterpret_cast<std::intptr_t>(Widget()->GetClientData(static_cast<unsigned>(index))) : 0;
}

int WxComboBox::GetCurSel() const {
    const wxControlWithItems* combo = Widget();
    // wxNOT_FOUND is -1, so no selection and no widget give the same answer.
    return combo != nullptr ? combo->GetSelection() : -1;
}

void WxComboBox::SetCurSel(int index) {
    wxControlWithItems* combo = Widget();
    if (combo == nullptr) return;
    ++m_fromCode;
    combo->SetSelection(Valid(index) ? index : wxNOT_FOUND);
    // Removing the selection can leave text in the entry, so an editable box is emptied as well.
    if (!Valid(index) && m_editable) EditableWidget()->ChangeValue(wxString());
    --m_fromCode;
}

void WxComboBox::SetText(const std::string& text) {
    wxComboBox* combo = EditableWidget();
    // A box that takes no typing has no EditableWidget, so the call leaves it unchanged.
    if (combo == nullptr) return;
    ++m_fromCode;
    combo->ChangeValue(ToWx(text));
    --m_fromCode;
}

std::string WxComboBox::GetText() const {
    // Without an entry field the text is that of the selected row; with no selection,
    // GetLBText(-1) gives an empty string.
    if (!m_editable) return GetLBText(GetCurSel());
    const wxComboBox* combo = EditableWidget();
    return combo != nullptr ? FromWx(combo->GetValue()) : std::string();
}

// ---- check box and radio button

namespace {
wxWindow* MakeCheck(wxWindow* parent, wxWindowID id, WxCheck::EKind kind, const std::string& text, long style) {
    if (kind == WxCheck::EKind::Radio) return new wxRadioButton(parent, id, ToWx(text), wxDefaultPosition, wxDefaultSize, style);
    return new wxCheckBox(parent, id, ToWx(text), wxDefaultPosition, wxDefaultSize, style);
}
}  // namespace

WxCheck::WxCheck(wxWindow* parent, wxWindowID id, EKind kind, const std::string& text, long style)
    : WxWindow(MakeCheck(parent, id, kind, text, style)), m_kind(kind) {
    // No m_fromCode guard as in WxComboBox is needed, because wx sends these events for the user's
    // clicks and not for SetValue.
    const auto clicked = [this](wxCommandEvent& event) {
        event.Skip();
        if (m_checkEvents != nullptr) m_checkEvents->OnClicked();
    };
    // wx sends the radio event for the button that becomes selected, not for the one that loses
    // the selection.
    if (kind == EKind::Radio) Listen(Window(), wxEVT_RADIOBUTTON, clicked);
    else Listen(Window(), wxEVT_CHECKBOX, clicked);
}

void WxCheck::SetCheck(bool checked) {
    wxWindow* window = Window();
    if (window == nullptr) return;
    // Neither sends a click event.
    if (m_kind == EKind::Radio) static_cast<wxRadioButton*>(window)->SetValue(checked);
    else static_cast<wxCheckBox*>(window)->SetValue(checked);
}

bool WxCheck::GetCheck() const {
    const wxWindow* window = Window();
    if (window == nullptr) return false;
    // m_kind must match the widget MakeCheck created, as it alone decides which cast is valid.
    if (m_kind == EKind::Radio) return static_cast<const wxRadioButton*>(window)->GetValue();
    return static_cast<const wxCheckBox*>(window)->GetValue();
}

void WxCheck::SetText(const std::string& text) {
    if (wxWindow* window = Window()) window->SetLabel(ToWx(text));
}

std::string WxCheck::GetText() const {
    const wxWindow* window = Window();
    return window != nullptr ? FromWx(window->GetLabel()) : std::string();
}

// ---- static text

WxStatic::WxStatic(wxWindow* parent, wxWindowID id, const std::string& text, long style)
    : WxWindow(new wxStaticText(parent, id, ToWx(text), wxDefaultPosition, wxDefaultSize, style)) {}

void WxStatic::SetText(const std::string& text) {
    // Mnemonics stay as in the texts ("&" marks one), as on Win32.
    if (wxStaticText* label = Widget()) label->SetLabel(ToWx(text));
}

std::string WxStatic::GetText() const {
    const wxStaticText* label = Widget();
    return label != nullptr ? FromWx(label->GetLabel()) : std::string();
}

void WxStatic::SetTextColour(gui::Rgb colour) {
    // Stored before the widget check, so GetTextColour gives the last colour set even when there
    // is no label.
    m_colour = colour;
    if (wxStaticText* label = Widget()) {
        label->SetForegroundColour(wxColour(colour.r, colour.g, colour.b));
        label->Refresh();
    }
}

// ---- header band

WxHeaderBand::WxHeaderBand(wxWindow* parent, wxWindowID id, const std::string& text)
    : WxWindow(new WxNoFocus<wxPanel>(parent, id, wxDefaultPosition, wxSize(-1, 20), wxFULL_REPAINT_ON_RESIZE)),
      m_text(text) {
    wxPanel* panel = Widget();
    // wxAutoBufferedPaintDC requires this style. It also stops wx from erasing the background
    // before each paint, which would flicker.
    panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    Listen(panel, wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPanel* widget = Widget();
        wxAutoBufferedPaintDC dc(widget);
        Draw(dc, widget->GetClientSize());
    });
}

void WxHeaderBand::SetText(const std::string& text) {
    // The panel has no label of its own; the repaint asked for by Refresh reads m_text.
    m_text = text;
    if (wxPanel* panel = Widget()) panel->Refresh();
}

// Fills the whole area first, then fits the bold text into what the child windows leave free. The
// font must be set before Ellipsize and GetTextExtent, which measure with it.
void WxHeaderBand::Draw(wxDC& dc, const wxSize& size) const {
    const auto& back = gui::kHeaderBandBackground;
    const auto& fore = gui::kHeaderBandText;
    dc.SetBrush(wxBrush(wxColour(back.r, back.g, back.b)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(wxPoint(0, 0), size);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(fore.r, fore.g, fore.b));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // The text ends short of the icons on the band, shortened with "..." when it is longer.
    int end = size.GetWidth() - 4;
    // On a band 200 wide, end starts at 196. Visible icons at x 160 and 180 bring it to 156, which
    // leaves 152 pixels for text that starts at x 4. Hidden icons take no room.
    if (const wxPanel* panel = Widget()) {
        for (const wxWindow* child : panel->GetChildren()) {
            if (child->IsShown()) end = std::min(end, child->GetPosition().x - 4);
        }
    }
    const wxString text =
        wxControl::Ellipsize(ToWx(m_text), dc, wxELLIPSIZE_END, std::max(end - 4, 0), wxELLIPSIZE_FLAGS_NONE);
    const wxSize extent = dc.GetTextExtent(text);
    // Centres the text vertically: a height of 14 in a band of 20 starts at y 3. Text taller than
    // the band starts at 0.
    dc.DrawText(text, 4, std::max(0, (size.GetHeight() - extent.GetHeight()) / 2));
}

// ---- progress bar

WxProgress::WxProgress(wxWindow* parent, wxWindowID id, long style)
    : WxWindow(new wxGauge(parent, id, 100, wxDefaultPosition, wxDefaultSize, style)) {
    // The timer is also the marquee's only state: IsMarquee and Update both ask whether it runs.
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (wxGauge* gauge = Widget()) gauge->Pulse();
    });
}

// Ends the ticks before the members and the base class go, since the handler uses this object.
WxProgress::~WxProgress() { m_timer.Stop(); }

void WxProgress::Update() {
    wxGauge* gauge = Widget();
    // While the marquee runs, new positions are only remembered, because writing a value would end
    // the pulsing display. SetMarquee(false) shows the latest one.
    if (gauge == nullptr || m_timer.IsRunning()) return;
    // With a range of 20 to 70 and position 30, the gauge gets range 50 and value 10. Equal bounds
    // would give a range of 0, so at least 1 is used.
    gauge->SetRange(std::max(1, m_upper - m_lower));
    gauge->SetValue(m_pos - m_lower);
}

void WxProgress::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // Pulls the position into the new range: 80 becomes 50 for 0 to 50. std::clamp needs ordered
    // bounds, so an upper bound below the lower one counts as equal to it here, while GetRange
    // still returns the pair as given.
    m_pos = std::clamp(m_pos, lower, std::max(lower, upper));
    Update();
}

int WxProgress::SetPos(int pos) {
    // Returns the position before the call, and stores the new one first because Update reads
    // m_pos.
    const int old = std::exchange(m_pos, std::clamp(pos, m_lower, std::max(m_lower, m_upper)));
    Update();
    return old;
}

// Takes effect at the next StepIt; the gauge is not touched.
int WxProgress::SetStep(int step) { return std::exchange(m_step, step); }

int WxProgress::StepIt() {
    // SteppedPos gets the bounds along with the step, so what happens at the end of the range is
    // decided there and not here.
    const int old = std::exchange(m_pos, gui::SteppedPos(m_pos, m_step, m_lower, m_upper));
    Update();
    return old;
}

void WxProgress::SetMarquee(bool on, int intervalMs) {
    if (on) {
        // The timer needs an interval above zero, so 0 or less becomes 1 ms. A call during a
        // running marquee restarts it with the new interval.
        m_timer.Start(std::max(1, intervalMs));
        // Pulses at once, so the bar moves without waiting for the first tick.
        if (wxGauge* gauge = Widget()) gauge->Pulse();
    } else {
        // Must come before Update, which returns early while the timer runs.
        m_timer.Stop();
        Update();
    }
}

// ---- popup menus

namespace {
// GTK 3 hides menu images unless each item asks to show its own; wx does not
// ask. One call into the GTK library wx has loaded, without GTK's headers.
void ShowItemBitmap(wxMenuItem* item) {
#ifdef __WXGTK__
    using AlwaysShow = void (*)(void*, int);
    // Looked up once and kept. Where the loaded libraries lack this function the pointer is null
    // and menus work without the request.
    static const auto alwaysShow =
        reinterpret_cast<AlwaysShow>(dlsym(RTLD_DEFAULT, "gtk_image_menu_item_set_always_show_image"));
    if (alwaysShow != nullptr && item->GetMenuItem() != nullptr) alwaysShow(item->GetMenuItem(), 1);
#else
    (void)item;
#endif
}

// An entry's text, shortened with "..." where an item name would make the
// menu as wide as the screen.
wxString EntryText(const std::string& text) {
    const wxString label = ToWx(text);
    // A text of exactly 60 characters stays whole; one of 61 keeps its first 57 and gets three
    // dots, 60 in all.
    if (label.length() <= WxPopupMenus::kMaxEntryChars) return label;
    return label.Left(WxPopupMenus::kMaxEntryChars - 3) + "...";
}

// Calls itself for submenus with the same commands map, so ids stay unique across the whole menu
// tree and one lookup in Track covers every level.
void AddEntries(wxMenu& menu, const std::vector<gui::MenuEntry>& entries, std::map<int, int>& commands,
                const std::string& pictureFolder) {
    for (const gui::MenuEntry& entry : entries) {
        if (entry.separator) {
            menu.AppendSeparator();
        } else if (!entry.submenu.empty()) {
            // AppendSubMenu passes the new menu to its parent, which deletes it.
            auto* submenu = new wxMenu;
            AddEntries(*submenu, entry.submenu, commands, pictureFolder);
            wxMenuItem* item = menu.AppendSubMenu(submenu, EntryText(entry.text));
            item->Enable(!entry.grayed);
        } else {
            // Ids count up from 1 as the map grows. For command A, a separator and a submenu with
            // B and C, they are 1, 2 and 3: separators and submenu titles take none.
            const int id = static_cast<int>(commands.size()) + 1;
            commands[id] = entry.id;
            auto* item = new wxMenuItem(&menu, id, EntryText(entry.text));
            // GTK takes a bitmap only before the item is in its menu.
            bool withBitmap = false;
            if (entry.bitmapId != 0 && !pictureFolder.empty()) {
                const wxBitmap bitmap = LoadMenuBitmap(pictureFolder, entry.bitmapId);
                if (bitmap.IsOk()) item->SetBitmap(bitmap);
                withBitmap = bitmap.IsOk();
            }
            menu.Append(item);
            // Needs the native GTK item, which wx creates in Append, so this cannot move up to
            // SetBitmap.
            if (withBitmap) ShowItemBitmap(item);
            item->Enable(!entry.grayed);
        }
    }
}
}  // namespace

// The caller owns the menu and must keep the map with it, as the chosen wx id means nothing
// without it.
WxPopupMenus::BuiltMenu WxPopupMenus::BuildMenu(const gui::MenuModel& model, const std::string& pictureFolder) {
    BuiltMenu built{std::make_unique<wxMenu>(), {}};
    AddEntries(*built.menu, model.entries, built.commands, pictureFolder);
    return built;
}

int WxPopupMenus::Track(const gui::MenuModel& model, gui::Point at) {
    // The weak reference turns null when the owner window is destroyed, and no menu is shown then.
    wxWindow* owner = m_owner.get();
    if (owner == nullptr) return 0;
    const BuiltMenu built = BuildMenu(model, m_pictureFolder);
    // The point comes in screen coordinates, but wx wants them relative to the owner. The call
    // returns only when the menu has closed.
    const int chosen = owner->GetPopupMenuSelectionFromUser(*built.menu, owner->ScreenToClient(wxPoint(at.x, at.y)));
    // A menu closed without a choice returns wxID_NONE, which is not in the map, so the result is
    // 0, the same as without an owner.
    const auto command = built.commands.find(chosen);
    return command != built.commands.end() ? command->second : 0;
}

}  // namespace guiwx
