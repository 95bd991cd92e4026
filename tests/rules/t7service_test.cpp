// Service objects: port ranges, text format, tables, the detection-set
// conversion between feature levels, descriptions, references, the loop
// check, copies and the member-list diff.

#include "T7SrvTest.h"

#include "transobj7/AppDB.h"
#include "transobj7/t7diff.h"

#include <string>

using namespace t7srvtest;

namespace {

// Builds service objects from text or in memory, runs one operation on them and compares the
// printed text, the status or the fields with expected values. Objects in text pass through Obj,
// Read or ReadAs and come back through Printed. The CT7RuleSet named owner supplies what an object
// looks up outside itself: the feature level that decides which detection set is printed, the
// named sets that references bind to, and the fallback resolver. It is therefore declared before
// the objects that use it. kTcpTags is the base tag list for the TCP, UDP and Other cases, which
// append their own tags after it.
const std::string kTcpTags =
    "\tportLimit={80 443}\n\tsessionTimeout={3600}\n\tbotClientPort={1024}\n\ttopClientPort={65535}\n"
    "\tpluginModule={}\n\townProc={0}\n";

// Keeps the blank the formatter puts in front of each range, so expected strings such as " 80-90
// 443 *" begin with one. An entry without ranges gives an empty string.
std::string Ports(const CT7ServiceEntry& entry) {
    CBasicString text;
    entry.FormatPortLimits(text);
    return text.CStr();
}

// Parses each text into an entry that already holds the range 1-2, then checks status, count and
// formatted text together. Because of that range, a parser that appended instead of replacing
// would show one range too many, in the failing and the empty rows as well.
TEST(SrvObj, PortLimitTable) {
    struct Case {
        const char* text;
        const char* error;      // empty: success
        const char* formatted;  // the ranges kept, formatted
        int count;
    };
    // Blanks, tabs, line ends, commas and semicolons separate ranges, while blanks around a dash
    // stay inside one: "80 - 90 ,443;*" gives 80-90, 443 and *, hence a count of 3. Text made of
    // separators alone is a success with no ranges.
    const Case cases[] = {
        {"80 - 90 ,443;*", "", " 80-90 443 *", 3},
        {"80-", "uncomplete port range found", "", 0},
        {"x80", "illegal character 'x' found", "", 0},
        {"80-x", "illegal character 'x' found", "", 0},
        {"22,80-", "uncomplete port range found", " 22", 1},  // ranges before the error stay
        {"", "", "", 0},
        {" ;, ", "", "", 0},
        {"1-65535", "", " *", 1},
        {"80x\t8080\r\n9000-9001", "", " 80 8080 9000-9001", 3},
        {"90-80", "", " 90-80", 1},  // taken as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CT7ServiceEntryTCP entry;
        entry.AddPortLimit(1, 2);  // emptied first
        const CStatus status = entry.ParsePortLimits(c.text);
        EXPECT_EQ(status.IsOk(), c.error[0] == '\0');
        if (!status.IsOk()) {
            EXPECT_EQ(status.Code(), 2);
            EXPECT_EQ(Message(status), c.error);
        }
        // Count and text are checked outside the failure branch, so a failed parse is also held to
        // what it leaves behind: 0 ranges for "80-", but 1 for "22,80-".
        EXPECT_EQ(entry.m_portLimit.Count(), c.count);
        EXPECT_EQ(Ports(entry), c.formatted);
    }
    // "*" reads as the whole range.
    CT7ServiceEntryTCP all;
    ASSERT_TRUE(all.ParsePortLimits(" *").IsOk());
    // The text "1-65535" formats as "*" too, so the formatted text cannot tell the two apart and
    // the bounds are checked in the fields.
    EXPECT_EQ(all.m_portLimit.GetAt(0).low, 0);
    EXPECT_EQ(all.m_portLimit.GetAt(0).high, 65535);
}

// Reading applies its own defaults for absent tags instead of leaving the constructed values: an
// Echo read without tags has a minDelay of 200, a new one has 10. Making the two agree would
// change the meaning of stored text that omits these tags.
TEST(SrvObj, ReadDefaultsDifferFromConstruction) {
    CT7RuleSet owner;
    // Echo: text defaults 200/1477/20/10 against 10/1480 of a new entry.
    auto echo = ReadAs<CT7ServiceEntryEcho>(Obj("ServiceEntryICMP", "e", ""), &owner);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->m_minDelay, 200);
    EXPECT_EQ(echo->m_maxSize, 1477);
    EXPECT_EQ(echo->m_sessionTimeout, 20);
    EXPECT_EQ(echo->m_balancedTimeout, 10);
    CT7ServiceEntryEcho fresh;
    EXPECT_EQ(fresh.m_minDelay, 10);
    EXPECT_EQ(fresh.m_maxSize, 1480);
    // The text said ServiceEntryICMP, yet the object names and prints itself ServiceEntryEcho. The
    // print test further down reads that second word, so both have to be accepted on input.
    EXPECT_STREQ(echo->GetTypeName(), "ServiceEntryEcho");
    // With a start position of 0, rfind can match at the front alone, which makes this a prefix
    // test.
    EXPECT_EQ(Printed(*echo).rfind("ServiceEntryEcho{\n", 0), 0u);

