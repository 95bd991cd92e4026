// The report data rows in a grid of the test's own, driven through the real
// widgets: the time-span row's drop-down (its pick is committed before the
// list's close opens the time span dialog), the traffic type and the
// name-picking dialogs opened from their buttons, each photographed.

#include <wx/textctrl.h>

#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/wx/WxPropertyRows.h"
#include "gui/wx/WxReportRowDialogs.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/odcombo.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace guitest;
using wxdrive::Settle;
using wxdrive::SettleUntil;

// Runs `drive` on the next dialog of type D once its modal loop runs.
template <typename D>
class DriveDialog final : public wxModalDialogHook {
public:
    // The hook works from construction until destruction, so a test has to create it before the
    // click that opens the dialog. It must also outlive the dialog, because the queued call and
    // the timer use its members.
    explicit DriveDialog(std::function<void(D&)> drive) : m_drive(std::move(drive)) { Register(); }
    ~DriveDialog() override { Unregister(); }
    int Seen() const { return m_seen; }
    // Dialogs whose modal loop has ended.
    int Done() const { return m_done; }

protected:
    // wx calls this just before a dialog's modal loop starts. The drive cannot run here, as the
    // dialog is not up yet. It is queued on the dialog, so the modal loop itself picks it up and
    // the drive then runs inside that loop. Dialogs of other types pass through uncounted.
    int Enter(wxDialog* dialog) override {
        if (auto* typed = dynamic_cast<D*>(dialog)) {
            ++m_seen;
            // The queued call and the timer both run later, when the dialog may already be gone.
            // The weak reference turns null in that case, so neither touches a deleted window.
            wxWeakRef<wxDialog> weak(dialog);
            dialog->CallAfter([this, weak, typed] {
                if (!weak) return;
                Settle(200);
                m_drive(*typed);
                // A drive that failed half-way must not leave the test
                // waiting on an open dialog.
                m_rescue.Bind(wxEVT_TIMER, [weak](wxTimerEvent&) {
                    if (weak && weak->IsModal()) {
                        ADD_FAILURE() << "the dialog was still open after its drive";
                        weak->EndModal(wxID_CANCEL);
                    }
                });
                // The timer starts after the drive returns. If the drive pressed OK, Cancel or
                // Esc, the dialog is no longer modal by then and the handler does nothing.
                // Otherwise it records a failure and cancels the dialog, so that ShowModal returns
                // to its caller.
                m_rescue.StartOnce(3000);
            });
        }
        // wxID_NONE lets the dialog open as usual. Another value would become the result of
        // ShowModal without the dialog being shown.
        return wxID_NONE;
    }
    // Called once the modal loop has ended. Tests wait on this count rather than on Seen(), which
    // already rises before the dialog is on the display.
    void Exit(wxDialog* dialog) override {
        if (dynamic_cast<D*>(dialog) != nullptr) ++m_done;
    }

private:
    std::function<void(D&)> m_drive;
    int m_seen = 0;
    int m_done = 0;
    wxTimer m_rescue;
};

// The point is in the window's client coordinates, while the simulator works in screen
// coordinates. The pause between move and click lets the window handle the pointer's arrival
// first.
void Click(wxWindow& window, wxPoint at) {
    wxUIActionSimulator simulator;
    simulator.MouseMove(window.ClientToScreen(at));
    Settle(30);
    simulator.MouseClick();
    Settle(80);
}

void ClickMiddle(wxWindow& window) {
    const wxSize size = window.GetClientSize();
    Click(window, wxPoint(size.x / 2, size.y / 2));
}

