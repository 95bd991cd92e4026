#include "transobj7/AppDB.h"

#include "transobj7/LeadingInt.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kFieldCount = 16;

struct Field {
    const char* text;
    int length;
};

// Splits once at "|", keeping empty fields; fields past the end are empty.
void SplitFields(const char* text, int length, std::array<Field, kFieldCount>& fields) {
    int count = 0;
    const char* p = text;
    const char* end = text + length;
    while (count < kFieldCount) {
        const auto* bar = static_cast<const char*>(std::memchr(p, '|', static_cast<size_t>(end - p)));
        if (bar == nullptr) {
            fields[count++] = {p, static_cast<int>(end - p)};
            break;
        }
        fields[count++] = {p, static_cast<int>(bar - p)};
        p = bar + 1;
    }
    for (; count < kFieldCount; ++count) fields[count] = {text + length, 0};
}

int Number(const Field& field) { return T7LeadingInt(field.text, field.text + field.length); }

// An empty field leaves an empty text alone: assigning would allocate.
void AssignText(CBasicString& target, const Field& field) {
    if (field.length == 0) {
        if (!target.IsEmpty()) target.Empty();
        return;
    }
    target.Assign(field.text, 0, field.length);
}

// The two characters backslash and n become CR LF. Both are two bytes, so
// the text is turned around in place after one copy.
void AssignDescription(CBasicString& target, const Field& field) {
    AssignText(target, field);
    if (field.length < 2 || std::memchr(field.text, '\\', static_cast<size_t>(field.length)) == nullptr) return;
    char* p = const_cast<char*>(target.CStr());
    char* end = p + target.Length();
    while ((p = static_cast<char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)))) != nullptr) {
        if (p + 1 < end && p[1] == 'n') {
            p[0] = '\r';
            p[1] = '\n';
            p += 2;
        } else {
            ++p;
        }
    }
}

// Joins neighbouring ranges whose records follow each other in id order.
template <typename MakeNode>
void MergeRanges(CT7AppRangeMap& ranges, MakeNode makeNode) {
    CT7AppRangeMapNode* node = ranges.First();
    while (node != nullptr) {
        CT7AppRangeMapNode* next = ranges.Next(node);
        if (next == nullptr) break;
        const CT7AppRecord* after = node->Record() != nullptr ? node->Record()->m_pNext : nullptr;
        if (after != nullptr && after->m_nId == next->First()) {
            const int first = node->First();
            const int last = next->Last();
            CT7AppRecord* value = next->Record();
            ranges.Remove(node, 2);
            node = static_cast<CT7AppRangeMapNode*>(ranges.AddNode(makeNode(first, last, value)));
        } else {
            node = next;
        }
    }
}

// The file is read through the C library: lines of any length come whole.
class CLineFile {
public:
    explicit CLineFile(const char* path) {
        m_pFile = std::fopen(path, "re");
        struct stat info;
        // A directory opens for reading here; it is no file to load.
        if (m_pFile != nullptr && (fstat(fileno(m_pFile), &info) != 0 || S_ISDIR(info.st_mode))) {
            std::fclose(m_pFile);
            m_pFile = nullptr;
        }
    }
    ~CLineFile() {
        std::free(m_pBuffer);
        if (m_pFile != nullptr) std::fclose(m_pFile);
    }
    CLineFile(const CLineFile&) = delete;
    CLineFile& operator=(const CLineFile&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    // The next line with its line end; false at the end or on an error.
    bool Next(const char*& text, ssize_t& length) {
        length = getline(&m_pBuffer, &m_capacity, m_pFile);
        text = m_pBuffer;
        return length >= 0;
    }
    bool Failed() const { return std::ferror(m_pFile) != 0; }

private:
    std::FILE* m_pFile = nullptr;
    char* m_pBuffer = nullptr;
    size_t m_capacity = 0;
};

constexpr std::array<const char*, kT7AppCategoryCount> kAppCategoryNames = {
    "Uncategorized",
    "Standard Network",
    "File Sharing P2P",
    "VOIP",
    "Conferencing",
    "Instant Messaging",
    "Media Streaming",
    "Proxies and Anonymizers",
    "Tunneling",
    "File Storage and Backup",
    "Games",
    "Mobile",
    "Business",
    "EMail",
    "Web Browsing",
    "Remote Access",
    "Social Networking",
    "Web Posting",
    "Software Update",
    "Learning Management Systems",
};

}  // namespace

