// The diff engine: result tree, the per-object and per-tag comparison and the
// list builders.

#include "transobj7/t7diff.h"

#include "transobj7/ruleobj7.h"

#include <cstring>
#include <vector>

// ---- result tree -----------------------------------------------------------

CT7DiffSection::CT7DiffSection(const char* key, const char* label) {
    if (key != nullptr) m_key = key;
    if (label != nullptr) m_label = label;
}

CT7DiffSection::~CT7DiffSection() {
    delete m_pFirstChild;
    // Siblings are deleted iteratively so that a long chain cannot exhaust the stack.
    CT7DiffSection* next = m_pNext;
    m_pNext = nullptr;
    while (next != nullptr) {
        CT7DiffSection* after = next->m_pNext;
        next->m_pNext = nullptr;
        delete next;
        next = after;
    }
}

CT7DiffSection* CT7DiffSection::GetChild(const char* key) {
    for (CT7DiffSection* child = m_pFirstChild; child != nullptr; child = child->m_pNext)
        if (child->m_key == key) return child;
    return AddChild(key, key);
}

CT7DiffSection* CT7DiffSection::AddChild(const char* key, const char* label) {
    auto* child = new CT7DiffSection(key, label);
    child->m_pParent = this;
    if (m_pFirstChild == nullptr) {
        m_pFirstChild = child;
        return child;
    }
    CT7DiffSection* last = m_pFirstChild;
    while (last->m_pNext != nullptr) last = last->m_pNext;
    last->m_pNext = child;
    child->m_pPrev = last;
    return child;
}

CT7DiffSection* CT7DiffSection::AppendSibling(const char* key, const char* label) {
    CT7DiffSection* last = this;
    while (last->m_pNext != nullptr) last = last->m_pNext;
    auto* sibling = new CT7DiffSection(key, label);
    sibling->m_pParent = m_pParent;
    sibling->m_pPrev = last;
    last->m_pNext = sibling;
    return sibling;
}

CT7DiffSection* CT7DiffSection::FindByKey(const char* key) {
    for (CT7DiffSection* section = this; section != nullptr; section = section->m_pNext)
        if (section->m_key == key) return section;
    return nullptr;
}

// ---- objects and tags ------------------------------------------------------

namespace {

void PrintAndSplit(const CT7Obj& object, mp2map& tags, mp2list* order) {
    CBasicString text;
    object.Print(text, 0, 1);
    int pos = 0;
    CBasicString type;
    (void)T7TokenizeObject(text, pos, type, tags, order);
}

}  // namespace

int CT7Obj::Diff(CT7DiffSection* section, CT7Obj* other, int kind) {
    mp2map mine;
    mp2list order;
    PrintAndSplit(*this, mine, &order);
    mp2map theirs;
    mp2list theirOrder;
    if (other != nullptr) PrintAndSplit(*other, theirs, &theirOrder);

    int answer = 0;
    auto compare = [&](const CBasicString& tag, CBasicString first, CBasicString second) {
        if (DiffProperty(nullptr, other, tag, &first, &second, kind) != 0) {
            (void)DiffProperty(section, other, tag, &first, &second, kind);
            answer = 1;
        }
    };
    for (int i = 0; i < order.Count(); ++i) {
        const CBasicString& tag = order.GetAt(i);
        mp2mapNode* node = mine.Find(tag);
        mp2mapNode* their = theirs.Find(tag);
        compare(tag, node != nullptr ? node->GetValue() : CBasicString(),
                their != nullptr ? their->GetValue() : CBasicString());
    }
    // A tag only the other object prints is a difference too: most tags are
    // written only when they differ from their default.
    for (int i = 0; i < theirOrder.Count(); ++i) {
        const CBasicString& tag = theirOrder.GetAt(i);
        if (mine.Find(tag) != nullptr) continue;
        compare(tag, CBasicString(), theirs.Find(tag)->GetValue());
    }
    return answer;
}

