// Rules: defaults, text form, setters, renaming, copy, release, the Map
// rule's destination and the action queries.

#include "T7ObjTest.h"

#include "base/RunProgram.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The constructor does the work: a static object of this type registers the types during start-up,
// before any test in the program calls T7ReadObject.
struct Registered {
    Registered() { T7RegisterTypes(); }
};
const Registered kRegistered;

using t7objtest::JoinedMessages;

// A reference of `type` named after its place in the rule.
std::string Ref(const char* type, const char* name) {
    // The size test comes first because size() - 3 would wrap round for a shorter name. A kind
    // that ends in "Ref" gets an empty ref tag, so "NetRef" has one and "AppSet" or "ActionBlock"
    // does not.
    const std::string kind(type);
    const bool reference = kind.size() > 3 && kind.compare(kind.size() - 3, 3, "Ref") == 0;
    return kind + "{\nname={" + name + "}\ncomment={}\n" + (reference ? "ref={}\n" : "") + "}\n";
}

// The rule text of `name` with the three required selectors, the action
// text `action` (may be empty) and `extra` tag lines.
std::string RuleText(const std::string& extra, const std::string& action = "ActionBlock{\nname={r:action}\ncomment={}\n}\n") {
    // The extra lines stand behind the action and inside the rule's closing brace, so a test can
    // add any tag without rebuilding the required ones.
    return "Rule{\nname={r}\ncomment={}\nsrc={\n" + Ref("NetRef", "r:src") + "}\ndst={\n" + Ref("NetRef", "r:dst") +
           "}\nsrv={\n" + Ref("ServiceRef", "r:srv") + "}\naction={\n" + action + "}\n" + extra + "}\n";
}

// The rule stays null when reading fails. The tests therefore check the status with ASSERT before
// they use it.
struct ReadResult {
    CStatus status{0};
    std::unique_ptr<CT7Rule> rule;
};

ReadResult ReadRule(const std::string& text, CT7RuleSet* owner) {
    ReadResult result;
    CT7Obj* object = nullptr;
    int pos = 0;
    // pos and object are changed by the call: reading starts at position 0, and the object that
    // was read comes back through the pointer. The result then owns the rule, while owner has to
    // outlive it.
    result.status = T7ReadObject(CBasicString(text.c_str()), pos, object, owner);
    if (object != nullptr) result.rule.reset(object->AsRule());
    return result;
}

std::string Printed(const CT7Obj& object) {
    CBasicString out;
    object.PrintTo(out, 0, 1);
    return out.CStr();
}

// The search runs over the whole printed text, so the leading tabs in the expected lines matter:
// they pin down the nesting depth at which a line appears.
bool Prints(const CT7Obj& object, const std::string& line) {
    return Printed(object).find(line) != std::string::npos;
}

// The object is a local and gone on return. With 0 as the last argument the set keeps an object of
// its own, and the returned pointer is the one to use.
template <typename T>
T* AddNamed(CT7RuleSet& set, const char* name, T* (CT7ObjectSet::*add)(T*, int, int)) {
    T object(&set);
    EXPECT_TRUE(object.Rename(name).IsOk());
    return (set.*add)(&object, 1 << 30, 0);
}

// Same steps for methods declared in CT7RuleSet. A second template is needed because a pointer to
// a member of the derived class does not convert to one of its base.
template <typename T>
T* AddNamedToSet(CT7RuleSet& set, const char* name, T* (CT7RuleSet::*add)(T*, int, int)) {
    T object(&set);
    EXPECT_TRUE(object.Rename(name).IsOk());
    return (set.*add)(&object, 1 << 30, 0);
}

