/*
 * Supplies the text-to-text side of the map: keys compared by bytes, nodes holding key and value,
 * and lookups that wrap a caller's string in a temporary key. Searching, balancing and ownership
 * stay with CBasicMap, which takes over a node as soon as AddNode receives it.
 */
#include "mp2string/mp2map.h"

#include "mp2string/mp2assert.h"

#include <cstring>
#include <new>

int mp2mapKey::Compare(const CBasicKey& other) const {
    const auto& key = static_cast<const mp2mapKey&>(other);
    if (this == &key) return 0;
    // A key without a text sorts like the empty text.
    const char* a = m_pText != nullptr ? m_pText->CStr() : "";
    const char* b = key.m_pText != nullptr ? key.m_pText->CStr() : "";
    const int r = std::strcmp(a, b);  // strcmp compares unsigned bytes
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The base reaches the text through m_pKey, m_key and m_keyText, all inside this node, so each
// constructor must set m_pKey itself.
mp2mapNode::mp2mapNode() : m_key(&m_keyText) { m_pKey = &m_key; }

mp2mapNode::mp2mapNode(const mp2mapKey& key)
    : m_keyText(key.m_pText != nullptr ? *key.m_pText : CBasicString()), m_key(&m_keyText) {
    m_pKey = &m_key;
}

mp2mapNode::mp2mapNode(const CBasicString& key) : m_keyText(key), m_key(&m_keyText) { m_pKey = &m_key; }

mp2mapNode::mp2mapNode(const CBasicString& key, const char* value) : m_keyText(key), m_key(&m_keyText) {
    m_pKey = &m_key;
    if (value != nullptr) m_value = value;
}

mp2mnode* mp2mapNode::NewNode() const { return new (std::nothrow) mp2mapNode(); }

mp2mnode* mp2mapNode::Clone() const {
    auto* node = new (std::nothrow) mp2mapNode(m_keyText);
    if (node != nullptr) node->m_value = m_value;
    return node;
}

mp2map::mp2map(const mp2map& other) : CBasicMap() { CopyFrom(other); }

mp2map& mp2map::operator=(const mp2map& other) {
    Assign(other);
    return *this;
}

mp2mnode* mp2map::NewNode(const CBasicKey& key) {
    return new (std::nothrow) mp2mapNode(static_cast<const mp2mapKey&>(key));
}

mp2mapNode* mp2map::Find(const CBasicString& key, int* position) const {
    const mp2mapKey k(&key);
    return static_cast<mp2mapNode*>(CBasicMap::Find(k, position));
}

mp2mapNode* mp2map::Insert(const CBasicString& key) {
    // One descent: the prepared node is dropped again when the key is present.
    auto* node = new (std::nothrow) mp2mapNode(key);
    // Without memory for a node, a key already present is still found; null means it is absent.
    if (node == nullptr) return Find(key);
    return static_cast<mp2mapNode*>(AddNode(node));
}

mp2mapNode* mp2map::Add(const CBasicString& key, const CBasicString& value) {
    auto* node = new (std::nothrow) mp2mapNode(key);
    if (node == nullptr) return Find(key);
    // Set before AddNode, which deletes the node if the key exists; afterwards only the returned
    // node may be used.
    node->GetValue() = value;
    return static_cast<mp2mapNode*>(AddNode(node));
}

CBasicString& mp2map::operator[](const CBasicString& key) {
    // Mostly a lookup: no node is made for a key that is present.
    mp2mapNode* f = Find(key);
    if (f == nullptr) f = Insert(key);
    // A reference cannot report failure, so the process stops here.
    MP2_ASSERT(f);
    return f->GetValue();
}
