// t7tool on rule-set texts: roundtrip, check, featurelevel.

#include "base/RunProgram.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The trailing slash lets tests append a bare file name. The explicit std::string makes the + a
// string concatenation rather than pointer arithmetic on two literals.
const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

// Binary mode keeps line ends as stored, so the comparison is byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(T7ToolRuleSet, MinimalRuleSetPrintsItsGolden) {
    const testutil::ProgramResult result =
        testutil::RunProgram({TABULON_T7TOOL, "roundtrip", kDir + "min_ruleset.t7", "--print"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, ReadAll(kDir + "min_ruleset.printed"));
}

TEST(T7ToolRuleSet, CommandsAndTheirAnswers) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        // A row with an empty text here makes no statement about stdout, so the strict roundtrip
        // rows check the exit code alone.
        std::string out;      // exact, unless empty
        std::string errPart;  // part of stderr, unless empty
    };
    // Exit code 1 stands for a strict difference or a wrong command line, reported on stderr. Exit
    // code 2 stands for refused input, and its "code 2: ..." line is expected on stdout.
    const Case cases[] = {
        // The golden is what the tool prints, so it reads back to itself byte for byte.
        {{"roundtrip", kDir + "min_ruleset.printed", "--strict"}, 0, "", ""},
        // The input lacks the written defaults: not equal to its own print.
        {{"roundtrip", kDir + "min_ruleset.t7", "--strict"}, 1, "", "differ at line 3"},
        {{"roundtrip", kDir + "min_ruleset.t7", "--loose"}, 1, "", "unknown option --loose"},
        {{"check", kDir + "min_ruleset.t7"}, 0, "OK\n", ""},
        {{"check", kDir + "no_netobj.t7"}, 2, "code 2: key 'netobj' not found in RuleSet\n", ""},
        {{"check", kDir + "missing.t7"}, 2, "code 2: File " + kDir + "missing.t7 could not be read\n", ""},
        {{"featurelevel", kDir + "min_ruleset.t7"}, 1, "", "usage"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command{TABULON_T7TOOL};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(command);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << " " << result.err;
        if (!c.out.empty()) { EXPECT_EQ(result.out, c.out) << c.arguments[0]; }
        if (!c.errPart.empty()) { EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err; }
    }
}

TEST(T7ToolRuleSet, FeatureLevelDecidesTheParameterSections) {
    const testutil::ProgramResult down =
        testutil::RunProgram({TABULON_T7TOOL, "featurelevel", kDir + "min_ruleset.t7", "0"});
    // The run must have succeeded before the text is searched: the two checks for absent sections
    // below would also pass on empty output.
    ASSERT_EQ(down.exitCode, 0) << down.err;
    // The leading tab and the closing line break pin the whole tag line, so a level such as 20
    // would not match.
    EXPECT_NE(down.out.find("\tfeatureLevel={0}\n"), std::string::npos);
    EXPECT_EQ(down.out.find("icmpparamobj"), std::string::npos);
    EXPECT_EQ(down.out.find("timeparamobj"), std::string::npos);
    const testutil::ProgramResult up =
        testutil::RunProgram({TABULON_T7TOOL, "featurelevel", kDir + "min_ruleset.t7", "2"});
    ASSERT_EQ(up.exitCode, 0) << up.err;
    EXPECT_NE(up.out.find("\tfeatureLevel={2}\n"), std::string::npos);
    EXPECT_NE(up.out.find("\ttimeparamobj={\n"), std::string::npos);
}

}  // namespace