TEST(T7Rule, MinimalRuleReadsEveryScalarAtItsDefault) {
    CT7RuleSet set;
    // The name matters: a rule read without device group tags binds both its forward and its
    // reverse group to the device group called "Matching" in its owner.
    CT7DevGroup* matching = AddNamedToSet<CT7DevGroup>(set, "Matching", &CT7RuleSet::AddDevGroup);
    ReadResult read = ReadRule(RuleText(""), &set);
    ASSERT_TRUE(read.status.IsOk()) << JoinedMessages(read.status);
    const CT7Rule& rule = *read.rule;
    EXPECT_EQ(rule.m_devBlock, 1);
    EXPECT_EQ(rule.m_qpolicy[0], 3);
    EXPECT_EQ(rule.m_qpolicy[1] + rule.m_qpolicy[2] + rule.m_qpolicy[3], 0);
    EXPECT_EQ(rule.m_acceptTimeout, 10);
    EXPECT_EQ(rule.m_retransTimeout, 300);
    EXPECT_EQ(rule.m_halfsideTimeout, 30);
    EXPECT_EQ(rule.m_lastackTimeout, 10);
    EXPECT_EQ(rule.m_p2ppolicy, -1);
    EXPECT_EQ(rule.m_detectPolicy, -1);
    EXPECT_EQ(rule.m_vpnroute, -1);
    EXPECT_EQ(rule.m_priorityRev, -2);
    EXPECT_EQ(rule.m_appPolicyBits, 2);
    EXPECT_EQ(rule.m_rid, -1);
    EXPECT_EQ(rule.m_timeFrom + rule.m_timeTo, 0);
    EXPECT_EQ(rule.m_devgroup.GetTarget(), matching);
    EXPECT_EQ(rule.m_revdevgroup.GetTarget(), matching);
    ASSERT_NE(rule.m_pAction, nullptr);
    // The parent link is set while reading, so the action can find the rule it belongs to.
    EXPECT_EQ(rule.m_pAction->m_pParent, &rule);
    EXPECT_TRUE(rule.m_pAction->IsBlock());

    // Without a "Matching" device group the references stay empty.
    CT7RuleSet bare;
    ReadResult plain = ReadRule(RuleText(""), &bare);
    ASSERT_TRUE(plain.status.IsOk());
    EXPECT_EQ(plain.rule->m_devgroup.GetTarget(), nullptr);
    EXPECT_STREQ(plain.rule->m_devgroup.GetRefName(), "");
}

// What a tag reads as and what is written back.
TEST(T7Rule, ScalarTagsReadAndWriteBackUnderTheirConditions) {
    // extra goes into a minimal rule, which is read and printed again. Values equal to a default
    // are mostly left out of the print, so absent is as important as present. Short lists are
    // filled with zeros, which turns "1,2" into eight numbers. A qpolicy value keeps its low byte:
    // 258 is written back as 258 - 256 = 2.
    struct Row {
        const char* extra;
        const char* present;  // a line the print holds ("" none)
        const char* absent;   // a text the print lacks ("" none)
    } rows[] = {
        {"vpnroute={268435455}\n", "", "vpnroute"},
        {"vpnroute={7}\n", "\tvpnroute={7}\n", ""},
        {"qpolicy0={3}\nqpolicy2={0}\n", "", "qpolicy"},
        {"qpolicy0={1}\nqpolicy3={258}\n", "\tqpolicy0={1}\n", "qpolicy3={258}"},
        {"qpolicy3={258}\n", "\tqpolicy3={2}\n", ""},
        {"p2pbits={1,2}\n", "\tp2pbits={1,2,0,0,0,0,0,0}\n", ""},
        {"p2pbits={0,0}\n", "", "p2pbits"},
        // Only both times together are written: "timeTo" alone is lost.
        {"timeTo={5000}\n", "", "timeTo"},
        {"timeFrom={5000}\n", "", "timeFrom"},
        // Times after 2038 keep all their bits.
        {"timeFrom={4102444800}\ntimeTo={4133980800}\n", "\ttimeFrom={4102444800}\n\ttimeTo={4133980800}\n", ""},
        {"timeAllow={1,16777215,0,0,0,0,0,0}\n", "\ttimeAllow={1,16777215,0,0,0,0,0,0}\n", ""},
        {"", "\ttimeAllow={0,0,0,0,0,0,0,0}\n", "appBlock"},
        {"appBlock={2}\nipsPolicy={-3}\nmsstcp={0}\n", "\tappBlock={2}\n", "ipsPolicy"},
        {"p2ppolicy={0}\ndetectPolicy={0}\npriorityRev={-2}\n", "\tp2ppolicy={0}\n", "priorityRev"},
        {"detectPolicy={4}\nappPolicyBits={3}\n", "\tdetectPolicy={4}\n\tappPolicyBits={3}\n", ""},
        {"aclService={http, ftp}\n", "\taclService={http, ftp}\n", ""},
        {"devBlock={0}\nrid={12}\n", "\tdevBlock={0}\n", "rid={-1}"},
    };
    CT7RuleSet set;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extra);
        ReadResult read = ReadRule(RuleText(row.extra), &set);
        ASSERT_TRUE(read.status.IsOk()) << JoinedMessages(read.status);
        const std::string text = Printed(*read.rule);
        if (*row.present != '\0') { EXPECT_NE(text.find(row.present), std::string::npos) << text; }
        if (*row.absent != '\0') { EXPECT_EQ(text.find(row.absent), std::string::npos) << text; }
        // What was written reads back to the same text.
        ReadResult again = ReadRule(text, &set);
        // The second print must equal the first, so whatever is dropped or normalised is dropped
        // or normalised in one pass, and further passes change nothing.
        ASSERT_TRUE(again.status.IsOk()) << JoinedMessages(again.status);
        EXPECT_EQ(Printed(*again.rule), text);
    }
}

