// The statistics query language of the appliances: the table part and the
// filter clause of one request, and the reply keywords' sub-report kinds.

#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"
#include "mp2string/Base64.h"
#include "report/DataCollector.h"
#include "transobj7/AppDB.h"
#include "transobj7/AppPropertyNames.h"
#include "transobj7/UrlCategoryTable.h"

#include <arpa/inet.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <cstring>

namespace {

// Values of the item's category for which BuildQueryFilter can write a term; with another category
// the filter value is not used.
enum ENodeType : int32_t {
    kNodeUserActivity = 2,
    kNodeUrlCategory = 3,
    kNodeAppCategory = 4,
    kNodeApplication = 5,
    kNodeAddressActivity = 7,
    kNodeAppProperty = 10,
};

// Keeps the enlarged count within 16 bits: 65529 becomes 65534, while 65530 stays 65530.
constexpr unsigned kCountLimit = 65530;  // counts from here on are sent unchanged

unsigned Count(const CReportConfigItem& item, EReportCount which) {
    return static_cast<unsigned>(item.GetCount(which));
}

unsigned PlusFive(unsigned count) { return count < kCountLimit ? count + 5 : count; }

// One nonzero count is enough to make the group's pass necessary; BuildStatQuery uses this to
// choose the next pass.
bool AnySet(const CSectionFlagSet& group) {
    return group.m_nUsers != 0 || group.m_nDestinations != 0 || group.m_nGeoDestinations != 0 ||
           group.m_nSources != 0 || group.m_nGeoSources != 0 || group.m_nProtocols != 0 ||
           group.m_nApplications != 0 || group.m_nURLs != 0 || group.m_nUserAgents != 0;
}

// The domain table of the IPS pass needs no test of its own, as it is driven by the sources count
// tested here.
bool AnyIpsCount(const CReportSectionFlags& flags) {
    return flags.m_nIpsUsers != 0 || flags.m_nIpsDestinations != 0 || flags.m_nIpsGeoDestinations != 0 ||
           flags.m_nIpsSources != 0 || flags.m_nIpsGeoSources != 0;
}

// The plain tables of pass 0, in the order they are written.
struct PlainTable {
    const char* keyword;
    EReportCount count;
    // Compared with the appliance's feature level. Level 0 tables need no special support, while
    // "agent" is skipped below level 2.
    int level;  // feature level needed
};
constexpr PlainTable kPlainTables[] = {
    {"app", EReportCount::Application, 0},  {"proto", EReportCount::Protocol, 0},
    {"cat", EReportCount::Category, 0},     {"risk", EReportCount::Risk, 0},
    {"user", EReportCount::User, 0},        {"urlcats", EReportCount::UrlCat, 0},
    {"domain", EReportCount::URL, 0},       {"target", EReportCount::Target, 0},
    {"src", EReportCount::Source, 0},       {"geosrc", EReportCount::GeoSource, 0},
    {"geodst", EReportCount::GeoDest, 0},   {"agent", EReportCount::UserAgent, 2},
};

// Reply keyword to kind in every pass, with the count the item asked for.
struct GeneralKind {
    const char* keyword;
    int kind;
    EReportCount count;
};
// Also the fallback for passes 1 to 4 when kPassKinds has no kind for a keyword: "app" in pass 1
// has kind 0 there and so ends up as kind 5 from this table.
constexpr GeneralKind kGeneralKinds[] = {
    {"app", 5, EReportCount::Application},      {"proto", 6, EReportCount::Protocol},
    {"cat", 7, EReportCount::Category},         {"risk", 8, EReportCount::Risk},
    {"user", 9, EReportCount::User},            {"urlcats", 10, EReportCount::UrlCat},
    {"domain", 11, EReportCount::URL},          {"target", 12, EReportCount::Target},
    {"src", 13, EReportCount::Source},          {"geosrc", 14, EReportCount::GeoSource},
    {"geodst", 15, EReportCount::GeoDest},      {"agent", 22, EReportCount::UserAgent},
    {"virus", 23, EReportCount::Virus},         {"ips", 24, EReportCount::Ips},
    {"atd", 25, EReportCount::Atd},             {"appprop", 61, EReportCount::AppProperties},
    {"content", 62, EReportCount::FileContent},
};
// Kept apart from the table because its count is drawn from two settings of the item instead of
// one.
constexpr const char* kReputationKeyword = "reputation";
constexpr int kReputationKind = 64;

// Reply keyword to kind in the security passes 1 to 4 (0: none in that pass).
struct PassKind {
    const char* keyword;
    // Indexed by pass - 1, so "dst" in pass 2 is kind 34.
    int kinds[4];
    int32_t CSectionFlagSet::*groupCount;
    // A row with null here must have 0 as its first kind. MapColumnToReportKind skips such a row
    // in pass 1 before it would read through this pointer.
    int32_t CReportSectionFlags::*ipsCount;  // null: no IPS table
};
constexpr PassKind kPassKinds[] = {
    {"user", {9, 33, 42, 51}, &CSectionFlagSet::m_nUsers, &CReportSectionFlags::m_nIpsUsers},
    {"dst", {21, 34, 43, 52}, &CSectionFlagSet::m_nDestinations, &CReportSectionFlags::m_nIpsDestinations},
    {"geodst", {15, 35, 44, 53}, &CSectionFlagSet::m_nGeoDestinations, &CReportSectionFlags::m_nIpsGeoDestinations},
    {"src", {13, 36, 45, 54}, &CSectionFlagSet::m_nSources, &CReportSectionFlags::m_nIpsSources},
    {"geosrc", {14, 37, 46, 55}, &CSectionFlagSet::m_nGeoSources, &CReportSectionFlags::m_nIpsGeoSources},
    // The IPS group has no URL count; its domain table takes the sources count.
    {"domain", {11, 40, 49, 58}, &CSectionFlagSet::m_nURLs, &CReportSectionFlags::m_nIpsSources},
    {"app", {0, 38, 47, 56}, &CSectionFlagSet::m_nApplications, nullptr},
    {"proto", {0, 39, 48, 57}, &CSectionFlagSet::m_nProtocols, nullptr},
    {"agent", {0, 41, 50, 59}, &CSectionFlagSet::m_nUserAgents, nullptr},
};

// The order in which a security group's tables are written.
struct SectionColumn {
    const char* keyword;
    int32_t CSectionFlagSet::*count;
};
// Shared by passes 2 to 4, which differ only in the group the member pointers are applied to. Pass
// 1 writes its own list, because the IPS counts are separate fields.
constexpr SectionColumn kSectionColumns[] = {
    {"app", &CSectionFlagSet::m_nApplications}, {"geosrc", &CSectionFlagSet::m_nGeoSources},
    {"proto", &CSectionFlagSet::m_nProtocols},  {"src", &CSectionFlagSet::m_nSources},
    {"domain", &CSectionFlagSet::m_nURLs},      {"user", &CSectionFlagSet::m_nUsers},
    {"dst", &CSectionFlagSet::m_nDestinations}, {"geodst", &CSectionFlagSet::m_nGeoDestinations},
    {"agent", &CSectionFlagSet::m_nUserAgents},
};

// The flag value of the security passes 1 to 4.
constexpr unsigned kPassFlags[] = {64, 8, 48, 128};

// Pass 4 takes the default branch. Pass 1 must not come here, since its counts lie directly in the
// flags and not in a group.
const CSectionFlagSet& PassGroup(const CReportSectionFlags& flags, int pass) {
    switch (pass) {
        case 2:
            return flags.m_virus;
        case 3:
            return flags.m_atd;
        default:
            return flags.m_botnet;
    }
}

// An IPv4 or IPv6 address, optionally with a prefix length in range.
bool IsAddressOrNetwork(const std::string& value) {
    std::string address = value;
    int maxPrefix = -1;
    const size_t slash = value.find('/');
    std::string prefix;
    if (slash != std::string::npos) {
        address = value.substr(0, slash);
        prefix = value.substr(slash + 1);
        // Three digits are enough for 128 and keep the later atoi far from overflow. A second
        // slash fails the digit test below.
        if (prefix.empty() || prefix.size() > 3) return false;
        for (char c : prefix) {
            if (c < '0' || c > '9') return false;
        }
    }
    // Large enough for an IPv6 address; only the success of the parse matters, the bytes are not
    // used.
    unsigned char buffer[16];
    if (inet_pton(AF_INET, address.c_str(), buffer) == 1) {
        maxPrefix = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), buffer) == 1) {
        maxPrefix = 128;
    } else {
        return false;
    }
    return prefix.empty() || std::atoi(prefix.c_str()) <= maxPrefix;
}