// ---- CT7AppInfo ----------------------------------------------------------------

CT7AppInfo::CT7AppInfo(const CT7AppInfo& other)
    : m_nId(other.m_nId),
      m_nParentId(other.m_nParentId),
      m_nThird(other.m_nThird),
      m_nFourth(other.m_nFourth),
      m_nFifth(other.m_nFifth),
      m_nSixth(other.m_nSixth),
      m_strName(other.m_strName),
      m_strNameUnderscored(other.m_strNameUnderscored),
      m_nCategory(other.m_nCategory),
      m_nRisk(other.m_nRisk),
      m_nProperties(other.m_nProperties),
      m_strDescription(other.m_strDescription),
      m_strRelations(other.m_strRelations),
      m_nThirteenth(other.m_nThirteenth),
      m_nFourteenth(other.m_nFourteenth),
      m_strFifteenth(other.m_strFifteenth),
      m_nSixteenth(other.m_nSixteenth) {
    m_versions.CopyFrom(other.m_versions);
}

CT7AppInfo& CT7AppInfo::operator=(const CT7AppInfo& other) {
    if (&other == this) return *this;
    m_nId = other.m_nId;
    m_nParentId = other.m_nParentId;
    m_nThird = other.m_nThird;
    m_nFourth = other.m_nFourth;
    m_nFifth = other.m_nFifth;
    m_nSixth = other.m_nSixth;
    m_strName = other.m_strName;
    m_strNameUnderscored = other.m_strNameUnderscored;
    m_nCategory = other.m_nCategory;
    m_nRisk = other.m_nRisk;
    m_nProperties = other.m_nProperties;
    m_strDescription = other.m_strDescription;
    m_strRelations = other.m_strRelations;
    m_nThirteenth = other.m_nThirteenth;
    m_versions.CopyFrom(other.m_versions);
    m_nFourteenth = other.m_nFourteenth;
    m_strFifteenth = other.m_strFifteenth;
    m_nSixteenth = other.m_nSixteenth;
    return *this;
}

void CT7AppInfo::Reset() {
    m_nId = m_nParentId = m_nThird = m_nFourth = m_nFifth = m_nSixth = 0;
    m_strName.Empty();
    m_strNameUnderscored.Empty();
    m_nCategory = m_nRisk = m_nProperties = 0;
    m_strDescription.Empty();
    m_strRelations.Empty();
    m_nThirteenth = 0;
    m_versions.RemoveAll();
    m_nFourteenth = 0;
    m_strFifteenth.Empty();
    m_nSixteenth = 0;
}

void CT7AppInfo::ParseFields(const char* text, int length) {
    std::array<Field, kFieldCount> f;
    SplitFields(text, length, f);
    // Every member is written below; only the version list needs emptying.
    m_versions.RemoveAll();
    m_nId = Number(f[0]);
    m_nParentId = Number(f[1]);
    m_nThird = Number(f[3]);
    m_nFourth = Number(f[2]);
    m_nFifth = Number(f[4]);
    m_nSixth = Number(f[5]);
    AssignText(m_strName, f[6]);
    AssignText(m_strNameUnderscored, f[6]);
    if (f[6].length > 0) {
        char* underscored = const_cast<char*>(m_strNameUnderscored.CStr());
        for (int i = 0; i < f[6].length; ++i) {
            if (underscored[i] == ' ') underscored[i] = '_';
        }
    }
    m_nCategory = Number(f[7]);
    m_nRisk = Number(f[8]);
    m_nProperties = Number(f[9]);
    AssignDescription(m_strDescription, f[11]);
    AssignText(m_strRelations, f[10]);
    m_nThirteenth = Number(f[12]);
    m_nFourteenth = Number(f[13]);
    AssignText(m_strFifteenth, f[14]);
    m_nSixteenth = Number(f[15]);
}

// ---- CT7AppRecord ----------------------------------------------------------------

CT7AppRecord::CT7AppRecord(const CT7AppRecord& other)
    : CT7AppInfo(other),
      m_pNext(other.m_pNext),
      m_pNextSibling(other.m_pNextSibling),
      m_pFirstChild(other.m_pFirstChild),
      m_pParent(other.m_pParent),
      m_strLowerName(other.m_strLowerName) {
    m_relations.CopyFrom(other.m_relations);
    m_children.CopyFrom(other.m_children);
    m_descendants.CopyFrom(other.m_descendants);
    m_namedBy.CopyFrom(other.m_namedBy);
    m_ranges.CopyFrom(other.m_ranges);
}

