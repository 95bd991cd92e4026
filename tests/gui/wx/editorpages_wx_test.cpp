// The delivery, layout and consolidation group pages inside the main dialog:
// driven through their widgets, Japanese texts surviving Save, a new read of
// the store and the reopened window, the folder and file dialogs, the
// controls where the pages' formulas put them, and a picture of each page.

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "core/ConsolidationConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DeliveryConfigItem.h"
#include "gui/wx/TabulonDialog.h"
#include "gui/wx/WxConsolidationPage.h"
#include "gui/wx/WxDeliveryPage.h"
#include "gui/wx/WxLayoutPage.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace guitest;
using gui::CConsolidationConfigPage;
using gui::CCustomizationConfigPage;
using gui::CDeliveryConfigPage;
using gui::CRegistryConfigStore;
using gui::CTabulonDialog;

// Narrow literals in UTF-8. Widget values are compared through utf8_string() and stored ones
// through CStr(), so the same bytes have to come back from the control, the configuration item and
// the store.
const char* const kJapaneseFilename = "週次レポート";
const char* const kJapaneseSubject = "週次レポート：東京本社";
// Three lines of text, so the e-mail edit and the store have to keep line breaks as well as
// Japanese characters.
const char* const kJapaneseText = "各位\n今週のレポートを添付します。\nよろしくお願いします。";
const char* const kJapaneseTitle = "月次セキュリティ報告書";

// The folder GTK's chooser `dialog` shows once it is on screen, through the
// GTK library wx has loaded; the chooser is photographed and hidden again.
std::string ChooserFolder(wxDirDialog* dialog) {
    using GetFolder = char* (*)(void*);
    using Widget = void (*)(void*);
    // RTLD_DEFAULT searches the libraries already in the process, so the test needs neither GTK
    // headers nor a link to GTK. The pointers are static and looked up once. A missing symbol
    // gives null, and the "(no GTK)" answer then fails the caller's comparison with a readable
    // reason.
    static const auto getFolder =
        reinterpret_cast<GetFolder>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    static const auto show = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_widget_show"));
    static const auto hide = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_widget_hide"));
    // GTK hands the folder name over to the caller, who has to release it with g_free, not with
    // free or delete.
    static const auto release = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "g_free"));
    if (getFolder == nullptr || show == nullptr || hide == nullptr || release == nullptr) return "(no GTK)";
    // The chooser is shown directly through its GTK handle, because the modal hook answers in
    // place of ShowModal and the dialog would otherwise not appear.
    show(dialog->GetHandle());
    std::string shown;
    // GTK fills the chooser in while its event loop runs, so the folder is asked for repeatedly;
    // null or empty means not yet. If the wait ends without a folder, `shown` stays empty and the
    // caller's comparison fails.
    wxdrive::SettleUntil([&] {
        char* folder = getFolder(dialog->GetHandle());
        shown = folder != nullptr ? folder : "";
        if (folder != nullptr) release(folder);
        return !shown.empty();
    });
    wxdrive::Settle(300);
    SaveScreenshot(*dialog, "page-delivery-browse");
    // Hidden before returning, so that the chooser does not stay on screen over the main dialog,
    // which is clicked and photographed afterwards.
    hide(dialog->GetHandle());
    return shown;
}

// The folder browser: checks the folder it opens on (when given), then
// answers with `path`, or cancels.
class ExpectDirDialog final : public wxExpectModalBase<wxDirDialog, ExpectDirDialog> {
public:
    // By default the dialog is accepted and its opening folder is not looked at; an empty
    // `opensOn` skips that check, and with it the picture. `path` is used only with wxID_OK.
    explicit ExpectDirDialog(std::string path, int answer = wxID_OK, std::string opensOn = {})
        : m_path(std::move(path)), m_answer(answer), m_opensOn(std::move(opensOn)) {}

protected:
    // wx calls this where the page's code calls ShowModal, and the value returned here is what
    // that call gives back to the page.
    int OnInvoked(wxDirDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage(), "Select Folder");
        if (!m_opensOn.empty()) {
            EXPECT_EQ(ChooserFolder(dialog), m_opensOn);
        }
        // GTK's own SetPath only moves the unshown chooser; the accepted
        // path is what the dialog keeps, as a click on "Select" leaves it.
        if (m_answer == wxID_OK) dialog->wxDirDialogBase::SetPath(guiwx::ToWx(m_path));
        return m_answer;
    }