    // TCP: balancedTimeout 20 and writeTimeout 60 when absent; listingPolicy
    // follows detectPolicy.
    struct Policy {
        const char* tags;
        int listing;
        bool printed;
    };
    // Without its own tag the listing policy becomes 1 for detectPolicy 2 and 0 for detectPolicy
    // 0, and an explicit 0 wins over the derived 1. Printing goes by the detect policy: the third
    // row writes listingPolicy although its value is 0.
    const Policy policies[] = {
        {"\tdetectPolicy={2}\n", 1, true},
        {"\tdetectPolicy={0}\n", 0, false},
        {"\tdetectPolicy={2}\n\tlistingPolicy={0}\n", 0, true},
    };
    for (const Policy& p : policies) {
        SCOPED_TRACE(p.tags);
        auto tcp = ReadAs<CT7ServiceEntryTCP>(Obj("ServiceEntryTCP", "t", kTcpTags + p.tags), &owner);
        ASSERT_NE(tcp, nullptr);
        EXPECT_EQ(tcp->m_balancedTimeout, 20);
        EXPECT_EQ(tcp->m_writeTimeout, 60);
        EXPECT_EQ(tcp->m_listingPolicy, p.listing);
        EXPECT_EQ(Printed(*tcp).find("listingPolicy") != std::string::npos, p.printed);
    }
}

