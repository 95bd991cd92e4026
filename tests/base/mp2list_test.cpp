/*
 * Exercises the owning pointer list CBasicList and the string list mp2list through their public
 * calls. Elements of the pointer list are Tracked nodes, which append their label to a shared
 * string when destroyed, so a test can compare both what is left in the list and what was deleted,
 * in order. Most tests walk a table of cases and build a new list for each row. The expected
 * capacities follow one rule: a count n inside [capacity - 5, capacity] leaves the capacity alone,
 * and otherwise it becomes n + 5.
 */
#include "mp2string/mp2list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An element that records its own deletion.
class Tracked : public mp2node {
public:
    // Keeps a reference to the log, so the string must stay alive until the last element is
    // destroyed.
    Tracked(char label, std::string& deleted) : m_label(label), m_deleted(deleted) {}
    ~Tracked() override { m_deleted.push_back(m_label); }
    char m_label;

private:
    std::string& m_deleted;
};

// Members are destroyed in reverse order of declaration, so the list deletes its elements while
// the log still exists. Swapping the two fields would make the destructors write to a dead string.
struct TrackedList {
    std::string deleted;  // outlives the list, whose elements write to it
    CBasicList list;

    explicit TrackedList(const char* labels) {
        // Index -1 appends, so the labels keep their order. The list takes ownership of each new
        // element.
        for (const char* p = labels; *p != '\0'; ++p) list.InsertAfter(new Tracked(*p, deleted), -1);
    }
    std::string Labels() const {
        std::string s;
        // The cast is unchecked and holds only because these tests put nothing but Tracked objects
        // in the list.
        for (int i = 0; i < list.Count(); ++i) s.push_back(static_cast<Tracked*>(list.GetAt(i))->m_label);
        return s;
    }
};

// A new list reports 1. The second append leaves [-4, 1] and gives 2 + 5 = 7, the eighth gives 13
// and the fourteenth 19. After 100 appends the last step was at 98, hence 103.
TEST(BasicList, CapacityFollowsTheGrowStepWindow) {
    const struct {
        int appends;
        int capacity;
    } cases[] = {
        {0, 1}, {1, 1}, {2, 7}, {7, 7}, {8, 13}, {13, 13}, {14, 19}, {100, 103},
    };
    for (const auto& c : cases) {
        TrackedList t("");
        for (int i = 0; i < c.appends; ++i) t.list.InsertAfter(new Tracked('x', t.deleted), -1);
        EXPECT_EQ(t.list.Count(), c.appends);
        EXPECT_EQ(t.list.Capacity(), c.capacity) << c.appends << " appends";
    }
}

