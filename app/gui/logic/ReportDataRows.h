#pragma once

// The rows of the report data grid: each row shows one setting of the bound
// CReportConfigItem as a text and writes a change back into it at once, then
// marks the configuration modified (the main dialog's SetModified(true)).
//
// How a page builds a row and binds it to a CReportConfigItem:
//  1. The toolkit layer creates the grid property together with its row
//     (guiwx::MakeOptionRow, MakeTopDataFilterRow, MakeBoolFunctorRow,
//     MakeUintFunctorRow, MakeADQueryRow, MakeTrafficTypeRow,
//     MakeUrlCatFilterRow in gui/wx/WxPropertyRows.h). The grid owns the
//     property, the property owns its row; the page keeps the row pointer the
//     maker hands back. Every row gets `setModified` (the main dialog's
//     SetModified(true)); option rows get their row id (SetData) and options.
//  2. The page appends the property to the grid and attaches the grid once
//     (guiwx::AttachRowEvents), which routes value commits, closed drop-down
//     lists, button clicks and double clicks to the rows.
//  3. On every load of an item the page calls SetReportConfigItem(item) on
//     the rows of CCustomPropertyGridPropertyBase (null allowed), and
//     SetBoundItem(item) on the three dialog rows (then UpdateFilterText() on
//     the Active Directory row and SetValueText(TrafficTypeText(flag)) on the
//     traffic type row). The Active Directory row also needs the
//     configuration (SetConfiguration) for its server list.
// Everything here runs on the window thread.

#include "core/Configuration.h"
#include "core/ReportConfigItem.h"
#include "gui/logic/Ports.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// A rectangle in screen pixels.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// What a row shows in the grid. Texts are UTF-8.
class IPropertyRowView {
public:
    virtual std::string GetValueText() const = 0;
    // Also while the row is being edited: the editor shows the new text.
    virtual void SetValueText(const std::string& text) = 0;
    virtual std::string GetLabel() const = 0;
    // Renames the row without redrawing the grid.
    virtual void SetLabel(const std::string& text) = 0;
    virtual void SetDescription(const std::string& text) = 0;
    // Adds an option unless one with the same text is there.
    virtual void AddOption(const std::string& text) = 0;
    virtual std::vector<std::string> GetOptions() const = 0;
    // Whether any text may be typed (an editable drop-down with options).
    virtual void AllowEdit(bool allow) = 0;
    // Hides or shows the row; the grid adjusts its layout.
    virtual void ShowRow(bool show) = 0;
    virtual bool IsRowShown() const = 0;
    // The grid window's screen rectangle (zero while the row is in no grid).
    virtual ScreenRect GridScreenRect() const = 0;

protected:
    ~IPropertyRowView() = default;
};

// Where a filter dialog stands: the grid's left and top, as wide as the grid.
struct DialogPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    bool operator==(const DialogPlacement&) const = default;
};
DialogPlacement PlacementOf(const ScreenRect& grid);

// The three small dialogs the rows open. Each runs modally, writes the item
// itself on OK (nothing on Cancel) and may be given no item.
class IReportRowDialogs {
public:
    virtual ~IReportRowDialogs() = default;
    // The custom time span; its summary text after OK, nullopt after Cancel.
    virtual std::optional<std::string> RunTimeSpan(CReportConfigItem* item, const DialogPlacement& at) = 0;
    // The traffic types (Flag); the item's traffic text after OK.
    virtual std::optional<std::string> RunTrafficType(CReportConfigItem* item, const DialogPlacement& at) = 0;
    // Names picked into FilterString from `names`; after OK whether the
    // filter was stored anew, nullopt after Cancel.
    virtual std::optional<bool> RunNamePick(CReportConfigItem* item, const std::vector<std::string>& names,
                                            const DialogPlacement& at) = 0;
};

// Opens the Active Directory users dialog with a filter and its mode.
struct ADUsersDialogResult {
    std::string filter;  // as the dialog ended, untrimmed
    bool custom = false; // "Custom LDAP Query" mode
    bool operator==(const ADUsersDialogResult&) const = default;
};
class IOpenADUsersDialog {
public:
    virtual ~IOpenADUsersDialog() = default;
    // `servers` may be null (no configuration). Nullopt after Cancel.
    virtual std::optional<ADUsersDialogResult> Open(const ConfigItemMap<CADServerConfigItem>* servers,
                                                     const std::string& filter, bool custom) = 0;
};

// Marks the configuration modified.
using SetModifiedFn = std::function<void()>;

// The boxes of the report data commands: "Item is still referenced and
// cannot be deleted." (OK, stop icon), and the question before deleting
// (Yes/No, question icon) with the button chosen.
void ShowItemReferencedMessage(IMessageBoxes& boxes);
EMsgAnswer ConfirmItemDelete(IMessageBoxes& boxes);

// ---- Texts and values of the options ------------------------------------

