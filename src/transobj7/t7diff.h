#pragma once

// The diff engine: a tree of sections that says, tag by tag and member by
// member, where two rule-set objects differ. CT7Obj::Diff prints both
// objects and hands every tag to CT7Obj::DiffProperty; member lists are
// compared by the list builders below, which pair their objects by key.
//
// The caller creates and owns the root section; the engine adds children
// with GetChild and never deletes a section.

#include "transobj7/tobj7.h"

#include <memory>
#include <string>
#include <unordered_map>

enum T7DiffKind : int {
    T7DiffSame = 0,
    T7DiffChanged = 1,
    T7DiffFirstOnly = 2,
    T7DiffSecondOnly = 3,
    T7DiffMoved = 4,
    T7DiffReplaced = 5,
};

class CT7DiffSection {
public:
    // Either text may be null; the field then stays empty.
    CT7DiffSection(const char* key = nullptr, const char* label = nullptr);
    // Deletes the children and the following siblings.
    ~CT7DiffSection();
    CT7DiffSection(const CT7DiffSection&) = delete;
    CT7DiffSection& operator=(const CT7DiffSection&) = delete;

    // The first child keyed `key`, else a new last child keyed and labelled `key`.
    CT7DiffSection* GetChild(const char* key);
    CT7DiffSection* AddChild(const char* key, const char* label);
    CT7DiffSection* AppendSibling(const char* key, const char* label);
    // The first section of the sibling chain, from this one, keyed `key`.
    CT7DiffSection* FindByKey(const char* key);

    CT7DiffSection* m_pNext = nullptr;
    CT7DiffSection* m_pPrev = nullptr;
    CT7DiffSection* m_pFirstChild = nullptr;
    CT7DiffSection* m_pParent = nullptr;
    CBasicString m_key;
    CBasicString m_text1;
    CBasicString m_label;
    CBasicString m_text2;
    CBasicString m_text3;
    int m_changed = 0;
    CT7DiffActionList m_actions;

private:
    // First child of every key, so that a section with many children finds
    // one without walking the chain; kept by AddChild and AppendSibling (the
    // chain is changed through them only).
    std::unique_ptr<std::unordered_map<std::string, CT7DiffSection*>> m_childIndex;
    CT7DiffSection* m_pLastChild = nullptr;  // a hint: the chain may go on after it
    void IndexChild(CT7DiffSection* child);
};

// The section diff: pairs two object lists by key (and occurrence), finds
// what moved, was replaced, added or removed and compares the pairs; 1 when
// the lists differ. Lists whose order does not matter are compared in key
// order. Without a section nothing is recorded.
int T7DiffObjLists(CT7DiffSection* section, CT7ObjPList& first, CT7ObjPList& second, int kind, int ignoreOrder);
// The list-order diff behind it: one record per first-list object, in list
// order (kinds 0, 2, 4, 5), then one of kind 3 per second-side object left
// without partner. The key maps give the first object of every key.
int T7DiffListOrder(CT7DiffActionList& records, CT7ObjPList& first, CT7ObjMap& firstMap, CT7ObjPList& second,
                    CT7ObjMap& secondMap, int ignoreOrder);
// Sub rule lists or sub rule sets of two rule sets, in name order.
int T7DiffSubMaps(CT7DiffSection* section, const CT7RuleListMap& first, const CT7RuleListMap& second, int kind);
int T7DiffSubMaps(CT7DiffSection* section, const CT7RuleSetMap& first, const CT7RuleSetMap& second, int kind);
// The tree as text: one line per section (two blanks per level, the key,
// " [changed]" when marked), below it one line per record ("kind=<k>
// first=<text> second=<text> fpos=<n> spos=<n> fprev=<key> fnext=<key>
// sprev=<key> snext=<key>", "-" for an empty text). The root's own line is
// left out; its records come first.
void T7DumpDiffTree(const CT7DiffSection& root, CBasicString& out);

// The list builders: copy both lists into object lists and run the section diff.
int T7DiffNetSetList(CT7DiffSection* section, const CT7NetSetList& first, const CT7NetSetList& second, int kind);
int T7DiffServiceSetList(CT7DiffSection* section, const CT7ServiceSetList& first, const CT7ServiceSetList& second,
                         int kind);
int T7DiffAppSetList(CT7DiffSection* section, const CT7AppSetList& first, const CT7AppSetList& second, int kind);
int T7DiffProtoSetList(CT7DiffSection* section, const CT7ProtoSetList& first, const CT7ProtoSetList& second,
                       int kind);
int T7DiffContentSetList(CT7DiffSection* section, const CT7ContentSetList& first, const CT7ContentSetList& second,
                         int kind);
int T7DiffUserSetList(CT7DiffSection* section, const CT7UserSetList& first, const CT7UserSetList& second, int kind);
int T7DiffContentPolicyList(CT7DiffSection* section, const CT7ContentPolicyList& first,
                            const CT7ContentPolicyList& second, int kind);
int T7DiffAgentPolicyList(CT7DiffSection* section, const CT7AgentPolicyList& first,
                          const CT7AgentPolicyList& second, int kind);
int T7DiffFilterList(CT7DiffSection* section, const CT7FilterList& first, const CT7FilterList& second, int kind);
int T7DiffFilterGroupList(CT7DiffSection* section, const CT7FilterGroupList& first, const CT7FilterGroupList& second,
                          int kind);
int T7DiffConnList(CT7DiffSection* section, const CT7ConnBaseList& first, const CT7ConnBaseList& second, int kind);
int T7DiffDevGroupList(CT7DiffSection* section, const CT7DevGroupList& first, const CT7DevGroupList& second,
                       int kind);
int T7DiffICMPParamList(CT7DiffSection* section, const CT7ICMPParamList& first, const CT7ICMPParamList& second,
                        int kind);
int T7DiffTimeParamList(CT7DiffSection* section, const CT7TimeParamList& first, const CT7TimeParamList& second,
                        int kind);
int T7DiffPARPList(CT7DiffSection* section, const CT7PARPList& first, const CT7PARPList& second, int kind);
int T7DiffTestObjList(CT7DiffSection* section, const CT7TestObjList& first, const CT7TestObjList& second, int kind);
int T7DiffNetBaseList(CT7DiffSection* section, const CT7NetBaseList& first, const CT7NetBaseList& second, int kind);
int T7DiffServiceBaseList(CT7DiffSection* section, const CT7ServiceBaseList& first,
                          const CT7ServiceBaseList& second, int kind);
// Members pair by description, else by place; their keys are restored afterwards.
int T7DiffUserBaseList(CT7DiffSection* section, const CT7UserBaseList& first, const CT7UserBaseList& second,
                       int kind);
int T7DiffFilterEntryList(CT7DiffSection* section, const CT7FilterEntryList& first,
                          const CT7FilterEntryList& second, int kind);
int T7DiffFilterRefList(CT7DiffSection* section, const CT7FilterRefList& first, const CT7FilterRefList& second,
                        int kind);
// Definitions pair by place; their names are restored afterwards.
int T7DiffExtDefList(CT7DiffSection* section, const CT7CT7ExtDefList& first, const CT7CT7ExtDefList& second,
                     int kind);
int T7DiffRuleArray(CT7DiffSection* section, const CT7RuleArray& first, const CT7RuleArray& second, int kind);