// Base64 on one line: a line break would end the command line early.
std::string Base64OneLine(const std::string& value) {
    char* encoded = Base64Encode(value.data(), static_cast<int>(value.size()));
    if (encoded == nullptr) return std::string();
    std::string text;
    for (const char* p = encoded; *p != '\0'; ++p) {
        if (*p != '\r' && *p != '\n') text += *p;
    }
    // The encoder hands over a malloc'ed buffer, so it is released with free and not delete.
    std::free(encoded);
    return text;
}

}  // namespace

// Writes one table with its row count, for example " user 15" with a space as separator. A count
// of 0 means the table was not asked for. A table the appliance does not support is remembered in
// m_skippedColumns and leaves the stream untouched, which lets BuildStatQuery see that a pass
// wrote nothing.
void CDataCollector::AppendQueryColumn(std::ostringstream& stream, char separator, const char* keyword,
                                       unsigned count, bool supported) {
    if (count == 0) return;
    if (!supported) {
        m_skippedColumns.insert(keyword);
        return;
    }
    stream << separator << keyword << separator << count;
}

void CDataCollector::AppendSectionColumns(std::ostringstream& stream, char separator, const CSectionFlagSet& group,
                                          bool supported) {
    for (const SectionColumn& column : kSectionColumns) {
        AppendQueryColumn(stream, separator, column.keyword, static_cast<unsigned>(group.*column.count), supported);
    }
}

