#pragma once

// CTimeSpanDialogLogic: the custom time span of a report data item: span X
// and offset Y in a unit ("hours" ... "all"), a summary kept current while
// they are typed, five checks on OK whose last failing message goes into a
// confirmation, and the three fields written into the item only by OK (or
// Yes to the confirmation). Without an item OK stores nothing. The toolkit's
// dialog (captionless, thin border) forwards its notifications here.

#include "core/ReportConfigItem.h"
#include "gui/logic/Ports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

// The units of the list, at positions 0 to 4.
inline constexpr std::string_view kTimeSpanUnits[] = {"hours", "days", "weeks", "months", "all"};
inline constexpr int kTimeSpanUnitAll = 4;

// The summary of unit (0 hours ... 3 months, -1 all), span X and offset Y:
// "ALL", "Last hour", "Last 5 days", "5 weeks, starting 10 weeks ago".
std::string TimeSpanSummary(int32_t unit, uint32_t span, uint32_t offset);

// A span or offset edit's text as a number: the leading decimal digits, 0
// without any, saturated as the 32-bit conversion of the store saturates.
uint32_t ReadTimeSpanNumber(const std::string& text);

// The message of the last failing check, nullopt when all pass.
std::optional<std::string> TimeSpanCheckMessage(uint32_t span, uint32_t offset);

struct TimeSpanControls {
    ITextEdit& span;       // X, digits only
    IComboBox& unit;
    ITextEdit& offset;     // Y, digits only
    IStatic& unitLabel;    // the unit followed by " ago."
    IStatic& summary;
};

class CTimeSpanDialogLogic final : private ITextEditEvents, private IComboBoxEvents {
public:
    CTimeSpanDialogLogic(TimeSpanControls controls, IMessageBoxes& boxes, CReportConfigItem* item);
    CTimeSpanDialogLogic(const CTimeSpanDialogLogic&) = delete;
    CTimeSpanDialogLogic& operator=(const CTimeSpanDialogLogic&) = delete;

    void OnInitDialog();
    // Recomputes the summary; the offset follows a larger span.
    void UpdateSummary();
    // True: the dialog ends with OK (the item was written).
    bool OnOk();

    const std::string& GetTimeSpanText() const { return m_summary; }

private:
    void OnTextUpdate() override { UpdateSummary(); }
    void OnSelChange() override { UpdateSummary(); }
    void OnEditChange() override { UpdateSummary(); }
    void Store(uint32_t span, uint32_t offset, int32_t unit);

    TimeSpanControls m_controls;
    IMessageBoxes& m_boxes;
    CReportConfigItem* m_pItem;
    std::string m_summary;
    bool m_initialised = false;
};

}  // namespace gui
