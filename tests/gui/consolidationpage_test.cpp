// The consolidation group page's logic: which appliances stand on which side,
// adding and removing with their use counts, and the order after moves.

#include "GuiTestStore.h"
#include "fakes/FakePorts.h"
#include "gui/logic/ConsolidationPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace guitest;

// Builds a configuration with the appliances 0, 1, 3 and 7 and a page logic over fake lists. The
// configuration owns the appliances; groups and list rows merely point to them, so it has to
// outlive their use.
class ConsolidationPageTest : public ::testing::Test {
protected:
    ConsolidationPageTest() {
        // Inserted out of order: the page lists them by id.
        for (int32_t id : {3, 0, 7, 1}) {
            auto appliance = std::make_unique<CApplianceConfigItem>();
            appliance->SetDescription(CBasicString(("appliance " + std::to_string(id)).c_str()));
            CConfiguration::Insert(configuration.m_appliances, id, std::move(appliance));
        }
        // Shown from the start, so that a test can see the page being hidden.
        page.Show(true);
    }
    CApplianceConfigItem* Appliance(int32_t id) { return configuration.m_appliances.at(id).get(); }
    // Returns the first column from top to bottom. It uses EXPECT because an ASSERT does not
    // compile in a function that returns a value.
    static std::vector<std::string> Rows(const FakeListView& list) {
        std::vector<std::string> rows;
        for (int row = 0; row < list.GetItemCount(); ++row) {
            rows.push_back(list.GetItemText(row, 0));
            EXPECT_NE(list.GetItemData(row), 0) << "each row carries its appliance";
        }
        return rows;
    }
    // The configuration comes first, as the available side is made from its appliances. Calling
    // this again rebuilds both lists from the current state.
    void Show(CConsolidationConfigItem& group) {
        logic.SetConfiguration(&configuration);
        logic.LoadConfigItem(&group);
    }

    CConfiguration configuration;
    FakeListView available, members;
    FakeWindow page;
    FakeHeaderBand header;
    int modified = 0;
    // Declared after the configuration and the fakes, so it is destroyed before them.
    CConsolidationPageLogic logic{{available, members}, page, header, [this] { ++modified; }};
};

TEST_F(ConsolidationPageTest, AnEmptyGroupOffersEveryApplianceInOrderOfId) {
    CConsolidationConfigItem group;
    Show(group);
    EXPECT_EQ(Rows(available),
              (std::vector<std::string>{"appliance 0", "appliance 1", "appliance 3", "appliance 7"}));
    EXPECT_TRUE(Rows(members).empty());
}

// Members stand in the order they were added, not by id: adding 1 to a group with 3 gives 3, 1.
// Each move changes the appliance's use count, the group, both lists and the change count
// together, so all of them are checked after each step.
TEST_F(ConsolidationPageTest, AddingAndRemovingMoveTheUseCounts) {
    CConsolidationConfigItem group;
    // AddAppliance itself raises the use count, so appliance 3 starts at 1 and falls to 0 when it
    // is removed below.
    group.AddAppliance(Appliance(3));
    Show(group);
    EXPECT_EQ(Rows(available), (std::vector<std::string>{"appliance 0", "appliance 1", "appliance 7"}));
    EXPECT_EQ(Rows(members), (std::vector<std::string>{"appliance 3"}));

    // Row 1 of 0, 1, 7 is appliance 1. The clicks select by row, so they depend on the order
    // checked just before.
    available.Click(1);
    logic.Add();
    EXPECT_EQ(Appliance(1)->GetUseCount(), 1);
    EXPECT_EQ(group.GetMembers(), (std::vector<CApplianceConfigItem*>{Appliance(3), Appliance(1)}));
    EXPECT_EQ(Rows(available), (std::vector<std::string>{"appliance 0", "appliance 7"}));
    EXPECT_EQ(Rows(members), (std::vector<std::string>{"appliance 3", "appliance 1"}));
    EXPECT_EQ(modified, 1);

    members.Click(0);
    logic.Remove();
    EXPECT_EQ(Appliance(3)->GetUseCount(), 0);
    EXPECT_EQ(group.GetMembers(), (std::vector<CApplianceConfigItem*>{Appliance(1)}));
    EXPECT_EQ(Rows(available), (std::vector<std::string>{"appliance 0", "appliance 7", "appliance 3"}))
        << "a removed appliance goes to the end";
    EXPECT_EQ(modified, 2);

    // Added back, it stands last in the group, once.
    available.Click(2);
    // Row 2 is appliance 3, which the removal put behind 0 and 7.
    logic.Add();
    EXPECT_EQ(Rows(members), (std::vector<std::string>{"appliance 1", "appliance 3"}));
    EXPECT_EQ(group.GetMembers(), (std::vector<CApplianceConfigItem*>{Appliance(1), Appliance(3)}));
    EXPECT_EQ(Appliance(3)->GetUseCount(), 1);

    // Another group and back: the available side is in order of id again.
    CConsolidationConfigItem other;
    // Showing another group and coming back builds the lists anew, which drops the order left by
    // the moves.
    Show(other);
    Show(group);
    EXPECT_EQ(Rows(available), (std::vector<std::string>{"appliance 0", "appliance 7"}));
}

