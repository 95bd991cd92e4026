// The diff engine: result tree, the per-object and per-tag comparison and the
// list builders.

#include "transobj7/T7DiffText.h"
#include "transobj7/t7diff.h"

#include "transobj7/ruleobj7.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- result tree -----------------------------------------------------------

CT7DiffSection::CT7DiffSection(const char* key, const char* label) {
    if (key != nullptr) m_key = key;
    if (label != nullptr) m_label = label;
}

// Deleting a section also deletes its children and the siblings after it, and no pointer in the
// parent or the previous sibling is updated. A tree should therefore be released from its root.
CT7DiffSection::~CT7DiffSection() {
    delete m_pFirstChild;
    // Siblings are deleted iteratively so that a long chain cannot exhaust the stack.
    CT7DiffSection* next = m_pNext;
    // Unlinked before the loop, and each sibling likewise below, so that a nested destructor finds
    // no chain of its own to walk. Recursion then goes only as deep as the nesting.
    m_pNext = nullptr;
    while (next != nullptr) {
        CT7DiffSection* after = next->m_pNext;
        next->m_pNext = nullptr;
        delete next;
        next = after;
    }
}

namespace {
std::string IndexKey(const CBasicString& key) { return std::string(key.CStr(), static_cast<size_t>(key.Length())); }
// Below this many children a walk along the chain is as quick as the index.
constexpr int kIndexFrom = 16;
}  // namespace

// Does nothing until GetChild has built the index. After that each insertion has to pass through
// here, because GetChild takes a miss in the index as proof that the child does not exist.
void CT7DiffSection::IndexChild(CT7DiffSection* child) {
    if (m_childIndex != nullptr) (void)m_childIndex->emplace(IndexKey(child->m_key), child);  // the first one stays
}

// Finds the child with this key or appends a new one, using the key as its label. A null key looks
// for the empty key, which is also what AddChild stores for null.
CT7DiffSection* CT7DiffSection::GetChild(const char* key) {
    const CBasicString wanted(key != nullptr ? key : "");
    if (m_childIndex != nullptr) {
        const auto found = m_childIndex->find(IndexKey(wanted));
        if (found != m_childIndex->end()) return found->second;
        return AddChild(key, key);
    }
    int walked = 0;
    for (CT7DiffSection* child = m_pFirstChild; child != nullptr; child = child->m_pNext, ++walked)
        if (child->m_key == wanted) return child;
    // The index is built after a full walk without a match. Children enter in chain order, so
    // among duplicate keys the index answers with the same child the walk would find; the new
    // child is indexed by AddChild.
    if (walked >= kIndexFrom) {
        m_childIndex = std::make_unique<std::unordered_map<std::string, CT7DiffSection*>>();
        for (CT7DiffSection* child = m_pFirstChild; child != nullptr; child = child->m_pNext) IndexChild(child);
    }
    return AddChild(key, key);
}

// Appends without looking for an existing child of that key. The new section belongs to the tree
// and is freed with this parent.
CT7DiffSection* CT7DiffSection::AddChild(const char* key, const char* label) {
    auto* child = new CT7DiffSection(key, label);
    child->m_pParent = this;
    if (m_pFirstChild == nullptr) {
        m_pFirstChild = child;
        m_pLastChild = child;
        IndexChild(child);
        return child;
    }
    // The stored last child is a starting point, not a promise: the walk goes on to the real end
    // and takes no step when the pointer is current.
    CT7DiffSection* last = m_pLastChild != nullptr ? m_pLastChild : m_pFirstChild;
    while (last->m_pNext != nullptr) last = last->m_pNext;
    last->m_pNext = child;
    child->m_pPrev = last;
    m_pLastChild = child;
    IndexChild(child);
    return child;
}

// Appends at the end of the chain, not directly after this section. Without a parent there is no
// last-child pointer or index to update, and the sibling is freed along with the chain.
CT7DiffSection* CT7DiffSection::AppendSibling(const char* key, const char* label) {
    CT7DiffSection* last = this;
    while (last->m_pNext != nullptr) last = last->m_pNext;
    auto* sibling = new CT7DiffSection(key, label);
    sibling->m_pParent = m_pParent;
    sibling->m_pPrev = last;
    last->m_pNext = sibling;
    if (m_pParent != nullptr) {
        m_pParent->m_pLastChild = sibling;
        m_pParent->IndexChild(sibling);
    }
    return sibling;
}

// Searches from this section onwards, so earlier siblings and children are not seen. Call it on a
// first child to cover a whole level.
CT7DiffSection* CT7DiffSection::FindByKey(const char* key) {
    for (CT7DiffSection* section = this; section != nullptr; section = section->m_pNext)
        if (section->m_key == key) return section;
    return nullptr;
}

// ---- objects and tags ------------------------------------------------------

