/*
 * Builds the appliance editor page from labels, adapter-wrapped fields and the test row, and keeps
 * it placed in the area its owner reports. The constructor makes the widgets first, then hands
 * plain pointers to them to the page logic, which decides what the events do. Two paths lead to a
 * new layout: a resized parent moves the panel, whose own size event arranges the rows, and the
 * logic's wait callback switches the test row between its idle and busy places.
 */
#include "gui/wx/ApplianceConfigPage.h"

#include "gui/wx/WxTexts.h"

#include "gui/logic/Texts.h"

#include <wx/valtext.h>

#include <algorithm>
#include <string>
#include <utility>

namespace gui {

namespace {

// The rows: label top, field top.
constexpr int kRowTops[][2] = {{30, 25}, {63, 58}, {96, 91}, {133, 128}, {166, 161}};
constexpr int kTestTop = 199;
constexpr int kMargin = 7;
constexpr int kLabelWidth = 140;
constexpr int kFieldOffset = 150;
constexpr int kFieldShrink = 160;
constexpr int kCancelWidth = 90;
constexpr int kBarHeight = 16;
// Field tops lie 33 pixels apart (a little more around the password).
constexpr int kRowPitch = 33;
constexpr int kRowGap = 5;

using guiwx::Label;

}  // namespace

// The order matters: the logic borrows the adapters and the wait pump, so they must exist before
// it, and the callbacks use m_logic, so they are bound after it. The panel starts hidden; nothing
// here shows it.
CApplianceConfigPage::CApplianceConfigPage(wxWindow* parent, std::function<wxRect()> area, IHeaderBand& header,
                                           IMessageBoxes& boxes, std::function<void()> setModified,
                                           ICollectorFactory& factory)
    : WxWindow(new wxPanel(parent, wxID_ANY)), m_area(std::move(area)) {
    wxPanel* panel = Panel();
    panel->SetBackgroundColour(*wxWHITE);
    panel->Hide();
    const ETextId labels[] = {ETextId::LabelApplianceType,    ETextId::LabelApplianceAddress,
                              ETextId::LabelApplianceLogin,   ETextId::LabelAppliancePassword,
                              ETextId::LabelApplianceTimeout, ETextId::LabelConnection};
    const int labelIds[] = {1004, 1003, 1008, 1009, 1015, 1040};
    // The first five labels stand in the same order as the field list in LayoutControls, which
    // pairs them by index. The sixth belongs to the connection kind and takes no part in the row
    // layout.
    for (int i = 0; i < 6; ++i) m_labels[i] = new wxStaticText(panel, labelIds[i], Label(labels[i]));
    m_type = std::make_unique<guiwx::WxComboBox>(panel, kIdType, false);
    m_connection = std::make_unique<guiwx::WxComboBox>(panel, kIdConnection, false);
    m_address = std::make_unique<guiwx::WxTextEdit>(panel, kIdAddress, guiwx::EEditKind::SingleLine, wxTE_PROCESS_ENTER);
    m_login = std::make_unique<guiwx::WxTextEdit>(panel, kIdLogin, guiwx::EEditKind::SingleLine, wxTE_PROCESS_ENTER);
    m_password =
        std::make_unique<guiwx::WxTextEdit>(panel, kIdPassword, guiwx::EEditKind::Password, wxTE_PROCESS_ENTER);
    // Enter in the time-out edit goes nowhere.
    m_timeout = std::make_unique<guiwx::WxTextEdit>(panel, kIdTimeout, guiwx::EEditKind::SingleLine, wxTE_PROCESS_ENTER);
    // The validator filters characters, not the size of the number they form.
    m_timeout->Widget()->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    m_test = std::make_unique<guiwx::WxButton>(panel, kIdTest, std::string(Text(ETextId::ButtonTestConnection)));
    m_progress = std::make_unique<guiwx::WxProgress>(panel, kIdProgress, wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_cancel = std::make_unique<guiwx::WxButton>(panel, kIdCancel, std::string(Text(ETextId::ButtonCancelWorker)));
    m_pump = std::make_unique<guiwx::WxWaitPump>(m_cancel->Widget());

    AppliancePageControls controls;
    controls.page = this;
    controls.type = m_type.get();
    controls.connection = m_connection.get();
    controls.address = m_address.get();
    controls.login = m_login.get();
    controls.password = m_password.get();
    controls.timeout = m_timeout.get();
    controls.test = m_test.get();
    controls.progress = m_progress.get();
    controls.cancel = m_cancel.get();
    m_logic = std::make_unique<CAppliancePageLogic>(controls, header, boxes, std::move(setModified), factory, *m_pump);
    m_logic->Init();
    m_labels[5]->Hide();  // the connection kind is never shown

    m_test->Widget()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnTestConnection(); });
    m_cancel->Widget()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnCancel(); });
    // The flag must be stored before the layout runs, because LayoutControls reads it to choose
    // the places of the test row.
    m_logic->SetWaitArrange([this](bool busy) {
        m_busy = busy;
        LayoutControls();
    });
    for (guiwx::WxTextEdit* edit : {m_address.get(), m_login.get(), m_password.get()}) {
        edit->Widget()->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { m_logic->OnTestConnection(); });
    }
    // A handler that does not skip the event counts as having handled it, so Enter travels no
    // further up the parents.
    m_timeout->Widget()->Bind(wxEVT_TEXT_ENTER, [](wxCommandEvent&) {});
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        LayoutControls();
    });
    // Skipping leaves the parent's own size handling in force; the page only listens in.
    parent->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FollowArea();
    });
    FollowArea();
    // While the area is still empty FollowArea leaves the panel's size alone, and no size event
    // need follow, so the rows are arranged once here.
    LayoutControls();
}