struct OptionValue {
    std::string_view text;
    uint32_t value;
};
// What a row's text stands for, compared case-sensitively in this order.
inline constexpr OptionValue kOptionValues[] = {
    {"None", 0},       {"Top 10", 10},   {"Top 25", 25},    {"Top 50", 50}, {"Max", 65535},
    {"All", 1},        {"Allowed", 1},   {"Blocked", 2},    {"Warn", 4},    {"Warn-Reputation", 128},
    {"Yes", 1},        {"No", 0},
};
// Any other text.
inline constexpr uint32_t kOtherOptionValue = 10;
uint32_t OptionValueOf(std::string_view text);

// The entry-count options, in the order offered.
inline constexpr std::string_view kCountOptions[] = {"None", "Top 10", "Top 25", "Top 50", "Max"};
inline constexpr std::string_view kYesNoOptions[] = {"Yes", "No"};
// The time spans offered; "Custom" follows when custom time spans are enabled.
inline constexpr std::string_view kTimeSpanOptions[] = {"Last hour",   "Last 12 hours", "Last 24 hours",
                                                        "Last 7 days", "Last 4 weeks",  "Last month"};
std::vector<std::string> TimeSpanOptions(bool customEnabled);

// The count option shown for a stored number: 0 "None", 1-10 "Top 10",
// 11-25 "Top 25", 26-50 "Top 50", above "Max".
std::string CountBucketText(uint32_t count);

// The traffic type text of a Flag: the names of bits 1, 2, 4 and 128 in this
// order, joined with "," and no blank.
std::string TrafficTypeText(uint32_t flag);

// Row ids: which field of the item an option row writes.
enum ERowId : int {
    kRowIdFilter = 1,
    kRowIdTimeSpan = 2,
    kRowIdApplicationCount = 4,
    kRowIdProtocolCount = 5,
    kRowIdURLCount = 6,
    kRowIdUserCount = 7,
    kRowIdTargetCount = 8,
    kRowIdUrlCatCount = 9,
    kRowIdSourceCount = 10,
    kRowIdGeoSourceCount = 11,
    kRowIdGeoDestCount = 12,
    kRowIdRiskCount = 13,
    kRowIdCategoryCount = 14,
    kRowIdAnonymizeIP = 15,
    kRowIdPrepBy = 18,
    kRowIdPrepFor = 19,
    kRowIdAddressFilter = 20,
    kRowIdMergeMultiFilter = 21,
    kRowIdIpsCount = 23,
    kRowIdAtdCount = 24,
    kRowIdVirusCount = 25,
    kRowIdExcludeFilter = 27,
    kRowIdTopUser = 28,
};

// ---- Rows ----------------------------------------------------------------

// A grid row: what the grid calls when an edit of the row ends (the view
// already holds the committed text), when its drop-down list closes, when its
// button is clicked and when it is double-clicked.
class CPropertyRow {
public:
    virtual ~CPropertyRow() = default;
    CPropertyRow(const CPropertyRow&) = delete;
    CPropertyRow& operator=(const CPropertyRow&) = delete;

    // True: the grid took the text (a refused edit never reaches the row).
    virtual bool OnUpdateValue() { return true; }
    virtual void OnCloseCombo() {}
    virtual void OnClickButton() {}
    virtual void OnDblClk() {}
    // A button drawn beside the text; its rows are edited through it only.
    virtual bool HasButton() const { return false; }

    // The row id.
    void SetData(int data) { m_data = data; }
    int GetData() const { return m_data; }
    IPropertyRowView& View() const { return m_view; }
    CReportConfigItem* GetReportConfigItem() const { return m_pItem; }

protected:
    CPropertyRow(IPropertyRowView& view, SetModifiedFn setModified)
        : m_view(view), m_setModified(std::move(setModified)) {}
    void SetModified() const {
        if (m_setModified) m_setModified();
    }

    IPropertyRowView& m_view;
    CReportConfigItem* m_pItem = nullptr;  // borrowed

private:
    SetModifiedFn m_setModified;
    int m_data = 0;
};

// The rows that the page binds through SetReportConfigItem.
class CCustomPropertyGridPropertyBase : public CPropertyRow {
public:
    // Binds the row to the item shown (null allowed).
    virtual void SetReportConfigItem(CReportConfigItem* item) = 0;

protected:
    using CPropertyRow::CPropertyRow;
};

// Writes the field its row id names (kRowId*).
class CCustomPropertyGridProperty : public CCustomPropertyGridPropertyBase {
public:
    CCustomPropertyGridProperty(IPropertyRowView& view, SetModifiedFn setModified, const std::string& value,
                                const std::string& description);

    void SetReportConfigItem(CReportConfigItem* item) override { m_pItem = item; }
    // Writes the bound item by the row id; marks modified in every case.
    bool OnUpdateValue() override;
    // The time-span row opens the custom time span dialog from here.
    void OnCloseCombo() override;

