// The configuration reader over fixture stores: golden dumps per fixture, and
// the rules that a dump shows less plainly (limits, defaults, failures).

#include "ConfigDump.h"
#include "OtherUser.h"
#include "RegistryFixture.h"
#include "TestCredentialKey.h"
#include "core/CredentialProtection.h"
#include "core/Logger.h"
#include "core/RegistryConfigReader.h"
#include "registry/RegText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace regtest;

// The tests write below this key under HKEY_CURRENT_USER. The doubled backslashes are C++ escapes;
// in memory, and so in the .reg text built from it, they are single.
const std::string kRoot = "Software\\Veltrane\\Tabulon\\config";

// A file that can't be opened gives an empty text and no error, so callers that need the file must
// check for that. Binary mode keeps line ends as stored, which the exact comparisons need.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The private key comes first, then the public one. The fixtures' credentials can be read with
// this pair; the tests about a bad or different key pass their own texts.
CCredentialKeyTexts TestKeys() {
    return {credtest::kTestPrivateKeyPem, credtest::kTestPublicKeyPem};
}

// Used to reach exact lengths; zero times gives an empty text.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

class ConfigReader : public RegistryTest {
protected:
    // ASSERT in a helper leaves only the helper. The calling test goes on after a failed import,
    // so its later failures may just be a consequence of this one.
    void Import(const std::string& text) {
        std::string error;
        ASSERT_EQ(ImportRegText(text, error), ERROR_SUCCESS) << error;
    }
    void ImportFixture(const std::string& name) {
        const std::string text = ReadWholeFile(std::string(TABULON_CONFIG_FIXTURES) + "/" + name + ".reg");
        // ReadWholeFile can't tell a missing file from an empty one, so a mistyped fixture name is
        // caught here and not as an odd difference later.
        ASSERT_FALSE(text.empty()) << name;
        Import(text);
    }
    // Values of one key, as .reg text below the header.
    void ImportKey(const std::string& path, const std::vector<std::string>& values) {
        // The values must already be in .reg syntax, quotes included, since they are copied line
        // by line. An empty list gives just the key, which is enough to make an item with default
        // values exist.
        std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + kRoot + "\\" + path + "]\n";
        for (const std::string& value : values) text += value + "\n";
        Import(text);
    }
    static void ClearStore() {
        // Table-driven tests call this at the start of each row, so that keys of the row before
        // can't leak in. Nothing to delete is fine too, because the first row starts with an empty
        // store.
        const LONG code = RegDeleteTree(HKEY_CURRENT_USER, "Software");
        ASSERT_TRUE(code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND) << code;
    }
    static std::string Dump(const CConfiguration& configuration) {
        // The true reveals the credentials, so the dumps also prove that they were decrypted.
        // Without it the dump shows just that one is set and its size.
        return DumpConfiguration(configuration, ConfigDumpOptions{true});
    }
};

// --- golden dumps --------------------------------------------------------

struct GoldenCase {
    const char* fixture;
};
// GoogleTest finds this function by argument type and prints the fixture name for a case.
// Otherwise it would print the raw bytes of the struct, here a pointer that can change between
// runs.
void PrintTo(const GoldenCase& c, std::ostream* out) {
    *out << c.fixture;
}

// Joins the helpers of the fixture class with the parameter that TEST_P needs, so GetParam works
// beside ImportFixture.
class ConfigReaderGolden : public ConfigReader, public ::testing::WithParamInterface<GoldenCase> {};

// TABULON_UPDATE_GOLDEN=1 rewrites the dumps; review every change before keeping it.
TEST_P(ConfigReaderGolden, DumpMatches) {
    const std::string name = GetParam().fixture;
    ImportFixture(name);
    CRegistryConfigReader reader(TestKeys());
    const std::string dump = Dump(*reader.Read());
    // The expected dump lies beside the .reg file of the same name, so each golden case needs both
    // files.
    const std::string goldenPath = std::string(TABULON_CONFIG_FIXTURES) + "/" + name + ".dump";
    // Just the presence of the variable counts: a value of "0" or an empty one rewrites the dumps
    // as well.
    if (std::getenv("TABULON_UPDATE_GOLDEN") != nullptr) {
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete before the test ends.
        std::ofstream(goldenPath, std::ios::binary) << dump;
        // Leaves the test as skipped and not as passed, so a run that rewrote its own expectations
        // can't be taken for a successful check.
        GTEST_SKIP() << "wrote " << goldenPath;
    }
    EXPECT_EQ(dump, ReadWholeFile(goldenPath)) << name;
}

