// Proxy-ARP objects, device groups and the text form of the parameter
// references: addresses and names, the bounded exception list, device
// matching, the iface_group_ conversion, copies and the diff.

#include "T7ObjTest.h"

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using t7objtest::Printed;
using t7objtest::ReadInto;

// Wraps tag lines in a complete PARP block. The name is always x, so a test that later sees an
// address as the name knows that reading addr replaced it. The caller's tags must each end in a
// newline, because the closing brace follows them directly.
std::string Parp(const std::string& tags) { return "PARP{\n\tname={x}\n\tcomment={}\n" + tags + "}\n"; }

// ---- addresses and names ------------------------------------------------------

TEST(Parp, SetAddressNamesTheObjectAfterItsAddress) {
    struct Case {
        const char* text;
        const char* name;  // the new name, or the error message
        // False for a refused text. The name then holds the error message, and the last two fields
        // are not compared.
        bool ok;
        int hostBits;
        int count;
    } const cases[] = {
        {"10.0.0.1+1", "10.0.0.1-2", true, 0, 1},
        {"10.0.0.1+4", "10.0.0.1-5", true, 0, 4},
        {"10.0.0.250+10", "10.0.0.250+10", true, 0, 10},
        {"10.0.0.250-255", "10.0.0.250-255", true, 0, 5},
        {"10.0.0.1/8", "10.0.0.1/8", true, 8, -1},  // not masked
        {"10.0.0.1/40", "10.0.0.1/40", true, 40, -1},
        {"10.0.0.1", "10.0.0.1", true, 0, -1},
        {"10.0.0.1+0", "illegal IP-Addr+Num expression: 10.0.0.1+0", false, 0, 0},
        {"10.0.0.5-3", "illegal IP-Addr+Num expression: 10.0.0.5-3", false, 0, 0},
        {"10.0.0.5-300", "illegal IP-Addr+Num expression: 10.0.0.5-300", false, 0, 0},
        {"10.0.0.1/-1", "illegal IP-Addr/Mask expression: 10.0.0.1/-1", false, 0, 0},
        {"10.0.0.1/x", "10.0.0.1", true, 0, -1},
        {"300.0.0.1", "illegal IP-Addr/Mask expression: 300.0.0.1", false, 0, 0},
        {"1.2.3", "illegal IP-Addr expression: 1.2.3", false, 0, 0},
        {"", "illegal IP-Addr expression: ", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CT7RuleSet set;
        CT7PARP parp(&set);
        // A known earlier name is needed to show that a refused address leaves the object's name
        // alone.
        ASSERT_TRUE(parp.Rename("old").IsOk());
        const CStatus status = parp.SetAddress(c.text);
        if (!c.ok) {
            EXPECT_EQ(status.Code(), 2);
            EXPECT_EQ(t7objtest::NewestMessage(status), c.name);
            EXPECT_STREQ(parp.GetName(), "old");
            continue;
        }
        ASSERT_TRUE(status.IsOk()) << t7objtest::NewestMessage(status);
        EXPECT_STREQ(parp.GetName(), c.name);
        EXPECT_EQ(parp.m_hostBits, c.hostBits);
        EXPECT_EQ(parp.m_count, c.count);
    }
}

// ---- text form ------------------------------------------------------------------

TEST(Parp, ReadsDefaultsAndPrintsOnlyWhatDiffers) {
    // With only addr given, each other field shows its default. The printed form still carries
    // standalone and device at their defaults, but leaves out sendARP, routeDev and the lists. The
    // address is printed in its normalized form, so +4 comes back as -5.
    CT7PARP parp;
    ASSERT_TRUE(ReadInto(parp, Parp("\taddr={10.0.0.1+4}\n")).IsOk());
    EXPECT_STREQ(parp.GetName(), "10.0.0.1-5");
    EXPECT_EQ(parp.m_standalone, 0);
    EXPECT_EQ(parp.m_sendARP, 1);
    EXPECT_STREQ(parp.m_device.CStr(), "match");
    EXPECT_TRUE(parp.m_routeDev.IsEmpty());
    EXPECT_EQ(parp.m_srcCount, -1);
    EXPECT_EQ(Printed(parp),
              "PARP{\n\tname={10.0.0.1-5}\n\treadOnly={0}\n\torigin={}\n\tglobal={0}\n\tcomment={}\n"
              "\taddr={10.0.0.1-5}\n\tstandalone={0}\n\tdevice={match}\n}\n");

    // The doubled comma in adddevice makes an empty item, which the reader drops, so the list is
    // printed as eth3,eth4. sendARP={0} is printed because it differs from the default of 1.
    const std::string full = Parp(
        "\taddr={10.0.0.0/8}\n\tsrc={192.168.0.0/8}\n\tstandalone={1}\n\tsendARP={0}\n\tdevice={eth1}\n"
        "\trouteDev={eth2}\n\tadddevice={eth3,,eth4}\n\texceptlist={10.0.0.7,10.0.0.20-30}\n");
    CT7PARP rich;
    ASSERT_TRUE(ReadInto(rich, full).IsOk());
    const std::string printed = Printed(rich);
    EXPECT_NE(printed.find("\taddr={10.0.0.0/8}\n\tsrc={192.168.0.0/8}\n\tstandalone={1}\n\tsendARP={0}\n"
                           "\tdevice={eth1}\n\trouteDev={eth2}\n\tadddevice={eth3,eth4}\n"
                           "\texceptlist={10.0.0.7,10.0.0.20-30}\n"),
              std::string::npos)
        << printed;
    // What was printed reads back to the same text.
    CT7PARP again;
    // The second reading is compared with the printed text and not with the input, since the first
    // reading has already dropped the empty device item.
    ASSERT_TRUE(ReadInto(again, printed).IsOk());
    EXPECT_EQ(Printed(again), printed);
}

TEST(Parp, ExceptionsAreBoundedAndInvalidItemsSkipped) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += (i > 1 ? "," : "") + std::string("10.0.1.") + std::to_string(i);
    struct Case {
        const char* label;
        std::string tags;
        int count;
        // A null pointer means that only the count is checked. A single exception is printed as
        // except, even when it was read from exceptlist; two or more use exceptlist.
        const char* printed;  // the exception line, or "" for none
    } const cases[] = {
        {"bad middle item", "\texceptlist={10.0.0.7,nonsense,10.0.0.9}\n", 2, "\texceptlist={10.0.0.7,10.0.0.9}\n"},
        {"one valid left", "\texceptlist={nonsense,10.0.0.9}\n", 1, "\texcept={10.0.0.9}\n"},
        {"twenty items", "\texceptlist={" + twenty + "}\n", 16, nullptr},
        {"except", "\texcept={10.0.0.3}\n", 1, "\texcept={10.0.0.3}\n"},
        {"except zero", "\texcept={0.0.0.0}\n", 0, ""},
        {"except unreadable", "\texcept={nonsense}\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CT7PARP parp;
        ASSERT_TRUE(ReadInto(parp, Parp("\taddr={10.0.0.1}\n" + c.tags)).IsOk());
        EXPECT_EQ(parp.m_exceptCount, c.count);
        const std::string printed = Printed(parp);
        if (c.printed == nullptr) continue;
        // "except" is also the start of "exceptlist", so this one search rules out both tags.
        if (*c.printed == '\0')
            EXPECT_EQ(printed.find("except"), std::string::npos);
        else
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    CT7PARP parp;
    ASSERT_TRUE(ReadInto(parp, Parp("\taddr={10.0.0.1}\n\texceptlist={" + twenty + "}\n")).IsOk());
    CBasicString last;
    parp.FormatExcept(15, last);
    EXPECT_STREQ(last.CStr(), "10.0.1.16");
    parp.FormatExcept(16, last);
    EXPECT_STREQ(last.CStr(), "");
    EXPECT_EQ(t7objtest::NewestMessage(parp.SetExcept(16, "10.0.0.1")), "Index out of bounds");
}

TEST(Parp, ErrorsOfTheReader) {
    CT7PARP noAddr;
    // addr is a required tag, and the error names both the key and the class.
    const CStatus missing = ReadInto(noAddr, Parp(""));
    EXPECT_EQ(missing.Code(), 2);
    EXPECT_EQ(t7objtest::NewestMessage(missing), "key 'addr' not found in CT7PARP");

    // A bad address is the answer, but the other tags are still read.
    CT7PARP bad;
    const CStatus status = ReadInto(bad, Parp("\taddr={10.0.0.1+0}\n\tdevice={eth5}\n"));
    EXPECT_EQ(t7objtest::NewestMessage(status), "illegal IP-Addr+Num expression: 10.0.0.1+0");
    EXPECT_STREQ(bad.m_device.CStr(), "eth5");
}

TEST(Parp, CopyCarriesEveryField) {
    CT7RuleSet first, second;
    CT7PARP parp(&first);
    // The copies are compared by their printed text, and default values such as sendARP 1 are not
    // printed. The tags therefore carry values that do show up in the output.
    ASSERT_TRUE(ReadInto(parp, Parp("\taddr={10.0.0.0/8}\n\tsrc={1.2.3.4}\n\tsendARP={0}\n\tdevice={eth1}\n"
                                    "\trouteDev={r}\n\tadddevice={a,b}\n\texceptlist={10.0.0.2,10.0.0.3+300}\n"))
                    .IsOk());
    // The clone is made for a different rule set but is not added to it, so the test owns and
    // deletes it.
    std::unique_ptr<CT7Obj> copy(parp.Clone(&second));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Printed(*copy), Printed(parp));
    // The target's own added devices are replaced, not extended.
    auto* target = copy->AsPARP();
    // The clone already holds a and b. Appending them again would give four devices, so a count of
    // 2 proves the replacement.
    parp.CopyTo(target);
    EXPECT_EQ(target->m_adddevice.Count(), 2);
}

// ---- device groups --------------------------------------------------------------

TEST(DevGroup, MatchDeviceTable) {
    // The member "match" accepts a device equal to the second one: eth1 with eth1 matches, eth1
    // with eth2 does not. Without a second device only listed names count, which is why "match"
    // still matches a device of that very name. "any" accepts every device tried here, an empty
    // list none, and a blank separates members as a comma does.
    struct Case {
        const char* members;
        const char* device;
        const char* second;
        int expected;
    } const cases[] = {
        {"eth0,match", "eth1", "eth1", 1}, {"eth0,match", "eth1", "eth2", 0}, {"eth0,match", "eth0", nullptr, 1},
        {"eth0,match", "eth1", nullptr, 0}, {"any", "ppp9", nullptr, 1},      {"", "eth0", "eth0", 0},
        {"eth0 eth1", "eth1", nullptr, 1},  {"match", "match", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.members) + " / " + c.device);
        CT7DevGroup group;
        ASSERT_TRUE(ReadInto(group, std::string("DevGroup{\n\tname={g}\n\tcomment={}\n\tlist={") + c.members + "}\n}\n")
                        .IsOk());
        EXPECT_EQ(group.MatchDevice(c.device, c.second, 0), c.expected);
        EXPECT_EQ(group.m_usage, -1);  // no time: no counting
    }

    CT7RuleSet set;
    // The group is handed to the set below and is not deleted here.
    auto* group = new CT7DevGroup(&set);
    ASSERT_TRUE(group->Rename("lan").IsOk());
    (void)group->m_list.Add("eth0");
    ASSERT_EQ(set.AddDevGroup(group, 0, 1), group);
    CT7DevGroupRef ref(&set);
    // A reference without a target answers 0, even for a device that the group in its set would
    // match.
    EXPECT_EQ(ref.MatchDevice("eth0", nullptr, 5), 0);  // unbound
    ASSERT_TRUE(ref.SetRef("lan", nullptr).IsOk());
    // A new group's counter stands at -1, as the table above shows. Starting from 0 makes one
    // counted match read as 1. The call passes a time other than 0, which is what turns counting
    // on, and that time is stored as the last usage.
    group->m_usage = 0;
    EXPECT_EQ(ref.MatchDevice("eth0", nullptr, 1234), 1);
    EXPECT_EQ(group->m_usage, 1);
    EXPECT_EQ(group->m_lastUsage, 1234);
}

