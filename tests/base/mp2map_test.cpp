/*
 * Tests the ordered string map against fixed results and, at the end, against std::map under a
 * long random mix of operations. The helpers turn nodes into text or numbers, build keys whose
 * byte order is their numeric order, and follow the raw links of a tree to judge it from outside.
 * CheckTree gives the height that the depth bounds are compared with, or -1 for a broken tree, so
 * a test that just needs a sound tree asks for a result of at least 0. One test drives the
 * underlying tree through an integer map instead of string nodes.
 */
#include "mp2string/mp2map.h"

#include "IntMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The cast is unchecked, so the node must be non-null and belong to an mp2map. The returned view
// owns no text: code that needs the key after changing the map has to copy it first, as firstKey
// does in the copy test.
std::string_view KeyOf(const mp2mnode* node) { return static_cast<const mp2mapNode*>(node)->GetKey().CStr(); }

std::string_view ValueOf(const mp2mnode* node) { return static_cast<const mp2mapNode*>(node)->GetValue().CStr(); }

// Counts the nodes from this one up to the root, both included, so the root has depth 1 and null
// gives 0. CheckTree starts its root at 1 as well, which lets both results be held against the
// same bound.
int Depth(const mp2mnode* node) {
    int depth = 0;
    for (; node != nullptr; node = node->m_pParent) ++depth;
    return depth;
}

// Depth bound after insertions only: rotations on the way down keep the tree
// within twice the height of a perfect one.
int DepthBound(int n) { return static_cast<int>(2 * std::log2(n + 1) + 2); }

// With removals: a removed node's lighter subtree is hung below the end of the
// heavier one's chain, so the height briefly reaches about 3 log2 n until
// later insertions rotate it down again. This bound only catches runaway
// growth; the ascending and descending inserts hold the tight one.
int ChurnDepthBound(int n) { return static_cast<int>(3 * std::log2(n + 1) + 4); }

// Checks links, subtree sizes and key order of the whole tree; returns the
// height, or -1 after reporting a fault.
int CheckTree(const CBasicMap& map) {
    const mp2mnode* root = map.GetRoot();
    if (root == nullptr) {
        // The EXPECT checks on the root and the first node mark the test as failed but do not
        // change the return value; -1 stands for the faults found inside the loop.
        EXPECT_EQ(map.GetFirst(), nullptr);
        return 0;
    }
    EXPECT_EQ(root->m_pParent, nullptr);
    struct Item {
        const mp2mnode* node;
        int depth;
    };
    // An explicit stack instead of recursion: a tree that has degenerated into a long chain then
    // gets reported and does not exhaust the call stack.
    std::vector<Item> stack = {{root, 1}};
    int height = 0;
    // The map hands out its first node through GetFirst(), so that node is compared with the one
    // found by following the smaller links down from the root.
    const mp2mnode* leftmost = root;
    while (leftmost->m_pSmaller != nullptr) leftmost = leftmost->m_pSmaller;
    EXPECT_EQ(map.GetFirst(), leftmost);
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const mp2mnode* n = item.node;
        height = std::max(height, item.depth);
        // Adds up the sizes stored in the children, not a fresh count. That is enough because each
        // child is pushed and has its own size checked in turn, down to the leaves, where the sum
        // is 1.
        int size = 1;
        for (const mp2mnode* child : {n->m_pSmaller, n->m_pLarger}) {
            if (child == nullptr) continue;
            // A node hung below two different parents fails here for one of them, since it can
            // name just one parent.
            if (child->m_pParent != n) {
                ADD_FAILURE() << "broken parent link below " << KeyOf(n);
                return -1;
            }
            size += child->m_size;
            stack.push_back({child, item.depth + 1});
        }
        if (n->m_size != size) {
            ADD_FAILURE() << "size of " << KeyOf(n) << " is " << n->m_size << ", subtree holds " << size;
            return -1;
        }
        // Equal keys count as a fault on both sides, because a key may occur once in the map.
        if (n->m_pSmaller != nullptr && n->m_pSmaller->m_pKey->Compare(*n->m_pKey) >= 0) {
            ADD_FAILURE() << "order broken at " << KeyOf(n);
            return -1;
        }
        if (n->m_pLarger != nullptr && n->m_pLarger->m_pKey->Compare(*n->m_pKey) <= 0) {
            ADD_FAILURE() << "order broken at " << KeyOf(n);
            return -1;
        }
    }
    return height;
}

