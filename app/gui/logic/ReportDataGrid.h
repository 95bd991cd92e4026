#pragma once

// The report data grid as data: its groups and rows in the order they are
// built, each row's label, kind, row id, options, first text, description
// and the item field it edits, and which rows a category of report data
// item shows. The page builds its grid from these tables once and walks them
// again on every item it shows; the rules that turn a row's text into a
// field value and back live here too, so that they are tested without a
// display.

#include "core/ReportConfigItem.h"
#include "gui/logic/InputLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

enum class EGridGroup { TimeSpan, Filters, Content, SecurityIps, SecurityMalware, SecurityAtd, SecurityBotnet, Advanced };
inline constexpr int kGridGroupCount = 8;

// How a row edits its field.
enum class ERowClass {
    Custom,         // by its row id
    TopDataFilter,  // TopDataFilter; shown for user activity items only
    BoolFunctor,    // a yes/no switch through its accessors
    UintFunctor,    // an entry count through its accessors
    ADQuery,        // the Active Directory users dialog
    TrafficType,    // the traffic type dialog
    NamePick,       // picks names from a list
};

// Where a row's choices come from.
enum class EOptions { None, TimeSpan, Counts, NoYes, YesNo, UrlCategories, AppCategories, AppProperties, Applications };

using UintGetter = uint32_t (*)(const CReportConfigItem&);
using UintSetter = void (*)(CReportConfigItem&, uint32_t);
using BoolGetter = bool (*)(const CReportConfigItem&);
using BoolSetter = void (*)(CReportConfigItem&, bool);

struct GridGroupDef {
    EGridGroup group;
    const char* label;
    // By category 0 to 10: 'Y' shown, '-' hidden. Other categories as 0.
    const char* visible;
};

struct GridRowDef {
    EGridGroup group;
    const char* label;
    ERowClass cls;
    int rowId;  // 0: none
    bool typed; // any text may be typed
    EOptions options;
    const char* initial;
    const char* description;
    const char* field;    // the registry names of what the row edits
    const char* visible;  // as GridGroupDef::visible
    UintGetter getUint = nullptr;
    UintSetter setUint = nullptr;
    BoolGetter getBool = nullptr;
    BoolSetter setBool = nullptr;
};

const std::vector<GridGroupDef>& GridGroups();
const GridGroupDef& GroupDef(EGridGroup group);
// Every row in the order of creation; a row's index is its handle.
const std::vector<GridRowDef>& GridRows();
// The index of the row labelled `label` (the first); -1 when none is.
int RowIndex(std::string_view label);
// The index of the row with `rowId`; -1 when none has it.
int RowIndexById(int rowId);

// The stored text a typed row holds, whose limit its editor keeps; nullopt
// for rows whose text stands for a number or a choice.
std::optional<EField> RowTextField(const GridRowDef& row);

// The categories the tables know; every other number is shown as 0.
inline constexpr int kReportCategoryCount = 11;
bool GroupVisible(EGridGroup group, int32_t category);
// The row's own rule; a row also disappears with its group.
bool RowVisible(const GridRowDef& row, int32_t category);

// What a report data item's time span reads as on the row: "Last 7 days",
// "Current hour", "2 days, starting 5 days ago", "ALL", or empty.
std::string TimeSpanText(int32_t unit, int32_t span, int32_t offset);

}  // namespace gui
