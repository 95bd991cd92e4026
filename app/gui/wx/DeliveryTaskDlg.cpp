/*
 * Builds the delivery schedule dialog and connects it to the schedule logic. The constructor makes
 * the controls, arranges them in nested sizers, lets the logic fill them and only then fits the
 * window around the result. Customize and OK go straight to the logic, and OK ends the dialog only
 * when the logic accepts. ScheduleReportDelivery supplies the real environment, shell and crontab
 * services and keeps them alive while the dialog runs.
 */
#include "gui/wx/DeliveryTaskDlg.h"

#include "gui/wx/WxTexts.h"

#include "gui/logic/Texts.h"
#include "gui/wx/WxSystemShell.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

namespace gui {

namespace {

using guiwx::Label;

std::string Utf8(ETextId id) { return std::string(Text(id)); }

}  // namespace

CDeliveryTaskDlg::CDeliveryTaskDlg(wxWindow* parent, std::string reportId, const IEnv& env, IShell& shell,
                                   ITaskScheduler& scheduler, TaskEnvironment environment,
                                   std::string crontabProgram)
    : wxDialog(parent, wxID_ANY, Label(ETextId::ScheduleCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    using guiwx::WxCheck;
    m_time = std::make_unique<guiwx::WxTextEdit>(this, kTimeId, guiwx::EEditKind::SingleLine);
    // The group style opens a new radio group, and the radio buttons made after it join in. Weekly
    // and monthly must therefore follow directly, or the three would not exclude each other.
    m_daily = std::make_unique<WxCheck>(this, kDailyId, WxCheck::EKind::Radio, Utf8(ETextId::ScheduleDaily),
                                        wxRB_GROUP);
    m_weekly = std::make_unique<WxCheck>(this, kWeeklyId, WxCheck::EKind::Radio, Utf8(ETextId::ScheduleWeekly));
    m_monthly = std::make_unique<WxCheck>(this, kMonthlyId, WxCheck::EKind::Radio, Utf8(ETextId::ScheduleMonthly));
    m_weekday = std::make_unique<guiwx::WxComboBox>(this, kWeekdayId, false);
    m_day = std::make_unique<guiwx::WxTextEdit>(this, kDayId, guiwx::EEditKind::SingleLine);
    // It starts empty; the logic receives it with the other controls.
    m_runAs = std::make_unique<guiwx::WxStatic>(this, kRunAsId, std::string());
    m_customize = new wxButton(this, kCustomizeId, Label(ETextId::ScheduleCustomize));
    m_ok = new wxButton(this, wxID_OK, Label(ETextId::ScheduleOk));
    auto* cancel = new wxButton(this, wxID_CANCEL, Label(ETextId::CancelButton));
    m_ok->SetDefault();

    // Wide enough for "23:59" and "31" with room, as the template's fields.
    const int fieldHeight = m_time->Window()->GetBestSize().y;
    m_time->Window()->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(40, 0)).x, fieldHeight));
    m_day->Window()->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(24, 0)).x, fieldHeight));
    // The height of -1 leaves the list at its own best height; only the width is fixed.
    m_weekday->Window()->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(80, 0)).x, -1));

    // The three labels share one width, so that the fields line up.
    auto* timeLabel = new wxStaticText(this, wxID_ANY, Label(ETextId::ScheduleTimeLabel));
    auto* weekdayLabel = new wxStaticText(this, wxID_ANY, Label(ETextId::ScheduleWeekdayLabel));
    auto* dayLabel = new wxStaticText(this, wxID_ANY, Label(ETextId::ScheduleDayLabel));
    // Two passes are needed, since the widest label is known only after all three are measured.
    // Widths of 40, 62 and 50 give all three 62, also across the two separate grids below.
    int labelWidth = 0;
    for (wxStaticText* text : {timeLabel, weekdayLabel, dayLabel}) labelWidth = std::max(labelWidth, text->GetBestSize().x);
    for (wxStaticText* text : {timeLabel, weekdayLabel, dayLabel}) text->SetMinSize(wxSize(labelWidth, -1));

    auto* fields = new wxFlexGridSizer(3, wxSize(8, 8));
    // The third column holds the hint beside the time, so spare width goes there and the time
    // field keeps its size.
    fields->AddGrowableCol(2);
    const auto label = [this](ETextId id) { return new wxStaticText(this, wxID_ANY, Label(id)); };
    fields->Add(timeLabel, 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(m_time->Window(), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(label(ETextId::ScheduleTimeHint), 0, wxALIGN_CENTER_VERTICAL);

    auto* kinds = new wxBoxSizer(wxHORIZONTAL);
    kinds->Add(m_daily->Window(), 0, wxRIGHT, 16);
    kinds->Add(m_weekly->Window(), 0, wxRIGHT, 16);
    kinds->Add(m_monthly->Window());

    // This grid has no hint column. It is added to the dialog without expanding, so its fields
    // stay next to their labels.
    auto* when = new wxFlexGridSizer(2, wxSize(8, 8));
    when->Add(weekdayLabel, 0, wxALIGN_CENTER_VERTICAL);
    when->Add(m_weekday->Window(), 0, wxALIGN_CENTER_VERTICAL);
    when->Add(dayLabel, 0, wxALIGN_CENTER_VERTICAL);
    when->Add(m_day->Window(), 0, wxALIGN_CENTER_VERTICAL);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_customize);
    // The stretch pushes OK and Cancel to the right edge and leaves Customize at the left.
    buttons->AddStretchSpacer();
    buttons->Add(m_ok, 0, wxRIGHT, 8);
    buttons->Add(cancel);

    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(fields, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    all->Add(kinds, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    all->Add(when, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    all->Add(m_runAs->Window(), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    all->Add(buttons, 0, wxEXPAND | wxALL, 12);

    // The logic borrows the message boxes and the controls by reference, so the boxes are made
    // first and both must outlive it.
    m_boxes = std::make_unique<guiwx::WxMessageBoxes>(this);
    m_logic = std::make_unique<CDeliveryTaskLogic>(
        DeliveryTaskControls{*m_time, *m_daily, *m_weekly, *m_monthly, *m_weekday, *m_day, *m_runAs}, *m_boxes, env,
        shell, scheduler, std::move(reportId), std::move(environment), std::move(crontabProgram));
    // This runs before the fit, so that texts and list entries set here count in the measured
    // size. Centring comes last because it needs the final size.
    m_logic->OnInitDialog();
    SetSizerAndFit(all);
    CentreOnParent();

    // Customize does not close the dialog here, whatever the logic does.
    m_customize->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnCustomize(); });
    // The event is not skipped, so the toolkit's own OK handling cannot close the dialog. When the
    // logic answers false the window stays open with its entries, and the user can correct them or
    // cancel.
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_logic->OnOK()) EndDialog(wxID_OK);
    });
}

CDeliveryTaskDlg::~CDeliveryTaskDlg() {
    // The logic goes before the adapters it points at.
    m_logic.reset();
}

// Blocks until the dialog is closed. The three services are locals declared before the dialog, so
// they are destroyed after it and the references it borrowed hold for its whole life.
void ScheduleReportDelivery(wxWindow* parent, const std::string& reportId) {
    CSystemEnv env;
    guiwx::WxSystemShell shell(parent);
    CCrontabScheduler scheduler;
    // The run environment and the crontab program are worked out once, as the dialog is made;
    // later changes to the process's variables or current directory do not reach them.
    CDeliveryTaskDlg dialog(parent, reportId, env, shell, scheduler,
                            ScheduledRunEnvironment(std::getenv, env.CurrentDirectory()),
                            CCrontabScheduler::SystemCrontabProgram());
    // Everything the dialog does happens before it closes.
    (void)dialog.ShowModal();
}

}  // namespace gui
