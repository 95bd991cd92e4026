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

    int Count() const { return m_num; }
    int Capacity() const { return m_capacity; }
    int GrowStep() const { return m_grow; }

    static constexpr int kGrowStep = 5;

private:
    mp2node* InsertAtIndex(mp2node* element, int index);

    mp2node** m_list = nullptr;  // null until the first element
    int m_grow = kGrowStep;
    int m_capacity = 0;
    int m_num = 0;
    // Real slots: 0, or >= m_capacity. Counts are ints, so even geometric
    // growth stays below 2^32; 32 bits keep the list at 32 bytes.
    unsigned m_allocated = 0;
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