// Builds the query of one pass: 0 for the plain tables, 1 for IPS, 2 for virus, 3 for ATD, 4 for
// botnet. `pass` goes in as the pass wanted and comes back as the pass written, which can be a
// later one. `next` is the pass to ask for afterwards, or kStatPassDone. The filter and the reply
// keywords have to be handled with the returned `pass`, as both depend on it.
std::string CDataCollector::BuildStatQuery(const CReportConfigItem& item, const std::string& timeRange,
                                           char separator, int featureLevel, int& pass, int& next) {
    next = kStatPassDone;
    std::ostringstream stream;
    // `timeRange` is followed directly by "tables", so it has to bring its own closing separator.
    stream << "stat2" << separator << timeRange << "tables";
    // The length of the fixed beginning. As long as the write position stays here, no table has
    // been added.
    const auto start = stream.tellp();
    const auto nothingWritten = [&] { return stream.tellp() == start; };
    const CReportSectionFlags& flags = item.SectionFlags();
    const bool anyVirus = AnySet(flags.m_virus);
    const bool anyAtd = AnySet(flags.m_atd);
    const bool anyBotnet = AnySet(flags.m_botnet);

    if (pass == 0) {
        for (const PlainTable& table : kPlainTables) {
            const unsigned count = Count(item, table.count);
            // Tested before PlusFive, which would turn 0 into 5 and request a table nobody asked
            // for.
            if (count != 0) {
                AppendQueryColumn(stream, separator, table.keyword, PlusFive(count), featureLevel >= table.level);
            }
        }

        const unsigned contentCount = Count(item, EReportCount::FileContent);
        const unsigned categoriesCount = Count(item, EReportCount::FileContentCategories);
        // Files and file categories come from the same "content" table, so the larger of the two
        // counts decides its size.
        const unsigned m = std::max(contentCount, categoriesCount);
        if (m != 0) {
            unsigned sent;
            // With 10 files and 20 categories the query asks for 80 rows; with 20 files and no
            // categories it asks for 25. The bound keeps the product within 16 bits: 16382 gives
            // 65528.
            if (m < 16383 && categoriesCount != 0) {
                sent = m * 4;
            } else {
                sent = PlusFive(m);
            }
            AppendQueryColumn(stream, separator, "content", sent, featureLevel >= 2);
        }

        // Both reputation sections are served by one table, so their counts are added and then
        // multiplied by ten: 10 and 20 ask for 300 rows. From a sum of 6553 on, the product would
        // pass 65535 and that value is sent instead.
        const unsigned reputation =
            Count(item, EReportCount::ReputationBotnet) + Count(item, EReportCount::ReputationSpyware);
        if (reputation != 0) {
            AppendQueryColumn(stream, separator, "reputation", reputation < 6553 ? reputation * 10 : 65535,
                              featureLevel >= 3);
        }

        const unsigned ips = Count(item, EReportCount::Ips);
        if (ips != 0) {
            AppendQueryColumn(stream, separator, "ips", PlusFive(ips), featureLevel >= 2);
        } else if (flags.m_bIpsCategories || flags.m_bIpsDetailsBySeverity || flags.m_bIpsSeverities) {
            // These sections have no row count of their own, so the table is requested with the
            // highest count used here.
            AppendQueryColumn(stream, separator, "ips", 65535, featureLevel >= 2);
        }

        const unsigned atd = Count(item, EReportCount::Atd);
        if (atd != 0) AppendQueryColumn(stream, separator, "atd", PlusFive(atd), featureLevel >= 2);
        const unsigned virus = Count(item, EReportCount::Virus);
        if (virus != 0) AppendQueryColumn(stream, separator, "virus", PlusFive(virus), featureLevel >= 2);
        const unsigned properties = Count(item, EReportCount::AppProperties);
        if (properties != 0) {
            AppendQueryColumn(stream, separator, "appProp", PlusFive(properties), featureLevel >= 2);
        }

        // Pass 1 is named even if only a later group is set. With botnet counts alone, the call
        // for pass 1 finds passes 1 to 3 empty, writes pass 4 and returns 4 in `pass`.
        if (AnyIpsCount(flags) || anyVirus || anyAtd || anyBotnet) next = 1;
    }

    // A pass runs when asked for, or when the passes before it in this call
    // wrote nothing.
    const auto runs = [&](int k) { return pass == k || (pass < k && nothingWritten()); };

    if (runs(1)) {
        // Records the pass reached. The checks for later passes still hold if this one writes
        // nothing, and fail as soon as it has written a table.
        pass = 1;
        const bool supported = featureLevel >= 2;
        AppendQueryColumn(stream, separator, "user", static_cast<unsigned>(flags.m_nIpsUsers), supported);
        AppendQueryColumn(stream, separator, "dst", static_cast<unsigned>(flags.m_nIpsDestinations), supported);
        AppendQueryColumn(stream, separator, "geodst", static_cast<unsigned>(flags.m_nIpsGeoDestinations),
                          supported);
        AppendQueryColumn(stream, separator, "src", static_cast<unsigned>(flags.m_nIpsSources), supported);
        // Must stay in step with kPassKinds, which reads the sources count back when the "domain"
        // reply of this pass is mapped.
        AppendQueryColumn(stream, separator, "domain", static_cast<unsigned>(flags.m_nIpsSources), supported);
        AppendQueryColumn(stream, separator, "geosrc", static_cast<unsigned>(flags.m_nIpsGeoSources), supported);
        // If this pass wrote nothing, the passes below run in the same call and replace this
        // value.
        next = (anyVirus || anyAtd || anyBotnet) ? 2 : kStatPassDone;
    }
    if (runs(2)) {
        pass = 2;
        AppendSectionColumns(stream, separator, flags.m_virus, featureLevel >= 2);
        // A group without counts is left out, so virus can be followed directly by botnet.
        next = anyAtd ? 3 : (anyBotnet ? 4 : kStatPassDone);
    }
    if (runs(3)) {
        pass = 3;
        AppendSectionColumns(stream, separator, flags.m_atd, featureLevel >= 2);
        next = anyBotnet ? 4 : kStatPassDone;
    }
    if (runs(4)) {
        pass = 4;
        // Botnet tables need feature level 3, one more than the other security passes.
        AppendSectionColumns(stream, separator, flags.m_botnet, featureLevel >= 3);
        next = kStatPassDone;
    }

    // An empty result tells the caller that there is nothing to send, although `pass` and `next`
    // have been moved on.
    if (nothingWritten()) return std::string();
    return stream.str();
}