TEST(T7Rule, TimeAllowGivesWeekSpansOnlyWhenSwitchedOn) {
    CT7RuleSet set;
    // The first number is the switch, and the seven after it are the days with one bit per hour.
    // 16777215 has all 24 bits set and gives minutes 0 to 1440. 8388608 is bit 23 of the seventh
    // day: 6 * 1440 + 23 * 60 = 10020, and one hour later the week ends at 10080.
    ReadResult on = ReadRule(RuleText("timeAllow={1,16777215,0,0,0,0,0,8388608}\n"), &set);
    ASSERT_TRUE(on.status.IsOk());
    ASSERT_EQ(on.rule->m_weekSpans.Count(), 2);
    EXPECT_EQ(on.rule->m_weekSpans.GetAt(0).start, 0);
    EXPECT_EQ(on.rule->m_weekSpans.GetAt(0).end, 1440);
    EXPECT_EQ(on.rule->m_weekSpans.GetAt(1).start, 10020);  // the week's last hour runs to its end
    EXPECT_EQ(on.rule->m_weekSpans.GetAt(1).end, 10080);
    EXPECT_EQ(on.rule->m_timeRestriction, 1);

    ReadResult off = ReadRule(RuleText("timeAllow={0,16777215,0,0,0,0,0,0}\n"), &set);
    ASSERT_TRUE(off.status.IsOk());
    // Switched off, the hours still stay in m_timeAllow, so they are not lost when the rule is
    // printed, but no spans are derived from them.
    EXPECT_EQ(off.rule->m_weekSpans.Count(), 0);
    EXPECT_EQ(off.rule->m_timeAllow[1], 16777215);
    EXPECT_EQ(off.rule->m_timeRestriction, 0);
}

TEST(T7Rule, ReadErrorsNameTheTagOrTheWrongClass) {
    // The two building blocks let a row leave out one required part at a time, which RuleText
    // cannot do because it writes all of them.
    const std::string srv = "srv={\n" + Ref("ServiceRef", "r:srv") + "}\n";
    const std::string head = "Rule{\nname={r}\ncomment={}\n";
    // message is searched for in the joined texts of the status, so it may be just a part of them
    // but must match letter for letter, including the spelling "contenPolicy".
    struct Row {
        std::string text;
        const char* message;
    } rows[] = {
        {head + "dst={\n" + Ref("NetRef", "d") + "}\n" + srv + "}\n", "key 'src' or 'srcExplicit' not found in Rule"},
        {head + "srcExplicit={\n" + Ref("NetRef", "x") + "}\n}\n", "explicit src has invalid type 'NetRef'"},
        {RuleText("contentExplicit={\n" + Ref("AppSet", "x") + "}\n"), "explicit content has invalid type 'AppSet'"},
        {RuleText("contentPolicyExplicit={\n" + Ref("AppSet", "x") + "}\n"),
         "explicit contenPolicy has invalid type 'AppSet'"},
        {RuleText("agentPolicyExplicit={\n" + Ref("AppSet", "x") + "}\n"),
         "explicit agentPolicy has invalid type 'AppSet'"},
        {RuleText("urlcatcondExplicit={\n" + Ref("ActionCascadeBack", "x") + "}\n"),
         "explicit urlcatcond has invalid type 'ActionCascadeBack'"},
        {RuleText("", Ref("NetSet", "x")), "action has invalid type 'NetSet'"},
        {head + "src={\n" + Ref("NetRef", "s") + "}\ndst={\n" + Ref("NetRef", "d") + "}\n" + srv + "}\n",
         "key 'action' not found in Rule"},
    };
    CT7RuleSet set;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ReadResult read = ReadRule(row.text, &set);
        EXPECT_FALSE(read.status.IsOk());
        // A rule that fails to read is not handed out half filled; the pointer stays null.
        EXPECT_EQ(read.rule, nullptr);
        EXPECT_NE(JoinedMessages(read.status).find(row.message), std::string::npos) << JoinedMessages(read.status);
    }
}

