// The Templates tab's logic: the list commands, the in-place refreshes, the
// panes' selection across switches and the report data tree.

#include "fakes/FakePorts.h"
#include "fakes/FakeServices.h"
#include "gui/logic/ItemPane.h"
#include "gui/logic/MainDialogLogic.h"
#include "gui/logic/TemplatesLogic.h"
#include "gui/logic/Texts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace guitest;

// The tests compare whole boxes, so a changed text, title, button set or icon makes them fail.
const MsgBox kRefusal{"Item is still referenced and cannot be deleted.", "Veltrane Tabulon", EMsgButtons::Ok,
                      EMsgIcon::Error};
const MsgBox kDeleteQuestion{"Are you sure you want to delete this item?", "Veltrane Tabulon", EMsgButtons::YesNo,
                             EMsgIcon::Question};

// Images are kept by row number apart from the list's own rows, so a test can read which image the
// logic last set for a row. A row that was never given one answers -1, which keeps it apart from
// image 0.
class FakeListImages final : public IListImages {
public:
    void SetItemImage(int row, int image) override { m_images[row] = image; }
    int GetItemImage(int row) const override {
        const auto found = m_images.find(row);
        return found != m_images.end() ? found->second : -1;
    }

private:
    std::map<int, int> m_images;
};

// The page only remembers the last pointers it was given and owns neither. Tests compare Item()
// with the item's address, so they prove that the very same object was loaded, not one with equal
// content. A null item is how a cleared page shows up.
class FakeEditorPage final : public FakeWindow, public ITemplateEditorPage {
public:
    void SetConfiguration(CConfiguration* configuration) override { m_configuration = configuration; }
    void LoadConfigItem(CConfigItem* item) override { m_item = item; }
    CConfigItem* Item() const { return m_item; }
    CConfiguration* Configuration() const { return m_configuration; }

private:
    CConfigItem* m_item = nullptr;
    CConfiguration* m_configuration = nullptr;
};

// Pane windows hear OnShown when the bar opens another pane.
class FakeOutlookBar final : public FakeWindow, public IOutlookBar {
public:
    explicit FakeOutlookBar(std::vector<FakeWindow*> panes) : m_panes(std::move(panes)) {}
    int GetPaneCount() const override { return static_cast<int>(m_panes.size()); }
    void SetActivePane(int index) override {
        // Asking for the open pane again, or for an index out of range, does nothing, so a pane
        // never hears a second Show(true) in a row from here. m_open starts at -1, which lets the
        // first call open pane 0 as a real change.
        if (index == m_open || index < 0 || index >= static_cast<int>(m_panes.size())) return;
        // The old pane is hidden before the new one is shown. The pane logic depends on this
        // order: the pane being left stores and clears its selection first, then the new one
        // selects its row and sets the header and page. With -1 there is no pane to hide.
        if (m_open >= 0) m_panes[static_cast<std::size_t>(m_open)]->Show(false);
        m_open = index;
        m_panes[static_cast<std::size_t>(index)]->Show(true);
    }
    int GetActivePane() const override { return m_open; }

private:
    std::vector<FakeWindow*> m_panes;
    int m_open = -1;
};

struct PaneWindow final : FakeWindow {};

MenuEntry Entry(int id, const std::string& text, bool grayed) {
    MenuEntry entry;
    entry.id = id;
    entry.text = text;
    entry.grayed = grayed;
    return entry;
}

// Loop indexes double as kinds, so the arrays in Tab are indexed by the enum's numeric value and
// the kinds must run from 0 without gaps.
ETemplateKind Kinds(int i) { return static_cast<ETemplateKind>(i); }

// Builds an item of the class that belongs to the kind and files it in that kind's map under the
// given id, past the logic under test. The raw pointer is taken before the unique_ptr is moved
// away. The configuration owns the item, so the returned pointer is valid only until its map entry
// is erased.
CConfigItem* AddItem(CConfiguration& configuration, ETemplateKind kind, int32_t id, const std::string& name) {
    auto fill = [&](auto& map, auto item) -> CConfigItem* {
        item->SetId(CBasicString("%d", id));
        item->SetDescription(CBasicString(name.c_str()));
        auto* raw = item.get();
        CConfiguration::Insert(map, id, std::move(item));
        return raw;
    };
    switch (kind) {
    case ETemplateKind::Appliance: return fill(configuration.m_appliances, std::make_unique<CApplianceConfigItem>());
    case ETemplateKind::Consolidation:
        return fill(configuration.m_consolidations, std::make_unique<CConsolidationConfigItem>());
    case ETemplateKind::Layout: return fill(configuration.m_layouts, std::make_unique<CCustomizationConfigItem>());
    case ETemplateKind::Delivery: return fill(configuration.m_deliveries, std::make_unique<CDeliveryConfigItem>());
    case ETemplateKind::ADServer: return fill(configuration.m_adServers, std::make_unique<CADServerConfigItem>());
    }
    // The switch returns for the five kinds above; this line covers a value outside them.
    return nullptr;
}

// Reports are not a template kind and have no list pane, so they get their own helper. The
// category decides under which node of the tree the report appears.
CReportConfigItem* AddReport(CConfiguration& configuration, int32_t id, int32_t category, const std::string& name) {
    auto item = std::make_unique<CReportConfigItem>();
    item->SetId(CBasicString("%d", id));
    item->SetDescription(CBasicString(name.c_str()));
    item->SetCategory(category);
    auto* raw = item.get();
    CConfiguration::Insert(configuration.m_reports, id, std::move(item));
    return raw;
}

// The Templates tab with every pane, without a display.
struct Tab {
    FakeHeaderBand header;
    FakeMessageBoxes boxes;
    FakePopupMenus menus;
    FakeEnv env;
    // Counts the calls of the callback given to logic. Tests set it back to 0 after their setup
    // when they want to count one command alone.
    int modifiedCalls = 0;
    // The logic works on the fakes declared above it, which are therefore built before it and
    // destroyed after it. The callback captures this, and outlook below holds addresses of
    // paneWindows, so a Tab must stay where it was built and not be copied or moved.
    CTemplatesLogic logic{header, boxes, menus, env, [this] { ++modifiedCalls; }};
    std::array<FakeListView, kTemplateKindCount> lists;
    std::array<FakeEditorPage, kTemplateKindCount> pages;
    FakeListImages deliveryImages;
    FakeTreeView tree;
    FakeEditorPage reportPage;
    std::array<PaneWindow, kPaneCount> paneWindows;
    std::vector<std::unique_ptr<CListPaneLogic>> panes;
    CTreePaneLogic treePane{nullptr, tree};
    // The position in this list is the pane index that SetActivePane takes, so it must follow the
    // order of the kPane constants. A kind's own number is a different index; the constructor
    // translates it through info.paneIndex.
    FakeOutlookBar outlook{{&paneWindows[0], &paneWindows[1], &paneWindows[2], &paneWindows[3], &paneWindows[4],
                            &paneWindows[5]}};
    CConfiguration configuration;