private:
    std::string m_path;
    int m_answer;
    std::string m_opensOn;
};

// Answers the logo file dialog in the same way: it checks that the page asks for PNG files that
// exist, then accepts `path` or cancels. With wxID_CANCEL the path is not used and may be empty.
class FileAnswer final : public wxExpectModalBase<wxFileDialog, FileAnswer> {
public:
    FileAnswer(std::string path, int answer) : m_path(std::move(path)), m_answer(answer) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_EQ(dialog->GetWildcard(), "Supported Images (*.png)|*.png");
        EXPECT_NE(dialog->GetWindowStyle() & wxFD_FILE_MUST_EXIST, 0);
        if (m_answer == wxID_OK) {
            dialog->SetPath(guiwx::ToWx(m_path));
            // The chooser takes the file once it has read the folder.
            wxdrive::SettleUntil([dialog] { return !dialog->GetPath().empty(); }, 3000);
        }
        return m_answer;
    }

private:
    std::string m_path;
    int m_answer;
};

// The helpers reach the window through m_dialog at the time of the call, so after a second Open()
// they work on the new window. References a test took before that still belong to the earlier one,
// which is why the tests fetch page and items again after reopening.
class EditorPagesWxTest : public DialogTest {
protected:
    gui::CTemplatesPropertyPage& Templates() { return *m_dialog->GetTemplatesPage(); }
    CConfiguration& Configuration() { return *m_dialog->GetLogic().GetConfiguration(); }
    bool SaveEnabled() { return m_dialog->GetSaveButton()->IsEnabled(); }

    // A template because it works on each page class that offers Control(id). The id is printed
    // when the control is missing or is not a text control.
    template <typename Page>
    static wxTextCtrl& Edit(Page& page, int id) {
        auto* edit = dynamic_cast<wxTextCtrl*>(page.Control(id));
        EXPECT_NE(edit, nullptr) << id;
        return *edit;
    }
    template <typename Page>
    static wxChoice& Combo(Page& page, int id) {
        return *dynamic_cast<wxChoice*>(page.Control(id));
    }
    // Selects an entry as a user would. The search is case-sensitive, and an entry that is not in
    // the list stops the helper before the selection or the event.
    template <typename Page>
    static void Choose(Page& page, int id, const char* entry) {
        wxChoice& combo = Combo(page, id);
        const int index = combo.FindString(entry, true);
        ASSERT_NE(index, wxNOT_FOUND) << entry;
        // SetSelection sends no event, so the page would not notice the change; the wxEVT_CHOICE
        // below is built by hand and handled at once, with the source control and the index a
        // handler may ask for.
        combo.SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, combo.GetId());
        event.SetEventObject(&combo);
        event.SetInt(index);
        combo.GetEventHandler()->ProcessEvent(event);
        Pump();
    }
    // Types `text` at the end of the edit (Japanese is posted).
    static void Type(wxTextCtrl& edit, const std::string& text) {
        ASSERT_TRUE(wxdrive::TypeInto(edit, &edit, text)) << text;
        wxdrive::Settle(40);
    }
    static void Click(wxWindow* window) {
        // A failed ASSERT leaves this helper, not the test that called it; the test goes on and
        // reports its own failed checks too.
        ASSERT_NE(window, nullptr);
        wxdrive::ClickAt(window, wxRect(window->GetClientSize()));
    }
    // Every kept control stands where the page's formula puts it.
    template <typename Page, typename Formula>
    static void ExpectPlaced(Page& page, Formula formula, const std::vector<int>& ids) {
        // The formula is run again on the panel's present client size and the controls' natural
        // sizes. This proves that the widgets follow the formula, not that the formula itself is
        // right; at() throws if it gives no rectangle for an id.
        const wxSize client = page.Panel()->GetClientSize();
        const auto rects = formula({client.x, client.y}, [&page](int id) { return page.NaturalSize(id); });
        for (int id : ids) {
            wxWindow* window = page.Control(id);
            ASSERT_NE(window, nullptr) << id;
            const gui::CtlRect& want = rects.at(id);
            EXPECT_EQ(window->GetRect(), wxRect(want.x, want.y, want.width, want.height)) << "control " << id;
        }
    }
};