TEST(T7Rule, RuleWithoutActionWritesAnEmptyActionThatDoesNotReadBack) {
    CT7RuleSet set;
    ReadResult read = ReadRule(RuleText(""), &set);
    ASSERT_TRUE(read.status.IsOk());
    // Passing null takes the action away. The print still holds the action tag, but with nothing
    // between its braces, and the reader then finds no object there to create.
    read.rule->SetAction(nullptr, 0);
    const std::string text = Printed(*read.rule);
    EXPECT_NE(text.find("\taction={\n\t}\n"), std::string::npos) << text;
    ReadResult again = ReadRule(text, &set);
    ASSERT_FALSE(again.status.IsOk());
    EXPECT_EQ(again.status.Code(), 2);
    // The rule's own message stands in front of the reader's.
    const std::string messages = JoinedMessages(again.status);
    EXPECT_NE(messages.find("Cannot create rule action | invalid starting pos=0"), std::string::npos) << messages;
}

TEST(T7Rule, AcceptedExplicitObjectsAreKeptAndReferenceWinsOverExplicit) {
    CT7RuleSet set;
    ReadResult content = ReadRule(RuleText("appExplicit={\n" + Ref("ContentSet", "r:app") + "}\n"), &set);
    ASSERT_TRUE(content.status.IsOk()) << JoinedMessages(content.status);
    ASSERT_NE(content.rule->m_pAppExplicit, nullptr);
    // The application selector takes a ContentSet as well as its own kind. The object keeps its
    // real type, gets the rule as its parent and is printed under its own type name.
    EXPECT_EQ(content.rule->m_pAppExplicit->GetType(), T7ContentSet);
    EXPECT_EQ(content.rule->m_pAppExplicit->m_pParent, content.rule.get());
    EXPECT_TRUE(Prints(*content.rule, "\tappExplicit={\n\t\tContentSet{\n"));

    // Both source tags are present in this text, and the reference is even an empty one. It still
    // wins, and the explicit set is dropped.
    const std::string both = "Rule{\nname={r}\ncomment={}\nsrc={\n" + Ref("NetRef", "r:src") + "}\nsrcExplicit={\n" +
                             Ref("NetSet", "r:src") + "}\ndst={\n" + Ref("NetRef", "r:dst") + "}\nsrv={\n" +
                             Ref("ServiceRef", "r:srv") + "}\naction={\n" + Ref("ActionBlock", "r:action") + "}\n}\n";
    ReadResult read = ReadRule(both, &set);
    ASSERT_TRUE(read.status.IsOk()) << JoinedMessages(read.status);
    EXPECT_EQ(read.rule->m_pSrcExplicit, nullptr);
}

TEST(T7Rule, IcmpAndTimeReferencesAreWrittenFromFeatureLevelOne) {
    CT7RuleSet set;
    CT7ICMPParam* icmp = AddNamedToSet<CT7ICMPParam>(set, "i1", &CT7RuleSet::AddICMPParam);
    CT7TimeParam* time = AddNamedToSet<CT7TimeParam>(set, "t1", &CT7RuleSet::AddTimeParam);
    CT7Rule rule(&set);
    // Both references are bound before anything is printed, so their absence from the first print
    // comes from the level and not from missing targets.
    ASSERT_TRUE(rule.SetICMPParamRef(icmp).IsOk());
    ASSERT_TRUE(rule.SetTimeParamRef(time).IsOk());
    EXPECT_FALSE(Prints(rule, "icmpParam"));
    EXPECT_FALSE(Prints(rule, "timeParam"));
    // The level is taken from the owning set at the moment of printing: the rule itself does not
    // change between the two pairs of checks.
    set.m_featureLevel = 14;
    EXPECT_TRUE(Prints(rule, "\ticmpParam={\n"));
    EXPECT_TRUE(Prints(rule, "\ttimeParam={\n"));
}