TEST(DevGroup, TextAndTSeriesForms) {
    CT7DevGroup group;
    const std::string text = "DevGroup{\n\tname={lan}\n\tcomment={}\n\tlist={eth0 ,\teth1}\n}\n";
    ASSERT_TRUE(ReadInto(group, text).IsOk());
    EXPECT_NE(Printed(group).find("\tlist={eth0,eth1}\n"), std::string::npos);
    ASSERT_TRUE(ReadInto(group, text).IsOk());  // a second read appends
    // Two members from each reading. Code that wants to replace the list has to empty it before
    // reading again.
    EXPECT_EQ(group.m_list.Count(), 4);

    CT7DevGroup empty;
    // The list tag must be present, but it may be empty, and an empty list is printed again so
    // that the text stays readable.
    EXPECT_EQ(ReadInto(empty, "DevGroup{\n\tname={e}\n\tcomment={}\n}\n").Code(), 2);
    ASSERT_TRUE(ReadInto(empty, "DevGroup{\n\tname={e}\n\tcomment={}\n\tlist={}\n}\n").IsOk());
    EXPECT_NE(Printed(empty).find("\tlist={}\n"), std::string::npos);

    CT7RuleSet set;
    auto* lan = new CT7DevGroup(&set);
    ASSERT_TRUE(lan->Rename("lan").IsOk());
    (void)lan->m_list.Add("eth0");
    (void)lan->m_list.Add("eth1");
    ASSERT_TRUE(lan->SetComment("inside").IsOk());
    ASSERT_EQ(set.AddDevGroup(lan, 0, 1), lan);
    // This reference exists only to be counted: it is the 1 expected in iface_group_refcount
    // below.
    CT7DevGroupRef user(&set);
    (void)user.SetTarget(lan);
    mp2map vars;
    // The index 3 becomes part of each variable's key, so the lookups and the conversion back must
    // use the same 3.
    ASSERT_TRUE(lan->ConvertToVfw(vars, 3).IsOk());
    struct Row {
        const char* variable;
        const char* value;
    } const rows[] = {
        {"iface_group_name", "lan"},        {"iface_group_desc", "inside"}, {"iface_group_readonly", "yes"},
        {"iface_group_refcount", "1"},      {"iface_group_ifaces", "eth0,eth1"},
    };
    for (const auto& row : rows) {
        const mp2mapNode* node = vars.Find(T7VfwExportKey(row.variable, 3));
        ASSERT_NE(node, nullptr) << row.variable;
        EXPECT_STREQ(node->GetValue().CStr(), row.value) << row.variable;
    }

    mp2map imported;
    // Exported and imported variables use different keys, so the map has to be translated before
    // ConvertFromVfw can find its values.
    T7VfwExportToImportKeys(vars, imported);
    CT7DevGroup back;
    ASSERT_TRUE(back.ConvertFromVfw(imported, 3).IsOk());
    EXPECT_STREQ(back.GetComment(), "inside");
    EXPECT_EQ(back.m_list.Count(), 2);
    EXPECT_STREQ(back.m_list.GetAt(1).CStr(), "eth1");

    // Text that could not be written back safely is refused.
    mp2map unbalanced;
    (void)unbalanced.Add(T7VfwImportKey("iface_group_ifaces", 0), "eth0,{eth1");
    // Written out as list={eth0,{eth1}, the inner brace would take the closing one and leave the
    // block open.
    CT7DevGroup refused;
    EXPECT_EQ(refused.ConvertFromVfw(unbalanced, 0).Code(), 2);
}