CT7AppRecord& CT7AppRecord::operator=(const CT7AppRecord& other) {
    if (&other == this) return *this;
    CT7AppInfo::operator=(other);
    m_relations.CopyFrom(other.m_relations);
    m_children.CopyFrom(other.m_children);
    m_descendants.CopyFrom(other.m_descendants);
    m_namedBy.CopyFrom(other.m_namedBy);
    m_ranges.CopyFrom(other.m_ranges);
    m_pNext = other.m_pNext;
    m_pNextSibling = other.m_pNextSibling;
    m_pFirstChild = other.m_pFirstChild;
    m_pParent = other.m_pParent;
    m_strLowerName = other.m_strLowerName;
    return *this;
}

void CT7AppRecord::Parse(const char* text, int length) {
    ParseFields(text, length);
    m_strLowerName = m_strName;
    m_strLowerName.ToLower();
    m_relations.Clear();
    // Items "name:code" joined by ","; an item without a name before its
    // first ":" is ignored. The first code of a repeated name stays.
    const char* p = m_strRelations.CStr();
    const char* end = p + m_strRelations.Length();
    CBasicString name;
    while (p < end) {
        const char* itemEnd = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        if (itemEnd == nullptr) itemEnd = end;
        const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(itemEnd - p)));
        if (colon != nullptr && colon > p) {
            name.Assign(p, 0, static_cast<int>(colon - p));
            m_relations.Insert(name, T7LeadingInt(colon + 1, itemEnd));
        }
        p = itemEnd + 1;
    }
}

// ---- maps ------------------------------------------------------------------------

mp2mnode* CT7AppMapNode::NewNode() const { return new (std::nothrow) CT7AppMapNode(); }

mp2mnode* CT7AppMapNode::Clone() const { return new (std::nothrow) CT7AppMapNode(Id(), m_record); }

mp2mnode* CT7AppMap::NewNode(const CBasicKey& key) {
    return new (std::nothrow) CT7AppMapNode(static_cast<const CT7AppMapKey&>(key).Value());
}

CT7AppMapNode* CT7AppMap::Find(int id) const {
    // The same search as the base class, without a virtual compare per level:
    // every node of this map is a CT7AppMapNode.
    mp2mnode* node = GetRoot();
    while (node != nullptr) {
        const int key = static_cast<CT7AppMapNode*>(node)->Id();
        if (id < key) {
            node = node->m_pSmaller;
        } else if (id > key) {
            node = node->m_pLarger;
        } else {
            return static_cast<CT7AppMapNode*>(node);
        }
    }
    return nullptr;
}

const CT7AppRecord* CT7AppMap::Lookup(int id) const {
    const CT7AppMapNode* node = Find(id);
    return node != nullptr ? &node->Record() : nullptr;
}

CT7AppRecord* CT7AppMap::Lookup(int id) {
    CT7AppMapNode* node = Find(id);
    return node != nullptr ? &node->Record() : nullptr;
}

CT7AppMapNode* CT7AppMap::Insert(int id, bool& inserted) {
    inserted = false;
    // One descent: ids repeat rarely, so the new node is seldom wasted.
    auto* node = new (std::nothrow) CT7AppMapNode(id);
    if (node == nullptr) return Find(id);
    int added = 0;
    auto* result = static_cast<CT7AppMapNode*>(AddNode(node, &added));
    inserted = added == 1;
    return result;
}

mp2mnode* CT7AppPMapNode::NewNode() const { return new (std::nothrow) CT7AppPMapNamedNode(); }

CT7AppPMapNode::CT7AppPMapNode(CT7AppRecord* record) : m_key(&record->m_strLowerName), m_pRecord(record) {
    m_pKey = &m_key;
}

mp2mnode* CT7AppPMapNode::Clone() const { return new (std::nothrow) CT7AppPMapNamedNode(Name(), m_pRecord); }

mp2mnode* CT7AppPMap::NewNode(const CBasicKey& key) {
    const auto& k = static_cast<const CT7AppPMapKey&>(key);
    return new (std::nothrow) CT7AppPMapNamedNode(k.m_pText != nullptr ? *k.m_pText : CBasicString());
}

