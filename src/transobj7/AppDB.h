#pragma once

// The application database: the catalogue of network applications that the
// firewalls recognise, filled from an appliance's application-id file
// ("appid.csv": one application per line, 16 fields separated by "|").
//
// A database is filled by one thread (Load, or ParseLine calls followed by
// LinkHierarchy) and then handed on through a std::shared_ptr. Afterwards any
// number of threads may call its const operations at the same time without
// synchronisation; none of them keeps hidden state.

#include "status/Status.h"
#include "transobj7/AppMaps.h"

#include <cstddef>
#include <new>
#include <vector>

// The fields of one line of the application-id file. Note the member order:
// file fields 3 and 4 land in the fourth and third number, and the
// description precedes the relations text.
class CT7AppInfo {
public:
    CT7AppInfo() = default;
    CT7AppInfo(const CT7AppInfo& other);
    CT7AppInfo& operator=(const CT7AppInfo& other);

    // Every number 0, every text empty, the version list emptied.
    void Reset();
    // Resets, then fills the members from the "|"-separated fields of
    // `text` (`length` bytes, line ends already stripped). Missing trailing
    // fields read as empty, text after the sixteenth field is ignored.
    void ParseFields(const char* text, int length);

    int m_nId = 0;           // field 1
    int m_nParentId = 0;     // field 2; 0 or less: top-level
    int m_nThird = 0;        // field 4
    int m_nFourth = 0;       // field 3
    int m_nFifth = 0;        // field 5
    int m_nSixth = 0;        // field 6
    CBasicString m_strName;  // field 7, as written
    CBasicString m_strNameUnderscored;  // the name with every blank as "_"
    int m_nCategory = 0;                // field 8
    int m_nRisk = 0;                    // field 9
    int m_nProperties = 0;              // field 10, a bit set
    CBasicString m_strDescription;      // field 12, "\n" pairs as CR LF
    CBasicString m_strRelations;        // field 11, "name:code" items joined by ","
    int m_nThirteenth = 0;              // field 13
    CKVVersionList m_versions;          // never filled from the file
    int m_nFourteenth = 0;              // field 14
    CBasicString m_strFifteenth;        // field 15
    int m_nSixteenth = 0;               // field 16
};

// One application of the database. The record links point into the same
// database; they are rebuilt by CT7AppDB::LinkHierarchy.
class CT7AppRecord : public CT7AppInfo {
public:
    CT7AppRecord() = default;
    // Copies every member; the record links are copied as they are.
    CT7AppRecord(const CT7AppRecord& other);
    CT7AppRecord& operator=(const CT7AppRecord& other);

    // ParseFields, then the lower-cased name and the relations map.
    void Parse(const char* text, int length);

    CT7AppRefMap m_relations;    // related name (as written) to relation code
    CT7AppIDList m_children;     // child ids in the order they were linked
    CT7AppIDPMap m_descendants;  // every application linked below this one
    CT7AppIDPMap m_namedBy;      // applications naming this one with code 3
    CT7AppRangeMap m_ranges;     // runs of consecutive records of this subtree
    CT7AppRecord* m_pNext = nullptr;         // next record in id order
    CT7AppRecord* m_pNextSibling = nullptr;  // next top-level record, or next child of the parent
    CT7AppRecord* m_pFirstChild = nullptr;
    CT7AppRecord* m_pParent = nullptr;  // null for top-level and unlinked records
    CBasicString m_strLowerName;        // ASCII letters of the name lowered
};

class CT7AppMapNode : public mp2mnode {
public:
    // A node that a database built in its arena is only destroyed on
    // delete: its memory goes with the arena.
    T7_ARENA_NODE_OPERATORS(CT7AppMapNode)

    CT7AppMapNode() : m_key(0, &m_record) { m_pKey = &m_key; }
    explicit CT7AppMapNode(int id) : m_key(id, &m_record) { m_pKey = &m_key; }
    CT7AppMapNode(int id, const CT7AppRecord& record) : m_key(id, &m_record), m_record(record) { m_pKey = &m_key; }
    mp2mnode* NewNode() const override;
    mp2mnode* Clone() const override;

    int Id() const { return m_key.Value(); }
    CT7AppRecord& Record() { return m_record; }
    const CT7AppRecord& Record() const { return m_record; }
    // The id with this node's record; the database's link nodes use it.
    const CT7AppMapKey& Key() const { return m_key; }

private:
    friend class CT7AppDB;

    CT7AppMapKey m_key;
    CT7AppRecord m_record;  // owned by the node
};

// Application id to record; walking it in order visits ascending ids.
class CT7AppMap : public CBasicMap {
public:
    mp2mnode* NewNode(const CBasicKey& key) override;
    using CBasicMap::Find;  // the node search with a key object
    // The node of the id, or null.
    CT7AppMapNode* Find(int id) const;
    // The record of the id, or null.
    const CT7AppRecord* Lookup(int id) const;
    CT7AppRecord* Lookup(int id);
    // The node of the id, with an empty record when it was absent; null when
    // no memory is left. `inserted` says whether the node is new.
    CT7AppMapNode* Insert(int id, bool& inserted);

    CT7AppMapNode* First() const { return static_cast<CT7AppMapNode*>(GetFirst()); }
    CT7AppMapNode* Next(const CT7AppMapNode* node) const {
        return static_cast<CT7AppMapNode*>(StepForward(const_cast<CT7AppMapNode*>(node), 1));
    }
};