// Builds the clause in two steps: a term for the filter value, chosen by the item's category, then
// the flags for the pass. Each part begins with the separator, so the result can be appended to a
// query. An empty value gives no term, and the flags are still written.
std::string CDataCollector::BuildQueryFilter(const CReportConfigItem& item, const std::string& filterValue,
                                             const CT7AppDB* database, char separator, int featureLevel,
                                             int pass) {
    // Filter values are UTF-8 texts and go out as such.
    const std::string& value = filterValue;
    std::ostringstream stream;
    const auto term = [&](const char* keyword, const std::string& text) {
        stream << separator << "filter" << separator << keyword << separator << text;
    };

    if (!value.empty()) {
        switch (item.GetCategory()) {
            case kNodeUserActivity:
                // Encoding makes a name with spaces a single word of the query.
                term("user", Base64OneLine(value));
                break;
            case kNodeUrlCategory:
                // The query carries ids and not names. The loop runs on after a match, so if
                // several ids share a name, each gets its own term.
                for (int id = 0; id < kT7UrlCategoryCount; ++id) {
                    if (value == T7UrlCategoryTable[id].name) term("urlcats", std::to_string(id));
                }
                break;
            case kNodeAppCategory:
                for (int id = 0; id < kT7AppCategoryCount; ++id) {
                    if (value == T7AppCategoryName(id)) term("cat", std::to_string(id));
                }
                break;
            case kNodeApplication:
                if (database != nullptr) {
                    // The application is sent by its record id. Without a database or a record of
                    // that name no term is written.
                    if (const CT7AppRecord* record = database->FindByName(value.c_str())) {
                        term("app", std::to_string(record->m_nId));
                    }
                }
                break;
            case kNodeAddressActivity:
                if (!IsAddressOrNetwork(value)) {
                    Log(CBasicString("[WARNING] Address filter \"%s\" is not an address or network - ignoring it\n",
                                     value.c_str()));
                } else if (value.find('/') != std::string::npos) {
                    if (featureLevel >= 4) {
                        term("srcnet", value);
                    } else {
                        Log("[WARNING] Srcnet Filter is not available on this box - fallback to src filter\n");
                        term("src", value);
                    }
                } else {
                    term("src", value);
                }
                break;
            case kNodeAppProperty:
                // Entry 0 ("NONE") stands for no property and sends no term.
                for (int i = 1; i < kT7AppPropertyCount; ++i) {
                    // Properties are sent as single bits, with entry 1 at bit 0: entry 3 becomes
                    // 4.
                    if (value == T7AppPropertyNames[i]) term("appProp", std::to_string(1 << (i - 1)));
                }
                break;
            default:
                break;
        }
    }

    const unsigned flag = static_cast<unsigned>(item.GetFlag());
    if (pass == 0) {
        if (flag != 0) {
            // A value term has already written the word "filter"; the flags then continue that
            // clause.
            if (stream.tellp() == 0) stream << separator << "filter";
            stream << separator << "flags";
            bool active = false;
            bool blocked = false;
            // The first word uses the "flags" written above, and each further one needs its own.
            // With spaces as separators and no value term, flag 3 gives " filter flags active
            // flags blocked flags 3", and flag 8 gives " filter flags 8".
            if ((flag & 1) != 0 || (flag & 4) != 0) {
                stream << separator << "active";
                active = true;
            }
            if ((flag & 2) != 0) {
                if (active) stream << separator << "flags";
                stream << separator << "blocked";
                blocked = true;
            }
            bool oldFirmware = false;
            if (m_pApplianceConfig != nullptr) {
                const CKVVersion& firmware = m_pApplianceConfig->GetFirmwareVersion();
                // A version equal to the default one counts as unknown. An unknown version, like a
                // missing appliance configuration, is treated as new enough for the numeric flag.
                const bool known = firmware.Compare(CKVVersion()) != 0;
                oldFirmware = known && firmware.Compare(CKVVersion(6, 1, 0, 0)) < 0;
            }
            if (!oldFirmware) {
                if (active || blocked) stream << separator << "flags";
                stream << separator << flag;
                if (featureLevel < 3 && (flag & 128) != 0) {
                    Log("[WARNING] Reputation Filter is not available on this box - ignoring it\n");
                }
            }
        }
    } else if (pass >= 1 && pass <= 4) {
        // The security passes ignore the item's own flag and send a fixed set that ends in the
        // value of the pass. With spaces as separators, pass 2 gives " filter flags active flags
        // blocked flags 7 flags 8".
        if (pass == 4 && featureLevel < 3) Log("[WARNING] Reputation Filter is not available on this box\n");
        stream << separator << "filter" << separator << "flags" << separator << "active" << separator << "flags"
               << separator << "blocked" << separator << "flags" << separator << "7" << separator << "flags"
               << separator << kPassFlags[pass - 1];
    }
    return stream.str();
}

