#pragma once

// The typed lists and maps of the rule-set model, thin layers over the
// in-house CBasicList and CBasicMap.
//
// Ownership:
// - CT7PtrList<T>: a list of object pointers. Its nodes hold the pointer only;
//   deleting the list (or a node) never deletes the object. The class that
//   holds a section deletes the members itself (DeleteObjects).
// - CT7OwningPtrList<T>: the same list, but it deletes its objects when it is
//   cleared or destroyed; for holders that want that done for them.
// - CT7ValueList<V>: the node is the value (a time span, a port range, a diff
//   record); the list owns it.
// - CT7Map<K, V>: key and value live in the node; a pointer value is never
//   deleted by the map (its holder deletes what it owns).
//
// Element access checks its index in every build type and stops the process
// with "i>=0&&i<m_num" on a caller's fault. Not thread-safe: one container is
// used by one thread at a time.

#include "mp2string/mp2assert.h"
#include "mp2string/mp2list.h"
#include "mp2string/mp2map.h"

#include <cstdint>
#include <cstring>
#include <new>

// ---- lists -----------------------------------------------------------------

template <typename T>
class CT7PtrListNode : public mp2node {
public:
    explicit CT7PtrListNode(T* object = nullptr) : m_pObject(object) {}
    T* m_pObject;
};

template <typename T>
class CT7PtrList : public CBasicList {
public:
    using Node = CT7PtrListNode<T>;

    // Inserts the pointer after `position` (-1 or out of range: at the end).
    // Returns the node, or null when no room could be made.
    Node* Add(T* object, int position = -1) {
        auto* node = new (std::nothrow) Node(object);
        if (node == nullptr) return nullptr;
        if (InsertAfter(node, position) == nullptr) {
            delete node;
            return nullptr;
        }
        return node;
    }
    // The element slot at index i.
    T*& GetAt(int i) const { return static_cast<Node*>(CBasicList::GetAt(i))->m_pObject; }
    // Index of the first slot holding `object`, or -1.
    int IndexOf(const T* object) const {
        for (int i = 0; i < Count(); ++i)
            if (GetAt(i) == object) return i;
        return -1;
    }
    // The clearing convention of the owning classes: delete every non-null
    // object in list order, then empty the list.
    void DeleteObjects() {
        for (int i = 0; i < Count(); ++i) {
            T*& slot = GetAt(i);
            T* object = slot;
            slot = nullptr;
            delete object;
        }
        RemoveAll();
    }
};

template <typename T>
class CT7OwningPtrList : public CT7PtrList<T> {
public:
    CT7OwningPtrList() = default;
    ~CT7OwningPtrList() override { this->DeleteObjects(); }
};

template <typename V>
class CT7ValueListNode : public mp2node {
public:
    explicit CT7ValueListNode(const V& value) : m_value(value) {}
    V m_value;
};

template <typename V>
class CT7ValueList : public CBasicList {
public:
    using Node = CT7ValueListNode<V>;
    // Inserts a copy of `value` after `position` (-1 or out of range: at the end).
    Node* Add(const V& value, int position = -1) {
        auto* node = new (std::nothrow) Node(value);
        if (node == nullptr) return nullptr;
        if (InsertAfter(node, position) == nullptr) {
            delete node;
            return nullptr;
        }
        return node;
    }
    V& GetAt(int i) const { return static_cast<Node*>(CBasicList::GetAt(i))->m_value; }
};

// ---- maps ------------------------------------------------------------------

// Three-way compare of map keys: text in unsigned byte order, integers as
// signed 32-bit numbers, pointers as unsigned numbers.
inline int T7CompareKey(const CBasicString& a, const CBasicString& b) {
    const int r = std::strcmp(a.CStr(), b.CStr());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
inline int T7CompareKey(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
inline int T7CompareKey(uintptr_t a, uintptr_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

template <typename K>
class CT7MapKey : public CBasicKey {
public:
    explicit CT7MapKey(const K* value) : m_pValue(value) {}
    int Compare(const CBasicKey& other) const override {
        return T7CompareKey(*m_pValue, *static_cast<const CT7MapKey&>(other).m_pValue);
    }
    const K* m_pValue;
};

template <typename K, typename V>
class CT7MapNode : public mp2mnode {
public:
    CT7MapNode() : m_keyValue(), m_key(&m_keyValue), m_value() { m_pKey = &m_key; }
    CT7MapNode(const K& key, const V& value) : m_keyValue(key), m_key(&m_keyValue), m_value(value) { m_pKey = &m_key; }
    mp2mnode* NewNode() const override { return new (std::nothrow) CT7MapNode; }
    // A copy of key and value (a text map value is copied entry by entry).
    mp2mnode* Clone() const override { return new (std::nothrow) CT7MapNode(m_keyValue, m_value); }

    const K& GetKey() const { return m_keyValue; }

    K m_keyValue;
    CT7MapKey<K> m_key;  // points at m_keyValue; m_pKey points here
    V m_value;
};

template <typename K, typename V>
class CT7Map : public CBasicMap {
public:
    using Node = CT7MapNode<K, V>;

    mp2mnode* NewNode(const CBasicKey& key) override {
        return new (std::nothrow) Node(*static_cast<const CT7MapKey<K>&>(key).m_pValue, V());
    }
    Node* Find(const K& key, int* position = nullptr) const {
        const CT7MapKey<K> probe(&key);
        return static_cast<Node*>(CBasicMap::Find(probe, position));
    }
    // Adds the entry unless the key is present (the existing entry stays);
    // the node holding the key, or null when memory runs out.
    Node* Add(const K& key, const V& value) {
        if (Node* existing = Find(key)) return existing;
        return static_cast<Node*>(AddNode(new (std::nothrow) Node(key, value)));
    }
    // The value slot of the key; a missing key is inserted with an empty value.
    V& GetOrAdd(const K& key) {
        Node* node = Find(key);
        if (node == nullptr) {
            int inserted = 0;
            node = static_cast<Node*>(AddNode(new (std::nothrow) Node(key, V()), &inserted));
            const bool f = node != nullptr && inserted == 1;
            MP2_ASSERT(f);
        }
        return node->m_value;
    }
    Node* First() const { return static_cast<Node*>(GetFirst()); }
    Node* Next(const Node* node) const { return static_cast<Node*>(StepForward(const_cast<Node*>(node), 1)); }
    void Clear() {
        if (GetRoot() != nullptr) DeleteTree(GetRoot());
    }
    // Deletes every pointed-to value in key order, then the nodes (for
    // holders that own the values).
    void DeleteValues() {
        for (Node* node = First(); node != nullptr; node = Next(node)) {
            delete node->m_value;
            node->m_value = nullptr;
        }
        Clear();
    }
};