// The setters by name: whether the name binds, stays or is cleared.
TEST(T7Rule, SettersByNameBindKeepOrClear) {
    CT7RuleSet set;
    CT7NetSet* net = AddNamed<CT7NetSet>(set, "lan", &CT7ObjectSet::AddNet);
    CT7PARP* parp = AddNamedToSet<CT7PARP>(set, "arp", &CT7RuleSet::AddPARP);
    CT7Rule rule(&set);
    // code 6 means the name was not found. kept is the name the reference holds afterwards, and
    // this is where the setters differ: source, user and filter group keep an unknown name for
    // later, whereas proxy-ARP, device group and time object end up empty.
    struct Row {
        const char* what;
        CStatus (CT7Rule::*setter)(const char*);
        const char* name;
        int code;
        CT7Obj* bound;
        const char* kept;
    } rows[] = {
        {"known source", &CT7Rule::SetSrcByName, "lan", 0, net, "lan"},
        {"unknown source keeps its name", &CT7Rule::SetSrcByName, "wan", 6, nullptr, "wan"},
        {"empty source clears", &CT7Rule::SetSrcByName, "", 0, nullptr, ""},
        {"unknown user keeps its name", &CT7Rule::SetUserByName, "staff", 6, nullptr, "staff"},
        {"unknown filter group keeps its name", &CT7Rule::SetFilterGroupByName, "fg", 6, nullptr, "fg"},
        {"known proxy-ARP", &CT7Rule::SetPARPByName, "arp", 0, parp, "arp"},
        {"unknown proxy-ARP is cleared", &CT7Rule::SetPARPByName, "nope", 6, nullptr, ""},
        {"unknown device group is cleared", &CT7Rule::SetDevGroupByName, "nope", 6, nullptr, ""},
        {"unknown time object is cleared", &CT7Rule::SetTimeParamByName, "nope", 6, nullptr, ""},
    };
    // All rows work on the same rule, so their order counts. "wan" has to drop the binding made by
    // "lan", and the unknown proxy-ARP has to clear the one bound in the row before it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CStatus status = (rule.*row.setter)(row.name);
        EXPECT_EQ(status.Code(), row.code);
        if (row.code == 6) { EXPECT_EQ(JoinedMessages(status), std::string("Object ") + row.name + " not found"); }
        // Finds the reference that the row's setter works on. The casts give the branches one
        // common pointer type, as the members are of different classes. The last branch takes
        // whatever is left, so a row with a new setter needs a branch of its own.
        CT7RefInterface* ref = row.setter == &CT7Rule::SetSrcByName           ? &rule.MemberRef(0)
                               : row.setter == &CT7Rule::SetUserByName        ? &rule.MemberRef(6)
                               : row.setter == &CT7Rule::SetFilterGroupByName ? static_cast<CT7RefInterface*>(&rule.m_filtergroup)
                               : row.setter == &CT7Rule::SetPARPByName        ? static_cast<CT7RefInterface*>(&rule.m_parp)
                               : row.setter == &CT7Rule::SetDevGroupByName    ? static_cast<CT7RefInterface*>(&rule.m_devgroup)
                                                                              : static_cast<CT7RefInterface*>(&rule.m_timeParam);
        EXPECT_EQ(ref->GetTarget(), row.bound);
        EXPECT_STREQ(ref->GetRefName(), row.kept);
    }

    // An empty name deletes the explicit object of its own kind only.
    CT7ProtoSet proto(&set);
    CT7ContentSet content(&set);
    // Two explicit objects of different kinds are present, so the check shows that the empty name
    // removes the protocol object and leaves the content object alone.
    rule.SetProto(&proto, 0);
    rule.SetContent(&content, 0);
    ASSERT_NE(rule.m_pProtoExplicit, nullptr);
    EXPECT_TRUE(rule.SetProtoByName("").IsOk());
    EXPECT_EQ(rule.m_pProtoExplicit, nullptr);
    EXPECT_NE(rule.m_pContentExplicit, nullptr);
    // A reference set after an explicit object deletes it, and the reverse clears the reference.
    CT7NetSet lan(&set);
    rule.SetSrc(&lan, 0);
    EXPECT_EQ(rule.m_src.GetTarget(), nullptr);
    // A selector has either a reference or an explicit object. Binding the reference therefore has
    // to remove the explicit set made just before.
    ASSERT_TRUE(rule.SetSrcRef(net).IsOk());
    EXPECT_EQ(rule.m_pSrcExplicit, nullptr);
}

