// Configuration items: constructor defaults, copies, credential limits, filter
// normalisation, learnt data of appliances and firmware versions.

#include "core/ADServerConfigItem.h"
#include "core/ApplianceConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DeliveryConfigItem.h"
#include "core/ReportConfigItem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One field of a new item: its value as text and the value it must have.
struct DefaultRow {
    // Label for the failure message. It points at a string literal, so the row doesn't own it.
    const char* field;
    // Held as text because one table mixes numbers, flags and strings. The T overloads below make
    // the conversion, so a failed row prints both sides readably.
    std::string actual;
    std::string expected;
};

// Integers, stamps and flags reach this overload by implicit conversion. A bool arrives as 0 or 1,
// so a switch that is off is expected as "0" and not as "false".
std::string T(long long value) {
    return std::to_string(value);
}
// The std::string is built from the returned pointer, so CStr must give a terminated text even for
// an empty value. The copy keeps the row valid after the getter's result is gone.
std::string T(const CBasicString& text) {
    return text.CStr();
}
std::string T(const std::string& text) {
    return text;
}

// EXPECT and not ASSERT, so one run reports every wrong field of an item. The caller builds the
// whole table first, which means all getters have run before the first comparison.
void ExpectRows(const char* kind, const std::vector<DefaultRow>& rows) {
    for (const DefaultRow& row : rows) {
        EXPECT_EQ(row.actual, row.expected) << kind << ": " << row.field;
    }
}

// The item is const, so this test also stops compiling if one of the getters used here loses its
// const.
TEST(ConfigItemDefaults, Appliance) {
    const CApplianceConfigItem item;
    // Objects that can't be printed are reduced to a flag: `!= nullptr` is false for a missing
    // database and T turns that into "0". Text fields start empty, and the firmware starts as four
    // zeros, which the firmware tests below rely on for appliances that report no version.
    ExpectRows("appliance", {
                                {"type code", T(item.GetTypeCode()), "1"},
                                {"category", T(item.GetCategory()), "0"},
                                {"use count", T(item.GetUseCount()), "0"},
                                {"description", T(item.GetDescription()), ""},
                                {"id", T(item.GetId()), ""},
                                {"Connection", T(item.GetConnection()), "1"},
                                {"Type", T(item.GetType()), "1"},
                                {"Address", T(item.GetAddress()), ""},
                                {"Username", T(item.GetUsername()), ""},
                                {"Password", T(item.GetPassword()), ""},
                                {"ShortTimeout", T(item.GetShortTimeout()), "15"},
                                {"LongTimeout", T(item.GetLongTimeout()), "180"},
                                {"database learnt", T(item.IsApplicationDatabaseLearnt()), "0"},
                                {"database", T(item.GetApplicationDatabase() != nullptr), "0"},
                                {"database stamp", T(item.GetApplicationDatabaseTimeStamp()), "0"},
                                {"IPS rules", T(item.GetIpsRulesTable() != nullptr), "0"},
                                {"IPS rules stamp", T(item.GetIpsRulesTimeStamp()), "0"},
                                {"icons present", T(item.AreIconsPresent()), "0"},
                                {"icon folder", T(item.GetIconFolder()), ""},
                                {"icon serial", T(item.GetIconSerial()), "0"},
                                {"firmware", T(item.GetFirmwareVersion().ToString()), "0.0.0.0"},
                                {"malicious files", T(static_cast<long long>(item.MaliciousFiles().size())), "0"},
                            });
}

// The type code is the first row of each defaults test: 1, 2, 4, 6 and 3 in the order of the
// tests. A constructor that passes another kind's code fails at once.
TEST(ConfigItemDefaults, Layout) {
    const CCustomizationConfigItem item;
    ExpectRows("layout", {
                             {"type code", T(item.GetTypeCode()), "2"},
                             {"category", T(item.GetCategory()), "0"},
                             {"use count", T(item.GetUseCount()), "0"},
                             {"ReportTitle", T(item.GetReportTitle()), "Traffic and Application Usage Report"},
                             {"TitleImage", T(item.GetTitleImage()), ""},
                             {"LogoImage", T(item.GetLogoImage()), ""},
                             {"default logo", T(item.GetDefaultLogoPath()), ""},
                             {"band image", T(item.GetBandImagePath()), ""},
                             {"PageSize", T(item.GetPageSize()), "3"},
                             {"FontName", T(item.GetFontName()), "Helvetica"},
                             {"FontSize", T(item.GetFontSize()), "10"},
                             {"Language", T(item.GetLanguage()), "en"},
                         });
}