// The steps build on one another: browsing, typing a name, switching the type there and back, then
// saving. The values read back at the end are those left by the earlier steps, so moving one
// changes what the later checks see.
TEST_F(EditorPagesWxTest, FileDeliveryTakesAJapaneseNameAndABrowsedFolderThroughSave) {
    // Of this process: another test run may use its own at the same time.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tabulon-delivery-報告-" + std::to_string(getpid()));
    // The Japanese part of the folder's name takes non-ASCII characters through the browser's
    // answer, the edit, the delivery and the store, beside those in the file name.
    std::filesystem::create_directories(folder);
    CTabulonDialog& dialog = Open();
    dialog.SetSize(wxSize(900, 600));
    CDeliveryConfigItem& delivery = *Configuration().m_deliveries.at(0);
    // An ASSERT, because the controls checked below are those of a folder delivery.
    ASSERT_EQ(delivery.GetType(), kDeliveryTypeFolder);
    dialog.GetLogic().ShowConfigItem(&delivery);
    Pump();
    CDeliveryConfigPage& page = *Templates().DeliveryPage();
    ASSERT_TRUE(page.IsVisible());
    EXPECT_TRUE(page.Control(gui::kDlvFilename)->IsShown());
    EXPECT_TRUE(page.Control(gui::kDlvBrowse)->IsShown());
    EXPECT_FALSE(page.Control(gui::kDlvSender)->IsShown());
    EXPECT_FALSE(page.Control(gui::kDlvEmailText)->IsShown());
    EXPECT_EQ(Combo(page, gui::kDlvType).GetStringSelection(), "FILE");
    EXPECT_EQ(Edit(page, gui::kDlvFilename).GetValue(), "report");

    // The browser opens on the delivery's folder, not on GTK's "Recent";
    // cancelling it changes nothing.
    Edit(page, gui::kDlvFolder).SetValue(guiwx::ToWx(folder.parent_path().string()));
    Pump();
    // The edit above may already have enabled Save, so the state after cancelling is compared with
    // this one and not with a fixed value.
    const bool savedBefore = SaveEnabled();
    wxTEST_DIALOG(Click(page.Control(gui::kDlvBrowse)),
                  ExpectDirDialog("", wxID_CANCEL, folder.parent_path().string()));
    EXPECT_EQ(SaveEnabled(), savedBefore);
    const std::string before = delivery.GetDirectory().CStr();
    EXPECT_EQ(Edit(page, gui::kDlvFolder).GetValue().utf8_string(), before);

    // The second browse is accepted; no opening folder is given, so only the answer matters, and
    // it has to reach both the edit and the delivery.
    wxTEST_DIALOG(Click(page.Control(gui::kDlvBrowse)), ExpectDirDialog(folder.string()));
    EXPECT_EQ(Edit(page, gui::kDlvFolder).GetValue().utf8_string(), folder.string());
    EXPECT_EQ(std::string(delivery.GetDirectory().CStr()), folder.string());
    wxTextCtrl& filename = Edit(page, gui::kDlvFilename);
    // Type adds at the end, so without Clear the name would start with the "report" already there.
    filename.Clear();
    Type(filename, kJapaneseFilename);
    EXPECT_EQ(std::string(delivery.GetFilename().CStr()), kJapaneseFilename);
    EXPECT_TRUE(SaveEnabled());
    ExpectPlaced(page, gui::DeliveryPageLayout,
                 {gui::kDlvTypeLabel, gui::kDlvType, gui::kDlvFilenameLabel, gui::kDlvFilename, gui::kDlvFolder,
                  gui::kDlvBrowse});
    SaveScreenshot(dialog, "page-delivery-file");

    // Choosing "EMAIL" switches the controls and the row's icon, and back.
    wxListCtrl& list = *Templates().ListPane(gui::ETemplateKind::Delivery).ListView().Widget();
    // Kept for comparison: the test needs the icon to change and to come back, whatever its index
    // in the image list is.
    const int folderImage = Templates().ListPane(gui::ETemplateKind::Delivery).GetItemImage(0);
    Choose(page, gui::kDlvType, "EMAIL");
    EXPECT_EQ(delivery.GetType(), kDeliveryTypeEmail);
    EXPECT_TRUE(page.Control(gui::kDlvSender)->IsShown());
    EXPECT_FALSE(page.Control(gui::kDlvFilename)->IsShown());
    EXPECT_NE(Templates().ListPane(gui::ETemplateKind::Delivery).GetItemImage(0), folderImage);
    // Going to EMAIL and back must not lose the name or the folder, since the check after saving
    // expects both.
    Choose(page, gui::kDlvType, "FILE");
    EXPECT_EQ(delivery.GetType(), kDeliveryTypeFolder);
    EXPECT_EQ(Templates().ListPane(gui::ETemplateKind::Delivery).GetItemImage(0), folderImage);
    // Changing the type has to update the row in place; a second row would mean the delivery had
    // been added again.
    EXPECT_EQ(list.GetItemCount(), 1);

    dialog.GetLogic().OnSave();
    // Read anew from the store, so these checks do not depend on what the dialog still holds in
    // memory.
    auto stored = ReadBack();
    EXPECT_EQ(std::string(stored->m_deliveries.at(0)->GetFilename().CStr()), kJapaneseFilename);
    EXPECT_EQ(std::string(stored->m_deliveries.at(0)->GetDirectory().CStr()), folder.string());
    Open();
    m_dialog->GetLogic().ShowConfigItem(Configuration().m_deliveries.at(0).get());
    Pump();
    EXPECT_EQ(Edit(*Templates().DeliveryPage(), gui::kDlvFilename).GetValue().utf8_string(), kJapaneseFilename);
    std::filesystem::remove_all(folder);
}

