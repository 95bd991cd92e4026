#pragma once

// Every caption, message and format text of the window, in one table. Texts
// are UTF-8; "&" marks the mnemonic of a button or menu entry.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace gui {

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
    ConfigureMeSuffix,
    CopyPrefix,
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
    HeaderAppliance,
    HeaderConsolidation,
    HeaderReportData,
    HeaderOverview,
    HeaderLayout,
    HeaderDelivery,
    HeaderADServer,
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
    ApplianceTypeNone,
    ApplianceTypeRSeries,
    ApplianceTypeTSeries,
    ConnectionTypeNone,
    ConnectionTypeNetwork,
    ConnectionTypeDatabase,
    LabelApplianceType,
    LabelConnection,
    LabelApplianceAddress,
    LabelApplianceLogin,
    LabelAppliancePassword,
    LabelApplianceTimeout,
    ButtonTestConnection,
    ButtonTestingConnection,
    ButtonCancelWorker,
    InvalidApplianceConfig,
    ConnectionSuccessful,
    ConnectionFailed,

    // Delivery, layout and consolidation group pages

    // Reports tab and report editor page
    ReportConfigurationEmpty,
    ReportNoLayout,
    ReportNoDelivery,
    ReportsLabel,
    ReportHeaderInitial,
    ReportHeaderFormat,
    NoReportSelected,
    NewReport,
    TipCreateReport,
    TipDeleteReport,
    ColumnID,
    NoneEntry,
    LabelLayout,
    LabelADServer,
    GroupContent,
    LabelAppliances,
    LabelDataForAppliance,
    DataForFormat,
    LabelDelivery,
    TipAddAppliance,
    TipCreateAppliance,
    TipRemoveAppliance,
    TipAddReportData,
    TipCreateReportData,
    TipRemoveReportData,
    TipAddDelivery,
    TipCreateDelivery,
    TipRemoveDelivery,
    ButtonSchedule,
    ButtonRunNow,
    ListAppliancesName,
    ListQueriesName,
    ListDeliveriesName,
    SelectApplianceFirst,
    MenuAdd,
    MenuChangeAppliance,
    AnotherItemHasRiskReport,
    OnlyOneRiskReport,
    NewReportData,

    // Active Directory server page and users dialog

    // Report data rows and their dialogs

    // Report data page and tree commands

    // Appliance import

    // Scheduling and Run Now
    ScheduleCaption,
    ScheduleTimeLabel,
    ScheduleTimeHint,
    ScheduleDaily,
    ScheduleWeekly,
    ScheduleMonthly,
    ScheduleWeekdayLabel,
    ScheduleDayLabel,
    ScheduleRunsAsUser,
    ScheduleRunsAsCurrentUser,
    ScheduleCustomize,
    ScheduleOk,
    CancelButton,
    Monday,
    Tuesday,
    Wednesday,
    Thursday,
    Friday,
    Saturday,
    Sunday,
    TaskCreated,
    TaskCreationFailed,
    RunNowBusy,
    RunNowFailed,
    RunNowSucceeded,

    Count_
};