TEST(ConfigItemDefaults, Delivery) {
    const CDeliveryConfigItem item;
    // The mail settings fit together: anonymous sign-in starts at 1, so the empty user name and
    // password need no value. Port 25 goes with TLS being off. A change to one of these defaults
    // should be weighed against the others.
    ExpectRows("delivery", {
                               {"type code", T(item.GetTypeCode()), "4"},
                               {"use count", T(item.GetUseCount()), "0"},
                               {"Type", T(item.GetType()), "1"},
                               {"Directory", T(item.GetDirectory()), ""},
                               {"Filename", T(item.GetFilename()), ""},
                               {"Sender", T(item.GetSender()), ""},
                               {"Receivers", T(item.GetReceivers()), ""},
                               {"EmailText", T(item.GetEmailText()), ""},
                               {"EmailSubject", T(item.GetEmailSubject()), ""},
                               {"SMTPServerAddress", T(item.GetSMTPServerAddress()), ""},
                               {"SMTPServerPort", T(item.GetSMTPServerPort()), "25"},
                               {"SMTPUseTLS", T(item.GetSMTPUseTLS()), "0"},
                               {"SMTPAnonymousAuth", T(item.GetSMTPAnonymousAuth()), "1"},
                               {"SMTPUsername", T(item.GetSMTPUsername()), ""},
                               {"SMTPPassword", T(item.GetSMTPPassword()), ""},
                           });
}

TEST(ConfigItemDefaults, ADServer) {
    const CADServerConfigItem item;
    // 389 is the standard port of plain LDAP and matches SSL being off. It holds for a new item
    // only: the reader sets port 0 when the stored value is absent, as the ADPortText test shows.
    ExpectRows("AD server", {
                                {"type code", T(item.GetTypeCode()), "6"},
                                {"use count", T(item.GetUseCount()), "0"},
                                {"ADServer", T(item.GetADServer()), ""},
                                {"ADPort", T(item.GetADPort()), "389"},
                                {"Username", T(item.GetUsername()), ""},
                                {"Password", T(item.GetPassword()), ""},
                                {"use SSL", T(item.GetUseSSL()), "0"},
                            });
}

