/*
 * Builds a report collection from a JSON text, so that reports can be rendered from written-down
 * data. LoadFixture reads the layout and the collection's flags first, then the shared tables
 * (application database, IPS rules, threats), and the reports last, because each sub-report is
 * handed those tables as it is built. MakeRow turns one JSON row into the matching item. The small
 * readers at the top check types and supply defaults; they throw FixtureError on a wrong type,
 * which LoadFixture turns into its error text and a false result.
 */
#include "FixtureLoader.h"

#include "core/ProgramFolders.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"
#include "status/Status.h"
#include "transobj7/AppDB.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <stdexcept>

namespace {

using rapidjson::Value;

// The one exception type LoadFixture catches; a fault of another type has to be converted to it to
// be reported as an error text.
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives null for a value that is not an object as well as for a missing member, so callers can
// look into nested values without a check. A parent of the wrong type thus reads as one with no
// fields.
const Value* Member(const Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The result ends at the first NUL character, since the value is taken as a C string.
std::string String(const Value& object, const char* name, const std::string& fallback = {}) {
    const Value* value = Member(object, name);
    // null stands for "none", as an absent field.
    if (value == nullptr || value->IsNull()) return fallback;
    if (!value->IsString()) throw FixtureError(std::string("\"") + name + "\" must be a text or null");
    return value->GetString();
}

// Unlike String, this rejects null. A number written as 1.0 is rejected too, because rapidjson
// stores it as a double.
int64_t Number(const Value& object, const char* name, int64_t fallback = 0) {
    const Value* value = Member(object, name);
    if (value == nullptr) return fallback;
    if (!value->IsInt64()) throw FixtureError(std::string("\"") + name + "\" must be a whole number");
    return value->GetInt64();
}

// An absent flag is false; 0, 1 and null are errors, not substitutes for false and true.
bool Flag(const Value& object, const char* name) {
    const Value* value = Member(object, name);
    if (value == nullptr) return false;
    if (!value->IsBool()) throw FixtureError(std::string("\"") + name + "\" must be true or false");
    return value->GetBool();
}

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS"; absent: the zero time.
struct tm Time(const Value& object, const char* name) {
    struct tm time {};
    const std::string text = String(object, name);
    if (text.empty()) return time;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = ' ';
    // The count tells how far the text went: "2024-05-06" gives 3 and means midnight,
    // "2024-05-06T07:08" gives 6 and leaves the seconds at 0. The separator is checked only when
    // one was read.
    const int read = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &year, &month, &day, &separator, &hour,
                                 &minute, &second);
    if (read < 3 || (read > 3 && separator != ' ' && separator != 'T')) {
        throw FixtureError("\"" + std::string(name) + "\" must read YYYY-MM-DD HH:MM:SS");
    }
    // struct tm counts years from 1900 and months from 0: 2024-05-06 is stored as 124, 4, 6.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    // A negative value tells the C library to work out daylight saving time by itself.
    time.tm_isdst = -1;
    // timegm fills in the weekday and the day of the year, for 2024-05-06 a 1 (Monday) and 126. It
    // works on a copy because it also rewrites the other fields, including tm_isdst. It reads the
    // time as UTC, so the machine's time zone has no influence. Year 0 keeps both fields at zero.
    if (year != 0) {
        struct tm normalised = time;
        timegm(&normalised);
        time.tm_wday = normalised.tm_wday;
        time.tm_yday = normalised.tm_yday;
    }
    return time;
}

const Value& Array(const Value& object, const char* name) {
    // Static because a reference to it is returned: the caller loops over it after this function
    // has ended.
    static const Value empty(rapidjson::kArrayType);
    const Value* value = Member(object, name);
    if (value == nullptr) return empty;
    if (!value->IsArray()) throw FixtureError(std::string("\"") + name + "\" must be a list");
    return *value;
}

// Makes the item for one row. The kind is 3 for a headline and 2 for an error; the other forms
// keep what their constructor set. A "kind" field overrides this, and LoadFixture later replaces a
// kind of 0 by that of the sub-report.
std::shared_ptr<CReportDataItem> MakeRow(const Value& row) {
    if (row.IsString()) {
        auto item = std::make_shared<CKVFReportDataItem>();
        item->SetText(CBasicString(row.GetString()));
        return item;
    }
    if (!row.IsObject()) throw FixtureError("a row must be a text or an object");
    std::shared_ptr<CReportDataItem> item;
    // The keys are tried in a fixed order and the first one found decides: a row with both
    // "headline" and "error" becomes a headline.
    if (const Value* headline = Member(row, "headline")) {
        // With "template" present, "text" and "line" are not read.
        if (Member(*headline, "template") != nullptr) {
            item = std::make_shared<CHeadlineReportDataItem>(static_cast<int>(Number(*headline, "template")));
        } else {
            item = std::make_shared<CHeadlineReportDataItem>(String(*headline, "text"),
                                                             static_cast<int>(Number(*headline, "line")));
        }
        // The cast holds because both branches above create a CHeadlineReportDataItem. "empty" is
        // read from the row itself, not from the "headline" object.
        static_cast<CHeadlineReportDataItem&>(*item).SetEmpty(Flag(row, "empty"));
        item->SetKind(3);
    } else if (const Value* error = Member(row, "error")) {
        // The message goes in as an argument to "%s", so a percent sign in it is not taken as a
        // format. "code" and "message" are type-checked here even when the "response" form below
        // does not use them.
        const CStatus status(static_cast<int>(Number(*error, "code")), "%s", String(*error, "message").c_str());
        if (Member(*error, "response") != nullptr) {
            item = std::make_shared<CErrorReportDataItem>(static_cast<int>(Number(*error, "category")),
                                                          String(*error, "request"), String(*error, "response"));
        } else {
            item = std::make_shared<CErrorReportDataItem>(static_cast<int>(Number(*error, "category")), status,
                                                          String(*error, "text"));
        }
        item->SetKind(2);
    } else if (const Value* vpn = Member(row, "vpn")) {
        if (!vpn->IsString()) throw FixtureError("\"vpn\" must be a reply line");
        // The constructor reports a bad line as std::invalid_argument, which LoadFixture does not
        // catch; it is rethrown as FixtureError with the offending line quoted.
        try {
            item = std::make_shared<CVpnUsageReportDataItem>(vpn->GetString());
        } catch (const std::invalid_argument& fault) {
            throw FixtureError(std::string("\"vpn\" line \"") + vpn->GetString() + "\": " + fault.what());
        }
    } else if (Member(row, "text") != nullptr || Member(row, "raw") != nullptr) {
        // Held by its own type first, since SetText is called on the derived class. When both
        // fields are present "text" wins; a null gives a row with an empty text.
        auto statRow = std::make_shared<CKVFReportDataItem>();
        const char* field = Member(row, "text") != nullptr ? "text" : "raw";
        statRow->SetText(CBasicString(String(row, field).c_str()));
        item = statRow;
    } else {
        throw FixtureError("a row object needs \"text\", \"raw\", \"headline\", \"error\" or \"vpn\"");
    }
    // Comes last so that it also overrides the 3 and the 2 set above.
    if (Member(row, "kind") != nullptr) item->SetKind(static_cast<int>(Number(row, "kind")));
    return item;
}

}  // namespace