// A grid with one row of each kind under test, bound to a single report item. Tests act on the
// widgets and then compare the item's fields, the rows' texts and two logs. The logs are not
// cleared between set-up and a test's checks, so exact comparisons also rely on set-up adding
// nothing to them.
class ReportRowsWxTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "rows", wxPoint(30, 30), wxSize(560, 420));
        m_grid = new wxPropertyGrid(m_frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxPG_SPLITTER_AUTO_CENTER | wxPG_BOLD_MODIFIED);
        // Created before the rows, because the name-picking and traffic type rows are handed this
        // pointer as they are made.
        m_dialogs = std::make_unique<guiwx::WxReportRowDialogs>(m_frame);
        const auto modified = [this] { m_log.push_back("modified"); };

        m_grid->Append(new wxPropertyCategory("Time Span"));
        // This row gets the recording dialogs instead of the real ones, so the log shows when its
        // dialog opens and which text the row holds at that moment.
        auto covering = guiwx::MakeOptionRow("covering", gui::kRowIdTimeSpan, false, gui::TimeSpanOptions(true), "",
                                             "The Time Span being covered by this report", modified,
                                             &m_recordingDialogs);
        m_covering = covering.property;
        m_coveringRow = covering.row;
        m_grid->Append(covering.property);

        m_grid->Append(new wxPropertyCategory("Filters"));
        auto names = guiwx::MakeUrlCatFilterRow("Application", "Select the application to create a report for",
                                                modified, m_dialogs.get(), Names());
        m_names = names.property;
        m_namesRow = names.row;
        m_grid->Append(names.property);

        // The row asks the scripted dialog, so its tests need no directory and get the same answer
        // at every opening.
        auto ad = guiwx::MakeADQueryRow("Active Directory Users", modified, &m_adDialog);
        m_ad = ad.property;
        m_adRow = ad.row;
        m_grid->Append(ad.property);

        m_grid->Append(new wxPropertyCategory("Content"));
        auto traffic = guiwx::MakeTrafficTypeRow("Traffic Type", "All", "Which Traffic Type the Report shall contain",
                                                 modified, m_dialogs.get());
        m_traffic = traffic.property;
        m_trafficRow = traffic.row;
        m_grid->Append(traffic.property);
        auto applications = guiwx::MakeOptionRow("Applications", gui::kRowIdApplicationCount, false,
                                                 {"None", "Top 10", "Top 25", "Top 50", "Max"}, "None",
                                                 "How many Application entries the Report shall contain", modified);
        m_applicationsRow = applications.row;
        m_grid->Append(applications.property);

        m_grid->Append(new wxPropertyCategory("Advanced"));
        // With no options to offer, this row is edited in a plain text control, which the typing
        // test casts its editor to.
        auto prepBy = guiwx::MakeOptionRow("Prepared by", gui::kRowIdPrepBy, true, {}, "",
                                           "Set the Creator of the Application Usage and Risk Report", modified);
        m_prepBy = prepBy.property;
        m_prepByRow = prepBy.row;
        m_grid->Append(prepBy.property);

        guiwx::AttachRowEvents(m_grid);
        // wx tries the handler bound last first, so these two note an event before handlers bound
        // to the grid earlier see it. Skip() passes the event on; without it those earlier
        // handlers would not run.
        m_grid->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent& event) {
            event.Skip();
            m_raw.push_back("committed");
        });
        // The close-up is a command event of the drop-down inside the grid. Command events climb
        // to the parent window, so binding on the grid is enough, even though the editor does not
        // exist yet.
        m_grid->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent& event) {
            event.Skip();
            m_raw.push_back("closed");
        });

        // The starting point of the tests: unit 1 is days, and a span equal to its offset reads as
        // "Last 7 days". Flag 7 is 1 + 2 + 4, shown as "Allowed,Blocked,Warn".
        m_item.SetCategory(5);
        m_item.SetTimeUnit(1);
        m_item.SetTimeSpan(7);
        m_item.SetTimeOffset(7);
        m_item.SetFlag(7);
        m_coveringRow->SetReportConfigItem(&m_item);
        m_covering->SetValueText("Last 7 days");
        m_applicationsRow->SetReportConfigItem(&m_item);
        m_prepByRow->SetReportConfigItem(&m_item);
        m_namesRow->SetBoundItem(&m_item);
        m_adRow->SetBoundItem(&m_item);
        m_adRow->UpdateFilterText();
        m_trafficRow->SetBoundItem(&m_item);
        m_traffic->SetValueText(gui::TrafficTypeText(7));

        m_frame->Show();
        m_frame->Raise();
        Settle(300);
    }
    void TearDown() override {
        // Destroy() only schedules a top-level window for deletion, and the pause lets it happen.
        // It has to happen here, while the dialogs and the item that the rows were given still
        // exist; they go with the fixture afterwards.
        m_frame->Destroy();
        Settle(100);
    }

    static std::vector<std::string> Names() {
        // Tests depend on this order and content: nine names, "Skype" at index 3, and exactly two
        // names containing "日本", both at the end.
        return {"Facebook", "Gmail", "LINE", "Skype", "YouTube", "ニコニコ動画", "楽天市場", "日本経済新聞", "日本郵便"};
    }

    // Opens the drop-down of a selected option row and picks `text` with the mouse.
    void PickWithMouse(wxPGProperty* property, const wxString& text) {
        // The grid creates an editor control for the selected row, so the row must be selected
        // before its drop-down can be found.
        m_grid->SelectProperty(property, true);
        Settle(100);
        auto* combo = dynamic_cast<wxOwnerDrawnComboBox*>(m_grid->GetEditorControl());
        // A failed ASSERT leaves this helper but not the test that called it, which carries on to
        // its own wait.
        ASSERT_NE(combo, nullptr) << "the row's editor is no drop-down";
        const wxSize size = combo->GetSize();
        // Eight pixels in from the right edge lies on the drop-down button, not on the text part.
        Click(*combo, wxPoint(size.x - 8, size.y / 2));
        ASSERT_TRUE(SettleUntil([combo] { return combo->IsPopupShown(); })) << "the list did not open";
        auto* list = dynamic_cast<wxVListBox*>(combo->GetPopupControl()->GetControl());
        ASSERT_NE(list, nullptr);
        const int index = combo->FindString(text);
        ASSERT_NE(index, wxNOT_FOUND);
        // A row scrolled out of view has no rectangle to click, so the list brings the entry into
        // view before asking for one.
        list->ScrollToRow(index);
        Settle(50);
        const wxRect rect = list->GetItemRect(index);
        Click(*list, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    }

    // The button of a selected dialog row.
    void ClickRowButton(wxPGProperty* property) {
        m_grid->SelectProperty(property, true);
        Settle(100);
        // The secondary editor control is the button beside the row's value. Like the editor
        // itself, it exists while the row is selected.
        wxWindow* button = m_grid->GetEditorControlSecondary();
        ASSERT_NE(button, nullptr) << "the row shows no button";
        ClickMiddle(*button);
    }

    // Dialogs that log when they open and then run the real ones.
    class RecordingDialogs final : public gui::IReportRowDialogs {
    public:
        explicit RecordingDialogs(ReportRowsWxTest& test) : m_test(test) {}
        std::optional<std::string> RunTimeSpan(CReportConfigItem* item, const gui::DialogPlacement& at) override {
            // Both logs are written before the real dialog runs, so their order against
            // "modified", "closed" and "committed" tells what had happened by the time it opened.
            m_test.m_log.push_back("timespan dialog over \"" + m_test.m_covering->GetValueText() + "\"");
            m_test.m_raw.push_back("dialog");
            m_test.m_placement = at;
            return m_test.m_dialogs->RunTimeSpan(item, at);
        }
        std::optional<std::string> RunTrafficType(CReportConfigItem* item, const gui::DialogPlacement& at) override {
            return m_test.m_dialogs->RunTrafficType(item, at);
        }
        std::optional<bool> RunNamePick(CReportConfigItem* item, const std::vector<std::string>& names,
                                        const gui::DialogPlacement& at) override {
            return m_test.m_dialogs->RunNamePick(item, names, at);
        }

    private:
        ReportRowsWxTest& m_test;
    };

    // Unit, span and offset in that order, so that one comparison covers the three: (1, 7, 7)
    // after set-up.
    std::tuple<int32_t, int32_t, int32_t> TimeFields() const {
        return {m_item.GetTimeUnit(), m_item.GetTimeSpan(), m_item.GetTimeOffset()};
    }

    // The frame owns the grid and the grid owns the properties appended to it. These pointers are
    // therefore plain ones, valid until TearDown destroys the frame.
    wxFrame* m_frame = nullptr;
    wxPropertyGrid* m_grid = nullptr;
    std::unique_ptr<guiwx::WxReportRowDialogs> m_dialogs;
    RecordingDialogs m_recordingDialogs{*this};
    guiwx::WxRowProperty* m_covering = nullptr;
    gui::CCustomPropertyGridProperty* m_coveringRow = nullptr;
    guiwx::WxRowProperty* m_names = nullptr;
    gui::CMFCPropertyGridPropertyUrlCatFilter* m_namesRow = nullptr;
    guiwx::WxRowProperty* m_traffic = nullptr;
    gui::CMFCPropertyGridPropertyTrafficType* m_trafficRow = nullptr;
    gui::CCustomPropertyGridProperty* m_applicationsRow = nullptr;
    guiwx::WxRowProperty* m_prepBy = nullptr;
    // The users dialog belongs to the directory windows; here it answers as scripted.
    class ScriptedADUsers final : public gui::IOpenADUsersDialog {
    public:
        std::optional<gui::ADUsersDialogResult> Open(const ConfigItemMap<CADServerConfigItem>*,
                                                     const std::string& filter, bool custom) override {
            // Notes the filter and mode the row passed in, then gives the same groups filter back
            // whatever they were. The false in the result marks it as not custom.
            opened.push_back(filter + (custom ? " custom" : " groups"));
            return gui::ADUsersDialogResult{"(|(memberOf=CN=営業部,OU=Groups,DC=corp)(memberOf=CN=IT,DC=corp))", false};
        }
        std::vector<std::string> opened;
    };
    ScriptedADUsers m_adDialog;
    guiwx::WxRowProperty* m_ad = nullptr;
    gui::CMFCPropertyGridPropertyADQuery* m_adRow = nullptr;
    gui::CCustomPropertyGridProperty* m_prepByRow = nullptr;
    CReportConfigItem m_item;
    // What the rows report: "modified" from their callback and the opening of the time span
    // dialog.
    std::vector<std::string> m_log;
    // The order of the grid's own events, "closed" and "committed", with "dialog" put among them
    // when the time span dialog opens.
    std::vector<std::string> m_raw;
    gui::DialogPlacement m_placement;
};

