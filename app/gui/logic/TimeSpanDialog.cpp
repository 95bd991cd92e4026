/*
 * Keeps the time span dialog's controls, summary and item in step. OnInitDialog fills the controls
 * from the item, binds the events and only then allows updates; each later change runs
 * UpdateSummary, which may raise the offset and rewrites the summary. OnOk reads the controls
 * afresh, checks them and writes through Store. The list has "all" at position 4 while the item
 * holds -1 for it, so both directions convert.
 */
#include "gui/logic/TimeSpanDialog.h"

#include "core/RegistryConfigReader.h"
#include "gui/logic/ReportDataRows.h"
#include "gui/logic/Texts.h"

#include <cstdio>
#include <iterator>

namespace gui {

namespace {

// Replaces the first "%s" by plain search, so a percent sign inside the value is never taken as a
// format. "%s ago." with "days" gives "days ago."; a text without "%s" comes back unchanged.
std::string Format(ETextId id, const std::string& value) {
    const std::string format(Text(id));
    const auto at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

// The unit word and the "Last ..." texts of units 0 to 3.
struct UnitTexts {
    const char* plural;
    // Handed to snprintf as the format with a single int, so it must hold exactly one "%d".
    const char* lastMany;
    const char* lastOne;
};
constexpr UnitTexts kUnitTexts[] = {{"hours", "Last %d hours", "Last hour"},
                                    {"days", "Last %d days", "Last day"},
                                    {"weeks", "Last %d weeks", "Last week"},
                                    {"months", "Last %d months", "Last month"}};

// The list's entry as the unit stored: "days" 1, "weeks" 2, "months" 3,
// "all" -1, anything else (hours, none) 0.
int32_t UnitOfText(const std::string& text) {
    if (text == kTimeSpanUnits[1]) return 1;
    if (text == kTimeSpanUnits[2]) return 2;
    if (text == kTimeSpanUnits[3]) return 3;
    if (text == kTimeSpanUnits[kTimeSpanUnitAll]) return -1;
    return 0;
}

}  // namespace

uint32_t ReadTimeSpanNumber(const std::string& text) {
    // The edits take digits only; a number beyond 32 bits saturates as the
    // Windows conversion does, and is then seen unsigned.
    std::string digits;
    for (char c : text) {
        // Stops at the first other character: "12a3" reads as 12, and "-5" has no leading digits
        // at all.
        if (c < '0' || c > '9') break;
        digits += c;
    }
    return static_cast<uint32_t>(ParseConfigId(digits.c_str()));
}

std::string TimeSpanSummary(int32_t unit, uint32_t span, uint32_t offset) {
    if (unit == -1) return std::string(Text(ETextId::TimeSpanAll));
    // A unit outside 0 to 3 is worded as hours, which also keeps the index inside the table.
    const UnitTexts& texts = kUnitTexts[unit >= 0 && unit <= 3 ? unit : 0];
    char buffer[160];
    if (span != offset) {
        std::snprintf(buffer, sizeof buffer, "%d %s, starting %d %s ago", static_cast<int>(span), texts.plural,
                      static_cast<int>(offset), texts.plural);
    } else if (span != 1) {
        std::snprintf(buffer, sizeof buffer, texts.lastMany, static_cast<int>(span));
    } else {
        return texts.lastOne;
    }
    return buffer;
}

std::optional<std::string> TimeSpanCheckMessage(uint32_t span, uint32_t offset) {
    // Later checks overwrite earlier ones, so their order decides what is shown: span 0 with
    // offset 0 first sets TimeSpanZero and ends with OffsetZero.
    std::optional<std::string> message;
    if (span == 0) message = std::string(Text(ETextId::TimeSpanZero));
    if (span >= 365) message = std::string(Text(ETextId::TimeSpanTooLarge));
    if (offset == 0) message = std::string(Text(ETextId::OffsetZero));
    if (offset >= 365) message = std::string(Text(ETextId::OffsetTooLarge));
    if (span > offset) message = std::string(Text(ETextId::OffsetBelowSpan));
    return message;
}

CTimeSpanDialogLogic::CTimeSpanDialogLogic(TimeSpanControls controls, IMessageBoxes& boxes, CReportConfigItem* item)
    : m_controls(controls), m_boxes(boxes), m_pItem(item) {}

void CTimeSpanDialogLogic::OnInitDialog() {
    m_controls.summary.SetText(std::string());
    m_controls.unit.ResetContent();
    for (std::string_view unit : kTimeSpanUnits) m_controls.unit.InsertString(-1, std::string(unit));
    // Preselects "days", which stays when there is no item.
    m_controls.unit.SetCurSel(1);
    m_controls.span.LimitToField(EField::TimeSpanCount);
    m_controls.offset.LimitToField(EField::TimeSpanOffset);
    if (m_pItem != nullptr) {
        // Shown unsigned, as ReadTimeSpanNumber reads it back: a stored -1 appears as 4294967295.
        m_controls.span.SetText(std::to_string(static_cast<uint32_t>(m_pItem->GetTimeSpan())));
        m_controls.offset.SetText(std::to_string(static_cast<uint32_t>(m_pItem->GetTimeOffset())));
        const int32_t unit = m_pItem->GetTimeUnit();
        m_controls.unit.SetCurSel(unit == -1 ? kTimeSpanUnitAll : unit);
    }
    // Bound after the controls are filled, so that filling them sends no notifications here; the
    // explicit UpdateSummary below produces the first summary.
    m_controls.span.BindTextEvents(this);
    m_controls.offset.BindTextEvents(this);
    m_controls.unit.BindComboEvents(this);
    m_initialised = true;
    UpdateSummary();
}

void CTimeSpanDialogLogic::UpdateSummary() {
    if (!m_initialised) return;
    const int selected = m_controls.unit.GetCurSel();
    const std::string unitText = selected >= 0 ? m_controls.unit.GetLBText(selected) : std::string();
    m_controls.unitLabel.SetText(Format(ETextId::TimeSpanAgoLabel, unitText));
    const int32_t unit = UnitOfText(unitText);
    const uint32_t span = ReadTimeSpanNumber(m_controls.span.GetText());
    uint32_t offset = ReadTimeSpanNumber(m_controls.offset.GetText());
    // Span 7 with offset 3 raises the offset to 7, giving "Last 7 days". The local is raised as
    // well, because this call goes on to write the summary after the nested one.
    if (offset < span) {
        offset = span;
        // Notifies once more; the offset then equals the span.
        m_controls.offset.SetText(std::to_string(span));
    }
    const bool all = unit == -1;
    // "all" needs no numbers, so both edits are disabled but keep their text.
    m_controls.span.Enable(!all);
    m_controls.offset.Enable(!all);
    m_summary = TimeSpanSummary(unit, span, offset);
    m_controls.summary.SetText(m_summary);
}

void CTimeSpanDialogLogic::Store(uint32_t span, uint32_t offset, int32_t unit) {
    if (m_pItem == nullptr) return;
    m_pItem->SetTimeSpan(static_cast<int32_t>(span));
    m_pItem->SetTimeOffset(static_cast<int32_t>(offset));
    m_pItem->SetTimeUnit(unit);
}

bool CTimeSpanDialogLogic::OnOk() {
    const uint32_t span = ReadTimeSpanNumber(m_controls.span.GetText());
    const uint32_t offset = ReadTimeSpanNumber(m_controls.offset.GetText());
    const int selected = m_controls.unit.GetCurSel();
    const int32_t unit = selected == kTimeSpanUnitAll ? -1 : selected;
    const auto message = TimeSpanCheckMessage(span, offset);
    // With "all" the numbers are stored unchecked, since they do not limit anything.
    if (unit == -1 || !message) {
        Store(span, offset, unit);
        return true;
    }
    const MsgBox box{Format(ETextId::TimeSpanConfirm, *message), std::string(Text(ETextId::Caption)),
                     EMsgButtons::YesNo, EMsgIcon::Warning};
    // Any answer but Yes keeps the dialog open and the item untouched.
    if (m_boxes.Show(box) != EMsgAnswer::Yes) return false;
    Store(span, offset, unit);
    return true;
}

}  // namespace gui