namespace {

// Objects are compared through their printed text, split into tags and values. Something an object
// does not print can therefore not show up as a difference.
void PrintAndSplit(const CT7Obj& object, mp2map& tags, mp2list* order) {
    CBasicString text;
    object.Print(text, 0, 1);
    int pos = 0;
    CBasicString type;
    (void)T7TokenizeObject(text, pos, type, tags, order);
}

// Null means the tag is absent, which DiffEmbedded treats differently from an empty value. The
// pointer refers into the map and lasts no longer than it.
const CBasicString* Value(const mp2map& tags, const CBasicString& tag) {
    const mp2mapNode* node = tags.Find(tag);
    return node != nullptr ? &node->GetValue() : nullptr;
}

// A tag that names a class holds an embedded object: both values are read
// into objects of that class and compared as objects. -1: not such a tag.
int DiffEmbedded(CT7Obj& self, CT7DiffSection* section, const CBasicString& tag, const CBasicString& mine,
                 const CBasicString* theirs) {
    std::unique_ptr<CT7Obj> first(T7CreateObject(tag.CStr(), self.m_pOwner));
    if (first == nullptr) return -1;
    int pos = 0;
    // An empty value leaves a freshly created object, so the other side is compared with the class
    // defaults.
    if (mine.Length() != 0) (void)T7ReadTypedObject(mine, pos, first.get());
    std::unique_ptr<CT7Obj> second;
    if (theirs != nullptr) {
        // With no value on the other side the second object stays null, and each tag the first one
        // prints is compared with nothing.
        second.reset(T7CreateObject(tag.CStr(), self.m_pOwner));
        pos = 0;
        if (second != nullptr && theirs->Length() != 0) (void)T7ReadTypedObject(*theirs, pos, second.get());
    }
    // A trial run without a section answers first, so that equal objects leave no empty child in
    // the tree. Only a real difference is compared again to fill the child.
    if (first->Diff(nullptr, second.get(), 0) == 0) return 0;
    if (section != nullptr) {
        CBasicString key(tag);
        key += "::";
        key += first->GetName();
        CT7DiffSection* child = section->GetChild(key.CStr());
        CT7DiffAction record;
        record.m_kind = T7DiffChanged;
        child->m_actions.Append(record);
        (void)first->Diff(child, second.get(), 0);
    }
    return 1;
}

}  // namespace

// Returns 1 on a difference and 0 otherwise. With a null section nothing is recorded, which
// callers use as a plain equality test.
int CT7Obj::Diff(CT7DiffSection* section, CT7Obj* other, int kind) {
    mp2map mine;
    mp2list order;
    PrintAndSplit(*this, mine, &order);
    mp2map theirs;
    mp2list theirOrder;
    if (other != nullptr) PrintAndSplit(*other, theirs, &theirOrder);

    int answer = 0;
    auto compare = [&](const CBasicString& tag, CBasicString first, const CBasicString* second) {
        const int embedded = DiffEmbedded(*this, section, tag, first, second);
        if (embedded >= 0) {
            if (embedded != 0) answer = 1;
            return;
        }
        // A tag missing on the other side is compared as empty text, so a tag printed with an
        // empty value equals one that is not printed.
        CBasicString theirValue = second != nullptr ? *second : CBasicString();
        // The trial call works on copies because DiffProperty receives pointers and an override
        // could change the texts; the recording call then gets the untouched values.
        CBasicString a = first, b = theirValue;
        if (DiffProperty(nullptr, other, tag, &a, &b, kind) != 0) {
            (void)DiffProperty(section, other, tag, &first, &theirValue, kind);
            answer = 1;
        }
    };
    for (int i = 0; i < order.Count(); ++i) {
        const CBasicString& tag = order.GetAt(i);
        // The dereference relies on order and mine having been filled by the same tokenizer call,
        // so each listed tag is in the map.
        compare(tag, *Value(mine, tag), Value(theirs, tag));
    }
    // A tag only the other object prints is a difference too: most tags are
    // written only when they differ from their default.
    for (int i = 0; i < theirOrder.Count(); ++i) {
        const CBasicString& tag = theirOrder.GetAt(i);
        if (mine.Find(tag) != nullptr) continue;
        compare(tag, CBasicString(), Value(theirs, tag));
    }
    return answer;
}

int CT7Obj::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                         CBasicString* theirs, int kind) {
    (void)other;
    // These tags never count, so a renamed but otherwise equal object compares as the same.
    if (tag == "name" || tag == "global" || tag == "readOnly") return 0;
    if (*mine == *theirs) return 0;
    if (section == nullptr) return 1;
    CT7DiffSection* child = section->GetChild(tag.CStr());
    child->m_changed = 1;
    CT7DiffAction record;
    // Kind 0 is an ordinary comparison and is recorded as a change. Otherwise the caller's kind is
    // passed on, so that the properties of an added or removed object carry the same mark as the
    // object.
    record.m_kind = kind == 0 ? T7DiffChanged : kind;
    record.m_firstText = *mine;
    if (kind != T7DiffFirstOnly) record.m_secondText = *theirs;
    child->m_actions.Append(record);
    return 1;
}