CT7AppPMapNode* CT7AppPMap::Insert(const CBasicString& name, CT7AppRecord* record) {
    auto* node = new (std::nothrow) CT7AppPMapNamedNode(name, record);
    if (node == nullptr) return Find(name);
    return static_cast<CT7AppPMapNode*>(AddNode(node));
}

CT7AppPMapNode* CT7AppPMap::InsertRecord(CT7AppRecord* record) {
    auto* node = new (std::nothrow) CT7AppPMapNode(record);
    if (node == nullptr) return Find(record->m_strLowerName);
    return static_cast<CT7AppPMapNode*>(AddNode(node));
}

CT7AppPMapNode* CT7AppPMap::Find(const CBasicString& name) const {
    const CT7AppPMapKey key(&name);
    return static_cast<CT7AppPMapNode*>(CBasicMap::Find(key));
}

// ---- CT7AppDB ----------------------------------------------------------------------

namespace {

// Arena blocks of 96 KiB, which the C library still serves from its heap (a
// larger block would be mapped afresh, page by page, on every load).
constexpr size_t kArenaBlock = 96 * 1024;
constexpr size_t kPopulateAfter = size_t{32} << 20;

// Fresh pages of a block are faulted in with one call instead of one fault
// per page as records are written (each fault is dear on virtual machines,
// the call costs about half as much per page); pages already in place are
// left as they are. Kernels without the advice
// just fault as before.
void PopulatePages(char* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
    static const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(pageSize - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}

}  // namespace

CT7AppDB::CArena::~CArena() {
    for (char* block : m_blocks) std::free(block);
}

void* CT7AppDB::CArena::Take(size_t size, size_t align) {
    size_t offset = (m_used + align - 1) / align * align;
    if (m_blocks.empty() || offset + size > m_blockSize) {
        const size_t blockSize = std::max(kArenaBlock, size);
        auto* block = static_cast<char*>(std::malloc(blockSize));
        if (block == nullptr) return nullptr;
        // A large database outgrows what the heap has spare: its later
        // blocks are fresh memory. Smaller ones mostly reuse freed memory,
        // where the call would only cost.
        if (m_blocks.size() * kArenaBlock >= kPopulateAfter) PopulatePages(block, blockSize);
        try {
            m_blocks.push_back(block);
        } catch (const std::bad_alloc&) {
            std::free(block);
            return nullptr;
        }
        // A text longer than a block gets one of its own; the block in use
        // stays the one to fill.
        if (blockSize > kArenaBlock && m_blockSize != 0) {
            std::swap(m_blocks.back(), m_blocks[m_blocks.size() - 2]);
            return block;
        }
        m_blockSize = blockSize;
        offset = 0;
    }
    m_used = offset + size;
    return m_blocks.back() + offset;
}

char* CT7AppDB::CArena::CopyText(const char* text, int length) {
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    auto* copy = static_cast<char*>(Take(size + 1, 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text, size);
    copy[size] = '\0';
    return copy;
}

template <typename Node, typename... Args>
Node* CT7AppDB::NewLinkNode(Args... args) {
    if (!m_linked) {
        if (void* memory = m_arena.Take(sizeof(Node), alignof(Node))) {
            auto* node = ::new (memory) Node(args...);
            node->m_inArena = true;
            return node;
        }
    }
    return new (std::nothrow) Node(args...);
}

void CT7AppDB::ParseNew(CT7AppRecord& r, const char* text, int length) {
    // The same fields as CT7AppRecord::Parse, each text copied once into the
    // arena and borrowed from there; the record is fresh, so every text and
    // map is empty.
    std::array<Field, kFieldCount> f;
    SplitFields(text, length, f);
    r.m_nId = Number(f[0]);
    r.m_nParentId = Number(f[1]);
    r.m_nThird = Number(f[3]);
    r.m_nFourth = Number(f[2]);
    r.m_nFifth = Number(f[4]);
    r.m_nSixth = Number(f[5]);
    auto borrow = [this](CBasicString& target, const Field& field) -> char* {
        if (field.length == 0) return nullptr;
        char* copy = m_arena.CopyText(field.text, field.length);
        target.Borrow(copy, field.length);
        return copy;
    };
    borrow(r.m_strName, f[6]);
    if (char* underscored = borrow(r.m_strNameUnderscored, f[6])) {
        for (int i = 0; i < f[6].length; ++i) {
            if (underscored[i] == ' ') underscored[i] = '_';
        }
    }
    if (char* lower = borrow(r.m_strLowerName, f[6])) {
        for (int i = 0; i < f[6].length; ++i) {
            if (lower[i] >= 'A' && lower[i] <= 'Z') lower[i] = static_cast<char>(lower[i] - 'A' + 'a');
        }
    }
    r.m_nCategory = Number(f[7]);
    r.m_nRisk = Number(f[8]);
    r.m_nProperties = Number(f[9]);
    if (char* p = borrow(r.m_strDescription, f[11])) {
        char* end = p + f[11].length;
        while ((p = static_cast<char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)))) != nullptr) {
            if (p + 1 < end && p[1] == 'n') {
                p[0] = '\r';
                p[1] = '\n';
                p += 2;
            } else {
                ++p;
            }
        }
    }
    borrow(r.m_strRelations, f[10]);
    r.m_nThirteenth = Number(f[12]);
    r.m_nFourteenth = Number(f[13]);
    borrow(r.m_strFifteenth, f[14]);
    r.m_nSixteenth = Number(f[15]);
    const char* p = f[10].text;
    const char* end = p + f[10].length;
    CBasicString name;
    while (p < end) {
        const char* itemEnd = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
        if (itemEnd == nullptr) itemEnd = end;
        const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(itemEnd - p)));
        if (colon != nullptr && colon > p) {
            name.Assign(p, 0, static_cast<int>(colon - p));
            r.m_relations.Insert(name, T7LeadingInt(colon + 1, itemEnd));
        }
        p = itemEnd + 1;
    }
}

