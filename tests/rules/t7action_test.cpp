// Rule actions: text form, descriptions, copies, the flat-record export and
// the connection comparison.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7diff.h"
#include "transobj7/t7flatrecord.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>

namespace {

// The trailing slash matters, as file names are appended to this string directly.
const std::string kDir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";

// The constructor of the static object below registers the types during static initialisation, so
// it is done before any test body in this file reads an object from text.
struct Registered {
    Registered() { T7RegisterTypes(); }
};
const Registered kRegistered;

// inet_addr returns the address in network byte order. The tests store and compare addresses in
// that form throughout, so no byte swapping appears in them.
uint32_t Ip(const char* text) { return inet_addr(text); }

using t7objtest::JoinedMessages;

using t7objtest::Described;

std::string Printed(const CT7Obj& object) {
    CBasicString out;
    object.PrintTo(out, 0, 1);
    return out.CStr();
}

// Parses one object from the start of the text and takes ownership of the raw pointer. The pointer
// starts as null, so a failed read that sets nothing gives an empty result; callers check the
// status before dereferencing.
std::unique_ptr<CT7Obj> Read(const std::string& text, CT7RuleSet* owner, CStatus* status) {
    CT7Obj* object = nullptr;
    int pos = 0;
    *status = T7ReadObject(CBasicString(text.c_str()), pos, object, owner);
    return std::unique_ptr<CT7Obj>(object);
}

// Builds a named connection on the stack and adds it to the set. Tests must work with the returned
// pointer, because the local object is gone once this function returns. The cast to T is unchecked
// and relies on the set returning an object of the class that was passed in.
template <typename T>
T* AddConn(CT7RuleSet& set, const char* name, int type = 3) {
    T conn(&set);
    EXPECT_TRUE(conn.Rename(name).IsOk());
    conn.m_connIPType = type;
    return static_cast<T*>(set.AddConn(&conn, 1 << 30, 0));
}

// Runs the command line tool as a separate process on the same fixture twice. The strict round
// trip must succeed with exit code 0, while the check command must end with 2 because of the
// unresolved reference.
TEST(T7Action, EveryClassRoundTripsThroughTheTool) {
    const testutil::ProgramResult result =
        testutil::RunProgram({TABULON_T7TOOL, "roundtrip", kDir + "actions.t7", "--strict"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const testutil::ProgramResult check = testutil::RunProgram({TABULON_T7TOOL, "check", kDir + "actions.t7"});
    // The redirect whose connection was never defined is the one finding.
    EXPECT_EQ(check.exitCode, 2);
    // The whole output is compared, so a second finding or a changed wording in the tool fails
    // here as well.
    EXPECT_EQ(check.out, "code 2: Rule redirect to set:action: Reference to connection object later is unresolved\n");
}

// Each row is read, printed, read again from that print and printed once more. The first print
// must contain the expected line, and the second must equal the first, so printing loses nothing
// that a read can bring back.
TEST(T7Action, TextFormKeepsTagsAndDefaults) {
    CT7RuleSet set;
    CStatus status(0);
    // The opening shared by all rows. A row puts the class name in front and adds its own tags and
    // the closing brace behind.
    const std::string head = "{\nname={a}\ncomment={}\n";
    struct Row {
        std::string text;
        // Leading tabs belong to the expected text. Several rows look for a tag their input leaves
        // out, which shows the default being written: a block without eventLevel prints -1, and a
        // map without bothWays prints 1.
        const char* line;  // a line of the print
    } rows[] = {
        {"ActionBlock" + head + "serverity={4}\n}\n", "\tserverity={4}\n\tsendDeny={0}\n"},
        {"ActionBlock" + head + "}\n", "\teventLevel={-1}\n"},
        {"ActionMap" + head + "externalIP={1.2.3.4}\ninternalIP={10.0.0.0/8}\n}\n", "\tbothWays={1}\n"},
        {"ActionMap" + head + "externalIP={1.2.3.4}\ninternalIP={10.0.0.0/8}\n}\n", "\tinternalIP={10.0.0.0/8}\n"},
        {"ActionLocalRedirect" + head + "addr={10.1.2.3:8080}\n}\n", "\taddr={10.1.2.3:8080}\n"},
        {"ActionLocalRedirect" + head + "addr={10.1.2.3}\n}\n", "\taddr={10.1.2.3}\n"},
        {"ActionRedirect" + head + "conn={\nConnRef{\nname={x}\ncomment={}\nref={}\n}\n}\nipList={0 10.1.1.1}\n}\n",
         "\tcriticalPort={}\n"},
        {"ActionPass" + head + "conn={\nConnRef{\nname={x}\ncomment={}\nref={later}\n}\n}\n}\n", "\t\t\tref={later}\n"},
        {"ActionCascade" + head + "subsetName={inner}\n}\n", "\tcontinueNoMatch={0}\n"},
        {"ActionCascadeBack" + head + "}\n", "\teventLevel={-1}\n}\n"},
        {"ActionGroup" + head + "}\n", "\tgroup={}\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::unique_ptr<CT7Obj> action = Read(row.text, &set, &status);
        // Ends the test before a null action is dereferenced, and shows the reader's messages.
        ASSERT_TRUE(status.IsOk()) << JoinedMessages(status);
        const std::string text = Printed(*action);
        EXPECT_NE(text.find(row.line), std::string::npos) << text;
        std::unique_ptr<CT7Obj> again = Read(text, &set, &status);
        ASSERT_TRUE(status.IsOk()) << JoinedMessages(status);
        // Compares the texts and not the objects, so a field that is never printed would not be
        // noticed here.
        EXPECT_EQ(Printed(*again), text);
    }
    // A redirect without a named target writes no "targetref".
    std::unique_ptr<CT7Obj> redirect = Read(rows[6].text, &set, &status);
    // The text read is rows[6], the ActionRedirect row. A row inserted ahead of it would shift the
    // index and put another class under test.
    EXPECT_EQ(Printed(*redirect).find("targetref"), std::string::npos);
}

// Each text lacks a required tag or holds a value that must be refused. All of them must end the
// same way: status code 2, no object, and a message naming the tag or the bad value.
TEST(T7Action, ReadErrorsNameTheTag) {
    CT7RuleSet set;
    const std::string head = "{\nname={a}\ncomment={}\n";
    struct Row {
        std::string text;
        const char* message;
    } rows[] = {
        {"ActionExecute" + head + "}\n", "key 'exe' not found in ActionExecute"},
        {"ActionCascade" + head + "}\n", "key 'subsetName' not found in ActionCascade"},
        {"ActionPass" + head + "}\n", "key 'conn' or 'connExplicit' not found in ActionPass"},
        {"ActionRedirect" + head + "ipList={0}\n}\n", "key 'conn' or 'connExplicit' not found in ActionRedirect"},
        {"ActionRedirect" + head + "conn={\nConnRef{\nname={x}\ncomment={}\nref={}\n}\n}\n}\n",
         "key 'ipList' not found in ActionRedirect"},
        {"ActionPass" + head + "connExplicit={\nActionGroup{\nname={x}\ncomment={}\n}\n}\n}\n",
         "explicit conn has invalid type 'ActionGroup'"},
        {"ActionLocalRedirect" + head + "}\n", "key 'addr' not found in ActionLocalRedirect"},
        // A malformed address is refused instead of reading as 0.0.0.0.
        {"ActionLocalRedirect" + head + "addr={10.1.2:80}\n}\n",
         "invalid address '10.1.2:80' in ActionLocalRedirect"},
        {"ActionMap" + head + "internalIP={10.0.0.1}\n}\n", "key 'externalIP' not found in ActionMap"},
        {"ActionMap" + head + "externalIP={300.1.1.1}\ninternalIP={10.0.0.1}\n}\n",
         "key 'externalIP' with invalid address(300.1.1.1) found in ActionMap"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A fresh status for each row keeps a message from an earlier row from satisfying the
        // search below.
        CStatus status(0);
        std::unique_ptr<CT7Obj> action = Read(row.text, &set, &status);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_EQ(action, nullptr);
        // Searches for a part of the text, so the reader may put more words around the message.
        EXPECT_NE(JoinedMessages(status).find(row.message), std::string::npos) << JoinedMessages(status);
    }
}

TEST(T7Action, CriticalPortsSkipZerosAndBadTokens) {
    CT7ActionRedirect redirect;
    // The call returns -1 for this list but still stores the usable ports. m_criticalPort is the
    // number of ports kept, here 80, 443 and 8080.
    EXPECT_EQ(redirect.SetCriticalPorts("80 x 443 0 8080"), -1);
    EXPECT_EQ(redirect.m_criticalPort, 3);
    CBasicString text;
    redirect.FormatCriticalPorts(text);
    EXPECT_EQ(text, CBasicString("80 443 8080"));
    // Tabs and line ends separate ports just as blanks do. Each call replaces the earlier list, so
    // the count is 2 and not 5.
    EXPECT_EQ(redirect.SetCriticalPorts("\t21\r\n22 "), 0);
    EXPECT_EQ(redirect.m_criticalPort, 2);
    // An empty string is valid input and clears the list. Formatting then has to overwrite the
    // text left from the earlier call.
    EXPECT_EQ(redirect.SetCriticalPorts(""), 0);
    redirect.FormatCriticalPorts(text);
    EXPECT_EQ(text, CBasicString(""));
    std::string many;
    for (int i = 1; i <= 40; ++i) many += std::to_string(i) + " ";
    EXPECT_EQ(redirect.SetCriticalPorts(many.c_str()), 0);
    // Of the 40 ports given only 32 are kept, and the call above still returned 0, so a caller
    // learns of the cut only from the count.
    EXPECT_EQ(redirect.m_criticalPort, 32);
}

// The actions live on the stack and the rows hold pointers to them, so each action must be fully
// set up before the final loop describes it.
TEST(T7Action, DescriptionsNameTheTarget) {
    CT7RuleSet set;
    CT7ConnStd* c1 = AddConn<CT7ConnStd>(set, "c1");
    CT7ConnMap* nat = AddConn<CT7ConnMap>(set, "nat");
    CT7ActionPass bcmc(&set);
    bcmc.m_passBCMC = "all";
    (void)bcmc.SetConnRef(c1);
    // Has no connection set, which must give empty parentheses and not a failure.
    CT7ActionPass pass(&set);
    CT7ActionLocalRedirect local(&set);
    ASSERT_TRUE(local.SetAddress("1.2.3.4:80").IsOk());
    CT7ActionMap map(&set);
    map.m_externalIP.m_addr = Ip("192.0.2.1");
    map.m_internalIP.m_addr = Ip("10.0.0.1");
    CT7ActionMap bound(&set);
    // Once connections are set, the description names them in place of the two addresses shown for
    // the plain map above.
    bound.SetConnTarget(nat);
    bound.SetBindMapTarget(nat);
    CT7ActionRedirect redirect(&set);
    // The leading 1 is not an address and does not appear in the description. A port is shown only
    // where one was given, so the second target prints without one.
    ASSERT_TRUE(redirect.m_ipList.Parse("1 10.1.1.1:8080 10.1.1.2").IsOk());
    (void)redirect.SetConnRef(c1);
    CT7ActionExecute exe(&set);
    exe.m_exe = "run";
    CT7ActionCascade cascade(&set);
    cascade.m_subsetName = "inner";
    CT7ActionGroup group(&set);
    group.m_group = "g";
    const struct {
        const CT7Obj* action;
        const char* text;
    } rows[] = {
        {&bcmc, "BCMC all (c1)"},
        {&pass, "Pass ()"},
        {&local, "LocalRedirect (1.2.3.4:80)"},
        {&map, "Map (192.0.2.1->10.0.0.1)"},
        {&bound, "Map (nat bind nat)"},
        {&redirect, "Redirect (10.1.1.1:8080 10.1.1.2,c1)"},
        {&exe, "Execute (run)"},
        {&cascade, "Cascade(inner)"},
        {&group, "Group g"},
    };
    for (const auto& row : rows) EXPECT_EQ(Described(*row.action), row.text);
}

// Copies must hold their own explicit connection, while references to connections in the set stay
// references. A name that is not bound to an object yet must survive the copy too.
TEST(T7Action, CopiesOwnTheirConnectionAndKeepNames) {
    CT7RuleSet set;
    CT7ConnStd* out = AddConn<CT7ConnStd>(set, "out");
    auto pass = std::make_unique<CT7ActionPass>(&set);
    ASSERT_TRUE(pass->Rename("p").IsOk());
    CT7ConnStd conn(&set);
    conn.m_connTimeout = 77;
    pass->SetConn(&conn, 0);
    CT7ActionPass copy(&set);
    pass->CopyTo(&copy);
    ASSERT_NE(copy.m_pConnExplicit, nullptr);
    // Two actions sharing one explicit connection would leave the copy with a dangling pointer
    // once the source is deleted.
    EXPECT_NE(copy.m_pConnExplicit, pass->m_pConnExplicit);
    // The name is the action's name p followed by ":conn", although conn was never given a name in
    // this test.
    EXPECT_STREQ(copy.m_pConnExplicit->GetName(), "p:conn");
    // Deletes the source before the copy is read, so the timeout of 77 below has to come from the
    // copy's own object.
    pass.reset();
    EXPECT_EQ(copy.m_pConnExplicit->m_connTimeout, 77);

    // An unbound connection keeps its stored name through a copy.
    CT7ActionPass forward(&set);
    // Code 6 reports that no such connection exists, yet the name is stored, which the copy below
    // relies on.
    EXPECT_EQ(forward.SetConnByName("later").Code(), 6);
    CT7ActionPass forwardCopy(&set);
    forward.CopyTo(&forwardCopy);
    EXPECT_STREQ(forwardCopy.m_conn.GetRefName(), "later");
    (void)forward.SetConnRef(out);
    // Copies into the same object a second time. The bound target must replace the earlier stored
    // name, and no explicit connection may appear.
    forward.CopyTo(&forwardCopy);
    EXPECT_EQ(forwardCopy.m_conn.GetTarget(), out);
    EXPECT_EQ(forwardCopy.m_pConnExplicit, nullptr);

    CT7ActionRedirect redirect(&set);
    redirect.SetTargetByName("somewhere");
    (void)redirect.SetCriticalPorts("80 443");
    ASSERT_TRUE(redirect.m_ipList.Parse("1 10.1.1.1 10.1.1.2").IsOk());
    CT7ActionRedirect redirectCopy(&set);
    redirect.CopyTo(&redirectCopy);
    EXPECT_STREQ(redirectCopy.m_targetref.GetRefName(), "somewhere");
    EXPECT_EQ(redirectCopy.m_criticalPort, 2);
    // Index 1 holds the second port of the list, so the copy keeps the order as well as the count.
    EXPECT_EQ(redirectCopy.m_criticalPorts[1], 443);
    EXPECT_EQ(redirectCopy.m_ipList.m_count, 2);

    CT7ActionMap map(&set);
    EXPECT_EQ(map.SetConnByName("later").Code(), 6);
    // The map holds two separate references: m_conn has only a name, while m_bindMap points to an
    // object. The copy must keep each in its own form.
    map.SetBindMapTarget(out);
    CT7ActionMap mapCopy(&set);
    map.CopyTo(&mapCopy);
    EXPECT_STREQ(mapCopy.m_conn.GetRefName(), "later");
    EXPECT_EQ(mapCopy.m_bindMap.GetTarget(), out);
}

// Every block exports one action for a made-up connection into a record of its own. The record
// starts zeroed, so nonzero values found afterwards were written by Export, apart from the reverse
// flag that some blocks set beforehand as input.
TEST(T7Action, ExportFillsTheFlatRecord) {
    CT7RuleSet set;
    CT7ConnMap* nat = AddConn<CT7ConnMap>(set, "nat");
    ASSERT_TRUE(nat->m_mapList.Parse("10.0.0.0/8->192.168.0.0").IsOk());
    const uint32_t src = Ip("10.9.9.9");
    const uint32_t dst = Ip("172.16.0.5");

    {  // Two redirect targets: a list, the port-0 target takes the destination port.
        CT7ActionRedirect redirect(&set);
        ASSERT_TRUE(redirect.m_ipList.Parse("1 10.1.1.1:8080 10.1.1.2").IsOk());
        T7FlatRuleRecord record{};
        redirect.Export(6, src, 1000, dst, 443, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.resultKind, 2);
        EXPECT_EQ(record.targetIsList, 1);
        EXPECT_EQ(record.targetList.m_count, 2);
        EXPECT_EQ(record.targetList.m_port[0], 8080);
        EXPECT_EQ(record.targetList.m_port[1], 443);
        // The destination port goes into the record only. The rule's own list must keep its 0, or
        // the next connection would be sent to port 443 whatever its destination.
        EXPECT_EQ(redirect.m_ipList.m_port[1], 0);
    }
    {  // One target with a network mask keeps the host part.
        CT7ActionRedirect redirect(&set);
        ASSERT_TRUE(redirect.m_ipList.Parse("0 10.1.0.0/16").IsOk());
        T7FlatRuleRecord record{};
        redirect.Export(6, src, 1000, dst, 443, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.targetAddress, Ip("10.1.0.5"));
        EXPECT_EQ(record.targetPort, 443);
    }
    {  // Map without connection objects: the entries translate.
        CT7ActionMap map(&set);
        map.m_externalIP.m_addr = Ip("192.0.2.0");
        map.m_externalIP.m_mask = Ip("255.255.255.0");
        map.m_internalIP.m_addr = Ip("10.0.0.0");
        map.m_internalIP.m_mask = Ip("255.255.255.0");
        T7FlatRuleRecord forward{};
        map.Export(6, src, 1000, Ip("192.0.2.7"), 80, nullptr, &forward, nullptr, nullptr);
        EXPECT_EQ(forward.resultKind, 3);
        EXPECT_EQ(forward.targetAddress, Ip("10.0.0.7"));
        EXPECT_EQ(forward.sourceMode, 4);
        EXPECT_EQ(forward.sourceAddress, src);
        T7FlatRuleRecord reverse{};
        reverse.reverse = 1;
        map.Export(6, Ip("10.0.0.7"), 1000, dst, 80, nullptr, &reverse, nullptr, nullptr);
        EXPECT_EQ(reverse.sourceMode, 5);
        EXPECT_EQ(reverse.sourceAddress, Ip("192.0.2.7"));
        EXPECT_EQ(reverse.targetAddress, dst);
    }
    {  // A pass answered in reverse through a mapped connection without a pair.
        CT7ActionPass pass(&set);
        (void)pass.SetConnRef(nat);
        T7FlatRuleRecord record{};
        record.reverse = 1;
        pass.Export(6, src, 1000, dst, 443, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.resultKind, 0);
        // Kind 0 is also what the zeroed record held, so this reason code is the value that shows
        // Export decided the result.
        EXPECT_EQ(record.resultReason, 17);
    }
    {  // Local redirect: its own port, else the destination port.
        CT7ActionLocalRedirect local(&set);
        ASSERT_TRUE(local.SetAddress("127.0.0.1").IsOk());
        local.m_eventLevel = 5;
        T7FlatRuleRecord record{};
        local.Export(6, src, 1000, dst, 443, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.resultKind, 7);
        EXPECT_EQ(record.eventLevel, 5);
        EXPECT_EQ(record.targetAddress, Ip("127.0.0.1"));
        // The address was given without a port, so the connection's destination port 443 is used.
        EXPECT_EQ(record.targetPort, 443);
        EXPECT_EQ(record.keepSourcePort, 1);
        EXPECT_EQ(record.connTimeout, 5);
    }
    {  // Block: severity and the deny flag as the hard flag.
        CT7ActionBlock block(&set);
        block.m_serverity = 3;
        block.m_sendDeny = 1;
        T7FlatRuleRecord record{};
        // Set to a value that Export must replace. Kind 0 in a zeroed record would prove nothing.
        record.resultKind = 9;
        block.Export(6, src, 1000, dst, 443, nullptr, &record, nullptr, nullptr);
        EXPECT_EQ(record.resultKind, 0);
        EXPECT_EQ(record.serverity, 3);
        EXPECT_EQ(record.hardBlock, 1);
    }
}

// Diff returns the number of differences and, when given a section, also records them there. Two
// references to the same object are equal; otherwise the record holds a description of each side.
TEST(T7Action, ConnectionsCompareByObjectOrName) {
    CT7RuleSet set;
    CT7ConnStd* out = AddConn<CT7ConnStd>(set, "out");
    CT7ActionPass a(&set);
    CT7ActionPass b(&set);
    (void)a.SetConnRef(out);
    (void)b.SetConnRef(out);
    // Passing null for the section only counts, without recording anything.
    EXPECT_EQ(a.Diff(nullptr, &b, 0), 0);

    // An explicit connection against a reference: one record under "Connection".
    CT7ConnStd own(&set);
    // Gives a an explicit connection of its own, while b still refers to out.
    a.SetConn(&own, 0);
    CT7DiffSection root;
    EXPECT_EQ(a.Diff(&root, &b, 0), 1);
    CT7DiffSection* connection = root.FindByKey("Connection");
    ASSERT_EQ(connection, nullptr);  // the root's children, not the root's siblings
    // Records hang below the root, so the search by key has to start at its first child. The null
    // check covers a root that received no children.
    connection = root.m_pFirstChild != nullptr ? root.m_pFirstChild->FindByKey("Connection") : nullptr;
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(connection->m_actions.Count(), 1);
    // The second text describes the object passed to Diff, here b with its reference to out.
    EXPECT_EQ(connection->m_actions.GetAt(0).m_secondText, CBasicString("Ref: out"));

    // Other names on both sides: one record with both descriptions.
    CT7ActionPass c(&set);
    (void)c.SetConnByName("elsewhere");
    CT7DiffSection names;
    // One side is bound to out and the other holds only the unresolved name "elsewhere". The names
    // differ, so this counts as one difference.
    EXPECT_EQ(b.Diff(&names, &c, 0), 1);
    CT7DiffSection* section = names.m_pFirstChild != nullptr ? names.m_pFirstChild->FindByKey("Connection") : nullptr;
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->m_actions.Count(), 1);
    // This time b is the object Diff is called on, so its description moves to the first text.
    EXPECT_EQ(section->m_actions.GetAt(0).m_firstText, CBasicString("Ref: out"));
}

}  // namespace