// ---- list-order diff -------------------------------------------------------

namespace {

// Places of every key in a list, in list order: the occurrence number of an
// object indexes its key's row.
struct KeyPlaces {
    // For the keys A, B, A the places are 0 and 2 for A and 1 for B, and the occurrence numbers
    // are 0, 0, 1. Duplicates can thus be paired one by one.
    std::vector<CBasicString> keys;
    std::vector<int> occurrence;
    std::unordered_map<std::string, std::vector<int>> places;

    explicit KeyPlaces(const CT7ObjPList& list) {
        const int n = list.Count();
        keys.resize(static_cast<size_t>(n));
        occurrence.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            CT7Obj* object = list.GetAt(i);
            keys[i] = object != nullptr ? object->GetKey() : CBasicString();
            std::vector<int>& row = places[std::string(keys[i].CStr(), static_cast<size_t>(keys[i].Length()))];
            occurrence[i] = static_cast<int>(row.size());
            if (object != nullptr) {
                // Building this table writes into the objects themselves. m_nDiffNext holds the
                // place of the next object with the same key plus one, so that 0 can mean there is
                // none.
                object->m_nDiffPlace = i;
                object->m_nDiffOccurrence = occurrence[i];
                object->m_nDiffNext = 0;
                // The row still ends with the previous place of this key here, so the link has to
                // be made before the current place is appended.
                if (!row.empty())
                    if (CT7Obj* previous = list.GetAt(row.back())) previous->m_nDiffNext = i + 1;
            }
            row.push_back(i);
        }
    }
    static std::string Std(const CBasicString& key) {
        return std::string(key.CStr(), static_cast<size_t>(key.Length()));
    }
    // The place of the object with this key and occurrence, or -1.
    int Find(const CBasicString& key, int nth) const {
        const auto found = places.find(Std(key));
        if (found == places.end() || nth >= static_cast<int>(found->second.size())) return -1;
        return found->second[static_cast<size_t>(nth)];
    }
};

}  // namespace

