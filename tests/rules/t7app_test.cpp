// Application objects, content and agent policies: text form, resolution in
// a rule set built in code, matching, copies, descriptions and the imports.

#include "T7ObjTest.h"

#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The types are registered once before the first test of the suite, so no test depends on another
// one having run.
class T7App : public ::testing::Test {
protected:
    static void SetUpTestSuite() { T7RegisterTypes(); }
};

// The caller owns the object returned and must release it before handing it to a rule set. The
// pointer starts as null, so a refused text yields an empty result, and result then tells why. A
// reference whose target is not found yet does not make the read fail.
std::unique_ptr<CT7Obj> Read(const std::string& text, CT7RuleSet* owner, CStatus* result = nullptr) {
    CBasicString source(text.c_str());
    int pos = 0;
    CT7Obj* object = nullptr;
    CStatus status = T7ReadObject(source, pos, object, owner);
    if (result != nullptr) *result = status;
    return std::unique_ptr<CT7Obj>(object);
}

// Every message of a status, newest first.
std::string Messages(const CStatus& status) {
    // An error inside a nested object can sit below newer entries, so tests search this joined
    // text instead of looking at one message. Entries without a message are skipped.
    std::string text;
    for (const CStatusEntry* entry = status.Newest(); entry != nullptr; entry = entry->next)
        if (entry->message != nullptr) text += std::string(entry->message->CStr()) + "; ";
    return text;
}

using t7objtest::Described;

std::string Printed(const CT7Obj& object) { return t7objtest::PrintedTo(object); }

// The value of one tag line of printed text (from "tag={" to the line's "}").
std::string TagValue(const std::string& text, const std::string& tag) {
    // The tab in front keeps "list" from matching the end of "cidlist" or "neglist". The first hit
    // counts.
    const size_t at = text.find("\t" + tag + "={");
    if (at == std::string::npos) return "<absent>";
    // Skips the tab, the tag and the two characters "={": for "list" that is 4 + 3 = 7. The value
    // ends at the next closing brace, so this suits plain values and not tags that hold nested
    // objects.
    const size_t begin = at + tag.size() + 3;
    return text.substr(begin, text.find('}', begin) - begin);
}

// The add method is passed as a member pointer, so one helper serves applications, contents and
// agent policies, and T follows from it. The name is set before the object goes in, because
// lookups by name depend on it. Afterwards the set owns the object and the pointer returned is
// just for access.
template <typename T>
T* AddSet(CT7RuleSet& set, const char* name, T* (CT7ObjectSet::*add)(T*, int, int)) {
    auto* object = new T(&set);
    EXPECT_TRUE(object->Rename(name).IsOk());
    EXPECT_EQ((set.*add)(object, 1 << 30, 1), object);
    return object;
}

// Builds the text of one object. tags must bring its own leading tabs and line ends, and nested
// objects are made by placing the result of one call inside a list tag of another. Nothing is
// escaped, which lets tests write broken texts.
std::string Obj(const char* type, const char* name, const std::string& tags) {
    return std::string(type) + "{\n\tname={" + name + "}\n\tcomment={}\n" + tags + "}\n";
}

TEST_F(T7App, ListOfTwentyIdsPrintsOnTwoLinesAndReadsBack) {
    CT7AppList list;
    // Twenty ids are enough to force a line break: sixteen go on the first line, and the rest
    // follow after a tab and a blank. The reader has to skip that white space to give the same
    // numbers back.
    for (int id = 1; id <= 20; ++id) list.m_ids.Add(id * 10);
    const std::string text = Printed(list);
    const std::string value = TagValue(text, "list");
    EXPECT_EQ(value, "10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,\n\t170,180,190,200");
    auto back = Read(text, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->AsAppList()->m_ids.Count(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back->AsAppList()->m_ids.GetAt(i), (i + 1) * 10);
    EXPECT_EQ(Printed(*back), text);

    // An empty list leaves out the tag altogether instead of writing an empty value.
    CT7AppList empty;
    EXPECT_EQ(TagValue(Printed(empty), "list"), "<absent>");
}

// Ids go in after the index given; -1 or an index outside the list appends.
TEST_F(T7App, IdsInsertedAfterAnIndexKeepTheirPlaceInTheText) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> adds;  // id, index
        const char* list;
    };
    // The index names the entry to insert after, so {20, 0} puts 20 between 10 and 30. Inserting
    // after the last index gives the same result as appending.
    const std::vector<Case> cases = {
        {"appended", {{10, -1}, {20, -1}, {30, -1}}, "10,20,30"},
        {"after the first", {{10, -1}, {30, -1}, {20, 0}}, "10,20,30"},
        {"after the last", {{10, -1}, {20, -1}, {30, 1}}, "10,20,30"},
        {"index beyond the end appends", {{10, -1}, {20, 7}}, "10,20"},
        {"other negative index appends", {{10, -1}, {20, -4}}, "10,20"},
        {"into an empty list", {{10, 3}}, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CT7AppList list;
        for (const auto& [id, index] : c.adds) ASSERT_NE(list.m_ids.Add(id, index), nullptr);
        EXPECT_EQ(TagValue(Printed(list), "list"), c.list);
        // The content ids of a policy entry are the same list.
        CT7ContentPolicyEntry entry;
        for (const auto& [id, index] : c.adds) ASSERT_NE(entry.m_contentIds.Add(id, index), nullptr);
        EXPECT_EQ(TagValue(Printed(entry), "cidlist"), c.list);
    }
}