// ---- the references' text form --------------------------------------------------

TEST(ParamRefs, PrintAndReadTheirStoredNames) {
    struct Case {
        const char* type;
        const char* missingMessage;
    } const cases[] = {
        {"PARPRef", "key 'ref' not found in PARPRef"},
        {"DevGroupRef", "key 'ref' not found in DevGroupRef"},
        {"ICMPParamRef", "key 'ref' not found in ICMPParamRef"},
        {"TimeParamRef", "key 'ref' not found in TimeParamRef"},
    };
    // T7CreateObject finds a class by its type word, so the types have to be registered first.
    T7RegisterTypes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CT7RuleSet set;
        std::unique_ptr<CT7Obj> ref(T7CreateObject(c.type, &set));
        ASSERT_NE(ref, nullptr);
        // The block is left open so that each reading can add its own tags and the closing brace.
        const std::string head = std::string(c.type) + "{\n\tname={r}\n\tcomment={}\n";
        // A name not defined (yet) is kept, printed and copied.
        ASSERT_TRUE(ReadInto(*ref, head + "\tref={later}\n\trefid={1,2,3}\n}\n").IsOk());
        // The object is held as a CT7Obj, and the cast reaches its reference side. A type without
        // that interface would throw here and fail the test.
        auto& iface = dynamic_cast<CT7RefInterface&>(*ref);
        EXPECT_EQ(iface.GetTarget(), nullptr);
        EXPECT_STREQ(iface.GetRefName(), "later");
        const std::string printed = Printed(*ref);
        EXPECT_NE(printed.find("\tref={later}\n\trefid={1,2,3}\n"), std::string::npos) << printed;
        std::unique_ptr<CT7Obj> copy(ref->Clone(&set));
        EXPECT_STREQ(dynamic_cast<CT7RefInterface&>(*copy).GetRefName(), "later");

        // The object still holds "later" from the first reading, yet the missing tag is an error:
        // an earlier name does not stand in for it.
        const CStatus missing = ReadInto(*ref, head + "}\n");
        EXPECT_EQ(missing.Code(), 2);
        EXPECT_EQ(t7objtest::NewestMessage(missing), c.missingMessage);
    }

    // The time reference reports what stays unbound; the others do not.
    CT7RuleSet set;
    CT7Rule rule(&set);
    CT7TimeParamRef time(&set);
    // The parent supplies the word "Rule" in the message, while r1 is the reference's own name.
    // Without a parent that word is missing and the message starts with a blank.
    time.m_pParent = &rule;
    ASSERT_TRUE(time.Rename("r1").IsOk());
    // With no name stored there is nothing to resolve, so this succeeds.
    EXPECT_TRUE(time.ResolveRefs().IsOk());
    // SetRef answers 6 for an undefined name but still keeps it, and that is what ResolveRefs
    // reports afterwards.
    EXPECT_EQ(time.SetRef("office", nullptr).Code(), 6);
    EXPECT_EQ(t7objtest::NewestMessage(time.ResolveRefs()), "Rule r1: Reference to time object office is unresolved");
    time.m_pParent = nullptr;
    EXPECT_EQ(t7objtest::NewestMessage(time.ResolveRefs()), " r1: Reference to time object office is unresolved");
    CT7PARPRef parp(&set);
    EXPECT_EQ(parp.SetRef("nowhere", nullptr).Code(), 6);
    EXPECT_TRUE(parp.ResolveRefs().IsOk());
}