int T7DiffListOrder(CT7DiffActionList& records, CT7ObjPList& first, CT7ObjMap& firstMap, CT7ObjPList& second,
                    CT7ObjMap& secondMap, int ignoreOrder) {
    (void)firstMap;
    (void)secondMap;
    // The tables are as long as the longer list plus one, which lets first-side and second-side
    // places index them without separate bounds.
    const int nA = first.Count();
    const int nB = second.Count();
    const int n = std::max(nA, nB);
    const KeyPlaces a(first);
    const KeyPlaces b(second);
    std::vector<int> partner(static_cast<size_t>(n) + 1, 0);
    std::vector<int> displacement(static_cast<size_t>(n) + 1, 0);
    std::vector<char> fixed(static_cast<size_t>(n) + 1, 0);
    std::vector<int> kinds(static_cast<size_t>(n) + 1, 0);
    std::vector<int> partnerOfB(static_cast<size_t>(n) + 1, 0);
    for (int j = 0; j < n; ++j) partnerOfB[j] = -1;

    // 1. Pairing by key and occurrence.
    for (int i = 0; i < nA; ++i) {
        // The nth object of a key pairs with the nth of that key on the other side. With A, B, A
        // against A, A the last A pairs with place 1 and B with nothing.
        const int place = b.Find(a.keys[i], a.occurrence[i]);
        partner[i] = place;
        if (place >= 0) partnerOfB[place] = i;
    }
    // 2. Keys of second-side objects without partner.
    std::unordered_map<std::string, int> unpaired;
    // Later steps ask only whether a key is present here; the number stored with it is not read.
    for (int j = 0; j < nB; ++j)
        if (partnerOfB[j] < 0) ++unpaired[KeyPlaces::Std(b.keys[j])];
    auto inU = [&](const CBasicString& key) { return unpaired.count(KeyPlaces::Std(key)) != 0; };
    // Places past the second list count as unpaired, place N as paired.
    auto bPaired = [&](int place) { return place >= n || (place < nB && partnerOfB[place] >= 0); };
    // Unpaired places after e (to nB-1), counted once per call; a suffix
    // count keeps this cheap.
    std::vector<int> unpairedAfter(static_cast<size_t>(nB) + 1, 0);
    // Entry j counts the unpaired places from j to the end. With a paired place followed by two
    // unpaired ones the entries are 2, 2, 1, 0.
    for (int j = nB - 1; j >= 0; --j) unpairedAfter[j] = unpairedAfter[j + 1] + (partnerOfB[j] < 0 ? 1 : 0);

    // 3. First pass.
    int shift = 0;
    // shift is the offset at which the partner is expected. For A, B, C against A, C the missing B
    // lowers it to -1, so C at place 2 is expected at 1, found there and counted as unchanged.
    for (int i = 0; i < nA; ++i) {
        if (partner[i] < 0) {
            --shift;
            kinds[i] = T7DiffFirstOnly;
            // If the second list has an unpaired object at the same place, the two count as a
            // replacement. The shift is restored, as no place was lost, and the key is erased so
            // that step 6 does not report it as added too.
            if (i < nB && inU(b.keys[i])) {
                kinds[i] = T7DiffReplaced;
                ++shift;
                unpaired.erase(KeyPlaces::Std(b.keys[i]));
            }
            continue;
        }
        const int place = partner[i];
        const int expected = i + shift;
        if (place == expected) {
            kinds[i] = T7DiffSame;
        } else if (expected < 0 || bPaired(expected)) {
            kinds[i] = T7DiffMoved;
            displacement[i] = place - expected;
        } else {
            // The expected place holds an added object. The shift grows by it and by the unpaired
            // places after it: for A, B against X, A, B it becomes 1 at A, and both A and B count
            // as unchanged.
            const int c = 1 + (expected + 1 < nB ? unpairedAfter[expected + 1] : 0);
            const int settled = shift + c;
            if (place != i + settled) {
                kinds[i] = T7DiffMoved;
                displacement[i] = place - (i + settled);
            } else {
                kinds[i] = T7DiffSame;
            }
            shift = settled;
        }
    }

    // 4. Settling: the block with the largest displacement counts as moved;
    // the places it jumped over lose the shift it caused.
    for (;;) {
        // Among equal distances the first place wins. Each round fixes at least the place it
        // chose, so the loop ends.
        int best = -1;
        int bestAbs = 0;
        for (int i = 0; i < n; ++i) {
            if (fixed[i] != 0) continue;
            const int d = std::abs(displacement[i]);
            if (d > bestAbs) {
                bestAbs = d;
                best = i;
            }
        }
        if (best < 0) break;
        const int d = displacement[best];
        int r = 0;
        // Neighbours with the same displacement moved together and are settled as one block of r
        // objects.
        for (int i = best; i < n && fixed[i] == 0 && displacement[i] == d; ++i) {
            fixed[i] = 1;
            ++r;
        }
        // For A, B, C, D against B, C, D, A the displacements are 3, -1, -1, -1. A is settled
        // first with r = 1, and adding 1 to the three places it jumped over makes them 0, so only
        // A is reported as moved.
        if (d > 0) {
            for (int i = best + r; i < best + r + d && i < n; ++i) displacement[i] += r;
        } else {
            // The mirrored case: a block that went towards the front pushed the places before it
            // back by r, and that is taken off again.
            for (int i = best - 1; i >= best + d && i >= 0; --i) displacement[i] -= r;
        }
    }

    // 5. One record per first-side place.
    int answer = 0;
    CT7DiffAction record;
    auto keyAt = [](const KeyPlaces& list, int place, int count) {
        return place >= 0 && place < count ? list.keys[place] : CBasicString();
    };
    for (int i = 0; i < nA; ++i) {
        int kind = kinds[i];
        // Marked as moved in the first pass, but settling explained the whole distance by another
        // block's move.
        if (kind == T7DiffMoved && displacement[i] == 0) kind = T7DiffSame;
        record.Reset();
        record.m_kind = kind;
        switch (kind) {
        case T7DiffReplaced:
            record.m_firstText = a.keys[i];
            record.m_secondText = b.keys[i];
            record.m_replacementKey = b.keys[i];
            answer = 1;
            break;
        case T7DiffFirstOnly:
            // Without a meaningful order the position is -1, but the neighbouring keys are still
            // recorded.
            record.m_firstPos = ignoreOrder != 0 ? -1 : i;
            record.m_firstPrevKey = keyAt(a, i - 1, nA);
            record.m_firstNextKey = keyAt(a, i + 1, nA);
            answer = 1;
            break;
        case T7DiffMoved:
            // A move is no difference when order is ignored. Recorded as the same, the pair still
            // has its contents compared by T7DiffObjLists.
            if (ignoreOrder != 0) {
                record.m_kind = T7DiffSame;
                break;
            }
            record.m_firstPos = i;
            record.m_secondPos = partner[i];
            record.m_firstPrevKey = keyAt(a, i - 1, nA);
            record.m_firstNextKey = keyAt(a, i + 1, nA);
            record.m_secondPrevKey = keyAt(b, partner[i] - 1, nB);
            record.m_secondNextKey = keyAt(b, partner[i] + 1, nB);
            answer = 1;
            break;
        default: break;
        }
        // One record per first-side place, in list order. T7DiffObjLists depends on this, as it
        // takes record r to belong to object r of the first list.
        records.Append(record);
    }
    // 6. Second-side objects that nothing paired or replaced.
    for (int j = 0; j < nB; ++j) {
        if (!inU(b.keys[j])) continue;
        record.Reset();
        record.m_kind = T7DiffSecondOnly;
        record.m_addedKey = b.keys[j];
        record.m_secondPos = ignoreOrder != 0 ? -1 : j;
        record.m_secondPrevKey = keyAt(b, j - 1, nB);
        record.m_secondNextKey = keyAt(b, j + 1, nB);
        records.Append(record);
        answer = 1;
    }
    return answer;
}

