// External definition files over a temporary active tree, and the file
// back-reference entries that follow renamed objects.

#include "base/RunProgram.h"
#include "mp2iolib/Dir.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7external.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// root/fw.conf, root/x.dbconf.old, servers/s1/server.conf, servers/s2/
// (no file), a plain file servers/x, and merge files beside the tree.
class External : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "t7ext-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // The root ends in a slash because file names are appended to it directly. The merge files
        // lie one level up, outside the active tree, so loading them needs their full path.
        m_root = m_dir + "/active/";
        fs::create_directories(m_root + "servers/s1");
        fs::create_directories(m_root + "servers/s2");
        Write(m_root + "fw.conf", "[hosts]\nweb = 10.0.0.1\n");
        Write(m_root + "x.dbconf.old", "a = 1\n");
        Write(m_root + "servers/s1/server.conf", "name = one\n");
        Write(m_root + "servers/x", "not a server\n");
        Write(m_dir + "/merge_set.t7", "RuleSet{\n\tname={merged}\n\tcomment={}\n\tnetobj={}\n\tsrvobj={}\n}\n");
        Write(m_dir + "/merge_list.t7", "RuleList{\n\tname={l}\n\tcomment={}\n\trules={}\n}\n");
        Write(m_dir + "/merge_empty.t7", "");
        T7SetActiveRoot(m_root.c_str());
        T7RegisterTypes();
    }
    // The active root is process-wide state, so it is reset before the directory goes away;
    // otherwise the next test would start with a path that no longer exists.
    void TearDown() override {
        T7SetActiveRoot(nullptr);
        fs::remove_all(m_dir);
    }
    static void Write(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is written out when
        // the function returns.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string m_dir;
    std::string m_root;
};

TEST_F(External, DefinitionFilesServersAndMergeFiles) {
    CT7External& external = CT7External::Instance();
    CStatus status(0);

    struct DefCase {
        const char* name;
        int code;
        const char* web;  // value of hosts/web, or null
    };
    // x.dbconf.old exists in the root and dir/a.dbconf does not, yet both give 3: the refusal goes
    // by the name, matches ".dbconf" inside it and comes before the search for the file. An
    // accepted name without a file gives 6.
    const DefCase defs[] = {
        {"fw.conf", 0, "10.0.0.1"},       {"conf/extra/fw.conf", 0, "10.0.0.1"},  // the directory part is dropped
        {"../../fw.conf", 0, "10.0.0.1"},                                         // and cannot leave the tree
        {"x.dbconf.old", 3, nullptr},     {"dir/a.dbconf", 3, nullptr},          {"missing.conf", 6, nullptr},
    };
    for (const DefCase& c : defs) {
        TConf tree;
        ASSERT_NE(tree.AddSection("stale"), nullptr);
        const CStatus answer = external.LoadDefinitionFile(status, tree, CBasicString(c.name));
        EXPECT_EQ(answer.Code(), c.code) << c.name;
        EXPECT_EQ(status.Code(), c.code) << c.name;
        if (c.code == 3) { EXPECT_EQ(tree.GetSection("stale"), nullptr) << "the layer is cleared first"; }
        if (c.web == nullptr) continue;
        const TConfSection* hosts = tree.GetSection("hosts");
        ASSERT_NE(hosts, nullptr) << c.name;
        CBasicString value;
        EXPECT_TRUE(hosts->GetValue("web", 0, value).IsOk());
        EXPECT_STREQ(value.CStr(), c.web);
    }

    TConfFileMap servers;
    // An old entry is planted so that the count of 1 below proves that loading empties the map. s2
    // has no server.conf and x is a plain file, so s1 is the one server left.
    servers.Insert("stale");
    CT7FileStampMap stamps;
    const std::string s1 = m_root + "servers/s1/server.conf";
    // The status still holds 6 from missing.conf, so the loader must answer for its own work and
    // not pass on the earlier failure.
    EXPECT_TRUE(external.LoadServerConfigs(status, servers, &stamps).IsOk());
    ASSERT_EQ(servers.Count(), 1);
    // The key is the directory name, not the value of name inside the file, which is "one".
    EXPECT_STREQ(static_cast<TConfFileMapNode*>(servers.GetFirst())->GetKey().CStr(), "s1");
    ASSERT_EQ(stamps.Count(), 1);
    const CT7FileStampMap::Node* stamp = stamps.Find(CBasicString(s1.c_str()));
    ASSERT_NE(stamp, nullptr);
    CFileInfo info;
    ASSERT_TRUE(info.Get(s1.c_str()).IsOk());
    EXPECT_EQ(stamp->m_value, info.ModificationTime());

    struct MergeCase {
        std::string name;
        int code;
        std::string message;
        bool handedOut;
    };
    // An empty name means no merge file: success with nothing handed out. An existing file of zero
    // length is an error, 7, and differs from a missing one, 6. The texts of those two are not
    // compared, since an empty message in the table skips the check.
    const MergeCase merges[] = {
        {m_dir + "/merge_set.t7", 0, "", true},
        {m_dir + "/merge_list.t7", 2, "merge file object is not a ruleset", false},
        {"", 0, "", false},
        {m_dir + "/merge_empty.t7", 7, "", false},
        {m_dir + "/missing.t7", 6, "", false},
    };
    for (const MergeCase& c : merges) {
        // The pointer starts as a bogus non-null address. The unique_ptr below takes over whatever
        // comes back, so a loader that failed without setting null would make the test delete the
        // status object.
        CT7RuleSet* raw = reinterpret_cast<CT7RuleSet*>(&status);  // must be reset
        const CStatus answer = external.LoadMergeFile(status, raw, CBasicString(c.name.c_str()));
        std::unique_ptr<CT7RuleSet> set(raw);
        EXPECT_EQ(answer.Code(), c.code) << c.name;
        if (!c.message.empty()) { EXPECT_STREQ(answer.Text().CStr(), c.message.c_str()); }
        EXPECT_EQ(set != nullptr, c.handedOut) << c.name;
        if (set != nullptr) { EXPECT_STREQ(set->GetName(), "merged"); }
    }

    // The text and the map start filled, so the zero counts show that the queries clear their
    // output while still reporting success.
    CBasicString text("x");
    EXPECT_TRUE(external.QueryText(status, text).IsOk());
    EXPECT_EQ(text.Length(), 0);
    mp2map map;
    map.Add(CBasicString("k"), CBasicString("v"));
    EXPECT_TRUE(external.QueryMap6(status, map).IsOk());
    EXPECT_EQ(map.Count(), 0);
}