// Each mention of an appliance counts as a use, so two mentions of 0 give 2. Removing one of its
// rows takes out both mentions and both counts; giving back just one would leave the count at 1
// with no group naming the appliance.
TEST_F(ConsolidationPageTest, RemovingARepeatedMemberGivesBackEveryCount) {
    // A stored group may name an appliance twice.
    CConsolidationConfigItem group;
    group.AddAppliance(Appliance(0));
    group.AddAppliance(Appliance(7));
    group.AddAppliance(Appliance(0));
    ASSERT_EQ(Appliance(0)->GetUseCount(), 2);
    Show(group);
    EXPECT_EQ(Rows(members), (std::vector<std::string>{"appliance 0", "appliance 7", "appliance 0"}));
    // Row 2 is the second mention of appliance 0; the first, in row 0, has to go with it.
    members.Click(2);
    logic.Remove();
    EXPECT_EQ(Appliance(0)->GetUseCount(), 0) << "the appliance can be deleted again";
    EXPECT_EQ(group.GetMembers(), (std::vector<CApplianceConfigItem*>{Appliance(7)}));
    EXPECT_EQ(Rows(members), (std::vector<std::string>{"appliance 7"}));
    EXPECT_EQ(Rows(available), (std::vector<std::string>{"appliance 1", "appliance 3", "appliance 0"}));
}

TEST_F(ConsolidationPageTest, WithoutASelectedRowNothingMoves) {
    CConsolidationConfigItem group;
    group.AddAppliance(Appliance(1));
    Show(group);
    logic.Add();
    logic.Remove();
    // A selection mark left from before, with no row selected, does not count.
    available.SetSelectionMark(0);
    logic.Add();
    EXPECT_EQ(group.GetMembers().size(), 1u);
    EXPECT_EQ(modified, 0);
}

// The new appliance has id 2, so it is listed between 1 and 3 whatever its description is.
TEST_F(ConsolidationPageTest, AppliancesCreatedSinceShowUpAtTheNextSelection) {
    CConsolidationConfigItem group;
    Show(group);
    auto appliance = std::make_unique<CApplianceConfigItem>();
    appliance->SetDescription(CBasicString("大阪"));
    CConfiguration::Insert(configuration.m_appliances, 2, std::move(appliance));
    Show(group);
    EXPECT_EQ(Rows(available),
              (std::vector<std::string>{"appliance 0", "appliance 1", "大阪", "appliance 3", "appliance 7"}));
}

TEST_F(ConsolidationPageTest, NoGroupOrNoConfigurationHidesThePage) {
    CConsolidationConfigItem group;
    Show(group);
    logic.LoadConfigItem(nullptr);
    EXPECT_EQ(header.GetText(), "[No Template selected]");
    EXPECT_FALSE(page.IsVisible());
    // Page and header are set to something else first, so the second check cannot pass on what the
    // first left behind.
    page.Show(true);
    header.SetText("x");
    logic.SetConfiguration(nullptr);
    EXPECT_EQ(header.GetText(), "[No Template selected]");
    EXPECT_FALSE(page.IsVisible());
}

// The store keeps a group's members as one list of ids, which the reader
// takes only up to the length of its text buffer; a longer list would lose
// every member at the next start.
class ConsolidationStoreTest : public regtest::RegistryTest {};