TEST(T7Rule, RenameCarriesExplicitObjectsAndActionAlong) {
    CT7RuleSet set;
    CT7Rule rule(&set);
    CT7NetSet source(&set);
    rule.SetSrc(&source, 0);
    CT7ActionPass pass(&set);
    rule.SetAction(&pass, 0);
    // The rename comes after the source and the action were attached, so it has to reach objects
    // that already exist. The names are built level by level: "R", then "R:action", then
    // "R:action:conn" for the connection reference inside the action.
    ASSERT_TRUE(rule.Rename("R").IsOk());
    EXPECT_STREQ(rule.m_pSrcExplicit->GetName(), "R:src");
    EXPECT_STREQ(rule.m_pAction->GetName(), "R:action");
    EXPECT_STREQ(static_cast<CT7ActionPass*>(rule.m_pAction)->m_conn.GetName(), "R:action:conn");
}

TEST(T7Rule, CopyIsIndependentAndCarriesNames) {
    CT7RuleSet set;
    CT7DevGroup* group = AddNamedToSet<CT7DevGroup>(set, "g", &CT7RuleSet::AddDevGroup);
    // The source rule is on the heap because it has to be destroyed before the copy is checked for
    // the last time.
    auto rule = std::make_unique<CT7Rule>(&set);
    ASSERT_TRUE(rule->Rename("r").IsOk());
    CT7NetSet source(&set);
    CT7NetEntry entry(&set);
    entry.m_addr = 0x0100000A;
    ASSERT_NE(source.AddMember(&entry, 0, 0), nullptr);
    rule->SetSrc(&source, 0);
    // The name is unknown in this set, which leaves an unbound reference with a name. The copy
    // must carry that name over too.
    EXPECT_EQ(rule->SetUserByName("later").Code(), 6);
    (void)rule->SetDevGroupRef(group);
    rule->m_vpnroute = 9;
    rule->m_p2pbits[7] = 4;
    rule->m_aclService = "svc";
    // The time is larger than 2147483647, so it also shows that the copy keeps more than 32 bits.
    rule->m_timeFrom = 4102444800LL;
    rule->m_weekSpans.Add(CT7WeekTimeSpan{60, 120});
    CT7ActionBlock block(&set);
    block.m_serverity = 5;
    rule->SetAction(&block, 0);
    rule->m_ruleNumber = 3;

    CT7Rule copy(&set);
    rule->CopyTo(&copy);
    ASSERT_NE(copy.m_pSrcExplicit, nullptr);
    // Owned objects such as the explicit source and the action are duplicated, so the pointers
    // differ. The device group is merely referenced, so both rules point to the same one.
    EXPECT_NE(copy.m_pSrcExplicit, rule->m_pSrcExplicit);
    EXPECT_STREQ(copy.m_pSrcExplicit->GetName(), "r:src");
    EXPECT_STREQ(copy.m_user.GetRefName(), "later");
    EXPECT_EQ(copy.m_devgroup.GetTarget(), group);
    EXPECT_EQ(copy.m_vpnroute, 9);
    EXPECT_EQ(copy.m_p2pbits[7], 4);
    EXPECT_EQ(copy.m_aclService, CBasicString("svc"));
    EXPECT_EQ(copy.m_timeFrom, 4102444800LL);
    ASSERT_EQ(copy.m_weekSpans.Count(), 1);
    EXPECT_EQ(copy.m_weekSpans.GetAt(0).end, 120);
    ASSERT_NE(copy.m_pAction, nullptr);
    EXPECT_NE(copy.m_pAction, rule->m_pAction);
    EXPECT_EQ(static_cast<CT7ActionBlock*>(copy.m_pAction)->m_serverity, 5);
    // The rule number 3 is not copied; the copy starts at -1 like a rule without a number.
    EXPECT_EQ(copy.m_ruleNumber, -1);
    // The text is taken while the source still exists and compared after it is gone. If the copy
    // shared anything with the source, the late print would differ or touch freed memory.
    const std::string text = Printed(*rule);

    // The source's explicit set goes with the source rule; the copy keeps its own.
    rule.reset();
    EXPECT_STREQ(copy.m_pSrcExplicit->GetName(), "r:src");
    EXPECT_EQ(copy.m_pSrcExplicit->m_pParent, &copy);
    EXPECT_EQ(Printed(copy), text);

    // An unbound device group is not carried over.
    CT7Rule empty(&set);
    (void)copy.m_devgroup.SetTarget(nullptr);
    copy.CopyTo(&empty);
    EXPECT_EQ(empty.m_devgroup.GetTarget(), nullptr);
    EXPECT_STREQ(empty.m_devgroup.GetRefName(), "");
}

