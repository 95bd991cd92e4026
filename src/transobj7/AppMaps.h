#pragma once

// The in-house lists and maps that an application record is made of. Every
// list and map owns its nodes; the maps whose value is a record pointer do not
// own the record (the database's id map does). An insert keeps the entry that
// is already there when the key exists and drops the new one.
//
// Not thread-safe for writing; the const operations keep no hidden state.

#include "mp2string/mp2list.h"
#include "mp2string/mp2map.h"
#include "support/KVVersion.h"

#include <cstddef>
#include <new>

class CT7AppRecord;

// Node classes that may live in the application database's arena: new with
// nothrow as the maps make them; delete destroys an arena node and leaves its
// memory to the arena.
#define T7_ARENA_NODE_OPERATORS(Node)                                                          \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {             \
        return ::operator new(size, std::nothrow);                                             \
    }                                                                                          \
    static void operator delete(void* memory, const std::nothrow_t&) noexcept {                \
        ::operator delete(memory);                                                             \
    }                                                                                          \
    void operator delete(Node* node, std::destroying_delete_t) {                               \
        const bool inArena = node->m_inArena;                                                  \
        node->~Node();                                                                         \
        if (!inArena) ::operator delete(node);                                                 \
    }

// ---- lists -----------------------------------------------------------------

class CKVVersionListNode : public mp2node {
public:
    explicit CKVVersionListNode(const CKVVersion& version) : m_version(version) {}
    CKVVersion m_version;
};

class CKVVersionList : public CBasicList {
public:
    // Appends a copy; null when no room can be made.
    CKVVersionListNode* Add(const CKVVersion& version);
    const CKVVersion& GetAt(int i) const {
        return static_cast<CKVVersionListNode*>(CBasicList::GetAt(i))->m_version;
    }
    void CopyFrom(const CKVVersionList& other);
};

class CT7AppIDListNode : public mp2node {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppIDListNode)
    explicit CT7AppIDListNode(int id) : m_nId(id) {}
    int m_nId;
    bool m_inArena = false;  // see T7_ARENA_NODE_OPERATORS
};

class CT7AppIDList : public CBasicList {
public:
    // Inserts the id after `index` (-1, or any index outside the list,
    // appends); null when no room can be made.
    CT7AppIDListNode* Add(int id, int index = -1);
    int GetAt(int i) const { return static_cast<CT7AppIDListNode*>(CBasicList::GetAt(i))->m_nId; }
    void CopyFrom(const CT7AppIDList& other);
};

// ---- keys ------------------------------------------------------------------

// (first id, last id), ordered by the first id, then the last.
class CT7AppRangeMapKey : public CBasicKey {
public:
    CT7AppRangeMapKey(int first = 0, int last = 0) : m_nFirst(first), m_nLast(last) {}
    int Compare(const CBasicKey& other) const override;
    int m_nFirst;
    int m_nLast;
};

// A range with the record of its last id: the key every range node reads.
class CT7AppRangeRecordKey : public CT7AppRangeMapKey {
public:
    CT7AppRangeRecordKey(int first = 0, int last = 0, CT7AppRecord* record = nullptr)
        : CT7AppRangeMapKey(first, last), m_pRecord(record) {}
    CT7AppRecord* m_pRecord;
};

// An application id with the record it names (null in a search key), held
// as the one-id range (id, id): ordered like the id itself. The id map's
// nodes hold one, so the nodes a database links into its records' id maps
// and range maps (a record's own range) use that key instead of a copy.
class CT7AppIdKey : public CT7AppRangeRecordKey {
public:
    explicit CT7AppIdKey(int value = 0, CT7AppRecord* record = nullptr) : CT7AppRangeRecordKey(value, value, record) {}
    int Value() const { return m_nFirst; }
};

class CT7AppMapKey : public CT7AppIdKey {
public:
    using CT7AppIdKey::CT7AppIdKey;
};

class CT7AppIDPMapKey : public CT7AppIdKey {
public:
    using CT7AppIdKey::CT7AppIdKey;
};

// Text keys point at the text held by their node (or by the caller for a
// search) and compare byte by byte.
class CT7AppPMapKey : public mp2mapKey {
public:
    using mp2mapKey::mp2mapKey;
};

class CT7AppRefMapKey : public mp2mapKey {
public:
    using mp2mapKey::mp2mapKey;
};

// ---- relations: related application name to relation code -----------------

class CT7AppRefMapNode : public mp2mnode {
public:
    CT7AppRefMapNode() : m_key(&m_strName) { m_pKey = &m_key; }
    explicit CT7AppRefMapNode(const CBasicString& name, int code = 0)
        : m_strName(name), m_key(&m_strName), m_nCode(code) {
        m_pKey = &m_key;
    }
    mp2mnode* NewNode() const override;
    mp2mnode* Clone() const override;

    const CBasicString& Name() const { return m_strName; }
    int Code() const { return m_nCode; }

private:
    CBasicString m_strName;
    CT7AppRefMapKey m_key;
    int m_nCode = 0;
};

