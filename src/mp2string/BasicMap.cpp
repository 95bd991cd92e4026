/*
 * Implements an ordered map as a binary search tree that is balanced by subtree sizes. Each node
 * stores the size of its own subtree, which gives Find the position of a key and lets the step
 * functions skip whole subtrees. Insertion rebalances on its way down, removal on its way back up,
 * both through the same two rotations. The map owns its nodes, and every change of links has to
 * keep parent pointers and sizes in agreement.
 */
#include "mp2string/mp2map.h"

#include <cstdlib>
#include <utility>
#include <vector>

CBasicMap::~CBasicMap() { DeleteTree(m_pRoot); }

// On a hit `position` is the zero-based rank of the key; on a miss it is the number of smaller
// keys, the rank the key would get. With 10, 20, 30 and 20 at the root, both 30 and 25 give 2.
mp2mnode* CBasicMap::Find(const CBasicKey& key, int* position) const {
    if (position != nullptr) *position = 0;
    return FindNode(m_pRoot, key, position);
}

// Adds to `position` without resetting it, so the caller must set the start value.
mp2mnode* CBasicMap::FindNode(mp2mnode* root, const CBasicKey& key, int* position) const {
    mp2mnode* node = root;
    while (node != nullptr) {
        const int c = key.Compare(*node->m_pKey);
        if (c < 0) {
            node = node->m_pSmaller;
        } else if (c > 0) {
            if (position != nullptr) *position += 1 + Size(node->m_pSmaller);
            node = node->m_pLarger;
        } else {
            if (position != nullptr) *position += Size(node->m_pSmaller);
            return node;
        }
    }
    return nullptr;
}

// A null parent means the root. `oldChild` keeps its own parent link, which the caller must set
// anew or discard with the node.
void CBasicMap::ReplaceChild(mp2mnode* parent, mp2mnode* oldChild, mp2mnode* newChild) {
    if (parent == nullptr) {
        m_pRoot = newChild;
    } else if (parent->m_pSmaller == oldChild) {
        parent->m_pSmaller = newChild;
    } else {
        parent->m_pLarger = newChild;
    }
    if (newChild != nullptr) newChild->m_pParent = parent;
}

// The rotations and the insertion derive a child's size from its parent and
// its sibling where they can: the sibling is usually in cache, the child not.
// Most calls only find the rotation not worth it, hence inlined.
[[gnu::always_inline]] inline mp2mnode* CBasicMap::RotateLarger(mp2mnode* node) {
    mp2mnode* r = node->m_pLarger;
    if (r == nullptr || r->m_pLarger == nullptr) return node;
    mp2mnode* g = r->m_pLarger;
    mp2mnode* m = node->m_pSmaller;
    // With node size 10, r 7 and g 4, this side has 2: the imbalance |7 - 2| = 5 is not below |8 -
    // 10| = 2, so the rotation goes ahead. With g 1 it would be 5 against 8, and the tree stays as
    // it is.
    const int sizeM = node->m_size - 1 - r->m_size;
    // Skip a rotation that would not leave the two sides closer in size.
    if (m != nullptr && std::abs(r->m_size - sizeM) < std::abs(2 * g->m_size - node->m_size)) return node;
    mp2mnode* inner = r->m_pSmaller;
    const int sizeInner = r->m_size - 1 - g->m_size;
    // Must come before node's parent link is overwritten, since it hangs r where node was.
    ReplaceChild(node->m_pParent, node, r);
    r->m_pSmaller = node;
    node->m_pParent = r;
    // The keys of `inner` lie between node and r, so they fit on node's larger side.
    node->m_pLarger = inner;
    if (inner != nullptr) inner->m_pParent = node;
    // In the example above node becomes 1 + 2 + 2 = 5, and r becomes 7 + 1 + 2 = 10, the size node
    // had before.
    node->m_size = 1 + sizeM + sizeInner;
    r->m_size += 1 + sizeM;
    return r;
}

