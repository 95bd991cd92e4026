/*
 * Creates the nodes of the lists and maps and hands them to the base containers, keyed by text, by
 * id or by id range. A node is allocated without throwing, then linked with InsertAfter or
 * AddNode, so running out of memory shows as a null result or as the entry already stored under
 * the key. Searches build a temporary key of the map's own key type. Clone gives a copy its own
 * key even where the source node reads a key held elsewhere.
 */
#include "transobj7/AppMaps.h"

#include <new>

CKVVersionListNode* CKVVersionList::Add(const CKVVersion& version) {
    auto* node = new (std::nothrow) CKVVersionListNode(version);
    if (node == nullptr) return nullptr;
    if (InsertAfter(node, -1) == nullptr) {
        // A node that was not linked still belongs to this function.
        delete node;
        return nullptr;
    }
    return node;
}

void CKVVersionList::CopyFrom(const CKVVersionList& other) {
    // Without this test a copy onto itself would empty the list before reading it.
    if (&other == this) return;
    RemoveAll();
    for (int i = 0; i < other.Count(); ++i) Add(other.GetAt(i));
}

CT7AppIDListNode* CT7AppIDList::Add(int id, int index) {
    auto* node = new (std::nothrow) CT7AppIDListNode(id);
    if (node == nullptr) return nullptr;
    if (InsertAfter(node, index) == nullptr) {
        delete node;
        return nullptr;
    }
    return node;
}

void CT7AppIDList::CopyFrom(const CT7AppIDList& other) {
    if (&other == this) return;
    RemoveAll();
    for (int i = 0; i < other.Count(); ++i) Add(other.GetAt(i));
}

int CT7AppRangeMapKey::Compare(const CBasicKey& other) const {
    const auto& key = static_cast<const CT7AppRangeMapKey&>(other);
    // Compared rather than subtracted, since a difference of two ids can overflow. (5, 9) comes
    // before (5, 12), and both come before (6, 6).
    if (m_nFirst != key.m_nFirst) return m_nFirst < key.m_nFirst ? -1 : 1;
    if (m_nLast != key.m_nLast) return m_nLast < key.m_nLast ? -1 : 1;
    return 0;
}

// ---- relations ---------------------------------------------------------------

mp2mnode* CT7AppRefMapNode::NewNode() const { return new (std::nothrow) CT7AppRefMapNode(); }

// Built from the text, not copied member by member: the key must point at the new node's own
// string.
mp2mnode* CT7AppRefMapNode::Clone() const { return new (std::nothrow) CT7AppRefMapNode(m_strName, m_nCode); }

mp2mnode* CT7AppRefMap::NewNode(const CBasicKey& key) {
    const auto& k = static_cast<const CT7AppRefMapKey&>(key);
    return new (std::nothrow) CT7AppRefMapNode(k.m_pText != nullptr ? *k.m_pText : CBasicString());
}

CT7AppRefMapNode* CT7AppRefMap::Insert(const CBasicString& name, int code) {
    auto* node = new (std::nothrow) CT7AppRefMapNode(name, code);
    // Without memory for a new node, a name already present can still be answered.
    if (node == nullptr) return Find(name);
    return static_cast<CT7AppRefMapNode*>(AddNode(node));
}

CT7AppRefMapNode* CT7AppRefMap::Find(const CBasicString& name) const {
    const CT7AppRefMapKey key(&name);
    return static_cast<CT7AppRefMapNode*>(CBasicMap::Find(key));
}

// ---- id to record pointer ----------------------------------------------------

mp2mnode* CT7AppIDPMapNode::NewNode() const { return new (std::nothrow) CT7AppIDPMapValueNode(); }

mp2mnode* CT7AppIDPMapNode::Clone() const { return new (std::nothrow) CT7AppIDPMapValueNode(Id(), Record()); }

mp2mnode* CT7AppIDPMap::NewNode(const CBasicKey& key) {
    return new (std::nothrow) CT7AppIDPMapValueNode(static_cast<const CT7AppIdKey&>(key).Value());
}

CT7AppIDPMapNode* CT7AppIDPMap::Insert(int id, CT7AppRecord* record) {
    auto* node = new (std::nothrow) CT7AppIDPMapValueNode(id, record);
    if (node == nullptr) return Find(id);
    // The returned node may be an older one, so its record can differ from the one passed in.
    return static_cast<CT7AppIDPMapNode*>(AddNode(node));
}

CT7AppIDPMapNode* CT7AppIDPMap::Find(int id) const {
    const CT7AppIDPMapKey key(id);
    return static_cast<CT7AppIDPMapNode*>(CBasicMap::Find(key));
}

// ---- ranges --------------------------------------------------------------------

mp2mnode* CT7AppRangeMapNode::NewNode() const { return new (std::nothrow) CT7AppRangeMapValueNode(); }

mp2mnode* CT7AppRangeMapNode::Clone() const {
    return new (std::nothrow) CT7AppRangeMapValueNode(First(), Last(), Record());
}

mp2mnode* CT7AppRangeMap::NewNode(const CBasicKey& key) {
    const auto& k = static_cast<const CT7AppRangeMapKey&>(key);
    return new (std::nothrow) CT7AppRangeMapValueNode(k.m_nFirst, k.m_nLast);
}

CT7AppRangeMapNode* CT7AppRangeMap::Insert(int first, int last, CT7AppRecord* record) {
    auto* node = new (std::nothrow) CT7AppRangeMapValueNode(first, last, record);
    if (node == nullptr) return Find(first, last);
    return static_cast<CT7AppRangeMapNode*>(AddNode(node));
}

CT7AppRangeMapNode* CT7AppRangeMap::Find(int first, int last) const {
    const CT7AppRangeMapKey key(first, last);
    return static_cast<CT7AppRangeMapNode*>(CBasicMap::Find(key));
}