TEST(ConfigItemDefaults, ReportDataItem) {
    const CReportConfigItem item;
    // The two filter lists start differently: the include list has one empty entry, the exclude
    // list has none. Code that takes the first include entry can rely on it. at(0) throws if the
    // entry is missing, so the test fails cleanly instead of reading past the end.
    ExpectRows("report data", {
                                  {"type code", T(item.GetTypeCode()), "3"},
                                  {"category", T(item.GetCategory()), "0"},
                                  {"use count", T(item.GetUseCount()), "0"},
                                  {"Type", T(item.GetType()), "2"},
                                  {"data source", T(item.GetDataSourceName()), "App-ID"},
                                  {"TimeUnit", T(item.GetTimeUnit()), "1"},
                                  {"TimeOffset", T(item.GetTimeOffset()), "7"},
                                  {"TimeSpan", T(item.GetTimeSpan()), "7"},
                                  {"AnonymizeIP", T(item.GetAnonymizeIP()), "1"},
                                  {"Flag", T(item.GetFlag()), "0"},
                                  {"TopDataFilter", T(item.GetTopDataFilter()), "0"},
                                  {"MergeMultiFilter", T(item.GetMergeMultiFilter()), "0"},
                                  {"FilterString", T(item.GetFilterString()), ""},
                                  {"include entries", T(static_cast<long long>(item.GetFilterList().size())), "1"},
                                  {"include entry", T(item.GetFilterList().at(0)), ""},
                                  {"FilterExcludeString", T(item.GetFilterExcludeString()), ""},
                                  {"exclude entries", T(static_cast<long long>(item.GetExcludeList().size())), "0"},
                                  {"AdQueryFilter", T(item.GetAdQueryFilter()), ""},
                                  {"AdQueryFilterType", T(item.GetAdQueryFilterType()), "0"},
                                  {"ReportPrepBy", T(item.GetReportPrepBy()), ""},
                                  {"ReportPrepFor", T(item.GetReportPrepFor()), ""},
                              });

    // The entry counts by their registry names: eleven of 10, nine of 0.
    const struct {
        // The expectation goes by name and not by enum value, so a table entry that pairs a name
        // with the wrong count is noticed when the defaults differ.
        const char* name;
        int32_t value;
    } counts[] = {
        {"ApplicationCount", 10}, {"ProtocolCount", 10}, {"URLCount", 10},
        {"UserCount", 10}, {"TargetCount", 10}, {"UrlCatCount", 10},
        {"SourceCount", 10}, {"GeoSourceCount", 10}, {"GeoDestCount", 10},
        {"RiskCount", 10}, {"CategoryCount", 10}, {"VirusCount", 0},
        {"AtdCount", 0}, {"IpsCount", 0}, {"AppPropertiesCount", 0},
        {"UserAgentCount", 0}, {"FileContentCount", 0}, {"FileContentCategoriesCount", 0},
        {"ReputationBotnetCount", 0}, {"ReputationSpywareCount", 0},
    };
    // A count added to kReportCountFields without a row here fails at this line. Together with the
    // lookup by name below, equal sizes mean that no field goes unchecked, as long as names don't
    // repeat.
    ASSERT_EQ(std::size(counts), std::size(kReportCountFields));
    for (const auto& expected : counts) {
        const ReportCountField* field = nullptr;
        for (const ReportCountField& f : kReportCountFields) {
            // strcmp compares the characters; == on two char pointers would compare addresses. The
            // loop runs on after a match, so the last entry of a name would win.
            if (std::strcmp(f.name, expected.name) == 0) field = &f;
        }
        // ASSERT is needed here, because the next line dereferences the pointer and an unknown
        // name leaves it null.
        ASSERT_NE(field, nullptr) << expected.name;
        EXPECT_EQ(item.GetCount(field->count), expected.value) << expected.name;
    }

    // The sections are taken from the table itself, so a new VPN section is covered without a
    // change here, provided it also starts at 10.
    for (const VpnSectionField& field : kVpnSectionFields) {
        EXPECT_EQ(item.GetVpnSection(field.section), 10) << field.name;
    }

    const CReportSectionFlags& flags = item.SectionFlags();
    // The tables hold pointers to members. `.*` binds less tightly than `.`, so this reads as
    // flags.*(s.field): take the member pointer from the row, then apply it to the flags.
    for (const auto& s : kIpsSwitchNames) EXPECT_FALSE(flags.*s.field) << s.name;
    for (const auto& c : kIpsCountNames) EXPECT_EQ(flags.*c.field, 0) << c.name;
    for (const auto& set : kSectionSetNames) {
        // Two steps: the first member pointer picks one of the three sets inside the flags, the
        // second picks a number within that set. The parentheses are needed because the second
        // step applies to the result of the first.
        for (const auto& section : kSectionNames) EXPECT_EQ((flags.*set.field).*section.field, 0) << set.prefix << section.name;
    }
}

