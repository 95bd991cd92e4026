#pragma once

// CBasicList: a growable array of element pointers. The list owns its
// elements and deletes them through their virtual destructors. mp2list is the
// library's list of texts built on it.
//
// Capacity rule: the reported capacity stays while capacity - grow step <=
// wanted count <= capacity and otherwise becomes wanted count + grow step
// (grow step 5), so a list runs 1 -> 7 -> 13 ... The real allocation
// underneath grows geometrically so that long runs of appends stay linear.
//
// A list object is two words: count, capacity and the real size live in
// front of the element array, which is made with the first element (many
// lists stay empty).
//
// Failures are reported by null pointers or -1. Not
// thread-safe: one list is used by one thread at a time.

#include "mp2string/mp2string.h"

#include <cstddef>

// Base of list elements.
class mp2node {
public:
    mp2node() = default;
    virtual ~mp2node() = default;
    mp2node(const mp2node&) = delete;
    mp2node& operator=(const mp2node&) = delete;
};

class CBasicList {
public:
    CBasicList();
    virtual ~CBasicList();
    CBasicList(const CBasicList&) = delete;
    CBasicList& operator=(const CBasicList&) = delete;

    // Makes room for `wanted` elements under the capacity rule; 0, or -1 when
    // the array cannot be reallocated (the list is then unchanged).
    int MemAdjust(int wanted);
    // Inserts after `index`; an index outside 0..count-1 appends. Returns the
    // element, or null when it is null or no room can be made (the caller then
    // still owns it).
    mp2node* InsertAfter(mp2node* element, int index);
    // A position > 0 inserts after position - 1, anything else at the front.
    mp2node* InsertAt(mp2node* element, int position);
    // Deletes `count` elements from `start` and closes the gap; a negative
    // count, or one past the end, removes to the end. A negative or too large
    // start does nothing.
    void Remove(int start, int count);
    void RemoveAll();
    // The index must lie in 0..count-1; anything else stops the process.
    mp2node* GetAt(int i) const;
    // Lets the real allocation hold exactly the elements in use (a list that
    // is complete); the reported capacity stays, and a later insert grows it
    // again. A failed shrink keeps the larger array.
    void ShrinkToFit();

    int Count() const { return m_pBlock != nullptr ? m_pBlock->count : 0; }
    int Capacity() const { return m_pBlock != nullptr ? m_pBlock->capacity : 1; }
    int GrowStep() const { return kGrowStep; }

    static constexpr int kGrowStep = 5;

private:
    // The head of the element array.
    struct Block {
        int count;
        int capacity;
        // Real slots, >= count (counts are ints, so even geometric growth
        // stays below 2^32).
        unsigned allocated;
        unsigned unused;
    };
    static_assert(sizeof(Block) % alignof(mp2node*) == 0);

    mp2node** Items() const { return reinterpret_cast<mp2node**>(m_pBlock + 1); }
    // Reallocates the array to `slots` real slots; false when that fails.
    bool Resize(size_t slots);
    mp2node* InsertAtIndex(mp2node* element, int index);

    Block* m_pBlock = nullptr;  // null until the array is first needed
};

// One text of an mp2list: a copy of the text it was made from.
class mp2listNode : public mp2node {
public:
    explicit mp2listNode(const CBasicString& text) : m_text(text) {}
    CBasicString m_text;
};

class mp2list : public CBasicList {
public:
    // Inserts a copy of `text` after `index` (-1 appends); null on failure.
    mp2listNode* Add(const CBasicString& text, int index = -1);
    // The text at index i (0..count-1).
    CBasicString& GetAt(int i) const { return static_cast<mp2listNode*>(CBasicList::GetAt(i))->m_text; }
};