TEST_F(ReportRowsWxTest, PickingCustomOpensTheTimeSpanDialogAfterTheListCloses) {
    // Set up before the pick, since the dialog opens while the pick's events are being handled.
    DriveDialog<guiwx::CWxTimeSpanDialog> drive([](guiwx::CWxTimeSpanDialog& dialog) {
        // Whatever is typed, Cancel leaves the item as it was.
        dialog.SpanEdit()->SetValue("3");
        Settle(50);
        ClickMiddle(*dialog.FindWindow(wxID_CANCEL));
    });
    PickWithMouse(m_covering, "Custom");
    ASSERT_TRUE(SettleUntil([&] { return drive.Done() == 1; }, 5000))
        << drive.Seen() << " " << ::testing::PrintToString(m_raw) << ::testing::PrintToString(m_log);
    Settle(100);
    // What wx does, for the record: the list closes before the pick is
    // committed; the row opens the dialog after both.
    RecordProperty("wx order", ::testing::PrintToString(m_raw));
    EXPECT_EQ(m_raw, (std::vector<std::string>{"closed", "committed", "dialog"}));
    // What the row sees: the commit (which marks modified and changes no
    // field for "Custom"), then the dialog over the committed text.
    EXPECT_EQ(m_log, (std::vector<std::string>{"modified", "timespan dialog over \"Custom\""}));
    const wxRect grid = m_grid->GetScreenRect();
    // The row asks for its dialog at the grid's top left corner on the screen and as wide as the
    // grid.
    EXPECT_EQ(m_placement, (gui::DialogPlacement{grid.x, grid.y, grid.width}));
    EXPECT_EQ(TimeFields(), std::make_tuple(1, 7, 7));
    // Cancel does not bring the old text back: the row keeps the committed "Custom" while the item
    // still holds its 7 days.
    EXPECT_EQ(m_covering->GetValueText(), "Custom");
}

