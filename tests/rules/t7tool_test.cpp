// The developer tool run as a program on committed fixtures.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/VfwVarMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

using t7objtest::ReadAll;

TEST(T7Tool, TokensMatchTheExpectedOutputByteForByte) {
    const testutil::ProgramResult result = testutil::RunProgram({TABULON_T7TOOL, "tokens", kDir + "tokens.t7"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, ReadAll(kDir + "tokens.expected"));
}

// Refused input answers with exit code 2 and a message on stdout; a wrong command line answers
// with exit code 1 and leaves stdout empty.
TEST(T7Tool, RefusalsAndUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    };
    // The refusal quotes the complete input text, so the expected message is built from the
    // fixture instead of repeating it here.
    const std::string bad = ReadAll(kDir + "tokens_bad.t7");
    // The first row also shows that output is not held back: the tokens read before the broken
    // place are printed, and the error line follows them.
    const Case cases[] = {
        {{"tokens", kDir + "tokens_bad.t7"},
         2,
         "type=Probe\ncomment=\nname=a\nend=25\ncode 2: No opening bracket for tag found: " + bad + "\n"},
        {{"tokens", kDir + "missing.t7"}, 2, "code 2: File " + kDir + "missing.t7 could not be read\n"},
        {{"vars", kDir + "tokens.t7"}, 2, "code 2: File " + kDir + "tokens.t7: line 1: no tab between key and value\n"},
        {{"tokens"}, 1, ""},
        {{"other", "x"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TABULON_T7TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0];
        // Compared without a condition, unlike tables where an empty text means "not checked": for
        // the two usage rows stdout really has to be empty.
        EXPECT_EQ(result.out, c.out);
    }
}

// The command names are taken from the usage text on stderr, so a command that is missing from the
// usage fails here.
TEST(T7Tool, WithoutArgumentsItListsEveryCommand) {
    const testutil::ProgramResult result = testutil::RunProgram({TABULON_T7TOOL});
    EXPECT_EQ(result.exitCode, 1);
    std::istringstream lines(result.err);
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        // Skips up to and including the word "t7tool"; the word after it is the command. From
        // "t7tool tokens FILE" this takes "tokens". On a line without "t7tool" the stream is used
        // up, the next read fails and nothing is listed.
        while (words >> word && word != "t7tool") {
        }
        if (words >> word) listed.push_back(word);
    }
    // Checks presence only: order, repeats and further commands in the usage text do not matter.
    for (const char* command : {"tokens", "vars", "types", "new", "roundtrip", "check", "featurelevel", "diff", "extdef",
                                "addr", "netmatch", "srvmatch", "match", "vfw-obj", "vfw-obj-export", "vfw-import",
                                "vfw-export"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), command), listed.end()) << command << "\n" << result.err;
}

// Each output row is read as id, name and factory name with tabs between them. The factory name is
// then fed back to the "new" command, which ties the printed table to what can really be created.
TEST(T7Tool, TypesListsEveryIdAndNewCreatesThroughTheFactory) {
    const testutil::ProgramResult types = testutil::RunProgram({TABULON_T7TOOL, "types"});
    ASSERT_EQ(types.exitCode, 0);
    std::istringstream lines(types.out);
    std::string line;
    // Starting below zero lets the first row have id 0 and still pass the ascending check.
    int rows = 0, previous = -1;
    while (std::getline(lines, line)) {
        ++rows;
        // Without a first tab, tab + 1 wraps to 0 and the second search finds nothing either, so
        // the one check on tab2 covers both tabs.
        const size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const int id = std::stoi(line.substr(0, tab));
        const std::string name = line.substr(tab + 1, tab2 - tab - 1), factory = line.substr(tab2 + 1);
        // Strictly ascending ids also rule out duplicates.
        EXPECT_GT(id, previous);
        previous = id;
        EXPECT_NE(id, 15);
        EXPECT_NE(id, 62);
        // A "-" marks a type the factory does not create. ConnRef is the one such row, and it is
        // skipped below because there is nothing to run.
        EXPECT_EQ(factory, name == "ConnRef" ? "-" : name);
        if (factory == "-") continue;
        const testutil::ProgramResult made = testutil::RunProgram({TABULON_T7TOOL, "new", factory});
        EXPECT_EQ(made.exitCode, 0);
        EXPECT_EQ(made.out, std::to_string(id) + " " + name + "\n");
    }
    // Ids run from 0 to 68, which is 69 numbers, and four of them are unused: 69 - 4 = 65 rows. A
    // new type changes this count, and the last id too if it is added at the end.
    EXPECT_EQ(rows, 65);
    EXPECT_EQ(previous, 68);

    struct Case {
        const char* name;
        int exitCode;
        std::string out;
    };
    // "ServiceEntryICMP" is a second name for type 7, and the object made from it reports its
    // table name. "ConnRef" has a table row but no creator, and "netset" fails because names are
    // case-sensitive.
    const Case cases[] = {
        {"ServiceEntryICMP", 0, "7 ServiceEntryEcho\n"},
        {"ConnRef", 2, "code 2: object of type 'ConnRef' does not exist\n"},
        {"netset", 2, "code 2: object of type 'netset' does not exist\n"},
    };
    for (const Case& c : cases) {
        const testutil::ProgramResult result = testutil::RunProgram({TABULON_T7TOOL, "new", c.name});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.out, c.out);
    }
}

