#pragma once

// CBasicMap: an ordered map stored as a binary search tree whose nodes know
// the size of their subtree, so a search also yields the rank of a key. The
// tree is kept in balance by single rotations whenever one side of a node
// outweighs the other by more than 2 nodes. The map owns its nodes from
// insertion on and deletes them through their virtual destructors.
//
// mp2map is the library's map from text to text built on it. Other maps
// derive a key class from CBasicKey, a node class from mp2mnode (holding the
// key value, a key object pointing at it and the mapped value) and implement
// the NewNode operations.
//
// Failures are reported by null pointers. Not
// thread-safe: one map is used by one thread at a time.

#include "mp2string/mp2string.h"

class CBasicKey {
public:
    CBasicKey() = default;
    CBasicKey(const CBasicKey&) = default;
    CBasicKey& operator=(const CBasicKey&) = default;
    // -1, 0 or 1 as this key sorts before, with or after `other`; both keys
    // are of the same class.
    virtual int Compare(const CBasicKey& other) const = 0;
    virtual ~CBasicKey() = default;
};

// Base of map nodes. The links and sizes belong to the map.
class mp2mnode {
public:
    mp2mnode() = default;
    virtual ~mp2mnode() = default;
    mp2mnode(const mp2mnode&) = delete;
    mp2mnode& operator=(const mp2mnode&) = delete;
    // A new, empty node of the same class.
    virtual mp2mnode* NewNode() const = 0;
    // A new node with copies of this node's key and value and no links.
    virtual mp2mnode* Clone() const = 0;

    CBasicKey* m_pKey = nullptr;  // points at a member of the derived node
    int m_size = 1;               // nodes in the subtree rooted here
    // The node lives in memory its owner frees in bulk; node classes that set
    // it only destroy such a node on delete.
    bool m_inArena = false;
    mp2mnode* m_pParent = nullptr;
    mp2mnode* m_pLarger = nullptr;
    mp2mnode* m_pSmaller = nullptr;
};

class CBasicMap {
public:
    CBasicMap() = default;
    virtual ~CBasicMap();
    CBasicMap(const CBasicMap&) = delete;
    CBasicMap& operator=(const CBasicMap&) = delete;

    // A new node for `key` with an empty value.
    virtual mp2mnode* NewNode(const CBasicKey& key) = 0;

    // The node whose key compares equal, or null. `position` receives the
    // node's 0-based index in key order (when absent: the number of smaller
    // keys).
    mp2mnode* Find(const CBasicKey& key, int* position = nullptr) const;
    // The same search within a subtree; `position` is added to, the caller
    // sets it to 0.
    mp2mnode* FindNode(mp2mnode* root, const CBasicKey& key, int* position) const;

    // Inserts the prepared `node` (whose key is `key`) below the non-null
    // subtree root, rotating on the way down. Returns the node holding the
    // key; `inserted` becomes 1 when `node` went in, 0 when the key was
    // present (`node` is then deleted).
    mp2mnode* InsertNode(mp2mnode* root, mp2mnode* parent, const CBasicKey& key, int& inserted, mp2mnode* node);
    // Makes `node` the first node when there is none or its key is lower:
    // the first node is always the smallest in the tree, so this keeps
    // nothing of its own.
    void UpdateFirst(mp2mnode* node);
    // Inserts a prepared node into the map (which owns it from now on) and
    // keeps the first node current. Returns the node holding the key, or
    // null when `node` is null; `inserted` (optional) receives 1 or 0.
    mp2mnode* AddNode(mp2mnode* node, int* inserted = nullptr);

    // Removes up to `count` nodes starting at `node`, in key order.
    void Remove(mp2mnode* node, int count = 1);

    // The node n positions after `node` in key order (n < 0 steps backward),
    // or null when there are fewer. `direction` receives 1 when the last move
    // went down the tree, -1 when it went up.
    mp2mnode* StepForward(mp2mnode* node, int n, int* direction = nullptr) const;
    mp2mnode* StepBackward(mp2mnode* node, int n, int* direction = nullptr) const;

    // Deletes a subtree, children before parents. Deleting the root empties
    // the map; a subtree inside it is unlinked first and the sizes above it
    // and the first node are kept right.
    void DeleteTree(mp2mnode* root);
    // Replaces the tree by clones of the other map's nodes, keeping the shape.
    void CopyFrom(const CBasicMap& other);
    // CopyFrom unless both are the same map.
    void Assign(const CBasicMap& other);

    // The node with the smallest key, found from the root: a map holds no
    // pointer to it, so that the many small maps of a model stay small.
    mp2mnode* GetFirst() const {
        mp2mnode* node = m_pRoot;
        if (node != nullptr) {
            while (node->m_pSmaller != nullptr) node = node->m_pSmaller;
        }
        return node;
    }
    mp2mnode* GetRoot() const { return m_pRoot; }
    int Count() const { return m_pRoot != nullptr ? m_pRoot->m_size : 0; }

private:
    static int Size(const mp2mnode* node) { return node != nullptr ? node->m_size : 0; }
    void ReplaceChild(mp2mnode* parent, mp2mnode* oldChild, mp2mnode* newChild);
    // Single rotations; each returns the subtree root afterwards.
    mp2mnode* RotateLarger(mp2mnode* node);
    mp2mnode* RotateSmaller(mp2mnode* node);
    void RemoveOne(mp2mnode* node);

    mp2mnode* m_pRoot = nullptr;
};

// Key of the text maps: points at a text; three-way compare in unsigned byte order.
class mp2mapKey : public CBasicKey {
public:
    explicit mp2mapKey(const CBasicString* text = nullptr) : m_pText(text) {}
    int Compare(const CBasicKey& other) const override;
    const CBasicString* m_pText;
};

class mp2mapNode : public mp2mnode {
public:
    mp2mapNode();
    explicit mp2mapNode(const mp2mapKey& key);
    explicit mp2mapNode(const CBasicString& key);
    // A null value gives the empty value.
    mp2mapNode(const CBasicString& key, const char* value);
    mp2mnode* NewNode() const override;
    mp2mnode* Clone() const override;

    const CBasicString& GetKey() const { return m_keyText; }
    CBasicString& GetValue() { return m_value; }
    const CBasicString& GetValue() const { return m_value; }

private:
    CBasicString m_keyText;
    mp2mapKey m_key;  // points at m_keyText; m_pKey points here
    CBasicString m_value;
};

class mp2map : public CBasicMap {
public:
    mp2map() = default;
    mp2map(const mp2map& other);
    mp2map& operator=(const mp2map& other);

    mp2mnode* NewNode(const CBasicKey& key) override;

    // The node of the key; absent keys are inserted with an empty value.
    mp2mapNode* Insert(const CBasicString& key);
    // Inserts the pair unless the key is present (its value then stays).
    mp2mapNode* Add(const CBasicString& key, const CBasicString& value);
    mp2mapNode* Find(const CBasicString& key, int* position = nullptr) const;
    // The value of the key, inserting the key with an empty value when absent.
    CBasicString& operator[](const CBasicString& key);
};