// Collects the keys in order by single steps from the first node until StepForward returns null.
// The const_cast is there because StepForward takes a non-const node; the keys are copied, so the
// list stays valid when the map changes later.
std::vector<std::string> WalkForward(const mp2map& map) {
    std::vector<std::string> keys;
    for (const mp2mnode* n = map.GetFirst(); n != nullptr; n = map.StepForward(const_cast<mp2mnode*>(n), 1)) {
        keys.emplace_back(KeyOf(n));
    }
    return keys;
}

bool SameShape(const mp2mnode* a, const mp2mnode* b) {
    // If either side is null, the shapes agree just when both are. Below, a != b demands distinct
    // nodes, so two trees sharing a node do not pass as copies.
    if (a == nullptr || b == nullptr) return a == b;
    return a != b && KeyOf(a) == KeyOf(b) && ValueOf(a) == ValueOf(b) && a->m_size == b->m_size &&
           SameShape(a->m_pSmaller, b->m_pSmaller) && SameShape(a->m_pLarger, b->m_pLarger);
}

// The zero padding makes byte order equal numeric order: k000009 sorts before k000010, while k9
// would sort after k10. This holds for numbers from 0 to 999999; the tests rely on it whenever
// they compare a key number with a position.
std::string Key(int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "k%06d", i);
    return buffer;
}

// Key and value of a node as numbers ("k000042" -> 42,
// an empty value -> -1).
int KeyNumber(const mp2mnode* node) { return std::atoi(KeyOf(node).data() + 1); }

int ValueNumber(const mp2mnode* node) {
    const std::string_view value = ValueOf(node);
    // atoi reads up to a terminator, which a bare view does not promise; it is there because
    // ValueOf builds the view from a C string.
    return value.empty() ? -1 : std::atoi(value.data());
}

// A second Add or Insert of a key must return the node that is already there and leave its value
// at "1". Writing through operator[] is the way that does change a value, and it creates the key
// if needed.
TEST(StringMap, InsertAddAndIndexKeepExistingValues) {
    mp2map map;
    mp2mapNode* a = map.Add("alpha", "1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(map.Add("alpha", "2"), a);
    EXPECT_EQ(map.Insert("alpha"), a);
    EXPECT_STREQ(a->GetValue().CStr(), "1");
    EXPECT_STREQ(map["alpha"].CStr(), "1");

    mp2mapNode* b = map.Insert("beta");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetValue().CStr(), "");
    map["gamma"] = "3";
    EXPECT_STREQ(map.Find("gamma")->GetValue().CStr(), "3");
    EXPECT_EQ(map.Find("delta"), nullptr);
    EXPECT_EQ(map.Count(), 3);
}

// The bytes of "\xC3\xA9" are negative as signed char and would then sort before the empty key's
// neighbours; compared as unsigned they come last, after 0x7F. The empty string is a valid key and
// sorts first.
TEST(StringMap, KeysSortInUnsignedByteOrder) {
    mp2map map;
    for (const char* k : {"z", "\xC3\xA9", "a", "", "Z", "ab", "\x7F", "aa"}) map.Insert(k);
    const std::vector<std::string> expected = {"", "Z", "a", "aa", "ab", "z", "\x7F", "\xC3\xA9"};
    EXPECT_EQ(WalkForward(map), expected);
    int position = -1;
    ASSERT_NE(map.Find("\xC3\xA9", &position), nullptr);
    EXPECT_EQ(position, 7);
    // An absent key reports how many keys sort before it.
    EXPECT_EQ(map.Find("b", &position), nullptr);
    // The empty key, Z, a, aa and ab sort before b, which makes 5.
    EXPECT_EQ(position, 5);
}