TEST_F(ReportRowsWxTest, TimeSpanDialogStoresTheCustomSpan) {
    DriveDialog<guiwx::CWxTimeSpanDialog> drive([](guiwx::CWxTimeSpanDialog& dialog) {
        EXPECT_EQ(dialog.GetWindowStyleFlag() & wxCAPTION, 0);
        EXPECT_EQ(dialog.SpanEdit()->GetValue(), "7");
        EXPECT_EQ(dialog.UnitList()->GetStringSelection(), "days");
        EXPECT_EQ(dialog.Summary()->GetLabel(), "Last 7 days");
        // Typed as the administrator types: the span, then the unit, then the offset.
        dialog.SpanEdit()->SetFocus();
        // With the old "7" selected, the typed "5" replaces it. Without the selection the two
        // digits would stand side by side.
        dialog.SpanEdit()->SelectAll();
        Settle(30);
        wxUIActionSimulator simulator;
        simulator.Text("5");
        Settle(80);
        dialog.UnitList()->SetSelection(2);
        // SetSelection() sends no event, so the choice event is built and sent by hand. Otherwise
        // the dialog would not learn of the new unit.
        wxCommandEvent chosen(wxEVT_CHOICE, dialog.UnitList()->GetId());
        chosen.SetEventObject(dialog.UnitList());
        dialog.UnitList()->GetEventHandler()->ProcessEvent(chosen);
        // An offset typed digit by digit passes below the span and follows
        // it at once; it is pasted whole.
        dialog.OffsetEdit()->SetFocus();
        // Unlike ChangeValue(), SetValue() sends a text event, so the dialog hears of the offset
        // as if it had been entered.
        dialog.OffsetEdit()->SetValue("10");
        Settle(80);
        EXPECT_EQ(dialog.Summary()->GetLabel(), "5 weeks, starting 10 weeks ago");
        EXPECT_EQ(dialog.UnitLabel()->GetLabel(), "weeks ago.");
        SaveScreenshot(dialog, "timespan");
        ClickMiddle(*dialog.FindWindow(wxID_OK));
    });
    PickWithMouse(m_covering, "Custom");
    ASSERT_TRUE(SettleUntil([&] { return drive.Done() == 1; }, 5000));
    Settle(100);
    // The item goes from (1, 7, 7) to (2, 5, 10): weeks, a span of 5, an offset of 10. The offset
    // differs from the span, so the row's text names both.
    EXPECT_EQ(TimeFields(), std::make_tuple(2, 5, 10));
    EXPECT_EQ(m_covering->GetValueText(), "5 weeks, starting 10 weeks ago");
}