constexpr GoldenCase kGoldenCases[] = {
    {"empty"}, {"minimal"}, {"edge-ids"}, {"edge-values"}, {"legacy-reports"}, {"cat-switch"},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ConfigReaderGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.fixture;
                             for (char& c : name) {
                                 // GoogleTest allows letters, digits and underscores in a test
                                 // name, so "edge-ids" becomes "edge_ids". Names must stay
                                 // distinct after the change.
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

// --- ids -----------------------------------------------------------------

TEST(ConfigId, Parsing) {
    // Leading white space and one sign are accepted, then digits up to the first other character:
    // "5x" is 5, "007" is 7. Without a digit directly after the sign the result is 0, as for "-
    // 5". Numbers beyond 32 bits stop at the nearest limit and don't wrap, so 2147483648 gives
    // 2147483647. A key named "abc" therefore gets the same id as a key named "0".
    struct Case {
        const char* text;
        int32_t id;
    };
    const Case cases[] = {
        {"7", 7},
        {"007", 7},
        {"abc", 0},
        {"", 0},
        {" 12", 12},
        {"\t\n-4", -4},
        {"+8", 8},
        {"5x", 5},
        {"- 5", 0},
        {"--5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseConfigId(c.text), c.id) << '"' << c.text << '"';
    // Null counts as a text without digits.
    EXPECT_EQ(ParseConfigId(nullptr), 0);
}

// --- text buffers ----------------------------------------------------------

// Texts that fill their buffer are read whole; one more UTF-16 unit and the
// value reads as absent.
TEST_F(ConfigReader, TextLimitsCountUtf16Units) {
    struct Case {
        const char* key;
        const char* value;
        std::string text;
        bool kept;
        // A plain function pointer is enough because the lambdas below capture nothing.
        std::string (*get)(const CConfiguration&);
    };
    // The rows store their values under keys named 1, so the item has id 1. at throws if the item
    // wasn't read at all, which keeps that case apart from an empty text.
    auto appliance = [](const CConfiguration& c) { return std::string(c.m_appliances.at(1)->GetDescription().CStr()); };
    auto subject = [](const CConfiguration& c) { return c.m_deliveries.at(1)->GetEmailSubject(); };
    auto body = [](const CConfiguration& c) { return std::string(c.m_deliveries.at(1)->GetEmailText().CStr()); };
    auto server = [](const CConfiguration& c) { return c.m_adServers.at(1)->GetADServer(); };
    auto filter = [](const CConfiguration& c) { return c.m_reports.at(1)->GetFilterString(); };
    auto nodeReports = [](const CConfiguration& c) {
        const auto* reports = c.m_documents.at(1)->GetSourceNodes()->front()->GetReports();
        // A null list and a list with entries have to be told apart here, since a refused value
        // leaves no list at all.
        return std::string(reports == nullptr ? "none" : std::to_string(reports->size()));
    };
    const std::string smiley = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::string eAcute = "\xC3\xA9";          // one unit, two bytes
    // 129 times two characters and one more make 259, naming report 1 for 130 times. With one more
    // ";" the text has 260 characters and no longer fits.
    const std::string reportsList = Repeat("1;", 129) + "1";  // 259 characters
    // The longest kept text is one unit shorter than its buffer because the terminating zero needs
    // a place: 259 units for 260. Units count, not bytes: 259 "é" are 518 bytes and are kept. 129
    // smileys are 258 units and fit, while 130 are 260 and don't. The mail texts stop at 16382
    // units, the directory server at 511.
    const Case cases[] = {
        {"appliances\\1", "Description", std::string(259, 'a'), true, appliance},
        {"appliances\\1", "Description", std::string(260, 'a'), false, appliance},
        {"appliances\\1", "Description", Repeat(eAcute, 259), true, appliance},
        {"appliances\\1", "Description", Repeat(smiley, 129), true, appliance},
        {"appliances\\1", "Description", Repeat(smiley, 130), false, appliance},
        {"delivery\\1", "EmailSubject", std::string(16382, 's'), true, subject},
        {"delivery\\1", "EmailSubject", std::string(16383, 's'), false, subject},
        {"delivery\\1", "EmailText", std::string(16382, 't'), true, body},
        {"delivery\\1", "EmailText", std::string(16383, 't'), false, body},
        {"adserver\\1", "ADServer", std::string(511, 'd'), true, server},
        {"adserver\\1", "ADServer", std::string(512, 'd'), false, server},
        {"reports\\1", "FilterString", std::string(259, 'f'), true, filter},
        {"reports\\1", "FilterString", std::string(260, 'f'), false, filter},
    };
    for (const Case& c : cases) {
        // Names the row by its size, because printing the long texts would bury the message.
        SCOPED_TRACE(std::string(c.key) + " " + c.value + " of " + std::to_string(c.text.size()) + " bytes");
        ClearStore();
        HKEY key = Create((kRoot + "\\" + c.key).c_str());
        ASSERT_EQ(SetSz(key, c.value, c.text), ERROR_SUCCESS);
        RegCloseKey(key);
        CRegistryConfigReader reader(TestKeys());
        const auto configuration = reader.Read();
        // A text that is too long isn't cut: the getter returns an empty text, just as for a value
        // that was not stored.
        EXPECT_EQ(c.get(*configuration), c.kept ? c.text : std::string());
    }

    // A node's report list is read with the same 260-unit buffer.
    for (const auto& [list, expected] : {std::pair{reportsList, "130"}, std::pair{reportsList + ";", "none"}}) {
        ClearStore();
        // The report has to exist for the ids in the list to lead to something.
        ImportKey("reports\\1", {"\"NodeType\"=dword:00000002"});
        // An appliance without values. It has to be there because a document loses its source node
        // when the appliance is missing, as the failure test further down shows.
        ImportKey("appliances\\1", {});
        ImportKey("documents\\1\\1", {"\"reports\"=\"" + list + "\""});
        CRegistryConfigReader reader(TestKeys());
        const auto configuration = reader.Read();
        // 130 shows that repeated ids are kept: the same report appears in the list once for each
        // mention.
        EXPECT_EQ(nodeReports(*configuration), expected) << list.size() << " characters";
    }
}

// Leading line break, 3000 characters: read whole through the larger buffer and trimmed.
TEST_F(ConfigReader, LongAdQueryFilterIsReadWholeAndTrimmed) {
    // Each user term has 25 characters, so 119 of them make 2975. The opening "(|" adds 2 and the
    // closing "(cn=x))" 7, giving 2984.
    const std::string filter = "(|" + Repeat("(sAMAccountName=user0000)", 119) + "(cn=x))";
    ASSERT_EQ(filter.size(), 2984u);
    // 2 characters in front, 2984 of filter, 3 of mixed white space and 11 spaces add up to 3000.
    // The value is well over the 259 units that the ordinary text fields accept.
    const std::string stored = "\r\n" + filter + " \t\n" + std::string(11, ' ');
    ASSERT_EQ(stored.size(), 3000u);
    // The entry is built as data and formatted by FormatRegText, because the text has line breaks
    // and a tab. ImportKey would copy them raw and break the line-based .reg syntax.
    std::vector<RegTextEntry> entries(1);
    entries[0].kind = RegTextEntry::Kind::SetValue;
    entries[0].path = kRoot + "\\reports\\4";
    entries[0].name = "AdQueryFilter";
    entries[0].type = REG_SZ;
    entries[0].text = stored;
    Import(FormatRegText(entries));
    CRegistryConfigReader reader(TestKeys());
    const auto configuration = reader.Read();
    EXPECT_EQ(configuration->m_reports.at(4)->GetAdQueryFilter(), filter);
}

// --- Active Directory servers ---------------------------------------------

TEST_F(ConfigReader, ADPortText) {
    struct Case {
        const char* stored;  // null: no value
        int32_t port;
    };
    // The port is stored as text and read up to the first character that is no digit, so "3268x"
    // gives 3268. Outside 0 to 65535 the result is 0 and not a wrapped number: 70000 cut to 16
    // bits would be 4464. An absent value also gives 0, although a new item starts with 389.
    const Case cases[] = {
        {"389", 389}, {"636", 636},   {" 389", 389}, {"70000", 0},      {"65535", 65535},
        {"65536", 0}, {"-1", 0},      {"", 0},       {nullptr, 0},      {"0", 0},
        {"3268x", 3268}, {"x389", 0}, {"99999999999", 0},
    };
    // All rows share one store and one Read, each under its own id starting at 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HKEY key = Create((kRoot + "\\adserver\\" + std::to_string(i + 1)).c_str());
        // A null row still gets its key, so the server exists and just its port value is absent.
        if (cases[i].stored != nullptr) {
            EXPECT_EQ(SetSz(key, "ADPort", cases[i].stored), ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
    CRegistryConfigReader reader(TestKeys());
    const auto configuration = reader.Read();
    // ASSERT, because the loop below looks up each id and would throw if a server had been
    // dropped.
    ASSERT_EQ(configuration->m_adServers.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(configuration->m_adServers.at(static_cast<int32_t>(i + 1))->GetADPort(), cases[i].port)
            << (cases[i].stored ? cases[i].stored : "(absent)");
    }
}

// The most users a directory filter expands to: an administrator's value,
// the default when absent, zero or negative.
TEST_F(ConfigReader, ADMaxUsers) {
    struct Case {
        bool stored;
        DWORD value;
        uint32_t users;
    };
    // The flag tells an absent value from a stored 0, though both lead to 10000. 0xFFFFFFFF is -1
    // when read as a signed number and counts as negative. 2000000 shows that a large value is not
    // cut down to the default.
    const Case cases[] = {{false, 0, 10000}, {true, 500, 500}, {true, 0, 10000}, {true, 0xFFFFFFFFu, 10000},
                          {true, 2000000, 2000000}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        HKEY key = Create((kRoot + "\\adserver\\" + std::to_string(i + 1)).c_str());
        if (cases[i].stored) SetDword(key, "MaxUsers", cases[i].value);
        RegCloseKey(key);
    }
    CRegistryConfigReader reader(TestKeys());
    const auto configuration = reader.Read();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(configuration->m_adServers.at(static_cast<int32_t>(i + 1))->GetMaxUsers(), cases[i].users) << i;
    }
}

// --- default reports -------------------------------------------------------

// The ten default reports of an empty store, field by field.
TEST_F(ConfigReader, DefaultReportSettings) {
    // 65535, the number that the security reports have in their counts and in their section
    // numbers alike.
    constexpr int32_t kAll = 0xFFFF;
    struct Expected {
        const char* name;
        int32_t type, category, flag;
        // ApplicationCount ProtocolCount URLCount UserCount TargetCount UrlCatCount
        // SourceCount GeoSourceCount GeoDestCount RiskCount CategoryCount
        int32_t counts[11];
        int32_t ips, atd, virus, botnet, spyware;
        bool ipsSwitches;
        int32_t ipsNumbers, virusSet, atdSet, botnetSet;
    };
    // The rows stand in the order of the ids 0 to 9. The rows with "Allowed" in the name have flag
    // 1, those with "Blocked" flag 2 and the others 0.
    const Expected table[] = {
        {"Top Applications", 2, 1, 0, {25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, false, 0, 0, 0, 0},
        {"Top Allowed Applications", 2, 1, 1, {25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, false, 0, 0, 0, 0},
        {"Top Blocked Applications", 2, 1, 2, {25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, false, 0, 0, 0, 0},
        {"Top URL Categories & Websites", 2, 1, 0, {0, 0, 25, 0, 0, 25, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, false, 0, 0,
         0, 0},
        {"Top Allowed URL Categories & Websites", 2, 1, 1, {0, 0, 25, 0, 0, 25, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, false,
         0, 0, 0, 0},
        {"Top Blocked URL Categories & Websites", 2, 1, 2, {0, 0, 25, 0, 0, 25, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0, false,
         0, 0, 0, 0},
        {"Application Usage and Risk", 10, 6, 0, {50, 50, 50, 0, 50, 25, 50, 10, 10, 50, 50}, 0, 0, 0, 0, 0, false, 0,
         0, 0, 0},
        {"IPS Report", 12, 9, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kAll, 0, 0, 0, 0, true, kAll, 0, 0, 0},
        {"Threat Report", 12, 9, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, kAll, kAll, 0, 0, false, 0, kAll, kAll, 0},
        {"Botnet and Spyware Protection Report", 12, 9, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, kAll, kAll,
         false, 0, 0, 0, kAll},
    };
    // Nothing was imported, so the ten reports come entirely from the reader.
    CRegistryConfigReader reader(TestKeys());
    const auto configuration = reader.Read();
    // Ids are looked up below with at, so a wrong number of reports has to end the test here.
    ASSERT_EQ(configuration->m_reports.size(), std::size(table));
    // Gives the constructor's values for the counts that a default report leaves alone, so that
    // they needn't be repeated as numbers.
    const CReportConfigItem fresh;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Expected& e = table[i];
        SCOPED_TRACE(e.name);
        const CReportConfigItem& item = *configuration->m_reports.at(static_cast<int32_t>(i));
        EXPECT_STREQ(item.GetDescription().CStr(), e.name);
        // A default report has no key in the store, so its id text is empty even though the map
        // files it under a number.
        EXPECT_STREQ(item.GetId().CStr(), "");
        EXPECT_EQ(item.GetType(), e.type);
        EXPECT_EQ(item.GetCategory(), e.category);
        EXPECT_EQ(item.GetFlag(), e.flag);
        EXPECT_EQ(item.GetTimeUnit(), 1);
        EXPECT_EQ(item.GetTimeSpan(), 7);
        EXPECT_EQ(item.GetTimeOffset(), 7);
        EXPECT_EQ(item.GetAnonymizeIP(), 1);
        EXPECT_EQ(item.GetTopDataFilter(), 0);
        for (int c = 0; c < 11; ++c) {
            // Index c picks the same column in both tables; see the order given at the struct.
            EXPECT_EQ(item.GetCount(kReportCountFields[c].count), e.counts[c]) << kReportCountFields[c].name;
        }
        EXPECT_EQ(item.GetCount(EReportCount::Ips), e.ips);
        EXPECT_EQ(item.GetCount(EReportCount::Atd), e.atd);
        EXPECT_EQ(item.GetCount(EReportCount::Virus), e.virus);
        EXPECT_EQ(item.GetCount(EReportCount::ReputationBotnet), e.botnet);
        EXPECT_EQ(item.GetCount(EReportCount::ReputationSpyware), e.spyware);
        for (EReportCount untouched : {EReportCount::AppProperties, EReportCount::UserAgent, EReportCount::FileContent,
                                       EReportCount::FileContentCategories}) {
            EXPECT_EQ(item.GetCount(untouched), fresh.GetCount(untouched));
        }
        const CReportSectionFlags& flags = item.SectionFlags();
        // The three IPS switches go together: on for the IPS report, off for the other nine.
        for (const SectionSwitchName& on : kIpsSwitchNames) EXPECT_EQ(flags.*on.field, e.ipsSwitches) << on.name;
        for (const SectionCountName& count : kIpsCountNames) EXPECT_EQ(flags.*count.field, e.ipsNumbers) << count.name;
        // The order has to match kSectionSetNames, virus, then ATD, then botnet, because index s
        // is used for both.
        const int32_t sets[] = {e.virusSet, e.atdSet, e.botnetSet};
        for (int s = 0; s < 3; ++s) {
            for (const SectionName& section : kSectionNames) {
                EXPECT_EQ((flags.*kSectionSetNames[s].field).*section.field, sets[s])
                    << kSectionSetNames[s].prefix << section.name;
            }
        }
        for (const VpnSectionField& vpn : kVpnSectionFields) {
            // No default report touches the VPN sections, so they keep the constructor's value.
            EXPECT_EQ(item.GetVpnSection(vpn.section), kVpnSectionDefault) << vpn.name;
        }
        EXPECT_EQ(item.GetFilterList(), std::vector<std::string>{""});
        EXPECT_EQ(item.GetAdQueryFilter(), "");
        EXPECT_EQ(item.GetReportPrepBy(), "");
    }
}

// Which stored items take a name out of the default list, and under which ids
// the remaining defaults go.
TEST_F(ConfigReader, DefaultReportsAroundStoredItems) {
    struct Stored {
        // Written as NodeType below and read back as the category. Together with the description
        // it decides whether the item stands for a default.
        int id;
        int category;
        const char* description;
    };
    struct Case {
        std::vector<Stored> stored;
        // Descriptions by id after Read, defaults included.
        std::vector<std::pair<int32_t, std::string>> reports;
    };
    // The reader's own list of names, so a renamed default needs no change in these cases.
    const std::vector<std::string> all(std::begin(kDefaultReportNames), std::end(kDefaultReportNames));
    auto defaultsAt = [&](std::vector<int32_t> ids, std::vector<std::string> names) {
        std::vector<std::pair<int32_t, std::string>> out;
        // Pairs ids and names by position, so names must be at least as long as ids. An id list
        // that is too short would leave names out without an error.
        for (std::size_t i = 0; i < ids.size(); ++i) out.emplace_back(ids[i], names[i]);
        return out;
    };
    auto without = [&](std::initializer_list<const char*> removed) {
        std::vector<std::string> names;
        for (const std::string& name : all) {
            // find compares each literal with the std::string by content, so the match is exact,
            // including case.
            if (std::find(removed.begin(), removed.end(), name) == removed.end()) names.push_back(name);
        }
        return names;
    };
    auto merge = [](std::vector<std::pair<int32_t, std::string>> a, std::vector<std::pair<int32_t, std::string>> b) {
        a.insert(a.end(), b.begin(), b.end());
        // Sorted by id because the loop at the end walks m_reports in that order.
        std::sort(a.begin(), a.end());
        return a;
    };
    // Defaults keep their order and take the lowest free ids from 0 upwards. In the first case 0,
    // 1 and 3 are taken, so the ten go to 2 and then 4 to 12. A stored item drops a default from
    // the list only if the name matches and its category is 1, 6 or 9; the category need not be
    // the default's own.
    const Case cases[] = {
        // Ids 0, 1 and 3 taken by items that stand for no default.
        {{{0, 2, "Mine"}, {1, 0, "Custom"}, {3, 3, "URL"}},
         merge({{0, "Mine"}, {1, "Custom"}, {3, "URL"}}, defaultsAt({2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, all))},
        // Category 1 named like a category-9 default: no default of that name.
        {{{5, 1, "IPS Report"}},
         merge({{5, "IPS Report"}}, defaultsAt({0, 1, 2, 3, 4, 6, 7, 8, 9}, without({"IPS Report"})))},
        // Category 2 never replaces a default.
        {{{0, 2, "Top Applications"}}, merge({{0, "Top Applications"}}, defaultsAt({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, all))},
        // The old name of the risk report, with anything after it, is renamed.
        {{{2, 6, "Application Usage & Risk"}, {3, 6, "Application Usage & Risk 2019"}},
         merge({{2, "Application Usage and Risk"}, {3, "Application Usage and Risk"}},
               defaultsAt({0, 1, 4, 5, 6, 7, 8, 9, 10}, without({"Application Usage and Risk"})))},
        // Only the first 24 characters count, and only for categories 1, 6 and 9.
        {{{0, 6, "Application"}, {1, 2, "Application Usage & Risk"}},
         merge({{0, "Application"}, {1, "Application Usage & Risk"}},
               defaultsAt({2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, all))},
        // Case matters; category 9 removes its own name.
        {{{0, 9, "threat report"}, {1, 9, "Threat Report"}},
         merge({{0, "threat report"}, {1, "Threat Report"}},
               defaultsAt({2, 3, 4, 5, 6, 7, 8, 9, 10}, without({"Threat Report"})))},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        ClearStore();
        for (const Stored& s : cases[n].stored) {
            HKEY key = Create((kRoot + "\\reports\\" + std::to_string(s.id)).c_str());
            SetSz(key, "Description", s.description);
            SetDword(key, "NodeType", static_cast<DWORD>(s.category));
            RegCloseKey(key);
        }
        // A new reader for each case is needed: a reader remembers which default names stored
        // items have removed, and that would carry over into the next case.
        CRegistryConfigReader reader(TestKeys());
        const auto configuration = reader.Read();
        std::vector<std::pair<int32_t, std::string>> read;
        for (const auto& [id, item] : configuration->m_reports) read.emplace_back(id, item->GetDescription().CStr());
        EXPECT_EQ(read, cases[n].reports);
    }
}

// A second Read on the same reader creates only what the first left in the
// list; with nothing left and no stored item, the placeholder appears.
TEST_F(ConfigReader, SecondReadOnOneReader) {
    struct Case {
        const char* fixture;  // null: every default stored under its own name
        std::vector<std::string> secondRead;
    };
    const std::vector<std::string> all(std::begin(kDefaultReportNames), std::end(kDefaultReportNames));
    // The stored items of this fixture stand for two of the defaults, so eight names remain for
    // the second read.
    std::vector<std::string> legacyLeft;
    for (const std::string& name : all) {
        if (name != "Application Usage and Risk" && name != "IPS Report") legacyLeft.push_back(name);
    }
    // The "empty" row shows that creating a default doesn't use up its name: the first read makes
    // all ten and the second makes them again. Only stored items remove names. In the first row
    // all are removed, so the second read has nothing to create and falls back to the placeholder.
    const Case cases[] = {
        {nullptr, {"New ReportData - Configure Me!"}},
        {"legacy-reports", legacyLeft},
        {"empty", all},
    };
    // Belongs by position to kDefaultReportNames: six of category 1, one of 6 and three of 9. A
    // category outside these would leave the name in the list.
    const int categories[] = {1, 1, 1, 1, 1, 1, 6, 9, 9, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture ? c.fixture : "all defaults stored");
        ClearStore();
        if (c.fixture != nullptr) {
            ImportFixture(c.fixture);
        } else {
            for (int i = 0; i < 10; ++i) {
                // Ids 20 to 29, well away from the ids from 0 that the second read hands out.
                HKEY key = Create((kRoot + "\\reports\\" + std::to_string(i + 20)).c_str());
                SetSz(key, "Description", kDefaultReportNames[i]);
                SetDword(key, "NodeType", static_cast<DWORD>(categories[i]));
                RegCloseKey(key);
            }
        }
        // The same reader serves both reads; with a new one, all ten defaults would come back in
        // each row.
        CRegistryConfigReader reader(TestKeys());
        (void)reader.Read();
        // Takes the stored reports away, so the second read depends solely on what the reader
        // remembers. The "empty" row has no such key, hence the second accepted code.
        const LONG deleted = RegDeleteTree(HKEY_CURRENT_USER, (kRoot + "\\reports").c_str());
        ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;
        const auto second = reader.Read();
        std::vector<std::string> descriptions;
        int32_t expectedId = 0;
        for (const auto& [id, item] : second->m_reports) {
            // With no stored reports left, the ids must run from 0 without gaps.
            EXPECT_EQ(id, expectedId++);
            descriptions.push_back(item->GetDescription().CStr());
        }
        EXPECT_EQ(descriptions, c.secondRead);
        if (c.fixture == nullptr) {
            // The placeholder carries its id as text, whereas a default report's id text is empty.
            EXPECT_STREQ(second->m_reports.at(0)->GetId().CStr(), "0");
        }
        // The placeholder document refers to the lowest report id either way.
        EXPECT_EQ(second->m_documents.at(0)->GetSourceNodes()->front()->GetReports()->front(),
                  second->m_reports.begin()->second.get());
    }
}

// --- credentials and the key ----------------------------------------------

TEST_F(ConfigReader, UnloadablePublicKeyLogsOnceAndHidesCredentials) {
    ImportFixture("minimal");
    const std::string logPath = m_folder + "/test.log";
    // The log is opened just around the read, so it holds only what this read wrote.
    ASSERT_TRUE(CLogger::Open(logPath.c_str()));
    // The private key is valid and only the public text is broken, so the failure can be tied to
    // that one step.
    CRegistryConfigReader reader(CCredentialKeyTexts{credtest::kTestPrivateKeyPem, "not a key\n"});
    const auto configuration = reader.Read();
    // Closed before the file is read, so that all lines are in it.
    CLogger::Close();

    const std::string log = ReadWholeFile(logPath);
    // One line end means one message, although the fixture has credentials on several items. The
    // key is reported once and not per field.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The check stops at the bracket, because the number that follows it would change with each
    // edit of the source file.
    EXPECT_NE(log.find("RegistryConfigReader.cpp("), std::string::npos) << log;
    EXPECT_NE(log.find("* creating public key FAILED, Code: 0x2 (2)\n"), std::string::npos) << log;

    const CApplianceConfigItem& appliance = *configuration->m_appliances.at(1);
    // Fields that aren't encrypted must still be read: a bad key costs the credentials and nothing
    // else.
    EXPECT_STREQ(appliance.GetAddress().CStr(), "127.0.0.1");
    EXPECT_STREQ(appliance.GetUsername().CStr(), "");
    EXPECT_STREQ(appliance.GetPassword().CStr(), "");
    EXPECT_STREQ(configuration->m_deliveries.at(1)->GetSMTPUsername().CStr(), "");
    EXPECT_EQ(configuration->m_adServers.at(1)->GetPassword(), "");
    EXPECT_EQ(configuration->m_adServers.at(1)->GetADPort(), 636);
}

// Credentials made with another pair read as empty, and nothing is logged.
TEST_F(ConfigReader, CredentialsOfAnotherPairReadEmpty) {
    ImportFixture("minimal");
    CCredentialKeyTexts other;
    // A freshly made pair is valid in itself, so the keys load. It is decryption of the stored
    // values that fails.
    ASSERT_TRUE(GenerateCredentialKeyPair(other.privatePem, other.publicPem).IsOk());
    const std::string logPath = m_folder + "/test.log";
    ASSERT_TRUE(CLogger::Open(logPath.c_str()));
    CRegistryConfigReader reader(other);
    const auto configuration = reader.Read();
    CLogger::Close();
    // Here the failure stays silent, whereas a key that can't be loaded is logged. The empty user
    // name and password are the only sign.
    EXPECT_EQ(ReadWholeFile(logPath), "");
    EXPECT_STREQ(configuration->m_appliances.at(1)->GetUsername().CStr(), "");
    EXPECT_STREQ(configuration->m_deliveries.at(1)->GetSMTPPassword().CStr(), "");
    EXPECT_EQ(configuration->m_adServers.at(1)->GetUsername(), "");
    // Plain text in the same item is unaffected.
    EXPECT_STREQ(configuration->m_appliances.at(1)->GetDescription().CStr(), "Head office");
}

// --- failures of the store -------------------------------------------------

TEST_F(ConfigReader, KeysThatCannotBeOpenedOrEnumerated) {
    struct Case {
        winreg::testing::RegOp op;
        const char* pattern;
        LONG code;
        // Condenses what matters in a row to one line of text, so that results of different kinds
        // fit in one table.
        std::string (*check)(const CConfiguration&);
        const char* expected;
    };
    const Case cases[] = {
        // The only appliance: placeholder instead; the group and the node lose it.
        {winreg::testing::RegOp::Open, "*\\appliances\\1", ERROR_ACCESS_DENIED,
         [](const CConfiguration& c) {
             // The placeholder takes id 0, not the id 1 of the appliance that couldn't be opened.
             // References to 1 aren't redirected to it: the group has no members and the document
             // no source nodes.
             return std::string(c.m_appliances.at(0)->GetDescription().CStr()) + " / members " +
                    std::to_string(c.m_consolidations.at(2)->GetMembers().size()) + " / sources " +
                    (c.m_documents.at(1)->GetSourceNodes() == nullptr ? "none" : "some");
         },
         "New Appliance - Configure Me! / members 0 / sources none"},
        // A kind key that cannot be enumerated reads as empty.
        {winreg::testing::RegOp::EnumKey, "*\\reports", ERROR_REGISTRY_IO_FAILED,
         [](const CConfiguration& c) {
             // With no report readable, the ten defaults fill the ids from 0, the same as in an
             // empty store.
             return std::to_string(c.m_reports.size()) + " " + c.m_reports.at(0)->GetDescription().CStr();
         },
         "10 Top Applications"},
        // A missing delivery kind: placeholder, and the document's reference is dropped.
        {winreg::testing::RegOp::Open, "*\\delivery", ERROR_FILE_NOT_FOUND,
         [](const CConfiguration& c) {
             // Shows that the list has just the placeholder, and that a document whose deliveries
             // all dropped out has no list instead of an empty one.
             return std::string(c.m_deliveries.at(0)->GetFilename().CStr()) + " " +
                    std::to_string(c.m_deliveries.size()) + " " +
                    (c.m_documents.at(1)->GetDeliveries() == nullptr ? "no list" : "list");
         },
         "report 1 no list"},
        // A node key that cannot be opened is left out.
        {winreg::testing::RegOp::Open, "*\\documents\\1\\1", ERROR_ACCESS_DENIED,
         [](const CConfiguration& c) {
             // The appliance itself is still read; only the document's node is lost.
             return std::string(c.m_documents.at(1)->GetSourceNodes() == nullptr ? "no nodes" : "nodes") + " " +
                    std::to_string(c.m_appliances.at(1)->GetUseCount());
         },
         "no nodes 1"},
        // A value that cannot be read keeps its default.
        {winreg::testing::RegOp::QueryValue, "*\\adserver\\1", ERROR_ACCESS_DENIED,
         [](const CConfiguration& c) {
             // The fault hits a single query: the description is lost, while the server address of
             // the same key is read. One bad value doesn't give up the whole item.
             return std::string(c.m_adServers.at(1)->GetDescription().CStr()) + "|" +
                    c.m_adServers.at(1)->GetADServer();
         },
         "|127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ClearStore();
        ImportFixture("minimal");
        // Set after the import, which uses the same registry calls and could otherwise meet the
        // fault itself.
        winreg::testing::FailNext(c.op, c.pattern, c.code);
        CRegistryConfigReader reader(TestKeys());
        const auto configuration = reader.Read();
        // Cleared before the check, so a fault that was not used up can't hit the next row.
        winreg::testing::ClearFaults();
        EXPECT_EQ(c.check(*configuration), c.expected);
    }
}

// Reading changes nothing, and inside a caller's save it leaves the save whole.
TEST_F(ConfigReader, ReadChangesNothing) {
    ImportFixture("edge-ids");
    std::string before;
    // The whole store as text, which makes any added, changed or lost value visible in one
    // comparison.
    ASSERT_EQ(ExportRegText("", before), ERROR_SUCCESS);
    {
        // The outer save. The reader runs inside it and must neither commit it nor roll it back.
        CRegTransaction save(RegScope::Write);
        HKEY key = Create((kRoot + "\\appliances\\40").c_str());
        SetSz(key, "Description", "Added in the save");
        RegCloseKey(key);
        CRegistryConfigReader reader(TestKeys());
        const auto configuration = reader.Read();
        // The reader sees a value that is not committed yet, so it works within the caller's save.
        EXPECT_STREQ(configuration->m_appliances.at(40)->GetDescription().CStr(), "Added in the save");
        // Has to be inside the block, while the save still exists.
        EXPECT_EQ(save.Commit(), ERROR_SUCCESS);
    }
    // Succeeds only if the key was really saved, so this also proves the commit. Removing it
    // brings the store back to what was exported at the start.
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, (kRoot + "\\appliances\\40").c_str()), ERROR_SUCCESS);
    std::string after;
    ASSERT_EQ(ExportRegText("", after), ERROR_SUCCESS);
    EXPECT_EQ(after, before);
}

// A store that exists but cannot be used is an error, never placeholders; a
// missing store is a first start and reading it makes no file.
TEST_F(ConfigReader, UnusableStoreIsAnErrorAndAMissingOneIsEmpty) {
    const std::string randomBytes = m_folder + "/random";
    // The file has content but not that of a store, so opening it as one has to fail.
    std::ofstream(randomBytes, std::ios::binary) << std::string(4096, '\x5a');
    const std::string folder = m_folder + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        const char* store;
        const char* error;  // null: reads as empty
    } cases[] = {
        {"/random", "cannot be read: it is not a configuration store"},
        {"/folder", "cannot be read: it is a folder"},
        {"/missing.sqlite", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        const std::string path = m_folder + c.store;
        // The path is set first and the store reopened after it, because an open store would go on
        // using the old file.
        setenv("TABULON_REGISTRY", path.c_str(), 1);
        winreg::testing::ReopenStore();
        CRegistryConfigReader reader(TestKeys());
        if (c.error != nullptr) {
            try {
                (void)reader.Read();
                // Reached only if Read returned. Any other kind of exception isn't caught here and
                // fails the test too.
                ADD_FAILURE() << "read without an error";
            } catch (const CConfigStoreError& e) {
                // The full text is compared, path included, since it is what tells a user which
                // file is meant.
                EXPECT_EQ(std::string(e.what()), "the configuration store " + path + " " + c.error);
            }
        } else {
            const auto configuration = reader.Read();
            // The placeholder document shows that a missing store counts as a first start.
            EXPECT_STREQ(configuration->m_documents.at(0)->GetDescription().CStr(), "New Report - Configure Me!");
            // Reading must not leave an empty store behind, or a later start would find a file
            // where none was set up.
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

// The user may read the store but not write it: the reader, run as that
// user, reads all of it; a save fails and changes nothing.
TEST_F(ConfigReader, ReadOnlyStoreIsReadWholeByAnotherUser) {
    const std::string folder = m_folder + "/shared";
    const std::string store = folder + "/registry.sqlite";
    // Mode 0755 lets another user enter the folder and read, but not create files there.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // The parent folder needs the same rights, because each folder on the path must be open to the
    // other user.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    setenv("TABULON_REGISTRY", store.c_str(), 1);
    winreg::testing::ReopenStore();
    ImportFixture("minimal");
    CRegistryConfigReader reader(TestKeys());
    const std::string expected = DumpConfiguration(*reader.Read(), ConfigDumpOptions{true});
    // Makes sure that the dump has a decrypted password in it. Otherwise two dumps with empty
    // credentials would match and prove little.
    ASSERT_NE(expected.find("secret"), std::string::npos);
    // Lets go of the store that this user has open before the rights change and the file's bytes
    // are recorded.
    winreg::testing::ReopenStore();
    ASSERT_EQ(chmod(store.c_str(), 0644), 0);
    const std::string before = ReadWholeFile(store);

    const std::string seen = othertest::RunAsOtherUser([] {
        // A reader of its own, made as the other user, so that nothing opened by the owner helps
        // it.
        CRegistryConfigReader reader(TestKeys());
        const auto configuration = reader.Read();
        const std::string dump = DumpConfiguration(*configuration, ConfigDumpOptions{true});
        // The result of the save is added to the dump, so both travel back in the one text this
        // function returns.
        return dump + "write " + (reader.Write(*configuration) ? "saved" : "refused");
    });
    EXPECT_EQ(seen, expected + "write refused");
    // Byte for byte, which is stricter than comparing exported values: even a change to the file's
    // bookkeeping would show.
    EXPECT_EQ(ReadWholeFile(store), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // SQLite can put journal or log files beside its database. None may be left here by the read
    // or the refused save.
    EXPECT_EQ(names, std::vector<std::string>{"registry.sqlite"});
}

TEST_F(ConfigReader, EnableCustomTimespans) {
    struct Case {
        bool rootExists;
        const char* value;  // .reg data, null: absent
        bool enabled;
    };
    // A number other than 0 enables the option, 0x80000000 included, although it is negative as a
    // signed value. The text "1" enables it as well, and an empty text doesn't. A missing value or
    // a missing key means off.
    const Case cases[] = {
        {false, nullptr, false},       {true, nullptr, false},      {true, "dword:00000000", false},
        {true, "dword:00000001", true}, {true, "dword:80000000", true}, {true, "\"1\"", true},
        {true, "\"\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        ClearStore();
        // Without the key there is nothing to hold the value, so that row leaves the store empty.
        if (c.rootExists) {
            Import("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + kRoot + "]\n" +
                   (c.value ? std::string("\"EnableCustomTimespans\"=") + c.value + "\n" : std::string()));
        }
        EXPECT_EQ(CRegistryConfigReader::GetEnableCustomTimespans(), c.enabled);
    }
}

// --- the tool ----------------------------------------------------------------

TEST_F(ConfigReader, DumpToolPrintsWhatTheReaderReads) {
    ImportFixture("minimal");
    const std::string keys = m_folder + "/keys";
    // Only the owner may enter the key folder, and the two files below get mode 0600 to match.
    ASSERT_EQ(mkdir(keys.c_str(), 0700), 0);
    // The stream is closed at the end of the statement, so the key is fully written before the
    // tool starts.
    std::ofstream(keys + "/credkey.pem") << credtest::kTestPrivateKeyPem;
    std::ofstream(keys + "/credkey.pub.pem") << credtest::kTestPublicKeyPem;
    ASSERT_EQ(chmod((keys + "/credkey.pem").c_str(), 0600), 0);
    ASSERT_EQ(chmod((keys + "/credkey.pub.pem").c_str(), 0600), 0);

    auto run = [&](const std::string& args, int& status) {
        // The variable before the command applies to this one call only. Single quotes keep spaces
        // in the paths together, and 2>&1 brings the error output into the same text, which the
        // usage check below needs.
        const std::string command = "TABULON_CREDKEY_DIR='" + keys + "' " + TABULON_CONFIG_DUMP_TOOL + " --file '" +
                                    m_store + "' " + args + " 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        // The status is left as it was; it starts at -1, so a tool that couldn't be started
        // doesn't look like a success.
        if (pipe == nullptr) return out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        const int raw = pclose(pipe);
        // pclose returns a wait status, not the exit code. The code can be taken from it only
        // after a normal exit; a tool ended by a signal gives -1.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return out;
    };
    CRegistryConfigReader reader(TestKeys());
    const auto configuration = reader.Read();
    int status = -1;
    // The tool's output must equal the library's dump exactly, so the tool may not print anything
    // else around it.
    EXPECT_EQ(run("--reveal-credentials", status), DumpConfiguration(*configuration, ConfigDumpOptions{true}));
    EXPECT_EQ(status, 0);
    const std::string hidden = run("", status);
    // Without the option, the tool has to match the library's default, which hides credentials.
    EXPECT_EQ(hidden, DumpConfiguration(*configuration));
    EXPECT_EQ(status, 0);
    // The tests' fixture password is "secret", so it must not occur anywhere in this output.
    EXPECT_EQ(hidden.find("secret"), std::string::npos);
    // A hidden password still shows that it is set and how long it is: "secret" has 6 bytes.
    EXPECT_NE(hidden.find("password: (set, 6 bytes)"), std::string::npos);
    EXPECT_NE(run("--bogus", status).find("usage: tabulon-config-dump"), std::string::npos);
    // An unknown option ends with code 2, so a script can tell wrong usage from success.
    EXPECT_EQ(status, 2);
}

}  // namespace