CT7AppDB::~CT7AppDB() {
    // The name map points into the id map's records.
    m_nameMap.DeleteTree(m_nameMap.GetRoot());
    m_appMap.DeleteTree(m_appMap.GetRoot());
}

CStatus CT7AppDB::ParseLine(CBasicString& line) {
    line.Trim("\r\n");
    if (line.IsEmpty() || line.CStr()[0] == '#') return CStatus(0);
    const char* text = line.CStr();
    const int length = line.Length();
    // The line is split once: the id is the first field as the record parser
    // sees it, so an empty first field is no id.
    const auto* bar = static_cast<const char*>(std::memchr(text, '|', static_cast<size_t>(length)));
    const int id = T7LeadingInt(text, bar != nullptr ? bar : text + length);
    if (id == 0) return CStatus(2, "zero appid: %s", text);

    // One descent: ids repeat rarely, so the new node is seldom wasted, and
    // when it is, its room serves the next id.
    void* memory =
        m_pSpareNode != nullptr ? m_pSpareNode : m_arena.Take(sizeof(CT7AppMapNode), alignof(CT7AppMapNode));
    m_pSpareNode = nullptr;
    if (memory == nullptr) return CStatus(4);
    auto* fresh = ::new (memory) CT7AppMapNode(id);
    fresh->m_inArena = true;
    int added = 0;
    auto* node = static_cast<CT7AppMapNode*>(m_appMap.AddNode(fresh, &added));
    if (added != 1) m_pSpareNode = memory;  // the map destroyed the new node
    CT7AppRecord& record = node->Record();
    if (added == 1) {
        try {
            ParseNew(record, text, length);
        } catch (const std::bad_alloc&) {
            return CStatus(4);
        }
        void* nameNode = m_arena.Take(sizeof(CT7AppPMapNode), alignof(CT7AppPMapNode));
        if (nameNode == nullptr) {
            m_nameMap.InsertRecord(&record);
        } else {
            auto* node = ::new (nameNode) CT7AppPMapNode(&record);
            node->m_inArena = true;
            m_nameMap.AddNode(node);
        }
        return CStatus(0);
    }
    CT7AppInfo update;
    update.ParseFields(text, length);
    if (update.m_nCategory > 0) record.m_nCategory = update.m_nCategory;
    if (update.m_nRisk > 0) record.m_nRisk = update.m_nRisk;
    if (!update.m_strDescription.IsEmpty()) record.m_strDescription = update.m_strDescription;
    return CStatus(0);
}

