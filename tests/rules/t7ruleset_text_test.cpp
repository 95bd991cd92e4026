// The text form of rule sets, rule lists and object sets, test connections
// and the copies of object sets and rule sets.

#include "T7ObjTest.h"

#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using t7objtest::MessageChain;

// The object is owned here, so raw pointers taken from it, such as the result of AsRuleSet(), stay
// valid only as long as this Read lives.
struct Read {
    CStatus status{0};
    std::unique_ptr<CT7Obj> object;
};

// Parses one object from the start of the text. The types are registered on every call, so each
// test can run alone or in any order. The reader hands back a raw pointer, which passes into the
// Read; the status is kept beside it so that callers can check either one.
Read ReadText(const std::string& text) {
    T7RegisterTypes();
    CBasicString value(text.c_str());
    int pos = 0;
    CT7Obj* object = nullptr;
    Read read;
    read.status = T7ReadObject(value, pos, object, nullptr);
    read.object.reset(object);
    return read;
}

// All texts the tests compare come through here with the same two print arguments, so two results
// can be compared character by character.
std::string Printed(const CT7Obj& object) {
    CBasicString text;
    object.Print(text, 0, 1);
    return text.CStr();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The two sections a rule set cannot be read without. Rows put this in front of their own section
// so that a missing mandatory key does not hide the behaviour they test.
const char* const kEmptySections = "netobj={}srvobj={}";

// Wraps the body in a rule set named "rs". Some tests look for that name in the printed text or in
// a copy, so a change here has to be made there too.
std::string RuleSetText(const std::string& body) { return "RuleSet{name={rs}comment={}" + body + "}"; }

// The first two rows each leave out one mandatory section; the rest put an object of the wrong
// class into one section. Every row must fail with code 2 and a message that names the culprit.
TEST(T7RuleSetText, SectionClassErrorsCarryTheirTexts) {
    struct Case {
        std::string body;
        std::string message;
    };
    // The wrong class for every section except "testobj", which takes it, so that row uses the
    // RuleList below. The "subsets" row uses the RuleList as well, to show that a plain rule list
    // is not accepted where a rule set is required.
    const std::string test = "TestObj{name={t}comment={}}";
    const std::string list = "RuleList{name={l}comment={}rules={}}";
    const Case cases[] = {
        {"srvobj={}", "key 'netobj' not found in RuleSet"},
        {"netobj={}", "key 'srvobj' not found in RuleSet"},
        {"netobj={" + test + "}srvobj={}", "illegal object of type 'TestObj' in netobj of RuleSet"},
        {"netobj={}srvobj={" + test + "}", "illegal object of type 'TestObj' in srvobj of RuleSet"},
        {std::string(kEmptySections) + "appobj={" + test + "}",
         "illegal object of type 'TestObj' in appobj of RuleSet"},
        {std::string(kEmptySections) + "contentobj={" + test + "}",
         "illegal object of type 'TestObj' in contentobj of RuleSet"},
        {std::string(kEmptySections) + "protoobj={" + test + "}",
         "illegal object of type 'TestObj' in protoobj of RuleSet"},
        {std::string(kEmptySections) + "customapp={" + test + "}",
         "illegal object of type 'TestObj' in customapp of RuleSet"},
        {std::string(kEmptySections) + "overrideapp={" + test + "}",
         "illegal object of type 'TestObj' in overrideapp of RuleSet"},
        {std::string(kEmptySections) + "userobj={" + test + "}",
         "illegal object of type 'TestObj' in usreobj of RuleSet"},
        {std::string(kEmptySections) + "contentpolicyobj={" + test + "}",
         "illegal object of type 'TestObj' in contentpolicyobj of RuleSet"},
        {std::string(kEmptySections) + "agentpolicyobj={" + test + "}",
         "illegal object of type 'TestObj' in agentpolicyobj of RuleSet"},
        {std::string(kEmptySections) + "urlcatpolicyobj={" + test + "}",
         "illegal object of type 'TestObj' in urlcatpolicyobj of RuleSet"},
        {std::string(kEmptySections) + "urlcatcondobj={" + test + "}",
         "illegal object of type 'TestObj' in urlcatcondobj of RuleSet"},
        {std::string(kEmptySections) + "filterobj={" + test + "}",
         "illegal object of type 'TestObj' in filterobj of RuleSet"},
        {std::string(kEmptySections) + "filtergroupobj={" + test + "}",
         "illegal object of type 'TestObj' in filtergroupobj of RuleSet"},
        {std::string(kEmptySections) + "parpobj={" + test + "}",
         "illegal object of type 'TestObj' in parpobj of RuleSet"},
        {std::string(kEmptySections) + "devgroupobj={" + test + "}",
         "illegal object of type 'TestObj' in devgroupobj of RuleSet"},
        {std::string(kEmptySections) + "icmpparamobj={" + test + "}",
         "illegal object of type 'TestObj' in icmpparamobj of RuleSet"},
        {std::string(kEmptySections) + "timeparamobj={" + test + "}",
         "illegal object of type 'TestObj' in timeparamobj of RuleSet"},
        {std::string(kEmptySections) + "connobj={" + test + "}",
         "illegal object of type 'TestObj' in connobj of RuleSet"},
        {std::string(kEmptySections) + "rules={" + test + "}", "illegal object of type 'TestObj' in RuleSet"},
        {std::string(kEmptySections) + "sublists={" + test + "}", "illegal object of type 'TestObj' in RuleSet"},
        {std::string(kEmptySections) + "subsets={" + list + "}", "illegal object of type 'RuleList' in RuleSet"},
        {std::string(kEmptySections) + "testobj={" + list + "}",
         "illegal object of type 'RuleList' in testobj of RuleSet"},
    };
    for (const Case& c : cases) {
        const Read read = ReadText(RuleSetText(c.body));
        EXPECT_EQ(read.status.Code(), 2) << c.body;
        // The message is searched for within the chain rather than compared whole, so further
        // messages around it do not matter.
        EXPECT_TRUE(Has(MessageChain(read.status), c.message)) << c.body << " -> " << MessageChain(read.status);
        // A failed read must not hand out a partly filled object.
        EXPECT_EQ(read.object, nullptr);
    }
    // The same two kinds of error for a rule list read on its own: first the mandatory "rules" key
    // is missing, then it holds an object that is not a rule. The second expects the same wording
    // as the "rules" section of a rule set.
    const Read noRules = ReadText("RuleList{name={l}comment={}}");
    EXPECT_TRUE(Has(MessageChain(noRules.status), "key 'rules' not found in RuleList")) << MessageChain(noRules.status);
    const Read member = ReadText("RuleList{name={l}comment={}rules={" + test + "}}");
    EXPECT_TRUE(Has(MessageChain(member.status), "illegal object of type 'TestObj' in RuleSet")) << MessageChain(member.status);
}

// Each row is read and printed, then the text is searched for parts that must and must not occur.
// Parts with leading tabs and a trailing newline also pin the indentation and the end of the line.
// Settings at their default are left out: allowAppNoRuleMatch appears for 0 but not for 1,
// forceAppCFWGlobal for 2 but not for 0.
TEST(T7RuleSetText, SettingsAndSectionsFollowTheirWriteConditions) {
    struct Case {
        std::string body;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Used at two feature levels. At level 0 the member is read but its section is not written. At
    // level 1 "icmpparamobj" is written even when empty, while "timeparamobj" is written only
    // because this member is in it.
    const std::string time = "timeparamobj={TimeParam{name={t}comment={}}}";
    const Case cases[] = {
        // An empty rule set: defaults; the two device groups that reading
        // adds are not written, since reading adds them again.
        {kEmptySections,
         {"\tincid={1}\n", "\tallowAppRules={0}\n", "\tdevgroupobj={\n", "\tparpobj={\n"},
         {"allowAppNoRuleMatch", "forceAppCFWGlobal", "icmpparamobj", "timeparamobj", "userobj", "name={Matching}",
          "name={Any}"}},
        // Read from the text, they are the text's own and written back.
        {std::string(kEmptySections) + "devgroupobj={DevGroup{name={Matching}comment={}list={match}}}",
         {"\t\tname={Matching}\n"},
         {"name={Any}"}},
        {std::string(kEmptySections) + "allowAppNoRuleMatch={0}forceAppCFWGlobal={2}",
         {"\tallowAppNoRuleMatch={0}\n", "\tforceAppCFWGlobal={2}\n"},
         {}},
        {std::string(kEmptySections) + "allowAppNoRuleMatch={1}forceAppCFWGlobal={0}",
         {},
         {"allowAppNoRuleMatch", "forceAppCFWGlobal"}},
        // Feature level 0: neither parameter section, even with members.
        {std::string(kEmptySections) + time, {}, {"icmpparamobj", "timeparamobj"}},
        {std::string(kEmptySections) + "featureLevel={1}", {"\ticmpparamobj={\n\t}\n"}, {"timeparamobj"}},
        {std::string(kEmptySections) + "featureLevel={1}" + time, {"\ticmpparamobj={\n", "\t\t\tname={t}\n"}, {}},
        // Integers: leading blanks, then digits up to the first other character.
        {std::string(kEmptySections) + "baseid={  42x}incid={abc}", {"\tbaseid={42}\n", "\tincid={0}\n"}, {}},
        // A device group of that name already there is not added twice.
        {std::string(kEmptySections) + "devgroupobj={DevGroup{name={Any}comment={own}list={}}}", {"\t\tcomment={own}\n"}, {}},
    };
    for (const Case& c : cases) {
        const Read read = ReadText(RuleSetText(c.body));
        ASSERT_TRUE(read.status.IsOk()) << c.body << ": " << MessageChain(read.status);
        const std::string text = Printed(*read.object);
        for (const std::string& part : c.present) EXPECT_TRUE(Has(text, part)) << c.body << " lacks " << part;
        for (const std::string& part : c.absent) EXPECT_FALSE(Has(text, part)) << c.body << " has " << part;
        // The base tags go out twice, with the same values.
        const size_t first = text.find("\tname={rs}\n");
        // If the first search finds nothing, first is npos and first + 1 wraps to 0, so the second
        // search also fails and the missing line is still reported.
        EXPECT_NE(text.find("\tname={rs}\n", first + 1), std::string::npos);
        // What was printed reads back to the same text.
        const Read again = ReadText(text);
        ASSERT_TRUE(again.status.IsOk()) << MessageChain(again.status);
        // Printing must reach a fixed point after one pass: whatever the first print left out has
        // to be restored by reading, or the two texts would differ.
        EXPECT_EQ(Printed(*again.object), text) << c.body;
        CT7RuleSet* set = read.object->AsRuleSet();
        // Both groups exist in memory for every row, including those whose text does not show
        // them.
        EXPECT_NE(set->FindDevGroup("Matching"), nullptr);
        EXPECT_NE(set->FindDevGroup("Any"), nullptr);
    }
}

// Reads a second text into a rule set that already holds objects. Rules are dropped, while
// proxy-ARP objects and device groups stay and new names are added to them.
TEST(T7RuleSetText, SecondReadDeletesConnectionsAndRulesButKeepsTheRest) {
    const Read read =
        ReadText(RuleSetText(std::string(kEmptySections) + "devgroupobj={DevGroup{name={lan}comment={}list={eth0}}}"));
    ASSERT_TRUE(read.status.IsOk());
    CT7RuleSet* set = read.object->AsRuleSet();
    auto* rule = new CT7Rule(set);
    ASSERT_TRUE(rule->Rename("r1").IsOk());
    // The add call returns the pointer it was given when it takes the object. The test never
    // deletes the rule itself, and the second read below removes it, so this pointer must not be
    // used after that.
    ASSERT_EQ(set->AddRule(rule, 1 << 30, 1), rule);
    auto* parp = new CT7PARP(set);
    ASSERT_TRUE(parp->Rename("p").IsOk());
    ASSERT_EQ(set->AddPARP(parp, 1 << 30, 1), parp);

    // "lan" is already in the set and comes again with another comment and an empty list; "dmz" is
    // new. The text has no rules and no proxy-ARP section, so what happens to those is decided by
    // the read itself.
    const CBasicString second(
        RuleSetText(std::string(kEmptySections) +
                    "devgroupobj={DevGroup{name={lan}comment={second}list={}}DevGroup{name={dmz}comment={}list={}}}")
            .c_str());
    int pos = 0;
    // Unlike ReadText, this fills the existing object instead of creating one, so the earlier
    // contents matter.
    ASSERT_TRUE(T7ReadTypedObject(second, pos, set).IsOk());
    EXPECT_EQ(set->RuleCount(), 0);
    EXPECT_NE(set->FindPARP("p"), nullptr);
    ASSERT_NE(set->FindDevGroup("lan"), nullptr);
    EXPECT_STREQ(set->FindDevGroup("lan")->GetComment(), "");  // names taken are not added again
    EXPECT_NE(set->FindDevGroup("dmz"), nullptr);
    // "Matching", "Any", "lan" and "dmz": the repeated "lan" and the two groups that reading adds
    // are each counted once.
    EXPECT_EQ(set->m_devGroup.Count(), 4);
}

// A proxy-ARP object is written if it is standalone or something refers to it, so "alone" and
// "used" appear and "unused" does not. A global object that nothing refers to is written only on
// request.
TEST(T7RuleSetText, ProxyArpAndGlobalObjectsWrittenOnlyWhenKept) {
    CT7RuleSet set;
    ASSERT_TRUE(set.Rename("rs").IsOk());
    for (const auto& [name, standalone] : {std::pair{"alone", 1}, std::pair{"unused", 0}, std::pair{"used", 0}}) {
        auto* parp = new CT7PARP(&set);
        ASSERT_TRUE(parp->Rename(name).IsOk());
        parp->m_standalone = standalone;
        set.AddPARP(parp, 1 << 30, 1);
    }
    // Declared after the set, so it is destroyed first and its reference is gone before the set
    // destroys the object it points to.
    CT7TestObj user(&set);
    user.AddReference(set.FindPARP("used"));
    auto* global = new CT7NetSet(&set);
    ASSERT_TRUE(global->Rename("shared").IsOk());
    // The flag alone keeps the object out of the text, as nothing refers to it here.
    global->m_global = 1;
    set.AddNet(global, 1 << 30, 1);

    std::string text = Printed(set);
    EXPECT_TRUE(Has(text, "name={alone}"));
    EXPECT_TRUE(Has(text, "name={used}"));
    EXPECT_FALSE(Has(text, "name={unused}"));
    EXPECT_FALSE(Has(text, "name={shared}"));
    // Switches global objects on for the same set, so the second print differs from the first only
    // through this flag.
    set.m_printGlobal = 1;
    text = Printed(set);
    EXPECT_TRUE(Has(text, "name={shared}"));
}

// A global object that a rule references is written with the rule set:
// without it the reference would not bind on reading and the rule would lose
// its condition.
TEST(T7RuleSetText, ReferencedGlobalObjectsAreWritten) {
    // Both protocol sets are global, but the rule refers only to "protos". That makes "unused" the
    // control: it must be missing from the text although it differs only in not being referenced.
    const std::string text = RuleSetText(
        "netobj={NetSet{name={any}comment={}list={}neglist={}}}"
        "srvobj={ServiceSet{name={all}comment={}list={}}}"
        "protoobj={ProtoSet{name={protos}global={1}comment={}list={AppList{name={}comment={}list={53}}}neglist={}}"
        "ProtoSet{name={unused}global={1}comment={}list={}neglist={}}}"
        "rules={Rule{name={dns only}comment={}src={NetRef{name={}comment={}ref={any}}}"
        "dst={NetRef{name={}comment={}ref={any}}}srv={ServiceRef{name={}comment={}ref={all}}}"
        "proto={ProtoRef{name={}comment={}ref={protos}}}action={ActionBlock{name={}comment={}}}}}");
    Read first = ReadText(text);
    ASSERT_TRUE(first.status.IsOk()) << MessageChain(first.status);
    // References are resolved before printing, here and after the second read, so both texts come
    // from sets in the same state.
    first.object->AsRuleSet()->Resolve();
    const std::string once = Printed(*first.object);
    EXPECT_TRUE(Has(once, "name={protos}")) << once;
    EXPECT_FALSE(Has(once, "name={unused}"));

    Read second = ReadText(once);
    ASSERT_TRUE(second.status.IsOk()) << MessageChain(second.status);
    second.object->AsRuleSet()->Resolve();
    const std::string twice = Printed(*second.object);
    // "protos" comes back still marked global, so the second print has to keep it for the same
    // reason as the first: the rule's reference.
    EXPECT_EQ(twice, once);
    EXPECT_TRUE(Has(twice, "ref={protos}"));
    EXPECT_TRUE(Has(twice, "global={1}"));
}

// A connection object writes its proxy-ARP reference only as EXPLICIT; a
// reference it leaves out must not keep an unused proxy-ARP object in the
// text, or the object vanishes between the first and the second save.
TEST(T7RuleSetText, ProxyArpKeptOnlyByAReferenceTheTextCarries) {
    struct Case {
        const char* type;
        bool kept;
    };
    // The three rows share one text and differ only in the connection type. Only EXPLICIT carries
    // the reference into the output, so only there does the proxy-ARP object survive.
    for (const Case c : {Case{"CLIENT", false}, Case{"PROXY_DYNAMIC", false}, Case{"EXPLICIT", true}}) {
        // The proxy-ARP object has standalone 0, so nothing but the connection's reference can
        // keep it in the text.
        const std::string text = RuleSetText(
            std::string(kEmptySections) +
            "parpobj={PARP{name={10.0.0.1}comment={}addr={10.0.0.1}standalone={0}}}"
            "connobj={ConnStd{name={c}comment={}connTimeout={30}connIPType={" + c.type +
            "}parp={PARPRef{name={}comment={}ref={10.0.0.1}}}connIP={0.0.0.0}samePort={0}}}");
        Read first = ReadText(text);
        ASSERT_TRUE(first.status.IsOk()) << MessageChain(first.status);
        const std::string once = Printed(*first.object);
        Read second = ReadText(once);
        ASSERT_TRUE(second.status.IsOk()) << MessageChain(second.status);
        EXPECT_EQ(Printed(*second.object), once) << c.type;
        // The reference prints the address as "ref={...}" and the object's address as
        // "addr={...}", so this pattern matches only the name of the proxy-ARP object itself.
        EXPECT_EQ(Has(once, "name={10.0.0.1}"), c.kept) << c.type;
    }
}

// A rule set is a rule list too: "sublists" holds one and writes it back.
TEST(T7RuleSetText, SubListsTakeARuleSet) {
    // One nested rule set and one plain rule list side by side, to show that the section takes
    // both classes.
    const std::string text = RuleSetText(std::string(kEmptySections) +
                                         "sublists={RuleSet{name={nested}comment={}netobj={}srvobj={}}"
                                         "RuleList{name={plain}comment={}rules={}}}");
    Read first = ReadText(text);
    ASSERT_TRUE(first.status.IsOk()) << MessageChain(first.status);
    CT7RuleSet* set = first.object->AsRuleSet();
    ASSERT_EQ(set->SubListCount(), 2);
    CT7RuleList* nested = set->FindSubList("nested");
    ASSERT_NE(nested, nullptr);
    // The list hands out the base class; the nested object must still be a full rule set behind
    // it, not cut down to a rule list.
    ASSERT_NE(nested->AsRuleSet(), nullptr);
    EXPECT_EQ(nested->m_pOwner, nested->AsRuleSet());  // a rule set stays its own owner
    const std::string once = Printed(*first.object);
    Read second = ReadText(once);
    ASSERT_TRUE(second.status.IsOk()) << MessageChain(second.status);
    EXPECT_EQ(Printed(*second.object), once);
}

// Without the tag, the flag is 1 when the name starts with "<App>", even if nothing follows; "<Ap"
// is too short to match. With the tag, its value wins, so 0 overrides the name and 3 is kept as 3.
// The tag is printed only when the flag is not 0.
TEST(T7RuleSetText, AppRuleListFlagFromTagOrName) {
    struct Case {
        std::string text;
        int flag;
    };
    const Case cases[] = {
        {"RuleList{name={<App>web}comment={}rules={}}", 1},
        {"RuleList{name={<App>}comment={}rules={}}", 1},
        {"RuleList{name={<Ap}comment={}rules={}}", 0},
        {"RuleList{name={<App>web}comment={}isAppRuleList={0}rules={}}", 0},
        {"RuleList{name={plain}comment={}isAppRuleList={3}rules={}}", 3},
    };
    for (const Case& c : cases) {
        const Read read = ReadText(c.text);
        ASSERT_TRUE(read.status.IsOk()) << MessageChain(read.status);
        EXPECT_EQ(read.object->AsRuleList()->m_isAppRuleList, c.flag) << c.text;
        EXPECT_EQ(Has(Printed(*read.object), "isAppRuleList"), c.flag != 0) << c.text;
    }
}

// Each row gives some tags and lists what the object prints after reading them, which pins the
// defaults, the normalisation of values and the conditions under which a tag is written.
TEST(T7TestObj, ReadAndWrittenBack) {
    struct Case {
        std::string tags;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A MAC address needs six parts, each padded to two digits; with five it is dropped. Day and
    // hour are written only as a pair, and 0 counts as set. Ports keep their low 16 bits, so 65537
    // becomes 1 and 65536 becomes 0. An empty place in detectAllowBits reads as 0 and the list is
    // filled up to eight values.
    const Case cases[] = {
        // An IPv6 source wins; the IPv4 address is neither kept nor written.
        {"srcAddr6={2001:db8::1}srcAddr={10.0.0.1}dstAddr6={2001:db8::2}bindAddr6={fe80::1}",
         {"srcAddr6={2001:db8::1}", "dstAddr6={2001:db8::2}", "bindAddr6={fe80::1}", "dstAddrUsed6={::}"},
         {"srcAddr={", "bindAddr={"}},
        // Absent indev reads as "match"; absent proto as 0.
        {"", {"indev={match}", "proto={0}", "srcAddr={0.0.0.0}", "dstPort={0}", "rule={}"}, {"srvName", "srcMAC"}},
        {"srcMAC={a:b:c:d:e:f}", {"srcMAC={0a:0b:0c:0d:0e:0f}"}, {}},
        {"srcMAC={a:b:c:d:e}", {}, {"srcMAC"}},
        {"day={3}", {}, {"day=", "hour="}},
        {"day={0}hour={0}", {"day={0}", "hour={0}"}, {}},
        {"dstPort={65537}dstPortUsed={65536}", {"dstPort={1}", "dstPortUsed={0}"}, {}},
        {"detectAllowBits={5,,7}", {"detectAllowBits={5,0,7,0,0,0,0,0}"}, {}},
        {"srcGeo={3}qclass={2}ipsPolicy={1}detectPolicy={4}srvName={http}now={99}",
         {"srcGeo={3}", "qclass={2}", "ipsPolicy={1}", "detectPolicy={4}", "srvName={http}", "now={99}"},
         {"dstGeo"}},
    };
    for (const Case& c : cases) {
        const Read read = ReadText("TestObj{name={t}comment={}" + c.tags + "}");
        ASSERT_TRUE(read.status.IsOk()) << MessageChain(read.status);
        const std::string text = Printed(*read.object);
        for (const std::string& part : c.present)
            EXPECT_TRUE(Has(text, part)) << c.tags << " lacks " << part << "\n" << text;
        for (const std::string& part : c.absent) EXPECT_FALSE(Has(text, part)) << c.tags << " has " << part;
        // A copy prints the same.
        std::unique_ptr<CT7Obj> copy(read.object->Clone(nullptr));
        // Covers the optional tags as well: a field that Clone missed would print its default or
        // vanish from the text.
        EXPECT_EQ(Printed(*copy), text);
    }
    // A new object: proto -1, empty indev.
    const std::string fresh = Printed(CT7TestObj());
    // The values 0 and "match" seen above for absent tags are therefore set by reading, not by the
    // constructor.
    EXPECT_TRUE(Has(fresh, "proto={-1}"));
    EXPECT_TRUE(Has(fresh, "indev={}"));
}

// Copies a filled rule set over one that has contents of its own. The target's objects are
// replaced by copies of the source's, most settings follow the source, and a few belong to the
// target and stay.
TEST(T7RuleSetCopy, ObjectsBeforeRulesIntoAnEmptiedTarget) {
    const Read read = ReadText(RuleSetText(
        std::string(kEmptySections) +
        "featureLevel={1}baseid={5}incid={9}id={src}creator={me}allowRID={1}localCascade={1}"
        "icmpparamobj={ICMPParam{name={i1}comment={}}}timeparamobj={TimeParam{name={t1}comment={}}}"
        "testobj={TestObj{name={c}comment={}dstPort={22}}}"
        "subsets={RuleSet{name={sub}comment={}netobj={}srvobj={}}}sublists={RuleList{name={l}comment={}rules={}}}"));
    ASSERT_TRUE(read.status.IsOk()) << MessageChain(read.status);
    CT7RuleSet* source = read.object->AsRuleSet();
    auto* rule = new CT7Rule(source);
    ASSERT_TRUE(rule->Rename("r").IsOk());
    source->AddRule(rule, 1 << 30, 1);
    // Gives the rule a reference to an object of the source, which the copy must not carry over as
    // it is.
    ASSERT_TRUE(rule->SetICMPParamRef(source->FindICMPParam("i1")).IsOk());

    CT7RuleSet target;
    // These three values differ from the source's 1, 5 and 9, so the checks below can tell a kept
    // value from a copied one.
    target.m_featureLevel = 3;
    target.m_baseid = 11;
    target.m_incid = 4;
    // An object that exists only in the target; it must be gone after the copy, which shows that
    // the target is emptied and not merged into.
    auto* stale = new CT7DevGroup(&target);
    ASSERT_TRUE(stale->Rename("stale").IsOk());
    target.AddDevGroup(stale, 1 << 30, 1);
    source->CopyTo(&target);

    EXPECT_STREQ(target.GetName(), "rs");
    EXPECT_STREQ(target.m_id.CStr(), "src");
    EXPECT_STREQ(target.m_creator.CStr(), "me");
    EXPECT_EQ(target.m_allowRID, 1);
    EXPECT_EQ(target.m_localCascade, 1);
    // Feature level, baseid and incid stay the target's own, unlike the name, id, creator and
    // flags checked above.
    EXPECT_EQ(target.m_featureLevel, 3);
    EXPECT_EQ(target.m_baseid, 11);
    EXPECT_EQ(target.m_incid, 4);
    EXPECT_EQ(target.FindDevGroup("stale"), nullptr);
    EXPECT_NE(target.FindDevGroup("Matching"), nullptr);
    ASSERT_NE(target.FindICMPParam("i1"), nullptr);
    // The same name but another object: the target holds its own copy, so changing or destroying
    // one set leaves the other's parameter alone.
    EXPECT_NE(target.FindICMPParam("i1"), source->FindICMPParam("i1"));
    EXPECT_NE(target.FindTimeParam("t1"), nullptr);
    ASSERT_EQ(target.m_testObjs.Count(), 1);
    EXPECT_EQ(target.m_testObjs.GetAt(0)->m_dstPort, 22);
    EXPECT_NE(target.FindSubSet("sub"), nullptr);
    EXPECT_NE(target.FindSubList("l"), nullptr);
    ASSERT_EQ(target.RuleCount(), 1);
    CT7Rule* copied = target.GetRuleAt(0);
    EXPECT_NE(copied, rule);
    // The copied rule must belong to the new list; a pointer left on the source would dangle once
    // the source is destroyed.
    EXPECT_EQ(copied->m_pRuleList, &target);
    // The copied rule's ICMP binding points into the target, not the source.
    CT7ObjPList refs;
    copied->CollectRefs(refs, 0);
    // An index of -1 means the source's object is not among the copied rule's references.
    EXPECT_EQ(refs.IndexOf(source->FindICMPParam("i1")), -1);
}

}  // namespace

// Reading a rule set generates the bridging proxy-ARP objects of every
// network object that bridges, wherever the object sits: the objects are not
// part of the text.
TEST(T7RuleSetText, ReadingBringsBridgingUpToDate) {
    // The helpers build texts from nested braces, so each must close exactly what it opens; the
    // exception is the rule's tail below.
    auto entry = [](const char* addr) { return std::string("NetEntry{name={}comment={}addr={") + addr + "}}"; };
    auto bridged = [&](const char* name, const char* active) {
        return std::string("NetSet{name={") + name + "}comment={}list={" + entry("10.0.0.5") + entry("10.0.0.6") +
               entry("10.0.1.7") + "}neglist={}activeBridge={" + active +
               "}devBridge={eth1}netBridge={10.0.0.0/8}}";
    };
    const std::string ref = "NetRef{name={}comment={}ref={}}";
    // Ends with one brace more than it opens, which closes the "Rule{" started by the lambda that
    // follows.
    const std::string tail = "srv={ServiceRef{name={}comment={}ref={}}}action={ActionBlock{name={r:action}comment={}}}}";
    auto rule = [&](const std::string& src, const std::string& dst) { return "Rule{name={r}comment={}" + src + dst + tail; };
    const std::string src = "srcExplicit={" + bridged("r:src", "1") + "}";
    const std::string dst = "dstExplicit={" + bridged("r:dst", "1") + "}";
    // The rows place the same bridging set directly in the object section, inside a rule's source
    // or destination, and in a rule of a sub list. The last row switches bridging off as the
    // control.
    struct Row {
        const char* where;
        std::string body;
        int bridgedHosts;
    } rows[] = {
        {"object set", "netobj={" + bridged("br", "1") + "}srvobj={}", 2},
        {"rule source", std::string(kEmptySections) + "rules={" + rule(src, "dst={" + ref + "}") + "}", 2},
        {"rule destination", std::string(kEmptySections) + "rules={" + rule("src={" + ref + "}", dst) + "}", 2},
        {"sub rule list", std::string(kEmptySections) + "sublists={RuleList{name={l}comment={}rules={" +
                              rule(src, "dst={" + ref + "}") + "}}}",
         2},
        {"bridging off", "netobj={" + bridged("br", "0") + "}srvobj={}", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        Read read = ReadText(RuleSetText(row.body));
        ASSERT_TRUE(read.status.IsOk()) << MessageChain(read.status);
        CT7RuleSet* set = read.object->AsRuleSet();
        ASSERT_NE(set, nullptr);
        // The number in the row is used only as on or off; the names to expect are listed in the
        // loop below.
        const bool on = row.bridgedHosts != 0;
        for (const char* name : {"10.0.0.5", "10.0.0.6", "10.0.0.0/8"})
            EXPECT_EQ(set->FindPARP(name) != nullptr, on) << name;
        EXPECT_EQ(set->FindPARP("10.0.1.7"), nullptr);
        // The generated objects are referenced, so they are written.
        const std::string text = Printed(*set);
        // Cuts out the proxy-ARP section so that matches elsewhere do not count. This relies on
        // "parpobj" being written even when empty and before "devgroupobj"; if it were missing,
        // substr would throw.
        const std::string parp = text.substr(text.find("parpobj={"), text.find("devgroupobj={") - text.find("parpobj={"));
        EXPECT_EQ(Has(parp, "name={10.0.0.5}") && Has(parp, "name={10.0.0.6}") && Has(parp, "name={10.0.0.0/8}"), on)
            << parp;
        // Read back, the written objects are found again and nothing is added.
        Read again = ReadText(text);
        ASSERT_TRUE(again.status.IsOk()) << MessageChain(again.status);
        // Reading generates the bridging objects again, so equal texts show that those already
        // read from "parpobj" are reused and not doubled.
        EXPECT_EQ(Printed(*again.object), text);
    }
}