// ---- section diff ----------------------------------------------------------

namespace {

// The child key joins type and object key, so objects of different types with equal keys get
// separate sections.
CT7DiffSection* ObjectSection(CT7DiffSection* section, const CT7Obj& object) {
    CBasicString key(object.GetTypeName());
    key += "::";
    key += object.GetKey();
    return section->GetChild(key.CStr());
}

void BuildKeyMap(CT7ObjPList& list, CT7ObjMap& map) {
    for (int i = 0; i < list.Count(); ++i)
        if (CT7Obj* object = list.GetAt(i)) map.Add(object->GetKey(), object);
}

CT7Obj* FirstOfKey(const CT7ObjMap& map, const CBasicString& key) {
    const CT7ObjMap::Node* node = map.Find(key);
    return node != nullptr ? node->m_value : nullptr;
}

// Unordered lists are compared in key order, so that the outcome does not
// depend on where the members happen to stand.
void SortByKey(CT7ObjPList& list) {
    std::vector<std::pair<std::string, CT7Obj*>> members;
    for (int i = 0; i < list.Count(); ++i) {
        CT7Obj* object = list.GetAt(i);
        const CBasicString key = object != nullptr ? object->GetKey() : CBasicString();
        members.emplace_back(std::string(key.CStr(), static_cast<size_t>(key.Length())), object);
    }
    // A stable sort keeps duplicates of a key in their former order, on which their pairing by
    // occurrence depends.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (int i = 0; i < list.Count(); ++i) list.GetAt(i) = members[static_cast<size_t>(i)].second;
}

}  // namespace

int T7DiffObjLists(CT7DiffSection* section, CT7ObjPList& first, CT7ObjPList& second, int kind, int ignoreOrder) {
    // Null slots take no part.
    CT7ObjPList a;
    // Work is done on pointer copies, so dropping null slots and sorting leave the caller's lists
    // as they were. The objects themselves are shared.
    CT7ObjPList b;
    for (int i = 0; i < first.Count(); ++i)
        if (first.GetAt(i) != nullptr) a.Add(first.GetAt(i));
    for (int i = 0; i < second.Count(); ++i)
        if (second.GetAt(i) != nullptr) b.Add(second.GetAt(i));
    if (ignoreOrder != 0) {
        SortByKey(a);
        SortByKey(b);
    }
    CT7ObjMap mapA;
    CT7ObjMap mapB;
    BuildKeyMap(a, mapA);
    BuildKeyMap(b, mapB);
    CT7DiffActionList records;
    // At this point the answer covers additions, removals, replacements and moves. Differences
    // inside paired objects are found in the loop below.
    int answer = T7DiffListOrder(records, a, mapA, b, mapB, ignoreOrder);

    for (int r = 0; r < records.Count(); ++r) {
        CT7DiffAction& record = records.GetAt(r);
        // Records beyond the first list describe added objects and have no first-side object.
        CT7Obj* self = r < a.Count() ? a.GetAt(r) : nullptr;
        switch (record.m_kind) {
        case T7DiffSame: {
            CT7Obj* p = self != nullptr ? FirstOfKey(mapA, self->GetKey()) : nullptr;
            CT7Obj* q = self != nullptr ? FirstOfKey(mapB, self->GetKey()) : nullptr;
            if (p == nullptr || q == nullptr) break;
            // Tested without a section first, so an unchanged object leaves no child in the tree.
            // The record turns into a change only when the contents differ.
            if (p->Diff(nullptr, q, kind) == 0) break;
            answer = 1;
            if (section == nullptr) break;
            record.m_kind = T7DiffChanged;
            CT7DiffSection* child = ObjectSection(section, *self);
            child->m_actions.Append(record);
            (void)p->Diff(child, q, kind);
            break;
        }
        case T7DiffReplaced: {
            CT7Obj* p = self != nullptr ? FirstOfKey(mapA, self->GetKey()) : nullptr;
            CT7Obj* q = FirstOfKey(mapB, record.m_replacementKey);
            if (p == nullptr || q == nullptr || section == nullptr) break;
            // Objects of one type are compared property by property in a single section. Different
            // types have no common properties to set side by side, so they appear as one addition
            // and one removal.
            if (p->GetType() == q->GetType()) {
                CT7DiffSection* child = ObjectSection(section, *self);
                child->m_actions.Append(record);
                (void)p->Diff(child, q, kind);
                break;
            }
            CT7DiffAction copy = record;
            copy.m_kind = T7DiffSecondOnly;
            CT7DiffSection* added = ObjectSection(section, *q);
            added->m_actions.Append(copy);
            (void)q->Diff(added, nullptr, T7DiffSecondOnly);
            copy.m_kind = T7DiffFirstOnly;
            CT7DiffSection* removed = ObjectSection(section, *self);
            removed->m_actions.Append(copy);
            (void)p->Diff(removed, nullptr, T7DiffFirstOnly);
            break;
        }
        case T7DiffMoved: {
            CT7Obj* p = self != nullptr ? FirstOfKey(mapA, self->GetKey()) : nullptr;
            CT7Obj* q = self != nullptr ? FirstOfKey(mapB, self->GetKey()) : nullptr;
            if (p == nullptr || q == nullptr || section == nullptr) break;
            // No trial run is needed here: the move itself has to be shown, even if the contents
            // are equal.
            CT7DiffSection* child = ObjectSection(section, *self);
            child->m_actions.Append(record);
            (void)p->Diff(child, q, kind);
            break;
        }
        case T7DiffFirstOnly: {
            if (section == nullptr || self == nullptr) break;
            // An added object is compared as the first side against nothing, so its members arrive
            // here as first-only. The outer kind turns them back into additions.
            if (kind == T7DiffSecondOnly) record.m_kind = T7DiffSecondOnly;
            CT7DiffSection* child = ObjectSection(section, *self);
            child->m_actions.Append(record);
            (void)self->Diff(child, nullptr, record.m_kind);
            break;
        }
        case T7DiffSecondOnly: {
            CT7Obj* q = FirstOfKey(mapB, record.m_addedKey);
            if (q == nullptr || section == nullptr) break;
            CT7DiffSection* child = ObjectSection(section, *q);
            // The added object takes the first side of the nested comparison, so its property
            // values end up in m_firstText of the records below.
            child->m_actions.Append(record);
            (void)q->Diff(child, nullptr, T7DiffSecondOnly);
            break;
        }
        default: break;
        }
    }
    return answer;
}

