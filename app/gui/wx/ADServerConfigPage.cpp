/*
 * Builds the Active Directory server page from wx widgets and hands them to CADServerPageLogic,
 * which does the page's work. The constructor creates and places the widgets, records their places
 * for the anchors, then makes the logic and connects the events to it. Clicks on the test button
 * go to the logic directly, while the end of a test comes back as a thread event on the panel.
 * Before the logic goes away it is told through OnDestroy, either when the panel is destroyed or
 * in the destructor.
 */
#include "gui/wx/ADServerConfigPage.h"

#include "gui/logic/AnchorLayout.h"
#include "gui/logic/Texts.h"

namespace guiwx {

namespace {

using namespace gui::adpage;

std::string Str(gui::ETextId id) { return std::string(gui::Text(id)); }

// The page as designed; the anchor table takes it from there.
const wxSize kDesign(440, 240);

}  // namespace

// The order of the steps matters: the anchors are captured after the controls have their design
// places, and the logic is made after the widgets, the client factory and the poster it is given.
// The page ends up hidden, at the place `area` gives.
CADServerConfigPage::CADServerConfigPage(wxWindow* holder, std::function<wxRect()> area, gui::IMessageBoxes& boxes,
                                         gui::IHeaderBand* header, std::function<void()> setModified,
                                         gui::IADClientFactory* clients)
    : WxWindow(new wxPanel(holder, wxID_ANY, wxPoint(0, 0), kDesign)), m_area(std::move(area)), m_holder(holder) {
    wxPanel* panel = Panel();
    panel->SetBackgroundColour(*wxWHITE);
    m_serverLabel = std::make_unique<WxStatic>(panel, kServerLabel, Str(gui::ETextId::ADLabelServer));
    m_server = std::make_unique<WxTextEdit>(panel, kServer, EEditKind::SingleLine);
    m_portLabel = std::make_unique<WxStatic>(panel, kPortLabel, Str(gui::ETextId::ADLabelPort));
    m_port = std::make_unique<WxTextEdit>(panel, kPort, EEditKind::SingleLine);
    m_useSSL = std::make_unique<WxCheck>(panel, kUseSSL, WxCheck::EKind::CheckBox, Str(gui::ETextId::ADUseSSL));
    m_userLabel = std::make_unique<WxStatic>(panel, kUserLabel, Str(gui::ETextId::ADLabelUsername));
    m_user = std::make_unique<WxTextEdit>(panel, kUser, EEditKind::SingleLine);
    m_passwordLabel = std::make_unique<WxStatic>(panel, kPasswordLabel, Str(gui::ETextId::ADLabelPassword));
    m_password = std::make_unique<WxTextEdit>(panel, kPassword, EEditKind::Password);
    m_test = std::make_unique<WxButton>(panel, kTest, Str(gui::ETextId::ADTestConnection));
    m_progress = std::make_unique<WxProgress>(panel, kProgress);

    // A control without a window is passed over.
    const auto place = [](WxWindow& control, int x, int y, int w, int h) {
        if (wxWindow* window = control.Window()) window->SetSize(x, y, w, h);
    };
    place(*m_serverLabel, 12, 18, 180, 20);
    place(*m_server, 200, 12, 228, 30);
    place(*m_portLabel, 12, 56, 180, 20);
    place(*m_port, 200, 50, 130, 30);
    place(*m_useSSL, 340, 54, 88, 22);
    place(*m_userLabel, 12, 94, 180, 20);
    place(*m_user, 200, 88, 228, 30);
    place(*m_passwordLabel, 12, 132, 180, 20);
    place(*m_password, 200, 126, 228, 30);
    // Under the edits and as wide as they are at this size, as on the appliance page; when the page
    // grows the button keeps its width and moves by half the growth, so it stays centred under them.
    place(*m_test, 200, 170, 228, 32);
    place(*m_progress, 12, 214, 416, 14);
    for (WxStatic* label : {m_serverLabel.get(), m_portLabel.get(), m_userLabel.get(), m_passwordLabel.get()}) {
        label->Widget()->SetBackgroundColour(*wxWHITE);
    }
    // No colour for the check box: GTK paints its indicator with it and the tick disappears.
    m_anchors.Capture(panel, std::begin(gui::kADServerPageAnchors), std::end(gui::kADServerPageAnchors),
                      {{kServerLabel, m_serverLabel->Window()},
                       {kServer, m_server->Window()},
                       {kPortLabel, m_portLabel->Window()},
                       {kPort, m_port->Window()},
                       {kUseSSL, m_useSSL->Window()},
                       {kUserLabel, m_userLabel->Window()},
                       {kUser, m_user->Window()},
                       {kPasswordLabel, m_passwordLabel->Window()},
                       {kPassword, m_password->Window()},
                       {kTest, m_test->Window()},
                       {kProgress, m_progress->Window()}});
    // Skip lets the panel's own size handling go on as well.
    Listen(panel, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        m_anchors.Apply();
    });

