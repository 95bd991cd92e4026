// The report editor page and the Reports tab without a display: the report
// checks, the combos, the lists' buttons and menus with their use counts, the
// Application Usage and Risk rule, the menu ids and the layout formulas.

#include "fakes/FakePorts.h"
#include "fakes/FakeServices.h"
#include "gui/logic/InputLimits.h"
#include "gui/logic/ReportEditorLogic.h"
#include "gui/logic/ReportsLogic.h"
#include "gui/logic/Texts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace guitest;

// Add commands get the id kAdd plus the item's position among the configured items, and an item
// the menu leaves out still counts. With Folder at 0 and Mail at 1, Mail keeps kAdd + 1 even after
// Folder has dropped out of the popup.
constexpr int kAdd = 32775;

// Remembers the last image given to a row, independent of the FakeListView beside it: removing a
// row there moves nothing here. The tests therefore read an image back only after the logic had a
// reason to set it again.
class FakeListImages final : public IListImages {
public:
    void SetItemImage(int row, int image) override { m_images[row] = image; }
    int GetItemImage(int row) const override {
        const auto found = m_images.find(row);
        // -1 covers both a row that never got an image and a row that was given -1, so a test
        // expecting -1 accepts either.
        return found != m_images.end() ? found->second : -1;
    }

private:
    std::map<int, int> m_images;
};

// Stores a new item under `id` and gives it the same id as decimal text. The map takes ownership;
// the returned pointer is a borrowed one, good for as long as the item stays in that
// configuration.
template <typename Item>
Item* Put(ConfigItemMap<Item>& map, int32_t id, const std::string& name) {
    auto item = std::make_unique<Item>();
    item->SetId(CBasicString("%d", id));
    item->SetDescription(CBasicString(name.c_str()));
    // Has to be read before the move below, which leaves `item` null.
    Item* raw = item.get();
    CConfiguration::Insert(map, id, std::move(item));
    return raw;
}

// The category decides the menu group, the image and the risk rule. In these tests 6 marks the
// Application Usage and Risk item, while 11 gets no image and 12 is left out of the Add popup.
CReportConfigItem* PutReport(CConfiguration& c, int32_t id, int32_t category, const std::string& name) {
    CReportConfigItem* item = Put(c.m_reports, id, name);
    item->SetCategory(category);
    return item;
}

// The type picks the image and the menu bitmap: 1 gives image 37 and bitmap 168, 2 gives image 38
// and bitmap 169. A delivery of type 3 is not offered in the popup at all.
CDeliveryConfigItem* PutDelivery(CConfiguration& c, int32_t id, int32_t type, const std::string& name) {
    CDeliveryConfigItem* item = Put(c.m_deliveries, id, name);
    item->SetType(type);
    return item;
}

// An entry of `source` with `reports`, appended to `report`.
CDocumentSourceNode* AddEntry(CDocumentConfigItem& report, CConfigItem* source,
                              const std::vector<CReportConfigItem*>& reports = {}) {
    // The entry holds a use count on its source and on each report data item, which is why the
    // count checks further down start from the entries built here. The report owns the node; the
    // returned pointer lets a caller alter the entry after it was added.
    auto node = std::make_unique<CDocumentSourceNode>();
    // The type code alone justifies the static_cast. Whatever is not an appliance is cast to a
    // consolidation group, so `source` must be one of these two kinds.
    if (source->GetTypeCode() == kConfigTypeAppliance) node->SetAppliance(static_cast<CApplianceConfigItem*>(source));
    else node->SetConsolidation(static_cast<CConsolidationConfigItem*>(source));
    for (CReportConfigItem* item : reports) node->AddReport(item);
    CDocumentSourceNode* raw = node.get();
    report.AddSourceNode(std::move(node));
    return raw;
}

// The page with its fakes.
struct Editor {
    // The order of the members matters: the fakes come first because the logic is built from
    // references to them, and the event adapters come after the logic because they keep a
    // reference to it. Moving one across that line would bind or use an object not yet
    // constructed.
    FakeComboBox layout;
    FakeComboBox server;
    FakeListView appliances;
    FakeListImages applianceImages;
    FakeListView reportData;
    FakeListImages reportDataImages;
    FakeListView deliveries;
    FakeListImages deliveryImages;
    FakeHeaderBand dataLabel;
    FakeMessageBoxes boxes;
    FakePopupMenus menus;
    FakeEnv env;
    // Counts the calls of the logic's change callback, the signal that enables Save. The tests
    // compare exact numbers, so a second notification for one action fails as surely as a missing
    // one.
    int modified = 0;
    // Items the page asked to open in their own editor, in the order of the requests.
    std::vector<CConfigItem*> shown;
    CReportEditorLogic logic{ReportEditorControls{layout, server, appliances, applianceImages, reportData,
                                                  reportDataImages, deliveries, deliveryImages, dataLabel},
                             boxes, menus, env, [this] { ++modified; },
                             [this](CConfigItem* item) { shown.push_back(item); }};

    // Connects the fakes to the logic, so that Click, SetItemState and Choose reach it as a user's
    // action would. The two lists for report data and deliveries are not bound; tests call the
    // logic directly for those.
    Editor() {
        appliances.BindListEvents(&forward);
        layout.BindComboEvents(&layoutChoice);
        server.BindComboEvents(&serverChoice);
    }
    // The configuration goes in before the report that refers to its items. May be called again on
    // the same editor to switch reports, and a copied entry survives that as long as the
    // configuration stays the same.
    void Load(CConfiguration& configuration, CDocumentConfigItem& report) {
        logic.SetConfiguration(&configuration);
        logic.LoadDocument(&report);
        // Cleared last, so a test counts just the changes it makes itself and not what loading may
        // have signalled.
        modified = 0;
    }
    // Text of the first column, top to bottom, which shows both the content and the order of a
    // list.
    std::vector<std::string> Rows(const FakeListView& list) const {
        std::vector<std::string> rows;
        for (int row = 0; row < list.GetItemCount(); ++row) rows.push_back(list.GetItemText(row, 0));
        return rows;
    }

    // Passes selection and focus changes of the appliance list on to the logic. Label editing is
    // refused, as the rows of this page carry the names of configured items.
    struct Forward final : IListViewEvents {
        explicit Forward(CReportEditorLogic& logic) : m_logic(logic) {}
        void OnItemChanged(int row, unsigned oldState, unsigned newState) override {
            m_logic.OnApplianceItemChanged(row, oldState, newState);
        }
        bool OnEndLabelEdit(int, const std::optional<std::string>&) override { return false; }
        CReportEditorLogic& m_logic;
    } forward{logic};
    // One adapter serves both combos, and m_layout tells which handler to call. Typing into the
    // box is ignored; a choice from the list is what counts.
    struct Choice final : IComboBoxEvents {
        Choice(CReportEditorLogic& logic, bool layout) : m_logic(logic), m_layout(layout) {}
        void OnSelChange() override {
            if (m_layout) m_logic.OnLayoutSelChange();
            else m_logic.OnADServerSelChange();
        }
        void OnEditChange() override {}
        CReportEditorLogic& m_logic;
        bool m_layout;
    } layoutChoice{logic, true}, serverChoice{logic, false};
};

// What a menu shows, one line per entry: "-" a separator, "~" grayed,
// "[bitmap]" its bitmap, ">" a submenu with its entries indented.
void Describe(const std::vector<MenuEntry>& entries, const std::string& indent, std::vector<std::string>& lines) {
    // Depth first: an entry's line comes before those of its submenu, which are indented two more
    // spaces. A grayed entry with two children reads "~Change Appliance >", "  Osaka [166]", "
    // All sites [167]".
    for (const MenuEntry& entry : entries) {
        if (entry.separator) {
            lines.push_back(indent + "-");
            // A separator has no text, bitmap or submenu to describe, so the rest of the loop is
            // skipped.
            continue;
        }
        std::string line = indent + (entry.grayed ? "~" : "") + entry.text;
        if (entry.bitmapId != 0) line += " [" + std::to_string(entry.bitmapId) + "]";
        if (!entry.submenu.empty()) line += " >";
        lines.push_back(line);
        // Runs for plain entries too; their empty submenu adds no line.
        Describe(entry.submenu, indent + "  ", lines);
    }
}
// Turns a menu into what a user would see, which lets a test compare it in one step. Command ids
// are not part of it, so tests that depend on ids look into the menu's commands instead.
std::vector<std::string> Lines(const MenuModel& model) {
    std::vector<std::string> lines;
    Describe(model.entries, "", lines);
    return lines;
}

// ---- the report checks

