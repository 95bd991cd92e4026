#pragma once

// How much every editable field of the window may hold: never more than the
// configuration reader reads back (the writer stores any length, the reader
// drops a text that does not fit its buffer, so a longer text would be lost on
// the next start), and less where the window itself sets a lower limit.
// Texts count in UTF-16 units as the store does (a character outside the BMP
// counts two), credentials in UTF-8 bytes as their protection does.

#include "core/CredentialProtection.h"
#include "core/RegistryConfigValues.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace gui {

enum class ELimitUnit { Utf16Units, Utf8Bytes };

// Where a field's limit comes from.
enum class EFieldKind {
    Text,          // a text value of an item
    KeyName,       // a registry key name
    EmailText,     // the e-mail text and subject of a delivery
    ADServerText,  // the texts of an Active Directory server
    Credential,    // a protected login or password
    Fixed,         // a lower limit the window sets itself
};

enum class EField {
    // Appliances
    ApplianceDescription,
    ApplianceAddress,
    ApplianceUsername,
    AppliancePassword,
    ApplianceLongTimeout,
    // Consolidation groups
    ConsolidationDescription,
    // Layouts
    LayoutDescription,
    LayoutReportTitle,
    LayoutTitleImage,
    LayoutLogoImage,
    // Deliveries
    DeliveryDescription,
    DeliveryFilename,
    DeliveryDirectory,
    DeliverySender,
    DeliveryReceivers,
    DeliveryEmailText,
    DeliveryEmailSubject,
    DeliverySMTPServerAddress,
    DeliverySMTPUsername,
    DeliverySMTPPassword,
    // Report data items
    ReportDescription,
    ReportFilterString,
    ReportFilterExcludeString,
    ReportPrepBy,
    ReportPrepFor,
    // Active Directory servers
    ADServerDescription,
    ADServerAddress,
    ADServerUsername,
    ADServerPassword,
    // Documents (reports)
    DocumentDescription,
    // Schedule dialog
    ScheduleTime,
    ScheduleDay,
    // Time span dialog
    TimeSpanCount,
    TimeSpanOffset,
    Count_
};

struct FieldLimit {
    EField field;
    std::string_view name;
    EFieldKind kind;
    std::size_t limit;
    ELimitUnit unit;
    bool multiLine;
};

// Limits of the stored kinds, from the reader's own buffers (their NUL left out).
inline constexpr std::size_t kTextLimit = configstore::kTextUnits - 1;
inline constexpr std::size_t kKeyNameLimit = (configstore::kKeyNameBytes - 1) / 3;
inline constexpr std::size_t kEmailLimit = configstore::kEmailUnits - 1;
inline constexpr std::size_t kADServerLimit = configstore::kADServerUnits - 1;
inline constexpr std::size_t kCredentialLimit = static_cast<std::size_t>(kMaxCredentialBytes);
// An appliance's long time-out in seconds: the store keeps 32 bits and the
// collectors count it in a signed int, so the field takes 0 to 2^31 - 1.
inline constexpr long long kLongTimeoutLimit = 2147483647;
inline constexpr std::size_t kLongTimeoutDigits = 10;

namespace detail {
constexpr FieldLimit Stored(EField field, std::string_view name, EFieldKind kind, bool multiLine = false) {
    switch (kind) {
    case EFieldKind::KeyName:
        return {field, name, kind, kKeyNameLimit, ELimitUnit::Utf16Units, multiLine};
    case EFieldKind::EmailText:
        return {field, name, kind, kEmailLimit, ELimitUnit::Utf16Units, multiLine};
    case EFieldKind::ADServerText:
        return {field, name, kind, kADServerLimit, ELimitUnit::Utf16Units, multiLine};
    case EFieldKind::Credential:
        return {field, name, kind, kCredentialLimit, ELimitUnit::Utf8Bytes, multiLine};
    case EFieldKind::Text:
    case EFieldKind::Fixed:
        break;
    }
    return {field, name, EFieldKind::Text, kTextLimit, ELimitUnit::Utf16Units, multiLine};
}
constexpr FieldLimit Fixed(EField field, std::string_view name, std::size_t units) {
    return {field, name, EFieldKind::Fixed, units, ELimitUnit::Utf16Units, false};
}
}  // namespace detail

