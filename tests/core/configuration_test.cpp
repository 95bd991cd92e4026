// The configuration model: use counts of references between items, copies,
// removal, duplicates and the order in which a configuration is destroyed.

#include "core/Configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

// A small configuration: layout L1, appliances A3, A5, A7, report data items
// R1, R2, R3, deliveries D1, D2, server S1 and group G1 with members A3 and A5.
class Fixture {
public:
    // Items go in before the group is filled, because G1() and A() look them up by id. A7 stays
    // outside the group, so a count on it comes from what a scenario adds, while A3 and A5 start
    // at 1.
    Fixture() {
        Add(c.m_layouts, 1, "L1");
        for (int id : {3, 5, 7}) Add(c.m_appliances, id, "A" + std::to_string(id));
        for (int id : {1, 2, 3}) Add(c.m_reports, id, "R" + std::to_string(id));
        for (int id : {1, 2}) Add(c.m_deliveries, id, "D" + std::to_string(id));
        Add(c.m_adServers, 1, "S1");
        Add(c.m_consolidations, 1, "G1");
        G1()->AddAppliance(A(3));
        G1()->AddAppliance(A(5));
    }

    // These lookups hand out plain pointers to items that c owns. A pointer is good only until its
    // item is erased, and at() throws for an id that is not in the map.
    CCustomizationConfigItem* L1() { return c.m_layouts.at(1).get(); }
    CApplianceConfigItem* A(int id) { return c.m_appliances.at(id).get(); }
    CReportConfigItem* R(int id) { return c.m_reports.at(id).get(); }
    CDeliveryConfigItem* D(int id) { return c.m_deliveries.at(id).get(); }
    CADServerConfigItem* S1() { return c.m_adServers.at(1).get(); }
    CConsolidationConfigItem* G1() { return c.m_consolidations.at(1).get(); }

    // The node counts its appliance and reports as soon as they are set, before any document holds
    // it. The caller must hand it to a document or let it go while the fixture is alive, since its
    // destructor changes counts on items in c.
    std::unique_ptr<CDocumentSourceNode> ApplianceNode(int id, std::initializer_list<int> reports) {
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(A(id));
        for (int r : reports) node->AddReport(R(r));
        return node;
    }
    std::unique_ptr<CDocumentSourceNode> GroupNode(std::initializer_list<int> reports) {
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetConsolidation(G1());
        for (int r : reports) node->AddReport(R(r));
        return node;
    }
    // A document in the configuration, under id 1 unless given.
    CDocumentConfigItem* Document(int id = 1) {
        // Creates the document on first use and returns the same one afterwards, so scenarios can
        // call this repeatedly. operator[] leaves a null slot for a new id, which is filled at
        // once because Counts() dereferences every entry. After an erase, another call makes a
        // fresh, empty document.
        auto& slot = c.m_documents[id];
        if (!slot) {
            slot = std::make_unique<CDocumentConfigItem>();
            slot->SetDescription(CBasicString("Doc%d", id));
        }
        return slot.get();
    }

    // Every non-zero use count by item name.
    std::map<std::string, int> Counts() const {
        std::map<std::string, int> counts;
        auto collect = [&](const auto& map) {
            for (const auto& [id, item] : map) {
                // Only 0 is left out, so a count that fell below it would show up as well. Entries
                // are keyed by description: two counted items with the same name would share one
                // entry, holding the count of the one visited last.
                if (item->GetUseCount() != 0) counts[item->GetDescription().CStr()] = item->GetUseCount();
            }
        };
        collect(c.m_layouts);
        collect(c.m_appliances);
        collect(c.m_reports);
        collect(c.m_deliveries);
        collect(c.m_consolidations);
        collect(c.m_adServers);
        collect(c.m_documents);
        return counts;
    }