// Sorted input is the worst case for a search tree: without rotations 100000 keys would form a
// chain of that length.
TEST(StringMap, AscendingAndDescendingInsertsStayBalanced) {
    const int n = 100000;
    for (bool ascending : {true, false}) {
        mp2map map;
        const mp2mnode* smallest = nullptr;
        CBasicString key;
        for (int i = 0; i < n; ++i) {
            const int k = ascending ? i : n - 1 - i;
            key = Key(k).c_str();
            mp2mnode* inserted = map.Insert(key);
            if (i == 0) smallest = inserted;
            // In ascending order the very first node stays the smallest, in descending order each
            // new node takes its place. Checking after every insert shows that rotations keep the
            // first node right.
            ASSERT_EQ(map.GetFirst(), ascending ? smallest : inserted) << k;
        }
        const int height = CheckTree(map);
        // For 100000 nodes the bound is 2 * 16.61 + 2, cut down to 35.
        EXPECT_LE(height, DepthBound(n)) << (ascending ? "ascending" : "descending");
        EXPECT_EQ(map.Count(), n);
        int i = 0;
        for (const mp2mnode* node = map.GetFirst(); node != nullptr; node = map.StepForward(const_cast<mp2mnode*>(node), 1)) {
            ASSERT_EQ(KeyNumber(node), i);
            ++i;
        }
        EXPECT_EQ(i, n);
        // The keys are 0 to n - 1 without gaps, so the position of a key equals its number.
        for (int k : {0, 1, 4711, n - 1}) {
            int position = -1;
            ASSERT_NE(map.Find(Key(k).c_str(), &position), nullptr);
            EXPECT_EQ(position, k);
        }
    }
}

TEST(StringMap, RemovingFirstAndLastNodes) {
    mp2map map;
    for (const char* k : {"d", "b", "a", "c", "e"}) map.Insert(k);
    // Without a count, Remove takes out one node. Removing a and then c leaves b, d and e.
    map.Remove(map.GetFirst());
    EXPECT_EQ(KeyOf(map.GetFirst()), "b");
    map.Remove(map.Find("c"));
    EXPECT_EQ(WalkForward(map), (std::vector<std::string>{"b", "d", "e"}));
    // A run of removals from the first node on, longer than the map.
    map.Remove(map.GetFirst(), 10);
    EXPECT_EQ(map.GetRoot(), nullptr);
    EXPECT_EQ(map.GetFirst(), nullptr);
    EXPECT_EQ(map.Count(), 0);

    // An emptied map must accept nodes again, and removing its single node has to clear both the
    // root and the first node.
    map.Insert("only");
    map.Remove(map.GetFirst());
    EXPECT_EQ(map.GetRoot(), nullptr);
    EXPECT_EQ(map.GetFirst(), nullptr);
}

// Remove with a count takes the node and its successors in key order, whatever their place in the
// tree: c with 3 removes c, d and e. A count of 0 or below removes nothing, and a count past the
// end stops there, so f with 5 removes just f and g.
TEST(StringMap, RemoveRunsInKeyOrder) {
    const struct {
        const char* start;
        int count;
        std::vector<std::string> left;
    } cases[] = {
        {"c", 3, {"a", "b", "f", "g"}},
        {"a", 0, {"a", "b", "c", "d", "e", "f", "g"}},
        {"e", -1, {"a", "b", "c", "d", "e", "f", "g"}},
        {"f", 5, {"a", "b", "c", "d", "e"}},
        {"a", 7, {}},
    };
    for (const auto& c : cases) {
        mp2map map;
        for (const char* k : {"d", "b", "f", "a", "c", "e", "g"}) map.Insert(k);
        map.Remove(map.Find(c.start), c.count);
        EXPECT_EQ(WalkForward(map), c.left) << c.start << " " << c.count;
        // An empty map passes too, with height 0.
        EXPECT_GE(CheckTree(map), 0);
    }
}

// A negative count steps the other way, so StepForward by n and StepBackward by -n must meet at
// the same node, and 0 stays where it is. Leaving the 40 keys at either end gives null: 17 + 22 is
// the last key 39, 17 + 23 is beyond it.
TEST(StringMap, StepForwardAndBackward) {
    mp2map map;
    for (int i = 0; i < 40; ++i) map.Insert(Key(i).c_str());
    const struct {
        int from;
        int n;
        int expected;  // -1: null
    } cases[] = {
        {5, 0, 5}, {5, 1, 6}, {5, 7, 12}, {0, 39, 39}, {0, 40, -1}, {39, 1, -1},
        {20, -3, 17}, {3, -3, 0}, {3, -4, -1}, {17, 22, 39}, {17, 23, -1}, {1, 30, 31},
    };
    for (const auto& c : cases) {
        mp2mnode* from = map.Find(Key(c.from).c_str());
        mp2mnode* forward = map.StepForward(from, c.n);
        mp2mnode* backward = map.StepBackward(from, -c.n);
        EXPECT_EQ(forward, backward);
        if (c.expected < 0) {
            EXPECT_EQ(forward, nullptr) << c.from << " + " << c.n;
        } else {
            ASSERT_NE(forward, nullptr) << c.from << " + " << c.n;
            EXPECT_EQ(KeyOf(forward), Key(c.expected)) << c.from << " + " << c.n;
        }
    }
}