// Finds the sub-report kind for a table keyword of the reply, or 0 if it is unknown. `pass` must
// be the one BuildStatQuery returned, because "user" is kind 9 in pass 1 but 33 in pass 2. `count`
// is written only if both pointers are given and a kind is found, and receives the item's own
// setting without the extra rows added for the query.
int CDataCollector::MapColumnToReportKind(const std::string& keyword, int pass, const CReportConfigItem* item,
                                          unsigned* count) {
    const bool store = item != nullptr && count != nullptr;
    if (pass >= 1 && pass <= 4) {
        for (const PassKind& entry : kPassKinds) {
            // Kind 0 means no entry for this pass; the search goes on and can end in the general
            // table.
            if (keyword != entry.keyword || entry.kinds[pass - 1] == 0) continue;
            if (store) {
                const CReportSectionFlags& flags = item->SectionFlags();
                *count = static_cast<unsigned>(pass == 1 ? flags.*entry.ipsCount
                                                         : PassGroup(flags, pass).*entry.groupCount);
            }
            return entry.kinds[pass - 1];
        }
    }
    for (const GeneralKind& entry : kGeneralKinds) {
        if (keyword != entry.keyword) continue;
        if (store) *count = Count(*item, entry.count);
        return entry.kind;
    }
    if (keyword == kReputationKeyword) {
        // The larger setting is stored, not the enlarged sum that was sent: with 10 and 20 the
        // query asks for 300 rows and this gives 20.
        if (store) {
            *count = std::max(Count(*item, EReportCount::ReputationBotnet),
                              Count(*item, EReportCount::ReputationSpyware));
        }
        return kReputationKind;
    }
    return 0;
}