// Compares the program with the library calls on the same input: the fixture is loaded in the
// test, the tool's output is parsed in the test, and both have to describe the same variables.
TEST(T7Tool, VarsWritesACanonicalFileThatReadsBackTheSame) {
    const testutil::ProgramResult result = testutil::RunProgram({TABULON_T7TOOL, "vars", kDir + "vars.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    mp2map original, canonical;
    ASSERT_TRUE(T7LoadVars((kDir + "vars.txt").c_str(), original).IsOk());
    ASSERT_TRUE(T7ParseVars(result.out.data(), result.out.size(), canonical).IsOk());
    EXPECT_EQ(canonical.Count(), 8);
    // Dumping the variables loaded here has to give exactly what the tool printed, so the tool
    // adds no text of its own.
    EXPECT_EQ(T7DumpVars(original).CStr(), result.out);
    // These four lookups cover the characters the line format has to escape: a line break, a tab,
    // backslashes, and a hash at the start of a key. Each has to come back as the plain character.
    EXPECT_STREQ(T7VfwFind(canonical, "fw_net_obj_desc", 0)->CStr(), "first line\nsecond line");
    EXPECT_STREQ(canonical.Find("| global | | fw_svc_obj_name[1]")->GetValue().CStr(), "mail\twith tab");
    EXPECT_STREQ(T7VfwFind(canonical, "fw_svc_obj_desc", 1)->CStr(), "C:\\path\\to");
    EXPECT_STREQ(canonical.Find("#not a comment")->GetValue().CStr(), "key begins with a hash");
    // Sorted by key: the escaped "#" key first, then the "|" keys.
    EXPECT_EQ(result.out.rfind("\\#not a comment\t", 0), 0u);
    // The canonical form is a fixed point.
    mp2map again;
    ASSERT_TRUE(T7ParseVars(result.out.data(), result.out.size(), again).IsOk());
    EXPECT_EQ(T7DumpVars(again).CStr(), result.out);
}

// Runs each family through the tool, by variable index for "vfw-obj" and by object file for the
// export. Index 0 holds usable values in the fixture; index 1 holds values that are refused
// because of brackets or separators.
TEST(T7Tool, VfwObjectConversionsOfTheApplicationAndUrlCategoryFamilies) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;  // a fixture file name (".expected") or the text itself
    };
    const std::string vars = kDir + "app_vars.txt";
    // An index without a variable (7) is an input error with exit code 2, while an index that is
    // no number ("x") or is left out is a usage error with exit code 1.
    const Case cases[] = {
        {{"vfw-obj", "appset", vars, "0"}, 0, "app_vfw_appset.expected"},
        {{"vfw-obj", "appfilter", vars, "0"}, 0, "app_vfw_appfilter.expected"},
        {{"vfw-obj", "customapp", vars, "0"}, 0, "app_vfw_customapp.expected"},
        {{"vfw-obj", "urlcond", vars, "0"}, 0, "app_vfw_urlcond.expected"},
        {{"vfw-obj", "urlpolicy", vars, "0"}, 0, "app_vfw_urlpolicy.expected"},
        {{"vfw-obj-export", kDir + "app_objects.t7"}, 0, "app_vfw_export.expected"},
        // The family inside a whole rule set: it reads back to itself and binds.
        {{"roundtrip", kDir + "app_ruleset.t7", "--strict"}, 0, ""},
        {{"check", kDir + "app_ruleset.t7"}, 0, "OK\n"},
        {{"vfw-obj-export", kDir + "app_ruleset.t7"}, 0, "app_vfw_export_ruleset.expected"},
        {{"vfw-obj", "customapp", vars, "1"}, 2, "code 2: unbalanced brackets in value of |appid_custom_application_name[1]\n"},
        {{"vfw-obj", "urlpolicy", vars, "1"}, 2, "code 2: illegal separator in value of |urlcat_policy_urls_block[1]\n"},
        {{"vfw-obj", "urlcond", vars, "7"}, 2, "code 2: variable |fw_urlcatcond_obj_name[7] not found\n"},
        {{"vfw-obj", "netset", vars, "0"},
         2,
         "code 2: unknown family 'netset' (families: appset, appfilter, customapp, urlcond, urlpolicy)\n"},
        {{"vfw-obj-export", kDir + "tokens_bad.t7"}, 2, ""},
        {{"vfw-obj", "urlcond", vars, "x"}, 1, ""},
        {{"vfw-obj", "urlcond", vars}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TABULON_T7TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(argv);
        // The message uses the second argument because the first is the same for many rows, so
        // each row needs at least two arguments.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[1];
        // ".expected" has nine characters. The size test comes first because size() - 9 would wrap
        // for a short text such as "OK\n" with its three characters; such a text is then compared
        // directly.
        const bool file = c.out.size() > 9 && c.out.compare(c.out.size() - 9, 9, ".expected") == 0;
        if (file) {
            EXPECT_EQ(result.out, ReadAll(kDir + c.out)) << c.out;
        } else if (!c.out.empty()) {
            // Reached for literal texts alone; an empty text leaves stdout unchecked, as for the
            // usage rows.
            EXPECT_EQ(result.out, c.out);
        }
    }
}


// Options may stand anywhere after the command: every spelling of a line
// answers as the first one does.
TEST(T7Tool, OptionsAnywhereOnTheLine) {
    const std::string set = kDir + "app_ruleset.t7";
    const std::string vars = kDir + "readonly_net.vars";
    const std::string old = kDir + "min_ruleset.t7";
    // Each row holds several orders of the same arguments. A negative exit code means that no
    // fixed value is expected and the spellings are compared only with each other.
    struct Row {
        std::vector<std::vector<std::string>> spellings;
        int exitCode;
    } rows[] = {
        {{{"roundtrip", "--strict", "--print", set}, {"roundtrip", set, "--strict", "--print"},
          {"roundtrip", "--print", set, "--strict"}},
         0},
        {{{"addr", "--v6", "2001:db8::/48"}, {"addr", "2001:db8::/48", "--v6"}}, 0},
        {{{"vfw-import", "--old", old, vars}, {"vfw-import", vars, "--old", old}}, 2},
        {{{"extdef", "--root", "/nonexistent-root", "servers"}, {"extdef", "servers", "--root", "/nonexistent-root"}},
         -2},
        {{{"roundtrip", "--bogus", set}, {"roundtrip", set, "--bogus"}}, 1},
    };
    for (const Row& row : rows) {
        // Result of the row's first spelling, against which the later ones are measured.
        testutil::ProgramResult first;
        for (size_t i = 0; i < row.spellings.size(); ++i) {
            std::vector<std::string> argv{TABULON_T7TOOL};
            argv.insert(argv.end(), row.spellings[i].begin(), row.spellings[i].end());
            const testutil::ProgramResult result = testutil::RunProgram(argv);
            // Names the command and the spelling in each failure below, since the checks
            // themselves do not show which order was run.
            SCOPED_TRACE(row.spellings[i][0] + " spelling " + std::to_string(i));
            // Skipped for the "extdef" row with its -2, where the exit code only has to be the
            // same for both orders.
            if (row.exitCode >= 0) {
                EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
            }
            // The first spelling has nothing to be compared with yet, so it is stored and the loop
            // moves on.
            if (i == 0) {
                first = result;
                continue;
            }
            EXPECT_EQ(result.exitCode, first.exitCode);
            // Only stdout and the exit code have to agree; stderr is not compared between
            // spellings.
            EXPECT_EQ(result.out, first.out);
        }
    }
}

}  // namespace
