// t7tool netmatch, and the network fixture's strict round trip.

#include "base/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const std::string kNetFixture = std::string(TABULON_RULES_FIXTURES) + "/ruleset/netobj.t7";
}  // namespace

TEST(NetMatchTool, AnswersAndRefusals) {
    struct Case {
        std::vector<std::string> arguments;  // after "netmatch FILE"
        int exitCode;
        std::string out;
    } const cases[] = {
        {{"lan", "10.0.0.9"}, 0, "1 1\n"},
        {{"lan", "10.0.0.9", "A2"}, 0, "0 0\n"},    // an excluded country
        {{"lan", "10.0.0.9", "2"}, 0, "0 0\n"},     // the same by index
        {{"lan", "99.0.0.1", "JP"}, 0, "0 1\n"},    // included by region only: counted, no match
        {{"lan", "192.168.1.10"}, 0, "1 1\n"},      // through the reference to dmz
        {{"lan", "2001:db8:1::5"}, 0, "1 1\n"},
        {{"lan", "10.1.0.3", "0", "00:1a:2b:3c:4d:5e"}, 0, "0 0\n"},  // needs the user set's users
        {{"feeds", "1.2.3.4"}, 0, "0 0\n"},         // DNS set without resolved addresses
        {{"nosuch", "1.2.3.4"}, 2, "code 6: net object 'nosuch' not found\n"},
        {{"lan", "1.2.3"}, 2, "code 2: illegal address '1.2.3'\n"},
        {{"lan", "1.2.3.4", "XX"}, 2, "code 2: unknown country 'XX'\n"},
        {{"lan", "1.2.3.4", "0", "zz"}, 2, "code 2: Invalid MAC\n"},
        {{"lan"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {TABULON_T7TOOL, "netmatch", kNetFixture};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << " " << result.err;
        if (c.exitCode != 1) { EXPECT_EQ(result.out, c.out) << c.arguments.back(); }
    }
}

TEST(NetMatchTool, NetworkFixtureRoundTripsStrictly) {
    const testutil::ProgramResult result = testutil::RunProgram({TABULON_T7TOOL, "roundtrip", kNetFixture, "--strict"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}