// Mirror image of RotateLarger. Both return the node now on top, which is `node` itself when
// nothing moved, and both need a correct node->m_size on entry.
[[gnu::always_inline]] inline mp2mnode* CBasicMap::RotateSmaller(mp2mnode* node) {
    mp2mnode* r = node->m_pSmaller;
    if (r == nullptr || r->m_pSmaller == nullptr) return node;
    mp2mnode* g = r->m_pSmaller;
    mp2mnode* m = node->m_pLarger;
    const int sizeM = node->m_size - 1 - r->m_size;
    if (m != nullptr && std::abs(r->m_size - sizeM) < std::abs(2 * g->m_size - node->m_size)) return node;
    mp2mnode* inner = r->m_pLarger;
    const int sizeInner = r->m_size - 1 - g->m_size;
    ReplaceChild(node->m_pParent, node, r);
    r->m_pLarger = node;
    node->m_pParent = r;
    node->m_pSmaller = inner;
    if (inner != nullptr) inner->m_pParent = node;
    node->m_size = 1 + sizeM + sizeInner;
    r->m_size += 1 + sizeM;
    return r;
}

// Takes over `node`: it is either linked in or, for a key already present, deleted. Returns the
// node that holds the key in the tree.
mp2mnode* CBasicMap::InsertNode(mp2mnode* root, mp2mnode* parent, const CBasicKey& key, int& inserted,
                                mp2mnode* node) {
    (void)parent;  // the links of `root` already name it
    // Each level decides its rotation on the sizes before the insertion and is
    // then counted one larger on the way down; a key found present takes the
    // counts back.
    mp2mnode* const above = root->m_pParent;
    mp2mnode* cur = root;
    for (;;) {
        int c = key.Compare(*cur->m_pKey);
        if (c != 0) {
            int smaller;
            int larger;
            if (c < 0) {
                smaller = Size(cur->m_pSmaller);
                larger = cur->m_size - 1 - smaller;
            } else {
                larger = Size(cur->m_pLarger);
                smaller = cur->m_size - 1 - larger;
            }
            mp2mnode* top = cur;
            // Adding 1 to 5 in order leaves a chain until the fifth: root 1 then has 3 larger and
            // 0 smaller keys, so 2 becomes the root before 5 goes down.
            if (larger > smaller + 2) {
                top = RotateLarger(cur);
            } else if (smaller > larger + 2) {
                top = RotateSmaller(cur);
            }
            // The new top has a different key, so the direction must be found again; it may even
            // be the key searched for.
            if (top != cur) {
                cur = top;
                c = key.Compare(*cur->m_pKey);
            }
        }
        if (c == 0) {
            // Exactly the nodes above cur were counted up on the way down; cur itself was not yet.
            for (mp2mnode* p = cur->m_pParent; p != above; p = p->m_pParent) p->m_size -= 1;
            delete node;
            inserted = 0;
            return cur;
        }
        // Only after the balance check, which derives one side's size from the old m_size.
        cur->m_size += 1;
        mp2mnode*& child = c < 0 ? cur->m_pSmaller : cur->m_pLarger;
        if (child == nullptr) {
            child = node;
            node->m_pParent = cur;
            inserted = 1;
            return node;
        }
        cur = child;
    }
}

void CBasicMap::UpdateFirst(mp2mnode* node) { (void)node; }

// Callers must go on with the returned node: if the key exists, `node` has been deleted and the
// older one is returned. `inserted` tells the two cases apart.
mp2mnode* CBasicMap::AddNode(mp2mnode* node, int* inserted) {
    if (inserted != nullptr) *inserted = 0;
    if (node == nullptr) return nullptr;
    node->m_size = 1;
    node->m_pParent = node->m_pLarger = node->m_pSmaller = nullptr;
    if (m_pRoot == nullptr) {
        m_pRoot = node;
        if (inserted != nullptr) *inserted = 1;
        return node;
    }
    int flag = 0;
    mp2mnode* result = InsertNode(m_pRoot, nullptr, *node->m_pKey, flag, node);
    if (flag == 1) UpdateFirst(result);
    if (inserted != nullptr) *inserted = flag;
    return result;
}