// The stored field order of the security settings: three one-byte switches,
// then 32 numbers with no gaps.
TEST(ReportSectionFlags, LayoutAndNames) {
    // Offsets are fixed here because a reordered or inserted member would still compile while
    // changing the layout. The three switches take bytes 0, 1 and 2.
    EXPECT_EQ(offsetof(CReportSectionFlags, m_bIpsSeverities), 0u);
    EXPECT_EQ(offsetof(CReportSectionFlags, m_bIpsCategories), 1u);
    EXPECT_EQ(offsetof(CReportSectionFlags, m_bIpsDetailsBySeverity), 2u);
    // Byte 3 is padding: a four-byte number has to start at a multiple of four, so the first one
    // follows at 4 and not at 3.
    EXPECT_EQ(offsetof(CReportSectionFlags, m_nIpsUsers), 4u);
    // Five single IPS numbers come first: 4 + 5 * 4 = 24.
    EXPECT_EQ(offsetof(CReportSectionFlags, m_virus), 4u + 5 * 4);
    // Two sets of nine numbers lie between: 24 + 2 * 9 * 4 = 96.
    EXPECT_EQ(offsetof(CReportSectionFlags, m_botnet), 4u + 5 * 4 + 2 * 9 * 4);
    // The 32 numbers are the 5 single ones and 3 sets of 9, so the size is 4 + 128 = 132 bytes. A
    // larger result would mean an added member or padding at the end.
    EXPECT_EQ(sizeof(CReportSectionFlags), 4u + 32 * 4);

    // Full names are a set's prefix followed by a section's name, three sets times nine sections.
    // The order of both tables is part of what is checked.
    std::vector<std::string> names;
    for (const auto& set : kSectionSetNames) {
        // The prefix is made a std::string first, so that + joins texts.
        for (const auto& section : kSectionNames) names.push_back(std::string(set.prefix) + section.name);
    }
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(names.front(), "SecurityVirusUsers");
    // Index 9 is the first name of the second set, since the first set takes indexes 0 to 8.
    EXPECT_EQ(names[9], "SecurityATDUsers");
    EXPECT_EQ(names.back(), "SecurityBotnetUserAgents");
}

// Types without a source name give an empty text, and so does a number outside the range such as
// -1. Type 0 is the exception: it has the visible name "UNDEFINED".
TEST(ReportConfigItem, DataSourceNames) {
    const struct {
        int32_t type;
        const char* name;
    } cases[] = {
        {0, "UNDEFINED"}, {1, ""}, {2, "App-ID"}, {3, ""}, {4, "Firewall History"},
        {10, ""}, {11, ""}, {12, ""}, {-1, ""},
    };
    for (const auto& c : cases) {
        CReportConfigItem item;
        // The setter takes the number as it is, without a range check for the values used here.
        // The getter must therefore cope with unknown types, and it has to agree with the static
        // function for the same number.
        item.SetType(c.type);
        EXPECT_EQ(item.GetDataSourceName(), c.name) << c.type;
        EXPECT_EQ(CReportConfigItem::DataSourceName(c.type), c.name) << c.type;
    }
}

// The text is split at ";" and empty pieces are dropped. Without a duplicate, the order and the
// original text stay: "b;a" remains "b;a", and ";;a;;" keeps its extra separators. With a
// duplicate, the list is sorted, reduced to distinct entries and joined again: ";b;;a;b;" becomes
// "a;b". When no piece is left, the list gets one empty entry. Spaces count, so "a" and " a"
// differ.
TEST(ReportConfigItem, NormalizeDelimitedList) {
    const struct {
        const char* text;
        std::vector<std::string> list;
        const char* field;
    } cases[] = {
        {"b;a", {"b", "a"}, "b;a"},
        {"b;a;b", {"a", "b"}, "a;b"},
        {";;a;;", {"a"}, ";;a;;"},
        {"", {""}, ""},
        {";;;", {""}, ";;;"},
        {";", {""}, ";"},
        {"x", {"x"}, "x"},
        {"a; a", {"a", " a"}, "a; a"},
        {"a;a", {"a"}, "a"},
        {";b;;a;b;", {"a", "b"}, "a;b"},
        // Byte order: the lead byte of "é" (0xC3) sorts after "z".
        {"\xC3\xA9;z;\xC3\xA9", {"z", "\xC3\xA9"}, "z;\xC3\xA9"},
        {"B;a;B", {"B", "a"}, "B;a"},
    };
    for (const auto& c : cases) {
        // Both outputs start with old content. A function that appended to the list, or left the
        // field alone when nothing changed, would leave "old" visible.
        std::string field = "old";
        std::vector<std::string> list = {"old"};
        CReportConfigItem::NormalizeDelimitedList(c.text, field, list);
        EXPECT_EQ(list, c.list) << '"' << c.text << '"';
        EXPECT_EQ(field, c.field) << '"' << c.text << '"';

        // The item's setters use the same rule for both filters.
        CReportConfigItem item;
        // Include and exclude filter are set on the same item one after the other, each from the
        // raw text. For "" the exclude list now has one empty entry, while on a new item it has
        // none.
        item.SetFilterString(c.text);
        EXPECT_EQ(item.GetFilterList(), c.list);
        EXPECT_EQ(item.GetFilterString(), c.field);
        item.SetFilterExcludeString(c.text);
        EXPECT_EQ(item.GetExcludeList(), c.list);
        EXPECT_EQ(item.GetFilterExcludeString(), c.field);
    }
}

