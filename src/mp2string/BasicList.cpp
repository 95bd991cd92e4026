#include "mp2string/mp2list.h"

#include "mp2string/mp2assert.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

// The array is allocated with the first element: many lists stay empty.
CBasicList::CBasicList() { m_capacity = 1; }

CBasicList::~CBasicList() {
    for (int i = 0; i < m_num; ++i) delete m_list[i];
    std::free(m_list);
}

int CBasicList::MemAdjust(int wanted) {
    if (wanted < 0) return -1;
    if (m_capacity - m_grow <= wanted && wanted <= m_capacity) {
        // Only a list that never held an element can lack its array.
        if (static_cast<size_t>(wanted) <= m_allocated) return 0;
        auto* p = static_cast<mp2node**>(std::malloc(static_cast<size_t>(m_capacity) * sizeof(mp2node*)));
        if (p == nullptr) return -1;
        m_list = p;
        m_allocated = static_cast<unsigned>(m_capacity);
        return 0;
    }
    if (wanted > INT_MAX - m_grow) return -1;
    const int capacity = wanted + m_grow;
    const size_t needed = static_cast<size_t>(capacity);
    size_t target = m_allocated;
    if (needed > m_allocated) {
        // Geometric growth keeps long runs of appends linear.
        const size_t grown = size_t{m_allocated} + m_allocated / 2;
        target = needed > grown ? needed : grown;
    } else if (needed * 4 < m_allocated) {
        target = needed;
    }
    if (target != m_allocated) {
        auto* p = static_cast<mp2node**>(std::realloc(m_list, target * sizeof(mp2node*)));
        if (p == nullptr) return -1;
        m_list = p;
        m_allocated = static_cast<unsigned>(target);
    }
    m_capacity = capacity;
    return 0;
}

mp2node* CBasicList::InsertAtIndex(mp2node* element, int index) {
    if (element == nullptr) return nullptr;
    if (m_num == INT_MAX || MemAdjust(m_num + 1) != 0) return nullptr;
    std::memmove(m_list + index + 1, m_list + index, static_cast<size_t>(m_num - index) * sizeof(mp2node*));
    m_list[index] = element;
    ++m_num;
    return element;
}

mp2node* CBasicList::InsertAfter(mp2node* element, int index) {
    if (index < 0 || index >= m_num) return InsertAtIndex(element, m_num);
    return InsertAtIndex(element, index + 1);
}

mp2node* CBasicList::InsertAt(mp2node* element, int position) {
    if (position > 0) return InsertAfter(element, position - 1);
    return InsertAtIndex(element, 0);
}

void CBasicList::Remove(int start, int count) {
    if (start < 0 || start >= m_num) return;
    if (count < 0 || count > m_num - start) count = m_num - start;
    if (count == 0) return;
    for (int i = start; i < start + count; ++i) delete m_list[i];
    std::memmove(m_list + start, m_list + start + count, static_cast<size_t>(m_num - start - count) * sizeof(mp2node*));
    m_num -= count;
    // A failed shrink leaves a larger array than needed, which is harmless.
    (void)MemAdjust(m_num);
}

void CBasicList::RemoveAll() {
    for (int i = 0; i < m_num; ++i) delete m_list[i];
    m_num = 0;
    MP2_ASSERT(!MemAdjust(0));
}

mp2node* CBasicList::GetAt(int i) const {
    MP2_ASSERT(i>=0&&i<m_num);
    return m_list[i];
}

mp2listNode* mp2list::Add(const CBasicString& text, int index) {
    auto* node = new (std::nothrow) mp2listNode(text);
    if (node == nullptr) return nullptr;
    if (InsertAfter(node, index) == nullptr) {
        delete node;
        return nullptr;
    }
    return node;
}