// The direction is -1 where the target is an ancestor of the start, as from a to b, and 1
// otherwise. From a to c the way leads up over b and down again, which still counts as 1.
TEST(StringMap, StepDirectionTellsDownFromUp) {
    mp2map map;
    for (const char* k : {"b", "a", "c"}) map.Insert(k);  // b at the root
    const struct {
        const char* from;
        int n;
        const char* to;
        int direction;
    } cases[] = {
        {"a", 1, "b", -1}, {"b", 1, "c", 1}, {"a", 2, "c", 1}, {"c", -1, "b", -1}, {"b", -1, "a", 1},
    };
    for (const auto& c : cases) {
        int direction = 0;
        mp2mnode* to = map.StepForward(map.Find(c.from), c.n, &direction);
        ASSERT_NE(to, nullptr);
        EXPECT_EQ(KeyOf(to), c.to);
        EXPECT_EQ(direction, c.direction) << c.from << " + " << c.n;
    }
}

// The fixed seed makes every run build the same tree. Some keys are drawn twice, where Add keeps
// the first value, and the removals give the tree a shape that insertions alone need not produce,
// so a copy that merely inserted the keys again could be told apart.
TEST(StringMap, CopiesKeepTheShapeAndOwnTheirNodes) {
    mp2map source;
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) source.Add(Key(static_cast<int>(rng() % 2000)).c_str(), Key(i).c_str());
    for (int i = 0; i < 100; ++i) {
        if (mp2mnode* n = source.Find(Key(static_cast<int>(rng() % 2000)).c_str())) source.Remove(n);
    }
    mp2map copy(source);
    EXPECT_TRUE(SameShape(source.GetRoot(), copy.GetRoot()));
    EXPECT_EQ(KeyOf(copy.GetFirst()), KeyOf(source.GetFirst()));
    EXPECT_NE(copy.GetFirst(), source.GetFirst());
    EXPECT_GE(CheckTree(copy), 0);

    mp2map assigned;
    // An entry the source lacks: its keys all start with k and a number, so finding "stale" after
    // the assignment would mean that old nodes were left behind.
    assigned["stale"] = "x";
    assigned = source;
    EXPECT_TRUE(SameShape(source.GetRoot(), assigned.GetRoot()));
    EXPECT_EQ(assigned.Find("stale"), nullptr);
    // Assigning a map to itself must not free the nodes it is about to copy.
    assigned.Assign(assigned);
    EXPECT_TRUE(SameShape(source.GetRoot(), assigned.GetRoot()));

    // Changing the copy leaves the source alone.
    const std::string firstKey(KeyOf(source.GetFirst()));
    // Changes the value first and then removes the node, so the source has to keep both the key
    // and its old value. That value is the text of a Key() call and so differs from "changed".
    copy[firstKey.c_str()] = "changed";
    copy.Remove(copy.GetFirst());
    ASSERT_NE(source.Find(firstKey.c_str()), nullptr);
    EXPECT_NE(ValueOf(source.Find(firstKey.c_str())), "changed");

    mp2map empty;
    copy = empty;
    EXPECT_EQ(copy.GetRoot(), nullptr);
    EXPECT_EQ(copy.GetFirst(), nullptr);
}

TEST(StringMap, DeleteTreeEmptiesTheMap) {
    mp2map map;
    for (int i = 0; i < 50; ++i) map.Insert(Key(i).c_str());
    map.DeleteTree(map.GetRoot());
    EXPECT_EQ(map.GetRoot(), nullptr);
    EXPECT_EQ(map.GetFirst(), nullptr);
    map.Insert("again");
    EXPECT_EQ(KeyOf(map.GetFirst()), "again");

    // A subtree inside the map: the rest stays a sound tree.
    mp2map part;
    for (int i = 0; i < 50; ++i) part.Insert(Key(i).c_str());
    // With keys 0 to 49 the root's number is also the count of smaller keys, that is the size of
    // its left subtree. A root of 15 would lose the keys 0 to 14, leave 35 nodes and become the
    // first node itself.
    const int rootKey = KeyNumber(part.GetRoot());
    part.DeleteTree(part.GetRoot()->m_pSmaller);
    EXPECT_EQ(part.Count(), 50 - rootKey);
    EXPECT_EQ(KeyNumber(part.GetFirst()), rootKey);
    EXPECT_GE(CheckTree(part), 0);
    part.Insert(Key(0).c_str());
    EXPECT_EQ(KeyNumber(part.GetFirst()), 0);
    EXPECT_GE(CheckTree(part), 0);
}