    CConfiguration c;

private:
    // A fatal assertion needs a function returning void, which a constructor is not, hence this
    // helper. A failure leaves Add only; the constructor carries on with the next item.
    template <typename Item>
    void Add(ConfigItemMap<Item>& map, int id, const std::string& name) {
        auto item = std::make_unique<Item>();
        item->SetDescription(name.c_str());
        item->SetId(CBasicString::FromInt(id));
        ASSERT_TRUE(CConfiguration::Insert(map, id, std::move(item)));
    }
};

using Counts = std::map<std::string, int>;
// What the fixture itself causes: G1 counts its two members once each. A scenario that gives back
// everything it took must end here.
const Counts kGroupOnly = {{"A3", 1}, {"A5", 1}};

// The counts are compared after act returns, so nodes or copies still held by its local variables
// are already destroyed and must not appear in expected.
struct Scenario {
    const char* name;
    std::function<void(Fixture&)> act;
    Counts expected;
};

// kGroupOnly has to be defined above this table: both are initialized at run time, in order of
// definition, and the entries copy it.
const Scenario kScenarios[] = {
    {"same delivery twice counts two",
     [](Fixture& f) {
         f.Document()->AddDelivery(f.D(1));
         f.Document()->AddDelivery(f.D(1));
         ASSERT_EQ(f.Document()->GetDeliveries()->size(), 2u);
     },
     {{"A3", 1}, {"A5", 1}, {"D1", 2}}},
    {"destroying that document gives both back",
     [](Fixture& f) {
         f.Document()->AddDelivery(f.D(1));
         f.Document()->AddDelivery(f.D(1));
         f.c.m_documents.erase(1);
     },
     kGroupOnly},
    {"adding none creates the list and counts nothing",
     [](Fixture& f) {
         f.Document()->AddDelivery(nullptr);
         ASSERT_NE(f.Document()->GetDeliveries(), nullptr);
         EXPECT_TRUE(f.Document()->GetDeliveries()->empty());
         f.G1()->AddAppliance(nullptr);
         EXPECT_EQ(f.G1()->GetMembers().size(), 2u);
     },
     kGroupOnly},
    {"layout set twice to the same item",
     [](Fixture& f) {
         f.Document()->SetCustomization(f.L1());
         // The second call must leave L1 at 1, not 2: a setter replaces the reference, unlike
         // AddDelivery, which counts each repeat.
         f.Document()->SetCustomization(f.L1());
         f.Document()->SetADServer(f.S1());
     },
     {{"A3", 1}, {"A5", 1}, {"L1", 1}, {"S1", 1}}},
    {"layout and server set to none",
     [](Fixture& f) {
         f.Document()->SetCustomization(f.L1());
         f.Document()->SetADServer(f.S1());
         f.Document()->SetCustomization(nullptr);
         f.Document()->SetADServer(nullptr);
     },
     kGroupOnly},
    {"SetConsolidation on an appliance node",
     [](Fixture& f) {
         auto node = f.ApplianceNode(7, {1});
         // Switching to a group gives back A7 but keeps the report list, so R1 is still counted.
         // The node counts G1 itself and not its members, which is why A3 and A5 stay at 1.
         node->SetConsolidation(f.G1());
         EXPECT_EQ(node->GetAppliance(), nullptr);
         EXPECT_EQ(node->GetConsolidation(), f.G1());
         f.Document()->AddSourceNode(std::move(node));
     },
     {{"A3", 1}, {"A5", 1}, {"G1", 1}, {"R1", 1}}},
    {"SetAppliance on a group node",
     [](Fixture& f) {
         auto node = f.GroupNode({});
         node->SetAppliance(f.A(7));
         // Each setter gives back what the node held before: G1 goes at the first call, A7 at the
         // second. A3 ends at 2, one from the group and one from this node.
         node->SetAppliance(f.A(3));
         EXPECT_EQ(node->GetConsolidation(), nullptr);
         f.Document()->AddSourceNode(std::move(node));
     },
     {{"A3", 2}, {"A5", 1}}},
    {"removing a consolidation node",
     [](Fixture& f) {
         f.Document()->AddSourceNode(f.ApplianceNode(7, {1}));
         f.Document()->AddSourceNode(f.GroupNode({2, 3}));
         // Index 1 is the group node. Removing it gives back G1, R2 and R3, leaving A7 and R1 from
         // the first node.
         f.Document()->RemoveSourceNode(f.Document()->GetSourceNodes()->at(1).get());
         EXPECT_EQ(f.Document()->GetSourceNodes()->size(), 1u);
     },
     {{"A3", 1}, {"A5", 1}, {"A7", 1}, {"R1", 1}}},
    {"removing a node the document does not hold",
     [](Fixture& f) {
         // Removal is tried both before the document has a node list and after. The early calls
         // must not create the list. The stranger refers to the same appliance as the node added
         // later, so a match by content instead of by pointer would remove the wrong node.
         f.Document()->RemoveSourceNode(nullptr);
         auto stranger = f.ApplianceNode(7, {1});
         f.Document()->RemoveSourceNode(stranger.get());
         EXPECT_EQ(f.Document()->GetSourceNodes(), nullptr);
         f.Document()->AddSourceNode(f.ApplianceNode(7, {2}));
         f.Document()->RemoveSourceNode(stranger.get());
         EXPECT_EQ(f.Document()->GetSourceNodes()->size(), 1u);
     },
     {{"A3", 1}, {"A5", 1}, {"A7", 1}, {"R2", 1}}},
    {"destroying a group with members 3 and 5",
     [](Fixture& f) { f.c.m_consolidations.erase(1); },
     {}},
    {"removing a group member",
     [](Fixture& f) {
         EXPECT_TRUE(f.G1()->RemoveAppliance(f.A(3)));
         EXPECT_FALSE(f.G1()->RemoveAppliance(f.A(3)));
         EXPECT_FALSE(f.G1()->RemoveAppliance(f.A(7)));
     },
     {{"A5", 1}}},
    {"copying a group counts every member once more",
     [](Fixture& f) {
         auto copy = std::make_unique<CConsolidationConfigItem>(*f.G1());
         EXPECT_EQ(copy->GetUseCount(), 0);
         EXPECT_EQ(copy->GetMembers(), f.G1()->GetMembers());
         // The copy is stored so that it is still alive when the counts are taken. Left in the
         // local variable, it would give its members back on return and A3 and A5 would read 1.
         ASSERT_TRUE(CConfiguration::Insert(f.c.m_consolidations, 2, std::move(copy)));
     },
     {{"A3", 2}, {"A5", 2}}},
    {"copying a document with two nodes and one delivery",
     [](Fixture& f) {
         CDocumentConfigItem* doc = f.Document();
         doc->SetCustomization(f.L1());
         doc->SetADServer(f.S1());
         doc->AddSourceNode(f.ApplianceNode(7, {1, 2}));
         doc->AddSourceNode(f.GroupNode({3}));
         doc->AddDelivery(f.D(2));
         // Raises the original to 1 so that the check for 0 shows the copy starts its own count.
         // It is lowered again below, or Doc1 would appear in the result.
         doc->IncrementUseCount();
         auto copy = std::make_unique<CDocumentConfigItem>(*doc);
         EXPECT_EQ(copy->GetUseCount(), 0);
         EXPECT_EQ(copy->GetSourceNodes()->size(), 2u);
         EXPECT_EQ(copy->GetSourceNodes()->at(1)->GetConsolidation(), f.G1());
         doc->DecrementUseCount();
         ASSERT_TRUE(CConfiguration::Insert(f.c.m_documents, 2, std::move(copy)));
     },
     {{"A3", 1}, {"A5", 1}, {"L1", 2}, {"S1", 2}, {"A7", 2}, {"G1", 2}, {"R1", 2}, {"R2", 2}, {"R3", 2}, {"D2", 2}}},
    {"removing a delivery and a report data item",
     [](Fixture& f) {
         // R1 is listed twice and counted twice. RemoveReport drops the first match only, so the
         // list goes from R1, R2, R1 to R2, R1 and R1 keeps a count of 1.
         f.Document()->AddSourceNode(f.ApplianceNode(7, {1, 2, 1}));
         f.Document()->AddDelivery(f.D(1));
         f.Document()->AddDelivery(f.D(2));
         CDocumentSourceNode* node = f.Document()->GetSourceNodes()->at(0).get();
         EXPECT_TRUE(node->RemoveReport(f.R(1)));
         EXPECT_FALSE(node->RemoveReport(f.R(3)));
         EXPECT_TRUE(f.Document()->RemoveDelivery(f.D(1)));
         EXPECT_FALSE(f.Document()->RemoveDelivery(f.D(1)));
         EXPECT_EQ(*node->GetReports(), (std::vector<CReportConfigItem*>{f.R(2), f.R(1)}));
     },
     {{"A3", 1}, {"A5", 1}, {"A7", 1}, {"R1", 1}, {"R2", 1}, {"D2", 1}}},
    {"a released node gives its counts back once",
     [](Fixture& f) {
         auto node = f.ApplianceNode(7, {1});
         // After Release the appliance pointer is still set but no longer counted. The destructor
         // that follows must not give it back a second time.
         node->Release();
         EXPECT_EQ(node->GetAppliance(), f.A(7));  // the reference stays set
         EXPECT_EQ(node->GetReports(), nullptr);
         node.reset();
         // A node that was never released has to give back G1 and R2 from its destructor.
         auto unreleased = f.GroupNode({2});
         unreleased.reset();
     },
     kGroupOnly},
    {"a duplicate id destroys the later item",
     [](Fixture& f) {
         auto duplicate = std::make_unique<CDocumentConfigItem>();
         duplicate->SetCustomization(f.L1());
         duplicate->AddDelivery(f.D(1));
         duplicate->AddSourceNode(f.GroupNode({1}));
         // Id 4 must be taken before the insert for it to be refused. The refused document had
         // counted L1, D1, G1 and R1, and all four must be back at 0 once it is gone.
         f.Document(4);
         EXPECT_FALSE(CConfiguration::Insert(f.c.m_documents, 4, std::move(duplicate)));
         auto group = std::make_unique<CConsolidationConfigItem>();
         group->AddAppliance(f.A(7));
         EXPECT_FALSE(CConfiguration::Insert(f.c.m_consolidations, 1, std::move(group)));
         EXPECT_STREQ(f.c.m_consolidations.at(1)->GetDescription().CStr(), "G1");
         EXPECT_STREQ(f.c.m_documents.at(4)->GetDescription().CStr(), "Doc4");
     },
     kGroupOnly},
};