CStatus CT7AppDB::Load(const char* path) {
    if (path == nullptr) return CStatus(2, "File %s not found", "");
    CLineFile file(path);
    if (!file.IsOpen()) return CStatus(2, "File %s not found", path);
    const char* text = nullptr;
    ssize_t length = 0;
    int number = 0;
    CBasicString line;
    while (file.Next(text, length)) {
        ++number;
        if (length > INT_MAX - CBasicString::kGrowStep) return CStatus(2, "Line %d: line too long", number);
        line.Assign(text, 0, static_cast<int>(length));
        const CStatus status = ParseLine(line);
        if (!status.IsOk()) return CStatus(2, "Line %d: %s", number, status.Text().CStr());
    }
    // A read error is no end of file: the database would be silently short.
    if (file.Failed()) return CStatus(2, "File %s could not be read", path);
    LinkHierarchy();
    return CStatus(0);
}

void CT7AppDB::LinkHierarchy() {
    const int bound = m_appMap.Count();
    // The records in id order with the child each one linked last and the
    // slot of its parent: parents are found by a binary search in one array
    // instead of the tree, and ancestors are walked in that array.
    struct Slot {
        int id;
        int parentSlot;  // -1 while the record has no parent link
        CT7AppRecord* record;
        CT7AppRecord* lastChild;
        const CT7AppMapKey* key;  // names the record; link nodes use it
    };
    std::vector<Slot> slots;
    slots.reserve(static_cast<size_t>(bound));
    for (CT7AppMapNode* node = m_appMap.First(); node != nullptr; node = m_appMap.Next(node)) {
        CT7AppRecord& r = node->Record();
        r.m_children.RemoveAll();
        r.m_ranges.Clear();
        r.m_pNext = r.m_pNextSibling = r.m_pFirstChild = r.m_pParent = nullptr;
        slots.push_back({node->Id(), -1, &r, nullptr, &node->Key()});
    }
    // (ancestor slot, descendant slot) in visiting order; the descendants
    // maps are filled afterwards, one ancestor at a time.
    std::vector<std::pair<int, int>> descendants;
    CT7AppRecord* previousTop = nullptr;
    for (size_t i = 0; i < slots.size(); ++i) {
        CT7AppRecord& r = *slots[i].record;
        const int id = slots[i].id;
        r.m_pNext = i + 1 < slots.size() ? slots[i + 1].record : nullptr;
        if (r.m_nParentId <= 0) {
            if (previousTop != nullptr) previousTop->m_pNextSibling = &r;
            previousTop = &r;
        } else {
            auto parent = std::lower_bound(slots.begin(), slots.end(), r.m_nParentId,
                                           [](const Slot& slot, int key) { return slot.id < key; });
            const int parentSlot = static_cast<int>(parent - slots.begin());
            // Walks up along the parent links set so far; meeting the record
            // itself, or a walk longer than the record count, is a cycle.
            auto closesCycle = [&] {
                int steps = 0;
                for (int a = parentSlot; a >= 0; a = slots[static_cast<size_t>(a)].parentSlot) {
                    if (static_cast<size_t>(a) == i || ++steps > bound) return true;
                }
                return false;
            };
            if (parent != slots.end() && parent->id == r.m_nParentId && !closesCycle()) {
                CT7AppRecord* p = parent->record;
                r.m_pParent = p;
                slots[i].parentSlot = parentSlot;
                if (parent->lastChild == nullptr) {
                    p->m_pFirstChild = &r;
                } else {
                    parent->lastChild->m_pNextSibling = &r;
                }
                parent->lastChild = &r;
                if (auto* child = NewLinkNode<CT7AppIDListNode>(id)) {
                    if (p->m_children.InsertAfter(child, -1) == nullptr) delete child;
                }
                int steps = 0;
                for (int a = parentSlot; a >= 0 && steps < bound; ++steps) {
                    descendants.emplace_back(a, static_cast<int>(i));
                    a = slots[static_cast<size_t>(a)].parentSlot;
                }
            }
        }
        for (CT7AppRefMapNode* rel = r.m_relations.First(); rel != nullptr; rel = r.m_relations.Next(rel)) {
            if (rel->Code() != 3) continue;
            if (CT7AppRecord* named = FindByNameForUpdate(rel->Name().CStr()))
                named->m_namedBy.AddNode(NewLinkNode<CT7AppIDPMapLinkNode>(slots[i].key));
        }
    }
    // The children lists are complete: no room kept for more.
    for (const Slot& slot : slots) {
        if (slot.lastChild != nullptr) slot.record->m_children.ShrinkToFit();
    }
    // Each ancestor receives its descendants in visiting order, as if they
    // were added during the visit, but one map at a time: the map's recent
    // nodes stay in cache instead of every insert landing in another map.
    std::vector<int> start(slots.size() + 1, 0);
    for (const auto& [a, d] : descendants) ++start[static_cast<size_t>(a) + 1];
    for (size_t a = 0; a < slots.size(); ++a) start[a + 1] += start[a];
    std::vector<int> grouped(descendants.size());
    for (const auto& [a, d] : descendants) grouped[static_cast<size_t>(start[static_cast<size_t>(a)]++)] = d;
    descendants = {};
    for (size_t a = 0, at = 0; a < slots.size(); ++a) {
        for (const size_t end = static_cast<size_t>(start[a]); at < end; ++at) {
            const Slot& d = slots[static_cast<size_t>(grouped[at])];
            slots[a].record->m_descendants.AddNode(NewLinkNode<CT7AppIDPMapLinkNode>(d.key));
        }
    }
    if (bound > 0) {
        std::vector<const CT7AppMapKey*> keys;
        keys.reserve(slots.size());
        for (const Slot& slot : slots) keys.push_back(slot.key);
        slots = {};
        BuildRanges(keys, bound);
    }
    m_linked = true;
}