// Puts the bigger subtree in the node's place and hangs the other at its near end, so no key has
// to be compared. Removing 5 with {1, 2, 3} below 2 on one side and 8 on the other lifts 2 and
// makes 8 the larger child of 3.
void CBasicMap::RemoveOne(mp2mnode* node) {
    mp2mnode* a = node->m_pSmaller;
    mp2mnode* b = node->m_pLarger;
    mp2mnode* parent = node->m_pParent;
    mp2mnode* replacement = nullptr;
    if (a != nullptr || b != nullptr) {
        if (Size(a) > Size(b)) {
            replacement = a;
            if (b != nullptr) {
                mp2mnode* last = a;
                for (;;) {
                    // Each node on this path gains the whole of b below it.
                    last->m_size += b->m_size;
                    if (last->m_pLarger == nullptr) break;
                    last = last->m_pLarger;
                }
                last->m_pLarger = b;
                b->m_pParent = last;
            }
        } else {
            replacement = b;
            if (a != nullptr) {
                mp2mnode* last = b;
                for (;;) {
                    last->m_size += a->m_size;
                    if (last->m_pSmaller == nullptr) break;
                    last = last->m_pSmaller;
                }
                last->m_pSmaller = a;
                a->m_pParent = last;
            }
        }
    }
    ReplaceChild(parent, node, replacement);
    for (mp2mnode* p = parent; p != nullptr;) {
        mp2mnode* next = p->m_pParent;  // a rotation below moves p down
        const int smaller = Size(p->m_pSmaller);
        const int larger = Size(p->m_pLarger);
        // Set before rotating, because the rotations derive the other sizes from this one.
        p->m_size = 1 + smaller + larger;
        if (larger > smaller + 2) {
            RotateLarger(p);
        } else if (smaller > larger + 2) {
            RotateSmaller(p);
        }
        p = next;
    }
    delete node;
}

// Removes up to `count` nodes in key order, starting with `node`, and stops early at the end of
// the map.
void CBasicMap::Remove(mp2mnode* node, int count) {
    while (node != nullptr && count > 0) {
        // Fetched before the node is deleted. It stays valid because RemoveOne relinks nodes and
        // does not copy them.
        mp2mnode* next = StepForward(node, 1);
        RemoveOne(node);
        node = next;
        --count;
    }
}

// Moves n places up in key order; null when that passes the last key. `direction` tells whether
// the last move went down (1) or up (-1) in the tree, and is left alone when there is no move.
mp2mnode* CBasicMap::StepForward(mp2mnode* node, int n, int* direction) const {
    if (n < 0) return StepBackward(node, -n, direction);
    while (node != nullptr && n > 0) {
        const int larger = Size(node->m_pLarger);
        // The target is inside the larger subtree but not its last node: go to the direct
        // successor and count one step. From 4 in a balanced 1..7, n = 2 goes to 5 and then up to
        // 6.
        if (larger > n) {
            node = node->m_pLarger;
            while (node->m_pSmaller != nullptr) node = node->m_pSmaller;
            if (direction != nullptr) *direction = 1;
            n -= 1;
        } else if (larger == n) {
            // The target is the last node of the larger subtree, reached without single steps.
            node = node->m_pLarger;
            while (node->m_pLarger != nullptr) node = node->m_pLarger;
            if (direction != nullptr) *direction = 1;
            n = 0;
        } else {
            // The target lies beyond this subtree, so all of it is skipped. The climb ends at the
            // first ancestor reached from its smaller side, which is the next key.
            n -= larger;
            mp2mnode* child = node;
            mp2mnode* parent = node->m_pParent;
            while (parent != nullptr && parent->m_pLarger == child) {
                child = parent;
                parent = parent->m_pParent;
            }
            if (direction != nullptr) *direction = -1;
            node = parent;
            n -= 1;
        }
    }
    return node;
}