// Adds appliances until the group refuses one, then writes and reads the store to see that no
// member got lost. The limit has to hold at the moment of adding, since a list that is too long
// would be noticed only after a restart.
TEST_F(ConsolidationStoreTest, AGroupTakesNoMoreMembersThanTheStoreReadsBack) {
    gui::CRegistryConfigStore store(TestKeys());
    std::unique_ptr<CConfiguration> configuration = store.Read();
    ASSERT_NE(configuration, nullptr);
    // The ids begin at 1 because the configuration just read already holds an appliance 0; the 90
    // members expected below are 0 to 89.
    for (int32_t id = 1; id <= 120; ++id) {
        auto appliance = std::make_unique<CApplianceConfigItem>();
        appliance->SetId(CBasicString("%d", id));
        appliance->SetDescription(CBasicString("appliance %d", id));
        ASSERT_TRUE(CConfiguration::Insert(configuration->m_appliances, id, std::move(appliance)));
    }
    auto created = std::make_unique<CConsolidationConfigItem>();
    created->SetId(CBasicString("0"));
    created->SetDescription(CBasicString("All branches"));
    // Taken before the move, which leaves created empty. The configuration owns the group from
    // then on.
    CConsolidationConfigItem* group = created.get();
    ASSERT_TRUE(CConfiguration::Insert(configuration->m_consolidations, 0, std::move(created)));

    FakeListView available, members;
    FakeWindow page;
    FakeHeaderBand header;
    int modified = 0;
    CConsolidationPageLogic logic{{available, members}, page, header, [&modified] { ++modified; }};
    logic.SetConfiguration(configuration.get());
    logic.LoadConfigItem(group);
    // Every appliance offered is added, one by one from the top.
    while (available.GetItemCount() > 0) {
        // A refused Add leaves the row where it was, so an unchanged count means the group is
        // full. Without this check the loop would never end.
        const int before = available.GetItemCount();
        available.Click(0);
        logic.Add();
        if (available.GetItemCount() == before) break;  // refused: the list is full
    }
    // "0;1;...;9" and the two-digit ids 10 to 89 fill the 259 characters exactly.
    EXPECT_EQ(group->GetMembers().size(), 90u);
    // The refused attempt must not be reported as a change, nor raise the use count of the
    // appliance.
    EXPECT_EQ(modified, 90);
    const CApplianceConfigItem* refused = configuration->m_appliances.at(90).get();
    EXPECT_EQ(refused->GetUseCount(), 0);
    EXPECT_EQ(available.GetItemText(0, 0), "appliance 90") << "a refused appliance stays on the left";

    ASSERT_TRUE(store.Write(*configuration));
    const std::unique_ptr<CConfiguration> readBack = ReadBack();
    ASSERT_EQ(readBack->m_consolidations.count(0), 1u);
    EXPECT_EQ(readBack->m_consolidations.at(0)->GetMembers().size(), group->GetMembers().size());
}

// The icon is 32 wide with 2 px on either side, which leaves (600 - 36) / 2 = 282 for each list;
// the right one starts at 284 + 32 + 2 = 318. Lists begin 2 px below the 17 px labels and take the
// remaining 381. The two icons with 4 px between them are 68 high and centred on the page: (400 -
// 68) / 2 = 166.
TEST(ConsolidationLayoutTest, ListsSideBySideWithTheIconsBetween) {
    // The measuring function returns 32 by 32 for the add icon alone, so the remove icon must take
    // its size from the add icon to come out as expected.
    const auto rects = ConsolidationPageLayout({600, 400}, [](int id) -> CtlSize {
        return id == kGrpAdd ? CtlSize{32, 32} : CtlSize{120, 17};
    });
    EXPECT_EQ(rects.at(kGrpAvailableLabel), (CtlRect{0, 0, 282, 17}));
    EXPECT_EQ(rects.at(kGrpMembersLabel), (CtlRect{318, 0, 282, 17}));
    EXPECT_EQ(rects.at(kGrpAvailable), (CtlRect{0, 19, 282, 381}));
    EXPECT_EQ(rects.at(kGrpMembers), (CtlRect{318, 19, 282, 381}));
    EXPECT_EQ(rects.at(kGrpAdd), (CtlRect{284, 166, 32, 32}));
    EXPECT_EQ(rects.at(kGrpRemove), (CtlRect{284, 202, 32, 32}));
}

}  // namespace