void CT7AppDB::BuildRanges(const std::vector<const CT7AppMapKey*>& keys, int bound) {
    // Depth first without recursion: a long parent chain must not exhaust
    // the stack. Each frame is a record and its next child to visit.
    struct Frame {
        CT7AppRecord* record;
        CT7AppRecord* child;
    };
    std::vector<Frame> stack;
    int visited = 0;
    auto keyOf = [&keys](const CT7AppRecord* r) -> const CT7AppMapKey* {
        // Ids are often consecutive: the id's own place is tried first.
        const long long at = static_cast<long long>(r->m_nId) - keys.front()->Value();
        if (at >= 0 && at < static_cast<long long>(keys.size()) && keys[static_cast<size_t>(at)]->Value() == r->m_nId)
            return keys[static_cast<size_t>(at)];
        auto key = std::lower_bound(keys.begin(), keys.end(), r->m_nId,
                                    [](const CT7AppMapKey* k, int id) { return k->Value() < id; });
        return key != keys.end() && (*key)->Value() == r->m_nId ? *key : nullptr;
    };
    // A record's own range (id, id) is the key of its id-map node.
    auto enter = [&](CT7AppRecord* r) {
        const CT7AppMapKey* key = keyOf(r);
        if (key != nullptr && key->m_pRecord == r) {
            r->m_ranges.AddNode(NewLinkNode<CT7AppRangeMapLinkNode>(key));
        } else {
            r->m_ranges.AddNode(NewLinkNode<CT7AppRangeMapValueNode>(r->m_nId, r->m_nId, r));
        }
        stack.push_back({r, r->m_pFirstChild});
        ++visited;
    };
    for (CT7AppRecord* top = keys.front()->m_pRecord; top != nullptr && visited < bound; top = top->m_pNextSibling) {
        enter(top);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.child != nullptr && visited < bound) {
                CT7AppRecord* child = frame.child;
                frame.child = child->m_pNextSibling;
                enter(child);
                continue;
            }
            CT7AppRecord* done = frame.record;
            stack.pop_back();
            MergeRanges(done->m_ranges, [this](int first, int last, CT7AppRecord* value) {
                return NewLinkNode<CT7AppRangeMapValueNode>(first, last, value);
            });
            if (!stack.empty()) {
                // The ranges of a finished record stay as they are, so the
                // parent's copies use their keys.
                CT7AppRangeMap& into = stack.back().record->m_ranges;
                for (CT7AppRangeMapNode* n = done->m_ranges.First(); n != nullptr; n = done->m_ranges.Next(n)) {
                    into.AddNode(NewLinkNode<CT7AppRangeMapLinkNode>(&n->Key()));
                }
            }
        }
    }
}

CT7AppRecord* CT7AppDB::FindByNameForUpdate(const char* name) const {
    if (name == nullptr) return nullptr;
    CBasicString key(name);
    key.ToLower();
    const CT7AppPMapNode* node = m_nameMap.Find(key);
    return node != nullptr ? node->Record() : nullptr;
}

const CT7AppRecord* CT7AppDB::FindByName(const char* name) const { return FindByNameForUpdate(name); }

const char* T7AppCategoryName(int category) {
    if (category < 0 || category >= kT7AppCategoryCount) return "Unknown";
    return kAppCategoryNames[static_cast<size_t>(category)];
}
