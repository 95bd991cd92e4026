// The Win32 rules of the ports, as one suite that every implementation of a
// port passes: the fakes here, the toolkit's adapters under a display.

#include "fakes/FakePorts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace guitest;

struct ShownRecorder final : IWindowEvents {
    void OnShown(bool shown) override { calls.push_back(shown); }
    std::vector<bool> calls;
};

struct TextRecorder final : ITextEditEvents {
    void OnTextUpdate() override { ++updates; }
    int updates = 0;
};

struct ListRecorder final : IListViewEvents {
    void OnItemChanged(int row, unsigned oldState, unsigned newState) override {
        changes.emplace_back(row, oldState, newState);
    }
    bool OnEndLabelEdit(int row, const std::optional<std::string>& text) override {
        edits.emplace_back(row, text);
        return accept;
    }
    std::vector<std::tuple<int, unsigned, unsigned>> changes;
    std::vector<std::pair<int, std::optional<std::string>>> edits;
    bool accept = true;
};

template <typename Impl>
class TextEditContract : public ::testing::Test {};
using TextEdits = ::testing::Types<FakeTextEdit>;
TYPED_TEST_SUITE(TextEditContract, TextEdits);

TYPED_TEST(TextEditContract, SetTextFiresTheUpdateEvenWhenTheTextIsTheSame) {
    TypeParam edit;
    TextRecorder recorder;
    edit.BindTextEvents(&recorder);
    edit.SetText("appliance");
    edit.SetText("appliance");
    edit.SetText("");
    EXPECT_EQ(recorder.updates, 3);
    EXPECT_EQ(edit.GetText(), "");
}

TYPED_TEST(TextEditContract, TextSetFromCodeIsNotLimited) {
    TypeParam edit;
    edit.LimitToField(EField::ScheduleDay);
    edit.SetText("12345");
    EXPECT_EQ(edit.GetText(), "12345");
}

TYPED_TEST(TextEditContract, ShowingAndHidingCallOnShown) {
    TypeParam edit;
    ShownRecorder recorder;
    edit.BindWindowEvents(&recorder);
    edit.Show(true);
    edit.Show(true);
    edit.Show(false);
    EXPECT_EQ(recorder.calls, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(edit.IsVisible());
}

template <typename Impl>
class ListViewContract : public ::testing::Test {
protected:
    void SetUp() override {
        for (int row = 0; row < 3; ++row) m_list.InsertItem(row, "item " + std::to_string(row), 100 + row);
        m_list.BindListEvents(&m_events);
    }
    Impl m_list;
    ListRecorder m_events;
};
using ListViews = ::testing::Types<FakeListView>;
TYPED_TEST_SUITE(ListViewContract, ListViews);

TYPED_TEST(ListViewContract, SelectingFromCodeNotifiesAndLeavesTheSelectionMark) {
    this->m_list.SetSelectionMark(2);
    this->m_list.SetItemState(1, kListItemSelected, kListItemSelected);
    EXPECT_EQ(this->m_events.changes, (std::vector<std::tuple<int, unsigned, unsigned>>{{1, 0u, kListItemSelected}}));
    EXPECT_EQ(this->m_list.GetSelectionMark(), 2);
    EXPECT_EQ(this->m_list.GetNextSelected(-1), 1);

    // A new selection first takes the old one away (single selection).
    this->m_events.changes.clear();
    this->m_list.SetItemState(0, kListItemSelected, kListItemSelected);
    EXPECT_EQ(this->m_events.changes, (std::vector<std::tuple<int, unsigned, unsigned>>{
                                          {1, kListItemSelected, 0u}, {0, 0u, kListItemSelected}}));
    // Setting the state it already has notifies nothing.
    this->m_events.changes.clear();
    this->m_list.SetItemState(0, kListItemSelected, kListItemSelected);
    EXPECT_TRUE(this->m_events.changes.empty());
}

TYPED_TEST(ListViewContract, ACancelledLabelEditDiffersFromAnEmptyOne) {
    this->m_list.EditLabel(1);
    this->m_list.EndLabelEdit(std::nullopt);
    this->m_list.EditLabel(2);
    this->m_list.EndLabelEdit(std::string());
    ASSERT_EQ(this->m_events.edits.size(), 2u);
    EXPECT_EQ(this->m_events.edits[0], (std::pair<int, std::optional<std::string>>{1, std::nullopt}));
    EXPECT_EQ(this->m_events.edits[1], (std::pair<int, std::optional<std::string>>{2, std::string()}));
    EXPECT_EQ(this->m_list.GetItemText(1, 0), "item 1");
    EXPECT_EQ(this->m_list.GetItemText(2, 0), "");

    // A refused text leaves the label as it was.
    this->m_events.accept = false;
    this->m_list.EditLabel(0);
    this->m_list.EndLabelEdit(std::string("renamed"));
    EXPECT_EQ(this->m_list.GetItemText(0, 0), "item 0");
    EXPECT_EQ(this->m_list.GetItemData(0), 100);
}

}  // namespace