TEST_F(External, ToolShowsTheTree) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {{"def", "conf/fw.conf"}, 0, "[/]\n[hosts]\nweb=10.0.0.1\n"},
        {{"def", "a.dbconf"}, 2, "code 3: "},
        {{"merge", m_dir + "/merge_list.t7"}, 2, "code 2: merge file object is not a ruleset\n"},
    };
    for (const Case& c : cases) {
        // The tool is a separate process and does not see the root set in SetUp, so the root goes
        // on its command line.
        std::vector<std::string> command{TABULON_T7TOOL, "extdef", "--root", m_root};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const testutil::ProgramResult result = testutil::RunProgram(command);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << result.err;
        // Just the length of the expected text is compared, so "code 3: " pins the code and leaves
        // the message free. A failed load is reported in the tool's output together with exit code
        // 2.
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << c.arguments[0];
    }
    const testutil::ProgramResult servers =
        testutil::RunProgram({TABULON_T7TOOL, "extdef", "--root", m_root, "servers"});
    EXPECT_EQ(servers.exitCode, 0);
    EXPECT_EQ(servers.out.substr(0, 10), "server s1\n");
    // The stamp's time differs from run to run, so the search ends at the space after the path.
    EXPECT_NE(servers.out.find("stamp " + m_root + "servers/s1/server.conf "), std::string::npos) << servers.out;
}

TEST(FileBackRefs, FollowRenamedObjects) {
    struct Case {
        const char* from;
        const char* to;
        bool withEntry;
        const char* keyAfter;  // where the entry of the object's type stands afterwards
    };
    const Case cases[] = {
        {"lan", "office", true, "DevGroup::office"}, {"lan", "lan", true, "DevGroup::lan"},  // own name
        {"lan", "", true, "DevGroup::lan"},                                                  // empty name
        {"lan", "taken", true, "DevGroup::lan"},  // refused by the section: no other object of that name
        {"lan", "office", false, nullptr},        // empty map: nothing happens
    };
    for (const Case& c : cases) {
        CT7RuleSet set;
        auto* group = new CT7DevGroup(&set);
        ASSERT_TRUE(group->Rename(c.from).IsOk());
        set.AddDevGroup(group, 1 << 30, 1);
        auto* taken = new CT7DevGroup(&set);
        ASSERT_TRUE(taken->Rename("taken").IsOk());
        set.AddDevGroup(taken, 1 << 30, 1);
        mp2map refs;
        refs.Add(CBasicString("file"), CBasicString("fw.conf"));
        // The entry goes in after the group got its first name, so the rename below is the one
        // under test: "lan" to "office" moves "DevGroup::lan" to "DevGroup::office" and the count
        // stays 1.
        if (c.withEntry) T7InsertFileBackRef(set.m_fileBackRefs, CBasicString("DevGroup::lan"), refs);
        (void)group->Rename(c.to);
        if (c.keyAfter == nullptr) {
            EXPECT_EQ(set.m_fileBackRefs.Count(), 0);
            continue;
        }
        ASSERT_EQ(set.m_fileBackRefs.Count(), 1) << c.to;
        const CT7FileBackRefMap::Node* node = set.m_fileBackRefs.Find(CBasicString(c.keyAfter));
        ASSERT_NE(node, nullptr) << c.to;
        EXPECT_STREQ(node->m_value.Find("file")->GetValue().CStr(), "fw.conf");
    }
    // An entry already under the new key keeps its value.
    CT7RuleSet set;
    auto* group = new CT7DevGroup(&set);
    ASSERT_TRUE(group->Rename("a").IsOk());
    set.AddDevGroup(group, 1 << 30, 1);
    mp2map oldRefs, newRefs;
    oldRefs.Add(CBasicString("file"), CBasicString("old"));
    newRefs.Add(CBasicString("file"), CBasicString("new"));
    T7InsertFileBackRef(set.m_fileBackRefs, CBasicString("DevGroup::a"), oldRefs);
    T7InsertFileBackRef(set.m_fileBackRefs, CBasicString("DevGroup::b"), newRefs);
    ASSERT_TRUE(group->Rename("b").IsOk());
    // Renaming a to b finds "DevGroup::b" occupied: the entry of a is dropped along with its
    // "old", and the two entries become one.
    ASSERT_EQ(set.m_fileBackRefs.Count(), 1);
    EXPECT_STREQ(set.m_fileBackRefs.Find(CBasicString("DevGroup::b"))->m_value.Find("file")->GetValue().CStr(), "new");
}

}  // namespace
