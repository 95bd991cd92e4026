#pragma once

// "Schedule Task for Report Delivery": the modal dialog that puts a report
// on the user's crontab. It binds its controls to CDeliveryTaskLogic, which
// decides everything; OK closes it only once the task was created.

#include "gui/logic/DeliveryTaskLogic.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxTextEdit.h"

#include <wx/button.h>
#include <wx/dialog.h>

#include <memory>
#include <string>

namespace gui {

class CDeliveryTaskDlg final : public wxDialog {
public:
    static constexpr int kTimeId = 1054;
    static constexpr int kDailyId = 1076;
    static constexpr int kWeeklyId = 1077;
    static constexpr int kMonthlyId = 1078;
    static constexpr int kWeekdayId = 1041;
    static constexpr int kDayId = 1082;
    static constexpr int kRunAsId = 1083;
    static constexpr int kCustomizeId = 1105;

    // For the report `reportId`; the services are borrowed for the dialog's life.
    CDeliveryTaskDlg(wxWindow* parent, std::string reportId, const IEnv& env, IShell& shell,
                     ITaskScheduler& scheduler, TaskEnvironment environment, std::string crontabProgram);
    ~CDeliveryTaskDlg() override;

    CDeliveryTaskLogic& GetLogic() { return *m_logic; }
    wxButton* GetOkButton() const { return m_ok; }
    wxButton* GetCustomizeButton() const { return m_customize; }

private:
    std::unique_ptr<guiwx::WxTextEdit> m_time;
    std::unique_ptr<guiwx::WxCheck> m_daily;
    std::unique_ptr<guiwx::WxCheck> m_weekly;
    std::unique_ptr<guiwx::WxCheck> m_monthly;
    std::unique_ptr<guiwx::WxComboBox> m_weekday;
    std::unique_ptr<guiwx::WxTextEdit> m_day;
    std::unique_ptr<guiwx::WxStatic> m_runAs;
    std::unique_ptr<guiwx::WxMessageBoxes> m_boxes;
    std::unique_ptr<CDeliveryTaskLogic> m_logic;
    wxButton* m_customize = nullptr;
    wxButton* m_ok = nullptr;
};

// Opens the dialog modally for `reportId` over `parent`, on the user's
// crontab (TABULON_CRONTAB names another program) as the running program.
void ScheduleReportDelivery(wxWindow* parent, const std::string& reportId);

}  // namespace gui