// Leaves out or spoils one thing per row and expects a null object, code 2 and the exact first
// message, so a caller gets no half-read object to deal with.
TEST(SrvObj, RequiredTagsAndRefusedMembers) {
    CT7RuleSet owner;
    struct Case {
        std::string text;
        const char* message;
    };
    // The class word in a message tells which stage of reading failed: a missing sessionTimeout is
    // reported by ServiceEntry, a missing proto by ServiceOther once the common tags were found.
    // The third row lacks sessionTimeout too but reports the bad range, so portLimit has to be
    // parsed first.
    const Case cases[] = {
        {Obj("ServiceEntryTCP", "t", "\tportLimit={80}\n"), "key 'sessionTimeout' not found in ServiceEntry"},
        {Obj("ServiceEntryOther", "o", kTcpTags), "key 'proto' not found in ServiceOther"},
        {Obj("ServiceEntryTCP", "t", "\tportLimit={80-}\n"), "uncomplete port range found"},
        {Obj("ServiceRef", "r", ""), "key 'ref' not found in ServiceRef"},
        {Obj("ServiceSet", "s", ""), "key 'list' not found in ServiceSet"},
        {Obj("ServiceSet", "s", "\tlist={\n" + Obj("FilterEntry", "f", "") + "}\n"),
         "illegal object of type 'FilterEntry' in ServiceSet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 0, so the code 2 expected below has to come from Read.
        CStatus status(0);
        EXPECT_EQ(Read(c.text, &owner, &status), nullptr);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_EQ(FirstMessage(status), c.message);
    }
}

// Compares the print of a first read with the print of a second one, and not with the input,
// because printing has its own form: udpReversedAny={1} goes in plain and comes out with a blank
// before the name.
TEST(SrvObj, EveryEntryClassPrintsWhatItReads) {
    CT7RuleSet owner;
    const std::string texts[] = {
        Obj("ServiceEntryTCP", "t",
            "\tportLimit={ 80-90 443}\n\tsessionTimeout={3600}\n\tbalancedTimeout={30}\n\twriteTimeout={5}\n"
            "\tbotClientPort={1}\n\ttopClientPort={2}\n\townProc={1}\n\tpluginModule={plug}\n\tsrvName={DCERPC:abc}\n"
            "\tsrvText={web}\n\tdetectPolicy={3}\n\tlistingPolicy={0}\n"
            "\tdetectAllowBits={-2147483646,0,0,0,0,0,0,1}\n\twanoptChain={1,2,3,4}\n\twanoptSubChain={5,6,7,8}\n"),
        Obj("ServiceEntryUDP", "u", kTcpTags + "\tudpReversedAny={1}\n"),
        Obj("ServiceEntryOther", "o", kTcpTags + "\tproto={47}\n"),
        Obj("ServiceEntryEcho", "e", "\tsessionTimeout={7}\n\tbalancedTimeout={8}\n\tminDelay={9}\n\tmaxSize={99}\n"),
        Obj("ServiceSet", "s",
            "\tlist={\n" + Obj("ServiceEntryTCP", "t", kTcpTags) + Obj("ServiceRef", "r", "\tref={dns}\n") + "}\n"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::unique_ptr<CT7Obj> first = Read(text, &owner);
        ASSERT_NE(first, nullptr);
        const std::string printed = Printed(*first);
        // Reading the printed form again proves that what the printer writes, blanks before tag
        // names included, is accepted by the reader.
        std::unique_ptr<CT7Obj> second = Read(printed, &owner);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Printed(*second), printed);
    }
    // Tags written with a blank in front, and the negative class word.
    auto tcp = Read(texts[0], &owner);
    const std::string printed = Printed(*tcp);
    EXPECT_NE(printed.find("\tdetectAllowBits={-2147483646,0,0,0,0,0,0,1}\n"), std::string::npos);
    // Words are written as signed numbers: 0x80000002 is 2147483650, and less 2^32 that is
    // -2147483646. The cast relies on texts[0] being a TCP entry.
    EXPECT_EQ(static_cast<CT7ServiceEntry*>(tcp.get())->m_detectAllowBits[0], 0x80000002u);
    EXPECT_NE(Printed(*Read(texts[1], &owner)).find("\t udpReversedAny={1}\n"), std::string::npos);
    EXPECT_NE(Printed(*Read(texts[2], &owner)).find("\t proto={47}\n"), std::string::npos);
    EXPECT_NE(Printed(*Read(texts[3], &owner)).find("\t minDelay={9}\n\t maxSize={99}\n"), std::string::npos);
    // A WAN chain whose first byte is 0 is read but not written.
    auto quiet = ReadAs<CT7ServiceEntryTCP>(
        Obj("ServiceEntryTCP", "t", kTcpTags + "\twanoptChain={0,2}\n\twanoptSubChain={3}\n"), &owner);
    // The second byte shows that the chain was stored even though nothing is printed. The sub
    // chain {3} is missing from the output as well, although its own first byte is not 0.
    EXPECT_EQ(quiet->m_wanoptChain[1], 2);
    EXPECT_EQ(Printed(*quiet).find("wanopt"), std::string::npos);
}

// Detection is kept in two numberings, class bits and application bits. Reading class bits fills
// the application set, printing chooses the set by the owner's level with 14 as the border, and
// ChangeFeatureLevel converts the stored sets themselves.
TEST(SrvObj, DetectionSetFollowsTheFeatureLevel) {
    CT7RuleSet owner;
    // VOIP-SIP: class bit 14 is application bit 13.
    auto entry = ReadAs<CT7ServiceEntryTCP>(
        Obj("ServiceEntryTCP", "t", kTcpTags + "\tdetectPolicy={1}\n\tdetectAllowBits={16384}\n"), &owner);
    ASSERT_NE(entry, nullptr);
    // Bit 14 is 16384 on input. The up table sends 14 to 13, and bit 13 is 8192.
    EXPECT_EQ(entry->m_detectAllowBits2[0], 8192u);
    EXPECT_NE(Printed(*entry).find("\tdetectAllowBits={16384,0,0,0,0,0,0,0}\n"), std::string::npos);
    // Printing asks the owner for the level each time, so the same entry changes its output
    // without being read again or converted.
    owner.m_featureLevel = 14;
    const std::string at14 = Printed(*entry);
    EXPECT_NE(at14.find("\tdetectAllowBits2={8192,0,0,0,0}\n"), std::string::npos);
    EXPECT_EQ(at14.find("detectAllowBits={"), std::string::npos);

    // Read at 14 with only the application set; printed below 14 the class
    // set is derived through the down table (57 -> 72, not back to 62).
    auto newer = ReadAs<CT7ServiceEntryTCP>(
        Obj("ServiceEntryTCP", "n", kTcpTags + "\tdetectAllowBits2={" + std::to_string(1ull << 57) + "}\n"), &owner);
    owner.m_featureLevel = 13;
    // Class words have 32 bits, so bit 72 is bit 8 of word 2, and 1 << 8 is the 256 in third
    // place. Application words have 64 bits, so bit 57 fits into the first one.
    EXPECT_NE(Printed(*newer).find("\tdetectAllowBits={0,0,256,0,0,0,0,0}\n"), std::string::npos);  // bit 72

    // ChangeFeatureLevel both ways; the policy drops to 0 only when the
    // level's set stays empty (up) or when a class set exists (down).
    struct Case {
        int from, to;
        uint32_t classWord0;
        uint64_t appWord0;
        int policy;
        uint32_t wantClass0;
        uint64_t wantApp0;
        int wantPolicy;
    };
    // Conversion adds to the other set and keeps the source set in these rows. In the first, class
    // bit 14 yields application bit 13 and policy 2 stays. In the third, application bit 14 yields
    // class bit 13 and the policy goes to 0. In the fourth, application bit 1 has no class, so the
    // class set stays empty and policy 2 stays.
    const Case cases[] = {
        {13, 14, 1u << 14, 0, 2, 1u << 14, 1u << 13, 2},
        {13, 14, 1u << 1, 0, 2, 1u << 1, 0, 0},  // bit 1 has no application id
        {14, 13, 0, 1u << 14, 2, 1u << 13, 1u << 14, 0},
        {14, 13, 0, 1u << 1, 2, 0, 1u << 1, 2},
        {13, 13, 1u << 14, 0, 2, 1u << 14, 0, 2},
        {13, 14, 0, 0, -1, 0, 0, -1},  // a negative policy stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " " << c.classWord0 << "/" << c.appWord0);
        // No owner is needed here, since ChangeFeatureLevel takes both levels as arguments.
        CT7ServiceEntryUDP udp;
        udp.m_detectAllowBits[0] = c.classWord0;
        udp.m_detectAllowBits2[0] = c.appWord0;
        udp.m_detectPolicy = c.policy;
        udp.ChangeFeatureLevel(c.from, c.to);
        EXPECT_EQ(udp.m_detectAllowBits[0], c.wantClass0);
        EXPECT_EQ(udp.m_detectAllowBits2[0], c.wantApp0);
        EXPECT_EQ(udp.m_detectPolicy, c.wantPolicy);
    }
}

// A set does not simply pass the change on to its members; it first looks at which detection sets
// a member holds. The three entries separate the cases: class bits alone, no bits at first, and
// bits of both kinds.
TEST(SrvObj, SetConvertsOnlyEntriesWithTheOldLevelsSet) {
    CT7RuleSet owner;
    CT7ServiceSet* set = AddSet(owner, "s");
    CT7ServiceEntryTCP* sip = AddTcp(*set, "5060");
    sip->SetDetectBit(14);
    sip->m_detectPolicy = 1;
    CT7ServiceEntryTCP* plain = AddTcp(*set, "80");
    plain->m_detectPolicy = 2;  // no class bits: an entry's own change would reset it
    CT7ServiceEntryTCP* mixed = AddTcp(*set, "81");
    // Class bit 1 has no application id and application bit 40 was set by hand, so this entry
    // holds both sets without either being derived from the other.
    mixed->SetDetectBit(1);
    mixed->SetAppBit(40);
    mixed->m_detectPolicy = 3;
    // Level 0 counts as below 14, so this is a step up and class bits are the source.
    set->ChangeFeatureLevel(0, 14);
    EXPECT_TRUE(sip->TestAppBit(13));
    EXPECT_EQ(sip->m_detectPolicy, 1);
    EXPECT_EQ(plain->m_detectPolicy, 2);
    EXPECT_EQ(mixed->m_detectPolicy, 3);
    set->ChangeFeatureLevel(14, 13);
    EXPECT_EQ(mixed->m_detectPolicy, 3);  // holds class bits: left alone going down
    EXPECT_FALSE(mixed->TestDetectBit(45));
    // With an application bit and no class bit the entry now qualifies for the step down: bit 14
    // becomes class bit 13 and the policy falls from 2 to 0, as in the table for single entries.
    // Levels come from the caller, so the same step can be asked for again.
    plain->SetAppBit(14);
    set->ChangeFeatureLevel(14, 13);
    EXPECT_TRUE(plain->TestDetectBit(13));
    EXPECT_EQ(plain->m_detectPolicy, 0);
}

// The tables are indexed directly by protocol number, class bit or application bit, so a row
// inserted or dropped would shift the ones behind it. The chosen rows lie along the tables to
// catch that.
TEST(SrvObj, TableSpotRows) {
    struct Name {
        const char* const* table;
        int index;
        const char* name;
    };
    // A number without a name holds an empty string and not null, which EXPECT_STREQ would tell
    // apart. Names need not be unique: 38 and 39 share one, so a name cannot be turned back into a
    // number with certainty.
    const Name names[] = {
        {T7IPProtocolNames, 0, "ALLIP"},      {T7IPProtocolNames, 4, "IP-ENCAP"},
        {T7IPProtocolNames, 38, "IDPR-CMT"},  {T7IPProtocolNames, 39, "IDPR-CMT"},
        {T7IPProtocolNames, 47, "GRE"},       {T7IPProtocolNames, 56, ""},
        {T7IPProtocolNames, 89, "OSFPIGP"},   {T7IPProtocolNames, 93, "AX.25"},
        {T7IPProtocolNames, 112, "VRRP"},     {T7IPProtocolNames, 127, ""},
        {T7DetectProtocolNames, 0, "Unknown"}, {T7DetectProtocolNames, 14, "VOIP-SIP"},
        {T7DetectProtocolNames, 195, "VOIP-FICALL"}, {T7DetectProtocolNames, 196, ""},
        {T7DetectProtocolNames, 234, ""},     {T7DetectProtocolNames, 235, "IM-GOOGLE_TALK_FILETRANSFER"},
        {T7DetectProtocolNames, 255, "IM-MSN_AUDIO"},
    };
    for (const Name& n : names) EXPECT_STREQ(n.table[n.index], n.name) << n.index;
    struct Bit {
        const int* table;
        int index;
        int value;
    };
    // A value of 0 means no counterpart, as for class bit 1 and application bit 255. The tables
    // are not inverses of each other: 28 and 229 map to one another, but 62 goes up to 57 and 57
    // comes down to 72.
    const Bit bits[] = {
        {T7DetectBitUpTable, 14, 13},    {T7DetectBitUpTable, 28, 229},  {T7DetectBitUpTable, 62, 57},
        {T7DetectBitUpTable, 210, 185},  {T7DetectBitUpTable, 1, 0},     {T7DetectBitDownTable, 14, 13},
        {T7DetectBitDownTable, 57, 72},  {T7DetectBitDownTable, 156, 187}, {T7DetectBitDownTable, 229, 28},
        {T7DetectBitDownTable, 255, 0},
    };
    for (const Bit& b : bits) EXPECT_EQ(b.table[b.index], b.value) << b.index;
}

TEST(SrvObj, DescriptionsAndKeys) {
    CT7RuleSet owner;
    CT7ServiceSet* dns = AddSet(owner, "dns");
    CT7ServiceEntryTCP tcp(&owner);
    ASSERT_TRUE(tcp.ParsePortLimits("80,443").IsOk());
    CT7ServiceEntryUDP udp(&owner);
    ASSERT_TRUE(udp.ParsePortLimits("53").IsOk());
    udp.m_srvName = "domain";
    udp.m_srvText = "dns";
    CT7ServiceEntryOther gre(&owner), unnamed(&owner);
    gre.m_protocol = 47;
    unnamed.m_protocol = 200;
    CT7ServiceEntryEcho echo(&owner);
    // One reference is bound to the set, the other will have a stored name and no target; the two
    // are described differently.
    CT7ServiceRef bound(&owner, dns), loose(&owner);
    (void)loose.SetRef("gone", nullptr);
    struct Case {
        const CT7Obj* object;
        const char* description;
        const char* key;
    };
    // A key for a port entry is protocol, ports, a blank and the service name, without the label.
    // The UDP key therefore ends in "domain" while its description goes on with "dns", and the
    // keys with an empty name end in the blank.
    const Case cases[] = {
        {&tcp, "TCP  80 443", "TCP  80 443 "},
        {&udp, "UDP  53 domain dns", "UDP  53 domain"},
        {&gre, "GRE", "GRE "},
        {&unnamed, "PROTO-200", "PROTO-200 "},
        {&echo, "ECHO", "ECHO"},
        {&bound, "Ref: dns", "Ref: dns"},
        {&loose, "Ref: <empty>gone", "Ref: <empty>gone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Described(*c.object), c.description);
        EXPECT_STREQ(c.object->GetKey().CStr(), c.key);
    }
    CT7ServiceSet* web = AddSet(owner, "web");
    AddTcp(*web, "80");
    AddRef(*web, "dns");
    // Members are described in list order with " , " between them, and a reference shows its
    // target's name instead of that set's members. The key of a set is its own name, whatever it
    // contains.
    EXPECT_EQ(Described(*web), "TCP  80 , Ref: dns");
    EXPECT_STREQ(web->GetKey().CStr(), "web");
}

// Gives the entry different bits in the two detection sets, so the names in the text reveal which
// set was used: classes 1 and 29 below level 14, applications 2 and 11 from there on.
TEST(SrvObj, DetectPolicyDescription) {
    CT7RuleSet owner;
    CT7ServiceEntryTCP entry(&owner);
    entry.SetDetectBit(0);  // never listed
    entry.SetDetectBit(1);
    entry.SetDetectBit(29);
    entry.SetAppBit(2);
    entry.SetAppBit(11);
    entry.SetAppBit(300);  // no such application
    CT7AppDB apps;
    ASSERT_TRUE(apps.Load(TABULON_RULES_FIXTURES "/appid_basic.csv").IsOk());
    struct Case {
        int level;
        int policy;
        int listing;
        bool withAppDB;
        const char* text;
    };
    // Policies 1, 2 and 3 open with Report, Reset and Drop; listing policy 0 gives "if not" and 1
    // gives "if other than". Application names come from the database, so at level 14 without one
    // the list is empty and "()" remains.
    const Case cases[] = {
        {0, 2, 0, false, " Reset if not (P2P-BITTORRENT STD-FTP )"},
        {13, 1, 1, false, " Report if other than (P2P-BITTORRENT STD-FTP )"},
        {13, 4, 0, false, "P2P-BITTORRENT STD-FTP )"},
        {14, 3, 0, true, " Drop if not (HTTP Proxy IMAP )"},
        {14, 3, 1, false, " Drop if other than ()"},
        {0, 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        owner.m_featureLevel = c.level;
        owner.m_pAppDB = c.withAppDB ? &apps : nullptr;
        entry.m_detectPolicy = c.policy;
        entry.m_listingPolicy = c.listing;
        // Starts with text in it to show that an entry replaces the output, even when policy 0
        // leaves nothing to say.
        CBasicString text("old");
        entry.DescribeDetectPolicy(text);
        EXPECT_STREQ(text.CStr(), c.text);
    }
    // Locals are destroyed in reverse order, so apps goes before the entry and the rule set.
    // Clearing the pointer keeps the owner from holding the address of a destroyed database.
    owner.m_pAppDB = nullptr;
    // Sets and references leave the output alone.
    CT7ServiceSet set(&owner);
    CBasicString text("kept");
    set.DescribeDetectPolicy(text);
    EXPECT_STREQ(text.CStr(), "kept");
}

// Follows one reference from unbound to bound, first through the owner's own services and then
// through its external resolver, and compares the two ways a missing target is reported.
TEST(SrvObj, ReferencesResolveAndReportByLabel) {
    CT7RuleSet owner;
    auto set = ReadAs<CT7ServiceSet>(
        Obj("ServiceSet", "web", "\tlist={\n" + Obj("ServiceRef", "r", "\tref={dns}\n\trefid={1,2,3}\n") + "}\n"),
        &owner);
    ASSERT_NE(set, nullptr);
    // release() gives up the unique_ptr's hold before the rule set takes the object, so the set is
    // not deleted twice.
    CT7ServiceSet* stored = owner.AddService(set.release(), 1 << 30, 1);
    const CStatus unresolved = stored->ResolveRefs();
    EXPECT_EQ(unresolved.Code(), 2);
    EXPECT_EQ(Message(unresolved), "Service web: Reference to service object dns is unresolved");
    // Resolve reports the failed lookup itself with code 6, whereas ResolveRefs names the set
    // holding the reference and uses code 2. Code that tells the two apart by number depends on
    // this.
    const CStatus missing = stored->Resolve();
    EXPECT_EQ(missing.Code(), 6);
    EXPECT_EQ(Message(missing), "service object 'dns' not found");
    // The stored name and id survive for a later resolution.
    EXPECT_NE(Printed(*stored).find("\t\t\trefid={1,2,3}\n"), std::string::npos);

    CT7ServiceSet* dns = AddSet(owner, "dns");
    EXPECT_TRUE(stored->Resolve().IsOk());
    EXPECT_TRUE(stored->ResolveRefs().IsOk());
    // Binding is recorded at both ends: the reference knows its target, and the target lists the
    // reference among its referrers.
    EXPECT_TRUE(dns->Referrers().Contains(stored->GetMember(0)));

    // The external resolver binds what the owner lacks.
    CT7RuleSet other;
    CT7ServiceSet* far = AddSet(other, "far");
    // The lambda captures nothing; the rule set to search reaches it through the context pointer,
    // which has to be set along with the resolver.
    owner.m_resolver = [](CT7Obj*, const char* name, void* context) -> CT7Obj* {
        return static_cast<CT7RuleSet*>(context)->FindService(name);
    };
    owner.m_pResolverContext = &other;
    CT7ServiceRef ref(&owner);
    (void)ref.SetRef("far", nullptr);
    EXPECT_TRUE(ref.Resolve().IsOk());
    EXPECT_EQ(ref.GetTarget(), far);
    (void)ref.SetTarget(nullptr);

    // A loose reference names its holder's type.
    CT7ServiceRef holderless(&owner);
    (void)holderless.SetRef("x", nullptr);
    // Type and label are both empty without a holder, which leaves " : " where the set above gave
    // "Service web: ".
    EXPECT_EQ(Message(holderless.ResolveRefs()), " : Reference to service object x is unresolved");
}

TEST(SrvObj, ReferenceLoopCheck) {
    CT7RuleSet owner;
    CT7ServiceSet* a = AddSet(owner, "a");
    CT7ServiceSet* b = AddSet(owner, "b");
    AddRef(*a, "b");
    AddRef(*b, "a");
    // From a the walk goes to b, whose reference leads back to a. The message names b, the set
    // containing the reference that closes the loop.
    CStatus loop = a->CheckReferenceLoop(a, 0);
    EXPECT_EQ(loop.Code(), 2);
    EXPECT_EQ(Message(loop), "Reference Loop: referenced in b");

    // A chain of 22 sets passes the depth limit.
    CT7RuleSet deep;
    CT7ServiceSet* first = AddSet(deep, "s0");
    // Adds s1 to s22, each referenced by the set before it, so 22 references lie between s0 and
    // s22. The target is added before the reference that names it.
    for (int i = 0; i < 22; ++i) {
        CT7ServiceSet* next = AddSet(deep, ("s" + std::to_string(i + 1)).c_str());
        AddRef(i == 0 ? *first : *deep.FindService(("s" + std::to_string(i)).c_str()), next->GetName());
    }
    // No set in the chain refers to this one, so no loop can be found and depth is the sole reason
    // left for the check to fail.
    CT7ServiceSet outside(&deep);
    loop = first->CheckReferenceLoop(&outside, 0);
    EXPECT_EQ(Message(loop), "depth of 20 exceeded");
    // From s10 the same chain has 12 references left, 22 less 10, and stays within the limit.
    EXPECT_TRUE(deep.FindService("s10")->CheckReferenceLoop(&outside, 0).IsOk());
}

TEST(SrvObj, CopiesAndMemberListDiff) {
    CT7RuleSet first, second;
    AddSet(first, "dns");
    AddSet(second, "dns");
    CT7ServiceSet* web = AddSet(first, "web");
    CT7ServiceEntryTCP* tcp = AddTcp(*web, "80,443", "http");
    tcp->m_srvText = "label";
    tcp->SetAppBit(300);
    tcp->m_wanoptChain[0] = 9;
    AddRef(*web, "dns");

    // Cloning into another rule set binds the copied reference to that owner's "dns", as checked
    // below. A copy still bound to the first set's "dns" would tie the two rule sets together.
    std::unique_ptr<CT7Obj> copy(web->Clone(&second));
    auto* set = copy->AsServiceSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_list.Count(), 2);
    EXPECT_EQ(Printed(*set), Printed(*web));
    // Members are duplicated and not shared: the copy has an entry of its own, whose parent is the
    // copied set.
    EXPECT_NE(set->GetMember(0), tcp);
    EXPECT_EQ(set->GetMember(1)->AsReference()->GetTarget(), second.FindService("dns"));
    EXPECT_EQ(set->GetMember(0)->m_pParent, set);

    // An entry's key text is a cache: a copy keeps its own until GetKey.
    CT7ServiceEntryTCP target;
    target.m_keyText = "stale";
    tcp->CopyTo(&target);
    EXPECT_STREQ(target.m_keyText.CStr(), "stale");
    EXPECT_STREQ(target.GetKey().CStr(), "TCP  80 443 http");

    // Member-list diff: one record in "Match List".
    CT7DiffSection root;
    // The result is 0 for equal lists and 1 for different ones. Null for the section and for both
    // texts asks for the bare answer with nothing recorded.
    EXPECT_EQ(web->DiffProperty(nullptr, set, "list", nullptr, nullptr, 0), 0);
    AddTcp(*set, "22");
    CBasicString mine, theirs;
    EXPECT_EQ(web->DiffProperty(nullptr, set, "list", &mine, &theirs, 0), 1);
    // Passing a section keeps the result at 1 but also hangs a child below root, which holds the
    // changed record and a further section beneath it.
    EXPECT_EQ(web->DiffProperty(&root, set, "list", &mine, &theirs, 0), 1);
    CT7DiffSection* child = root.m_pFirstChild;
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->m_key.CStr(), "Match List");
    ASSERT_GE(child->m_actions.Count(), 1);
    EXPECT_EQ(child->m_actions.GetAt(0).m_kind, T7DiffChanged);
    EXPECT_TRUE(child->m_actions.GetAt(0).m_firstText == "");
    EXPECT_NE(child->m_pFirstChild, nullptr);
    // A missing other side compares with an empty list.
    EXPECT_EQ(web->DiffProperty(nullptr, nullptr, "list", &mine, &theirs, 2), 1);
}

TEST(SrvObj, ParseIntoASetAppends) {
    CT7RuleSet owner;
    CT7ServiceSet set(&owner);
    AddTcp(set, "1");
    T7RegisterTypes();
    mp2map tags;
    CBasicString type;
    CBasicString text(Obj("ServiceSet", "s", "\tlist={\n" + Obj("ServiceEntryTCP", "t", kTcpTags) + "}\n").c_str());
    int pos = 0;
    // Tokenizing fills the tag map and Parse then works from that map, which is how text can be
    // read into an object that exists already.
    ASSERT_TRUE(T7TokenizeObject(text, pos, type, tags).IsOk());
    ASSERT_TRUE(set.Parse(tags).IsOk());
    // The entry added beforehand stays in front of the parsed one, so a caller that wants to
    // replace the members has to empty the list first.
    ASSERT_EQ(set.m_list.Count(), 2);
    EXPECT_EQ(Described(set), "TCP  1 , TCP  80 443");
}

}  // namespace