TEST_F(ReportRowsWxTest, ClosingTheListOfACustomSpanOpensTheDialogAgain) {
    // Only the row's text changes here; the item keeps its 7 days. That is why the dialog below
    // opens with "Last 7 days" and not with the text of the row.
    m_covering->SetValueText("3 days, starting 7 days ago");
    m_grid->SelectProperty(m_covering, true);
    Settle(100);
    auto* combo = dynamic_cast<wxOwnerDrawnComboBox*>(m_grid->GetEditorControl());
    ASSERT_NE(combo, nullptr);
    // The drop-down offers no such entry and still shows the row's text.
    EXPECT_EQ(combo->GetValue(), "3 days, starting 7 days ago");
    SaveScreenshot(*m_frame, "reportrows");

    DriveDialog<guiwx::CWxTimeSpanDialog> drive([](guiwx::CWxTimeSpanDialog& dialog) {
        EXPECT_EQ(dialog.Summary()->GetLabel(), "Last 7 days");
        wxUIActionSimulator simulator;
        simulator.Char(WXK_ESCAPE);
        Settle(80);
    });
    const wxSize size = combo->GetSize();
    Click(*combo, wxPoint(size.x - 8, size.y / 2));
    ASSERT_TRUE(SettleUntil([combo] { return combo->IsPopupShown(); }));
    // The list closes without a pick.
    combo->Dismiss();
    ASSERT_TRUE(SettleUntil([&] { return drive.Done() == 1; }, 5000));
    Settle(100);
    // There is no "committed" between the two: closing the list on a custom text is enough to open
    // the dialog, even when nothing was picked.
    EXPECT_EQ(m_raw, (std::vector<std::string>{"closed", "dialog"}));
    EXPECT_EQ(m_covering->GetValueText(), "3 days, starting 7 days ago");
    EXPECT_EQ(TimeFields(), std::make_tuple(1, 7, 7));
    // The single entry is the dialog's opening, so neither the closed list nor Esc marked the
    // report as modified.
    EXPECT_TRUE(m_log.size() == 1 && m_log[0].find("timespan dialog") == 0) << ::testing::PrintToString(m_log);
}