    Tab() {
        // For each kind, the logic first learns the controls, then a pane logic is made that turns
        // list events into calls on the logic, and last it is bound to its window. Through that
        // binding it hears OnShown when the outlook bar switches panes.
        for (int i = 0; i < kTemplateKindCount; ++i) {
            const TemplateKindInfo& info = KindInfo(Kinds(i));
            ListPaneControls controls{&lists[static_cast<std::size_t>(i)], nullptr, &pages[static_cast<std::size_t>(i)]};
            // Only the delivery list has images that depend on the item, so the other kinds leave
            // this pointer null.
            if (info.kind == ETemplateKind::Delivery) controls.images = &deliveryImages;
            logic.SetListPane(info.kind, controls);
            panes.push_back(std::make_unique<CListPaneLogic>(&logic, info.typeCode, lists[static_cast<std::size_t>(i)]));
            paneWindows[static_cast<std::size_t>(info.paneIndex)].BindWindowEvents(panes.back().get());
        }
        // The tree has to be handed over before InitReportDataTree, which puts the category nodes
        // into it. The tests rely on these nodes being there before a configuration is set.
        logic.SetReportDataTree(&tree, &reportPage);
        logic.SetOutlookBar(&outlook);
        logic.InitReportDataTree();
    }
    FakeListView& List(ETemplateKind kind) { return lists[static_cast<std::size_t>(kind)]; }
    FakeEditorPage& Page(ETemplateKind kind) { return pages[static_cast<std::size_t>(kind)]; }
    CListPaneLogic& Pane(ETemplateKind kind) { return *panes[static_cast<std::size_t>(kind)]; }
    // Opens the appliances pane while the lists are still empty and sets the configuration
    // afterwards. Filling the lists then selects the first appliance, if there is one. Tests that
    // call SetConfiguration directly leave the outlook bar without an open pane.
    void Open() {
        outlook.SetActivePane(kPaneAppliances);
        logic.SetConfiguration(&configuration);
    }
    // Gives each row as "name|use count", for example "Main|2". It also checks that the row's data
    // points to an item with the shown name, so each comparison of rows catches a row whose text
    // and item have drifted apart.
    std::vector<std::string> Rows(ETemplateKind kind) {
        std::vector<std::string> rows;
        FakeListView& list = List(kind);
        for (int row = 0; row < list.GetItemCount(); ++row) {
            rows.push_back(list.GetItemText(row, 0) + "|" + list.GetItemText(row, 1));
            // Every row's data is the item it shows.
            EXPECT_EQ(reinterpret_cast<CConfigItem*>(list.GetItemData(row))->GetDescription().CStr(),
                      list.GetItemText(row, 0));
        }
        return rows;
    }
};

// ---- Create and the free-id rule ----

TEST(TemplateCommands, CreateTakesTheSmallestFreeIdAndItsRow) {
    struct Case {
        const char* name;
        ETemplateKind kind;
        std::vector<int32_t> ids;
        int32_t expectedId;
        int expectedRow;
        std::string header;
    };
    // The expected row is the number of existing ids below the new one. With groups 65535 and
    // 65537 the smallest free id is 65536, one id lies below it, and the new group goes to row 1.
    // Groups count from 65535, the other kinds here from 0.
    const Case cases[] = {
        {"first appliance", ETemplateKind::Appliance, {}, 0, 0, "Appliance \"New Appliance - Configure Me!\":"},
        {"gap of a deleted appliance", ETemplateKind::Appliance, {0, 2}, 1, 1,
         "Appliance \"New Appliance - Configure Me!\":"},
        {"appliances without gap", ETemplateKind::Appliance, {0, 1, 2}, 3, 3,
         "Appliance \"New Appliance - Configure Me!\":"},
        {"first group", ETemplateKind::Consolidation, {}, 65535, 0,
         "Consolidation Group \"New Consolidation Group - Configure Me!\":"},
        {"group gap", ETemplateKind::Consolidation, {65535, 65537}, 65536, 1,
         "Consolidation Group \"New Consolidation Group - Configure Me!\":"},
        {"layout below the others", ETemplateKind::Layout, {1, 2}, 0, 0, "Layout \"New Layout - Configure Me!\":"},
        {"delivery", ETemplateKind::Delivery, {0, 1, 3}, 2, 2, "Delivery \"New Delivery - Configure Me!\":"},
        {"AD server", ETemplateKind::ADServer, {0}, 1, 1,
         "Active Directory Server \"New Active Directory Server - Configure Me!\":"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab;
        for (int32_t id : c.ids) AddItem(tab.configuration, c.kind, id, "item " + std::to_string(id));
        tab.Open();
        tab.modifiedCalls = 0;
        // Asking for the free id does not reserve it: the create below must still get the same
        // one.
        EXPECT_EQ(tab.logic.GetFreeId(c.kind), c.expectedId);

        // The command goes in through the pane, so the path from the type code to the right kind
        // is tested along with the creation itself. The appliances pane is still the open one,
        // whichever kind is created.
        tab.Pane(c.kind).OnCreateClicked();

        FakeListView& list = tab.List(c.kind);
        // Stops the test before the row's data is read and dereferenced, which would fail hard if
        // the row had not been added.
        ASSERT_EQ(list.GetItemCount(), static_cast<int>(c.ids.size()) + 1);
        auto* item = reinterpret_cast<CConfigItem*>(list.GetItemData(c.expectedRow));
        EXPECT_EQ(std::string(item->GetId().CStr()), std::to_string(c.expectedId));
        EXPECT_EQ(list.GetItemText(c.expectedRow, 1), "0");
        EXPECT_EQ(list.GetNextSelected(-1), c.expectedRow);
        EXPECT_EQ(list.GetSelectionMark(), c.expectedRow);
        // Creating ends with the label in edit mode, so the user can type over the default name at
        // once. The single change counted below comes from the creation, not from this still open
        // edit.
        EXPECT_TRUE(list.IsEditingLabel());
        EXPECT_EQ(tab.header.GetText(), c.header);
        EXPECT_EQ(tab.Page(c.kind).Item(), item);
        EXPECT_TRUE(tab.Page(c.kind).IsVisible());
        EXPECT_EQ(tab.modifiedCalls, 1);
        // Rows stay the map in ascending id order.
        std::vector<std::string> ids;
        for (int row = 0; row < list.GetItemCount(); ++row) {
            ids.push_back(reinterpret_cast<CConfigItem*>(list.GetItemData(row))->GetId().CStr());
        }
        // Ids are compared as numbers, because as text "10" would sort before "9".
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), [](auto& a, auto& b) { return std::stol(a) < std::stol(b); }));
    }
}