// ---- list builders ---------------------------------------------------------

namespace {

// Collects the typed pointers in a list of the base type. Ownership is not passed on, and null
// entries are copied too and dropped later by T7DiffObjLists.
template <typename T>
void CopyPointers(const CT7PtrList<T>& list, CT7ObjPList& out) {
    for (int i = 0; i < list.Count(); ++i) out.Add(list.GetAt(i));
}

template <typename T>
int DiffTyped(CT7DiffSection* section, const CT7PtrList<T>& first, const CT7PtrList<T>& second, int kind,
              int ignoreOrder) {
    CT7ObjPList a;
    CT7ObjPList b;
    CopyPointers(first, a);
    CopyPointers(second, b);
    return T7DiffObjLists(section, a, b, kind, ignoreOrder);
}

}  // namespace

// The last argument tells whether order is ignored. With 1 the members are sorted by key and moves
// vanish; with 0, as for rules, service members and filter references, a changed position is
// itself a difference.
#define T7_DIFF_BUILDER(name, listType, ignoreOrder)                                                \
    int name(CT7DiffSection* section, const listType& first, const listType& second, int kind) { \
        return DiffTyped(section, first, second, kind, ignoreOrder);                              \
    }

T7_DIFF_BUILDER(T7DiffNetSetList, CT7NetSetList, 1)
T7_DIFF_BUILDER(T7DiffServiceSetList, CT7ServiceSetList, 1)
T7_DIFF_BUILDER(T7DiffAppSetList, CT7AppSetList, 1)
T7_DIFF_BUILDER(T7DiffProtoSetList, CT7ProtoSetList, 1)
T7_DIFF_BUILDER(T7DiffContentSetList, CT7ContentSetList, 1)
T7_DIFF_BUILDER(T7DiffUserSetList, CT7UserSetList, 1)
T7_DIFF_BUILDER(T7DiffContentPolicyList, CT7ContentPolicyList, 1)
T7_DIFF_BUILDER(T7DiffAgentPolicyList, CT7AgentPolicyList, 1)
T7_DIFF_BUILDER(T7DiffFilterList, CT7FilterList, 1)
T7_DIFF_BUILDER(T7DiffFilterGroupList, CT7FilterGroupList, 1)
T7_DIFF_BUILDER(T7DiffConnList, CT7ConnBaseList, 1)
T7_DIFF_BUILDER(T7DiffDevGroupList, CT7DevGroupList, 1)
T7_DIFF_BUILDER(T7DiffICMPParamList, CT7ICMPParamList, 1)
T7_DIFF_BUILDER(T7DiffTimeParamList, CT7TimeParamList, 1)
T7_DIFF_BUILDER(T7DiffPARPList, CT7PARPList, 1)
T7_DIFF_BUILDER(T7DiffTestObjList, CT7TestObjList, 1)
T7_DIFF_BUILDER(T7DiffNetBaseList, CT7NetBaseList, 1)
T7_DIFF_BUILDER(T7DiffServiceBaseList, CT7ServiceBaseList, 0)
T7_DIFF_BUILDER(T7DiffFilterEntryList, CT7FilterEntryList, 1)
T7_DIFF_BUILDER(T7DiffFilterRefList, CT7FilterRefList, 0)
T7_DIFF_BUILDER(T7DiffRuleArray, CT7RuleArray, 0)