class CT7AppRefMap : public CBasicMap {
public:
    mp2mnode* NewNode(const CBasicKey& key) override;
    using CBasicMap::Find;  // the node search with a key object
    // The node of the name; a present name keeps its code.
    CT7AppRefMapNode* Insert(const CBasicString& name, int code);
    CT7AppRefMapNode* Find(const CBasicString& name) const;
    CT7AppRefMapNode* First() const { return static_cast<CT7AppRefMapNode*>(GetFirst()); }
    CT7AppRefMapNode* Next(CT7AppRefMapNode* node) const {
        return static_cast<CT7AppRefMapNode*>(StepForward(node, 1));
    }
    void Clear() { DeleteTree(GetRoot()); }
};

// ---- id to record pointer (descendants, named-by) ---------------------------

// A node of an id-to-record map as the map hands it out: id and record are
// read through its key. A node holds that key itself (CT7AppIDPMapValueNode)
// or, when a database links it, uses the key of the record's own id-map node
// (CT7AppIDPMapLinkNode), which lives as long as the database.
class CT7AppIDPMapNode : public mp2mnode {
public:
    mp2mnode* NewNode() const override;
    // A copy that holds its own key.
    mp2mnode* Clone() const override;

    int Id() const { return Key().Value(); }
    CT7AppRecord* Record() const { return Key().m_pRecord; }

protected:
    CT7AppIDPMapNode() = default;

private:
    const CT7AppIdKey& Key() const { return *static_cast<const CT7AppIdKey*>(m_pKey); }
};

class CT7AppIDPMapValueNode : public CT7AppIDPMapNode {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppIDPMapValueNode)
    CT7AppIDPMapValueNode() { m_pKey = &m_key; }
    explicit CT7AppIDPMapValueNode(int id, CT7AppRecord* record = nullptr) : m_key(id, record) { m_pKey = &m_key; }

private:
    CT7AppIDPMapKey m_key;
};

class CT7AppIDPMapLinkNode : public CT7AppIDPMapNode {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppIDPMapLinkNode)
    // `key` (an id-map node's key naming its record) must outlive the node.
    explicit CT7AppIDPMapLinkNode(const CT7AppMapKey* key) { m_pKey = const_cast<CT7AppMapKey*>(key); }
};

class CT7AppIDPMap : public CBasicMap {
public:
    mp2mnode* NewNode(const CBasicKey& key) override;
    using CBasicMap::Find;  // the node search with a key object
    CT7AppIDPMapNode* Insert(int id, CT7AppRecord* record);
    CT7AppIDPMapNode* Find(int id) const;
    CT7AppIDPMapNode* First() const { return static_cast<CT7AppIDPMapNode*>(GetFirst()); }
    CT7AppIDPMapNode* Next(CT7AppIDPMapNode* node) const {
        return static_cast<CT7AppIDPMapNode*>(StepForward(node, 1));
    }
    void Clear() { DeleteTree(GetRoot()); }
};

// ---- ranges of consecutive records ----------------------------------------

// A node of a range map as the map hands it out: range and record are read
// through its key. A node holds that key itself (CT7AppRangeMapValueNode) or,
// when a database copies a descendant's range into an ancestor's map, uses
// the key of the descendant's node (CT7AppRangeMapLinkNode).
class CT7AppRangeMapNode : public mp2mnode {
public:
    mp2mnode* NewNode() const override;
    // A copy that holds its own key.
    mp2mnode* Clone() const override;

    int First() const { return Key().m_nFirst; }
    int Last() const { return Key().m_nLast; }
    // The record whose id is the last id of the range.
    CT7AppRecord* Record() const { return Key().m_pRecord; }
    const CT7AppRangeRecordKey& Key() const { return *static_cast<const CT7AppRangeRecordKey*>(m_pKey); }

protected:
    CT7AppRangeMapNode() = default;
};

class CT7AppRangeMapValueNode : public CT7AppRangeMapNode {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppRangeMapValueNode)
    CT7AppRangeMapValueNode() { m_pKey = &m_key; }
    CT7AppRangeMapValueNode(int first, int last, CT7AppRecord* record = nullptr) : m_key(first, last, record) {
        m_pKey = &m_key;
    }

private:
    CT7AppRangeRecordKey m_key;
};

class CT7AppRangeMapLinkNode : public CT7AppRangeMapNode {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppRangeMapLinkNode)
    // `key` (another range node's key) must outlive the node.
    // `key` may also be an id-map node's key: the record's own range.
    explicit CT7AppRangeMapLinkNode(const CT7AppRangeRecordKey* key) {
        m_pKey = const_cast<CT7AppRangeRecordKey*>(key);
    }
};

class CT7AppRangeMap : public CBasicMap {
public:
    mp2mnode* NewNode(const CBasicKey& key) override;
    using CBasicMap::Find;  // the node search with a key object
    CT7AppRangeMapNode* Insert(int first, int last, CT7AppRecord* record);
    CT7AppRangeMapNode* Find(int first, int last) const;
    CT7AppRangeMapNode* First() const { return static_cast<CT7AppRangeMapNode*>(GetFirst()); }
    CT7AppRangeMapNode* Next(CT7AppRangeMapNode* node) const {
        return static_cast<CT7AppRangeMapNode*>(StepForward(node, 1));
    }
    void Clear() { DeleteTree(GetRoot()); }
};