// Insertion comes in two parts here: NewNode makes a node from the key, AddNode links it and
// reports through its second argument whether the key was new. The repeated 5 gives 0 and a node
// holding 5, with the count still at 4; a null node is turned down with null.
TEST(BasicMap, DerivedMapInsertsThroughNewNode) {
    IntMap map;
    const struct {
        int value;
        int inserted;
    } cases[] = {{5, 1}, {-3, 1}, {12, 1}, {0, 1}, {5, 0}};
    for (const auto& c : cases) {
        const IntKey key(&c.value);
        int inserted = -1;
        mp2mnode* node = map.AddNode(map.NewNode(key), &inserted);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(static_cast<IntNode*>(node)->m_value, c.value);
        EXPECT_EQ(inserted, c.inserted) << c.value;
    }
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(static_cast<IntNode*>(map.GetFirst())->m_value, -3);
    EXPECT_EQ(map.AddNode(nullptr), nullptr);
    EXPECT_EQ(map.Count(), 4);
}

// Fenwick tree over the key universe: the rank of a key in O(log n).
class RankIndex {
public:
    explicit RankIndex(int n) : m_tree(static_cast<size_t>(n) + 1, 0) {}
    // Keys from 0 map to slots from 1, as slot 0 would never advance. i & (~i + 1) is the lowest
    // set bit of i: Add for key 4 touches the slots 5, 6, 8, 16 and so on.
    void Add(int key, int delta) {
        for (size_t i = static_cast<size_t>(key) + 1; i < m_tree.size(); i += i & (~i + 1)) m_tree[i] += delta;
    }
    // Sums the keys strictly below the given one. Below(5) adds slot 5, which holds key 4, and
    // slot 4, which holds the keys 0 to 3.
    int Below(int key) const {
        int sum = 0;
        for (size_t i = static_cast<size_t>(key); i > 0; i -= i & (~i + 1)) sum += m_tree[i];
        return sum;
    }

private:
    std::vector<int> m_tree;
};