TEST(ConfigurationUseCounts, Scenarios) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        // A new fixture for each scenario keeps counts from carrying over. A fatal assertion
        // inside act ends only that function, so the comparison and the remaining scenarios still
        // run.
        Fixture f;
        s.act(f);
        EXPECT_EQ(f.Counts(), s.expected);
    }
}

TEST(ConfigurationUseCounts, NodeCopyKeepsWhetherItHasAReportList) {
    // Declared first so that it is destroyed last: the nodes below give their counts back to its
    // items.
    Fixture f;
    CDocumentSourceNode withoutList;
    withoutList.SetAppliance(f.A(7));
    EXPECT_EQ(CDocumentSourceNode(withoutList).GetReports(), nullptr);

    CDocumentSourceNode emptyList;
    // Adding null creates the list without an entry. A missing list and an empty one are different
    // states, and a copy has to preserve which one it was.
    emptyList.AddReport(nullptr);
    const CDocumentSourceNode copy(emptyList);
    ASSERT_NE(copy.GetReports(), nullptr);
    EXPECT_TRUE(copy.GetReports()->empty());

    CDocumentConfigItem document;
    EXPECT_EQ(CDocumentConfigItem(document).GetSourceNodes(), nullptr);
    EXPECT_EQ(CDocumentConfigItem(document).GetDeliveries(), nullptr);
    document.AddDelivery(nullptr);
    document.AddSourceNode(nullptr);
    const CDocumentConfigItem documentCopy(document);
    ASSERT_NE(documentCopy.GetDeliveries(), nullptr);
    ASSERT_NE(documentCopy.GetSourceNodes(), nullptr);
    EXPECT_TRUE(documentCopy.GetSourceNodes()->empty());
}