// Returns false with the reason in `error`; on success `error` is left untouched. After a failure
// `fixture` may be partly filled, as it is written to while the JSON is read, so it must not be
// used as a complete one.
bool LoadFixture(const std::string& json, LoadedFixture& fixture, std::string& error) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError()) {
        error = std::string("JSON error at offset ") + std::to_string(document.GetErrorOffset()) + ": " +
                rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject()) {
        error = "the fixture must be a JSON object";
        return false;
    }
    try {
        const CBasicString folder = GetProgramFolder();
        fixture.layout.SetDefaultLogoPath(CBasicString("%s/velt_logo.png", folder.CStr()));
        fixture.layout.SetBandImagePath(CBasicString("%s/velt_blue.png", folder.CStr()));
        if (const Value* layout = Member(document, "layout")) {
            CCustomizationConfigItem& item = fixture.layout;
            // The layout's present values serve as fallbacks, so an absent field changes nothing.
            // The two images at the end have no such fallback: when absent they are set to an
            // empty text.
            item.SetReportTitle(String(*layout, "title", item.GetReportTitle().CStr()).c_str());
            item.SetFontName(String(*layout, "font", item.GetFontName().CStr()).c_str());
            item.SetFontSize(static_cast<int32_t>(Number(*layout, "fontSize", item.GetFontSize())));
            item.SetPageSize(static_cast<int32_t>(Number(*layout, "pageSize", item.GetPageSize())));
            item.SetLanguage(String(*layout, "language", item.GetLanguage()));
            item.SetLogoImage(String(*layout, "logo").c_str());
            item.SetTitleImage(String(*layout, "titleImage").c_str());
        }
        CReportCollection& collection = fixture.collection;
        collection.SetLayout(&fixture.layout);
        // The collection's flags stand at the top or in a "collection" object;
        // in the latter form only sub-reports marked "appdb" carry the
        // application database.
        const Value* flags = Member(document, "collection");
        if (flags != nullptr && !flags->IsObject()) throw FixtureError("\"collection\" must be an object");
        // A reference into the document in either case; nothing is copied.
        const Value& source = flags != nullptr ? *flags : static_cast<const Value&>(document);
        const bool databaseWhereMarked = flags != nullptr;
        collection.SetApplicationRiskReport(static_cast<int>(Number(source, "marketing")));
        collection.SetApplianceType(static_cast<int>(Number(source, "applianceType", 1)));
        collection.SetPreparedFor(String(source, "customer"));

        std::shared_ptr<CT7AppDB> database;
        // Presence alone creates the database, even with an empty list. Without the field the
        // pointer stays null and no sub-report gets one.
        if (Member(document, "appdb") != nullptr) {
            database = std::make_shared<CT7AppDB>();
            int number = 0;
            for (const Value& line : Array(document, "appdb").GetArray()) {
                // Counted from 1, for the error text.
                ++number;
                if (!line.IsString()) throw FixtureError("\"appdb\" lines must be texts");
                CBasicString text(line.GetString());
                CStatus status = database->ParseLine(text);
                if (status.Code() != 0) throw FixtureError("appdb line " + std::to_string(number) + ": " + status.Text().CStr());
            }
            // Runs once, after the last line, when all entries have been parsed.
            database->LinkHierarchy();
        }
        std::shared_ptr<IPSRulesTable> rules;
        if (Member(document, "ipsRules") != nullptr) {
            rules = std::make_shared<IPSRulesTable>();
            // The first line names the columns and goes to ParseHeader before a row is added; the
            // remaining lines are rows. An empty list still gives a table, without header or rows.
            bool header = true;
            for (const Value& line : Array(document, "ipsRules").GetArray()) {
                if (!line.IsString()) throw FixtureError("\"ipsRules\" lines must be texts");
                if (header) {
                    rules->ParseHeader(line.GetString());
                    header = false;
                } else {
                    rules->AddRow(line.GetString());
                }
            }
            rules->BuildRuleIndex();
        }
        if (const Value* threats = Member(document, "threats")) {
            if (!threats->IsObject()) throw FixtureError("\"threats\" must be an object");
            // The fixture owns this table and sub-reports receive a plain pointer to it, so it has
            // to be filled before the reports are built and must not be replaced afterwards.
            fixture.threats = std::make_unique<MaliciousFileTable>();
            for (const auto& member : threats->GetObject()) {
                CMaliciousFileRecord record;
                // The member's name is the record's key; its value holds the fields. Field names
                // must be spelled exactly as below: another spelling counts as absent and silently
                // gives 0 or an empty text.
                record.m_strKey = member.name.GetString();
                record.m_strFileName = String(member.value, "filename");
                record.m_nSeverity = static_cast<int32_t>(Number(member.value, "severity"));
                record.m_strStartTime = String(member.value, "starttime");
                record.m_nBlockedCount = static_cast<int32_t>(Number(member.value, "blockedOccurenceCount"));
                record.m_nDeliveredCount = static_cast<int32_t>(Number(member.value, "deliveredOccurrenceCount"));
                record.m_strFileType = String(member.value, "filetype");
                record.m_nFilePolicy = static_cast<int32_t>(Number(member.value, "filePolicy"));
                record.m_strFirstOccurrence = String(member.value, "firstOcurrence");
                record.m_strOriginalUrl = String(member.value, "originalUrl");
                record.m_strOrigin = String(member.value, "origin");
                (*fixture.threats)[record.m_strKey] = record;
            }
        }

        for (const Value& reportValue : Array(document, "reports").GetArray()) {
            auto report = std::make_shared<CSortedReportDataCollection>();
            report->SetReportTime(Time(reportValue, "time"));
            for (const Value& subValue : Array(reportValue, "subReports").GetArray()) {
                auto subReport = std::make_shared<CReportData>(static_cast<int>(Number(subValue, "type", 2)));
                subReport->SetKind(static_cast<int>(Number(subValue, "kind")));
                // A text becomes a plain heading, an object a pair of number and text. Other
                // values, null included, have no members and end up as the pair 0 and "".
                if (const Value* title = Member(subValue, "title")) {
                    if (title->IsString()) {
                        subReport->SetHeading(std::string(title->GetString()));
                    } else {
                        subReport->SetHeading(IntStringPair(static_cast<int>(Number(*title, "source")),
                                                            String(*title, "text")));
                    }
                }
                subReport->SetTimeRange(Time(subValue, "from"), Time(subValue, "to"));
                subReport->SetEntryCount(static_cast<int>(Number(subValue, "rowLimit")));
                subReport->SetAnonymize(Flag(subValue, "masked"));
                subReport->SetNotSupported(Flag(subValue, "notSupported"));
                subReport->SetSecondText(String(subValue, "address"));
                // The sub-report's own "appdb" flag decides when present. Otherwise the default
                // depends on the form of the fixture: with a "collection" object the answer is no,
                // with the flags at the top it is yes.
                const bool withDatabase =
                    Member(subValue, "appdb") != nullptr ? Flag(subValue, "appdb") : !databaseWhereMarked;
                if (database != nullptr && withDatabase) subReport->SetApplicationDatabase(database, 1);
                if (rules != nullptr) subReport->SetIpsRulesTable(rules, 1);
                // Null when the fixture has no "threats".
                subReport->SetMaliciousFiles(fixture.threats.get());
                for (const Value& row : Array(subValue, "rows").GetArray()) {
                    std::shared_ptr<CReportDataItem> item = MakeRow(row);
                    // A kind of 0 means "not set", so an explicit "kind": 0 also takes the
                    // sub-report's kind, even on a headline that MakeRow had given 3.
                    if (item->GetKind() == 0) item->SetKind(subReport->GetKind());
                    subReport->AddItem(item);
                }
                report->Add(subReport);
                // The report stamps its own icon serial; the fixture's flag wins.
                subReport->SetIconSerial(static_cast<int>(Number(subValue, "iconsCached")));
            }
            // Added only once complete: if a later report fails, the earlier ones remain in the
            // collection although the result is false.
            collection.Reports().push_back(report);
        }
    } catch (const FixtureError& fault) {
        error = fault.what();
        return false;
    }
    return true;
}