// One entry per field, in the order of EField.
inline constexpr FieldLimit kFieldLimits[] = {
    detail::Stored(EField::ApplianceDescription, "appliance Description", EFieldKind::Text),
    detail::Stored(EField::ApplianceAddress, "appliance Address", EFieldKind::Text),
    detail::Stored(EField::ApplianceUsername, "appliance Username", EFieldKind::Credential),
    detail::Stored(EField::AppliancePassword, "appliance Password", EFieldKind::Credential),
    detail::Fixed(EField::ApplianceLongTimeout, "appliance LongTimeout", kLongTimeoutDigits),
    detail::Stored(EField::ConsolidationDescription, "consolidation group Description", EFieldKind::Text),
    detail::Stored(EField::LayoutDescription, "layout Description", EFieldKind::Text),
    detail::Stored(EField::LayoutReportTitle, "layout ReportTitle", EFieldKind::Text),
    detail::Stored(EField::LayoutTitleImage, "layout TitleImage", EFieldKind::Text),
    detail::Stored(EField::LayoutLogoImage, "layout LogoImage", EFieldKind::Text),
    detail::Stored(EField::DeliveryDescription, "delivery Description", EFieldKind::Text),
    detail::Fixed(EField::DeliveryFilename, "delivery Filename", 100),
    detail::Stored(EField::DeliveryDirectory, "delivery Directory", EFieldKind::Text),
    detail::Stored(EField::DeliverySender, "delivery Sender", EFieldKind::Text),
    detail::Stored(EField::DeliveryReceivers, "delivery Receivers", EFieldKind::Text),
    detail::Stored(EField::DeliveryEmailText, "delivery EmailText", EFieldKind::EmailText, true),
    detail::Stored(EField::DeliveryEmailSubject, "delivery EmailSubject", EFieldKind::EmailText),
    detail::Stored(EField::DeliverySMTPServerAddress, "delivery SMTPServerAddress", EFieldKind::Text),
    detail::Stored(EField::DeliverySMTPUsername, "delivery SMTPUsername", EFieldKind::Credential),
    detail::Stored(EField::DeliverySMTPPassword, "delivery SMTPPassword", EFieldKind::Credential),
    detail::Stored(EField::ReportDescription, "report data Description", EFieldKind::Text),
    detail::Stored(EField::ReportFilterString, "report data FilterString", EFieldKind::Text),
    detail::Stored(EField::ReportFilterExcludeString, "report data FilterExcludeString", EFieldKind::Text),
    detail::Stored(EField::ReportPrepBy, "report data ReportPrepBy", EFieldKind::Text),
    detail::Stored(EField::ReportPrepFor, "report data ReportPrepFor", EFieldKind::Text),
    detail::Stored(EField::ADServerDescription, "AD server Description", EFieldKind::ADServerText),
    detail::Stored(EField::ADServerAddress, "AD server ADServer", EFieldKind::ADServerText),
    detail::Stored(EField::ADServerUsername, "AD server Username", EFieldKind::Credential),
    detail::Stored(EField::ADServerPassword, "AD server Password", EFieldKind::Credential),
    detail::Stored(EField::DocumentDescription, "report Description", EFieldKind::Text),
    detail::Fixed(EField::ScheduleTime, "schedule time", 5),
    detail::Fixed(EField::ScheduleDay, "schedule day", 2),
    detail::Fixed(EField::TimeSpanCount, "time span X", 3),
    detail::Fixed(EField::TimeSpanOffset, "time span offset Y", 3),
};

static_assert(std::size(kFieldLimits) == static_cast<std::size_t>(EField::Count_), "one entry per field");
constexpr bool FieldLimitsInOrder() {
    for (std::size_t i = 0; i < std::size(kFieldLimits); ++i) {
        if (kFieldLimits[i].field != static_cast<EField>(i)) return false;
    }
    return true;
}
static_assert(FieldLimitsInOrder(), "entries in the order of EField");

constexpr const FieldLimit& LimitOf(EField field) { return kFieldLimits[static_cast<std::size_t>(field)]; }

// The length of a UTF-8 text in `unit` (malformed bytes count as U+FFFD).
std::size_t TextLength(std::string_view utf8, ELimitUnit unit);

// True when `utf8` may stand in `field`: within its limit and, for a
// single-line field, without CR, LF or NUL.
bool FitsField(EField field, std::string_view utf8);

// What a single-line field keeps of typed or pasted text: CR, LF and NUL dropped.
std::string StripLineBreaks(std::string_view utf8);

// The whole characters from the start of `utf8` that fit `field`'s limit.
std::string CutToField(EField field, std::string_view utf8);

// Whether a list of items, with `added` joined on, still fits the one text
// of ids and ";" the store writes for it: a longer list reads back as none.
template <typename Items, typename Item>
bool IdListTakes(const Items* items, const Item& added) {
    std::size_t length = static_cast<std::size_t>(added.GetId().Length());
    if (items != nullptr) {
        for (const auto* item : *items) length += 1 + static_cast<std::size_t>(item->GetId().Length());
    }
    return length <= kTextLimit;
}

}  // namespace gui