// Documents refer to every other item and groups to appliances: destroying
// the configuration must change no count on an item already destroyed (the
// address sanitizer build turns such a change into a failure).
void BuildInterlinked(Fixture& f) {
    for (int id : {1, 2, 3}) {
        CDocumentConfigItem* doc = f.Document(id);
        doc->SetCustomization(f.L1());
        doc->SetADServer(f.S1());
        doc->AddSourceNode(f.ApplianceNode(3, {1, 2}));
        doc->AddSourceNode(f.ApplianceNode(7, {3}));
        doc->AddSourceNode(f.GroupNode({1, 3}));
        doc->AddDelivery(f.D(1));
        doc->AddDelivery(f.D(2));
        doc->AddDelivery(f.D(1));
    }
    auto copy = std::make_unique<CDocumentConfigItem>(*f.Document(2));
    // With this copy there are four documents holding the same references. The original under id 2
    // stays as it was.
    EXPECT_TRUE(CConfiguration::Insert(f.c.m_documents, 0, std::move(copy)));
    auto group = std::make_unique<CConsolidationConfigItem>(*f.G1());
    // The copied group ends with three members, A3, A5 and A7, while G1 keeps two.
    group->AddAppliance(f.A(7));
    EXPECT_TRUE(CConfiguration::Insert(f.c.m_consolidations, 0, std::move(group)));

}