struct TextEntry {
    ETextId id;
    std::string_view text;
};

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
    {ETextId::ApplianceTypeNone, "Select Appliance Type..."},
    {ETextId::ApplianceTypeRSeries, "Veltrane Kovar Firewall R-Series"},
    {ETextId::ApplianceTypeTSeries, "Veltrane Kovar Firewall T-Series"},
    {ETextId::ConnectionTypeNone, "Select Connection Type..."},
    {ETextId::ConnectionTypeNetwork, "Network"},
    {ETextId::ConnectionTypeDatabase, "Database"},
    {ETextId::LabelApplianceType, "Type"},
    {ETextId::LabelConnection, "Connection"},
    {ETextId::LabelApplianceAddress, "Management IP or Hostname"},
    {ETextId::LabelApplianceLogin, "Login/API Token"},
    {ETextId::LabelAppliancePassword, "Password/Secret"},
    {ETextId::LabelApplianceTimeout, "Timeout (s)"},
    {ETextId::ButtonTestConnection, "Test &Connection"},
    {ETextId::ButtonTestingConnection, "Testing Connection..."},
    {ETextId::ButtonCancelWorker, "Cancel"},
    {ETextId::InvalidApplianceConfig, "Please specify a valid appliance configuration!"},
    {ETextId::ConnectionSuccessful, "Connection successful."},
    {ETextId::ConnectionFailed, "Connection FAILED!\n"},

    // Delivery, layout and consolidation group pages

    // Reports tab and report editor page
    {ETextId::ReportConfigurationEmpty, "The Report Configuration is empty"},
    {ETextId::ReportNoLayout, "The report cannot be created - no layout is set"},
    {ETextId::ReportNoDelivery, "The report cannot be created - no delivery is set"},
    {ETextId::ReportsLabel, "Reports:"},
    {ETextId::ReportHeaderInitial, "Report"},
    {ETextId::ReportHeaderFormat, "\"%s\""},
    {ETextId::NoReportSelected, "No Report selected"},
    {ETextId::NewReport, "New Report..."},
    {ETextId::TipCreateReport, "Create a new Report"},
    {ETextId::TipDeleteReport, "Delete the selected Report"},
    {ETextId::ColumnID, "ID"},
    {ETextId::NoneEntry, " -- None -- "},
    {ETextId::LabelLayout, "Layout:"},
    {ETextId::LabelADServer, "Active Directory Server:"},
    {ETextId::GroupContent, "Content"},
    {ETextId::LabelAppliances, "Appliances:"},
    {ETextId::LabelDataForAppliance, "Data for Appliance:"},
    {ETextId::DataForFormat, "Data for \"%s\":"},
    {ETextId::LabelDelivery, "Delivery:"},
    {ETextId::TipAddAppliance, "Add existing Appliance Instance to the Report"},
    {ETextId::TipCreateAppliance, "Create a new Appliance Instance and add it to the Report"},
    {ETextId::TipRemoveAppliance, "Remove the selected Appliance Instance from this Report"},
    {ETextId::TipAddReportData, "Add existing Report Data Instance to the Report"},
    {ETextId::TipCreateReportData, "Create a new Report Data Instance and add it to the Report"},
    {ETextId::TipRemoveReportData, "Remove the selected Report Data Instance from this Report"},
    {ETextId::TipAddDelivery, "Add existing Delivery Instance to the Report"},
    {ETextId::TipCreateDelivery, "Create a new Delivery Instance and add it to the Report"},
    {ETextId::TipRemoveDelivery, "Remove the selected Delivery Instance from this Report"},
    {ETextId::ButtonSchedule, "Sche&dule"},
    {ETextId::ButtonRunNow, "&Run Now"},
    {ETextId::ListAppliancesName, "Appliances"},
    {ETextId::ListQueriesName, "Queries"},
    {ETextId::ListDeliveriesName, "Deliveries"},
    {ETextId::SelectApplianceFirst, "You have to select an appliance first"},
    {ETextId::MenuAdd, "Add"},
    {ETextId::MenuChangeAppliance, "Change Appliance"},
    {ETextId::AnotherItemHasRiskReport, "Another Item contains a Application Usage and Risk Report"},
    {ETextId::OnlyOneRiskReport, "Only ONE Application Usage and Risk Report allowed"},
    {ETextId::NewReportData, "New Report Data - Configure Me!"},

    // Active Directory server page and users dialog

    // Report data rows and their dialogs

    // Report data page and tree commands

    // Appliance import

    // Scheduling and Run Now
    {ETextId::ScheduleCaption, "Schedule Task for Report Delivery"},
    {ETextId::ScheduleTimeLabel, "Time"},
    {ETextId::ScheduleTimeHint, "(Format HH:MM)"},
    {ETextId::ScheduleDaily, "Daily"},
    {ETextId::ScheduleWeekly, "Weekly"},
    {ETextId::ScheduleMonthly, "Monthly"},
    {ETextId::ScheduleWeekdayLabel, "Weekday"},
    {ETextId::ScheduleDayLabel, "Day of Month (1-31)"},
    {ETextId::ScheduleRunsAsUser, "The task runs as user '%s'."},
    {ETextId::ScheduleRunsAsCurrentUser, "The task runs as the current user."},
    {ETextId::ScheduleCustomize, "Customize Task(s)..."},
    {ETextId::ScheduleOk, "OK"},
    {ETextId::CancelButton, "Cancel"},
    {ETextId::Monday, "Monday"},
    {ETextId::Tuesday, "Tuesday"},
    {ETextId::Wednesday, "Wednesday"},
    {ETextId::Thursday, "Thursday"},
    {ETextId::Friday, "Friday"},
    {ETextId::Saturday, "Saturday"},
    {ETextId::Sunday, "Sunday"},
    {ETextId::TaskCreated, "Task successfully created!"},
    {ETextId::TaskCreationFailed, "Task creation FAILED!"},
    {ETextId::RunNowBusy, "Creating Test Report..."},
    {ETextId::RunNowFailed, "At least one delivery task has FAILED!"},
    {ETextId::RunNowSucceeded, "All delivery tasks have finished successfully."},

};

static_assert(std::size(kTexts) == static_cast<std::size_t>(ETextId::Count_), "one entry per text");
constexpr bool TextsInOrder() {
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        if (kTexts[i].id != static_cast<ETextId>(i) || kTexts[i].text.empty()) return false;
    }
    return true;
}
static_assert(TextsInOrder(), "entries in the order of ETextId, none empty");

constexpr std::string_view Text(ETextId id) { return kTexts[static_cast<std::size_t>(id)].text; }

// Context menu commands.
inline constexpr int kCmdPaste = 32769;
inline constexpr int kCmdCopy = 32770;
inline constexpr int kCmdCreate = 32771;
inline constexpr int kCmdDelete = 32772;
inline constexpr int kCmdRename = 32774;
inline constexpr int kCmdDuplicate = 32777;
// The first item entry of the report editor page's menus.
inline constexpr int kCmdFirstItemEntry = 32775;

}  // namespace gui