TEST_F(EditorPagesWxTest, EmailDeliveryColoursItsAddressesAndKeepsJapaneseTextThroughSave) {
    {
        // The store is filled before Open(), so that the window starts with the second delivery in
        // its configuration.
        CRegistryConfigStore seed(TestKeys());
        auto configuration = seed.Read();
        auto mail = std::make_unique<CDeliveryConfigItem>();
        mail->SetDescription("Mail to the auditors");
        mail->SetType(kDeliveryTypeEmail);
        mail->SetSender(CBasicString("tabulon@example.com"));
        mail->SetSMTPServerAddress(CBasicString("mail.example.com"));
        // Starts unchecked, so the credentials are enabled at first and the single click further
        // down turns anonymous authentication on.
        mail->SetSMTPAnonymousAuth(false);
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_deliveries, 1, std::move(mail)));
        ASSERT_TRUE(seed.Write(*configuration));
    }
    CTabulonDialog& dialog = Open();
    dialog.SetSize(wxSize(900, 640));
    CDeliveryConfigItem& delivery = *Configuration().m_deliveries.at(1);
    dialog.GetLogic().ShowConfigItem(&delivery);
    Pump();
    CDeliveryConfigPage& page = *Templates().DeliveryPage();
    EXPECT_EQ(Combo(page, gui::kDlvType).GetStringSelection(), "EMAIL");
    EXPECT_FALSE(page.Control(gui::kDlvFilename)->IsShown());
    EXPECT_TRUE(page.Control(gui::kDlvEmailText)->IsShown());
    // The valid sender from the store is already green when the page is shown, without any typing.
    EXPECT_EQ(Edit(page, gui::kDlvSender).GetForegroundColour(), wxColour(0, 130, 0));

    // One valid recipient, then a second one still being typed: dark red, not stored.
    wxTextCtrl& recipients = Edit(page, gui::kDlvRecipients);
    Type(recipients, "audit@example.com");
    EXPECT_EQ(std::string(delivery.GetReceivers().CStr()), "audit@example.com");
    EXPECT_EQ(recipients.GetForegroundColour(), wxColour(0, 130, 0));
    Type(recipients, ";ops@");
    // "audit@example.com;" was valid on the way: the last valid text stays.
    EXPECT_EQ(std::string(delivery.GetReceivers().CStr()), "audit@example.com;");
    EXPECT_EQ(recipients.GetForegroundColour(), wxColour(130, 0, 0));

    Type(Edit(page, gui::kDlvSubject), kJapaneseSubject);
    Type(Edit(page, gui::kDlvEmailText), kJapaneseText);
    // Enter is a line break in the e-mail text, not the dialog's default button.
    wxTextCtrl& emailText = Edit(page, gui::kDlvEmailText);
    // Simulated keys go to the control with the focus, and Enter works at the insertion point, so
    // both are set first; the break then lands after the last line.
    FocusForKeys(dialog, emailText);
    emailText.SetInsertionPointEnd();
    wxdrive::PressKey(WXK_RETURN);
    wxdrive::Settle(100);
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(std::string(delivery.GetEmailText().CStr()), std::string(kJapaneseText) + "\n");
    // Takes off the one character Enter added, so that the text saved below equals the typed one
    // again.
    emailText.Remove(emailText.GetLastPosition() - 1, emailText.GetLastPosition());
    wxdrive::Settle(100);
    EXPECT_EQ(delivery.GetEmailSubject(), kJapaneseSubject);
    EXPECT_EQ(std::string(delivery.GetEmailText().CStr()), kJapaneseText);

    // Port: typed keys, read as a 32-bit number.
    wxTextCtrl& port = Edit(page, gui::kDlvPort);
    port.Clear();
    EXPECT_EQ(delivery.GetSMTPServerPort(), 0) << "an empty port reads as 0";
    Type(port, "587");
    EXPECT_EQ(delivery.GetSMTPServerPort(), 587);

    // Anonymous authentication greys the credentials; unchecked again, they take input.
    auto* anonymous = dynamic_cast<wxCheckBox*>(page.Control(gui::kDlvAnonymous));
    ASSERT_NE(anonymous, nullptr);
    EXPECT_TRUE(page.Control(gui::kDlvUserName)->IsEnabled());
    Click(anonymous);
    EXPECT_TRUE(delivery.GetSMTPAnonymousAuth());
    EXPECT_FALSE(page.Control(gui::kDlvUserName)->IsEnabled());
    EXPECT_FALSE(page.Control(gui::kDlvPassword)->IsEnabled());
    // The grey is checked as well as the disabled state, because the page has to set this
    // background colour too.
    EXPECT_EQ(page.Control(gui::kDlvUserName)->GetBackgroundColour(), wxColour(240, 240, 240));
    ExpectPlaced(page, gui::DeliveryPageLayout,
                 {gui::kDlvSender, gui::kDlvRecipients, gui::kDlvSubject, gui::kDlvEmailText, gui::kDlvServer,
                  gui::kDlvPortLabel, gui::kDlvPort, gui::kDlvUseTls, gui::kDlvAnonymous, gui::kDlvUserName,
                  gui::kDlvPassword});
    SaveScreenshot(dialog, "page-delivery-email");

    dialog.GetLogic().OnSave();
    auto stored = ReadBack();
    const CDeliveryConfigItem& read = *stored->m_deliveries.at(1);
    EXPECT_EQ(read.GetEmailSubject(), kJapaneseSubject);
    EXPECT_EQ(std::string(read.GetEmailText().CStr()), kJapaneseText);
    // The store gets the last valid recipients, not the text in the edit, which still ends in
    // "ops@" and is dark red.
    EXPECT_EQ(std::string(read.GetReceivers().CStr()), "audit@example.com;");
    EXPECT_EQ(read.GetSMTPServerPort(), 587);
    EXPECT_TRUE(read.GetSMTPAnonymousAuth());

    Open();
    m_dialog->GetLogic().ShowConfigItem(Configuration().m_deliveries.at(1).get());
    Pump();
    CDeliveryConfigPage& reopened = *Templates().DeliveryPage();
    EXPECT_EQ(Edit(reopened, gui::kDlvSubject).GetValue().utf8_string(), kJapaneseSubject);
    EXPECT_EQ(Edit(reopened, gui::kDlvEmailText).GetValue().utf8_string(), kJapaneseText);
    // The greying also has to follow from the stored setting when the page is filled, not just
    // from a click on the check box.
    EXPECT_FALSE(reopened.Control(gui::kDlvPassword)->IsEnabled());
}