TEST_F(T7App, FilterMasksReadPrintAndMatch) {
    // The text has none of the three mask tags, which reads as zero masks. Zero masks are still
    // printed, unlike an empty id list.
    auto bare = Read(Obj("AppFilter", "f", ""), nullptr);
    ASSERT_NE(bare, nullptr);
    const std::string text = Printed(*bare);
    for (const char* tag : {"cat", "sev", "prop"}) EXPECT_EQ(TagValue(text, tag), "0") << tag;
    CT7AppFilter* filter = bare->AsAppFilter();
    // A mask of 0 sets no condition, so the bare filter accepts any application, even with no ids
    // given.
    EXPECT_EQ(filter->MatchApp(nullptr, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Described(*filter), "All-Apps");

    // -1 is read as no mask at all, not as all bits set, so this filter tests the risk and nothing
    // else.
    auto minus = Read(Obj("AppFilter", "m", "\tcat={-1}\n\tsev={2}\n"), nullptr);
    EXPECT_EQ(minus->AsAppFilter()->m_categoryMask, 0u);
    EXPECT_EQ(minus->AsAppFilter()->m_riskMask, 2u);

    struct Case {
        uint32_t cat, risk, prop;
        int category, riskLevel;
        uint32_t properties;
        int counting;
        int expected;
    };
    // Category and risk are numbers that select bit n - 1: category 3 is bit 2, value 4, and
    // category 32 is the top bit. Properties are already bits and need one in common with the
    // mask, so 6 accepts 4 and refuses 8.
    const Case cases[] = {
        {4, 0, 0, 3, 0, 0, 0, 1},      // mask 4 is category 3
        {4, 0, 0, 2, 0, 0, 0, 0},
        {4, 0, 0, 4, 0, 0, 0, 0},
        {4, 0, 0, 0, 0, 0, 0, 0},      // category 0 never passes a set mask
        {0, 2, 0, 5, 2, 0, 0, 1},      // risk mask 2 is risk 2
        {0, 2, 0, 5, 1, 0, 0, 0},
        {0, 0, 6, 0, 0, 4, 0, 1},      // properties share a bit
        {0, 0, 6, 0, 0, 8, 0, 0},
        {0x80000000u, 0, 0, 32, 0, 0, 0, 1},
        {0, 0, 0, 3, 1, 1, 1, 0},      // the counting road answers 0
    };
    for (const Case& c : cases) {
        CT7AppFilter f;
        f.m_categoryMask = c.cat;
        f.m_riskMask = c.risk;
        f.m_propertiesMask = c.prop;
        EXPECT_EQ(f.MatchApp(nullptr, 0, c.category, c.riskLevel, c.properties, c.counting, 0), c.expected)
            << c.cat << "/" << c.risk << "/" << c.prop << " against " << c.category;
    }

    // 0x5 has bits 0 and 2 set, hence categories 1 and 3, and 0x8 is bit 3, hence risk 4. 0x1004
    // sets the two property bits that are named in the text.
    CT7AppFilter described;
    described.m_categoryMask = 0x5;
    described.m_riskMask = 0x8;
    described.m_propertiesMask = 0x1004;
    EXPECT_EQ(Described(described), " Cat:" + std::string(T7AppCategoryName(1)) + " Cat:" + T7AppCategoryName(3) +
                                        " Risk:4 Prop:Encrypted Prop:SaaS / IaaS");
}

TEST_F(T7App, ReferencesBindLaterThroughTheResolutionPassOrReportTheName) {
    CT7RuleSet set;
    // Read while the set is still empty, so none of the three references can bind yet. r1 and the
    // custom reference get their targets below, r2 does not.
    auto outer = Read(Obj("AppSet", "outer",
                          "\tlist={\n" + Obj("AppRef", "r1", "\tref={later}\n") + Obj("AppRef", "r2", "\tref={nowhere}\n") +
                              "}\n\tneglist={\n" + Obj("CustomAppRef", "c", "\tref={77}\n") + "}\n"),
                      &set);
    ASSERT_NE(outer, nullptr);
    // release() passes ownership to the rule set, and stored is the access pointer from here on.
    CT7AppSet* stored = set.AddApp(outer.release()->AsAppSet(), 1 << 30, 1);
    CT7AppRef* later = stored->m_list.GetAt(0)->AsAppRef();
    // An unbound reference has no target but keeps its name, which the later pass looks up.
    EXPECT_EQ(later->GetTarget(), nullptr);
    EXPECT_STREQ(later->GetRefName(), "later");

    CT7AppSet* target = AddSet(set, "later", &CT7ObjectSet::AddApp);
    auto* custom = new CT7CustomApp(&set);
    // Custom applications are referenced by number, so this id and not a name must match the 77 in
    // the text.
    custom->m_info.m_nId = 77;
    ASSERT_EQ(set.AddCustomApp(custom, 1), custom);

    // A name that cannot be found does not stop the pass: the negative member after it is still
    // bound, and the failure is reported as code 6 once the others are done.
    CStatus status = stored->Resolve();
    EXPECT_EQ(later->GetTarget(), target);
    EXPECT_EQ(stored->m_neglist.GetAt(0)->AsCustomAppRef()->m_pTarget, custom);
    EXPECT_EQ(status.Code(), 6);
    EXPECT_STREQ(status.Text().CStr(), "app object 'nowhere' not found");

    // The external resolver supplies names the rule set does not hold; an
    // object of the wrong class binds nothing.
    CT7RuleSet other;
    CT7AppSet* outside = AddSet(other, "nowhere", &CT7ObjectSet::AddApp);
    // The lambda captures nothing and so converts to a plain function pointer. The set to search
    // comes through the context, and null means that the name is unknown here too.
    set.m_resolver = [](CT7Obj*, const char* name, void* context) -> CT7Obj* {
        auto* source = static_cast<CT7RuleSet*>(context);
        return std::string(name) == "nowhere" ? static_cast<CT7Obj*>(source->FindApp(name)) : nullptr;
    };
    set.m_pResolverContext = &other;
    EXPECT_TRUE(stored->Resolve().IsOk());
    EXPECT_EQ(stored->m_list.GetAt(1)->AsAppRef()->GetTarget(), outside);

    // Neither the rule set nor the resolver knows id 5, so the reference stays unbound and its
    // description shows <empty> before the id.
    CT7CustomAppRef missing(&set);
    (void)missing.SetRef(5);
    CStatus unbound = missing.Resolve();
    EXPECT_EQ(unbound.Code(), 6);
    EXPECT_STREQ(unbound.Text().CStr(), "custom app object '5' not found");
    EXPECT_EQ(Described(missing), "Ref: <empty>-5");
    // other is declared after set and therefore destroyed first. Dropping the resolver and
    // clearing set here ends the use of its objects while they still exist.
    set.m_resolver = nullptr;
    set.Clear();
}

TEST_F(T7App, BindingByIdAfterARenameFlagsTheOwnerAndReportsTheKind) {
    CT7RuleSet set;
    CT7AppSet* target = AddSet(set, "new name", &CT7ObjectSet::AddApp);
    // The same three numbers as refid in the text read below. They identify the target after its
    // name has changed.
    target->m_oid[0] = 1, target->m_oid[1] = 2, target->m_oid[2] = 3;
    std::vector<std::string> calls;
    // The callback captures nothing, so it reaches the vector through the context pointer that is
    // passed after it.
    set.SetRenameCallback(
        [](const char* kind, const char* wanted, const char* current, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(kind) + ":" + wanted + "->" + current);
        },
        &calls);
    // No object is called "old name", so the binding must come from refid. The target is already
    // in the set, so it happens during the read, without a separate Resolve.
    auto ref = Read(Obj("AppRef", "r", "\tref={old name}\n\trefid={1,2,3}\n"), &set);
    ASSERT_NE(ref, nullptr);
    CT7AppRef* app = ref->AsAppRef();
    EXPECT_EQ(app->GetTarget(), target);
    // The reference takes over the target's current name, so the next print writes "new name" and
    // the old one is gone from the text.
    EXPECT_STREQ(app->GetRefName(), "new name");
    // Tells the owner that its contents no longer agree with the text they were read from.
    EXPECT_EQ(set.m_rebound, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "app:old name->new name");
    EXPECT_EQ(TagValue(Printed(*app), "ref"), "new name");
    EXPECT_EQ(TagValue(Printed(*app), "refid"), "1,2,3");

    // A reference without its ref tag is an error of the text itself, so no object results. This
    // differs from a name that is merely not found.
    CStatus missing(0);
    auto noRef = Read(Obj("ProtoRef", "p", ""), &set, &missing);
    EXPECT_EQ(noRef, nullptr);
    EXPECT_NE(Messages(missing).find("key 'ref' not found in ProtoRef"), std::string::npos);
}

