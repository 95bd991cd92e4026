/*
 * Holds the window's texts in a table that is indexed directly by ETextId, together with the
 * numbers of the context menu commands. Text does a plain array access without a search, which
 * works only while table and enumeration have the same order. Two static_asserts enforce this at
 * compile time, so a misplaced, missing or empty entry stops the build instead of showing a wrong
 * text.
 */
#pragma once

// Every caption, message and format text of the window, in one table. Texts
// are UTF-8; "&" marks the mnemonic of a button or menu entry.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace gui {

// The enumerators have no explicit values, so they count up from 0 and double as positions in
// kTexts. A new text needs an enumerator here and an entry at the same place in the table. Count_
// has to stay last: it is the number of texts and has no entry of its own.
enum class ETextId {
    // Message boxes
    Caption,
    QuestionSaveOnExit,
    SaveFailed,
    QuestionDeleteItem,
    // Main dialog
    TabTemplates,
    TabReports,
    ButtonSave,
    ButtonExit,
    TipExit,
    TipSave,
    AboutEntry,
    // About box
    AboutCaption,
    AboutTitle,
    AboutVersionLabel,
    AboutOk,
    AboutNotice,
    // Editor pages and new items
    NoTemplateSelected,
    // The text starts with a space and a dash, so it can be appended to a name as it is;
    // CopyPrefix likewise ends with its own space.
    ConfigureMeSuffix,
    CopyPrefix,
    // A printf pattern for one int, not a text to show unformatted.
    IdFormat,
    // Context menus
    MenuCreate,
    MenuDelete,
    MenuRename,
    MenuDuplicate,
    MenuPaste,
    MenuCopy,
    MenuRemove,
    // Templates tab
    ItemStillReferenced,
    PaneAppliances,
    PaneConsolidations,
    PaneReportData,
    PaneLayouts,
    PaneDeliveries,
    PaneADServers,
    // The header texts carry one "%s" between quotes for a name, except HeaderOverview, which has
    // no placeholder. A changed wording must keep the placeholder.
    HeaderAppliance,
    HeaderConsolidation,
    HeaderReportData,
    HeaderOverview,
    HeaderLayout,
    HeaderDelivery,
    HeaderADServer,
    // The new-item texts spell out the ending that ConfigureMeSuffix also holds. They are separate
    // literals, so a change to one does not reach the others.
    NewAppliance,
    NewConsolidation,
    NewLayout,
    NewDelivery,
    NewADServer,
    ColumnDescription,
    ColumnRefs,
    NodePredefined,
    NodeCustom,
    NodeUserActivity,
    NodeAddressActivity,
    NodeURLCategory,
    NodeApplicationCategory,
    NodeApplicationProperty,
    NodeApplication,
    NodeVPNUsage,
    NodeSecurity,
    NodePlaceHolder,

    // Appliance page, connection test and the worker hand-shake

    // Delivery, layout and consolidation group pages

    // Reports tab and report editor page

    // Active Directory server page and users dialog

    // Report data rows and their dialogs
    TimeSpanZero,
    TimeSpanTooLarge,
    OffsetZero,
    OffsetTooLarge,
    OffsetBelowSpan,
    // The "%s" takes the message of the failed check and the question follows on a new line.
    // "Invalid Offset, must be greater than zero." thus becomes the first line of the
    // confirmation.
    TimeSpanConfirm,
    TimeSpanAll,
    // Takes number, unit word, number, unit word, in this order. TimeSpanSummary formats with its
    // own literal of the same wording, so a change here does not alter that summary.
    TimeSpanRange,
    // The unit word goes in front: "weeks" gives "weeks ago.".
    TimeSpanAgoLabel,
    TimeSpanCover,
    TimeSpanStarting,
    TimeSpanCustom,
    TimeSpanCurrentHour,
    // Has the same wording as AboutOk but its own id, so either can change alone.
    ButtonOk,
    ButtonCancel,
    TrafficAllowed,
    TrafficBlocked,
    TrafficWarn,
    TrafficWarnReputation,
    NamePickColumn,
    TopUserFilterLabel,
    TopDataFilterDescription,
    ADQueryDescription,