TEST_F(EditorPagesWxTest, LayoutPageStoresTitleLogoPageSizeAndSpunFontSize) {
    // A real file, because the dialog asks for existing files and FileAnswer waits until GTK's
    // chooser reports the path.
    const std::string logo = std::string(TABULON_PROGRAM_DIR) + "/velt_logo.png";
    CTabulonDialog& dialog = Open();
    dialog.SetSize(wxSize(900, 600));
    CCustomizationConfigItem& layout = *Configuration().m_layouts.at(0);
    // Set before the item is shown, so that the page starts from 31, one step below the upper
    // limit the spin clicks test.
    layout.SetFontSize(31);
    dialog.GetLogic().ShowConfigItem(&layout);
    Pump();
    CCustomizationConfigPage& page = *Templates().LayoutPage();
    ASSERT_TRUE(page.IsVisible());
    EXPECT_EQ(Combo(page, gui::kLayPageSize).GetStringSelection(), "A4");
    EXPECT_EQ(Combo(page, gui::kLayLanguage).GetStringSelection(), "English");
    const wxChoice& fonts = Combo(page, gui::kLayFont);
    // Counted from the end, so the check does not depend on how many faces come before it.
    EXPECT_EQ(fonts.GetString(fonts.GetCount() - 1), "Times-BoldItalic");
    EXPECT_GT(fonts.GetCount(), 12u) << "the embeddable faces come first";

    wxTextCtrl& title = Edit(page, gui::kLayTitle);
    title.Clear();
    Type(title, kJapaneseTitle);
    EXPECT_EQ(std::string(layout.GetReportTitle().CStr()), kJapaneseTitle);

    // Cancelling the file dialog changes nothing; choosing a file stores its path.
    const std::string before = layout.GetTitleImage().CStr();
    wxTEST_DIALOG(Click(page.Control(gui::kLayFrontLogoButton)), FileAnswer("", wxID_CANCEL));
    EXPECT_EQ(std::string(layout.GetTitleImage().CStr()), before);
    wxTEST_DIALOG(Click(page.Control(gui::kLayFrontLogoButton)), FileAnswer(logo, wxID_OK));
    EXPECT_EQ(Edit(page, gui::kLayFrontLogo).GetValue().utf8_string(), logo);
    EXPECT_EQ(std::string(layout.GetTitleImage().CStr()), logo);

    Choose(page, gui::kLayPageSize, "Letter");
    // The page size is stored as a number, with 0 for "Letter", and the language below as the code
    // "ja", not as the name in the list.
    EXPECT_EQ(layout.GetPageSize(), 0);
    Choose(page, gui::kLayLanguage, "Japanese");
    EXPECT_EQ(layout.GetLanguage(), "ja");

    // Two steps up from 31 stop at 32. GTK draws the spin's "-" and "+" side by side.
    wxWindow* spin = page.Control(gui::kLaySpin);
    const wxSize spinSize = spin->GetClientSize();
    // The right half is "+", the left half "-". With a client width of 60, `up` covers x from 30
    // to 59 and `down` x from 0 to 29.
    const wxRect up(spinSize.x / 2, 0, spinSize.x / 2, spinSize.y);
    const wxRect down(0, 0, spinSize.x / 2, spinSize.y);
    for (int i = 0; i < 2; ++i) {
        wxdrive::ClickAt(spin, up);
        wxdrive::Settle(300);  // two clicks in a row would be a double click
    }
    EXPECT_EQ(layout.GetFontSize(), 32);
    EXPECT_EQ(Edit(page, gui::kLayFontSize).GetValue(), "32");
    // One step down from 32 has to give 31. Had the second click up been counted beyond the limit,
    // the size would still be 32 here.
    wxdrive::ClickAt(spin, down);
    EXPECT_EQ(layout.GetFontSize(), 31);
    EXPECT_TRUE(SaveEnabled());

    ExpectPlaced(page, gui::LayoutPageLayout,
                 {gui::kLayTitleLabel, gui::kLayTitle, gui::kLayFrontLogo, gui::kLayFrontLogoButton,
                  gui::kLayHeaderLogo, gui::kLayHeaderLogoButton, gui::kLayPageSize, gui::kLayFont,
                  gui::kLayFontSize, gui::kLaySpin, gui::kLayLanguageLabel, gui::kLayLanguage});
    SaveScreenshot(dialog, "page-layout");

    dialog.GetLogic().OnSave();
    auto stored = ReadBack();
    const CCustomizationConfigItem& read = *stored->m_layouts.at(0);
    EXPECT_EQ(std::string(read.GetReportTitle().CStr()), kJapaneseTitle);
    EXPECT_EQ(std::string(read.GetTitleImage().CStr()), logo);
    EXPECT_EQ(read.GetPageSize(), 0);
    EXPECT_EQ(read.GetFontSize(), 31);
    EXPECT_EQ(read.GetLanguage(), "ja");
    Open();
    m_dialog->GetLogic().ShowConfigItem(Configuration().m_layouts.at(0).get());
    Pump();
    CCustomizationConfigPage& reopened = *Templates().LayoutPage();
    EXPECT_EQ(Edit(reopened, gui::kLayTitle).GetValue().utf8_string(), kJapaneseTitle);
    EXPECT_EQ(Combo(reopened, gui::kLayPageSize).GetStringSelection(), "Letter");
    EXPECT_EQ(Combo(reopened, gui::kLayLanguage).GetStringSelection(), "Japanese");
}

