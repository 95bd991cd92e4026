/*
 * Keeps owned node pointers in one heap block that starts with a header of counts. Insertions end
 * in InsertAtIndex, which asks MemAdjust for room; removals delete the nodes and let MemAdjust
 * give memory back. MemAdjust chooses the size and Resize applies it. As that can move the block,
 * slot pointers must be fetched again afterwards.
 */
#include "mp2string/mp2list.h"

#include "mp2string/mp2assert.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

// The array is allocated with the first element: many lists stay empty.
CBasicList::CBasicList() = default;

CBasicList::~CBasicList() {
    const int count = Count();
    for (int i = 0; i < count; ++i) delete Items()[i];
    std::free(m_pBlock);
}

// On failure realloc leaves the old block in place, so the list stays intact. Only `allocated`
// changes here; `capacity` is left to MemAdjust.
bool CBasicList::Resize(size_t slots) {
    const bool fresh = m_pBlock == nullptr;
    auto* p = static_cast<Block*>(std::realloc(m_pBlock, sizeof(Block) + slots * sizeof(mp2node*)));
    if (p == nullptr) return false;
    m_pBlock = p;
    if (fresh) *m_pBlock = Block{0, 1, 0, 0};
    m_pBlock->allocated = static_cast<unsigned>(slots);
    return true;
}

// Makes room for `wanted` elements; 0 on success, -1 on failure. `capacity` is the mark that
// triggers a new decision, `allocated` the real slots. With 100 allocated, a need of 120 allocates
// 150; a later need of 140 only moves `capacity`. Memory shrinks when the need falls below a
// quarter of it.
int CBasicList::MemAdjust(int wanted) {
    if (wanted < 0) return -1;
    const int capacity = Capacity();
    const size_t allocated = m_pBlock != nullptr ? m_pBlock->allocated : 0;
    if (capacity - kGrowStep <= wanted && wanted <= capacity) {
        // A list that never held an element, or one shrunk to fit, may hold
        // fewer real slots than its capacity.
        if (static_cast<size_t>(wanted) <= allocated) return 0;
        return Resize(static_cast<size_t>(capacity)) ? 0 : -1;
    }
    if (wanted > INT_MAX - kGrowStep) return -1;
    const int newCapacity = wanted + kGrowStep;
    const size_t needed = static_cast<size_t>(newCapacity);
    size_t target = allocated;
    if (needed > allocated) {
        // Geometric growth keeps long runs of appends linear.
        const size_t grown = allocated + allocated / 2;
        target = needed > grown ? needed : grown;
    } else if (needed * 4 < allocated) {
        target = needed;
    }
    if ((target != allocated || m_pBlock == nullptr) && !Resize(target)) return -1;
    m_pBlock->capacity = newCapacity;
    return 0;
}

// Leaves `capacity` above the real slots, a state MemAdjust checks for before the next insertion.
void CBasicList::ShrinkToFit() {
    if (m_pBlock == nullptr || m_pBlock->allocated == static_cast<unsigned>(m_pBlock->count)) return;
    (void)Resize(static_cast<size_t>(m_pBlock->count));
}

// `index` must lie in 0..Count() and is not checked. The list owns the element only on success;
// after null it is still the caller's.
mp2node* CBasicList::InsertAtIndex(mp2node* element, int index) {
    if (element == nullptr) return nullptr;
    const int count = Count();
    if (count == INT_MAX || MemAdjust(count + 1) != 0) return nullptr;
    mp2node** items = Items();
    std::memmove(items + index + 1, items + index, static_cast<size_t>(count - index) * sizeof(mp2node*));
    items[index] = element;
    ++m_pBlock->count;
    return element;
}

// An index outside the list, such as -1, appends.
mp2node* CBasicList::InsertAfter(mp2node* element, int index) {
    if (index < 0 || index >= Count()) return InsertAtIndex(element, Count());
    return InsertAtIndex(element, index + 1);
}

// A position of 0 or less inserts at the front, one past the end appends.
mp2node* CBasicList::InsertAt(mp2node* element, int position) {
    if (position > 0) return InsertAfter(element, position - 1);
    return InsertAtIndex(element, 0);
}

// A negative or too large `count` means up to the end: with 10 elements, Remove(7, -1) deletes 7,
// 8 and 9.
void CBasicList::Remove(int start, int count) {
    const int num = Count();
    if (start < 0 || start >= num) return;
    if (count < 0 || count > num - start) count = num - start;
    if (count == 0) return;
    mp2node** items = Items();
    for (int i = start; i < start + count; ++i) delete items[i];
    std::memmove(items + start, items + start + count, static_cast<size_t>(num - start - count) * sizeof(mp2node*));
    m_pBlock->count -= count;
    // A failed shrink leaves a larger array than needed, which is harmless.
    (void)MemAdjust(m_pBlock->count);
}

void CBasicList::RemoveAll() {
    const int count = Count();
    for (int i = 0; i < count; ++i) delete Items()[i];
    if (m_pBlock != nullptr) m_pBlock->count = 0;
    MP2_ASSERT(!MemAdjust(0));
}

mp2node* CBasicList::GetAt(int i) const {
    // Reported with the condition's usual wording.
    if (!(i >= 0 && i < Count())) Mp2AssertFailed("i>=0&&i<m_num", __FILE__, __LINE__);
    return Items()[i];
}

mp2listNode* mp2list::Add(const CBasicString& text, int index) {
    auto* node = new (std::nothrow) mp2listNode(text);
    if (node == nullptr) return nullptr;
    // The list did not take the node, so it must be freed here.
    if (InsertAfter(node, index) == nullptr) {
        delete node;
        return nullptr;
    }
    return node;
}