// ---- diff -----------------------------------------------------------------------

TEST(Parp, DiffRecordsChangedTags) {
    // Both objects take their name from the same address, so the device is the only difference
    // left to find.
    CT7PARP a;
    CT7PARP b;
    ASSERT_TRUE(ReadInto(a, Parp("\taddr={10.0.0.1}\n\tdevice={eth0}\n")).IsOk());
    ASSERT_TRUE(ReadInto(b, Parp("\taddr={10.0.0.1}\n\tdevice={eth1}\n")).IsOk());
    // Without a section to fill, Diff only answers whether the objects differ. With one, it gives
    // the same answer and also records the changes.
    EXPECT_EQ(a.Diff(nullptr, &b, 0), 1);
    CT7DiffSection root;
    EXPECT_EQ(a.Diff(&root, &b, 0), 1);
    ASSERT_NE(root.m_pFirstChild, nullptr);
    EXPECT_STREQ(root.m_pFirstChild->m_key.CStr(), "device");
    // No sibling follows, so the unchanged address left no record.
    EXPECT_EQ(root.m_pFirstChild->m_pNext, nullptr);
    ASSERT_EQ(root.m_pFirstChild->m_actions.Count(), 1);
    const CT7DiffAction& record = root.m_pFirstChild->m_actions.GetAt(0);
    EXPECT_EQ(record.m_kind, T7DiffChanged);
    EXPECT_STREQ(record.m_firstText.CStr(), "eth0");
    EXPECT_STREQ(record.m_secondText.CStr(), "eth1");

    CT7DevGroup g1;
    CT7DevGroup g2;
    ASSERT_TRUE(ReadInto(g1, "DevGroup{\n\tname={g}\n\tcomment={}\n\tlist={eth0}\n}\n").IsOk());
    ASSERT_TRUE(ReadInto(g2, "DevGroup{\n\tname={g}\n\tcomment={}\n\tlist={eth0}\n}\n").IsOk());
    EXPECT_EQ(g1.Diff(nullptr, &g2, 0), 0);
}

}  // namespace

