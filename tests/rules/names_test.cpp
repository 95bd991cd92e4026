// The fixed name tables: application categories, URL categories,
// application properties and countries.

#include "transobj7/AppDB.h"
#include "transobj7/AppPropertyNames.h"
#include "transobj7/GeoCountryTable.h"
#include "transobj7/UrlCategoryTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

// Goes through the lookup function instead of indexing a table, so ids far outside the range, down
// to INT_MIN and up to INT_MAX, can be tried and must all answer "Unknown". Id 20 is such an id
// too, so with the last check below kT7AppCategoryCount can be 20 at most.
TEST(t7_names, AppCategories) {
    const struct {
        int id;
        const char* name;
    } cases[] = {
        {0, "Uncategorized"},   {1, "Standard Network"},
        {2, "File Sharing P2P"}, {7, "Proxies and Anonymizers"},
        {9, "File Storage and Backup"}, {13, "EMail"},
        {18, "Software Update"}, {19, "Learning Management Systems"},
        {20, "Unknown"},         {-1, "Unknown"},
        {25, "Unknown"},         {INT_MIN, "Unknown"},
        {INT_MAX, "Unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(T7AppCategoryName(c.id), c.name) << c.id;
    // The set drops repeats, so its size matches the count only if each valid id has a name of its
    // own.
    std::set<std::string> names;
    for (int id = 0; id < kT7AppCategoryCount; ++id) names.insert(T7AppCategoryName(id));
    EXPECT_EQ(names.size(), static_cast<size_t>(kT7AppCategoryCount));
    // A single valid id answering "Unknown" would still be a distinct name and pass the size
    // check, so it is ruled out separately.
    EXPECT_EQ(names.count("Unknown"), 0u);
}

// Checks chosen rows against literal text first, then walks the whole table for rules that hold
// row by row. The ids index the array directly with no range check, so an id added to the cases
// must stay below kT7UrlCategoryCount.
TEST(t7_names, UrlCategories) {
    const struct {
        int id;
        const char* name;
        const char* description;  // null: not checked
    } cases[] = {
        {0, "", ""},
        {1, "Streaming Media", "Websites that provide media streaming or software and tools for streaming media."},
        {3, "Advertisement/Popups", nullptr},
        {13, "Peer-to-Peer", nullptr},
        {24, "Job Search/Career Development", nullptr},
        {74, "Phishing/Fraud", "Websites that are known to be distributed as links in phishing emails."},
        {95, "Translators", nullptr},
        {96, "", ""},
        {97, "", ""},
        {98, "", ""},
        {99, "Uncategorized", "Websites that have not been categorized yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(T7UrlCategoryTable[c.id].name, c.name);
        if (c.description != nullptr) {
            EXPECT_STREQ(T7UrlCategoryTable[c.id].description, c.description);
        }
    }
    // Exactly rows 0, 96, 97 and 98 are empty; every other row has a unique
    // name and a one-sentence description.
    std::set<std::string> names;
    for (int id = 0; id < kT7UrlCategoryCount; ++id) {
        SCOPED_TRACE(id);
        const T7UrlCategory& row = T7UrlCategoryTable[id];
        // Ids 95 and 99 on either side of the gap are in use. Giving text to one of the empty rows
        // means changing this condition and the cases above together.
        const bool unused = id == 0 || (id >= 96 && id <= 98);
        // ASSERT leaves the test on a null pointer, because the lines below read through both
        // pointers.
        ASSERT_NE(row.name, nullptr);
        ASSERT_NE(row.description, nullptr);
        // Comparing two booleans tests both directions: text in an unused row fails, and so does a
        // used row without text.
        EXPECT_EQ(row.name[0] == '\0', unused);
        EXPECT_EQ(row.description[0] == '\0', unused);
        // Empty rows have no last character to look at, and their equal empty names would count as
        // duplicates in the set.
        if (unused) continue;
        // The second member of the insert result is false when the name is already in the set.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        const size_t length = std::strlen(row.description);
        EXPECT_EQ(row.description[length - 1], '.');
    }
}

TEST(t7_names, AppProperties) {
    // The array takes its size from the constant. If the count shrinks, the surplus texts no
    // longer compile; if it grows, the added entries are null and EXPECT_STREQ fails against a
    // real name.
    const char* const expected[kT7AppPropertyCount] = {
        "NONE",
        "Bandwidth Consuming",
        "Time/Productivity Consuming",
        "Encrypted",
        "Tunneling",
        "Misusage",
        "Supports File Transfer",
        "Vulnerabilities",
        "Used by Malware",
        "Browser Based",
        "Client Application",
        "Evasion/Obfuscation",
        "Not Interceptable",
        "SaaS / IaaS",
    };
    for (int i = 0; i < kT7AppPropertyCount; ++i) EXPECT_STREQ(T7AppPropertyNames[i], expected[i]) << i;
}

namespace {

// Linear search that returns the first matching row, or -1 when no row has the code. Callers must
// rule out -1 before using the result as an index.
int CountryIndex(const char* code) {
    for (int i = 0; i < kT7GeoCountryCount; ++i) {
        if (std::strcmp(GeoCountryTable[i].code, code) == 0) return i;
    }
    return -1;
}

}  // namespace

TEST(t7_names, Countries) {
    const struct {
        int index;
        const char* code;
        const char* name;
        int region;
    } cases[] = {
        {0, "", "Unknown", 0},
        {1, "A1", "Anonymous Proxy", 0},
        {2, "A2", "Satellite Provider", 0},
        {3, "AD", "Andorra", 11},
        {4, "AE", "United Arab Emirates", 13},
        {11, "AP", "Asia/Pacific Region", 14},
        {34, "BT", "Bhutan", 10},
        {35, "SS", "South Sudan", 1},
        {36, "BW", "Botswana", 4},
        {67, "EU", "Europe", 11},
        {241, "ZW", "Zimbabwe", 1},
        {242, "ZZ", "Non-routable or Private IP Addresses", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(GeoCountryTable[c.index].code, c.code);
        EXPECT_STREQ(GeoCountryTable[c.index].name, c.name);
        EXPECT_EQ(GeoCountryTable[c.index].region, c.region);
    }
    // The codes follow their alphabetical order except SS, which stands
    // between BT and BW; each occurs once and every row has a name.
    std::set<std::string> codes;
    // An empty string sorts before any code, so row 1 passes the order check. Digits sort before
    // letters, which is why A1 and A2 come ahead of AD.
    std::string previous;
    // Starts at 1 because row 0 has an empty code and would fail the two-character check.
    for (int i = 1; i < kT7GeoCountryCount; ++i) {
        SCOPED_TRACE(i);
        const std::string code = GeoCountryTable[i].code;
        EXPECT_EQ(code.size(), 2u);
        EXPECT_TRUE(codes.insert(code).second);
        EXPECT_NE(GeoCountryTable[i].name[0], '\0');
        // Skips the order check and also leaves previous alone. BW is therefore compared with BT;
        // compared with SS it would fail.
        if (code == "SS") continue;
        EXPECT_LT(previous, code);
        previous = code;
    }
    // The loop above does not test where SS stands, so these two lines pin it directly between its
    // neighbours.
    EXPECT_EQ(CountryIndex("SS"), CountryIndex("BT") + 1);
    EXPECT_EQ(CountryIndex("BW"), CountryIndex("SS") + 1);
}

// The position of a string in the array is the region number its codes must have. Each listed code
// is looked up in the table, and the final count shows that no table row was left out of the
// lists.
TEST(t7_names, CountryRegions) {
    const char* const regions[] = {
        /* 0 Other */ "A1 A2 AQ ZZ",
        /* 1 EasternAfrica */ "BI SS DJ ER ET KE KM MG MU MW MZ RE RW SC SO TZ UG YT ZM ZW",
        /* 2 MiddleAfrica */ "AO CD CF CG CM GA GQ ST TD",
        /* 3 NorthernAfrica */ "DZ EG LY MA SD TN",
        /* 4 SouthernAfrica */ "BW LS NA SZ ZA",
        /* 5 WesternAfrica */ "BF BJ CI CV GH GM GN GW LR ML MR NE NG SH SL SN TG",
        /* 6 TheCaribbean */ "AG AI AW BB BS CU DM DO GD GP HT JM KN KY LC MF MQ MS PR TC TT VC VG VI",
        /* 7 CentralAmerica */ "BZ CR GT HN MX NI PA SV",
        /* 8 SouthAmerica */ "AR BO BR CL CO EC FK GF GY NF PE PY SR UY VE",
        /* 9 NorthernAmerica */ "BM CA GL PM UM US",
        /* 10 Asia */
        "AF AM AZ BD BN BT CN GE HK ID IN IO JP KG KH KP KR KZ LA LK MM MN MO MV MY NP PH PK SG TH TJ TL TM TW UZ VN",
        /* 11 Europe-NON-EU */ "AD AL AX BA BY CH EU FO GG GI IM IS JE LI MC MD ME MK NO RS RU SJ SM TR UA VA",
        /* 12 Europe-EU */ "AT BE BG CY CZ DE DK EE ES FI FR GB GR HR HU IE IT LT LU LV MT NL PL PT RO SE SI SK",
        /* 13 MiddleEast */ "AE BH IL IQ IR JO KW LB OM PS QA SA SY YE",
        /* 14 Oceania */ "AP AS AU CK FJ FM GU KI MH MP NC NR NU NZ PF PG PW SB TK TO TV VU WF WS",
    };
    int listed = 1;  // row 0 has no code and region 0
    EXPECT_EQ(GeoCountryTable[0].region, 0);
    for (int region = 0; region < static_cast<int>(std::size(regions)); ++region) {
        std::istringstream codes(regions[region]);
        // Extraction splits at blanks and ends the loop when the string runs out. The counter goes
        // up once per code, across all regions.
        for (std::string code; codes >> code; ++listed) {
            SCOPED_TRACE(code);
            const int index = CountryIndex(code.c_str());
            // Stops the test on -1, which must not be used as an index on the next line. Row 0 is
            // refused as well, since it has no code.
            ASSERT_GT(index, 0);
            EXPECT_EQ(GeoCountryTable[index].region, region);
        }
    }
    // A country added to the table but to none of the lists leaves the count one short here.
    EXPECT_EQ(listed, kT7GeoCountryCount);
}