TEST_F(T7App, SetsMatchWithNegativeMembersFirstAndCountOnTheCountingRoad) {
    CT7RuleSet set;
    CT7AppSet* apps = AddSet(set, "apps", &CT7ObjectSet::AddApp);
    // Id 11 is in both lists on purpose, to show that the negative side wins over the positive
    // one. Id 10 is just positive, and 12 is in neither.
    CT7AppList positive(&set);
    positive.m_ids.Add(10);
    positive.m_ids.Add(11);
    CT7AppList negative(&set);
    negative.m_ids.Add(11);
    (void)apps->AddMember(&positive, 0, 0);
    (void)apps->AddNegMember(&negative, 0, 0);
    CT7AppFilter all(&set);
    // Two members that both cover id 10, the id list and the empty filter, so that counting can be
    // told apart from stopping at the first match.
    CT7AppSet* second = AddSet(set, "second", &CT7ObjectSet::AddApp);
    (void)second->AddMember(&positive, 0, 0);
    (void)second->AddMember(&all, 1, 0);
    CT7AppRef ref(&set, apps);

    struct Case {
        CT7AppBase* object;
        int32_t id;
        int counting;
        int expected;
    };
    // A reference answers as its target does. With counting on the answer is 0 even for id 10,
    // which otherwise matches.
    const Case cases[] = {
        {apps, 10, 0, 1}, {apps, 11, 0, 0}, {apps, 12, 0, 0}, {&ref, 10, 0, 1},
        {&ref, 11, 0, 0}, {&ref, 10, 1, 0}, {apps, 10, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->MatchApp(&c.id, 1, 0, 0, 0, c.counting, 0), c.expected)
            << c.object->GetTypeName() << " id " << c.id << " counting " << c.counting;

    // Counting: every covering positive member counts once, negatives do not reject.
    const int32_t id = 10;
    // The last argument becomes m_lastUsage. Both members cover the id, so this one call adds 2 to
    // the usage although it returns 0.
    EXPECT_EQ(second->MatchApp(&id, 1, 1, 0, 0, 1, 500), 0);
    EXPECT_EQ(second->m_usage, 2);
    EXPECT_EQ(second->m_lastUsage, 500);
    const int32_t negated = 11;
    // The count goes to the set behind the reference. The negative list does not hold back id 11
    // here. The result is 1 because the counting rows in the table above passed 0 as their last
    // argument and so added nothing.
    EXPECT_EQ(ref.MatchApp(&negated, 1, 0, 0, 0, 1, 600), 0);
    EXPECT_EQ(apps->m_usage, 1);
    // With 0 as the last argument the call leaves the counters as they are, so the usage stays at
    // 2.
    EXPECT_EQ(second->MatchApp(&id, 1, 1, 0, 0, 1, 0), 0);
    EXPECT_EQ(second->m_usage, 2);
    EXPECT_EQ(Described(*apps), "10,11 NOT 11");
    set.Clear();
}

TEST_F(T7App, CustomApplicationLineRoundTripsAndCopiesThroughIt) {
    CT7CustomApp app;
    ASSERT_TRUE(app.SetAppName("My App").IsOk());
    app.m_info.m_nId = 30001;
    app.m_info.m_nParentId = 5003;
    // The printed line has these two in reverse: its third field is m_nFourth and its fourth is
    // m_nThird, which gives 30001|5003|3|1.
    app.m_info.m_nThird = 1;
    app.m_info.m_nFourth = 3;
    app.m_info.m_nCategory = 4;
    app.m_info.m_strRelations = "Other:3";
    // A line break inside the description would break up the one-line form, so it is written as a
    // backslash and an n and turned back into CR LF on reading.
    app.m_info.m_strDescription = "first\r\nsecond";
    app.m_attributes.Add("cn", "example.com");
    app.m_attributes.Add("sectioninfo", "");
    app.m_basedOn = 5003;
    const std::string text = Printed(app);
    EXPECT_EQ(TagValue(text, "app"), "30001|5003|3|1|0|0|My App|4|0|0|Other:3|first\\nsecond|0|0||0|");
    // Attributes are joined as key:value with a bar between them, and an empty value keeps its
    // colon.
    EXPECT_EQ(TagValue(text, "custom"), "cn:example.com|sectioninfo:");
    EXPECT_EQ(TagValue(text, "basedApp"), "5003");

    auto back = Read(text, nullptr);
    ASSERT_NE(back, nullptr);
    CT7CustomApp* read = back->AsCustomApp();
    EXPECT_STREQ(read->m_info.m_strDescription.CStr(), "first\r\nsecond");
    EXPECT_STREQ(read->m_info.m_strName.CStr(), "My App");
    EXPECT_EQ(Printed(*read), text);

    // The copy has no owner and belongs to the caller. Comparing its print with the original
    // covers fields that are not checked one by one.
    std::unique_ptr<CT7Obj> copy(app.Clone(nullptr));
    EXPECT_EQ(copy->AsCustomApp()->AppId(), 30001);
    EXPECT_STREQ(copy->AsCustomApp()->m_info.m_strRelations.CStr(), "Other:3");
    EXPECT_EQ(Printed(*copy), text);

    // The bar separates the fields, the brace closes the tag and a line break ends the line. A
    // name with one of them could not be read back, so it is refused with code 2.
    for (const char* bad : {"a|b", "}x={", "line\nbreak"}) EXPECT_EQ(app.SetAppName(bad).Code(), 2) << bad;
}

// Attributes are written in key order, so any key may open the written value
// and any value may close it, where reading it back drops blanks and line breaks.
TEST_F(T7App, CustomAttributesWithBlanksAtTheirEndsReadBackAsWritten) {
    struct Case {
        const char* custom;
        const char* written;
    };
    // The blanks go when the text is first read, before sorting: "\t0key" becomes "0key" and moves
    // ahead of "cn". A key that consists of blanks alone is empty afterwards, and its attribute is
    // dropped.
    const Case cases[] = {
        {"cn:a|\t0key:v", "0key:v|cn:a"},
        {"b:y\t|a:x", "a:x|b:y"},
        {"cn:a|\t:v", "cn:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.custom);
        auto first = Read(Obj("CustomApp", "c", std::string("\tcustom={") + c.custom + "}\n"), nullptr);
        ASSERT_NE(first, nullptr);
        const std::string once = Printed(*first);
        EXPECT_EQ(TagValue(once, "custom"), c.written);
        auto second = Read(once, nullptr);
        ASSERT_NE(second, nullptr);
        // A second round must change nothing. If a blank survived the first read, it could end up
        // at the edge of the value and be lost here.
        EXPECT_EQ(Printed(*second), once);
    }
}

TEST_F(T7App, ContentAndAgentPoliciesReadAndPrint) {
    auto bareEntry = Read(Obj("ContentPolicyEntry", "e", ""), nullptr);
    ASSERT_NE(bareEntry, nullptr);
    std::string text = Printed(*bareEntry);
    // 12 is the length of "\tcomment={}\n", so the comparison covers everything after the comment.
    // An entry without tags prints its action as 1 and no other tag.
    EXPECT_EQ(text.substr(text.find("\tcomment={}\n") + 12), "\taction={1}\n}\n");
    // A shape id of 0 is a value and gets printed. The unset state must differ from it, since the
    // bare entry above leaves the tag out.
    bareEntry->AsContentPolicyEntry()->m_shapeId = 0;
    EXPECT_EQ(TagValue(Printed(*bareEntry), "shapeid"), "0");

    // Ids and file names accept blanks, tabs and commas between the entries, mixed as here.
    auto ids = Read(Obj("ContentPolicyEntry", "e", "\tcidlist={1 2,3}\n\tfilename={a.exe b.zip,\tc.doc}\n"), nullptr);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->AsContentPolicyEntry()->m_contentIds.Count(), 3);
    EXPECT_EQ(ids->AsContentPolicyEntry()->m_fileNames.Count(), 3);

    CStatus refused(0);
    // One member of a wrong type refuses the whole policy, although the entry before it is valid.
    auto illegal = Read(Obj("ContentPolicy", "p", "\tlist={\n" + Obj("ContentPolicyEntry", "e1", "") +
                                                      Obj("AppSet", "s", "") + "}\n"),
                        nullptr, &refused);
    EXPECT_EQ(illegal, nullptr);
    EXPECT_NE(Messages(refused).find("illegal object of type 'AppSet' in ContentPolicy"),
              std::string::npos);
    // The list tag is required even for a policy without entries. Read overwrites refused, so
    // nothing of the previous failure can satisfy this search.
    auto noList = Read(Obj("ContentPolicy", "p", ""), nullptr, &refused);
    EXPECT_NE(Messages(refused).find("key 'list' not found in ContentPolicy"), std::string::npos);

    CT7ContentPolicy policy;
    policy.m_action = 2;
    CT7ContentPolicyEntry entry;
    entry.m_contentIds.Add(7);
    (void)policy.AddEntry(&entry, 0, 0);
    (void)policy.AddEntry(&entry, 1, 0);
    auto policyBack = Read(Printed(policy), nullptr);
    ASSERT_NE(policyBack, nullptr);
    EXPECT_EQ(policyBack->AsContentPolicy()->m_entries.Count(), 2);
    EXPECT_EQ(Printed(*policyBack), Printed(policy));
    std::unique_ptr<CT7Obj> policyCopy(policy.Clone(nullptr));
    EXPECT_EQ(policyCopy->AsContentPolicy()->m_entries.Count(), 2);
    // The clone holds entries of its own, so changing one policy does not reach the other.
    EXPECT_NE(policyCopy->AsContentPolicy()->m_entries.GetAt(0), policy.m_entries.GetAt(0));

    CT7AgentPolicy agent;
    // Patterns are written four to a line, so the fifth shows the break. It is followed by a tab
    // alone, without the extra blank that the application ids get.
    for (const char* pattern : {"a*", "b*", "c*", "d*", "e*"}) agent.m_patterns.Add(pattern);
    agent.m_appIds.Add(5);
    agent.m_appIds.Add(7);
    text = Printed(agent);
    EXPECT_EQ(TagValue(text, "patternlist"), "a*,b*,c*,d*,\n\te*");
    auto agentBack = Read(text, nullptr);
    ASSERT_NE(agentBack, nullptr);
    EXPECT_EQ(agentBack->AsAgentPolicy()->m_patterns.Count(), 5);
    EXPECT_EQ(Printed(*agentBack), text);
    // Copying into a policy that already holds members replaces them.
    CT7AgentPolicy holder;
    holder.m_appIds.Add(3);
    holder.m_appIds.Add(5);
    holder.m_patterns.Add("z*");
    agent.CopyTo(&holder);
    EXPECT_EQ(Printed(holder), Printed(agent));
    ASSERT_EQ(holder.m_appIds.Count(), 2);
    // Checks both ids and their order in one number: 5 * 10 + 7 = 57. Ids left over from the 3 and
    // 5 that holder had before would change it.
    EXPECT_EQ(holder.m_appIds.GetAt(0) * 10 + holder.m_appIds.GetAt(1), 57);
    EXPECT_EQ(holder.m_patterns.Count(), 5);
}

TEST_F(T7App, PolicyAndSetReferencesReportWhatStaysUnbound) {
    CT7RuleSet set;
    CT7Rule rule(&set);
    ASSERT_TRUE(rule.Rename("r").IsOk());
    (void)rule.m_agentPolicy.SetRef("ua", nullptr);
    // ResolveRefs searches for nothing. It reports what is still unbound, with the name of the
    // rule and code 2, whereas Resolve looks the name up and reports when it finds nothing.
    CStatus check = rule.m_agentPolicy.ResolveRefs();
    EXPECT_EQ(check.Code(), 2);
    EXPECT_STREQ(check.Text().CStr(), "Rule r:agentpolicy: Reference to user agent object ua is unresolved");
    (void)rule.m_contentPolicy.SetRef("cp", nullptr);
    EXPECT_STREQ(rule.m_contentPolicy.ResolveRefs().Text().CStr(),
                 "Rule r:contentpolicy: Reference to filecontentpolicy object cp is unresolved");
    EXPECT_STREQ(rule.m_agentPolicy.Resolve().Text().CStr(), "agentpolicy object 'ua' not found");
    EXPECT_STREQ(rule.m_contentPolicy.Resolve().Text().CStr(), "contentpolicy object 'cp' not found");
    // Added under the name the rule already refers to, so repeating Resolve is enough to bind it.
    CT7AgentPolicy* agent = AddSet(set, "ua", &CT7ObjectSet::AddAgentPolicy);
    EXPECT_TRUE(rule.m_agentPolicy.Resolve().IsOk());
    EXPECT_EQ(rule.m_agentPolicy.GetTarget(), agent);

    // A content set resolves its content references only.
    auto content = Read(Obj("ContentSet", "cs",
                            "\tlist={\n" + Obj("ContentRef", "c", "\tref={nocontent}\n") +
                                Obj("AppRef", "a", "\tref={noapp}\n") + "}\n\tneglist={}\n"),
                        &set);
    ASSERT_NE(content, nullptr);
    CStatus resolved = content->AsContentSet()->Resolve();
    // The wording says "app object" for contents as well, so messages cannot be used to tell the
    // two kinds apart.
    EXPECT_STREQ(resolved.Text().CStr(), "app object 'nocontent' not found");
    AddSet(set, "nocontent", &CT7ObjectSet::AddContent);
    // Succeeds although noapp still has no target, because the application reference in this set
    // is passed over.
    EXPECT_TRUE(content->AsContentSet()->Resolve().IsOk());

    // The id list is a legal member and the network set is not, so the message must name the
    // second one.
    CStatus illegal(0);
    EXPECT_EQ(Read(Obj("AppSet", "s", "\tlist={\n" + Obj("AppList", "l", "") + Obj("NetSet", "n", "") + "}\n"), &set,
                   &illegal),
              nullptr);
    EXPECT_NE(Messages(illegal).find("illegal object of type 'NetSet' in AppSet"), std::string::npos);
    // The rule is bound to the agent policy that the set owns, so it lets go before Clear removes
    // that object.
    rule.ReleaseRefs();
    set.Clear();
}

TEST_F(T7App, DescriptionsNameApplicationsFromTheDatabaseOrTheCustomApplications) {
    CT7RuleSet set;
    auto* list = new CT7AppList(&set);
    // One id for each source of a name: 1 is in the database, 30001 is a custom application and 9
    // is known to neither, so it stays a number.
    for (int id : {1, 30001, 9}) list->m_ids.Add(id);
    std::unique_ptr<CT7AppList> owned(list);
    EXPECT_EQ(Described(*list), "1,30001,9");
    CT7AppDB db;
    // The same field order as the custom application line, with the id first and the name in
    // seventh place.
    CBasicString line("1|0|0|0|0|0|Web Browsing|14|1|0||Plain web traffic|0|0||0");
    ASSERT_TRUE(db.ParseLine(line).IsOk());
    db.LinkHierarchy();
    auto* custom = new CT7CustomApp(&set);
    ASSERT_TRUE(custom->SetAppName("Mine").IsOk());
    custom->m_info.m_nId = 30001;
    ASSERT_EQ(set.AddCustomApp(custom, 1), custom);
    // The switch for names as a whole: without a database the custom application is not looked up
    // either, as the last check shows, where 30001 is a number again although its object is still
    // in the set.
    set.m_pAppDB = &db;
    EXPECT_EQ(Described(*list), "Web Browsing,Mine,9");
    set.m_pAppDB = nullptr;
    EXPECT_EQ(Described(*list), "1,30001,9");
    set.Clear();
}

TEST_F(T7App, ImportsReadTheVariablesOfOneObject) {
    mp2map vars;
    // The number passed with the variable's name selects the object, so several objects can share
    // one map. Here it is 2, and the refused import below uses 3.
    vars[T7VfwImportKey("appid_application_object_description", 2)] = "web things";
    vars[T7VfwImportKey("appid_application_object_applications", 2)] =
        "application^12,application^14,appobject^Web,other^1";
    CT7RuleSet set;
    CT7AppSet apps(&set);
    ASSERT_TRUE(apps.ConvertFromVfwApp(vars, 2).IsOk());
    EXPECT_STREQ(apps.GetComment(), "web things");
    // The two application ids are gathered into one list, the appobject becomes a reference, and
    // the kind "other" is ignored. The reference comes first although the text starts with an
    // application.
    ASSERT_EQ(apps.m_list.Count(), 2);
    EXPECT_EQ(Described(*apps.m_list.GetAt(0)), "Ref: <empty>Web");
    EXPECT_EQ(Described(*apps.m_list.GetAt(1)), "12,14");
    EXPECT_EQ(apps.m_list.GetAt(1)->m_pParent, &apps);

    // The name has a closing brace, which would end the tag when printed, so the import is refused
    // with code 2.
    vars[T7VfwImportKey("appid_application_object_applications", 3)] = "appobject^}x={";
    CT7AppSet refused(&set);
    EXPECT_EQ(refused.ConvertFromVfwApp(vars, 3).Code(), 2);

    mp2map filterVars;
    // Numbers below 1 are skipped, and so are the empty part and the letter in the two lines
    // below. Each number n sets bit (n - 1) modulo 32, so 3 gives 4, 33 gives 1, and together they
    // make 0x5. The risks 1 and 4 give 1 + 8 = 9.
    filterVars[T7VfwImportKey("appid_dynamic_application_categories", 0)] = "3,0,-2,33";
    filterVars[T7VfwImportKey("appid_dynamic_application_risks", 0)] = "1,,4";
    filterVars[T7VfwImportKey("appid_dynamic_application_properties", 0)] = "x,2";
    CT7AppFilter filter;
    ASSERT_TRUE(filter.ConvertFromVfwApp(filterVars, 0).IsOk());
    EXPECT_EQ(filter.m_categoryMask, 0x5u);  // 3 -> bit 2, 33 -> bit 0
    EXPECT_EQ(filter.m_riskMask, 0x9u);
    EXPECT_EQ(filter.m_propertiesMask, 0x2u);

    struct Case {
        const char* baseType;
        // Null leaves the variable out of the map, which is not the same as setting it to "no".
        const char* noscan;
        const char* expectedCustom;
        int third;
    };
    // The base type decides which attributes are made. The certificate names are set for each case
    // below but appear for 5003 alone, while 5000 adds empty host and path entries. The base type
    // also determines m_nThird.
    const Case cases[] = {
        {"5003", "yes", "cn:a.example|icn:Issuer CA|noscan:1|sectioninfo:", 1},
        {"5003", "no", "cn:a.example|icn:Issuer CA|noscan:0|sectioninfo:", 1},
        {"5000", nullptr, "host:|path:|sectioninfo:", 2},
        {"5001", nullptr, "sectioninfo:", 2},
    };
    for (const Case& c : cases) {
        mp2map appVars;
        auto put = [&](const char* suffix, const char* value) {
            appVars[T7VfwImportKey((std::string("appid_custom_application_") + suffix).c_str(), 4)] = value;
        };
        put("base_type_id", c.baseType);
        put("id", "30002");
        put("properties", "1,3");
        put("ssl_subj_common_name", "a.example");
        put("ssl_iss_common_name", "Issuer CA");
        if (c.noscan != nullptr) put("ssl_noscan", c.noscan);
        CT7CustomApp app;
        ASSERT_TRUE(app.ConvertFromVfwApp(appVars, 4).IsOk());
        EXPECT_EQ(TagValue(Printed(app), "custom"), c.expectedCustom) << c.baseType;
        EXPECT_EQ(app.AppId(), 30002);
        EXPECT_EQ(app.m_info.m_nThird, c.third);
        EXPECT_EQ(app.m_info.m_nFourth, 3);
        // The properties 1 and 3 become bits 0 and 2, which is 1 + 4 = 5.
        EXPECT_EQ(app.m_info.m_nProperties, 5);
        EXPECT_EQ(app.m_basedOn, atoi(c.baseType));
    }
    mp2map badVars;
    badVars[T7VfwImportKey("appid_custom_application_base_type_id", 0)] = "5003";
    // The bar separates attributes in the printed value, so a variable that contains one is
    // refused instead of being split up later.
    badVars[T7VfwImportKey("appid_custom_application_ssl_subj_country", 0)] = "x|y";
    CT7CustomApp bad;
    EXPECT_EQ(bad.ConvertFromVfwApp(badVars, 0).Code(), 2);
}

// The family fixture: one object of every class, read into a rule set built
// in code, bound by the resolution pass and printed back byte for byte.
TEST_F(T7App, FamilyFixtureReadsResolvesAndPrintsBack) {
    // Opened as binary so that line ends are not translated, since the printed text is compared
    // with these bytes at the end.
    std::ifstream in(std::string(TABULON_RULES_FIXTURES) + "/ruleset/app_objects.t7", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string fixture = bytes.str();
    CBasicString text(fixture.c_str());

    CT7RuleSet set;
    std::vector<CT7Obj*> order;  // every object in text order (the set owns them)
    // References standing on their own have no place in the rule set, so the test owns them. order
    // holds plain pointers to both kinds and deletes nothing.
    std::vector<std::unique_ptr<CT7Obj>> refs;
    int pos = 0;
    while (pos < text.Length()) {
        while (pos < text.Length() && (text.CStr()[pos] == '\n')) ++pos;
        // Line breaks at the end of the text are skipped first, so without this check the reader
        // would be called once more with nothing left.
        if (pos >= text.Length()) break;
        CT7Obj* object = nullptr;
        // Moves pos past the object it read, which is what ends the loop.
        CStatus status = T7ReadObject(text, pos, object, &set);
        ASSERT_TRUE(status.IsOk()) << Messages(status);
        order.push_back(object);
        // An add method that returns another pointer has not stored this object, and the later
        // checks through order would be wrong, so the test stops there.
        switch (object->GetType()) {
        case T7AppSet: ASSERT_EQ(set.AddApp(object->AsAppSet(), 1 << 30, 1), object); break;
        case T7ContentSet: ASSERT_EQ(set.AddContent(object->AsContentSet(), 1 << 30, 1), object); break;
        case T7ProtoSet: ASSERT_EQ(set.AddProto(object->AsProtoSet(), 1 << 30, 1), object); break;
        case T7ContentPolicy: ASSERT_EQ(set.AddContentPolicy(object->AsContentPolicy(), 1 << 30, 1), object); break;
        case T7AgentPolicy: ASSERT_EQ(set.AddAgentPolicy(object->AsAgentPolicy(), 1 << 30, 1), object); break;
        case T7UrlCatCond: ASSERT_EQ(set.AddUrlCatCond(object->AsUrlCatCond(), 1 << 30, 1), object); break;
        case T7UrlCatPolicy: ASSERT_EQ(set.AddUrlCatPolicy(object->AsUrlCatPolicy(), 1 << 30, 1), object); break;
        case T7CustomApp: ASSERT_EQ(set.AddCustomApp(object->AsCustomApp(), 1), object); break;
        default: refs.emplace_back(object); break;
        }
    }
    EXPECT_EQ(order.size(), 21u);  // the content-policy entries sit inside their policy

    // Runs after the whole text is read, because an object may refer to one that follows it. The
    // result is not looked at here; ResolveRefs further down reports anything left unbound.
    set.Resolve();
    for (const auto& object : refs) {
        CStatus status(0);
        // Resolve is called through the concrete class of each reference, while ResolveRefs is
        // available on the base class. A new reference type needs a case here, or it stays unbound
        // and just its ResolveRefs check can notice.
        switch (object->GetType()) {
        case T7AppRef: status = object->AsAppRef()->Resolve(); break;
        case T7CustomAppRef: status = object->AsCustomAppRef()->Resolve(); break;
        case T7ContentRef: status = object->AsContentRef()->Resolve(); break;
        case T7ProtoRef: status = object->AsProtoRef()->Resolve(); break;
        case T7ContentPolicyRef: status = object->AsContentPolicyRef()->Resolve(); break;
        case T7AgentPolicyRef: status = object->AsAgentPolicyRef()->Resolve(); break;
        case T7UrlCatCondRef: status = object->AsUrlCatCondRef()->Resolve(); break;
        case T7UrlCatPolicyRef: status = object->AsUrlCatPolicyRef()->Resolve(); break;
        default: break;
        }
        EXPECT_TRUE(status.IsOk()) << object->GetTypeName() << ": " << Messages(status);
        EXPECT_TRUE(object->ResolveRefs().IsOk()) << object->GetTypeName();
    }
    EXPECT_TRUE(set.ResolveRefs().IsOk());
    CT7AppSet* web = set.FindApp("web");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->m_list.GetAt(0)->AsAppRef()->GetTarget(), set.FindApp("mail"));
    EXPECT_NE(web->m_list.GetAt(1)->AsCustomAppRef()->m_pTarget, nullptr);
    // Bound references show the target's name, and the negative members follow after NOT.
    EXPECT_EQ(Described(*web), "Ref: mail , Ref: Intranet TLS , 80,443 NOT  Risk:4");
    EXPECT_EQ(set.FindContent("docs")->m_list.GetAt(0)->AsContentRef()->GetTarget(), set.FindContent("pdf"));

    const int32_t https = 443;
    // 443 is in the set's own id list and risk 2 is not excluded, so the set matches. The next
    // line changes the risk alone.
    EXPECT_EQ(web->MatchApp(&https, 1, 1, 2, 0, 0, 0), 1);
    EXPECT_EQ(web->MatchApp(&https, 1, 1, 4, 0, 0, 0), 0);  // the negative filter takes risk 4

    std::string printed;
    for (CT7Obj* object : order) printed += Printed(*object);
    // Printing in text order covers the references outside the set too, so a change of order,
    // spacing or defaults in any of the classes shows up here.
    EXPECT_EQ(printed, fixture);
    // The references point at objects the set owns, so they are released before Clear removes
    // their targets.
    for (const auto& object : refs) object->ReleaseRefs();
    set.Clear();
}

}  // namespace