    // What the row's text stands for (kOptionValues).
    uint32_t GetOptionValue() const { return OptionValueOf(m_view.GetValueText()); }
    // Reads the time-span row's text into TimeUnit, TimeSpan and TimeOffset
    // (apply true), or runs the custom time span dialog for a custom text
    // (apply false).
    void ApplyTimeSpanSelection(bool apply);

    // Where the time-span row opens its dialog; without one it opens none.
    void SetDialogs(IReportRowDialogs* dialogs) { m_pDialogs = dialogs; }

private:
    IReportRowDialogs* m_pDialogs = nullptr;
};

// "Top User": TopDataFilter, shown (as "Top User Filter") only for items of
// category 2.
class CTopDataFilterPropertyGridProperty final : public CCustomPropertyGridProperty {
public:
    CTopDataFilterPropertyGridProperty(IPropertyRowView& view, SetModifiedFn setModified, const std::string& value);

    void SetReportConfigItem(CReportConfigItem* item) override;
    bool OnUpdateValue() override;
};

// One yes/no setting through a getter and a setter.
class CPropertyGridBoolFunctorProperty final : public CCustomPropertyGridPropertyBase {
public:
    using Getter = std::function<bool(CReportConfigItem&)>;
    using Setter = std::function<void(CReportConfigItem&, bool)>;
    CPropertyGridBoolFunctorProperty(IPropertyRowView& view, const std::string& description,
                                     SetModifiedFn setModified, Getter getter, Setter setter);

    void SetReportConfigItem(CReportConfigItem* item) override;
    // Marks modified only when the value changes.
    bool OnUpdateValue() override;

private:
    Getter m_getter;
    Setter m_setter;
};

// One entry count through a getter and a setter.
class CPropertyGridUintFunctorProperty final : public CCustomPropertyGridPropertyBase {
public:
    using Getter = std::function<uint32_t(CReportConfigItem&)>;
    using Setter = std::function<void(CReportConfigItem&, uint32_t)>;
    CPropertyGridUintFunctorProperty(IPropertyRowView& view, const std::string& description,
                                     SetModifiedFn setModified, Getter getter, Setter setter);

    // Shows the stored number's bucket (CountBucketText).
    void SetReportConfigItem(CReportConfigItem* item) override;
    // Marks modified only when the value changes.
    bool OnUpdateValue() override;

private:
    Getter m_getter;
    Setter m_setter;
};

// The three rows edited through a dialog; the page binds them directly.
class CDialogPropertyRow : public CPropertyRow {
public:
    void SetBoundItem(CReportConfigItem* item) { m_pItem = item; }
    bool HasButton() const override { return true; }

protected:
    using CPropertyRow::CPropertyRow;
};

// "Active Directory Users": AdQueryFilter and AdQueryFilterType through the
// Active Directory users dialog.
class CMFCPropertyGridPropertyADQuery final : public CDialogPropertyRow {
public:
    CMFCPropertyGridPropertyADQuery(IPropertyRowView& view, SetModifiedFn setModified, const std::string& value,
                                    IOpenADUsersDialog* dialog);

    void SetConfiguration(CConfiguration* configuration) { m_pConfiguration = configuration; }
    void SetDialog(IOpenADUsersDialog* dialog) { m_pDialog = dialog; }
    void OnClickButton() override { EditFilter(); }
    void OnDblClk() override { EditFilter(); }

    void EditFilter();
    // Shows the group names of a group filter ("Sales;IT"), else the filter.
    void UpdateFilterText();
    // The text UpdateFilterText shows for a filter and its type.
    std::string FilterText(const std::string& filter, int32_t filterType) const;

private:
    CConfiguration* m_pConfiguration = nullptr;
    IOpenADUsersDialog* m_pDialog = nullptr;
};

// "Traffic Type": Flag through the traffic type dialog.
class CMFCPropertyGridPropertyTrafficType final : public CDialogPropertyRow {
public:
    CMFCPropertyGridPropertyTrafficType(IPropertyRowView& view, SetModifiedFn setModified, const std::string& value,
                                        const std::string& description, IReportRowDialogs* dialogs);
    void SetDialogs(IReportRowDialogs* dialogs) { m_pDialogs = dialogs; }
    void OnClickButton() override;

private:
    IReportRowDialogs* m_pDialogs;
};

// Names picked into FilterString (URL categories, application categories,
// application properties, applications).
class CMFCPropertyGridPropertyUrlCatFilter final : public CDialogPropertyRow {
public:
    CMFCPropertyGridPropertyUrlCatFilter(IPropertyRowView& view, SetModifiedFn setModified, const std::string& value,
                                         const std::string& description, IReportRowDialogs* dialogs);
    void SetDialogs(IReportRowDialogs* dialogs) { m_pDialogs = dialogs; }
    // The names the dialog offers, in order.
    void SetOptionNames(std::vector<std::string> names) { m_optionNames = std::move(names); }
    const std::vector<std::string>& GetOptionNames() const { return m_optionNames; }
    void OnClickButton() override;

private:
    IReportRowDialogs* m_pDialogs;
    std::vector<std::string> m_optionNames;
};

}  // namespace gui