struct CLocaleCollator::Impl {
    // Null if ICU could not create a collator; Less then compares bytes.
    std::unique_ptr<icu::Collator> collator;
};

// Uses ICU's default locale at the time of construction, so a later change of that default does
// not affect an existing collator.
CLocaleCollator::CLocaleCollator() : m_pImpl(std::make_unique<Impl>()) {
    UErrorCode error = U_ZERO_ERROR;
    m_pImpl->collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), error));
    if (U_FAILURE(error)) {
        m_pImpl->collator.reset();
        return;
    }
    // Runs of digits compare by their value, so "host2" comes before "host10".
    m_pImpl->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, error);
}

// Defined here, where Impl is complete, because the unique_ptr has to be able to delete it.
CLocaleCollator::~CLocaleCollator() = default;

// Strict order for sorting: texts the collator regards as equal give false both ways. Both strings
// are read as UTF-8.
bool CLocaleCollator::Less(const std::string& a, const std::string& b) const {
    if (!m_pImpl->collator) return a < b;
    UErrorCode error = U_ZERO_ERROR;
    const UCollationResult result = m_pImpl->collator->compareUTF8(a, b, error);
    if (U_FAILURE(error)) return a < b;
    return result == UCOL_LESS;
}

// Creates a collator for a single comparison. A sort over many strings is cheaper with one
// CLocaleCollator kept for all of them.
bool CompareStringsLocale(const std::string& a, const std::string& b) {
    CLocaleCollator collator;
    return collator.Less(a, b);
}