#include <fstream>
#include <sstream>

namespace {

// Compares the print with the bytes of the file, unlike the test that prints twice. The fixtures
// must therefore be kept in exactly the printer's form, with its tag order and blanks.
TEST(SrvObj, FamilyFixturesPrintAsTheyRead) {
    for (const char* name : {"service.t7", "filter.t7"}) {
        SCOPED_TRACE(name);
        // Binary mode keeps line ends as stored, as the comparison is byte for byte.
        std::ifstream in(std::string(TABULON_RULES_FIXTURES) + "/ruleset/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        // A file that cannot be opened yields empty text. The loop would then not run, and empty
        // output would equal empty input without a failure.
        ASSERT_FALSE(text.empty());
        T7RegisterTypes();
        CT7RuleSet owner;
        CBasicString value(text.c_str());
        std::string printed;
        int pos = 0;
        // T7ReadObject moves pos past the object it read. Skipping the line ends afterwards keeps
        // those at the end of the file from being taken for one more object.
        while (pos < value.Length()) {
            CT7Obj* raw = nullptr;
            ASSERT_TRUE(T7ReadObject(value, pos, raw, &owner).IsOk());
            std::unique_ptr<CT7Obj> object(raw);
            printed += Printed(*object);
            while (pos < value.Length() && value.CStr()[pos] == '\n') ++pos;
        }
        EXPECT_EQ(printed, text);
    }
}

}  // namespace