TEST_F(ReportRowsWxTest, PickingACountWritesItAndOpensNothing) {
    // The fixture keeps only the row object for this one, so its property is looked up by label.
    auto* applications = dynamic_cast<guiwx::WxRowProperty*>(m_grid->GetPropertyByLabel("Applications"));
    ASSERT_NE(applications, nullptr);
    PickWithMouse(applications, "Top 50");
    ASSERT_TRUE(SettleUntil([&] { return m_item.GetCount(EReportCount::Application) == 50; }));
    Settle(100);
    EXPECT_EQ(m_log, (std::vector<std::string>{"modified"}));
}

TEST_F(ReportRowsWxTest, TypedTextKeepsToTheStoreLimitAndTakesJapanese) {
    m_grid->SelectProperty(m_prepBy, true);
    Settle(100);
    auto* edit = dynamic_cast<wxTextCtrl*>(m_grid->GetEditorControl());
    ASSERT_NE(edit, nullptr);
    // The store reads 259 UTF-16 units back: a paste past them is refused
    // whole, keys past them one by one.
    std::string text;
    // Each of these characters is one UTF-16 unit though three bytes in UTF-8, so 250 of them
    // leave room for nine more units. The ten that follow would make 260 and none of them goes in.
    // Of the ten digits, "0" to "8" fill the field to 259 and the "9" is dropped.
    for (int i = 0; i < 250; ++i) text += "経";
    ASSERT_TRUE(wxdrive::TypeInto(*edit, edit, text));
    EXPECT_FALSE(wxdrive::TypeInto(*edit, edit, "経経経経経経経経経経"));
    EXPECT_TRUE(wxdrive::TypeInto(*edit, edit, "0123456789"));
    EXPECT_EQ(edit->GetValue().utf8_string(), text + "012345678");
    edit->SetFocus();
    Settle(30);
    // Enter commits the edit; the item is compared after the row has reported the change.
    wxdrive::PressKey(WXK_RETURN);
    ASSERT_TRUE(SettleUntil([&] { return !m_log.empty(); }));
    EXPECT_EQ(m_item.GetReportPrepBy(), text + "012345678");
    EXPECT_EQ(m_log, (std::vector<std::string>{"modified"}));
}