TEST(TemplateCommands, NewLayoutsAndDeliveriesTakeTheirDefaults) {
    struct Case {
        const char* name;
        std::string currentDirectory;
        std::string documents;
        std::string logo;
        std::string band;
    };
    // The logo and band paths are the current directory plus a file name, and the delivery
    // directory is the documents folder itself. An empty folder must not lead to a path such as
    // "/velt_logo.png".
    const Case cases[] = {
        {"folders known", "/opt/tabulon", "/home/admin/Documents/VeltraneKVTabulon", "/opt/tabulon/velt_logo.png",
         "/opt/tabulon/velt_blue.png"},
        // Without a folder the constructor's values stay.
        {"folders unknown", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab;
        // The folders are set before the items are created, since the defaults are read from the
        // environment during Create.
        tab.env.currentDirectory = c.currentDirectory;
        tab.env.documentsFolder = c.documents;
        tab.Open();
        // The configuration is empty, so both new items take id 0 in their own maps. That is why
        // at(0) finds the layout as well as the delivery.
        tab.logic.Create(ETemplateKind::Layout);
        tab.logic.Create(ETemplateKind::Delivery);

        const auto& layout = *tab.configuration.m_layouts.at(0);
        EXPECT_EQ(std::string(layout.GetDescription().CStr()), "New Layout - Configure Me!");
        EXPECT_EQ(std::string(layout.GetDefaultLogoPath().CStr()), c.logo);
        EXPECT_EQ(std::string(layout.GetBandImagePath().CStr()), c.band);
        const auto& delivery = *tab.configuration.m_deliveries.at(0);
        EXPECT_EQ(std::string(delivery.GetDirectory().CStr()), c.documents);
        EXPECT_EQ(std::string(delivery.GetFilename().CStr()), "report");
        EXPECT_EQ(tab.deliveryImages.GetItemImage(0), kImageDeliveryFolder);
    }
}

// ---- Delete, the Del key and the refusal ----

TEST(TemplateCommands, DeleteAsksForAFreeItemAndRefusesAReferencedOne) {
    struct Case {
        const char* name;
        ETemplateKind kind;
        int useCount;
        int how;  // 0 Del key, 1 delete icon, 2 menu "Delete"
        // No value means that no box may appear, so no answer is prepared.
        std::optional<EMsgAnswer> answer;
        std::vector<MsgBox> boxes;
        bool deleted;
    };
    // A referenced item is refused whichever way the delete is asked for. For a free item the ways
    // differ: the Del key asks first, while the icon and the menu delete at once.
    const Case cases[] = {
        {"Del on a referenced item", ETemplateKind::Appliance, 2, 0, EMsgAnswer::Ok, {kRefusal}, false},
        {"icon on a referenced item", ETemplateKind::Layout, 1, 1, EMsgAnswer::Ok, {kRefusal}, false},
        {"menu on a referenced item", ETemplateKind::Delivery, 1, 2, EMsgAnswer::Ok, {kRefusal}, false},
        {"Del on a free item, No", ETemplateKind::Consolidation, 0, 0, EMsgAnswer::No, {kDeleteQuestion}, false},
        {"Del on a free item, Yes", ETemplateKind::ADServer, 0, 0, EMsgAnswer::Yes, {kDeleteQuestion}, true},
        {"icon on a free item", ETemplateKind::Appliance, 0, 1, std::nullopt, {}, true},
        {"menu on a free item", ETemplateKind::Layout, 0, 2, std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab;
        // Ids start at the kind's lowest one, so a group gets 65535 to 65537 and the other kinds
        // small numbers. In either case "second" is at row 1.
        const int32_t base = KindInfo(c.kind).lowestId;
        AddItem(tab.configuration, c.kind, base, "first");
        CConfigItem* target = AddItem(tab.configuration, c.kind, base + 1, "second");
        AddItem(tab.configuration, c.kind, base + 2, "third");
        // The count is raised directly, without an item that really refers to this one. The
        // refusal therefore has to come from the use count alone.
        for (int i = 0; i < c.useCount; ++i) target->IncrementUseCount();
        tab.Open();
        tab.List(c.kind).Click(1);
        ASSERT_EQ(tab.Page(c.kind).Item(), target);
        tab.modifiedCalls = 0;
        // The answer must be queued before the command, because the box is shown and answered
        // inside that call. AllAnswered below then tells whether a prepared answer was left over.
        if (c.answer) tab.boxes.Answer(*c.answer);

        if (c.how == 0) tab.Pane(c.kind).OnKeyDown(kKeyDelete);
        if (c.how == 1) tab.Pane(c.kind).OnDeleteClicked();
        if (c.how == 2) {
            // The choice is set before the right click, since OnRightClick shows the menu and runs
            // the chosen command before it returns.
            tab.menus.Choose(kCmdDelete);
            tab.Pane(c.kind).OnRightClick({10, 20});
        }

        EXPECT_EQ(tab.boxes.Shown(), c.boxes);
        EXPECT_TRUE(tab.boxes.AllAnswered());
        if (c.deleted) {
            // "second" has gone and the neighbours have moved together. target points to a deleted
            // item from here on, so this branch must not use it.
            EXPECT_EQ(tab.Rows(c.kind), (std::vector<std::string>{"first|0", "third|0"}));
            // No neighbour takes over the selection after a delete. The header falls back to its
            // neutral text, and the page lets go of the item and hides, so it cannot go on editing
            // a deleted object.
            EXPECT_EQ(tab.header.GetText(), "[No Template selected]");
            EXPECT_EQ(tab.Page(c.kind).Item(), nullptr);
            EXPECT_FALSE(tab.Page(c.kind).IsVisible());
            EXPECT_EQ(tab.modifiedCalls, 1);
        } else {
            EXPECT_EQ(tab.List(c.kind).GetItemCount(), 3);
            // After a refusal or a No, the same object must still be at its row and on the page,
            // and nothing may be marked as changed.
            EXPECT_EQ(reinterpret_cast<CConfigItem*>(tab.List(c.kind).GetItemData(1)), target);
            EXPECT_EQ(tab.Page(c.kind).Item(), target);
            EXPECT_EQ(tab.modifiedCalls, 0);
        }
    }
}

TEST(TemplateCommands, CommandsWithoutASelectionDoNothing) {
    Tab tab;
    AddItem(tab.configuration, ETemplateKind::Layout, 0, "Main");
    // The layouts pane is never opened here, so its list has a row but no selected one. Delete,
    // rename and duplicate all work on the selected row and must end quietly without it, not even
    // showing a box.
    tab.logic.SetConfiguration(&tab.configuration);
    tab.Pane(ETemplateKind::Layout).OnKeyDown(kKeyDelete);
    tab.Pane(ETemplateKind::Layout).OnKeyDown(kKeyF2);
    tab.Pane(ETemplateKind::Layout).OnDeleteClicked();
    tab.logic.Duplicate(ETemplateKind::Layout);
    EXPECT_TRUE(tab.boxes.Shown().empty());
    EXPECT_EQ(tab.configuration.m_layouts.size(), 1u);
    EXPECT_FALSE(tab.List(ETemplateKind::Layout).IsEditingLabel());
    EXPECT_EQ(tab.modifiedCalls, 0);
}

// ---- Context menus ----

TEST(TemplateCommands, ContextMenusOfferTheKindsEntriesGrayedWithoutASelection) {
    for (int i = 0; i < kTemplateKindCount; ++i) {
        const ETemplateKind kind = Kinds(i);
        // These three kinds can be duplicated. Appliances and AD servers get no entry for it at
        // all, rather than a grayed one.
        const bool duplicate = kind == ETemplateKind::Layout || kind == ETemplateKind::Consolidation ||
                               kind == ETemplateKind::Delivery;
        for (bool selected : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (selected ? " selected" : " no selection"));
            Tab tab;
            AddItem(tab.configuration, kind, KindInfo(kind).lowestId, "one");
            tab.logic.SetConfiguration(&tab.configuration);
            // The window opens on the first appliance; clear that to start from no selection.
            tab.List(kind).SetItemState(0, 0, kListItemSelected);
            if (selected) tab.List(kind).Click(0);
            tab.Pane(kind).OnRightClick({40, 50});

            MenuModel expected;
            // Create needs no selection and is always enabled. The other commands work on the
            // selected row, so they are grayed exactly when there is none.
            expected.entries = {Entry(kCmdCreate, "Create", false), Entry(kCmdDelete, "Delete", !selected),
                                Entry(kCmdRename, "Rename", !selected)};
            if (duplicate) expected.entries.push_back(Entry(kCmdDuplicate, "Duplicate", !selected));
            // The appliance list ends with the import, after a separator.
            if (kind == ETemplateKind::Appliance) {
                MenuEntry separator;
                separator.separator = true;
                expected.entries.push_back(separator);
                // The import adds items and does not depend on the selection, so it is expected
                // enabled in both rounds.
                expected.entries.push_back(Entry(32776, "Import Appliance(s) from Fleetdeck...", false));
            }
            // Exactly one menu must have been tracked, which also makes the index 0 below valid.
            ASSERT_EQ(tab.menus.Tracked().size(), 1u);
            EXPECT_EQ(tab.menus.Tracked()[0].first, expected);
            // The click position has to reach the menu unchanged.
            EXPECT_EQ(tab.menus.Tracked()[0].second, (Point{40, 50}));
            // A dismissed menu changes nothing.
            EXPECT_EQ(tab.modifiedCalls, 0);
        }
    }
}

TEST(TemplateCommands, MenuCommandsRunTheirCommand) {
    Tab tab;
    AddItem(tab.configuration, ETemplateKind::Delivery, 0, "Mail");
    tab.Open();
    tab.List(ETemplateKind::Delivery).Click(0);
    tab.menus.Choose(kCmdRename);
    tab.Pane(ETemplateKind::Delivery).OnRightClick({});
    EXPECT_TRUE(tab.List(ETemplateKind::Delivery).IsEditingLabel());
    // The edit is cancelled before the next command, so the item keeps the name "Mail" that the
    // copy is then named after.
    tab.List(ETemplateKind::Delivery).EndLabelEdit(std::nullopt);

    tab.menus.Choose(kCmdDuplicate);
    tab.Pane(ETemplateKind::Delivery).OnRightClick({});
    tab.menus.Choose(kCmdCreate);
    tab.Pane(ETemplateKind::Delivery).OnRightClick({});
    // The copy takes id 1 and the new delivery id 2, so they follow "Mail" in that order.
    EXPECT_EQ(tab.Rows(ETemplateKind::Delivery),
              (std::vector<std::string>{"Mail|0", "Copy - Mail|0", "New Delivery - Configure Me!|0"}));
}

// ---- Duplicate ----

TEST(TemplateCommands, DuplicatingAGroupCountsItsMembersOnceMore) {
    Tab tab;
    auto* first = static_cast<CApplianceConfigItem*>(AddItem(tab.configuration, ETemplateKind::Appliance, 0, "a"));
    auto* second = static_cast<CApplianceConfigItem*>(AddItem(tab.configuration, ETemplateKind::Appliance, 1, "b"));
    auto* group = static_cast<CConsolidationConfigItem*>(
        AddItem(tab.configuration, ETemplateKind::Consolidation, 65535, "Branches"));
    // A repeated member holds two counts.
    group->AddAppliance(first);
    // Adding a member raises that appliance's use count, so the group starts with a count of 1 for
    // the first appliance and 2 for the second, which is added twice.
    group->AddAppliance(second);
    group->AddAppliance(second);
    tab.Open();
    // Opening the pane for the first time selects row 0. Duplicate works on that selected row and
    // takes only the kind as argument.
    tab.outlook.SetActivePane(kPaneConsolidations);
    ASSERT_EQ(tab.List(ETemplateKind::Consolidation).GetNextSelected(-1), 0);

    tab.logic.Duplicate(ETemplateKind::Consolidation);

    const auto& copy = *tab.configuration.m_consolidations.at(65536);
    EXPECT_EQ(std::string(copy.GetDescription().CStr()), "Copy - Branches");
    EXPECT_EQ(std::string(copy.GetId().CStr()), "65536");
    EXPECT_EQ(copy.GetMembers().size(), 3u);
    // The copy holds its members in its own right: the first appliance goes from 1 to 2, the
    // second from 2 to 4. Without these counts, an appliance could be deleted while the copy still
    // lists it.
    EXPECT_EQ(first->GetUseCount(), 2);
    EXPECT_EQ(second->GetUseCount(), 4);
    // The selection has moved to the copy at row 1, so the delete that follows hits the copy and
    // not the original.
    EXPECT_EQ(tab.List(ETemplateKind::Consolidation).GetSelectionMark(), 1);
    EXPECT_EQ(tab.Page(ETemplateKind::Consolidation).Configuration(), &tab.configuration);

    // Deleting the copy gives every count back exactly once.
    tab.Pane(ETemplateKind::Consolidation).OnDeleteClicked();
    EXPECT_EQ(tab.configuration.m_consolidations.size(), 1u);
    EXPECT_EQ(first->GetUseCount(), 1);
    EXPECT_EQ(second->GetUseCount(), 2);
}

TEST(TemplateCommands, DuplicatingALayoutCopiesItsSettingsButNotItsCount) {
    Tab tab;
    auto* layout = static_cast<CCustomizationConfigItem*>(AddItem(tab.configuration, ETemplateKind::Layout, 0, "Main"));
    layout->SetDefaultLogoPath(CBasicString("/srv/logo.png"));
    // Two references to the original, made without real referrers. They belong to this item, so
    // the copy, which nothing refers to yet, must start at 0 rather than take over the 2.
    layout->IncrementUseCount();
    layout->IncrementUseCount();
    tab.Open();
    tab.outlook.SetActivePane(kPaneLayouts);
    tab.logic.Duplicate(ETemplateKind::Layout);
    const auto& copy = *tab.configuration.m_layouts.at(1);
    EXPECT_EQ(std::string(copy.GetDescription().CStr()), "Copy - Main");
    EXPECT_EQ(std::string(copy.GetDefaultLogoPath().CStr()), "/srv/logo.png");
    EXPECT_EQ(copy.GetUseCount(), 0);
    EXPECT_EQ(tab.Rows(ETemplateKind::Layout), (std::vector<std::string>{"Main|2", "Copy - Main|0"}));
}

// A copy's name keeps within what the store reads back (a longer one
// reads back as empty), in whole characters.
TEST(TemplateCommands, DuplicateKeepsTheNameWithinWhatTheStoreReadsBack) {
    // With the three-byte character added below, the name has 258 bytes. The prefix "Copy - " adds
    // 7, which makes 265. The copy is expected to be cut to 259 bytes: the prefix and 252 times x.
    const std::string name(255, 'x');
    Tab tab;
    AddItem(tab.configuration, ETemplateKind::Layout, 0, (name + "週").c_str());
    tab.Open();
    tab.outlook.SetActivePane(kPaneLayouts);
    tab.logic.Duplicate(ETemplateKind::Layout);
    const std::string copy = tab.configuration.m_layouts.at(1)->GetDescription().CStr();
    // EXPECT_TRUE with the size keeps a failure short, where EXPECT_EQ would print both long
    // names.
    EXPECT_TRUE(copy == "Copy - " + name.substr(0, 252)) << copy.size() << " bytes";
}

TEST(TemplateCommands, AppliancesAndADServersHaveNoDuplicate) {
    for (ETemplateKind kind : {ETemplateKind::Appliance, ETemplateKind::ADServer}) {
        Tab tab;
        AddItem(tab.configuration, kind, 0, "one");
        tab.logic.SetConfiguration(&tab.configuration);
        tab.List(kind).Click(0);
        // The menu does not offer this command for these kinds, so the logic is called directly
        // and must itself refuse. A row is selected, so the refusal comes from the kind and not
        // from a lack of selection. The counter is not reset here, which shows that loading and
        // clicking do not count as changes either.
        tab.logic.Duplicate(kind);
        EXPECT_EQ(tab.List(kind).GetItemCount(), 1);
        EXPECT_EQ(tab.modifiedCalls, 0);
    }
}

// ---- Rename ----

TEST(TemplateCommands, RenameInPlace) {
    struct Case {
        const char* name;
        // No value stands for Esc, while an empty string is a real new name. The two must not be
        // mixed up: the first keeps "Main" and changes nothing, the second clears the name and
        // counts as a change.
        std::optional<std::string> text;
        std::string row;
        std::string header;
        int modified;
    };
    const Case cases[] = {
        {"Japanese name", "東京のレイアウト", "東京のレイアウト|0", "Layout \"東京のレイアウト\":", 1},
        {"empty name", "", "|0", "Layout \"\":", 1},
        {"Esc", std::nullopt, "Main|0", "Layout \"Main\":", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab;
        // Id 4 is shown at row 0, so a mix-up of id and row would be noticed.
        AddItem(tab.configuration, ETemplateKind::Layout, 4, "Main");
        tab.Open();
        tab.outlook.SetActivePane(kPaneLayouts);
        tab.modifiedCalls = 0;
        FakeListView& list = tab.List(ETemplateKind::Layout);
        tab.Pane(ETemplateKind::Layout).OnKeyDown(kKeyF2);
        ASSERT_TRUE(list.IsEditingLabel());
        if (c.text) {
            // TypeLabel tells whether the edit field takes the text. An empty name involves no
            // typing, so that case skips the call.
            ASSERT_TRUE(c.text->empty() || list.TypeLabel(*c.text));
        }
        list.EndLabelEdit(c.text);

        EXPECT_EQ(tab.Rows(ETemplateKind::Layout), std::vector<std::string>{c.row});
        EXPECT_EQ(tab.header.GetText(), c.header);
        EXPECT_EQ(tab.modifiedCalls, c.modified);
        EXPECT_EQ(list.GetNextSelected(-1), 0);
    }
}

TEST(TemplateCommands, LabelEditsAreLimitedByTheDescriptionField) {
    Tab tab;
    AddItem(tab.configuration, ETemplateKind::Appliance, 0, "fw");
    tab.Open();
    FakeListView& list = tab.List(ETemplateKind::Appliance);
    tab.Pane(ETemplateKind::Appliance).OnKeyDown(kKeyF2);
    // One more than the limit of the description field, the shortest text that must be refused.
    // The limit comes from the same table the field uses, so the test follows a changed value.
    const std::string tooLong(LimitOf(EField::ApplianceDescription).limit + 1, 'x');
    EXPECT_FALSE(list.TypeLabel(tooLong));
}

// ---- Refresh in place ----

TEST(TemplatesRefresh, ListsAreRebuiltInPlace) {
    struct Case {
        const char* name;
        // Changes the configuration directly, without telling the logic, as work on another tab
        // would. The list is out of date until the page is shown again.
        std::function<void(CConfiguration&)> change;
        std::vector<std::string> rows;
        int selectedRow;
    };
    // Row 2, holding a3, is selected before each change. The selection belongs to the row and not
    // to the item: once a0 is inserted, row 2 is still selected but now shows a2.
    const Case cases[] = {
        {"rename keeps the row",
         [](CConfiguration& c) { c.m_appliances.at(3)->SetDescription(CBasicString("renamed")); },
         {"a1|0", "a2|0", "renamed|0", "a4|0", "a5|0"}, 2},
        {"deleting the last of five leaves four", [](CConfiguration& c) { c.m_appliances.erase(5); },
         {"a1|0", "a2|0", "a3|0", "a4|0"}, 2},
        {"a lower id moves the rows down",
         [](CConfiguration& c) { AddItem(c, ETemplateKind::Appliance, 0, "a0"); },
         {"a0|0", "a1|0", "a2|0", "a3|0", "a4|0", "a5|0"}, 2},
        {"a count changed elsewhere", [](CConfiguration& c) { c.m_appliances.at(4)->IncrementUseCount(); },
         {"a1|0", "a2|0", "a3|0", "a4|1", "a5|0"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tab tab;
        for (int32_t id = 1; id <= 5; ++id) AddItem(tab.configuration, ETemplateKind::Appliance, id, "a" + std::to_string(id));
        tab.Open();
        tab.List(ETemplateKind::Appliance).Click(2);
        c.change(tab.configuration);
        // Showing the page is what triggers the refresh. Rows then also checks each row's item
        // pointer, so a row that kept its old data while its text moved on would be found.
        tab.logic.OnPageShown(true);
        EXPECT_EQ(tab.Rows(ETemplateKind::Appliance), c.rows);
        // The row keeps its selection and mark; the refresh touches neither.
        EXPECT_EQ(tab.List(ETemplateKind::Appliance).GetNextSelected(-1), c.selectedRow);
        EXPECT_EQ(tab.List(ETemplateKind::Appliance).GetSelectionMark(), c.selectedRow);
    }
}

TEST(TemplatesRefresh, DeliveryRowsShowTheirTypesImage) {
    Tab tab;
    auto* folder = static_cast<CDeliveryConfigItem*>(AddItem(tab.configuration, ETemplateKind::Delivery, 0, "folder"));
    auto* mail = static_cast<CDeliveryConfigItem*>(AddItem(tab.configuration, ETemplateKind::Delivery, 1, "mail"));
    auto* unset = static_cast<CDeliveryConfigItem*>(AddItem(tab.configuration, ETemplateKind::Delivery, 2, "unset"));
    folder->SetType(1);
    mail->SetType(2);
    // Type 1 is shown with image 37 and type 2 with 38. Type 0 also gets 38, so the choice is
    // "type 1 or anything else".
    unset->SetType(0);
    tab.Open();
    EXPECT_EQ(tab.deliveryImages.GetItemImage(0), 37);
    EXPECT_EQ(tab.deliveryImages.GetItemImage(1), 38);
    EXPECT_EQ(tab.deliveryImages.GetItemImage(2), 38);
    // A changed type shows after the next refresh.
    folder->SetType(2);
    // Setting the type on the item does not touch the list; the image follows when the rows are
    // filled again.
    tab.logic.RefreshDeliveryList();
    EXPECT_EQ(tab.deliveryImages.GetItemImage(0), 38);
}

// ---- Panes ----

TEST(ItemPanes, OpenOnTheFirstApplianceAndKeepTheSelectionAcrossSwitches) {
    Tab tab;
    auto* a0 = AddItem(tab.configuration, ETemplateKind::Appliance, 0, "fw0");
    auto* a1 = AddItem(tab.configuration, ETemplateKind::Appliance, 1, "fw1");
    auto* l0 = AddItem(tab.configuration, ETemplateKind::Layout, 0, "Main");
    AddItem(tab.configuration, ETemplateKind::Layout, 1, "Blue");
    auto* l2 = AddItem(tab.configuration, ETemplateKind::Layout, 2, "Print");
    FakeEditorPage& appliancePage = tab.Page(ETemplateKind::Appliance);
    FakeEditorPage& layoutPage = tab.Page(ETemplateKind::Layout);
    tab.Open();
    // Setting the configuration has selected the first appliance and loaded its page, without a
    // click.
    EXPECT_EQ(appliancePage.Item(), a0);
    EXPECT_TRUE(appliancePage.IsVisible());
    EXPECT_EQ(tab.header.GetText(), "Appliance \"fw0\":");

    tab.List(ETemplateKind::Appliance).Click(1);
    EXPECT_EQ(appliancePage.Item(), a1);

    // The first showing of a pane selects its first row.
    tab.outlook.SetActivePane(kPaneLayouts);
    // Leaving the pane clears the selection in the list, after the pane logic has stored the row.
    // Here that is row 1, and it is put back when the pane is shown again.
    EXPECT_EQ(tab.List(ETemplateKind::Appliance).GetNextSelected(-1), -1);
    EXPECT_EQ(layoutPage.Item(), l0);
    EXPECT_TRUE(layoutPage.IsVisible());
    EXPECT_FALSE(appliancePage.IsVisible());
    EXPECT_EQ(tab.header.GetText(), "Layout \"Main\":");

    tab.List(ETemplateKind::Layout).Click(2);
    tab.outlook.SetActivePane(kPaneAppliances);
    // The stored row wins over the first-row rule, so fw1 is selected again and not fw0. The page
    // and its visibility follow as they would after a click.
    EXPECT_EQ(tab.List(ETemplateKind::Appliance).GetNextSelected(-1), 1);
    EXPECT_EQ(appliancePage.Item(), a1);
    EXPECT_TRUE(appliancePage.IsVisible());
    EXPECT_FALSE(layoutPage.IsVisible());

    tab.outlook.SetActivePane(kPaneLayouts);
    EXPECT_EQ(layoutPage.Item(), l2);
    // The stored row is still there while another pane is open; this is what the next showing will
    // use.
    EXPECT_EQ(tab.Pane(ETemplateKind::Appliance).SavedSelection(), 1);

    // An empty pane changes nothing when shown or hidden.
    tab.outlook.SetActivePane(kPaneADServers);
    // There are no AD servers, so no row can be selected and no new header is set. The text of the
    // layout that was selected last therefore stays, although its pane is now hidden.
    EXPECT_EQ(tab.header.GetText(), "Layout \"Print\":");
    tab.outlook.SetActivePane(kPaneLayouts);
    EXPECT_EQ(layoutPage.Item(), l2);
}

TEST(ItemPanes, NothingIsForwardedWithoutOwnerOrForAnUnknownKind) {
    FakeListView list;
    // A pane without an owner must drop the commands rather than call through the null pointer.
    CListPaneLogic orphan(nullptr, kConfigTypeAppliance, list);
    orphan.OnCreateClicked();
    orphan.OnKeyDown(kKeyDelete);
    EXPECT_EQ(list.GetItemCount(), 0);

    Tab tab;
    FakeListView other;
    // This type code belongs to none of the template kinds. The pane has a valid owner, so it is
    // the missing kind that stops the create.
    CListPaneLogic documents(&tab.logic, kConfigTypeDocument, other);
    tab.logic.SetConfiguration(&tab.configuration);
    documents.OnCreateClicked();
    EXPECT_EQ(tab.modifiedCalls, 0);
}

TEST(ItemPanes, TreeLabelEditsAreRefusedForNodesAndPredefinedReports) {
    // Stands in for the tree pane's owner. Only ShowReportDataPane is counted; the other methods
    // are there because the interface demands them.
    struct Handlers final : IReportDataHandlers {
        void OnReportDataSelChanged(TreeItem, TreeItem) override {}
        void OnReportDataContextMenu(Point) override {}
        bool OnReportDataEndLabelEdit(TreeItem, const std::optional<std::string>&) override { return true; }
        void OnReportDataKeyDown(int) override {}
        void CreateReportData() override {}
        void DeleteReportData() override {}
        void ShowReportDataPane() override { ++shown; }
        int shown = 0;
    } handlers;
    Tab tab;
    // Categories 1 and 6 both appear under the first node, and category 0 under the second. The
    // three reports thus cover a fixed report, a report in the same node that may be renamed, and
    // a custom one.
    AddReport(tab.configuration, 0, 1, "Top Applications");
    AddReport(tab.configuration, 1, 6, "Usage and Risk");
    AddReport(tab.configuration, 2, 0, "Mine");
    // This pane sends its events to the stub, while tab.logic fills the same tree. That separates
    // the pane's own rules from what the logic does.
    CTreePaneLogic pane(&handlers, tab.tree);
    tab.logic.SetConfiguration(&tab.configuration);
    const TreeItem predefined = tab.logic.CategoryNodeItem(0);
    const TreeItem category1 = tab.tree.GetChildItem(predefined);
    const TreeItem category6 = tab.tree.GetNextSiblingItem(category1);
    const TreeItem custom = tab.tree.GetChildItem(tab.logic.CategoryNodeItem(1));
    EXPECT_FALSE(pane.OnBeginLabelEdit(predefined));
    EXPECT_FALSE(pane.OnBeginLabelEdit(category1));
    // Lying under the predefined node is not enough to refuse a rename: category 6 is allowed
    // while its neighbour, category 1, is not.
    EXPECT_TRUE(pane.OnBeginLabelEdit(category6));
    EXPECT_TRUE(pane.OnBeginLabelEdit(custom));
    pane.OnShown(true);
    pane.OnShown(false);
    // Showing is passed on to the owner and hiding is not, so the two calls count once.
    EXPECT_EQ(handlers.shown, 1);
}

// ---- Report data tree ----

std::vector<std::string> TopLevel(const FakeTreeView& tree) {
    // Each node becomes "text normal/selected", where the numbers are its image when not selected
    // and when selected. Only the top level is walked; children are not visited.
    std::vector<std::string> texts;
    for (TreeItem node = tree.GetRootItem(); node != kTreeNone; node = tree.GetNextSiblingItem(node)) {
        texts.push_back(tree.GetItemText(node) + " " + std::to_string(tree.GetItemImage(node, false)) + "/" +
                        std::to_string(tree.GetItemImage(node, true)));
    }
    return texts;
}

TEST(ReportDataTree, TenCategoryNodesInOrderWithTheirItems) {
    Tab tab;
    // Before the configuration every node has its placeholder and is open.
    for (int i = 0; i < kCategoryNodeCount; ++i) {
        const TreeItem node = tab.logic.CategoryNodeItem(i);
        EXPECT_EQ(tab.tree.GetItemText(tab.tree.GetChildItem(node)), "PlaceHolder");
        EXPECT_TRUE(tab.tree.IsExpanded(node));
    }
    // One report for each category from 0 to 11, with the id equal to the category. They are added
    // before the configuration is set, so a single fill has to sort them all under their nodes.
    for (int32_t category = 0; category <= 11; ++category) {
        AddReport(tab.configuration, category, category, "category " + std::to_string(category));
    }
    tab.logic.SetConfiguration(&tab.configuration);

    EXPECT_EQ(TopLevel(tab.tree), (std::vector<std::string>{
                                      "Predefined Reports 9/11", "Custom Reports 25/27", "User Activity Reports 1/3",
                                      "Address Activity Reports 5/7", "URL Category Reports 13/15",
                                      "Application Category Reports 21/23", "Application Property Reports 43/43",
                                      "Application Reports 17/19", "VPN Usage Reports 33/35",
                                      "Security Reports 41/41"}));
    // Items under their node with their images; category 11 has no node.
    struct Expected {
        // The node's position in the tree, which is not the category: node 0 takes categories 1
        // and 6, node 3 takes category 7, and node 7 takes category 5.
        int node;
        std::vector<std::string> children;
    };
    const Expected expected[] = {
        {0, {"category 1 10/12", "category 6 30/32"}}, {1, {"category 0 26/28"}}, {2, {"category 2 2/4"}},
        {3, {"category 7 6/8"}},                       {4, {"category 3 14/16"}}, {5, {"category 4 22/24"}},
        {6, {"category 10 44/44"}},                     {7, {"category 5 18/20"}}, {8, {"category 8 34/36"}},
        {9, {"category 9 42/42"}},
    };
    int shown = 0;
    for (const Expected& e : expected) {
        const TreeItem node = tab.logic.CategoryNodeItem(e.node);
        std::vector<std::string> children;
        for (TreeItem child = tab.tree.GetChildItem(node); child != kTreeNone; child = tab.tree.GetNextSiblingItem(child)) {
            children.push_back(tab.tree.GetItemText(child) + " " + std::to_string(tab.tree.GetItemImage(child, false)) + "/" +
                               std::to_string(tab.tree.GetItemImage(child, true)));
            ++shown;
        }
        // The whole list of children is compared, so a leftover "PlaceHolder" entry or a report
        // under the wrong node would fail here.
        EXPECT_EQ(children, e.children) << e.node;
        // Every node was open before, so it opens again.
        EXPECT_TRUE(tab.tree.IsExpanded(node));
    }
    // Twelve reports were added and one has no node, which leaves 11. This catches a report shown
    // twice or lost even if the table above is edited.
    EXPECT_EQ(shown, 11);
}

TEST(ReportDataTree, ACollapsedNodeStaysCollapsedAfterARefresh) {
    Tab tab;
    auto* custom = AddReport(tab.configuration, 0, 0, "Mine");
    AddReport(tab.configuration, 1, 2, "Users");
    tab.logic.SetConfiguration(&tab.configuration);
    // Closed by hand after the first fill. The refresh replaces the children, so it must remember
    // which nodes were open and put that state back.
    tab.tree.Expand(tab.logic.CategoryNodeItem(1), false);

    custom->SetDescription(CBasicString("Mine, changed"));
    tab.logic.RefreshReportDataTree();

    for (int i = 0; i < kCategoryNodeCount; ++i) {
        // Node 1 is the only one expected closed. The nodes without any report count as open too,
        // because they were open before the refresh.
        EXPECT_EQ(tab.tree.IsExpanded(tab.logic.CategoryNodeItem(i)), i != 1) << i;
    }
    // The closed node has been refilled as well: the new name is there even though its children
    // are not visible.
    EXPECT_EQ(tab.tree.GetItemText(tab.tree.GetChildItem(tab.logic.CategoryNodeItem(1))), "Mine, changed");
}

// ---- Selection on request ----

TEST(TemplatesSelection, SelectConfigItemOpensThePaneAndSelects) {
    Tab tab;
    AddItem(tab.configuration, ETemplateKind::Layout, 0, "Main");
    auto* print = AddItem(tab.configuration, ETemplateKind::Layout, 1, "Print");
    AddItem(tab.configuration, ETemplateKind::Appliance, 0, "fw");
    auto* report = AddReport(tab.configuration, 7, 8, "Tunnels");
    tab.Open();

    // The appliances pane is open at this point. The logic has to switch panes before it selects,
    // because showing a pane puts a selection of its own into the list: the first showing would
    // select row 0, and here row 1 is wanted.
    tab.logic.SelectConfigItem(*print);
    EXPECT_EQ(tab.outlook.GetActivePane(), kPaneLayouts);
    EXPECT_EQ(tab.List(ETemplateKind::Layout).GetNextSelected(-1), 1);
    EXPECT_EQ(tab.List(ETemplateKind::Layout).GetSelectionMark(), 1);
    EXPECT_EQ(tab.Page(ETemplateKind::Layout).Item(), print);
    EXPECT_EQ(tab.header.GetText(), "Layout \"Print\":");

    tab.logic.SelectConfigItem(*report);
    EXPECT_EQ(tab.outlook.GetActivePane(), kPaneReportData);
    // The tree stores the item's address as its data, so this checks for the report itself. Its
    // category 8 belongs under node 8.
    EXPECT_EQ(tab.tree.GetItemData(tab.tree.GetSelectedItem()), reinterpret_cast<std::intptr_t>(report));
    EXPECT_EQ(tab.tree.GetParentItem(tab.tree.GetSelectedItem()), tab.logic.CategoryNodeItem(8));

    // A document, or an item that is not in its list, changes nothing.
    CDocumentConfigItem document;
    // This one has a known kind but was never added to the configuration, so no row holds its
    // address.
    CApplianceConfigItem stray;
    tab.logic.SelectConfigItem(document);
    tab.logic.SelectConfigItem(stray);
    EXPECT_EQ(tab.outlook.GetActivePane(), kPaneReportData);
    // The header still carries the text from the layout selected earlier; selecting the report has
    // not changed it in this setup.
    EXPECT_EQ(tab.header.GetText(), "Layout \"Print\":");
}

}  // namespace

namespace {

// A store that hands out one prepared configuration.
class PreparedStore final : public IConfigStore {
public:
    // Public so that a test can add items before it is read. Read moves it out, so a second Read
    // returns null. The configuration object itself stays at its address, and pointers to its
    // items remain valid.
    std::unique_ptr<CConfiguration> configuration = std::make_unique<CConfiguration>();
    std::unique_ptr<CConfiguration> Read() override { return std::move(configuration); }
    bool Write(const CConfiguration&) override { return true; }
};

TEST(TemplatesSelection, TheMainDialogMarksChangesAndBringsItemsIntoView) {
    PreparedStore store;
    AddItem(*store.configuration, ETemplateKind::Appliance, 0, "fw");
    // Id 3 is the only layout, so it is at row 0. The pointer is used to the end of the test,
    // after the store has given the configuration to the dialog.
    CConfigItem* print = AddItem(*store.configuration, ETemplateKind::Layout, 3, "Print");
    FakeMessageBoxes mainBoxes;
    FakeTabControl tabs;
    FakeButton save;
    std::vector<std::string> log;
    FakeTabPage templatesPage("templates", log);
    FakeTabPage reportsPage("reports", log);
    CMainDialogLogic main(store, mainBoxes, tabs, save);
    main.OnInitDialog(&templatesPage, &reportsPage);

    Tab tab;
    // A second logic over the Tab's fakes, this time with a callback that marks the main dialog as
    // modified. Only the layout list is registered with it, which is enough for this test.
    CTemplatesLogic logic(tab.header, tab.boxes, tab.menus, tab.env, [&main] { main.SetModified(true); });
    ListPaneControls layouts{&tab.List(ETemplateKind::Layout), nullptr, &tab.Page(ETemplateKind::Layout)};
    logic.SetListPane(ETemplateKind::Layout, layouts);
    CListPaneLogic layoutPane(&logic, kConfigTypeCustomization, tab.List(ETemplateKind::Layout));
    logic.SetOutlookBar(&tab.outlook);
    // This is the way from the dialog to the tab: a request to show an item is passed to the
    // logic. The callback above is the way back, from a change in the tab to the Save button.
    main.SetTemplatesSelection(&logic);
    // The items come from the dialog, which took them from the store in OnInitDialog, so that call
    // has to come first. Both then work on the same objects and the dialog remains the owner.
    logic.SetConfiguration(main.GetConfiguration());
    EXPECT_FALSE(save.IsEnabled());

    // Opening another tab, then asking for the layout, comes back to it.
    main.OnCtrlTab();
    // The dialog first returns to its Templates tab, then has the logic open the layouts pane and
    // select the row.
    main.ShowConfigItem(print);
    EXPECT_EQ(tabs.GetCurSel(), CMainDialogLogic::kTemplatesTab);
    EXPECT_EQ(tab.outlook.GetActivePane(), kPaneLayouts);
    EXPECT_EQ(tab.List(ETemplateKind::Layout).GetNextSelected(-1), 0);
    EXPECT_EQ(tab.Page(ETemplateKind::Layout).Item(), print);

    // Selecting changes nothing; a rename enables Save.
    EXPECT_FALSE(save.IsEnabled());
    layoutPane.OnKeyDown(kKeyF2);
    tab.List(ETemplateKind::Layout).EndLabelEdit("印刷用");
    // The finished rename runs from the list to the logic, which writes the name into the item and
    // calls the callback. SetModified then enables Save. Starting the edit with F2 is not yet a
    // change.
    EXPECT_TRUE(main.IsModified());
    EXPECT_TRUE(save.IsEnabled());
    EXPECT_EQ(std::string(print->GetDescription().CStr()), "印刷用");
}

}  // namespace