// Members die in reverse order of declaration, so m_logic goes before the pump and the controls it
// points at. Keep it declared after them.
CApplianceConfigPage::~CApplianceConfigPage() = default;

void CApplianceConfigPage::FollowArea() {
    wxWindow* page = Window();
    if (page == nullptr || !m_area) return;
    // Before the parent has its size the area is empty.
    const wxRect area = m_area();
    // A changed size raises the panel's size event, which arranges the controls; an empty area
    // keeps the last good place.
    if (area.width > 0 && area.height > 0) page->SetSize(area);
}

void CApplianceConfigPage::LayoutControls() {
    wxPanel* panel = Panel();
    // The logic is made after all the widgets, so once it is set everything the layout touches
    // exists.
    if (panel == nullptr || !m_logic) return;
    // Only the left edge and the width come from this rectangle; the row tops are measured from
    // the panel's own top edge.
    const wxRect rect = wxRect(wxPoint(0, 0), panel->GetClientSize()).Deflate(kMargin);
    // The rows keep their places while the toolkit's fields fit them; taller
    // fields push the rows below down, a longer label moves the fields right.
    wxWindow* fields[] = {m_type->Window(), m_address->Window(), m_login->Window(), m_password->Window(),
                          m_timeout->Window()};
    int fieldHeight = 0;
    int labelWidth = kLabelWidth;
    for (int row = 0; row < 5; ++row) {
        fieldHeight = std::max(fieldHeight, fields[row]->GetBestSize().y);
        labelWidth = std::max(labelWidth, m_labels[row]->GetBestSize().x);
    }
    // The extra pitch comes from the tallest field: at 24 pixels 24 + 5 - 33 is negative and the
    // rows stay put, at 34 it is 6 and each row moves 6 further than the one above.
    const int extra = std::max(0, fieldHeight + kRowGap - kRowPitch);
    const int fieldX = rect.x + labelWidth + (kFieldOffset - kLabelWidth);
    // With a panel 500 wide and labels at 140, the rectangle is 486 wide, the fields start at 157
    // and get 326, which leaves 10 free at the right. A narrow panel stops at 40, so the width
    // never turns negative.
    const int fieldWidth = std::max(rect.width - labelWidth - (kFieldShrink - kLabelWidth), 40);
    for (int row = 0; row < 5; ++row) {
        const int top = kRowTops[row][1] + row * extra;
        const int height = fields[row]->GetBestSize().y;
        fields[row]->SetSize(fieldX, top, fieldWidth, height);
        const int labelHeight = m_labels[row]->GetBestSize().y;
        m_labels[row]->SetSize(rect.x, top + (height - labelHeight) / 2, labelWidth, labelHeight);
    }
    // The connection row shares the type row; both stay hidden.
    m_connection->Window()->SetSize(fieldX, kRowTops[0][1], fieldWidth, m_connection->Window()->GetBestSize().y);
    // The test row follows five field rows and so takes five shares of the extra: with 6 it moves
    // from 199 to 229.
    const int testTop = kTestTop + 5 * extra;
    wxWindow* test = m_test->Window();
    const int height = test->GetBestSize().y;
    test->SetSize(fieldX, testTop, fieldWidth, height);
    // These places overlap, the bar across the whole row and Cancel over its right end. A running
    // test replaces them below.
    m_progress->Window()->SetSize(fieldX, testTop + (height - kBarHeight) / 2, fieldWidth, kBarHeight);
    m_cancel->Window()->SetSize(fieldX + fieldWidth - kCancelWidth, testTop, kCancelWidth, height);
    if (m_busy) {
        // The busy button, the bar and Cancel share the row; the empty label column is room to spare.
        auto* button = static_cast<wxButton*>(test);
        // The toolkit caches the best size; dropping it makes the next call measure the label the
        // button carries now.
        button->InvalidateBestSize();
        // The last argument is the label column with its gap, 150 at the least, offered as room to
        // the left of the fields. Cancel asks for its best width but not less than 90.
        const WaitRowPlaces row = PlaceWaitRow({fieldX, testTop, fieldWidth, height}, button->GetBestSize().x,
                                               std::max(kCancelWidth, m_cancel->Window()->GetBestSize().x),
                                               kBarHeight, fieldX - rect.x);
        test->SetSize(row.button.x, row.button.y, row.button.width, row.button.height);
        m_progress->Window()->SetSize(row.bar.x, row.bar.y, row.bar.width, row.bar.height);
        m_cancel->Window()->SetSize(row.cancel.x, row.cancel.y, row.cancel.width, row.cancel.height);
    }
}

}  // namespace gui