// The network serves as both source and destination, and the device group as both forward and
// reverse group, so a release that misses one of the two leaves a referrer behind on the shared
// target.
TEST(T7Rule, ReleaseRefsLeavesNoReferrers) {
    CT7RuleSet set;
    CT7NetSet* net = AddNamed<CT7NetSet>(set, "n", &CT7ObjectSet::AddNet);
    CT7ServiceSet* srv = AddNamed<CT7ServiceSet>(set, "s", &CT7ObjectSet::AddService);
    CT7UserSet* user = AddNamed<CT7UserSet>(set, "u", &CT7ObjectSet::AddUser);
    CT7PARP* parp = AddNamedToSet<CT7PARP>(set, "p", &CT7RuleSet::AddPARP);
    CT7DevGroup* group = AddNamedToSet<CT7DevGroup>(set, "g", &CT7RuleSet::AddDevGroup);
    CT7ICMPParam* icmp = AddNamedToSet<CT7ICMPParam>(set, "i", &CT7RuleSet::AddICMPParam);
    CT7TimeParam* time = AddNamedToSet<CT7TimeParam>(set, "t", &CT7RuleSet::AddTimeParam);
    CT7Rule rule(&set);
    (void)rule.SetSrcRef(net);
    (void)rule.SetDstRef(net);
    (void)rule.SetSrvRef(srv);
    (void)rule.SetUserRef(user);
    (void)rule.SetPARPRef(parp);
    (void)rule.SetDevGroupRef(group);
    (void)rule.SetRevDevGroupRef(group);
    (void)rule.SetICMPParamRef(icmp);
    (void)rule.SetTimeParamRef(time);
    rule.ReleaseRefs();
    // The casts are needed because the list in a range loop must have a single element type. The
    // name in the message tells which target still has a referrer.
    for (CT7Obj* target : {static_cast<CT7Obj*>(net), static_cast<CT7Obj*>(srv), static_cast<CT7Obj*>(user),
                           static_cast<CT7Obj*>(parp), static_cast<CT7Obj*>(group), static_cast<CT7Obj*>(icmp),
                           static_cast<CT7Obj*>(time)})
        EXPECT_EQ(target->Referrers().Count(), 0) << target->GetName();
}

TEST(T7Rule, MapRuleDerivesItsDestinationFromTheAction) {
    CT7RuleSet set;
    CT7Rule rule(&set);
    ASSERT_TRUE(rule.Rename("m").IsOk());
    CT7ActionMap map(&set);
    map.m_externalIP.m_addr = 0x0502000A;
    rule.SetAction(&map, 0);
    (void)rule.SetDstByName("elsewhere");
    // AfterParse replaces the destination set by hand: the name "elsewhere" is emptied, and an
    // explicit set with one entry, the external address of the action, takes its place.
    rule.AfterParse();
    auto* destination = dynamic_cast<CT7NetSet*>(rule.m_pDstExplicit);
    ASSERT_NE(destination, nullptr);
    EXPECT_STREQ(destination->GetName(), "m:dst");
    EXPECT_STREQ(rule.m_dst.GetRefName(), "");
    ASSERT_EQ(destination->m_list.Count(), 1);
    EXPECT_EQ(static_cast<CT7NetEntry*>(destination->m_list.GetAt(0))->m_addr, 0x0502000Au);

    // With a mapped connection the destination is its backward set.
    CT7ConnMap mapped(&set);
    ASSERT_TRUE(mapped.Rename("nat2").IsOk());
    CT7ConnBase* stored = set.AddConn(&mapped, 1 << 30, 0);
    ASSERT_NE(stored, nullptr);
    // The change goes through m_pAction, the action held by the rule. Changing the local map
    // instead would not reach it.
    static_cast<CT7ActionMap*>(rule.m_pAction)->SetConnTarget(stored);
    rule.AfterParse();
    // The second call has to remove the explicit set of the first one. The destination now refers
    // to a set inside the connection, so no copy of its own is left in the rule.
    EXPECT_EQ(rule.m_pDstExplicit, nullptr);
    EXPECT_EQ(rule.m_dst.GetTarget(), &static_cast<CT7ConnMap*>(stored)->m_bwd);
}