TEST(ConfigurationLifetime, DestroyingWithEverythingReferenced) {
    auto f = std::make_unique<Fixture>();
    BuildInterlinked(*f);
    // Each document lists D1 twice, and four documents make 8.
    EXPECT_EQ(f->Counts().at("D1"), 8);
    // Four documents with one node each for A3, plus G1 and its copy.
    EXPECT_EQ(f->Counts().at("A3"), 4 + 2);
    // Nothing is checked afterwards; the test is that destruction itself runs through while the
    // items are still counted.
    f.reset();
}

TEST(ConfigurationLifetime, ClearEmptiesEveryMapInOrder) {
    Fixture f;
    BuildInterlinked(f);
    // Erasing the documents and groups alone must bring every count to 0.
    Fixture g;
    BuildInterlinked(g);
    // Documents alone would not be enough: A3 and A5 would remain at 2 and A7 at 1 through the two
    // groups.
    g.c.m_documents.clear();
    g.c.m_consolidations.clear();
    EXPECT_EQ(g.Counts(), Counts{});

    // Called with all references still in place, unlike g, where the holders were cleared first.
    f.c.Clear();
    EXPECT_TRUE(f.c.m_layouts.empty());
    EXPECT_TRUE(f.c.m_appliances.empty());
    EXPECT_TRUE(f.c.m_reports.empty());
    EXPECT_TRUE(f.c.m_deliveries.empty());
    EXPECT_TRUE(f.c.m_consolidations.empty());
    EXPECT_TRUE(f.c.m_adServers.empty());
    EXPECT_TRUE(f.c.m_documents.empty());
    // A cleared configuration can be filled again.
    EXPECT_TRUE(CConfiguration::Insert(f.c.m_layouts, 0, std::make_unique<CCustomizationConfigItem>()));
}

TEST(ConfigurationLifetime, InsertRefusesNull) {
    CConfiguration c;
    EXPECT_FALSE(CConfiguration::Insert(c.m_layouts, 0, std::unique_ptr<CCustomizationConfigItem>()));
    // A refused null must leave no entry behind, since code that walks the maps, such as Counts(),
    // dereferences each item.
    EXPECT_TRUE(c.m_layouts.empty());
}

}  // namespace