TEST_F(ReportRowsWxTest, ADRowOpensTheUsersDialogFromItsButtonAndADoubleClick) {
    m_item.SetAdQueryFilter("(title=manager)");
    // Type 1 reaches the dialog as a custom filter. The scripted answer is a groups filter, which
    // the row stores as type 2 and shows by its group names, "営業部;IT", instead of the raw query.
    m_item.SetAdQueryFilterType(1);
    m_adRow->UpdateFilterText();
    EXPECT_EQ(m_ad->GetValueText(), "(title=manager)");
    ClickRowButton(m_ad);
    ASSERT_TRUE(SettleUntil([&] { return m_adDialog.opened.size() == 1; }));
    EXPECT_EQ(m_adDialog.opened[0], "(title=manager) custom");
    EXPECT_EQ(m_item.GetAdQueryFilterType(), 2);
    EXPECT_EQ(m_ad->GetValueText(), "営業部;IT");

    // A double click on the row's label opens it as well.
    m_grid->ClearSelection();
    Settle(50);
    // Thirty pixels in from the row's left edge falls on the label, away from the value and its
    // button.
    const wxRect row = m_grid->GetPropertyRect(m_ad, m_ad);
    wxUIActionSimulator simulator;
    simulator.MouseMove(m_grid->ClientToScreen(wxPoint(row.x + 30, row.y + row.height / 2)));
    Settle(30);
    simulator.MouseDblClick();
    ASSERT_TRUE(SettleUntil([&] { return m_adDialog.opened.size() == 2; }));
    // The second opening receives what the first one returned, which shows that the item stored
    // both the filter and its type.
    EXPECT_EQ(m_adDialog.opened[1], "(|(memberOf=CN=営業部,OU=Groups,DC=corp)(memberOf=CN=IT,DC=corp)) groups");
    // An accepted answer marks the report as modified even when it repeats the stored filter, as
    // the second one does.
    EXPECT_EQ(m_log, (std::vector<std::string>{"modified", "modified"}));
}

TEST_F(ReportRowsWxTest, TrafficTypeDialogWritesFlag) {
    // The first three boxes stand for 1, 2 and 4, so of this 129 only the first is ticked. Ticking
    // the third adds 4, and OK stores 1 + 4 = 5: the 128 does not survive the dialog.
    m_item.SetFlag(1 | 128);
    m_traffic->SetValueText(gui::TrafficTypeText(1 | 128));
    DriveDialog<guiwx::CWxTrafficTypeDialog> drive([this](guiwx::CWxTrafficTypeDialog& dialog) {
        EXPECT_EQ(dialog.GetWindowStyleFlag() & wxCAPTION, 0);
        const wxRect grid = m_grid->GetScreenRect();
        EXPECT_EQ(dialog.GetScreenPosition(), grid.GetPosition());
        EXPECT_EQ(dialog.GetSize().x, grid.width);
        EXPECT_TRUE(dialog.Box(0)->GetValue());
        EXPECT_FALSE(dialog.Box(1)->GetValue());
        EXPECT_FALSE(dialog.Box(2)->GetValue());
        // Warn stands above Blocked.
        EXPECT_LT(dialog.Box(2)->GetPosition().y, dialog.Box(1)->GetPosition().y);
        ClickMiddle(*dialog.Box(2));
        EXPECT_TRUE(dialog.Box(2)->GetValue());
        SaveScreenshot(dialog, "traffictype");
        ClickMiddle(*dialog.FindWindow(wxID_OK));
    });
    ClickRowButton(m_traffic);
    ASSERT_TRUE(SettleUntil([&] { return drive.Done() == 1; }, 5000));
    Settle(100);
    EXPECT_EQ(m_item.GetFlag(), 5);
    EXPECT_EQ(m_traffic->GetValueText(), "Allowed,Warn");
    EXPECT_EQ(m_log, (std::vector<std::string>{"modified"}));
}