// Mixed operations against std::map: after every step the touched key, its
// rank, the count, the first node and the depth are compared; every few
// thousand steps the whole tree (links, sizes, order, height, both walks).
TEST(StringMap, MatchesStdMapOverRandomOperations) {
    const int kSteps = 100000;
    const int kUniverse = 12000;
    std::mt19937 rng(20240611);
    mp2map map;
    std::map<int, int> reference;  // key number -> value number
    RankIndex ranks(kUniverse);
    CBasicString mapKey;

    // An ASSERT in here leaves just the lambda, not the test, which is why the main loop asks
    // HasFatalFailure() after each step.
    auto fullCheck = [&](int step) {
        const int height = CheckTree(map);
        ASSERT_GE(height, 0) << "step " << step;
        ASSERT_LE(height, ChurnDepthBound(map.Count())) << "step " << step << ", " << map.Count() << " nodes";
        const mp2mnode* node = map.GetFirst();
        for (const auto& [key, value] : reference) {
            ASSERT_NE(node, nullptr) << "step " << step;
            ASSERT_EQ(KeyNumber(node), key) << "step " << step;
            ASSERT_EQ(ValueNumber(node), value) << "step " << step;
            node = map.StepForward(const_cast<mp2mnode*>(node), 1);
        }
        // The node must run out together with the reference; a node left over would be an extra
        // entry in the map.
        ASSERT_EQ(node, nullptr) << "step " << step;
        node = reference.empty() ? nullptr : map.Find(Key(reference.rbegin()->first).c_str());
        for (auto it = reference.rbegin(); it != reference.rend(); ++it) {
            ASSERT_NE(node, nullptr) << "step " << step;
            ASSERT_EQ(KeyNumber(node), it->first) << "step " << step;
            node = map.StepBackward(const_cast<mp2mnode*>(node), 1);
        }
        ASSERT_EQ(node, nullptr) << "step " << step;
    };

    for (int step = 0; step < kSteps; ++step) {
        // Grow, churn, then drain, so that both insertion and removal meet
        // small and large trees.
        const int insertShare = step < 40000 ? 70 : (step < 75000 ? 50 : 25);
        const int k = static_cast<int>(rng() % kUniverse);
        mapKey = Key(k).c_str();
        const int dice = static_cast<int>(rng() % 100);
        const bool present = reference.count(k) != 0;
        // The dice splits each step into insertion below insertShare, removal up to 94, and lookup
        // for 95 to 99. In the last phase that is 25, 70 and 5 percent.
        if (dice < insertShare) {
            const std::string value = std::to_string(step);
            // The three ways to insert differ on a key that exists: operator[] overwrites the
            // value, while Add and Insert keep it, which emplace mirrors. Insert leaves a new
            // value empty, recorded as -1.
            switch (dice % 3) {
                case 0:
                    map[mapKey] = value.c_str();
                    reference[k] = step;
                    break;
                case 1:
                    map.Add(mapKey, value.c_str());
                    reference.emplace(k, step);
                    break;
                default:
                    map.Insert(mapKey);
                    reference.emplace(k, -1);
                    break;
            }
            if (!present) ranks.Add(k, 1);
        } else if (dice < 95) {
            mp2mnode* node = map.Find(mapKey);
            ASSERT_EQ(node != nullptr, present) << "step " << step;
            if (node != nullptr) {
                // Sometimes a run of nodes from here on.
                const int count = dice < 90 ? 1 : 1 + static_cast<int>(rng() % 4);
                // Erases the same run from the reference, stopping at its end just as Remove does,
                // and takes each key out of the rank index before its iterator is gone.
                auto it = reference.find(k);
                for (int i = 0; i < count && it != reference.end(); ++i) {
                    ranks.Add(it->first, -1);
                    it = reference.erase(it);
                }
                map.Remove(node, count);
            }
        } else {
            // Lookups and steps of a few positions.
            int position = -1;
            mp2mnode* node = map.Find(mapKey, &position);
            ASSERT_EQ(node != nullptr, present) << "step " << step;
            ASSERT_EQ(position, ranks.Below(k)) << "step " << step;
            if (node != nullptr) {
                // The cast comes before the subtraction because rng() is unsigned; n then runs
                // from -5 to 5.
                const int n = static_cast<int>(rng() % 11) - 5;
                mp2mnode* to = map.StepForward(node, n);
                const int rank = ranks.Below(k);
                if (rank + n < 0 || rank + n >= static_cast<int>(reference.size())) {
                    ASSERT_EQ(to, nullptr) << "step " << step;
                } else {
                    auto it = reference.find(k);
                    std::advance(it, n);
                    ASSERT_NE(to, nullptr) << "step " << step;
                    ASSERT_EQ(KeyNumber(to), it->first) << "step " << step;
                }
            }
        }

        ASSERT_EQ(map.Count(), static_cast<int>(reference.size())) << "step " << step;
        if (reference.empty()) {
            ASSERT_EQ(map.GetFirst(), nullptr) << "step " << step;
        } else {
            ASSERT_NE(map.GetFirst(), nullptr) << "step " << step;
            ASSERT_EQ(KeyNumber(map.GetFirst()), reference.begin()->first) << "step " << step;
        }
        // Looks the key up afresh after the operation. The rank must be right even when the key is
        // absent, since Find then reports how many keys sort before it.
        int position = -1;
        const mp2mnode* touched = map.Find(mapKey, &position);
        const auto expected = reference.find(k);
        ASSERT_EQ(touched != nullptr, expected != reference.end()) << "step " << step;
        ASSERT_EQ(position, ranks.Below(k)) << "step " << step;
        if (touched != nullptr) {
            ASSERT_EQ(KeyOf(touched), mapKey.CStr()) << "step " << step;
            ASSERT_EQ(ValueNumber(touched), expected->second) << "step " << step;
            ASSERT_LE(Depth(touched), ChurnDepthBound(map.Count())) << "step " << step;
        }
        if (step % 4000 == 3999) fullCheck(step);
        if (HasFatalFailure()) return;
    }
    fullCheck(kSteps);
}

}  // namespace