int CT7Obj::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                         CBasicString* theirs, int kind) {
    (void)other;
    if (tag == "name" || tag == "global" || tag == "readOnly") return 0;
    if (*mine == *theirs) return 0;
    if (section == nullptr) return 1;
    CT7DiffSection* child = section->GetChild(tag.CStr());
    child->m_changed = 1;
    CT7DiffAction record;
    record.m_kind = kind == 0 ? T7DiffChanged : kind;
    record.m_firstText = *mine;
    if (kind != T7DiffFirstOnly) record.m_secondText = *theirs;
    child->m_actions.Append(record);
    return 1;
}

// ---- section diff ----------------------------------------------------------

namespace {

CBasicString ObjectSectionKey(const CT7Obj& object) {
    CBasicString key(object.GetTypeName());
    key += "::";
    key += object.GetKey();
    return key;
}

void RecordOneSide(CT7DiffSection* section, CT7Obj* object, int kind) {
    if (section == nullptr) return;
    CT7DiffSection* child = section->GetChild(ObjectSectionKey(*object).CStr());
    CT7DiffAction record;
    record.m_kind = kind;
    child->m_actions.Append(record);
    (void)object->Diff(child, nullptr, kind);
}

}  // namespace

// Pairs members by key (occurrences in order); order changes are not yet
// reported.
int T7DiffObjLists(CT7DiffSection* section, CT7ObjPList& first, CT7ObjPList& second, int kind, int ignoreOrder) {
    (void)ignoreOrder;
    int answer = 0;
    std::vector<bool> used(static_cast<size_t>(second.Count()), false);
    for (int i = 0; i < first.Count(); ++i) {
        CT7Obj* mine = first.GetAt(i);
        if (mine == nullptr) continue;
        const CBasicString key = mine->GetKey();
        CT7Obj* partner = nullptr;
        for (int j = 0; j < second.Count(); ++j) {
            CT7Obj* candidate = second.GetAt(j);
            if (used[static_cast<size_t>(j)] || candidate == nullptr || !(candidate->GetKey() == key)) continue;
            used[static_cast<size_t>(j)] = true;
            partner = candidate;
            break;
        }
        if (partner == nullptr) {
            answer = 1;
            RecordOneSide(section, mine, kind == 0 ? T7DiffFirstOnly : kind);
            continue;
        }
        if (mine->Diff(nullptr, partner, kind) != 0) {
            answer = 1;
            if (section != nullptr) {
                CT7DiffSection* child = section->GetChild(ObjectSectionKey(*mine).CStr());
                CT7DiffAction record;
                record.m_kind = T7DiffChanged;
                child->m_actions.Append(record);
                (void)mine->Diff(child, partner, kind);
            }
        }
    }
    for (int j = 0; j < second.Count(); ++j) {
        if (used[static_cast<size_t>(j)] || second.GetAt(j) == nullptr) continue;
        answer = 1;
        RecordOneSide(section, second.GetAt(j), kind == 0 ? T7DiffSecondOnly : kind);
    }
    return answer;
}

// ---- list builders ---------------------------------------------------------

namespace {

template <typename T>
int DiffTyped(CT7DiffSection* section, const CT7PtrList<T>& first, const CT7PtrList<T>& second, int kind,
              int ignoreOrder) {
    CT7ObjPList a;
    CT7ObjPList b;
    for (int i = 0; i < first.Count(); ++i) a.Add(first.GetAt(i));
    for (int i = 0; i < second.Count(); ++i) b.Add(second.GetAt(i));
    return T7DiffObjLists(section, a, b, kind, ignoreOrder);
}

}  // namespace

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
T7_DIFF_BUILDER(T7DiffUserBaseList, CT7UserBaseList, 0)
T7_DIFF_BUILDER(T7DiffFilterEntryList, CT7FilterEntryList, 1)
T7_DIFF_BUILDER(T7DiffFilterRefList, CT7FilterRefList, 0)
T7_DIFF_BUILDER(T7DiffExtDefList, CT7CT7ExtDefList, 1)
T7_DIFF_BUILDER(T7DiffRuleArray, CT7RuleArray, 0)

#undef T7_DIFF_BUILDER