TEST(T7Rule, ActionQueriesFollowTheConnectionObject) {
    CT7RuleSet set;
    // connType goes into m_connIPType, and -1 leaves the pass action without a connection. The
    // rows show that keeping the client address and translating the source exclude each other
    // here.
    struct Row {
        const char* what;
        int connType;  // -1: none
        int keeps;
        int translates;
    } rows[] = {
        {"pass without connection", -1, 1, 0},
        {"pass with a CLIENT connection", 4, 1, 0},
        {"pass with a PROXY_DYNAMIC connection", 3, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CT7Rule rule(&set);
        CT7ActionPass pass(&set);
        if (row.connType >= 0) {
            // This connection ends with the block, before the action is used, so SetConn with 0
            // must take what it needs and not hold on to the address.
            CT7ConnStd conn(&set);
            conn.m_connIPType = row.connType;
            pass.SetConn(&conn, 0);
        }
        rule.SetAction(&pass, 0);
        EXPECT_EQ(rule.KeepsClientAddress(), row.keeps);
        EXPECT_EQ(rule.TranslatesSource(), row.translates);
        EXPECT_EQ(rule.HasSecondTranslation(), 0);
    }
    CT7Rule rule(&set);
    // A rule without any action answers 0, which differs from a pass action without a connection,
    // where the client address is kept.
    EXPECT_EQ(rule.KeepsClientAddress(), 0);
    CT7ActionLocalRedirect local(&set);
    rule.SetAction(&local, 0);
    EXPECT_EQ(rule.KeepsClientAddress(), 0);
    // A local redirect changes the destination and does not keep the client address, whereas the
    // map action below keeps it and reports a second translation.
    EXPECT_EQ(rule.RedirectsDestination(), 1);
    CT7ActionMap map(&set);
    rule.SetAction(&map, 0);
    EXPECT_EQ(rule.KeepsClientAddress(), 1);
    EXPECT_EQ(rule.HasSecondTranslation(), 1);
}

TEST(T7Rule, ResolveRefsReportsTheUnboundRedirectConnection) {
    CT7RuleSet set;
    CT7Rule rule(&set);
    ASSERT_TRUE(rule.Rename("r").IsOk());
    CT7ActionRedirect redirect(&set);
    (void)redirect.SetConnByName("gone");
    rule.SetAction(&redirect, 0);
    // The set has no connection "gone", so the action holds a bare name. The rule passes the check
    // on to its action, and the message combines the holder's type "Rule" with the action's name
    // "r:action".
    CStatus status = rule.ResolveRefs();
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(JoinedMessages(status), "Rule r:action: Reference to connection object gone is unresolved");
    // Asking the action directly gives code 1, not the code 2 that came from the check through the
    // rule.
    EXPECT_EQ(rule.m_pAction->ResolveConn().Code(), 1);

    // A name that appears later binds on Resolve.
    CT7ConnStd named(&set);
    ASSERT_TRUE(named.Rename("gone").IsOk());
    CT7ConnBase* conn = set.AddConn(&named, 1 << 30, 0);
    (void)rule.SetSrcByName("n");
    // The set is added after the rule asked for "n", so the source is still a bare name at this
    // point and binds during the Resolve call that follows.
    CT7NetSet* net = AddNamed<CT7NetSet>(set, "n", &CT7ObjectSet::AddNet);
    EXPECT_TRUE(rule.Resolve().IsOk());
    EXPECT_EQ(rule.m_src.GetTarget(), net);
    (void)static_cast<CT7ActionRedirect*>(rule.m_pAction)->SetConnRef(conn);
    // With the source bound by Resolve and the connection set directly, no unresolved reference is
    // left to report.
    EXPECT_TRUE(rule.ResolveRefs().IsOk());
}

// The whole model in one rule set, at feature level 14 and converted to 0:
// each reads back to itself byte for byte, and every reference resolves.
TEST(T7Rule, GoldenRuleSetsRoundTripStrictly) {
    const std::string dir = std::string(TABULON_RULES_FIXTURES) + "/ruleset/";
    for (const char* file : {"golden_full.t7", "golden_full_level0.t7"}) {
        SCOPED_TRACE(file);
        // The tool runs as a program of its own, so this covers its reading, printing and exit
        // code together. Both output streams are shown when it fails.
        const testutil::ProgramResult roundtrip =
            testutil::RunProgram({TABULON_T7TOOL, "roundtrip", dir + file, "--strict"});
        EXPECT_EQ(roundtrip.exitCode, 0) << roundtrip.out << roundtrip.err;
        const testutil::ProgramResult check = testutil::RunProgram({TABULON_T7TOOL, "check", dir + file});
        // The whole output must be exactly this one line, so any extra message about an unresolved
        // reference fails the test.
        EXPECT_EQ(check.out, "OK\n");
    }
}

}  // namespace