namespace {

// Every object of the family fixture reads and prints back byte for byte.
TEST(Parp, FamilyFixtureReadsAndPrintsBackUnchanged) {
    T7RegisterTypes();
    // Binary mode keeps line ends as they are, which the byte comparison at the end depends on.
    std::ifstream in(std::string(TABULON_RULES_FIXTURES) + "/ruleset/addrobjects.t7", std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string fixture = buffer.str();
    ASSERT_FALSE(fixture.empty());
    const CBasicString text(fixture.c_str());
    CT7RuleSet set;
    std::string printed;
    int pos = 0;
    int objects = 0;
    // T7ReadObject moves pos past the object it read, so each round continues where the last one
    // stopped.
    while (pos < text.Length()) {
        while (pos < text.Length() && (text.CStr()[pos] == '\n' || text.CStr()[pos] == ' ')) ++pos;
        if (pos >= text.Length()) break;
        CT7Obj* object = nullptr;
        const CStatus status = T7ReadObject(text, pos, object, &set);
        ASSERT_TRUE(status.IsOk()) << t7objtest::NewestMessage(status) << " at " << pos;
        // Owns the object for as long as no set has taken it, so types not added below are deleted
        // at the end of the round.
        std::unique_ptr<CT7Obj> owned(object);
        CBasicString out;
        object->Print(out, 0, 1);
        printed += out.CStr();
        ++objects;
        // Later references find the objects read before them.
        if (CT7PARP* parp = object->AsPARP()) {
            // Ownership is given up before the set receives the object; otherwise both would
            // delete it.
            owned.release();
            ASSERT_EQ(set.AddPARP(parp, 1 << 30, 1), parp);
        } else if (CT7DevGroup* group = object->AsDevGroup()) {
            owned.release();
            ASSERT_EQ(set.AddDevGroup(group, 1 << 30, 1), group);
        }
    }
    EXPECT_EQ(objects, 10);
    // Blanks and newlines between objects are skipped and not printed, so the fixture must hold
    // nothing beyond what Print writes.
    EXPECT_EQ(printed, fixture);
}

}  // namespace