// Mirror image of StepForward, towards the smaller keys; null when it passes the first one.
mp2mnode* CBasicMap::StepBackward(mp2mnode* node, int n, int* direction) const {
    if (n < 0) return StepForward(node, -n, direction);
    while (node != nullptr && n > 0) {
        const int smaller = Size(node->m_pSmaller);
        if (smaller > n) {
            node = node->m_pSmaller;
            while (node->m_pLarger != nullptr) node = node->m_pLarger;
            if (direction != nullptr) *direction = 1;
            n -= 1;
        } else if (smaller == n) {
            node = node->m_pSmaller;
            while (node->m_pSmaller != nullptr) node = node->m_pSmaller;
            if (direction != nullptr) *direction = 1;
            n = 0;
        } else {
            n -= smaller;
            mp2mnode* child = node;
            mp2mnode* parent = node->m_pParent;
            while (parent != nullptr && parent->m_pSmaller == child) {
                child = parent;
                parent = parent->m_pParent;
            }
            if (direction != nullptr) *direction = -1;
            node = parent;
            n -= 1;
        }
    }
    return node;
}

// Deletes a whole tree or a subtree of the map. The nodes above a subtree get correct sizes but
// are not rebalanced.
void CBasicMap::DeleteTree(mp2mnode* root) {
    if (root == nullptr) return;
    mp2mnode* above = root->m_pParent;
    if (above != nullptr) {
        // A subtree inside the map: unlink it and correct the sizes above.
        if (above->m_pSmaller == root) {
            above->m_pSmaller = nullptr;
        } else {
            above->m_pLarger = nullptr;
        }
        for (mp2mnode* p = above; p != nullptr; p = p->m_pParent) p->m_size -= root->m_size;
    } else if (root == m_pRoot) {
        m_pRoot = nullptr;
    }
    // Walks down to a leaf, deletes it and returns to its parent. No recursion is used, so a deep
    // tree costs no stack.
    mp2mnode* node = root;
    while (node != nullptr) {
        if (node->m_pSmaller != nullptr) {
            node = node->m_pSmaller;
        } else if (node->m_pLarger != nullptr) {
            node = node->m_pLarger;
        } else {
            // The link to a deleted leaf must be cleared, or the walk would enter it again from
            // the parent.
            mp2mnode* parent = node == root ? nullptr : node->m_pParent;
            if (parent != nullptr) {
                if (parent->m_pSmaller == node) {
                    parent->m_pSmaller = nullptr;
                } else {
                    parent->m_pLarger = nullptr;
                }
            }
            delete node;
            node = parent;
        }
    }
}

// Copies the tree in its existing shape, so no keys are compared and the sizes can be taken over.
// The old content is gone even if the copy fails, and the map is then empty.
void CBasicMap::CopyFrom(const CBasicMap& other) {
    if (&other == this) return;
    DeleteTree(m_pRoot);
    m_pRoot = nullptr;
    if (other.m_pRoot == nullptr) return;
    // Pairs of (source node, its clone) whose children are still to be copied.
    std::vector<std::pair<const mp2mnode*, mp2mnode*>> pending;
    auto cloneOf = [&](const mp2mnode* source, mp2mnode* parent) -> mp2mnode* {
        mp2mnode* copy = source->Clone();
        if (copy == nullptr) return nullptr;
        copy->m_size = source->m_size;
        copy->m_pParent = parent;
        // Cleared whatever Clone() left there, so that DeleteTree on a partial copy cannot run
        // into nodes of the source.
        copy->m_pSmaller = copy->m_pLarger = nullptr;
        pending.emplace_back(source, copy);
        return copy;
    };
    m_pRoot = cloneOf(other.m_pRoot, nullptr);
    bool failed = m_pRoot == nullptr;
    while (!failed && !pending.empty()) {
        // Taken out by value, since cloneOf appends to `pending` and may move its storage.
        auto [source, copy] = pending.back();
        pending.pop_back();
        if (source->m_pSmaller != nullptr) {
            copy->m_pSmaller = cloneOf(source->m_pSmaller, copy);
            failed = copy->m_pSmaller == nullptr;
        }
        if (!failed && source->m_pLarger != nullptr) {
            copy->m_pLarger = cloneOf(source->m_pLarger, copy);
            failed = copy->m_pLarger == nullptr;
        }
    }
    if (failed) {
        // Out of memory: drop the partial copy rather than keep a tree with wrong sizes.
        DeleteTree(m_pRoot);
        m_pRoot = nullptr;
    }
}

void CBasicMap::Assign(const CBasicMap& other) {
    if (&other == this) return;
    CopyFrom(other);
}