// The array is made with the first element: every operation must work on a
// list that never held one, and the reported capacity must not change.
TEST(BasicList, ANewListWorksBeforeItsFirstElement) {
    const struct {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, which lets the table
        // hold them.
        void (*before)(CBasicList&);
        int capacity;       // after `before`
        int capacityAfter;  // after three inserts
    } cases[] = {
        {"nothing", [](CBasicList&) {}, 1, 7},
        {"RemoveAll", [](CBasicList& l) { l.RemoveAll(); }, 1, 7},
        {"Remove", [](CBasicList& l) { l.Remove(0, -1); }, 1, 7},
        {"MemAdjust(0)", [](CBasicList& l) { EXPECT_EQ(l.MemAdjust(0), 0); }, 1, 7},
        {"MemAdjust(1)", [](CBasicList& l) { EXPECT_EQ(l.MemAdjust(1), 0); }, 1, 7},
        {"MemAdjust(2)", [](CBasicList& l) { EXPECT_EQ(l.MemAdjust(2), 0); }, 7, 6},  // 1 is below 7 - 5
        {"MemAdjust(-1)", [](CBasicList& l) { EXPECT_EQ(l.MemAdjust(-1), -1); }, 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrackedList t("");
        c.before(t.list);
        EXPECT_EQ(t.list.Count(), 0);
        EXPECT_EQ(t.list.Capacity(), c.capacity);
        // The mix of front inserts and an append must give "abc". After MemAdjust(2) the capacity
        // is 7, so the first insert, with count 1, lowers it to 1 + 5 = 6, and counts 2 and 3 then
        // fit.
        t.list.InsertAt(new Tracked('b', t.deleted), 0);
        t.list.InsertAt(new Tracked('a', t.deleted), 0);
        t.list.InsertAfter(new Tracked('c', t.deleted), -1);
        EXPECT_EQ(t.Labels(), "abc");
        EXPECT_EQ(t.list.Capacity(), c.capacityAfter);
    }
}

// Removal applies the same window to the count that is left. The 21 labels of the last row reach
// capacity 25, and the single survivor brings it to 1 + 5 = 6.
TEST(BasicList, RemovalShrinksTheCapacity) {
    const struct {
        const char* labels;
        int start;
        int count;  // -99: RemoveAll
        const char* left;
        int capacity;
    } cases[] = {
        {"abcdefg", 0, -99, "", 5},        // capacity 7 -> 5
        {"abcdefgh", 2, 6, "ab", 7},        // capacity 13, 2 left -> 7
        {"abcdefgh", 7, 1, "abcdefg", 12},  // 7 left is outside [8, 13]
        {"a", 0, -99, "", 1},               // 0 lies in [1 - 5, 1]
        {"abcdefghijklmnopqrstu", 0, 20, "u", 6},
    };
    for (const auto& c : cases) {
        TrackedList t(c.labels);
        if (c.count == -99) {
            t.list.RemoveAll();
        } else {
            t.list.Remove(c.start, c.count);
        }
        EXPECT_EQ(t.Labels(), c.left) << c.labels;
        EXPECT_EQ(t.list.Capacity(), c.capacity) << c.labels;
    }
}

// InsertAfter appends for a negative index or one at or past the last element. InsertAt clamps a
// negative index to the front and appends when the index is at or past the count.
TEST(BasicList, InsertPositions) {
    const struct {
        bool at;  // InsertAt, else InsertAfter
        int where;
        const char* expected;
    } cases[] = {
        {false, -1, "abcX"}, {false, 3, "abcX"}, {false, 99, "abcX"}, {false, 0, "aXbc"},
        {false, 2, "abcX"},  {false, -7, "abcX"}, {true, 0, "Xabc"},  {true, -3, "Xabc"},
        {true, 1, "aXbc"},   {true, 3, "abcX"},   {true, 99, "abcX"}, {true, 2, "abXc"},
    };
    for (const auto& c : cases) {
        TrackedList t("abc");
        mp2node* x = new Tracked('X', t.deleted);
        mp2node* r = c.at ? t.list.InsertAt(x, c.where) : t.list.InsertAfter(x, c.where);
        EXPECT_EQ(r, x);
        EXPECT_EQ(t.Labels(), c.expected) << (c.at ? "InsertAt " : "InsertAfter ") << c.where;
    }
    // Inserting into an empty list, at the front or after any index.
    TrackedList empty("");
    empty.list.InsertAfter(new Tracked('b', empty.deleted), 0);
    empty.list.InsertAt(new Tracked('a', empty.deleted), 0);
    EXPECT_EQ(empty.Labels(), "ab");
}

TEST(BasicList, NullElementIsRefused) {
    TrackedList t("ab");
    // A refused insert returns null and leaves both the elements and the capacity as they were.
    EXPECT_EQ(t.list.InsertAfter(nullptr, -1), nullptr);
    EXPECT_EQ(t.list.InsertAt(nullptr, 0), nullptr);
    EXPECT_EQ(t.Labels(), "ab");
    EXPECT_EQ(t.list.Capacity(), 7);
}

// A count of -1 removes through the end, and a count that is too large stops there. A start
// outside the list, negative or past the last element, removes nothing. Deletions run from the
// lowest index up.
TEST(BasicList, RemoveDeletesTheRemovedElements) {
    const struct {
        int start;
        int count;
        const char* left;
        const char* deleted;
    } cases[] = {
        {1, -1, "a", "bcde"}, {7, 1, "abcde", ""},  {0, 99, "", "abcde"}, {-1, 2, "abcde", ""},
        {2, 2, "abe", "cd"},  {4, 1, "abcd", "e"},  {3, 2, "abc", "de"},  {0, 0, "abcde", ""},
        {5, 1, "abcde", ""},  {0, 1, "bcde", "a"},
    };
    for (const auto& c : cases) {
        TrackedList t("abcde");
        t.list.Remove(c.start, c.count);
        EXPECT_EQ(t.Labels(), c.left) << c.start << "," << c.count;
        EXPECT_EQ(t.deleted, c.deleted) << c.start << "," << c.count;
    }
    TrackedList empty("");
    empty.list.Remove(0, 1);
    EXPECT_EQ(empty.list.Count(), 0);
}

TEST(BasicList, DestructorAndRemoveAllDeleteEveryElement) {
    std::string deleted;
    {
        CBasicList list;
        for (char c : std::string("pqrs")) list.InsertAfter(new Tracked(c, deleted), -1);
        list.RemoveAll();
        EXPECT_EQ(deleted, "pqrs");
        EXPECT_EQ(list.Count(), 0);
        // The list must remain usable after RemoveAll; this element is left for the destructor,
        // which adds the final 't' to the log.
        list.InsertAfter(new Tracked('t', deleted), -1);
    }
    EXPECT_EQ(deleted, "pqrst");
}

TEST(BasicList, LongRunsKeepOrderAndTheReportedCapacity) {
    TrackedList t("");
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        t.list.InsertAfter(new Tracked(static_cast<char>('a' + i % 26), t.deleted), -1);
        // ASSERT rather than EXPECT ends the test at the first failure instead of reporting up to
        // 20000 of them.
        ASSERT_LE(t.list.Count(), t.list.Capacity());
        ASSERT_LE(t.list.Capacity(), t.list.Count() + CBasicList::kGrowStep);
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(static_cast<Tracked*>(t.list.GetAt(i))->m_label, 'a' + i % 26);
    // Removing from the front of a long list shifts the rest down.
    t.list.Remove(0, n - 3);
    EXPECT_EQ(t.list.Count(), 3);
    EXPECT_EQ(t.list.Capacity(), 8);
    // The first survivor had index 19997, and 19997 % 26 is 3, so its label is 'd'.
    EXPECT_EQ(static_cast<Tracked*>(t.list.GetAt(0))->m_label, 'a' + (n - 3) % 26);
    EXPECT_EQ(static_cast<int>(t.deleted.size()), n - 3);
}

// A list shrunk to its elements keeps its reported capacity and grows again
// on the next insert.
TEST(BasicList, ShrinkToFitKeepsElementsAndCapacity) {
    const struct {
        const char* labels;
        const char* then;  // appended after the shrink
        int capacity;      // after the appends
    } cases[] = {
        {"", "", 1}, {"", "ab", 7}, {"a", "", 1}, {"abc", "", 7}, {"abc", "defg", 7}, {"abcdefg", "h", 13},
    };
    for (const auto& c : cases) {
        TrackedList t(c.labels);
        const int before = t.list.Capacity();
        // Capacity is the reported figure, not the size of the allocation, so it must read the
        // same after the shrink.
        t.list.ShrinkToFit();
        EXPECT_EQ(t.list.Capacity(), before) << c.labels;
        for (const char* p = c.then; *p != '\0'; ++p) t.list.InsertAfter(new Tracked(*p, t.deleted), -1);
        EXPECT_EQ(t.Labels(), std::string(c.labels) + c.then);
        EXPECT_EQ(t.list.Capacity(), c.capacity) << c.labels << "+" << c.then;
    }
}

TEST(BasicListDeathTest, GetAtOutsideTheListStops) {
    TrackedList t("ab");
    // The statement runs in a child process, so the list here is untouched for the second check.
    // The pattern must match what the child writes to stderr before it dies.
    EXPECT_DEATH(t.list.GetAt(2), "i>=0&&i<m_num");
    EXPECT_DEATH(t.list.GetAt(-1), "i>=0&&i<m_num");
}

TEST(StringList, AddCopiesTheText) {
    mp2list list;
    CBasicString text("first");
    ASSERT_NE(list.Add(text), nullptr);
    // Changing the source after Add must not reach the stored element, which still has to read
    // "first".
    text = "changed";
    list.Add("third");
    // The second argument is the index to insert after, so 0 puts this between "first" and
    // "third". The negative index below appends.
    list.Add("second", 0);
    list.Add("zero", -5);
    const std::vector<std::string> expected = {"first", "second", "third", "zero"};
    // Stops here on a wrong count, since the loop uses the list's count to index the four expected
    // strings.
    ASSERT_EQ(list.Count(), 4);
    for (int i = 0; i < list.Count(); ++i) EXPECT_STREQ(list.GetAt(i).CStr(), expected[static_cast<size_t>(i)].c_str());
    list.Remove(1, 2);
    EXPECT_STREQ(list.GetAt(1).CStr(), "zero");
}

}  // namespace