#undef T7_DIFF_BUILDER

// External definitions pair by place: both sides are named "#1", "#2" ...
// for the comparison and get their own names back afterwards.
int T7DiffExtDefList(CT7DiffSection* section, const CT7CT7ExtDefList& first, const CT7CT7ExtDefList& second,
                     int kind) {
    // The names are changed in the live objects even though the lists are const, so they must be
    // put back before this function returns.
    std::vector<std::pair<CT7Obj*, CBasicString>> saved;
    auto renumber = [&](const CT7CT7ExtDefList& list) {
        for (int i = 0; i < list.Count(); ++i) {
            CT7Obj* def = list.GetAt(i);
            if (def == nullptr) continue;
            saved.emplace_back(def, def->m_name);
            // Plain assignment: a place number is no user name and must not
            // reach the owner's name maps.
            char name[16];
            std::snprintf(name, sizeof name, "#%d", i + 1);
            def->m_name = name;
        }
    };
    renumber(first);
    renumber(second);
    // Sorting puts "#10" before "#2", but it does so on both sides, so the places still pair.
    const int answer = DiffTyped(section, first, second, kind, 1);
    // Restored in reverse, so that an object found in both lists ends with its real name: its
    // second saved entry is already a place number and is overwritten by the first.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->m_name = it->second;
    return answer;
}

// User members pair by description where the description occurs on both
// sides, else by place; the keys are taken back afterwards.
int T7DiffUserBaseList(CT7DiffSection* section, const CT7UserBaseList& first, const CT7UserBaseList& second,
                       int kind) {
    std::vector<std::pair<CT7UserBase*, CBasicString>> saved;
    auto descriptions = [](const CT7UserBaseList& list) {
        std::unordered_map<std::string, int> set;
        for (int i = 0; i < list.Count(); ++i) {
            if (list.GetAt(i) == nullptr) continue;
            CBasicString text;
            list.GetAt(i)->Describe(text);
            set[std::string(text.CStr(), static_cast<size_t>(text.Length()))] = 1;
        }
        return set;
    };
    // Both description sets are collected before any key is replaced, since each side's keys
    // depend on what the other side contains.
    const auto firstSet = descriptions(first);
    const auto secondSet = descriptions(second);
    auto key = [&](const CT7UserBaseList& list, const std::unordered_map<std::string, int>& others) {
        for (int i = 0; i < list.Count(); ++i) {
            CT7UserBase* member = list.GetAt(i);
            if (member == nullptr) continue;
            saved.emplace_back(member, member->m_keyText);
            CBasicString text;
            member->Describe(text);
            // A description known to the other side becomes the key. Otherwise the third member
            // gets "#3" and pairs with the other side's third member if that one has no match
            // either.
            if (others.count(std::string(text.CStr(), static_cast<size_t>(text.Length()))) != 0) {
                member->m_keyText = text;
            } else {
                char place[16];
                std::snprintf(place, sizeof place, "#%d", i + 1);
                member->m_keyText = place;
            }
        }
    };
    key(first, secondSet);
    key(second, firstSet);
    // Order counts for user members, so members that pair by description but stand elsewhere are
    // reported as moved.
    const int answer = DiffTyped(section, first, second, kind, 0);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->m_keyText = it->second;
    return answer;
}

using t7difftext::CollectMap;

int T7DiffSubMaps(CT7DiffSection* section, const CT7RuleListMap& first, const CT7RuleListMap& second, int kind) {
    CT7ObjPList a;
    CT7ObjPList b;
    CollectMap(first, a);
    CollectMap(second, b);
    // The members come out of a map, so their sequence carries no meaning and order is ignored.
    return T7DiffObjLists(section, a, b, kind, 1);
}

int T7DiffSubMaps(CT7DiffSection* section, const CT7RuleSetMap& first, const CT7RuleSetMap& second, int kind) {
    CT7ObjPList a;
    CT7ObjPList b;
    CollectMap(first, a);
    CollectMap(second, b);
    return T7DiffObjLists(section, a, b, kind, 1);
}

// ---- the object set ----------------------------------------------------------

