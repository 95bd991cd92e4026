// The object text format: tokenizer, readers, base Parse and Print.

#include "T7ObjTest.h"

#include "rules/T7Probe.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

// Renders the map as "key=value;" pairs in the map's own order. That is not the order of the text:
// the first tokenizer case has name before comment and yields "comment=x|y;name=a;".
std::string Tags(const mp2map& tags) {
    std::string out;
    // StepForward takes a non-const node, hence the const_cast; the loop itself changes nothing in
    // the map.
    for (auto* node = static_cast<const mp2mapNode*>(tags.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(tags.StepForward(const_cast<mp2mapNode*>(node), 1)))
        out += std::string(node->GetKey().CStr()) + "=" + node->GetValue().CStr() + ";";
    return out;
}

using t7objtest::MessageChain;

// Each row gets a fresh type, tag map and order list, so a failing row shows exactly what the
// tokenizer had stored before it gave up.
TEST(T7Text, TokenizerTable) {
    struct Case {
        const char* text;
        int start;
        int code;
        const char* message;  // newest message on failure
        const char* type;
        const char* tags;
        int end;  // position afterwards; -1: not checked
    };
    // Ends are offsets into the whole text. "X{a={1}}" is 8 characters long, so the row starting
    // at 8 reads Y and ends at 16. "X{a={}}}" ends at 7, leaving the surplus brace unread. A
    // missing brace at the very end is tolerated for the object but not for a value: "b={open}" is
    // kept, while "b={open" fails with code 2.
    const Case cases[] = {
        {"X {name={a}comment={x|y}}", 0, 0, "", "X", "comment=x|y;name=a;", 25},
        {"  Type = {\r\n\t name = { a{b}c }\n}\n", 0, 0, "", "Type", "name=a{b}c;", 32},
        {"X{ name={a} name={b} }", 0, 0, "", "X", "name=b;", 22},
        {"X{v={ \t\r\n }}", 0, 0, "", "X", "v=;", 12},
        {"X{a={1}", 0, 0, "", "X", "a=1;", 7},               // closing brace missing at the end
        {"X{a={1}   ", 0, 0, "", "X", "a=1;", 10},           // trailing white space only
        {"X{", 0, 0, "", "X", "", 2},
        {"X{a={1}}Y{b={2}}", 8, 0, "", "Y", "b=2;", 16},
        {"X{a={1}b={open}", 0, 0, "", "X", "a=1;b=open;", -1},
        {"X{a={1}b={open", 0, 2, "unbalanced brackets found", "X", "a=1;", -1},
        {"{", 0, 2, "No object type found", "", "", -1},
        {" = \t{a={1}}", 0, 2, "No object type found", "", "", -1},
        {"no brace at all", 0, 2, "No opening bracket for object found", "", "", -1},
        {"X{a={1} trailing", 0, 2, "No opening bracket for tag found: X{a={1} trailing", "X", "a=1;", -1},
        {"X{}", 0, 0, "", "X", "", 3},
        {"X{a={}}}", 0, 0, "", "X", "a=;", 7},
        {"X{ }z={1}", 0, 0, "", "X", "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBasicString text(c.text), type;
        mp2map tags;
        mp2list order;
        int pos = c.start;
        // pos is both input and output: it says where to start reading and afterwards stands
        // behind what was read, which lets back-to-back objects be read in a loop.
        const CStatus status = T7TokenizeObject(text, pos, type, tags, &order);
        EXPECT_EQ(status.Code(), c.code);
        if (c.code != 0) {
            EXPECT_STREQ(status.Text().CStr(), c.message);
        }
        // Type and tags are compared on failure too. A text that breaks at its second tag still
        // leaves type X and a=1 behind, so a caller must go by the status, not by whether the map
        // is empty.
        EXPECT_STREQ(type.CStr(), c.type);
        EXPECT_EQ(Tags(tags), c.tags);
        if (c.end >= 0) {
            EXPECT_EQ(pos, c.end);
        }
    }
}

TEST(T7Text, TokenizerKeepsTagOrderAndQuotesAtMost200Bytes) {
    CBasicString text("X{b={1}a={2}b={3}}"), type;
    mp2map tags;
    mp2list order;
    // Leftovers from an earlier use are planted in both containers; the count of 3 and the exact
    // tag string below hold only if the tokenizer empties them first.
    order.Add("stale");
    tags["stale"] = "x";
    int pos = 0;
    ASSERT_TRUE(T7TokenizeObject(text, pos, type, tags, &order).IsOk());
    // The order list records each occurrence, so the repeated b appears twice (b, a, b), whereas
    // the map keeps one b with the later value 3.
    ASSERT_EQ(order.Count(), 3);
    EXPECT_STREQ(order.GetAt(0).CStr(), "b");
    EXPECT_STREQ(order.GetAt(1).CStr(), "a");
    EXPECT_STREQ(order.GetAt(2).CStr(), "b");
    EXPECT_EQ(Tags(tags), "a=2;b=3;");

    // The text is 508 characters long, 8 before the run of q. The message quotes the first 200,
    // that is those 8 and 192 q, and then appends "...".
    const std::string longText = "X{a={1} " + std::string(500, 'q');
    text = longText.c_str();
    pos = 0;
    const CStatus status = T7TokenizeObject(text, pos, type, tags);
    EXPECT_EQ(status.Text().CStr(), "No opening bracket for tag found: " + longText.substr(0, 200) + "...");
}

TEST(T7Text, TextEndsAtAZeroByte) {
    // A value cut short at the zero byte would not balance; the object is
    // read as if the text ended there.
    CBasicString text, type;
    // The literal has 15 written characters, the zero byte among them; the count of 16 also takes
    // in its terminator. Passing a length is what gets the bytes behind the zero into the string.
    text.Assign("X{a={1\0}}b={2}}", 0, 16);
    // Without this check the test could pass for the wrong reason, with a string that had itself
    // been cut at the zero byte.
    ASSERT_EQ(text.Length(), 16);
    mp2map tags;
    int pos = 0;
    EXPECT_STREQ(T7TokenizeObject(text, pos, type, tags).Text().CStr(), "unbalanced brackets found");
    text.Assign("X{a={1}\0b={2}}", 0, 15);
    pos = 0;
    ASSERT_TRUE(T7TokenizeObject(text, pos, type, tags).IsOk());
    EXPECT_EQ(Tags(tags), "a=1;");
    // The position stops at index 7, on the zero byte, and not at the string length of 15. A loop
    // that runs until pos reaches Length() must therefore not count on getting there.
    EXPECT_EQ(pos, 7);
}

TEST(T7Text, RandomTextNeverStallsOrCrashes) {
    // The fixed seed makes the 3000 inputs the same in each run, so a failure can be reproduced.
    std::mt19937 random(36);
    const char alphabet[] = "{}{}= ab\n|\t";
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const int length = static_cast<int>(random() % 40);
        // The alphabet leans towards braces to reach the nesting paths often. Subtracting 1 from
        // sizeof keeps the literal's terminating zero out of the choice.
        for (int i = 0; i < length; ++i) input += alphabet[random() % (sizeof alphabet - 1)];
        CBasicString text(input.c_str()), type;
        mp2map tags;
        int pos = 0;
        while (pos < text.Length()) {
            const int before = pos;
            // An error is a legitimate result for random text and ends the round; only successful
            // calls have to meet the two position checks.
            if (!T7TokenizeObject(text, pos, type, tags).IsOk()) break;
            // Success must consume at least one character. If it did not, this loop, and any
            // caller reading object after object the same way, would spin forever.
            ASSERT_GT(pos, before) << input;
            ASSERT_LE(pos, text.Length()) << input;
        }
    }
}

// The reader looks types up by name, so Probe has to be registered before the first test that
// reads one. The suite-level hook does this once for all tests of the fixture.
class T7Reader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { T7RegisterProbe(); }
};