TEST(ReportConfigItem, NormalizingItsOwnTextIsSafe) {
    CReportConfigItem item;
    item.SetFilterString("b;a;b");
    // The input may be the very field that the setter rewrites, so the setter has to finish
    // reading the text before it changes the field. The text is "a;b" by now and has no duplicate,
    // so it passes through unchanged.
    item.SetFilterString(item.GetFilterString());
    EXPECT_EQ(item.GetFilterString(), "a;b");
    EXPECT_EQ(item.GetFilterList(), (std::vector<std::string>{"a", "b"}));
}

// The values set here differ from the constructor's defaults, for example type 12 against 2 and
// time unit 0 against 1. A member that the copy constructor forgets would therefore show its
// default and fail.
TEST(ReportConfigItem, CopyTakesEveryFieldButTheUseCount) {
    CReportConfigItem item;
    item.SetDescription("Top users");
    item.SetId("7");
    item.SetCategory(9);
    // Raised to 1 first; otherwise the 0 expected in the copy would prove nothing. The count tells
    // how often this one object is referred to, and nothing refers to a fresh copy yet.
    item.IncrementUseCount();
    item.SetType(12);
    item.SetFilterString("u1;u2");
    item.SetFilterExcludeString("x");
    item.SetTimeUnit(0);
    item.SetCount(EReportCount::Ips, 65535);
    item.SetVpnSection(EVpnSection::C2SUsers, 25);
    // One switch and one number deep inside a set, to show that the nested section flags are
    // copied too.
    item.SectionFlags().m_bIpsCategories = true;
    item.SectionFlags().m_atd.m_nURLs = 65535;
    item.SetReportPrepFor("ACME");

    const CReportConfigItem copy(item);
    EXPECT_EQ(copy.GetUseCount(), 0);
    EXPECT_STREQ(copy.GetDescription().CStr(), "Top users");
    EXPECT_STREQ(copy.GetId().CStr(), "7");
    EXPECT_EQ(copy.GetCategory(), 9);
    EXPECT_EQ(copy.GetType(), 12);
    // The split lists are checked as well as the plain settings, because a copy that took the
    // filter text without its list would be inconsistent.
    EXPECT_EQ(copy.GetFilterList(), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(copy.GetExcludeList(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(copy.GetTimeUnit(), 0);
    EXPECT_EQ(copy.GetCount(EReportCount::Ips), 65535);
    EXPECT_EQ(copy.GetVpnSection(EVpnSection::C2SUsers), 25);
    EXPECT_TRUE(copy.SectionFlags().m_bIpsCategories);
    EXPECT_EQ(copy.SectionFlags().m_atd.m_nURLs, 65535);
    EXPECT_EQ(copy.GetReportPrepFor(), "ACME");
}

// Same approach as for the report item: change fields away from their defaults, copy, then expect
// the new values and a use count of 0.
TEST(LayoutAndDelivery, CopiesTakeEveryFieldButTheUseCount) {
    CCustomizationConfigItem layout;
    layout.SetDescription("Main");
    layout.SetLogoImage("/srv/logo.png");
    layout.SetDefaultLogoPath("/opt/t/velt_logo.png");
    layout.SetPageSize(1);
    layout.SetLanguage("ja");
    layout.IncrementUseCount();
    const CCustomizationConfigItem layoutCopy(layout);
    EXPECT_EQ(layoutCopy.GetUseCount(), 0);
    // The type code is not set here; it has to come out right in a copied item as well as in one
    // made by the default constructor.
    EXPECT_EQ(layoutCopy.GetTypeCode(), kConfigTypeCustomization);
    EXPECT_STREQ(layoutCopy.GetDescription().CStr(), "Main");
    EXPECT_STREQ(layoutCopy.GetLogoImage().CStr(), "/srv/logo.png");
    EXPECT_STREQ(layoutCopy.GetDefaultLogoPath().CStr(), "/opt/t/velt_logo.png");
    EXPECT_EQ(layoutCopy.GetPageSize(), 1);
    EXPECT_EQ(layoutCopy.GetLanguage(), "ja");

    CDeliveryConfigItem delivery;
    delivery.SetType(kDeliveryTypeEmail);
    delivery.SetEmailSubject("Weekly");
    // ASSERT, because a refused credential would leave the field empty and make the comparison
    // with the copy further down misleading.
    ASSERT_TRUE(delivery.SetSMTPUsername("mailer").IsOk());
    // The "ä" is written as its two UTF-8 bytes. The hex escape ends at the "s", which is no hex
    // digit; a following letter from a to f would become part of it and need a split literal.
    ASSERT_TRUE(delivery.SetSMTPPassword("p\xC3\xA4ss").IsOk());
    delivery.SetSMTPAnonymousAuth(false);
    delivery.IncrementUseCount();
    // Two increments, so a copy that merely took one off would show 1 and not 0.
    delivery.IncrementUseCount();
    const CDeliveryConfigItem deliveryCopy(delivery);
    EXPECT_EQ(deliveryCopy.GetUseCount(), 0);
    EXPECT_EQ(deliveryCopy.GetType(), kDeliveryTypeEmail);
    EXPECT_EQ(deliveryCopy.GetEmailSubject(), "Weekly");
    EXPECT_STREQ(deliveryCopy.GetSMTPUsername().CStr(), "mailer");
    EXPECT_STREQ(deliveryCopy.GetSMTPPassword().CStr(), "p\xC3\xA4ss");
    EXPECT_FALSE(deliveryCopy.GetSMTPAnonymousAuth());
}

// Every credential field refuses what could not be stored protected, and
// keeps the value it had.
TEST(ConfigItemCredentials, LongerThanOneBlockIsRefused) {
    // The lambdas below capture these three objects by reference, so they have to be declared
    // before the table and outlive it.
    CApplianceConfigItem appliance;
    CDeliveryConfigItem delivery;
    CADServerConfigItem server;
    struct Field {
        const char* name;
        // Wraps the different setters in one form: the appliance and delivery setters are given a
        // char pointer, the directory server's a std::string. The status comes back by value, for
        // the success and for the refusal.
        std::function<CStatus(const std::string&)> set;
        // Returns a copy, so a result can be compared whatever the object does afterwards.
        std::function<std::string()> get;
    };
    const Field fields[] = {
        {"appliance user", [&](const std::string& v) { return appliance.SetUsername(v.c_str()); },
         [&] { return std::string(appliance.GetUsername().CStr()); }},
        {"appliance password", [&](const std::string& v) { return appliance.SetPassword(v.c_str()); },
         [&] { return std::string(appliance.GetPassword().CStr()); }},
        {"SMTP user", [&](const std::string& v) { return delivery.SetSMTPUsername(v.c_str()); },
         [&] { return std::string(delivery.GetSMTPUsername().CStr()); }},
        {"SMTP password", [&](const std::string& v) { return delivery.SetSMTPPassword(v.c_str()); },
         [&] { return std::string(delivery.GetSMTPPassword().CStr()); }},
        {"AD user", [&](const std::string& v) { return server.SetUsername(v); }, [&] { return server.GetUsername(); }},
        {"AD password", [&](const std::string& v) { return server.SetPassword(v); }, [&] { return server.GetPassword(); }},
    };
    // 122 two-byte characters and one byte: 245 bytes; one more byte is too many.
    std::string limit;
    // Mostly two-byte characters, to show that the limit counts bytes and not characters: this
    // text has only 123 characters but 245 bytes.
    for (int i = 0; i < 122; ++i) limit += "\xC3\xA9";
    limit += "x";
    ASSERT_EQ(limit.size(), 245u);

    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        // An empty text is valid and is how a credential is cleared. It has no lower limit to
        // meet.
        EXPECT_TRUE(field.set("").IsOk());
        EXPECT_EQ(field.get(), "");
        EXPECT_TRUE(field.set(limit).IsOk());
        EXPECT_EQ(field.get(), limit);
        // A short known value is put in before the refused call. If the setter cut the long text,
        // cleared the field or kept the earlier 245 bytes, the last check of the loop would show
        // it.
        EXPECT_TRUE(field.set("old").IsOk());

        // One byte more than the limit, 246 in total.
        const CStatus refused = field.set(limit + "y");
        EXPECT_EQ(refused.Code(), 7);
        // The message must name the size that was given, so the number here follows from the test
        // text and changes with it.
        EXPECT_NE(std::string(refused.Text().CStr()).find("246 bytes"), std::string::npos) << refused.Text().CStr();
        EXPECT_EQ(field.get(), "old");
    }
}

// A shared reference to a type this test cannot construct: it owns an int.
template <typename T>
std::shared_ptr<T> Token() {
    // Inside this template T is the type parameter and hides the T functions that make text. The
    // int only provides something to own and a distinct address.
    auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares the count of the int but hands out a pointer of another
    // type. The last release destroys the int, so T may be an incomplete type. The pointer may be
    // compared and counted but must not be dereferenced.
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

// The same rule for the application database and the IPS rules table: the
// held object stays only when its stamp is greater than the new one.
TEST(ApplianceLearntData, TimeStampRules) {
    const struct {
        const char* name;
        // False stands for a null pointer given together with its stamp, not for leaving the call
        // out: the setter is called twice in each row.
        bool firstPresent;
        uint64_t firstStamp;
        bool secondPresent;
        uint64_t secondStamp;
        // Whether the item should hold the second object and stamp afterwards. In the row "nothing
        // held takes any" stamp 100 wins over 200, because the greater stamp protects an object
        // and there is none.
        bool secondTaken;
    } cases[] = {
        {"older stamp keeps the first", true, 200, true, 100, false},
        {"equal stamp replaces", true, 200, true, 200, true},
        {"newer stamp replaces", true, 100, true, 200, true},
        {"newer none replaces", true, 100, false, 200, true},
        {"nothing held takes any", false, 200, true, 100, true},
        {"stamp 0 on an empty item", false, 0, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CApplianceConfigItem item;
        auto db1 = c.firstPresent ? Token<CT7AppDB>() : nullptr;
        auto db2 = c.secondPresent ? Token<CT7AppDB>() : nullptr;
        auto rules1 = c.firstPresent ? Token<IPSRulesTable>() : nullptr;
        auto rules2 = c.secondPresent ? Token<IPSRulesTable>() : nullptr;
        // db2 is moved away below, so the test needs another way to recognise its object. A weak
        // pointer does that without keeping the object alive, which the last check needs.
        std::weak_ptr<CT7AppDB> second = db2;
        item.SetApplicationDatabase(c.firstStamp, db1);
        item.SetIpsRulesTable(c.firstStamp, rules1);
        // Moved, so the call gets the test's only owning reference. rules2 on the next line is
        // passed without a move because it is compared directly afterwards.
        item.SetApplicationDatabase(c.secondStamp, std::move(db2));
        item.SetIpsRulesTable(c.secondStamp, rules2);

        // lock gives the object if the item still holds it, and null if no second database
        // existed. That also covers "newer none replaces", where the item must return null.
        EXPECT_EQ(item.GetApplicationDatabase(), c.secondTaken ? second.lock() : db1);
        // Stamp and object change together: a refused call must not raise the stamp, or a later
        // valid object could be turned away.
        EXPECT_EQ(item.GetApplicationDatabaseTimeStamp(), c.secondTaken ? c.secondStamp : c.firstStamp);
        EXPECT_EQ(item.GetIpsRulesTable(), c.secondTaken ? rules2 : rules1);
        EXPECT_EQ(item.GetIpsRulesTimeStamp(), c.secondTaken ? c.secondStamp : c.firstStamp);
        // The flag follows every database that was stored, and stays.
        EXPECT_EQ(item.IsApplicationDatabaseLearnt(), c.firstPresent || (c.secondPresent && c.secondTaken));
        // A database that was not taken is not kept alive by the item.
        if (c.secondPresent && !c.secondTaken) {
            // This holds only if the refused call used up the moved reference, because db2 is
            // still in scope here.
            EXPECT_TRUE(second.expired());
        }
    }
}

TEST(ApplianceLearntData, ReplacedDatabaseLivesWhileACollectorHoldsIt) {
    CApplianceConfigItem item;
    auto inUse = Token<CT7AppDB>();
    // Passed as a copy, so the item and the test's variable both own the database from here on.
    item.SetApplicationDatabase(1, inUse);
    item.SetApplicationDatabase(2, Token<CT7AppDB>());
    // The item has let go of its share and the test's variable is the last owner. A hidden second
    // reference in the item would show as 2.
    EXPECT_EQ(inUse.use_count(), 1);
    // The old object is still alive, so the new one can't have been given the same address by
    // chance.
    EXPECT_NE(item.GetApplicationDatabase(), inUse);
}

TEST(ApplianceLearntData, IconFolder) {
    const struct {
        const char* folder;
        bool present;
    } steps[] = {{"/cache/icons", true}, {"", false}, {"x", true}};
    // One item goes through all steps, so the flag is seen switching on, off and on again. It
    // follows from the text being empty or not: "x" counts as present although the test creates no
    // such folder.
    CApplianceConfigItem item;
    for (const auto& step : steps) {
        item.SetIconFolder(step.folder);
        EXPECT_STREQ(item.GetIconFolder().CStr(), step.folder);
        EXPECT_EQ(item.AreIconsPresent(), step.present) << step.folder;
    }
}

// Text after the first "GWAY-" is read as up to four numbers, with "." or "-" between them and 0
// for missing ones: "6.1.2-17" gives 6.1.2.17. The marker is case-sensitive. In "GWAY-GWAY-5.0"
// the second "GWAY" has no digits and counts as 0, so 5 and 0 move one place to the right.
TEST(ApplianceFirmware, ParseAfterTheFirstMarker) {
    const struct {
        const char* text;
        const char* version;  // after parsing, starting from 1.2.3.4
    } cases[] = {
        {"GWAY-6.1.0.0", "6.1.0.0"},
        {"R-Series GWAY-6.1.2-17 (GWAY-7.0.0.0)", "6.1.2.17"},
        {"no marker at all", "1.2.3.4"},
        {"gway-9.9.9.9", "1.2.3.4"},
        {"", "1.2.3.4"},
        {"GWAY-", "0.0.0.0"},
        {"GWAY-GWAY-5.0", "0.5.0.0"},
    };
    for (const auto& c : cases) {
        CApplianceConfigItem item;
        // Starting from a known version separates two outcomes: without a marker the old version
        // stays, while a marker with nothing behind it sets four zeros. From a new item both would
        // look like 0.0.0.0.
        item.ParseFirmwareVersion("GWAY-1.2.3.4");
        item.ParseFirmwareVersion(c.text);
        EXPECT_STREQ(item.GetFirmwareVersion().ToString().CStr(), c.version) << c.text;
    }
}

TEST(ApplianceFirmware, IsFirmwareAtLeast) {
    const struct {
        const char* firmware;
        CKVVersion wanted;
        bool atLeast;
    } cases[] = {
        {"GWAY-6.1.0.0", CKVVersion(6, 1, 0, 0), true},
        {"GWAY-6.0.9.9", CKVVersion(6, 1, 0, 0), false},
        {"GWAY-6.1.0.1", CKVVersion(6, 1, 0, 0), true},
        {"GWAY-10.0.0.0", CKVVersion(9, 9, 9, 9), true},
        {"unknown", CKVVersion(0, 0, 0, 0), true},
        {"unknown", CKVVersion(0, 0, 0, 1), false},
    };
    for (const auto& c : cases) {
        CApplianceConfigItem item;
        // "unknown" has no marker and leaves the item at 0.0.0.0. Such an appliance meets a wanted
        // version of all zeros and fails any higher one.
        item.ParseFirmwareVersion(c.firmware);
        EXPECT_EQ(item.IsFirmwareAtLeast(c.wanted), c.atLeast) << c.firmware << " >= " << c.wanted.ToString().CStr();
    }
}

}  // namespace