    // Report data page and tree commands
    NewReportData,

    // Appliance import

    // Scheduling and Run Now

    Count_
};

// The id repeats what the position already says. TextsInOrder compares the two; Text itself never
// reads it.
struct TextEntry {
    ETextId id;
    std::string_view text;
};

// The views point at string literals, which live as long as the program. Being inline, the table
// is one object shared by all sources that include this header.
inline constexpr TextEntry kTexts[] = {
    {ETextId::Caption, "Veltrane Tabulon"},
    {ETextId::QuestionSaveOnExit, "Do you want to save configuration changes before exiting?"},
    {ETextId::SaveFailed, "Saving the configuration FAILED!"},
    {ETextId::QuestionDeleteItem, "Are you sure you want to delete this item?"},
    {ETextId::TabTemplates, "Templates"},
    {ETextId::TabReports, "Reports"},
    {ETextId::ButtonSave, "&Save"},
    {ETextId::ButtonExit, "&Exit"},
    {ETextId::TipExit, "Exit program"},
    {ETextId::TipSave, "Save configuration changes"},
    {ETextId::AboutEntry, "&About Veltrane Tabulon..."},
    {ETextId::AboutCaption, "About Veltrane Tabulon"},
    {ETextId::AboutTitle, "Veltrane Tabulon"},
    {ETextId::AboutVersionLabel, "Version:"},
    {ETextId::AboutOk, "OK"},
    {ETextId::AboutNotice, "Copyright (C) Veltrane. All rights reserved."},
    {ETextId::NoTemplateSelected, "[No Template selected]"},
    {ETextId::ConfigureMeSuffix, " - Configure Me!"},
    {ETextId::CopyPrefix, "Copy - "},
    {ETextId::IdFormat, "%d"},
    {ETextId::MenuCreate, "Create"},
    {ETextId::MenuDelete, "Delete"},
    {ETextId::MenuRename, "Rename"},
    {ETextId::MenuDuplicate, "Duplicate"},
    {ETextId::MenuPaste, "Paste"},
    {ETextId::MenuCopy, "Copy"},
    {ETextId::MenuRemove, "Remove"},
    {ETextId::ItemStillReferenced, "Item is still referenced and cannot be deleted."},
    {ETextId::PaneAppliances, "Appliances"},
    {ETextId::PaneConsolidations, "Consolidation Groups"},
    {ETextId::PaneReportData, "Report Data"},
    {ETextId::PaneLayouts, "Layouts"},
    {ETextId::PaneDeliveries, "Deliveries"},
    {ETextId::PaneADServers, "Active Directory Server"},
    {ETextId::HeaderAppliance, "Appliance \"%s\":"},
    {ETextId::HeaderConsolidation, "Consolidation Group \"%s\":"},
    {ETextId::HeaderReportData, "Report Data \"%s\":"},
    {ETextId::HeaderOverview, "Overview:"},
    {ETextId::HeaderLayout, "Layout \"%s\":"},
    {ETextId::HeaderDelivery, "Delivery \"%s\":"},
    {ETextId::HeaderADServer, "Active Directory Server \"%s\":"},
    {ETextId::NewAppliance, "New Appliance - Configure Me!"},
    {ETextId::NewConsolidation, "New Consolidation Group - Configure Me!"},
    {ETextId::NewLayout, "New Layout - Configure Me!"},
    {ETextId::NewDelivery, "New Delivery - Configure Me!"},
    {ETextId::NewADServer, "New Active Directory Server - Configure Me!"},
    {ETextId::ColumnDescription, "Description"},
    {ETextId::ColumnRefs, "Refs"},
    {ETextId::NodePredefined, "Predefined Reports"},
    {ETextId::NodeCustom, "Custom Reports"},
    {ETextId::NodeUserActivity, "User Activity Reports"},
    {ETextId::NodeAddressActivity, "Address Activity Reports"},
    {ETextId::NodeURLCategory, "URL Category Reports"},
    {ETextId::NodeApplicationCategory, "Application Category Reports"},
    {ETextId::NodeApplicationProperty, "Application Property Reports"},
    {ETextId::NodeApplication, "Application Reports"},
    {ETextId::NodeVPNUsage, "VPN Usage Reports"},
    {ETextId::NodeSecurity, "Security Reports"},
    {ETextId::NodePlaceHolder, "PlaceHolder"},

    // Appliance page, connection test and the worker hand-shake

    // Delivery, layout and consolidation group pages

    // Reports tab and report editor page

    // Active Directory server page and users dialog

    // Report data rows and their dialogs
    {ETextId::TimeSpanZero, "Invalid Time span, should be greater than zero."},
    {ETextId::TimeSpanTooLarge, "Invalid Time span, values greater than 365 are not allowed."},
    {ETextId::OffsetZero, "Invalid Offset, must be greater than zero."},
    {ETextId::OffsetTooLarge, "Invalid Offset, values greater than 365 are not allowed."},
    {ETextId::OffsetBelowSpan, "Offset is larger than Time span, reports might contain invalid data!"},
    {ETextId::TimeSpanConfirm, "%s\nDo you want to continue and save this setting?"},
    {ETextId::TimeSpanAll, "ALL"},
    {ETextId::TimeSpanRange, "%d %s, starting %d %s ago"},
    {ETextId::TimeSpanAgoLabel, "%s ago."},
    {ETextId::TimeSpanCover, "Cover"},
    {ETextId::TimeSpanStarting, ", starting"},
    {ETextId::TimeSpanCustom, "Custom"},
    {ETextId::TimeSpanCurrentHour, "Current hour"},
    {ETextId::ButtonOk, "OK"},
    {ETextId::ButtonCancel, "Cancel"},
    {ETextId::TrafficAllowed, "Allowed"},
    {ETextId::TrafficBlocked, "Blocked"},
    {ETextId::TrafficWarn, "Warn"},
    {ETextId::TrafficWarnReputation, "Warn-Reputation"},
    {ETextId::NamePickColumn, "URL Category"},
    {ETextId::TopUserFilterLabel, "Top User Filter"},
    {ETextId::TopDataFilterDescription, "Number of top data entries that are used for filtering"},
    {ETextId::ADQueryDescription, "Use the dialog to choose which Active Directory users the report should include"},

    // Report data page and tree commands
    {ETextId::NewReportData, "New Report Data - Configure Me!"},

    // Appliance import

    // Scheduling and Run Now

};