TEST_F(T7Reader, BaseTagsReadAndPrintBack) {
    // The values use separators other than those printed: a blank in rgb and semicolons in oid
    // both come out as commas. The missing third colour part reads as 0, and the bar in the
    // comment becomes a line break in memory.
    const CBasicString text("Probe {name={a}comment={x|y}rgb={1 2}oid={5;6;7}readOnly={1}origin={o}global={-2}}");
    int pos = 0;
    CT7Obj* raw = nullptr;
    ASSERT_TRUE(T7ReadObject(text, pos, raw, nullptr).IsOk());
    // The reader hands out a raw pointer that the caller owns, so it is wrapped before any further
    // check can leave the test.
    std::unique_ptr<CT7Obj> object(raw);
    EXPECT_EQ(pos, text.Length());
    EXPECT_STREQ(object->GetName(), "a");
    EXPECT_STREQ(object->GetComment(), "x\r\ny");
    int r, g, b;
    object->GetRGB(r, g, b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(object->HasOid(5, 6, 7));
    EXPECT_EQ(object->m_usage, -1);

    // The old content must vanish: PrintTo replaces the string. The tags come out in a fixed
    // order, with oid ahead of rgb and comment last, whatever order they were read in.
    CBasicString printed("junk");
    object->PrintTo(printed, 1, 1);
    EXPECT_STREQ(printed.CStr(),
                 "\tProbe{\n"
                 "\t\tname={a}\n"
                 "\t\toid={5,6,7}\n"
                 "\t\trgb={1,2,0}\n"
                 "\t\treadOnly={1}\n"
                 "\t\torigin={o}\n"
                 "\t\tglobal={-2}\n"
                 "\t\tcomment={x|y}\n"
                 "\t}\n");
}

TEST_F(T7Reader, FreshObjectPrintsNoOidOrColourAndLineFeedsBecomeBars) {
    CT7Probe object;
    ASSERT_TRUE(object.Rename("n").IsOk());
    ASSERT_TRUE(object.SetComment("one\r\ntwo\nthree").IsOk());
    object.m_oid[0] = 1;
    object.m_oid[1] = 2;  // incomplete: not written
    CBasicString out;
    // With 0 as the last argument the type name and the braces are left out and only the tag lines
    // appear, still indented by one tab.
    object.Print(out, 0, 0);
    EXPECT_STREQ(out.CStr(), "\tname={n}\n\treadOnly={0}\n\torigin={}\n\tglobal={0}\n\tcomment={one|two|three}\n");
}

TEST_F(T7Reader, RgbAndOidSplitting) {
    struct Case {
        const char* rgb;
        int expected[3];
    };
    // Adjacent separators count as one, so "1,,2" gives 1, 2, 0. A part that is no number still
    // takes its place as 0, a fourth part is dropped, and a number too large for an int is held at
    // 2147483647.
    const Case cases[] = {{"1,,2", {1, 2, 0}}, {" 7 ; 8 , 9 ,10", {7, 8, 9}}, {"", {0, 0, 0}}, {"x,3", {0, 3, 0}},
                          {"99999999999,-5", {2147483647, -5, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgb);
        CT7Probe object;
        mp2map tags;
        // Name and comment are mandatory tags; without them Parse would fail before the colour
        // could be looked at.
        tags["name"] = "n";
        tags["comment"] = "";
        tags["rgb"] = c.rgb;
        ASSERT_TRUE(object.Parse(tags).IsOk());
        int r, g, b;
        object.GetRGB(r, g, b);
        EXPECT_EQ(r, c.expected[0]);
        EXPECT_EQ(g, c.expected[1]);
        EXPECT_EQ(b, c.expected[2]);
    }
}

bool WritesUsage(const CT7RuleSet*) { return true; }

TEST_F(T7Reader, UsageIsWrittenOnlyWhenTheOwnerAsksAndLastUsageKeeps64Bits) {
    CT7RuleSet owner;
    CT7Probe object(&owner);
    ASSERT_TRUE(object.Rename("n").IsOk());
    object.m_usage = 3;
    // The value is beyond 2147483647, so a 32-bit step anywhere in printing or reading would
    // change it.
    object.m_lastUsage = 4102444800LL;  // 2100-01-01
    CBasicString out;
    object.Print(out, 0, 0);
    EXPECT_EQ(std::string(out.CStr()).find("usage"), std::string::npos);

    // The query is shared by the whole process. It is put back before the expectations below, and
    // no ASSERT lies in between that could return early and leave it set for later tests.
    T7SetWriteUsageQuery(WritesUsage);
    out = "";
    object.Print(out, 0, 1);
    // A count of 0 suppresses the usage lines even while the query answers yes.
    object.m_usage = 0;
    CBasicString unused;
    object.Print(unused, 0, 0);
    T7SetWriteUsageQuery(T7RuleSetWritesUsage);
    EXPECT_NE(std::string(out.CStr()).find("\tusage={3}\n\tlusage={4102444800}\n}\n"), std::string::npos);
    // Searching for "usage" also rules out "lusage", which contains it.
    EXPECT_EQ(std::string(unused.CStr()).find("usage"), std::string::npos);

    int pos = 0;
    // The copy has no owner and the query is already restored, so reading the usage tags depends
    // on neither.
    CT7Probe copy;
    ASSERT_TRUE(T7ReadTypedObject(out, pos, &copy).IsOk());
    EXPECT_EQ(copy.m_usage, 3);
    EXPECT_EQ(copy.m_lastUsage, 4102444800LL);
}

TEST_F(T7Reader, ReaderErrorsAndPositions) {
    struct Case {
        const char* text;
        int start;
        int code;
        const char* messages;
    };
    // A bad start position gives code 7, bad content code 2. The first text is 25 characters long,
    // so 25 is already one past its last character. Errors in nested objects are wrapped on the
    // way out: the chain runs from the outer object through the zero-based member index to the
    // actual cause.
    const Case cases[] = {
        {"Probe{name={a}comment={}}", 25, 7, "invalid starting pos=25"},
        {"Probe{name={a}comment={}}", -1, 7, "invalid starting pos=-1"},
        {"", 0, 7, "invalid starting pos=0"},
        {"Nothing{name={a}comment={}}", 0, 2, "object of type 'Nothing' does not exist"},
        {"ConnRef{name={a}comment={}}", 0, 2, "object of type 'ConnRef' does not exist"},
        {"Probe{name={a}}", 0, 2, "can't create object Probe 'a' /  key 'comment' not found in Object"},
        {"Probe{comment={}}", 0, 2, "can't create object Probe '' /  key 'name' not found in Object"},
        {"Probe{name={a}comment={}members={Probe{name={b}}}}", 0, 2,
         "can't create object Probe 'a' / member 0 of a / can't create object Probe 'b' /  key 'comment' not found in Object"},
        {"Probe{name={a}comment={}members={Nothing{}}}", 0, 2,
         "can't create object Probe 'a' / member 0 of a / object of type 'Nothing' does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBasicString text(c.text);
        int pos = c.start;
        CT7Obj* object = reinterpret_cast<CT7Obj*>(&pos);  // must be overwritten
        const CStatus status = T7ReadObject(text, pos, object, nullptr);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(MessageChain(status), c.messages);
        EXPECT_EQ(object, nullptr);  // nothing handed out (ASan reports a leak otherwise)
    }
}

TEST_F(T7Reader, DynTypeFallsBackToTheLeadingType) {
    // The first object names an unknown dynType and falls back to its leading type Probe. In the
    // second the leading type Other is of no use, and dynType decides.
    const CBasicString text("Probe{dynType={NoSuchClass}name={d}comment={}}Other{dynType={Probe}name={e}comment={}}");
    int pos = 0;
    CT7Obj* raw = nullptr;
    ASSERT_TRUE(T7ReadObject(text, pos, raw, nullptr).IsOk());
    std::unique_ptr<CT7Obj> first(raw);
    EXPECT_STREQ(first->GetName(), "d");
    // Two objects back to back: the position is just past the first.
    ASSERT_TRUE(T7ReadObject(text, pos, raw, nullptr).IsOk());
    std::unique_ptr<CT7Obj> second(raw);
    EXPECT_STREQ(second->GetName(), "e");
    EXPECT_STREQ(second->GetTypeName(), "Probe");
    EXPECT_EQ(pos, text.Length());
}

TEST_F(T7Reader, TypedReadChecksTheTypeName) {
    const CBasicString text("Probe{name={a}comment={}} Probes{name={b}comment={}}");
    CT7Probe object;
    int pos = 0;
    ASSERT_TRUE(T7ReadTypedObject(text, pos, &object).IsOk());
    EXPECT_STREQ(object.GetName(), "a");
    // The type names must match as a whole; "Probes" merely begins with "Probe". The position in
    // the message is the end of the object just read: 25 characters, a blank and 26 more make 52.
    const CStatus status = T7ReadTypedObject(text, pos, &object);
    EXPECT_EQ(status.Code(), 7);
    EXPECT_STREQ(status.Text().CStr(), "(pos=52) type mismatch Probes!=Probe");
    // The type is compared before anything is stored, so the target keeps its earlier content.
    EXPECT_STREQ(object.GetName(), "a");
    pos = text.Length();
    EXPECT_EQ(T7ReadTypedObject(text, pos, &object).Code(), 7);
}

// Builds depth Probe objects, each inside the members value of the one before; the innermost has
// an empty list. Each "}}" closes one members value and its object.
std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "Probe{name={n" + std::to_string(i) + "}comment={}members={";
    for (int i = 0; i < depth; ++i) text += "}}";
    return text;
}

TEST_F(T7Reader, NestingIsBounded) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The limit is tested on both sides, at kT7MaxNesting and one above. Plain braces inside a
    // comment are bounded as well: 100 pairs pass, 10000 do not.
    const Case cases[] = {
        {Nested(1), true},
        {Nested(kT7MaxNesting), true},
        {Nested(kT7MaxNesting + 1), false},
        {Nested(10000), false},
        {"Probe{name={n}comment={" + std::string(100, '{') + std::string(100, '}') + "}}", true},
        {"Probe{name={n}comment={" + std::string(10000, '{') + std::string(10000, '}') + "}}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        CBasicString text(c.text.c_str());
        int pos = 0;
        CT7Obj* raw = nullptr;
        const CStatus status = T7ReadObject(text, pos, raw, nullptr);
        std::unique_ptr<CT7Obj> object(raw);
        EXPECT_EQ(status.IsOk(), c.ok) << MessageChain(status);
        if (!c.ok) {
            EXPECT_EQ(status.Code(), 2);
            // The whole chain is searched because the depth error may arise far inside and be
            // wrapped by the enclosing objects' messages.
            EXPECT_NE(MessageChain(status).find("object nesting too deep (pos="), std::string::npos);
        }
    }
    // The deepest accepted text prints back the same way it reads.
    CBasicString text(Nested(3).c_str());
    int pos = 0;
    CT7Obj* raw = nullptr;
    ASSERT_TRUE(T7ReadObject(text, pos, raw, nullptr).IsOk());
    std::unique_ptr<CT7Obj> object(raw);
    CBasicString printed;
    object->Print(printed, 0, 1);
    pos = 0;
    ASSERT_TRUE(T7ReadObject(printed, pos, raw, nullptr).IsOk());
    std::unique_ptr<CT7Obj> again(raw);
    CBasicString reprinted;
    again->Print(reprinted, 0, 1);
    // Print, read and print again must give the same text. The search below is for a substring, so
    // it asks for at least four tabs before the innermost name.
    EXPECT_STREQ(printed.CStr(), reprinted.CStr());
    EXPECT_NE(std::string(printed.CStr()).find("\t\t\t\tname={n2}\n"), std::string::npos);
}

TEST(T7Values, BalancedValuesAndRefusals) {
    struct Case {
        const char* value;
        bool balanced;
    };
    // Equal counts are not enough: "}{" fails because it closes before it opens. "x}name={y" would
    // end its own value when printed and be read back as an additional tag.
    const Case cases[] = {{"", true},       {"plain", true}, {"a{b}c", true}, {"{{}}{}", true},
                          {"}{", false},    {"x}", false},   {"{x", false},   {"x}name={y", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(T7ValueIsBalanced(c.value), c.balanced);
        const CStatus status = T7CheckValue(c.value, "comment");
        EXPECT_EQ(status.IsOk(), c.balanced);
        if (!c.balanced) {
            EXPECT_EQ(status.Code(), 2);
            EXPECT_STREQ(status.Text().CStr(), "unbalanced brackets in value of comment");
        }
        CT7Probe object;
        ASSERT_TRUE(object.Rename("old").IsOk());
        EXPECT_EQ(object.Rename(c.value).IsOk(), c.balanced);
        // A refused name leaves the old one in place, so a failed Rename needs no undoing.
        EXPECT_STREQ(object.GetName(), c.balanced ? c.value : "old");
    }
}

TEST(T7Values, WriteIndent) {
    CBasicString out("x");
    T7WriteIndent(out, 0, '\t');
    T7WriteIndent(out, -3, '\t');
    EXPECT_STREQ(out.CStr(), "x");
    // Indents are appended, not assigned: the leading x and 130 tabs make 131 characters, with the
    // last tab at index 130.
    T7WriteIndent(out, 130, '\t');
    EXPECT_EQ(out.Length(), 131);
    EXPECT_EQ(out.CStr()[130], '\t');
}

}  // namespace
