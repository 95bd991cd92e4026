/*
 * Carries values between the rows of the report data grid and the report item being edited.
 * SetReportConfigItem hands a row its item, and the functor rows also refresh their text from it;
 * OnUpdateValue goes the other way, turning the row's text into a field value. Rows backed by a
 * dialog change on a button click or when a list closes, and a dialog that returns no result
 * leaves the row as it was. The item pointer is shared state that may be null, in which case
 * nothing is stored.
 */
#include "gui/logic/ReportDataRows.h"

#include "core/RegistryConfigReader.h"
#include "gui/logic/ADGroupFilter.h"
#include "gui/logic/Texts.h"

#include <optional>

namespace gui {

namespace {

// Which count a row id writes.
struct CountRow {
    int rowId;
    EReportCount count;
};
// Row ids listed here are handled as counts before the switch in OnUpdateValue is reached, so a
// count row needs an entry here and no case there.
constexpr CountRow kCountRows[] = {
    {kRowIdApplicationCount, EReportCount::Application}, {kRowIdProtocolCount, EReportCount::Protocol},
    {kRowIdURLCount, EReportCount::URL},                 {kRowIdUserCount, EReportCount::User},
    {kRowIdTargetCount, EReportCount::Target},           {kRowIdUrlCatCount, EReportCount::UrlCat},
    {kRowIdSourceCount, EReportCount::Source},           {kRowIdGeoSourceCount, EReportCount::GeoSource},
    {kRowIdGeoDestCount, EReportCount::GeoDest},         {kRowIdRiskCount, EReportCount::Risk},
    {kRowIdCategoryCount, EReportCount::Category},       {kRowIdIpsCount, EReportCount::Ips},
    {kRowIdAtdCount, EReportCount::Atd},                 {kRowIdVirusCount, EReportCount::Virus},
};

// An empty result means the row is not a count row, and the caller then goes on to its other row
// ids.
std::optional<EReportCount> CountOfRow(int rowId) {
    for (const CountRow& row : kCountRows) {
        if (row.rowId == rowId) return row.count;
    }
    return std::nullopt;
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The unit words of the time-span texts, plural first.
struct UnitWord {
    std::string_view plural;
    std::string_view singular;
    int32_t unit;
};
// The last number is the time unit stored in the item. Each plural contains its singular, so a
// search for "day" also hits "days"; the plurals therefore have to be tried first.
constexpr UnitWord kUnitWords[] = {{"hours", "hour", 0}, {"days", "day", 1}, {"weeks", "week", 2}, {"months", "month", 3}};

// Strips spaces only, and a text of nothing but spaces becomes empty.
std::string TrimBlanks(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Also strips tabs and line breaks at both ends, while those inside the filter stay.
std::string TrimFilter(const std::string& text) {
    constexpr const char* kBlanks = " \r\n\t";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

// Passes on the grid's left, top and width, but not its height.
DialogPlacement PlacementOf(const ScreenRect& grid) { return {grid.left, grid.top, grid.width}; }

void ShowItemReferencedMessage(IMessageBoxes& boxes) {
    boxes.Show({std::string(Text(ETextId::ItemStillReferenced)), std::string(Text(ETextId::Caption)), EMsgButtons::Ok,
                EMsgIcon::Error});
}

// Only asks and returns the answer; deleting is left to the caller.
EMsgAnswer ConfirmItemDelete(IMessageBoxes& boxes) {
    return boxes.Show({std::string(Text(ETextId::QuestionDeleteItem)), std::string(Text(ETextId::Caption)),
                       EMsgButtons::YesNo, EMsgIcon::Question});
}

// The match is exact, including case and blanks. A text not in the table gives kOtherOptionValue
// instead of an error.
uint32_t OptionValueOf(std::string_view text) {
    for (const OptionValue& option : kOptionValues) {
        if (option.text == text) return option.value;
    }
    return kOtherOptionValue;
}

// The custom entry comes last and uses the same text that ApplyTimeSpanSelection compares with to
// open the dialog, so both must keep using one text id.
std::vector<std::string> TimeSpanOptions(bool customEnabled) {
    std::vector<std::string> options(std::begin(kTimeSpanOptions), std::end(kTimeSpanOptions));
    if (customEnabled) options.emplace_back(Text(ETextId::TimeSpanCustom));
    return options;
}

// Rounds a stored count up to the nearest choice: 0 has its own entry, 10 still falls in the
// second, 11 in the third, and 30 in the fourth. Anything above 50 takes the last. The result is
// display text only; the stored number is not changed.
std::string CountBucketText(uint32_t count) {
    if (count == 0) return std::string(kCountOptions[0]);
    if (count <= 10) return std::string(kCountOptions[1]);
    if (count <= 25) return std::string(kCountOptions[2]);
    if (count <= 50) return std::string(kCountOptions[3]);
    return std::string(kCountOptions[4]);
}

// Joins the names of the set bits with commas in table order. A flag of 5 is 1 + 4 and gives the
// allowed and warn names; bits outside the table are ignored, and 0 gives an empty text.
std::string TrafficTypeText(uint32_t flag) {
    struct Bit {
        uint32_t bit;
        ETextId name;
    };
    static constexpr Bit kBits[] = {{1, ETextId::TrafficAllowed},
                                    {2, ETextId::TrafficBlocked},
                                    {4, ETextId::TrafficWarn},
                                    {128, ETextId::TrafficWarnReputation}};
    std::string text;
    for (const Bit& bit : kBits) {
        if ((flag & bit.bit) == 0) continue;
        if (!text.empty()) text += ',';
        text += Text(bit.name);
    }
    return text;
}

// ---- CCustomPropertyGridProperty

CCustomPropertyGridProperty::CCustomPropertyGridProperty(IPropertyRowView& view, SetModifiedFn setModified,
                                                         const std::string& value, const std::string& description)
    : CCustomPropertyGridPropertyBase(view, std::move(setModified)) {
    m_view.SetValueText(value);
    m_view.SetDescription(description);
}

// Stores the row's text or its option value, depending on the row id. Count rows go through the
// table, the rest through the switch, and an id known to neither stores nothing. The row is marked
// modified in every case, without comparing old and new values.
bool CCustomPropertyGridProperty::OnUpdateValue() {
    const std::string text = m_view.GetValueText();
    const uint32_t value = GetOptionValue();
    if (m_pItem != nullptr) {
        const int rowId = GetData();
        if (const auto count = CountOfRow(rowId)) {
            m_pItem->SetCount(*count, static_cast<int32_t>(value));
        } else {
            switch (rowId) {
            case kRowIdFilter:
            case kRowIdAddressFilter:
                m_pItem->SetFilterString(text);
                // The item may keep a text that differs from the typed one, so the row is set to
                // what was really stored.
                if (m_pItem->GetFilterString() != text) m_view.SetValueText(m_pItem->GetFilterString());
                break;
            case kRowIdExcludeFilter:
                m_pItem->SetFilterExcludeString(text);
                if (m_pItem->GetFilterExcludeString() != text) m_view.SetValueText(m_pItem->GetFilterExcludeString());
                break;
            case kRowIdTimeSpan:
                // Passing true keeps the dialog closed while a value is being committed; it is
                // opened from OnCloseCombo instead.
                ApplyTimeSpanSelection(true);
                break;
            case kRowIdAnonymizeIP:
                m_pItem->SetAnonymizeIP(static_cast<int32_t>(value));
                break;
            case kRowIdPrepBy:
                m_pItem->SetReportPrepBy(text);
                break;
            case kRowIdPrepFor:
                m_pItem->SetReportPrepFor(text);
                break;
            case kRowIdMergeMultiFilter:
                m_pItem->SetMergeMultiFilter(value != 0);
                break;
            default:
                break;
            }
        }
    }
    SetModified();
    return true;
}

void CCustomPropertyGridProperty::OnCloseCombo() {
    if (GetData() == kRowIdTimeSpan) ApplyTimeSpanSelection(false);
}

// Runs on two occasions: with apply true when the value is committed, and with false when the list
// closes. Only the second may open the time span dialog. Fixed choices are parsed from their
// wording into unit, offset and span, so changing the option texts changes what is stored.
void CCustomPropertyGridProperty::ApplyTimeSpanSelection(bool apply) {
    const std::string text = m_view.GetValueText();
    // A summary such as "2 days, starting 5 days ago" has to be caught here, because the unit
    // search below would find "days" in it and try to read the remainder as one number.
    if (text == Text(ETextId::TimeSpanCustom) || Contains(text, "ago") || Contains(text, "starting")) {
        if (apply || m_pDialogs == nullptr) return;
        const auto summary = m_pDialogs->RunTimeSpan(m_pItem, PlacementOf(m_view.GridScreenRect()));
        // The text is replaced only when the dialog returned a summary that differs from it.
        if (summary && *summary != m_view.GetValueText()) m_view.SetValueText(*summary);
        return;
    }
    // Every other text is read on both passes (the same numbers again when
    // the list closes).
    if (m_pItem == nullptr) return;
    // Has to precede the unit search: "Current hour" without its first five characters is "nt
    // hour", which would match the singular "hour" and store an offset of 1 instead of 0.
    if (Contains(text, Text(ETextId::TimeSpanCurrentHour))) {
        m_pItem->SetTimeUnit(0);
        m_pItem->SetTimeOffset(0);
        m_pItem->SetTimeSpan(1);
        return;
    }
    // Drops the five characters of "Last ", so "Last 7 days" leaves "7 days". The length test
    // matters because substr throws when the start lies beyond the end; shorter texts give an
    // empty rest.
    const std::string rest = text.size() > 5 ? text.substr(5) : std::string();
    for (const UnitWord& word : kUnitWords) {
        if (!Contains(rest, word.plural)) continue;
        std::string number = rest;
        // Removing the unit word leaves the number: "7 days" becomes "7 ", is trimmed to "7" and
        // parsed as 7. Unit 1 with offset 7 and span 7 then means seven days, starting seven days
        // ago.
        for (auto at = number.find(word.plural); at != std::string::npos; at = number.find(word.plural)) {
            number.erase(at, word.plural.size());
        }
        const int32_t n = ParseConfigId(TrimBlanks(number).c_str());
        m_pItem->SetTimeUnit(word.unit);
        m_pItem->SetTimeOffset(n);
        m_pItem->SetTimeSpan(n);
        return;
    }
    // Reached only when no plural matched. A rest of "day" carries no number and stands for one
    // unit, giving unit 1, offset 1 and span 1. A text without any unit word leaves the item
    // unchanged.
    for (const UnitWord& word : kUnitWords) {
        if (!Contains(rest, word.singular)) continue;
        m_pItem->SetTimeUnit(word.unit);
        m_pItem->SetTimeOffset(1);
        m_pItem->SetTimeSpan(1);
        return;
    }
}

// ---- CTopDataFilterPropertyGridProperty

CTopDataFilterPropertyGridProperty::CTopDataFilterPropertyGridProperty(IPropertyRowView& view,
                                                                       SetModifiedFn setModified,
                                                                       const std::string& value)
    : CCustomPropertyGridProperty(view, std::move(setModified), value,
                                  std::string(Text(ETextId::TopDataFilterDescription))) {
    for (std::string_view option : kCountOptions) m_view.AddOption(std::string(option));
}

// The row is shown for category 2 only, and gets its label at that moment. A null item is
// remembered, but label and visibility stay as the previous item left them.
void CTopDataFilterPropertyGridProperty::SetReportConfigItem(CReportConfigItem* item) {
    m_pItem = item;
    if (item == nullptr) return;
    if (item->GetCategory() == 2) {
        m_view.SetLabel(std::string(Text(ETextId::TopUserFilterLabel)));
        m_view.ShowRow(true);
    } else {
        m_view.ShowRow(false);
    }
}

// Writes the option value without looking at the old one, so each commit marks the row modified,
// unlike the functor rows below.
bool CTopDataFilterPropertyGridProperty::OnUpdateValue() {
    if (m_pItem != nullptr) m_pItem->SetTopDataFilter(static_cast<int32_t>(GetOptionValue()));
    SetModified();
    return true;
}

// ---- functor rows

CPropertyGridBoolFunctorProperty::CPropertyGridBoolFunctorProperty(IPropertyRowView& view,
                                                                   const std::string& description,
                                                                   SetModifiedFn setModified, Getter getter,
                                                                   Setter setter)
    : CCustomPropertyGridPropertyBase(view, std::move(setModified)),
      m_getter(std::move(getter)),
      m_setter(std::move(setter)) {
    // A placeholder until an item is set and its own value replaces it.
    m_view.SetValueText("No");
    m_view.SetDescription(description);
    for (std::string_view option : kYesNoOptions) m_view.AddOption(std::string(option));
}

// With a null item the row keeps the text of the item before it. The getter is called unchecked,
// so it must be valid.
void CPropertyGridBoolFunctorProperty::SetReportConfigItem(CReportConfigItem* item) {
    m_pItem = item;
    if (item != nullptr) m_view.SetValueText(m_getter(*item) ? "Yes" : "No");
}

bool CPropertyGridBoolFunctorProperty::OnUpdateValue() {
    if (m_pItem != nullptr) {
        // Exactly "Yes" counts as true; any other text is false.
        const bool value = m_view.GetValueText() == "Yes";
        // Committing an unchanged value neither calls the setter nor marks the row modified.
        if (value != m_getter(*m_pItem)) {
            m_setter(*m_pItem, value);
            SetModified();
        }
    }
    return true;
}

CPropertyGridUintFunctorProperty::CPropertyGridUintFunctorProperty(IPropertyRowView& view,
                                                                   const std::string& description,
                                                                   SetModifiedFn setModified, Getter getter,
                                                                   Setter setter)
    : CCustomPropertyGridPropertyBase(view, std::move(setModified)),
      m_getter(std::move(getter)),
      m_setter(std::move(setter)) {
    m_view.SetValueText(std::string(kCountOptions[0]));
    m_view.SetDescription(description);
    for (std::string_view option : kCountOptions) m_view.AddOption(std::string(option));
}

// Shows the bucket the count falls in, not the number itself; a null item leaves the old text
// standing.
void CPropertyGridUintFunctorProperty::SetReportConfigItem(CReportConfigItem* item) {
    m_pItem = item;
    if (item != nullptr) m_view.SetValueText(CountBucketText(m_getter(*item)));
}

bool CPropertyGridUintFunctorProperty::OnUpdateValue() {
    if (m_pItem != nullptr) {
        const std::string text = m_view.GetValueText();
        // Stays 0 for any text other than the four below, so an unknown text is stored as no
        // entries.
        uint32_t value = 0;
        if (text == "Max") value = 65535;
        else if (text == "Top 50") value = 50;
        else if (text == "Top 25") value = 25;
        else if (text == "Top 10") value = 10;
        // Compares with the stored number, not with its bucket text: a stored 50 committed as "Top
        // 50" changes nothing and does not mark the row.
        if (value != m_getter(*m_pItem)) {
            m_setter(*m_pItem, value);
            SetModified();
        }
    }
    return true;
}

// ---- CMFCPropertyGridPropertyADQuery

CMFCPropertyGridPropertyADQuery::CMFCPropertyGridPropertyADQuery(IPropertyRowView& view, SetModifiedFn setModified,
                                                                 const std::string& value,
                                                                 IOpenADUsersDialog* dialog)
    : CDialogPropertyRow(view, std::move(setModified)),
      m_pDialog(dialog) {
    m_view.SetValueText(value);
    m_view.SetDescription(std::string(Text(ETextId::ADQueryDescription)));
}

// Opens the users dialog with the item's current filter and writes the answer back. The item is
// updated first, since UpdateFilterText reads the new filter and type from it, and the row is
// marked modified last.
void CMFCPropertyGridPropertyADQuery::EditFilter() {
    const std::string filter = m_pItem != nullptr ? m_pItem->GetAdQueryFilter() : std::string();
    const bool custom = m_pItem != nullptr && m_pItem->GetAdQueryFilterType() == 1;
    if (m_pDialog == nullptr) return;
    const auto result =
        m_pDialog->Open(m_pConfiguration != nullptr ? &m_pConfiguration->m_adServers : nullptr, filter, custom);
    // No result leaves filter, type and modified state alone; without an item an answer is
    // dropped.
    if (!result || m_pItem == nullptr) return;
    m_pItem->SetAdQueryFilter(TrimFilter(result->filter));
    // Type 1 marks a custom filter, which FilterText shows unaltered; an answer that is not custom
    // is stored as 2.
    m_pItem->SetAdQueryFilterType(result->custom ? 1 : 2);
    UpdateFilterText();
    SetModified();
}

// Chooses what the row displays. A custom filter, or one that IsGroupFilter rejects, appears as
// written; otherwise each group term is reduced to the value FirstRdnValue finds in its DN. The
// shortened text is for display only, and the full filter stays in the item.
std::string CMFCPropertyGridPropertyADQuery::FilterText(const std::string& filter, int32_t filterType) const {
    if (filterType == 1 || !IsGroupFilter(filter)) return filter;
    std::string text;
    bool first = true;
    for (const GroupTerm& term : FindGroupTerms(filter)) {
        if (const auto value = FirstRdnValue(term.dn)) {
            if (!first) text += ';';
            text += *value;
        }
        first = false;
    }
    return text;
}

// Call this after the item's filter or type changes, as the row text is derived from both. Without
// an item the text is cleared.
void CMFCPropertyGridPropertyADQuery::UpdateFilterText() {
    if (m_pItem == nullptr) {
        m_view.SetValueText(std::string());
        return;
    }
    m_view.SetValueText(FilterText(m_pItem->GetAdQueryFilter(), m_pItem->GetAdQueryFilterType()));
}

// ---- CMFCPropertyGridPropertyTrafficType

CMFCPropertyGridPropertyTrafficType::CMFCPropertyGridPropertyTrafficType(IPropertyRowView& view,
                                                                         SetModifiedFn setModified,
                                                                         const std::string& value,
                                                                         const std::string& description,
                                                                         IReportRowDialogs* dialogs)
    : CDialogPropertyRow(view, std::move(setModified)), m_pDialogs(dialogs) {
    m_view.SetValueText(value);
    m_view.SetDescription(description);
}

// The row does not write to the item itself; it hands the item to the dialog and shows the text
// that comes back. An empty optional leaves the row unmarked, while an empty string is a valid
// result and is shown.
void CMFCPropertyGridPropertyTrafficType::OnClickButton() {
    if (m_pDialogs == nullptr) return;
    const auto text = m_pDialogs->RunTrafficType(m_pItem, PlacementOf(m_view.GridScreenRect()));
    if (!text) return;
    m_view.SetValueText(*text);
    SetModified();
}

// ---- CMFCPropertyGridPropertyUrlCatFilter

CMFCPropertyGridPropertyUrlCatFilter::CMFCPropertyGridPropertyUrlCatFilter(IPropertyRowView& view,
                                                                           SetModifiedFn setModified,
                                                                           const std::string& value,
                                                                           const std::string& description,
                                                                           IReportRowDialogs* dialogs)
    : CDialogPropertyRow(view, std::move(setModified)), m_pDialogs(dialogs) {
    m_view.SetValueText(value);
    m_view.SetDescription(description);
}

void CMFCPropertyGridPropertyUrlCatFilter::OnClickButton() {
    if (m_pDialogs == nullptr) return;
    const auto changed = m_pDialogs->RunNamePick(m_pItem, m_optionNames, PlacementOf(m_view.GridScreenRect()));
    // Three outcomes stop here: no result, a result of false, and no item. The optional must be
    // tested before it is read.
    if (!changed || !*changed || m_pItem == nullptr) return;
    // The dialog reports only that something changed, so the new text is taken from the item's
    // filter string.
    m_view.SetValueText(m_pItem->GetFilterString());
    SetModified();
}

}  // namespace gui