TEST(ReportChecksTest, TheFirstFailingCheckGivesItsText) {
    // The checks run in a fixed order: data first, then layout, then delivery. Each case satisfies
    // one more of them than the case before its group, so the expected text also proves that an
    // earlier check does not hide behind a later one.
    CConfiguration c;
    auto* appliance = Put(c.m_appliances, 0, "A");
    auto* other = Put(c.m_appliances, 1, "B");
    auto* data = PutReport(c, 0, 1, "Top Applications");
    auto* layout = Put(c.m_layouts, 0, "Layout");
    auto* delivery = PutDelivery(c, 0, 1, "Folder");
    const std::string empty = "The Report Configuration is empty";
    const std::string noLayout = "The report cannot be created - no layout is set";
    const std::string noDelivery = "The report cannot be created - no delivery is set";
    struct Case {
        const char* name;
        std::function<void(CDocumentConfigItem&)> build;
        std::string expected;  // empty: passes
    };
    // Each build function fills a fresh report from the shared configuration. Lists that were
    // filled and then emptied have cases of their own, because they must be treated like lists
    // that never had an item.
    const std::vector<Case> cases = {
        {"no entries at all", [](CDocumentConfigItem&) {}, empty},
        {"one entry without data", [&](CDocumentConfigItem& r) { AddEntry(r, appliance); }, empty},
        {"an entry with an empty data list",
         [&](CDocumentConfigItem& r) { AddEntry(r, appliance, {data})->RemoveReport(data); }, empty},
        {"one entry with data is enough, no layout, no delivery",
         [&](CDocumentConfigItem& r) {
             // The entry without data comes first on purpose. The check must look past it to the
             // second one, since a single entry with data is enough.
             AddEntry(r, other);
             AddEntry(r, appliance, {data});
         },
         noLayout},
        {"layout set, no delivery list",
         [&](CDocumentConfigItem& r) {
             AddEntry(r, appliance, {data});
             r.SetCustomization(layout);
         },
         noDelivery},
        {"layout set, delivery list emptied",
         [&](CDocumentConfigItem& r) {
             AddEntry(r, appliance, {data});
             r.SetCustomization(layout);
             r.AddDelivery(delivery);
             r.RemoveDelivery(delivery);
         },
         noDelivery},
        {"complete",
         [&](CDocumentConfigItem& r) {
             AddEntry(r, appliance, {data});
             r.SetCustomization(layout);
             r.AddDelivery(delivery);
         },
         ""},
    };
    // A null report is answered by the check function itself and counts as an empty one, with no
    // page involved.
    EXPECT_EQ(CheckReport(nullptr), ETextId::ReportConfigurationEmpty);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CDocumentConfigItem report;
        test.build(report);
        // Schedule and Run Now must share the same checks. Each run gets its own Editor, so the
        // boxes shown and the handler count start from nothing.
        for (const bool runNow : {false, true}) {
            Editor editor;
            editor.Load(c, report);
            int handled = 0;
            // The handler stands for the real work. It must be given the very report that was
            // loaded, not a copy of it.
            const auto handler = [&](CDocumentConfigItem& which) {
                EXPECT_EQ(&which, &report);
                ++handled;
            };
            // No save hooks are set in this test, and Schedule then goes from the checks straight
            // to its handler without a question.
            editor.logic.SetScheduleHandler(handler);
            editor.logic.SetRunNowHandler(handler);
            // The answer is queued ahead of the command, because the box opens and closes inside
            // the call below.
            if (!test.expected.empty()) editor.boxes.Answer(EMsgAnswer::Ok);
            if (runNow) editor.logic.OnRunNow();
            else editor.logic.OnSchedule();
            if (test.expected.empty()) {
                EXPECT_TRUE(editor.boxes.Shown().empty());
                EXPECT_EQ(handled, 1);
            } else {
                // ASSERT rather than EXPECT, as the next line reads element 0 and must not run on
                // an empty list.
                ASSERT_EQ(editor.boxes.Shown().size(), 1u);
                EXPECT_EQ(editor.boxes.Shown()[0],
                          (MsgBox{test.expected, "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Error}));
                EXPECT_EQ(handled, 0);
            }
            EXPECT_EQ(editor.modified, 0) << "checks change nothing";
        }
    }
}

// A task runs the saved configuration: Schedule with unsaved changes asks to
// save first, and schedules only once the store holds the report.
TEST(ReportChecksTest, ScheduleWithUnsavedChangesAsksToSaveFirst) {
    // The whole box is compared, with its title, buttons and icon, so a change to the wording has
    // to be made here as well.
    const MsgBox question{"The scheduled task runs the saved configuration, and this report has unsaved changes.\n"
                          "Do you want to save configuration changes before scheduling?",
                          "Veltrane Tabulon", EMsgButtons::YesNo, EMsgIcon::Question};
    // `unsaved` is what the first save hook reports, `answer` the reply to the question, with
    // nullopt where none may appear. `saveWrites` decides whether the save succeeds; the last two
    // are the expected calls of the save hook and of the schedule handler.
    struct Case {
        const char* name;
        bool unsaved;
        std::optional<EMsgAnswer> answer;
        bool saveWrites;
        int saves;
        int scheduled;
    };
    const Case cases[] = {
        {"saved: no question", false, std::nullopt, true, 0, 1},
        {"unsaved, Yes and the save works", true, EMsgAnswer::Yes, true, 1, 1},
        {"unsaved, Yes but the save fails", true, EMsgAnswer::Yes, false, 1, 0},
        {"unsaved, No", true, EMsgAnswer::No, true, 0, 0},
    };
    CConfiguration c;
    auto* appliance = Put(c.m_appliances, 0, "A");
    auto* data = PutReport(c, 0, 1, "Top Applications");
    auto* layout = Put(c.m_layouts, 0, "Layout");
    auto* delivery = PutDelivery(c, 0, 1, "Folder");
    CDocumentConfigItem report;
    AddEntry(report, appliance, {data});
    report.SetCustomization(layout);
    report.AddDelivery(delivery);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Editor editor;
        editor.Load(c, report);
        int scheduled = 0;
        int runs = 0;
        int saves = 0;
        // A local copy that the save hook can clear, so that a successful save changes what the
        // logic sees when it asks about unsaved changes.
        bool unsaved = test.unsaved;
        editor.logic.SetScheduleHandler([&](CDocumentConfigItem&) { ++scheduled; });
        editor.logic.SetRunNowHandler([&](CDocumentConfigItem&) { ++runs; });
        // The first hook tells whether there are unsaved changes, the second saves and returns
        // whether that worked. With Yes and a failing save, `saves` becomes 1, `unsaved` stays
        // true and the schedule handler must not be called.
        editor.logic.SetSaveHooks([&] { return unsaved; },
                                  [&] {
                                      ++saves;
                                      if (test.saveWrites) unsaved = false;
                                      return test.saveWrites;
                                  });
        if (test.answer) editor.boxes.Answer(*test.answer);
        editor.logic.OnSchedule();
        // Compares the full list of boxes, so an extra message after a failed save or after No
        // would be noticed too.
        EXPECT_EQ(editor.boxes.Shown(), test.answer ? std::vector<MsgBox>{question} : std::vector<MsgBox>{});
        EXPECT_EQ(saves, test.saves);
        EXPECT_EQ(scheduled, test.scheduled);
        // Run Now works on the window's configuration and asks nothing.
        editor.logic.OnRunNow();
        EXPECT_EQ(runs, 1);
        // The number of boxes is the same as before Run Now, also in the No and failed-save cases,
        // where the report still has unsaved changes at this point.
        EXPECT_EQ(editor.boxes.Shown().size(), test.answer ? 1u : 0u);
    }
    report.RemoveDelivery(delivery);
}

// ---- combos

TEST(ReportEditorCombosTest, LayoutsDifferingOnlyInCaseAreToldApartByTheirItem) {
    // Two layouts whose names are equal when case is ignored. The report uses the later one, so a
    // selection made by text without regard to case would land on "weekly" instead.
    CConfiguration c;
    Put(c.m_layouts, 0, "weekly");
    auto* upper = Put(c.m_layouts, 1, "Weekly");
    Put(c.m_layouts, 2, "Week");
    Put(c.m_layouts, 3, "annual");
    auto* server = Put(c.m_adServers, 0, "Corp");
    Put(c.m_adServers, 1, "branch");
    CDocumentConfigItem report;
    report.SetCustomization(upper);
    report.SetADServer(server);
    Editor editor;
    editor.Load(c, report);
    std::vector<std::string> order;
    for (int i = 0; i < editor.layout.GetCount(); ++i) order.push_back(editor.layout.GetLBText(i));
    // Sorted without regard to case: "Week" is a prefix and comes before both longer names, and
    // the two equal names appear in the order of their ids, 0 before 1.
    EXPECT_EQ(order, (std::vector<std::string>{"annual", "Week", "weekly", "Weekly"}));
    // Checked first because -1, no selection, is no index to ask item data for.
    ASSERT_GE(editor.layout.GetCurSel(), 0);
    // Each row carries the pointer of its item as item data, and that is what tells the two names
    // apart.
    EXPECT_EQ(editor.layout.GetItemData(editor.layout.GetCurSel()), reinterpret_cast<std::intptr_t>(upper));
    std::vector<std::string> servers;
    for (int i = 0; i < editor.server.GetCount(); ++i) servers.push_back(editor.server.GetLBText(i));
    // The entry for no server stays on top and is not sorted in with the names. Below it "branch"
    // precedes "Corp"; a plain byte comparison would put the capital C first.
    EXPECT_EQ(servers, (std::vector<std::string>{" -- None -- ", "branch", "Corp"}));
    EXPECT_EQ(editor.server.GetText(), "Corp");
}

TEST(ReportEditorCombosTest, ChoicesMoveTheCountsAndAlwaysEnableSave) {
    CConfiguration c;
    // Both choices are counted through the items' use counts: whatever the report refers to holds
    // 1, whatever it let go of is back at 0.
    auto* first = Put(c.m_layouts, 0, "First");
    auto* second = Put(c.m_layouts, 1, "Second");
    auto* server = Put(c.m_adServers, 0, "Corp");
    CDocumentConfigItem report;
    report.SetCustomization(first);
    report.SetADServer(server);
    Editor editor;
    editor.Load(c, report);

    // The same layout again: its count stays, Save is still enabled.
    editor.layout.Choose(editor.layout.GetCurSel());
    EXPECT_EQ(first->GetUseCount(), 1);
    EXPECT_EQ(editor.modified, 1);
    // Row 1 is "Second", as the two names sort as First, Second. The old layout must give its
    // count back in the same step in which the new one gains its own.
    editor.layout.Choose(1);
    EXPECT_EQ(report.GetCustomization(), second);
    EXPECT_EQ(first->GetUseCount(), 0);
    EXPECT_EQ(second->GetUseCount(), 1);

    editor.server.Choose(0);  // " -- None -- "
    EXPECT_EQ(report.GetADServer(), nullptr);
    EXPECT_EQ(server->GetUseCount(), 0);
    // One notification for each of the three choices: the repeated layout, the new layout and the
    // cleared server.
    EXPECT_EQ(editor.modified, 3);

    // A report without a layout leaves the box without a selection.
    CDocumentConfigItem bare;
    editor.Load(c, bare);
    // The layout combo has no entry that stands for none, so nothing is selected. The server combo
    // has one and shows it.
    EXPECT_EQ(editor.layout.GetCurSel(), -1);
    EXPECT_EQ(editor.server.GetText(), " -- None -- ");
}

// ---- lists, images and jumps

TEST(ReportEditorListsTest, RowsShowImagesAndTheDataOfTheSelectedEntry) {
    // The first entry has no data and the second has three items, so the data list and its label
    // reveal which entry the page regards as selected.
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* g = Put(c.m_consolidations, 65535, "All sites");
    auto* custom = PutReport(c, 0, 0, "Custom");
    auto* risk = PutReport(c, 1, 6, "Risk");
    auto* odd = PutReport(c, 2, 11, "Odd");
    auto* folder = PutDelivery(c, 0, 1, "Folder");
    auto* mail = PutDelivery(c, 1, 2, "Mail");
    CDocumentConfigItem report;
    AddEntry(report, a);
    AddEntry(report, g, {custom, risk, odd});
    report.AddDelivery(folder);
    report.AddDelivery(mail);
    Editor editor;
    editor.Load(c, report);
    EXPECT_EQ(editor.Rows(editor.appliances), (std::vector<std::string>{"Tokyo", "All sites"}));
    EXPECT_EQ(editor.applianceImages.GetItemImage(0), 0);
    // A consolidation group gets an image of its own, 40, unlike the 0 of the appliance above it.
    EXPECT_EQ(editor.applianceImages.GetItemImage(1), 40);
    EXPECT_EQ(editor.deliveryImages.GetItemImage(0), 37);
    EXPECT_EQ(editor.deliveryImages.GetItemImage(1), 38);
    EXPECT_TRUE(editor.Rows(editor.reportData).empty());
    // Loading selects the first row without a click: the label already names Tokyo, and the data
    // list is empty because that entry has none.
    EXPECT_EQ(editor.dataLabel.GetText(), "Data for \"Tokyo\":");

    // The click travels through the list's events to the logic, which then refills the data list
    // and its label.
    editor.appliances.Click(1);
    EXPECT_EQ(editor.dataLabel.GetText(), "Data for \"All sites\":");
    EXPECT_EQ(editor.Rows(editor.reportData), (std::vector<std::string>{"Custom", "Risk", "Odd"}));
    EXPECT_EQ(editor.reportDataImages.GetItemImage(0), 26);
    EXPECT_EQ(editor.reportDataImages.GetItemImage(1), 30);
    // Category 11 has no image. The row is listed all the same, since a missing image must not
    // hide an item that the report contains.
    EXPECT_EQ(editor.reportDataImages.GetItemImage(2), -1);
    // Another row taking only the focus leaves the selected entry's data shown.
    editor.appliances.SetItemState(0, kListItemFocused, kListItemFocused);
    EXPECT_EQ(editor.Rows(editor.reportData), (std::vector<std::string>{"Custom", "Risk", "Odd"}));

    // Double-clicks jump to the item's editor; beside the rows nothing happens.
    editor.logic.OnDoubleClick(EEditorList::Appliances, 1);
    editor.logic.OnDoubleClick(EEditorList::ReportData, 0);
    // Row 1 is the last of two deliveries. The two calls that follow try the indexes just outside,
    // -1 and 2, and neither may add to `shown`.
    editor.logic.OnDoubleClick(EEditorList::Deliveries, 1);
    editor.logic.OnDoubleClick(EEditorList::Deliveries, -1);
    editor.logic.OnDoubleClick(EEditorList::Deliveries, 2);
    // The report data request resolves to "Custom", row 0 of the entry selected by the click and
    // not of the report's first entry.
    EXPECT_EQ(editor.shown, (std::vector<CConfigItem*>{g, custom, mail}));
    EXPECT_EQ(editor.modified, 0);
}

TEST(ReportEditorListsTest, DelAsksAlsoOnAnEmptyListAndRemovesOnYes) {
    // The same question is used for all three lists of the page.
    const MsgBox question{"Are you sure you want to delete this item?", "Veltrane Tabulon", EMsgButtons::YesNo,
                          EMsgIcon::Question};
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* data = PutReport(c, 0, 1, "Top");
    auto* folder = PutDelivery(c, 0, 1, "Folder");
    CDocumentConfigItem report;
    AddEntry(report, a, {data});
    report.AddDelivery(folder);
    Editor editor;
    editor.Load(c, report);

    // Del acts right after loading, with no click before it, so loading must already have left a
    // row for it to work on.
    editor.boxes.Answer(EMsgAnswer::No);
    editor.logic.OnKeyDown(EEditorList::Deliveries, kKeyDelete);
    // With No, the count stays at 1 and Save is not touched; removing the delivery drops the count
    // to 0.
    EXPECT_EQ(folder->GetUseCount(), 1);
    EXPECT_EQ(editor.modified, 0);
    editor.boxes.Answer(EMsgAnswer::Yes);
    editor.logic.OnKeyDown(EEditorList::Deliveries, kKeyDelete);
    EXPECT_EQ(folder->GetUseCount(), 0);
    EXPECT_TRUE(editor.Rows(editor.deliveries).empty());
    // The list is empty now: the question comes all the same.
    editor.boxes.Answer(EMsgAnswer::Yes);
    editor.logic.OnKeyDown(EEditorList::Deliveries, kKeyDelete);
    EXPECT_EQ(editor.boxes.Shown(), (std::vector<MsgBox>{question, question, question}));

    editor.boxes.Answer(EMsgAnswer::Yes);
    editor.logic.OnKeyDown(EEditorList::ReportData, kKeyDelete);
    // The item remains in the configuration. What ends is the entry's use of it, seen in the
    // count.
    EXPECT_EQ(data->GetUseCount(), 0);
    EXPECT_EQ(editor.applianceImages.GetItemImage(0), 0) << "an entry without data";
    editor.boxes.Answer(EMsgAnswer::Yes);
    editor.logic.OnKeyDown(EEditorList::Appliances, kKeyDelete);
    // Removing the entry gives back the count on its appliance as well.
    EXPECT_EQ(a->GetUseCount(), 0);
    EXPECT_TRUE(editor.Rows(editor.appliances).empty());
}

// ---- the Add buttons

TEST(ReportEditorButtonsTest, ReportDataPopupKeepsTheCategoryOrderAndTheRiskRule) {
    // The ids run against the order the popup must show: Security has id 0 and still comes last.
    // The order therefore comes from the categories, while items of one category, Top and Top 2,
    // keep their id order.
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* b = Put(c.m_appliances, 1, "Osaka");
    auto* g = Put(c.m_consolidations, 65535, "All sites");
    PutReport(c, 0, 9, "Security");
    PutReport(c, 1, 0, "Custom");
    auto* risk = PutReport(c, 2, 6, "Risk");
    PutReport(c, 3, 1, "Top");
    PutReport(c, 4, 5, "Apps");
    PutReport(c, 5, 12, "Unknown");
    PutReport(c, 6, 1, "Top 2");
    // The risk report shares the first group with category 1, so leaving it out removes one line
    // and no separator. "Unknown" with category 12 belongs to no group and does not appear.
    const std::vector<std::string> withRisk = {"Top [160]", "Top 2 [160]", "Risk [171]", "-", "Custom [165]", "-",
                                               "Apps [163]", "-", "Security [179]"};
    const std::vector<std::string> withoutRisk = {"Top [160]", "Top 2 [160]", "-", "Custom [165]", "-",
                                                  "Apps [163]", "-", "Security [179]"};
    // `firstData` goes into the first source's entry; further entries stay empty.
    struct Case {
        const char* name;
        std::vector<CConfigItem*> sources;
        std::vector<CReportConfigItem*> firstData;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a lone empty appliance entry is offered the risk report", {a}, {}, withRisk},
        {"two entries never", {a, b}, {}, withoutRisk},
        {"a lone consolidation group never", {g}, {}, withoutRisk},
        {"an entry holding the risk report gets nothing more",
         {a},
         {risk},
         {"~Only ONE Application Usage and Risk Report allowed"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CDocumentConfigItem report;
        for (std::size_t i = 0; i < test.sources.size(); ++i) {
            AddEntry(report, test.sources[i], i == 0 ? test.firstData : std::vector<CReportConfigItem*>{});
        }
        Editor editor;
        editor.Load(c, report);
        const auto popup = editor.logic.AddReportDataPopup();
        // With the risk report in the entry there is still a popup, holding one grayed line that
        // explains the refusal. An empty optional is kept for the case where there is nothing to
        // show at all.
        ASSERT_TRUE(popup.has_value());
        EXPECT_EQ(Lines(popup->model), test.expected);
    }

    // Choosing the risk report adds it to the entry at the selection mark.
    CDocumentConfigItem report;
    AddEntry(report, a);
    Editor editor;
    editor.Load(c, report);
    // kAdd + 2 is the risk report, the item with id 2. The choice is queued first and taken when
    // the popup opens inside OnAddClicked.
    editor.menus.Choose(kAdd + 2);
    editor.logic.OnAddClicked(EEditorList::ReportData, Point{10, 20});
    // The popup must open at the point handed over with the click, which the fake records next to
    // the menu.
    EXPECT_EQ(editor.menus.Tracked().back().second, (Point{10, 20}));
    EXPECT_EQ(editor.Rows(editor.reportData), (std::vector<std::string>{"Risk"}));
    // Exactly 1, although a report in the loop above held the same item: reports give their counts
    // back when they are destroyed.
    EXPECT_EQ(risk->GetUseCount(), 1);
    EXPECT_EQ(editor.modified, 1);
    // A report whose entry holds the risk report accepts no second entry, so the source popup
    // shrinks to one grayed line.
    EXPECT_EQ(Lines(editor.logic.AddSourcePopup().model),
              (std::vector<std::string>{"~Another Item contains a Application Usage and Risk Report"}));
}

TEST(ReportEditorButtonsTest, AddButtonsNeedASelectionAndSkipEmptyPopups) {
    CConfiguration c;
    // Everything but the deliveries is already in the report, and the third delivery has a type
    // the popup does not know.
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* top = PutReport(c, 0, 1, "Top");
    auto* folder = PutDelivery(c, 0, 1, "Folder");
    auto* mail = PutDelivery(c, 1, 2, "Mail");
    PutDelivery(c, 2, 3, "Other type");
    CDocumentConfigItem report;
    AddEntry(report, a, {top});
    Editor editor;
    editor.Load(c, report);

    // Every report data item is in the entry: no popup.
    editor.logic.OnAddClicked(EEditorList::ReportData, Point{});
    EXPECT_TRUE(editor.menus.Tracked().empty());
    // A dismissed delivery popup changes nothing.
    EXPECT_EQ(Lines(editor.logic.AddDeliveryPopup()->model),
              (std::vector<std::string>{"Folder [168]", "-", "Mail [169]"}));
    // No choice is queued, which the fake treats as the user closing the popup.
    editor.logic.OnAddClicked(EEditorList::Deliveries, Point{});
    EXPECT_EQ(editor.modified, 0);
    editor.menus.Choose(kAdd + 0);
    editor.logic.OnAddClicked(EEditorList::Deliveries, Point{});
    EXPECT_EQ(folder->GetUseCount(), 1);
    EXPECT_EQ(editor.modified, 1);
    EXPECT_EQ(Lines(editor.logic.AddDeliveryPopup()->model), (std::vector<std::string>{"Mail [169]"}));
    // Mail is the sole entry left but keeps its id. An id taken from the visible position would be
    // kAdd + 0 here and would miss it.
    editor.menus.Choose(kAdd + 1);
    editor.logic.OnAddClicked(EEditorList::Deliveries, Point{});
    EXPECT_EQ(mail->GetUseCount(), 1);
    // The delivery of the unknown type is still not in the report, yet no popup is offered because
    // there is no entry to put into it.
    EXPECT_FALSE(editor.logic.AddDeliveryPopup().has_value());

    // Without a selected appliance entry the report data button only informs.
    editor.appliances.SetItemState(0, 0, kListItemSelected);
    editor.boxes.Answer(EMsgAnswer::Ok);
    editor.logic.OnAddClicked(EEditorList::ReportData, Point{});
    EXPECT_EQ(editor.boxes.Shown().back(), (MsgBox{"You have to select an appliance first", "Veltrane Tabulon",
                                                    EMsgButtons::Ok, EMsgIcon::Information}));
}

TEST(ReportEditorButtonsTest, CreateActionsTakeTheNextFreeId) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t expected;
    };
    // The smallest unused id is taken, not the highest plus one: {0, 1, 3} gives 2, {4} gives 0,
    // and only the gapless {0, 1, 2} goes on to 3.
    for (const Case& test : std::vector<Case>{{{0, 1, 3}, 2}, {{0, 1, 2}, 3}, {{}, 0}, {{4}, 0}}) {
        CConfiguration c;
        // The three maps get the same ids, so a single expected value holds for each kind of item.
        for (int32_t id : test.ids) {
            Put(c.m_appliances, id, "A" + std::to_string(id));
            PutDelivery(c, id, 1, "D" + std::to_string(id));
            PutReport(c, id, 1, "R" + std::to_string(id));
        }
        CDocumentConfigItem report;
        Editor editor;
        editor.Load(c, report);
        // The appliance comes first: report data is added to the selected entry, and this report
        // starts without one.
        editor.logic.CreateAppliance();
        editor.logic.CreateReportData();
        editor.logic.CreateDelivery();
        const std::string text = std::to_string(test.expected);
        // Stops the test if the item is absent; at() below would throw otherwise.
        ASSERT_EQ(c.m_appliances.count(test.expected), 1u);
        EXPECT_EQ(c.m_appliances.at(test.expected)->GetId().CStr(), text);
        EXPECT_EQ(c.m_appliances.at(test.expected)->GetDescription().CStr(),
                  std::string("New Appliance - Configure Me!"));
        // A created item is put into the report at once, hence a count of 1 rather than 0.
        EXPECT_EQ(c.m_appliances.at(test.expected)->GetUseCount(), 1);
        ASSERT_EQ(c.m_reports.count(test.expected), 1u);
        EXPECT_EQ(c.m_reports.at(test.expected)->GetDescription().CStr(),
                  std::string("New Report Data - Configure Me!"));
        EXPECT_EQ(c.m_reports.at(test.expected)->GetUseCount(), 1);
        const CDeliveryConfigItem& delivery = *c.m_deliveries.at(test.expected);
        // The new delivery points to the user's documents folder as the environment reports it,
        // together with a default file name.
        EXPECT_EQ(delivery.GetDirectory().CStr(), editor.env.documentsFolder);
        EXPECT_EQ(delivery.GetFilename().CStr(), std::string("report"));
        EXPECT_EQ(delivery.GetUseCount(), 1);
        // The report was empty, so each new item is the first row of its list and becomes the
        // marked one.
        EXPECT_EQ(editor.appliances.GetSelectionMark(), 0);
        EXPECT_EQ(editor.reportData.GetSelectionMark(), 0);
        EXPECT_EQ(editor.deliveries.GetSelectionMark(), 0);
        EXPECT_EQ(editor.modified, 3);
    }
}

// The store writes an entry's report data and a report's deliveries as one
// text of ids and ";" and reads a longer one back as none: a list that
// would grow past it takes nothing more.
TEST(ReportEditorButtonsTest, ListsTakeNoMoreThanTheStoreReadsBack) {
    struct Case {
        int stored;  // six-digit ids already in both lists
        bool takesMore;
    };
    // 36 ids and ";0" make 253 characters, 37 ids and ";0" make 260.
    for (const Case& test : {Case{36, true}, Case{37, false}}) {
        SCOPED_TRACE(test.stored);
        CConfiguration c;
        auto* a = Put(c.m_appliances, 0, "Tokyo");
        // Ids from 100000 up have six digits each and leave 0 free, so the item about to be
        // created adds just one digit and one separator.
        std::vector<CReportConfigItem*> reports;
        CDocumentConfigItem report;
        for (int i = 0; i < test.stored; ++i) {
            reports.push_back(PutReport(c, 100000 + i, 1, "R" + std::to_string(i)));
            report.AddDelivery(PutDelivery(c, 100000 + i, 1, "D" + std::to_string(i)));
        }
        AddEntry(report, a, reports);
        Editor editor;
        editor.Load(c, report);
        editor.logic.CreateReportData();
        editor.logic.CreateDelivery();
        // When the list is full, nothing is created in the configuration either. Otherwise each
        // refused attempt would leave an unused item behind.
        EXPECT_EQ(c.m_reports.count(0), test.takesMore ? 1u : 0u);
        EXPECT_EQ(c.m_deliveries.count(0), test.takesMore ? 1u : 0u);
        EXPECT_EQ(report.GetSourceNodes()->front()->GetReports()->size(),
                  static_cast<std::size_t>(test.stored + (test.takesMore ? 1 : 0)));
        EXPECT_EQ(report.GetDeliveries()->size(), static_cast<std::size_t>(test.stored + (test.takesMore ? 1 : 0)));
        // One change for the report data and one for the delivery, or none at all when both are
        // refused.
        EXPECT_EQ(editor.modified, test.takesMore ? 2 : 0);
    }
}

// ---- the context menus

TEST(ReportEditorMenusTest, AppliancesMenuFollowsTheRiskRuleAndTheCopy) {
    // Add and Change Appliance offer what the report does not contain yet, while Copy, Paste and
    // Remove depend on the selection and on a held copy.
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* b = Put(c.m_appliances, 1, "Osaka");
    auto* g = Put(c.m_consolidations, 65535, "All sites");
    auto* top = PutReport(c, 0, 1, "Top");
    auto* risk = PutReport(c, 1, 6, "Risk");
    struct Case {
        const char* name;
        std::vector<std::pair<CConfigItem*, std::vector<CReportConfigItem*>>> entries;
        bool select;
        std::vector<std::string> expected;
    };
    // The Add submenu separates appliances from groups, the Change Appliance submenu does not.
    // With everything in the report, Add keeps its separator and stays enabled, whereas Change
    // Appliance becomes a grayed entry without a submenu.
    const std::vector<Case> cases = {
        {"one ordinary entry, selected",
         {{a, {top}}},
         true,
         {"Add >", "  Osaka [166]", "  -", "  All sites [167]", "Change Appliance >", "  Osaka [166]",
          "  All sites [167]", "Copy", "~Paste", "Remove"}},
        {"nothing selected",
         {{a, {top}}},
         false,
         {"Add >", "  Osaka [166]", "  -", "  All sites [167]", "~Change Appliance >", "  Osaka [166]",
          "  All sites [167]", "~Copy", "~Paste", "~Remove"}},
        {"every item in the report: only the separator to add",
         {{a, {}}, {b, {}}, {g, {}}},
         true,
         {"Add >", "  -", "~Change Appliance", "Copy", "~Paste", "Remove"}},
        {"the lone entry holds only the risk report",
         {{a, {risk}}},
         true,
         {"~Another Item contains a Application Usage and Risk Report", "Copy", "~Paste", "Remove"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CDocumentConfigItem report;
        for (const auto& [source, data] : test.entries) AddEntry(report, source, data);
        Editor editor;
        editor.Load(c, report);
        // Loading selects row 0, so the case without a selection has to clear it afterwards.
        // Change Appliance then keeps its submenu but is grayed, as are Copy and Remove.
        if (!test.select) editor.appliances.SetItemState(0, 0, kListItemSelected);
        EXPECT_EQ(Lines(editor.logic.ApplianceContextMenu().model), test.expected);
    }

    // A copied risk-only entry can go only into a report without entries.
    CDocumentConfigItem riskReport;
    // Three reports for one held copy: its origin, a report that already has an entry, and one
    // that has none.
    AddEntry(riskReport, a, {risk});
    CDocumentConfigItem other;
    AddEntry(other, b, {top});
    CDocumentConfigItem empty;
    Editor editor;
    editor.Load(c, riskReport);
    // Copy is chosen through the menu here, so this also proves that the menu entry leads to the
    // copy.
    editor.menus.Choose(kCmdCopy);
    editor.logic.OnRightClick(EEditorList::Appliances, Point{});
    EXPECT_EQ(editor.modified, 0) << "Copy changes nothing";
    // 1 for the entry in the report and 1 for the copy. The copy's own count keeps the item marked
    // as in use even if the original entry goes away.
    EXPECT_EQ(risk->GetUseCount(), 2) << "the copy holds its own counts";
    // Gives the Paste line with its "~" if it is grayed. An empty string means there is no such
    // line, and that fails both comparisons below.
    const auto paste = [&editor] {
        for (const std::string& line : Lines(editor.logic.ApplianceContextMenu().model)) {
            if (line.find("Paste") != std::string::npos) return line;
        }
        return std::string();
    };
    // Only the report changes, the configuration is the same, so the copy stays available.
    editor.Load(c, other);
    EXPECT_EQ(paste(), "~Paste");
    EXPECT_EQ(editor.dataLabel.GetText(), "Data for \"Osaka\":") << "row 0 stayed selected across reports";
    editor.Load(c, empty);
    EXPECT_EQ(paste(), "Paste");
    EXPECT_EQ(editor.dataLabel.GetText(), "Data for Appliance:") << "no entry of this report to name";
    editor.menus.Choose(kCmdPaste);
    editor.logic.OnRightClick(EEditorList::Appliances, Point{});
    EXPECT_EQ(editor.Rows(editor.appliances), (std::vector<std::string>{"Tokyo"}));
    // The original entry, the held copy and the pasted entry count 1 each. Pasting does not use
    // the copy up.
    EXPECT_EQ(risk->GetUseCount(), 3);
}

TEST(ReportEditorMenusTest, PasteAppendsAndSelectsTheNewLastRow) {
    // Tokyo is already in the second report. Paste adds it a second time regardless, which the Add
    // menu would not offer.
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* b = Put(c.m_appliances, 1, "Osaka");
    auto* top = PutReport(c, 0, 1, "Top");
    auto* apps = PutReport(c, 1, 5, "Apps");
    CDocumentConfigItem first;
    AddEntry(first, a, {top, apps});
    AddEntry(first, b);
    CDocumentConfigItem second;
    AddEntry(second, a);
    Editor editor;
    editor.Load(c, first);
    // Copies the entry of row 0, selected by loading, with its two report data items.
    editor.logic.CopySource();
    // Another report: the copy goes along and is pasted with its data.
    editor.Load(c, second);
    editor.menus.Choose(kCmdPaste);
    editor.logic.OnRightClick(EEditorList::Appliances, Point{});
    EXPECT_EQ(editor.Rows(editor.appliances), (std::vector<std::string>{"Tokyo", "Tokyo"}));
    EXPECT_EQ(editor.appliances.GetSelectionMark(), 1);
    // Searching from -1 returns the first selected row. The answer 1 shows that row 0 lost its
    // selection when the new row got it.
    EXPECT_EQ(editor.appliances.GetNextSelected(-1), 1);
    EXPECT_EQ(editor.Rows(editor.reportData), (std::vector<std::string>{"Top", "Apps"}));
    EXPECT_EQ(editor.modified, 1);
    // first (1) + second (1) + the held copy (1) + the pasted entry (1)
    EXPECT_EQ(a->GetUseCount(), 4);
    // One less than for the appliance: the first report, the copy and the pasted entry count, but
    // the second report's own Tokyo entry has no data.
    EXPECT_EQ(top->GetUseCount(), 3);

    // Letting go of the configuration gives the copy's counts back first.
    editor.logic.SetConfiguration(nullptr);
    EXPECT_EQ(editor.logic.GetCopiedSource(), nullptr);
    EXPECT_EQ(editor.logic.GetDocument(), nullptr);
    // Three entries in the two reports remain; the copy's share is gone from both counts.
    EXPECT_EQ(a->GetUseCount(), 3);
    EXPECT_EQ(top->GetUseCount(), 2);
}

TEST(ReportEditorMenusTest, ChangeApplianceMovesTheCountsAndKeepsTheData) {
    // One entry whose source is exchanged while its data list stays. The use counts show that the
    // old source is released and the new one taken.
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* g = Put(c.m_consolidations, 65535, "All sites");
    auto* top = PutReport(c, 0, 1, "Top");
    CDocumentConfigItem report;
    AddEntry(report, a, {top});
    Editor editor;
    editor.Load(c, report);
    const EditorMenu menu = editor.logic.ApplianceContextMenu();
    int change = 0;
    // Looks the id up by action and target item instead of assuming it. If there is no such
    // command, `change` stays 0 and the ASSERT stops the test before an unrelated id is chosen.
    for (const auto& [id, command] : menu.commands) {
        if (command == EditorCommand{EEditorAction::ChangeAppliance, g}) change = id;
    }
    // 33775 is where these ids start here. Tokyo at position 0 is left out of the submenu but
    // still counted, so All sites at position 1 gets 33776.
    ASSERT_EQ(change, 33775 + 1) << "k counts the appliance left out";
    editor.menus.Choose(change);
    // The id was read from a menu built earlier. It must mean the same command in the menu that
    // the right click opens.
    editor.logic.OnRightClick(EEditorList::Appliances, Point{});
    EXPECT_EQ(a->GetUseCount(), 0);
    EXPECT_EQ(g->GetUseCount(), 1);
    // The entry itself survives the change, so its report data is neither released nor counted
    // twice.
    EXPECT_EQ(top->GetUseCount(), 1);
    EXPECT_EQ(editor.Rows(editor.appliances), (std::vector<std::string>{"All sites"}));
    EXPECT_EQ(editor.applianceImages.GetItemImage(0), 40);
    EXPECT_EQ(editor.Rows(editor.reportData), (std::vector<std::string>{"Top"}));
    EXPECT_EQ(editor.modified, 1);
}

// Rows rewritten in place notify no selection change: the label over the
// report data must still name the entry whose data the list shows.
TEST(ReportEditorMenusTest, TheDataLabelFollowsTheEntryOfTheSelectedRow) {
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* b = Put(c.m_appliances, 1, "Osaka");
    auto* g = Put(c.m_consolidations, 65535, "All sites");
    auto* top = PutReport(c, 0, 1, "Top");
    auto* apps = PutReport(c, 1, 5, "Apps");
    // `act` makes the change through the page; `label` and `data` are what must be visible
    // afterwards. Both are compared, because the fault to catch is one of them moving without the
    // other.
    struct Case {
        const char* name;
        std::function<void(Editor&)> act;
        std::string label;
        std::vector<std::string> data;
    };
    const std::vector<Case> cases = {
        {"Change Appliance of the selected entry",
         [g](Editor& editor) {
             // The menu is searched for the command that changes to the group, and its id is
             // queued for the right click below.
             for (const auto& [id, command] : editor.logic.ApplianceContextMenu().commands) {
                 if (command == EditorCommand{EEditorAction::ChangeAppliance, g}) editor.menus.Choose(id);
             }
             editor.logic.OnRightClick(EEditorList::Appliances, Point{});
         },
         "Data for \"All sites\":", {"Top"}},
        {"the first entry removed: the selected row shows the second",
         [](Editor& editor) {
             // Row 0 is removed while selected. The second entry moves up into it, so the row
             // number is unchanged and only its content differs.
             editor.menus.Choose(kCmdDelete);
             editor.logic.OnRightClick(EEditorList::Appliances, Point{});
         },
         "Data for \"Osaka\":", {"Apps"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CDocumentConfigItem report;
        AddEntry(report, a, {top});
        AddEntry(report, b, {apps});
        Editor editor;
        editor.Load(c, report);
        // Fixes the starting point: without it, a label that was never set right could pass for
        // one that followed.
        ASSERT_EQ(editor.dataLabel.GetText(), "Data for \"Tokyo\":");
        test.act(editor);
        EXPECT_EQ(editor.Rows(editor.reportData), test.data);
        EXPECT_EQ(editor.dataLabel.GetText(), test.label);
    }
}

TEST(ReportEditorMenusTest, MenuIdsStayDistinctWithManyAppliances) {
    CConfiguration c;
    std::vector<CApplianceConfigItem*> appliances;
    // 1500 appliances reach beyond the 1000 ids between kAdd and the 33775 at which Change
    // Appliance starts in a small menu. Appliance 1200 would get 32775 + 1200 = 33975, the same as
    // 33775 + 200, if both starts stayed fixed.
    for (int32_t id = 0; id < 1500; ++id) appliances.push_back(Put(c.m_appliances, id, "A" + std::to_string(id)));
    for (int32_t id = 65535; id < 65535 + 10; ++id) Put(c.m_consolidations, id, "G" + std::to_string(id));
    CDocumentConfigItem report;
    AddEntry(report, appliances[0]);
    Editor editor;
    editor.Load(c, report);
    const EditorMenu menu = editor.logic.ApplianceContextMenu();
    std::set<int> ids;
    // A std::function, because the lambda calls itself for submenus and needs a name it can
    // capture.
    std::function<void(const std::vector<MenuEntry>&)> collect = [&](const std::vector<MenuEntry>& entries) {
        for (const MenuEntry& entry : entries) {
            if (entry.separator) continue;
            // An entry with a submenu only opens it and carries no command, so its children are
            // checked in its place.
            if (!entry.submenu.empty()) {
                collect(entry.submenu);
                continue;
            }
            // 0 marks an entry that has no command behind it.
            if (entry.id == 0) continue;
            // insert() reports false for an id already in the set, so a clash is named at the
            // entry where it occurs. The lookup after it makes sure that the id leads to a
            // command.
            EXPECT_TRUE(ids.insert(entry.id).second) << "id " << entry.id << " twice";
            EXPECT_EQ(menu.commands.count(entry.id), 1u);
        }
    };
    collect(menu.model.entries);
    // 1509 Add and 1509 Change Appliance entries, Copy, Paste, Remove.
    EXPECT_EQ(ids.size(), 2u * 1509u + 3u);

    // The "Add" of appliance 1200 adds an entry; the first entry stays as it was.
    const int add = kAdd + 1200;
    // If the two ranges overlapped, this id could stand for a Change Appliance command and the
    // choice would replace the first entry.
    ASSERT_EQ(menu.commands.at(add), (EditorCommand{EEditorAction::Add, appliances[1200]}));
    editor.menus.Choose(add);
    editor.logic.OnRightClick(EEditorList::Appliances, Point{});
    EXPECT_EQ(editor.Rows(editor.appliances), (std::vector<std::string>{"A0", "A1200"}));
    // Both counts are 1: the first entry kept its source, and a new one was added after it.
    EXPECT_EQ(appliances[0]->GetUseCount(), 1);
    EXPECT_EQ(appliances[1200]->GetUseCount(), 1);
    EXPECT_EQ(editor.appliances.GetSelectionMark(), 1);
}

TEST(ReportEditorMenusTest, ReportDataAndDeliveryMenus) {
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    auto* top = PutReport(c, 0, 1, "Top");
    auto* risk = PutReport(c, 1, 6, "Risk");
    auto* folder = PutDelivery(c, 0, 1, "Folder");
    PutDelivery(c, 1, 2, "Mail");

    // One row of category 1 and nothing left to offer: a grayed "Add".
    {
        // A separate configuration, so that this part leaves the outer items and their counts
        // untouched.
        CConfiguration small;
        auto* only = Put(small.m_appliances, 0, "Only");
        auto* item = PutReport(small, 0, 1, "Top");
        CDocumentConfigItem report;
        AddEntry(report, only, {item});
        Editor editor;
        editor.Load(small, report);
        EXPECT_EQ(Lines(editor.logic.ReportDataContextMenu().model), (std::vector<std::string>{"~Add", "Remove"}));
        // Dismissed, the report data menu still enables Save.
        editor.logic.OnRightClick(EEditorList::ReportData, Point{});
        // The appliance and delivery menus differ from this one; below, dismissing them leaves the
        // count as it was.
        EXPECT_EQ(editor.modified, 1);
    }

    CDocumentConfigItem report;
    AddEntry(report, a);
    report.AddDelivery(folder);
    Editor editor;
    editor.Load(c, report);
    // The first group is followed by its separator even though no other group comes after it.
    // Remove is grayed because the entry has no data yet.
    EXPECT_EQ(Lines(editor.logic.ReportDataContextMenu().model),
              (std::vector<std::string>{"Add >", "  Top [160]", "  Risk [171]", "  -", "~Remove"}));
    // Position 1 among the report data items is the risk report, allowed here because the entry is
    // alone and empty.
    editor.menus.Choose(kAdd + 1);
    editor.logic.OnRightClick(EEditorList::ReportData, Point{});
    EXPECT_EQ(risk->GetUseCount(), 1);
    // Adding the risk report closes three ways at once: further data in this entry, further
    // entries in the report, and changing the source, which the appliance menu no longer lists.
    EXPECT_EQ(Lines(editor.logic.ReportDataContextMenu().model),
              (std::vector<std::string>{"~Only ONE Application Usage and Risk Report allowed", "~Remove"}));
    EXPECT_EQ(Lines(editor.logic.ApplianceContextMenu().model),
              (std::vector<std::string>{"~Another Item contains a Application Usage and Risk Report", "Copy", "~Paste",
                                        "Remove"}));
    (void)top;

    // The Delivery menu: every Type 1 delivery in the report, no separator;
    // dismissing it leaves Save as it was.
    EXPECT_EQ(Lines(editor.logic.DeliveryContextMenu().model),
              (std::vector<std::string>{"Add >", "  Mail [169]", "Remove"}));
    // Taken after the risk report was added, so the comparisons measure only what the delivery and
    // appliance menus do.
    const int before = editor.modified;
    editor.logic.OnRightClick(EEditorList::Deliveries, Point{});
    editor.logic.OnRightClick(EEditorList::Appliances, Point{});
    EXPECT_EQ(editor.modified, before);
    editor.menus.Choose(kCmdDelete);
    editor.logic.OnRightClick(EEditorList::Deliveries, Point{});
    EXPECT_EQ(folder->GetUseCount(), 0);
    EXPECT_EQ(editor.modified, before + 1);
}

TEST(ReportEditorMenusTest, AnAmpersandInANameIsNoMnemonic) {
    // Each kind of item has a name with an ampersand except the one already in the report, so
    // every menu below has at least one such name to show.
    CConfiguration c;
    auto* a = Put(c.m_appliances, 0, "Tokyo");
    Put(c.m_appliances, 1, "R&D Lab");
    Put(c.m_consolidations, 65535, "Sales & Support");
    PutReport(c, 0, 1, "Top URL Categories & Websites");
    PutDelivery(c, 0, 2, "Mail & Archive");
    CDocumentConfigItem report;
    AddEntry(report, a);
    Editor editor;
    editor.Load(c, report);
    const std::vector<std::pair<const char*, MenuModel>> menus = {
        {"Add appliance", editor.logic.AddSourcePopup().model},
        {"Appliances menu", editor.logic.ApplianceContextMenu().model},
        {"Add report data", editor.logic.AddReportDataPopup()->model},
        {"report data menu", editor.logic.ReportDataContextMenu().model},
        {"Add delivery", editor.logic.AddDeliveryPopup()->model},
        {"Delivery menu", editor.logic.DeliveryContextMenu().model},
    };
    for (const auto& [name, model] : menus) {
        SCOPED_TRACE(name);
        for (const std::string& line : Lines(model)) {
            // Walks over the pairs: each ampersand found must be followed by another, and the
            // search goes on behind the pair. In "R&&D Lab" the first hit is at 1, "&&" matches,
            // and nothing is found from 3 on.
            for (std::size_t at = line.find('&'); at != std::string::npos; at = line.find('&', at + 2)) {
                EXPECT_EQ(line.compare(at, 2, "&&"), 0) << line;
            }
        }
    }
    // The loop above would also pass if the names had lost their ampersands; the exact text rules
    // that out.
    EXPECT_EQ(Lines(editor.logic.AddSourcePopup().model),
              (std::vector<std::string>{"R&&D Lab [166]", "-", "Sales && Support [167]"}));
}

TEST(ReportEditorLayoutTest, FixedPixelFormulasAt600By400) {
    // The heights are those of the layout label and combo, the server label and combo, and the two
    // buttons. The middle lies at 400 / 2 = 200, and the lists end 5 pixels above it.
    const ReportEditorPlacement p = PlaceReportEditor(600, 400, ReportEditorOwnHeights{13, 21, 13, 24, 25, 25});
    EXPECT_EQ(p.content, (Rect{0, 0, 600, 200}));
    EXPECT_EQ(p.appliances, (Rect{6, 40, 297, 195}));
    EXPECT_EQ(p.reportData, (Rect{305, 40, 594, 195}));
    EXPECT_EQ(p.appliancesAdd, (Rect{260, 22, 276, 38}));
    EXPECT_EQ(p.reportDataRemove, (Rect{575, 22, 591, 38}));
    // Labels are centred on their combos. The combo starts at 200 + 12 = 212 and is 21 high, the
    // label 13, so the label begins (21 - 13) / 2 = 4 lower, at 216.
    EXPECT_EQ(p.layoutLabel, (Rect{0, 216, 150, 229}));
    EXPECT_EQ(p.layoutCombo, (Rect{150, 212, 595, 233}));
    EXPECT_EQ(p.adServerLabel, (Rect{0, 249, 150, 262}));
    EXPECT_EQ(p.adServerCombo, (Rect{150, 244, 595, 268}));
    // The delivery band starts 60 plus the combo's height below the middle.
    EXPECT_EQ(p.deliveriesBand, (Rect{0, 284, 599, 304}));
    // The list ends 38 pixels above the bottom of the page, at 400 - 38 = 362, whatever the height
    // of the buttons.
    EXPECT_EQ(p.deliveries, (Rect{0, 304, 600, 362}));
    EXPECT_EQ(p.schedule, (Rect{0, 374, 296, 399}));
    EXPECT_EQ(p.runNow, (Rect{305, 374, 599, 399}));
    // The progress bar takes the place of the Run Now button, so the two must have the same
    // rectangle.
    EXPECT_EQ(p.progress, p.runNow);

    // The toolkit's combos are taller than 21 pixels: the second one moves
    // down instead of overlapping the first, the delivery band with it, and
    // the middle moves up 6 pixels to leave the delivery list two rows.
    const ReportEditorPlacement tall = PlaceReportEditor(600, 400, ReportEditorOwnHeights{17, 34, 17, 34, 34, 34});
    // With the middle at 200 the combos would take 212 to 246 and 250 to 284, the band 300 to 320,
    // and the list would get 362 - 320 = 42 pixels. It needs 48, so the middle goes up by 6 to
    // 194.
    EXPECT_EQ(tall.content, (Rect{0, 0, 600, 194}));
    EXPECT_EQ(tall.layoutCombo, (Rect{150, 206, 595, 240}));
    EXPECT_EQ(tall.layoutLabel, (Rect{0, 214, 150, 231}));
    // The fixed offset would give 194 + 44 = 238, inside the first combo, which ends at 240. The
    // second one therefore starts 4 pixels below that end, at 244.
    EXPECT_EQ(tall.adServerCombo, (Rect{150, 244, 595, 278}));
    EXPECT_EQ(tall.deliveriesBand, (Rect{0, 294, 599, 314}));
    EXPECT_EQ(tall.deliveries, (Rect{0, 314, 600, 362}));

    // A page too low for two delivery rows below its middle moves the
    // middle up; the lists above keep the rest.
    const ReportEditorPlacement low = PlaceReportEditor(460, 370, ReportEditorOwnHeights{17, 34, 17, 34, 34, 34});
    // Half of 370 is 185, which would leave the list only 305 to 332, 27 pixels. The missing 21
    // are taken from above: 185 - 21 = 164.
    EXPECT_EQ(low.content, (Rect{0, 0, 460, 164}));
    EXPECT_EQ(low.appliances, (Rect{6, 40, 227, 159}));
    EXPECT_EQ(low.deliveries.Height(), kMinDeliveryListHeight);
    EXPECT_EQ(low.deliveries.bottom, 332);

    // A label wider than a quarter of the page moves the combos right of it.
    ReportEditorOwnHeights wide;
    // A quarter of 600 is 150. A label of 160 exceeds it and the combos start 6 pixels after its
    // end, at 166; with 100 the quarter still sets the column.
    wide.labelWidth = 160;
    EXPECT_EQ(PlaceReportEditor(600, 400, wide).adServerCombo.left, 166);
    wide.labelWidth = 100;
    EXPECT_EQ(PlaceReportEditor(600, 400, wide).adServerLabel.right, 150);
}

// ---- the Reports tab

struct ReportsTab {
    // The tab drives a complete editor page, so the page comes before the logic that refers to it.
    // The tab has boxes, menus and a change counter of its own; what it asks or signals does not
    // appear in the ones inside `editor`.
    Editor editor;
    FakeListView reports;
    FakeHeaderBand header;
    FakeWindow editorWindow;
    FakeMessageBoxes boxes;
    FakePopupMenus menus;
    int modified = 0;
    CReportsLogic logic{ReportsTabControls{reports, header, editorWindow}, editor.logic, boxes, menus,
                        [this] { ++modified; }};
    // The tab's logic handles the list events itself, including the end of label editing, so no
    // adapter is needed.
    ReportsTab() { reports.BindListEvents(&logic); }
};

TEST(ReportsTabTest, NewReportsTakeTheSmallestFreeIdAndTheirRow) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t expected;
    };
    for (const Case& test : std::vector<Case>{{{0, 1, 3}, 2}, {{5, 6}, 0}, {{0, 1, 2}, 3}, {{}, 0}}) {
        CConfiguration c;
        for (int32_t id : test.ids) Put(c.m_documents, id, "Report " + std::to_string(id));
        ReportsTab tab;
        tab.logic.SetConfiguration(&c);
        // Opening the tab fills the list. The reports exist before that, so the new one has to be
        // placed among rows already there.
        tab.logic.OnShown(true);
        tab.logic.OnCreateReport();
        ASSERT_EQ(c.m_documents.count(test.expected), 1u);
        const CDocumentConfigItem* created = c.m_documents.at(test.expected).get();
        EXPECT_EQ(created->GetDescription().CStr(), std::string("New Report..."));
        EXPECT_EQ(created->GetId().CStr(), std::to_string(test.expected));
        // Rows follow the ids, and below the smallest free id each id is taken, so the new row
        // number equals the id. With {0, 1, 3} the report gets id 2 and row 2, between 1 and 3.
        const int row = static_cast<int>(test.expected);
        EXPECT_EQ(tab.reports.GetItemText(row, 0), "New Report...");
        EXPECT_EQ(tab.reports.GetItemText(row, 1), "") << "until the next refresh";
        EXPECT_EQ(tab.reports.GetNextSelected(-1), row);
        EXPECT_EQ(tab.reports.GetSelectionMark(), row);
        // The name can be typed at once, as the new row is already in label editing.
        EXPECT_TRUE(tab.reports.IsEditingLabel());
        // Creating also opens the report: the editor holds it, its window is visible and the
        // header shows its name in quotes.
        EXPECT_EQ(tab.editor.logic.GetDocument(), created);
        EXPECT_TRUE(tab.editorWindow.IsVisible());
        EXPECT_EQ(tab.header.GetText(), "\"New Report...\"");
        EXPECT_EQ(tab.modified, 1);
    }
}

TEST(ReportsTabTest, DuplicateRenameAndDelete) {
    const MsgBox refusal{"Item is still referenced and cannot be deleted.", "Veltrane Tabulon", EMsgButtons::Ok,
                         EMsgIcon::Error};
    CConfiguration c;
    auto* layout = Put(c.m_layouts, 0, "Layout");
    auto* folder = PutDelivery(c, 0, 1, "Folder");
    auto* weekly = Put(c.m_documents, 0, "Weekly");
    weekly->SetCustomization(layout);
    weekly->AddDelivery(folder);
    ReportsTab tab;
    tab.logic.SetConfiguration(&c);
    tab.logic.OnShown(true);
    EXPECT_EQ(tab.reports.GetNextSelected(-1), 0) << "the first report is selected on opening";
    EXPECT_EQ(tab.editor.logic.GetDocument(), weekly);

    // Starts with one report that uses a layout and a delivery, so the counts tell whether the
    // duplicate takes references of its own.
    tab.menus.Choose(kCmdDuplicate);
    tab.logic.OnRightClick(Point{});
    ASSERT_EQ(c.m_documents.count(1), 1u);
    EXPECT_EQ(c.m_documents.at(1)->GetDescription().CStr(), std::string("Copy - Weekly"));
    // The copy refers to the same layout and the same delivery as the original, and each of them
    // counts both reports.
    EXPECT_EQ(layout->GetUseCount(), 2);
    EXPECT_EQ(folder->GetUseCount(), 2);

    // Renamed in Japanese; an empty name is taken, Esc changes nothing.
    tab.reports.EndLabelEdit(std::string("週次レポート"));
    EXPECT_EQ(c.m_documents.at(1)->GetDescription().CStr(), std::string("週次レポート"));
    EXPECT_EQ(tab.header.GetText(), "\"週次レポート\"");
    // The id column of the new row is filled by now, unlike directly after creation.
    EXPECT_EQ(tab.reports.GetItemText(1, 1), "1");
    tab.reports.EditLabel(1);
    tab.reports.EndLabelEdit(std::string());
    EXPECT_EQ(c.m_documents.at(1)->GetDescription().CStr(), std::string());
    EXPECT_EQ(tab.reports.GetItemText(1, 0), "");
    tab.reports.EditLabel(1);
    // Gives the report a name again, so the cancelled edit that follows has something it could
    // wrongly wipe out.
    tab.reports.EndLabelEdit(std::string("週次レポート"));
    tab.reports.EditLabel(1);
    // nullopt means the edit was cancelled, as opposed to the empty string above, which is a name.
    tab.reports.EndLabelEdit(std::nullopt);
    EXPECT_EQ(c.m_documents.at(1)->GetDescription().CStr(), std::string("週次レポート"));

    // A referenced report stays; Del asks first, the menu does not.
    c.m_documents.at(1)->IncrementUseCount();
    tab.boxes.Answer(EMsgAnswer::Yes);
    // Two boxes follow each other in one key press, the question and then the refusal, so both
    // answers must be queued in that order.
    tab.boxes.Answer(EMsgAnswer::Ok);
    tab.logic.OnKeyDown(kKeyDelete);
    EXPECT_EQ(tab.boxes.Shown().back(), refusal);
    c.m_documents.at(1)->DecrementUseCount();
    // Kept as a pointer because the row is about to change: the copy moves from row 1 to row 0
    // while its id in the map stays 1.
    CDocumentConfigItem* copy = c.m_documents.at(1).get();
    // The first report goes; the copy moves up into its row.
    tab.reports.Click(0);
    const int before = tab.modified;
    tab.menus.Choose(kCmdDelete);
    tab.logic.OnRightClick(Point{});
    EXPECT_EQ(c.m_documents.count(0), 0u);
    // Deleting the report releases what it used. The layout goes back from 2 to 1, the copy's
    // share.
    EXPECT_EQ(layout->GetUseCount(), 1);
    EXPECT_EQ(tab.header.GetText(), "No Report selected");
    EXPECT_FALSE(tab.editorWindow.IsVisible());
    // The editor must let go of the report before it is destroyed, or it would go on working with
    // a dead object.
    EXPECT_EQ(tab.editor.logic.GetDocument(), nullptr);
    EXPECT_EQ(tab.reports.GetItemCount(), 1);
    EXPECT_EQ(tab.modified, before + 1);
    // No row stays selected, so a click on the remaining one shows it again.
    EXPECT_EQ(tab.reports.GetNextSelected(-1), -1);
    // The click must cause a real change of selection to reach the logic. Had row 0 stayed
    // selected, clicking it would notify nothing and the editor would stay hidden.
    tab.reports.Click(0);
    EXPECT_EQ(tab.editor.logic.GetDocument(), copy);
    EXPECT_TRUE(tab.editorWindow.IsVisible());
}

// The store reads a description longer than its buffer back as empty: the
// copy's "Copy - " must not push a long name over it.
TEST(ReportsTabTest, DuplicateKeepsTheNameWithinWhatTheStoreReadsBack) {
    // Takes a string as the unit, since one Japanese character or emoji is several bytes long in
    // UTF-8.
    const auto repeat = [](const std::string& unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += unit;
        return text;
    };
    struct Case {
        const char* name;
        std::string original;
        std::string expected;
    };
    // The name may have 259 UTF-16 units, and "Copy - " takes 7, which leaves 252. That is 252
    // Japanese characters of one unit each, or 126 emoji of two. The 255 Japanese characters fit
    // by themselves but would make 262 with the prefix.
    const std::vector<Case> cases = {
        {"short", "Weekly", "Copy - Weekly"},
        {"ASCII at the limit", repeat("x", 259), "Copy - " + repeat("x", 252)},
        {"Japanese just below the limit", repeat("週", 255), "Copy - " + repeat("週", 252)},
        {"characters of two UTF-16 units stay whole", repeat("😀", 127), "Copy - " + repeat("😀", 126)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CConfiguration c;
        Put(c.m_documents, 0, test.original);
        ReportsTab tab;
        tab.logic.SetConfiguration(&c);
        tab.logic.OnShown(true);
        tab.logic.OnDuplicateReport();
        ASSERT_EQ(c.m_documents.count(1), 1u);
        // Compared whole, reported by length: the texts are long.
        const std::string copy = c.m_documents.at(1)->GetDescription().CStr();
        EXPECT_TRUE(copy == test.expected) << copy.size() << " bytes, not " << test.expected.size();
        // The same rule that limits the input fields must accept the result, so the name can be
        // stored and later edited without being cut again.
        EXPECT_TRUE(FitsField(EField::DocumentDescription, copy));
        EXPECT_TRUE(tab.reports.GetItemText(1, 0) == test.expected);
    }
}

TEST(ReportsTabTest, PlacementFollowsTheQuarterOfTheWidth) {
    // 800 / 4 = 200 sets the width of the left side; the line, the header and the editor are
    // placed at fixed distances to the right of it.
    const ReportsTabPlacement p = PlaceReportsTab(Rect{0, 0, 800, 500});
    EXPECT_EQ(p.band, (Rect{0, 0, 200, 20}));
    // Both icons are 16 pixels square and 2 apart. The right one ends 2 pixels before the end of
    // the band, at 198.
    EXPECT_EQ(p.createIcon, (Rect{164, 2, 180, 18}));
    EXPECT_EQ(p.deleteIcon, (Rect{182, 2, 198, 18}));
    EXPECT_EQ(p.list, (Rect{0, 20, 201, 500}));
    EXPECT_EQ(p.line, (Rect{206, 0, 207, 500}));
    EXPECT_EQ(p.header, (Rect{213, 0, 800, 20}));
    EXPECT_EQ(p.editor, (Rect{213, 26, 801, 500}));
}

}  // namespace