int CT7ObjectSet::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                               CBasicString* theirs, int kind) {
    (void)mine;
    (void)theirs;
    // The printed values are not used; the tag only selects which pair of member lists to compare.
    // Without another object set there is nothing to compare, and the answer is 0.
    CT7ObjectSet* them = other != nullptr ? other->AsObjectSet() : nullptr;
    if (them == nullptr) return 0;
    // Passes the section on as it is, null included, so the trial call and the recording call from
    // CT7Obj::Diff both work through the same path.
    auto run = [&](const char* label, auto builder, const auto& own, const auto& their) {
        return t7difftext::DiffMemberList(section, label, builder, own, their, kind);
    };
    if (tag == "netobj") return run("Network Objects", T7DiffNetSetList, m_net.list, them->m_net.list);
    if (tag == "srvobj") return run("Service Objects", T7DiffServiceSetList, m_srv.list, them->m_srv.list);
    if (tag == "appobj") return run("App Objects", T7DiffAppSetList, m_app.list, them->m_app.list);
    if (tag == "protoobj") return run("Proto Objects", T7DiffProtoSetList, m_proto.list, them->m_proto.list);
    if (tag == "contentobj")
        return run("Content Objects", T7DiffContentSetList, m_content.list, them->m_content.list);
    if (tag == "userobj") return run("User Objects", T7DiffUserSetList, m_user.list, them->m_user.list);
    if (tag == "contentpolicyobj")
        return run("ContentPolicy Objects", T7DiffContentPolicyList, m_contentPolicy.list, them->m_contentPolicy.list);
    if (tag == "agentpolicyobj")
        return run("AgentPolicy Objects", T7DiffAgentPolicyList, m_agentPolicy.list, them->m_agentPolicy.list);
    if (tag == "filterobj") return run("Filter Objects", T7DiffFilterList, m_filter.list, them->m_filter.list);
    if (tag == "filtergroupobj")
        return run("Filter Group Objects", T7DiffFilterGroupList, m_filterGroup.list, them->m_filterGroup.list);
    // Tags not listed above are treated as equal, so a new member list stays out of the diff until
    // it gets a line here.
    return 0;
}

// ---- the dump ----------------------------------------------------------------

namespace {

void AppendShown(CBasicString& out, const CBasicString& text) {
    // Empty text is shown as a dash so that no field is blank. Line breaks and tabs are written as
    // escapes, which keeps each record on one line.
    if (text.Length() == 0) {
        out += "-";
        return;
    }
    for (const char* p = text.CStr(); *p != '\0'; ++p) {
        switch (*p) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const char c[2] = {*p, '\0'};
            out += c;
        }
        }
    }
}

void DumpRecords(const CT7DiffSection& section, int level, CBasicString& out) {
    // Only fixed words and integers are formatted into this buffer. Keys and texts of any length
    // are appended to the output directly.
    char number[64];
    for (int i = 0; i < section.m_actions.Count(); ++i) {
        const CT7DiffAction& record = section.m_actions.GetAt(i);
        T7WriteIndent(out, 2 * level, ' ');
        std::snprintf(number, sizeof number, "kind=%d first=", record.m_kind);
        out += number;
        AppendShown(out, record.m_firstText);
        out += " second=";
        AppendShown(out, record.m_secondText);
        std::snprintf(number, sizeof number, " fpos=%d spos=%d fprev=", record.m_firstPos, record.m_secondPos);
        out += number;
        AppendShown(out, record.m_firstPrevKey);
        out += " fnext=";
        AppendShown(out, record.m_firstNextKey);
        out += " sprev=";
        AppendShown(out, record.m_secondPrevKey);
        out += " snext=";
        AppendShown(out, record.m_secondNextKey);
        out += "\n";
    }
}

}  // namespace

void T7DumpDiffTree(const CT7DiffSection& root, CBasicString& out) {
    // The root contributes its records but not its key. Its children start at level 0, and their
    // records are indented one level deeper.
    DumpRecords(root, 0, out);
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    std::vector<std::pair<const CT7DiffSection*, int>> stack;
    for (const CT7DiffSection* child = root.m_pFirstChild; child != nullptr; child = child->m_pNext)
        stack.emplace_back(child, 0);
    // The stack gives back the last entry first, so the children are reversed to come out in chain
    // order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        // Taken by value, because pop_back destroys the entry on the next line.
        const auto [section, level] = stack.back();
        stack.pop_back();
        T7WriteIndent(out, 2 * level, ' ');
        AppendShown(out, section->m_key);
        if (section->m_changed != 0) out += " [changed]";
        out += "\n";
        DumpRecords(*section, level + 1, out);
        // Only the children added after the mark are reversed. Sections waiting below it keep
        // their order, so a section's whole subtree is printed before its next sibling.
        const size_t mark = stack.size();
        for (const CT7DiffSection* child = section->m_pFirstChild; child != nullptr; child = child->m_pNext)
            stack.emplace_back(child, level + 1);
        std::reverse(stack.begin() + static_cast<long>(mark), stack.end());
    }
}