    if (clients == nullptr) {
        // Kept in a member, not in a local, so that the factory is still there when a test is
        // started after the constructor has returned.
        m_ownClients = std::make_unique<gui::CADClientFactory>();
        clients = m_ownClients.get();
    }
    m_poster = std::make_unique<WxThreadPoster>(panel);
    gui::ADServerPageControls controls;
    controls.page = this;
    controls.server = m_server.get();
    controls.port = m_port.get();
    controls.useSSL = m_useSSL.get();
    controls.user = m_user.get();
    controls.password = m_password.get();
    controls.test = m_test.get();
    controls.progress = m_progress.get();
    controls.header = header;
    controls.setPortColour = [this](gui::Rgb colour) {
        // The logic may call this at any time it holds the controls, so the edit is looked up at
        // each call and a missing one is ignored.
        if (wxTextCtrl* edit = m_port->Widget()) {
            edit->SetForegroundColour(wxColour(colour.r, colour.g, colour.b));
            edit->Refresh();
        }
    };
    m_logic = std::make_unique<gui::CADServerPageLogic>(std::move(controls), boxes, *clients, *m_poster,
                                                        std::move(setModified));
    // Thread events are handled on the window thread, so OnTestDone may touch the controls. Events
    // with another id are left alone.
    Listen(panel, wxEVT_THREAD, [this](wxThreadEvent& event) {
        if (event.GetId() == gui::kMsgADTestDone && m_logic) m_logic->OnTestDone();
    });
    Listen(m_test->Widget(), wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnTestConnection(); });
    Listen(panel, wxEVT_DESTROY, [this, panel](wxWindowDestroyEvent& event) {
        event.Skip();
        // Destroy events of child windows travel up to the panel too; the comparison keeps the
        // loss of a single control from ending the logic.
        if (event.GetEventObject() == panel && m_logic) m_logic->OnDestroy();
    });
    if (holder != nullptr) {
        // The panel has no sizer here, so it follows the holder by asking for the area again at
        // each resize.
        Listen(holder, wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            Place();
        });
    }
    panel->Hide();
    Place();
}

// OnDestroy may have run already from the panel's destroy event, so the logic can get the call
// twice.
CADServerConfigPage::~CADServerConfigPage() {
    // The task posts to the panel: it ends before the logic and the poster go.
    if (m_logic) m_logic->OnDestroy();
    m_logic.reset();
}

// Does nothing once the panel is gone or when no area function was given. An area without width or
// height is skipped, and the panel keeps its last size until a usable one comes.
void CADServerConfigPage::Place() {
    wxWindow* panel = Window();
    if (panel == nullptr || !m_area) return;
    const wxRect area = m_area();
    if (area.width > 0 && area.height > 0) panel->SetSize(area);
}

// The type code is checked before the static_cast, which checks nothing itself. An item of another
// type reaches the logic as null, just like no item.
void CADServerConfigPage::LoadConfigItem(CConfigItem* item) {
    m_logic->LoadConfigItem(item != nullptr && item->GetTypeCode() == kConfigTypeADServer
                                ? static_cast<CADServerConfigItem*>(item)
                                : nullptr);
}

}  // namespace guiwx