// Catches an entry too few or too many. The order check below loops over the table's own size, so
// it would not notice entries missing at the end.
static_assert(std::size(kTexts) == static_cast<std::size_t>(ETextId::Count_), "one entry per text");
// Compares each position with the id stored there. If TabTemplates (4) and TabReports (5) were
// swapped in the table, i = 4 would find id 5 and the result would be false. Empty texts fail too,
// so callers of Text need no check for them.
constexpr bool TextsInOrder() {
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        if (kTexts[i].id != static_cast<ETextId>(i) || kTexts[i].text.empty()) return false;
    }
    return true;
}
// Evaluated by the compiler, so the check costs nothing at run time.
static_assert(TextsInOrder(), "entries in the order of ETextId, none empty");

// SaveFailed has the value 2 and so returns kTexts[2].text. There is no range check: Count_ or a
// number cast from elsewhere would read past the table. The returned view stays valid, but code
// that needs a std::string has to make one.
constexpr std::string_view Text(ETextId id) { return kTexts[static_cast<std::size_t>(id)].text; }

// Context menu commands.
inline constexpr int kCmdPaste = 32769;
// The command numbers are not consecutive: 32773 and 32776 have no constant here, and 32775 is
// kCmdFirstItemEntry. Compare with the constants rather than counting from one command to the
// next.
inline constexpr int kCmdCopy = 32770;
inline constexpr int kCmdCreate = 32771;
inline constexpr int kCmdDelete = 32772;
inline constexpr int kCmdRename = 32774;
inline constexpr int kCmdDuplicate = 32777;
// The first item entry of the report editor page's menus.
inline constexpr int kCmdFirstItemEntry = 32775;

}  // namespace gui
