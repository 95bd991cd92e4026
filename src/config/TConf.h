#pragma once

// TConf: the line-oriented "key = value" text of the config library, in
// sections ("[name]"), with "#" comments, list-valued keys ("port[] = 80 443"),
// indexed keys ("k[7] = v"), multi-line "-----BEGIN " blocks and reference
// annotations (".ref", ".refd", ".refa").
//
// A TConf tree keeps two layers: reading a file fills the layer that is not
// current, flags every entry whose value differs from the previous reading
// (or is new), and then makes that layer current. The previous contents stay
// in the other layer until the next reading.
//
// The maps own their nodes; a node holds its section, entry or tree by value.
// Copies are deep and point their sections and entries at the copy.
//
// Thread-safety: a tree is used by one thread at a time.

#include <cstdint>
#include <new>

#include "mp2string/mp2map.h"
#include "status/Status.h"

class CMP2InStream;
class TConf;
class TConfSection;

// A map node on the pattern of mp2mapNode: the key text, the key object that
// points at it, and the held object.
template <class T>
class TConfMapNode : public mp2mnode {
public:
    TConfMapNode() : m_key(&m_keyText) { m_pKey = &m_key; }
    explicit TConfMapNode(const mp2mapKey& key)
        : m_keyText(key.m_pText != nullptr ? *key.m_pText : CBasicString()), m_key(&m_keyText) {
        m_pKey = &m_key;
    }
    explicit TConfMapNode(const CBasicString& key) : m_keyText(key), m_key(&m_keyText) { m_pKey = &m_key; }
    TConfMapNode(const CBasicString& key, const T& value) : m_keyText(key), m_key(&m_keyText), m_value(value) {
        m_pKey = &m_key;
    }

    mp2mnode* NewNode() const override { return new (std::nothrow) TConfMapNode(); }
    mp2mnode* Clone() const override { return new (std::nothrow) TConfMapNode(m_keyText, m_value); }

    const CBasicString& GetKey() const { return m_keyText; }
    T& GetValue() { return m_value; }
    const T& GetValue() const { return m_value; }

private:
    CBasicString m_keyText;
    mp2mapKey m_key;  // points at m_keyText; m_pKey points here
    T m_value;
};

// A map from text (unsigned byte order) to T.
template <class T>
class TConfMap : public CBasicMap {
public:
    using Node = TConfMapNode<T>;

    TConfMap() = default;
    TConfMap(const TConfMap& other) : CBasicMap() { CopyFrom(other); }
    TConfMap& operator=(const TConfMap& other) {
        Assign(other);
        return *this;
    }

    mp2mnode* NewNode(const CBasicKey& key) override {
        return new (std::nothrow) Node(static_cast<const mp2mapKey&>(key));
    }
    Node* Find(const CBasicString& key) const {
        const mp2mapKey k(&key);
        return static_cast<Node*>(CBasicMap::Find(k));
    }
    // The node of the key, created with an empty value when absent; null
    // when memory runs out.
    Node* Insert(const CBasicString& key) {
        if (Node* found = Find(key)) return found;
        return static_cast<Node*>(AddNode(new (std::nothrow) Node(key)));
    }
    Node* First() const { return static_cast<Node*>(GetFirst()); }
    Node* Next(const Node* node) const { return static_cast<Node*>(StepForward(const_cast<Node*>(node), 1)); }
};

class TConfEntry {
public:
    TConfEntry() = default;
    explicit TConfEntry(TConfSection* owner) : m_pOwner(owner) {}

    TConfSection* m_pOwner = nullptr;  // not owned
    int32_t m_listFlag = 0;   // element of a list-valued key, or a ".refd" key
    int32_t m_blockFlag = 0;  // a multi-line "-----BEGIN " value
    int32_t m_differs = 0;    // the other layer lacks the key or holds another value
    CBasicString m_key;       // lower case
    CBasicString m_value;
    CBasicString m_comment;
    CBasicString m_refText1;
    CBasicString m_refText2;
    int32_t m_refNumbers[3] = {0, 0, 0};
};

using TConfEntryMapNode = TConfMapNode<TConfEntry>;
using TConfEntryMap = TConfMap<TConfEntry>;

class TConfSection {
public:
    static constexpr const char* kRootName = "/";

    // A null owner makes a free-standing section.
    explicit TConfSection(TConf* owner = nullptr) : m_pOwner(owner) {}
    // The copy's entries belong to the copy.
    TConfSection(const TConfSection& other);
    TConfSection& operator=(const TConfSection& other);

    // Reads entry lines from `input` until a section line ("[..."), a "." line
    // or the end of the input, which ends with code 0 and an empty `line`.
    // The stopping line is left in `line` for the caller. `counterpart` is
    // the same section in the other layer (null: looked up through the owner).
    [[nodiscard]] CStatus ParseEntries(CMP2InStream* input, CBasicString& line, TConfSection* counterpart);

    // The entry "key[index]"; for index 0 also the bare key when the indexed
    // one is absent. Null when absent.
    TConfEntry* FindEntry(const char* key, int index) const;
    // Code 0 with the value, or 6 with an empty value when absent.
    [[nodiscard]] CStatus GetValue(const char* key, int index, CBasicString& value) const;
    // Creates the entry when absent; overwrites key, value, comment and the
    // three flags otherwise (reference fields stay). Null when memory runs out.
    TConfEntry* SetEntry(const CBasicString& key, const CBasicString& value, const CBasicString& comment,
                         int differs, int listFlag, int blockFlag);

    TConf* m_pOwner;  // not owned
    CBasicString m_name;
    TConfEntryMap m_entries;

private:
    void AdoptEntries();
};

using TConfSectionMapNode = TConfMapNode<TConfSection>;
using TConfSectionMap = TConfMap<TConfSection>;

class TConf {
public:
    TConf() = default;
    // The copy's sections belong to the copy.
    TConf(const TConf& other);
    TConf& operator=(const TConf& other);

    // Reads the file into the other layer and makes it current. The file's
    // information and open failures (code 6 for a missing file) are returned;
    // on a parse failure the current layer stays and the other layer keeps
    // what was read up to the failure.
    [[nodiscard]] CStatus ReadFile(const char* fileName);
    // Clears the layer and parses the text of `input` into it.
    [[nodiscard]] CStatus Parse(CMP2InStream* input, int layer);

    // Layer 0 or 1; any other number means the current layer.
    void ClearLayer(int layer);
    TConfSection* GetSection(const char* name, int layer = -1) const;
    // Creates the section (with owner and name) when absent; null when memory runs out.
    TConfSection* AddSection(const char* name, int layer = -1);
    // The section of the same name in the layer that does not hold `section`.
    TConfSection* OtherLayerSection(const TConfSection* section) const;

    int64_t m_modificationTime = 0;
    int32_t m_currentLayer = 0;
    TConfSectionMap m_layers[2];

private:
    int LayerIndex(int layer) const { return layer == 0 || layer == 1 ? layer : m_currentLayer; }
    void AdoptSections();
};

using TConfFileMapNode = TConfMapNode<TConf>;

// One tree per file name.
class TConfFileMap : public TConfMap<TConf> {
public:
    // The node of the file name, created with an empty tree when absent.
    TConfFileMapNode* Insert(const char* fileName) { return TConfMap<TConf>::Insert(CBasicString(fileName)); }
};