// The use counts are compared with values read just before a move, so the test does not depend on
// how many other items use the appliances.
TEST_F(EditorPagesWxTest, GroupPageMovesAppliancesWithTheirUseCounts) {
    {
        CRegistryConfigStore seed(TestKeys());
        auto configuration = seed.Read();
        for (int32_t id : {1, 2}) {
            auto appliance = std::make_unique<CApplianceConfigItem>();
            appliance->SetDescription(id == 1 ? "大阪支社" : "Firewall Nagoya");
            appliance->SetId(CBasicString("%d", id));
            ASSERT_TRUE(CConfiguration::Insert(configuration->m_appliances, id, std::move(appliance)));
        }
        auto group = std::make_unique<CConsolidationConfigItem>();
        group->SetDescription("All branches");
        // The group gets a plain pointer to an appliance the configuration owns, so the appliances
        // are inserted first and looked up there.
        group->AddAppliance(configuration->m_appliances.at(2).get());
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_consolidations, 65535, std::move(group)));
        ASSERT_TRUE(seed.Write(*configuration));
    }
    CTabulonDialog& dialog = Open();
    dialog.SetSize(wxSize(900, 600));
    CConsolidationConfigItem& group = *Configuration().m_consolidations.at(65535);
    dialog.GetLogic().ShowConfigItem(&group);
    Pump();
    CConsolidationConfigPage& page = *Templates().ConsolidationPage();
    ASSERT_TRUE(page.IsVisible());
    wxListCtrl& available = *page.AvailableList().Widget();
    wxListCtrl& members = *page.MemberList().Widget();
    // Three appliances in all: the one already stored and the two added here. Nagoya is a member
    // of the group and so is missing from the available list, which leaves 2 and 1.
    ASSERT_EQ(available.GetItemCount(), 2);
    EXPECT_EQ(available.GetItemText(0).utf8_string(), kStoredName);
    EXPECT_EQ(available.GetItemText(1).utf8_string(), "大阪支社");
    ASSERT_EQ(members.GetItemCount(), 1);
    EXPECT_EQ(members.GetItemText(0).utf8_string(), "Firewall Nagoya");

    // Taken from the open dialog's configuration; the objects seeded above were separate ones, and
    // their counts would not follow the clicks.
    CApplianceConfigItem& osaka = *Configuration().m_appliances.at(1);
    const int32_t count = osaka.GetUseCount();
    wxRect row;
    ASSERT_TRUE(available.GetItemRect(1, row));
    // The click selects Osaka's row, and Add then moves the selected row: available goes from 2 to
    // 1, members from 1 to 2, with the new one last.
    wxdrive::ClickAt(&available, row);
    Click(page.Control(gui::kGrpAdd));
    EXPECT_EQ(osaka.GetUseCount(), count + 1);
    ASSERT_EQ(members.GetItemCount(), 2);
    EXPECT_EQ(members.GetItemText(1).utf8_string(), "大阪支社");
    EXPECT_EQ(available.GetItemCount(), 1);
    EXPECT_TRUE(SaveEnabled());
    ExpectPlaced(page, gui::ConsolidationPageLayout,
                 {gui::kGrpAvailableLabel, gui::kGrpMembersLabel, gui::kGrpAvailable, gui::kGrpMembers, gui::kGrpAdd,
                  gui::kGrpRemove});
    SaveScreenshot(dialog, "page-group");

    // Removing gives the count back.
    CApplianceConfigItem& nagoya = *Configuration().m_appliances.at(2);
    // This count includes the group's own use, so removing the appliance gives one less and adding
    // it again below has to restore exactly this value.
    const int32_t nagoyaCount = nagoya.GetUseCount();
    ASSERT_TRUE(members.GetItemRect(0, row));
    wxdrive::ClickAt(&members, row);
    Click(page.Control(gui::kGrpRemove));
    EXPECT_EQ(nagoya.GetUseCount(), nagoyaCount - 1);
    EXPECT_EQ(members.GetItemCount(), 1);
    EXPECT_EQ(available.GetItemText(available.GetItemCount() - 1).utf8_string(), "Firewall Nagoya");

    // A double click on an available row adds it at the end of the group.
    const int last = available.GetItemCount() - 1;
    ASSERT_TRUE(available.GetItemRect(last, row));
    available.GetParent()->Raise();
    wxUIActionSimulator mouse;
    // The simulator works in screen coordinates while GetItemRect gives those of the list, so the
    // middle of the row is converted.
    mouse.MouseMove(available.ClientToScreen(row.GetPosition() + wxSize(row.width / 2, row.height / 2)));
    // Lets the pointer's move be handled before the double click, so that the click arrives on the
    // row.
    wxdrive::Settle(30);
    mouse.MouseDblClick();
    // The wait has to succeed before row 1 is read, hence the ASSERT.
    ASSERT_TRUE(wxdrive::SettleUntil([&members] { return members.GetItemCount() == 2; }));
    EXPECT_EQ(members.GetItemText(1).utf8_string(), "Firewall Nagoya");
    EXPECT_EQ(nagoya.GetUseCount(), nagoyaCount);
    // The group item itself has to hold both appliances, not just the list that shows them.
    EXPECT_EQ(group.GetMembers().size(), 2u);
}

}  // namespace