class CT7AppPMapNode : public mp2mnode {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppPMapNode)

    // Keyed by the record's own lower-cased name, without a copy of it.
    explicit CT7AppPMapNode(CT7AppRecord* record);
    mp2mnode* NewNode() const override;
    mp2mnode* Clone() const override;

    const CBasicString& Name() const { return *m_key.m_pText; }
    CT7AppRecord* Record() const { return m_pRecord; }

protected:
    CT7AppPMapNode(const CBasicString* name, CT7AppRecord* record) : m_key(name), m_pRecord(record) {
        m_pKey = &m_key;
    }

private:
    CT7AppPMapKey m_key;
    CT7AppRecord* m_pRecord = nullptr;  // not owned
};

// A name-map node with a copy of its name (a name inserted on its own, or a
// copied map): the database's own nodes key on their records' names instead.
class CT7AppPMapNamedNode : public CT7AppPMapNode {
public:
    T7_ARENA_NODE_OPERATORS(CT7AppPMapNamedNode)

    CT7AppPMapNamedNode() : CT7AppPMapNode(&m_strName, nullptr) {}
    explicit CT7AppPMapNamedNode(const CBasicString& name, CT7AppRecord* record = nullptr)
        : CT7AppPMapNode(&m_strName, record), m_strName(name) {}

private:
    CBasicString m_strName;
};

// Lower-cased application name to record.
class CT7AppPMap : public CBasicMap {
public:
    mp2mnode* NewNode(const CBasicKey& key) override;
    using CBasicMap::Find;  // the node search with a key object
    // The node of the name; a present name keeps its record.
    CT7AppPMapNode* Insert(const CBasicString& name, CT7AppRecord* record);
    // Inserts the record under its lower-cased name, which the node refers
    // to: the record must outlive the node and keep that name.
    CT7AppPMapNode* InsertRecord(CT7AppRecord* record);
    CT7AppPMapNode* Find(const CBasicString& name) const;
};

class CT7AppDB {
public:
    CT7AppDB() = default;
    ~CT7AppDB();
    CT7AppDB(const CT7AppDB&) = delete;
    CT7AppDB& operator=(const CT7AppDB&) = delete;

    // Reads every line of the file, then links the hierarchy. Code 2 "File %s
    // not found" when the file cannot be opened (the database is unchanged);
    // code 2 "Line %d: %s" for the first line that fails, counting every line
    // from 1 (the records read before it stay, nothing is linked).
    [[nodiscard]] CStatus Load(const char* path);
    // Adds or updates the application of one line. The line is trimmed of CR
    // and LF at both ends. Empty lines and "#" comments change nothing. Code 2
    // "zero appid: %s" when the first field is empty, 0 or not a number.
    // A known id takes only a category or risk above 0 and a non-empty
    // description from the line. Call LinkHierarchy after the last line.
    [[nodiscard]] CStatus ParseLine(CBasicString& line);
    // Rebuilds every link, list and derived map from the records' fields. A
    // parent link that would close a cycle is refused: that record stays
    // unlinked, like one whose parent is missing.
    void LinkHierarchy();

    // The record whose lower-cased name equals the lower-cased `name` (ASCII
    // letters only), or null. Of two names that differ only in case, the one
    // read first is found.
    const CT7AppRecord* FindByName(const char* name) const;

    const CT7AppMap& AppMap() const { return m_appMap; }
    // The number of applications.
    int Count() const { return m_appMap.Count(); }

private:
    // Memory for the records, their texts and the nodes of the first link, in
    // blocks of many records: one allocation per block instead of several per
    // record. Blocks are freed with the database.
    class CArena {
    public:
        CArena() = default;
        CArena(const CArena&) = delete;
        CArena& operator=(const CArena&) = delete;
        ~CArena();
        // `size` bytes aligned to `align` (at most the alignment of new), or
        // null when no memory is left.
        void* Take(std::size_t size, std::size_t align);
        // A terminated copy of `length` bytes of `text` for a borrowed string.
        char* CopyText(const char* text, int length);

    private:
        std::vector<char*> m_blocks;
        std::size_t m_used = 0;  // bytes taken from the last block
        std::size_t m_blockSize = 0;
    };

    // Parse of a new record with its texts borrowed from the arena.
    void ParseNew(CT7AppRecord& record, const char* text, int length);
    CT7AppRecord* FindByNameForUpdate(const char* name) const;
    // The ranges from the record of the smallest id along its sibling chain;
    // `keys` are the id-map nodes' keys in id order.
    void BuildRanges(const std::vector<const CT7AppMapKey*>& keys, int bound);
    // A node for a derived map or a children list: from the arena during the
    // first link, from the heap afterwards (a relink drops and replaces nodes).
    template <typename Node, typename... Args>
    Node* NewLinkNode(Args... args);

    // Declared first so that it outlives the nodes in the maps.
    CArena m_arena;
    // A node built in the arena for an id that was already there: its room
    // serves the next new id.
    void* m_pSpareNode = nullptr;
    CT7AppMap m_appMap;
    CT7AppPMap m_nameMap;
    bool m_linked = false;  // LinkHierarchy has run once
};

constexpr int kT7AppCategoryCount = 20;

// The name of an application category: 0 "Uncategorized" to 19 "Learning
// Management Systems"; "Unknown" for any other id. Static text.
const char* T7AppCategoryName(int category);