TEST_F(ReportRowsWxTest, TrafficTypeEscapeChangesNothing) {
    DriveDialog<guiwx::CWxTrafficTypeDialog> drive([](guiwx::CWxTrafficTypeDialog& dialog) {
        // Unticks "Allowed", which OK would store as 6. After Esc the flag must still be 7.
        ClickMiddle(*dialog.Box(0));
        wxUIActionSimulator simulator;
        simulator.Char(WXK_ESCAPE);
        Settle(80);
    });
    ClickRowButton(m_traffic);
    ASSERT_TRUE(SettleUntil([&] { return drive.Done() == 1; }, 5000));
    Settle(100);
    EXPECT_EQ(m_item.GetFlag(), 7);
    EXPECT_EQ(m_traffic->GetValueText(), "Allowed,Blocked,Warn");
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ReportRowsWxTest, JapaneseSearchFiltersTheNamesAndOkStoresThePick) {
    m_item.SetFilterString("Skype");
    DriveDialog<guiwx::CWxNamePickDialog> drive([this](guiwx::CWxNamePickDialog& dialog) {
        EXPECT_EQ(dialog.GetWindowStyleFlag() & wxCAPTION, 0);
        const wxRect grid = m_grid->GetScreenRect();
        EXPECT_EQ(dialog.GetScreenPosition(), grid.GetPosition());
        EXPECT_EQ(dialog.GetSize().x, grid.width);
        wxListCtrl* list = dialog.List();
        // A failed ASSERT in here leaves only this function, with the dialog still open. The
        // rescue timer of DriveDialog then closes it.
        ASSERT_EQ(list->GetItemCount(), 9);
        EXPECT_TRUE(list->IsItemChecked(3));  // Skype
        // XTest cannot type Japanese: the text is posted into the search.
        wxTextCtrl* search = dialog.SearchEdit();
        search->SetFocus();
        ASSERT_TRUE(wxdrive::TypeInto(*search, search, "日本"));
        Settle(100);
        ASSERT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetItemText(0).utf8_string(), "日本経済新聞");
        EXPECT_EQ(list->GetItemText(1).utf8_string(), "日本郵便");
        // The administrator checks a name with the mouse.
        const wxRect row = [&] {
            wxRect rect;
            list->GetItemRect(1, rect);
            return rect;
        }();
        // Ten pixels in from the row's left edge is the check box; the row's index 1 counts within
        // the filtered list, so this is "日本郵便".
        Click(*list, wxPoint(row.x + 10, row.y + row.height / 2));
        EXPECT_TRUE(list->IsItemChecked(1));
        // No name contains "語", so the list empties. Bringing "日本" back afterwards shows that a
        // check outlives the rows being removed and added again.
        ASSERT_TRUE(wxdrive::TypeInto(*search, search, "語"));
        Settle(100);
        EXPECT_EQ(list->GetItemCount(), 0);
        search->Clear();
        ASSERT_TRUE(wxdrive::TypeInto(*search, search, "日本"));
        Settle(100);
        EXPECT_TRUE(list->IsItemChecked(1));
        // "Skype" is filtered out of the list at this point and still counts as selected, so a
        // search narrows what is shown and not what is picked.
        EXPECT_EQ(dialog.Logic().SelectedNames(), (std::vector<std::string>{"Skype", "日本郵便"}));
        SaveScreenshot(dialog, "namepick");
        // The icon beside the search clears it and shows every name again.
        ClickMiddle(*dialog.ClearIcon());
        EXPECT_EQ(search->GetValue(), "");
        EXPECT_EQ(list->GetItemCount(), 9);
        ClickMiddle(*dialog.FindWindow(wxID_OK));
    });
    ClickRowButton(m_names);
    ASSERT_TRUE(SettleUntil([&] { return drive.Done() == 1; }, 8000));
    Settle(100);
    // Both picks are stored, joined by a semicolon: the one the item started with and the one
    // checked during the search.
    EXPECT_EQ(m_item.GetFilterString(), "Skype;日本郵便");
    EXPECT_EQ(m_names->GetValueText(), "Skype;日本郵便");
    EXPECT_EQ(m_log, (std::vector<std::string>{"modified"}));
}

}  // namespace
