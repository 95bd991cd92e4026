#pragma once

// The ground of the rule-set object model: the root class CT7Obj that every
// rule-set object derives from, its two-sided reference sets, the typed lists
// and maps of the model, the object text format (tokenizer, readers, writer)
// and the type registry with its factory.
//
// Text format of one object: a type name, "{", tag entries "tag={value}", "}".
// A value runs to its matching brace, so it may hold whole objects. Values are
// written as they are, without escapes: a value whose braces do not balance
// cannot be written safely (T7ValueIsBalanced), and the places where text
// enters the model from outside refuse it.
//
// Ownership: an object is owned by whoever created it or the container that
// took it (the holder of a section list deletes its members). Reference
// links are recorded on both sides and never own anything; destroying an
// object drops its links in both directions.
//
// Threads: objects are used by one thread at a time. The factory is filled
// once by T7RegisterTypes() at start-up; afterwards any number of threads may
// create objects at the same time.

#include "status/Status.h"
#include "transobj7/tobj7lists.h"

#include <cstdint>

class CT7Obj;
class CT7RuleSet;
class CT7RuleList;
class CT7ObjectSet;
class CT7NetBase;
class CT7NetSet;
class CT7NetRef;
class CT7NetESet;
class CT7NetEntry;
class CT7ServiceBase;
class CT7ServiceSet;
class CT7ServiceRef;
class CT7UserBase;
class CT7UserSet;
class CT7UserRef;
class CT7Rule;
class CT7ConnBase;
class CT7ConnApp;
class CT7ConnAppEntry;
class CT7Action;
class CT7PARP;
class CT7PARPRef;
class CT7DevGroup;
class CT7TestObj;
class CT7ExtDef;
class CT7FilterEntry;
class CT7Filter;
class CT7FilterGroup;
class CT7FilterRef;
class CT7FilterGroupRef;
class CT7ContentSet;
class CT7ContentRef;
class CT7ProtoSet;
class CT7ProtoRef;
class CT7AppBase;
class CT7AppRef;
class CT7AppSet;
class CT7AppList;
class CT7AppFilter;
class CT7CustomApp;
class CT7CustomAppRef;
class CT7UrlCatPolicyBase;
class CT7UrlCatPolicy;
class CT7UrlCatPolicyRef;
class CT7UrlCatCondBase;
class CT7UrlCatCond;
class CT7UrlCatCondRef;
class CT7ContentPolicyEntry;
class CT7ContentPolicy;
class CT7ContentPolicyRef;
class CT7AgentPolicy;
class CT7AgentPolicyRef;
class CT7ICMPParam;
class CT7TimeParam;
class CT7DiffSection;
struct T7FlatRuleRecord;

// ---- type ids --------------------------------------------------------------

// The numeric type id of every concrete class. 15, 16, 46 and 62 belong to
// no class; 17 (ConnRef) has no factory name.
enum T7ObjType : int {
    T7NetRef = 0,
    T7NetEntry = 1,
    T7NetSet = 2,
    T7NetESet = 3,
    T7ServiceRef = 4,
    T7ServiceEntryTCP = 5,
    T7ServiceEntryUDP = 6,
    T7ServiceEntryEcho = 7,
    T7ServiceEntryOther = 8,
    T7ServiceSet = 9,
    T7Rule = 10,
    T7RuleSet = 11,
    T7RuleList = 12,
    T7ConnStd = 13,
    T7ConnMap = 14,
    T7ConnRef = 17,
    T7ActionBlock = 18,
    T7ActionPass = 19,
    T7ActionRedirect = 20,
    T7ActionLocalRedirect = 21,
    T7ActionMap = 22,
    T7ActionExecute = 23,
    T7ActionCascade = 24,
    T7ActionCascadeBack = 25,
    T7ActionGroup = 26,
    T7PARP = 27,
    T7PARPRef = 28,
    T7TestObj = 29,
    T7DevGroup = 30,
    T7DevGroupRef = 31,
    T7ExtDef = 32,
    T7FilterEntry = 33,
    T7Filter = 34,
    T7FilterGroup = 35,
    T7FilterRef = 36,
    T7FilterGroupRef = 37,
    T7UserRef = 38,
    T7UserEntry = 39,
    T7UserSet = 40,
    T7ObjectSet = 41,
    T7ICMPParam = 42,
    T7ICMPParamRef = 43,
    T7TimeParam = 44,
    T7TimeParamRef = 45,
    T7AppList = 47,
    T7AppFilter = 48,
    T7AppSet = 49,
    T7AppRef = 50,
    T7CustomApp = 51,
    T7ContentSet = 52,
    T7ContentRef = 53,
    T7ProtoSet = 54,
    T7ProtoRef = 55,
    T7CustomAppRef = 56,
    T7UrlCatPolicy = 57,
    T7UrlCatPolicyRef = 58,
    T7UrlCatCond = 59,
    T7UrlCatCondRef = 60,
    T7ConnApp = 61,
    T7ConnAppEntry = 63,
    T7ContentPolicyEntry = 64,
    T7ContentPolicy = 65,
    T7ContentPolicyRef = 66,
    T7AgentPolicy = 67,
    T7AgentPolicyRef = 68,
};

struct T7TypeInfo {
    T7ObjType id;
    const char* name;  // the type name: class name without "CT7"; opens the text form
};
// Every type id in ascending order (65 rows, "ConnRef" among them).
extern const T7TypeInfo kT7Types[];
extern const int kT7TypeCount;
// The type name of an id, or "Unknown" for an id without class.
const char* T7TypeName(int id);
// The id of a type name (exact bytes), or -1.
int T7TypeId(const char* name);

// ---- lists and maps of the model ------------------------------------------

using CT7NetBaseList = CT7PtrList<CT7NetBase>;
using CT7NetSetList = CT7PtrList<CT7NetSet>;
using CT7ServiceBaseList = CT7PtrList<CT7ServiceBase>;
using CT7ServiceSetList = CT7PtrList<CT7ServiceSet>;
using CT7UserBaseList = CT7PtrList<CT7UserBase>;
using CT7UserSetList = CT7PtrList<CT7UserSet>;
using CT7AppBaseList = CT7PtrList<CT7AppBase>;
using CT7AppSetList = CT7PtrList<CT7AppSet>;
using CT7ContentSetList = CT7PtrList<CT7ContentSet>;
using CT7ProtoSetList = CT7PtrList<CT7ProtoSet>;
using CT7ConnBaseList = CT7PtrList<CT7ConnBase>;
using CT7ConnAppEntryList = CT7PtrList<CT7ConnAppEntry>;
using CT7ContentPolicyList = CT7PtrList<CT7ContentPolicy>;
using CT7ContentPolicyEntryList = CT7PtrList<CT7ContentPolicyEntry>;
using CT7AgentPolicyList = CT7PtrList<CT7AgentPolicy>;
using CT7UrlCatPolicyList = CT7PtrList<CT7UrlCatPolicy>;
using CT7UrlCatCondList = CT7PtrList<CT7UrlCatCond>;
using CT7DevGroupList = CT7PtrList<CT7DevGroup>;
using CT7PARPList = CT7PtrList<CT7PARP>;
using CT7PARPRefList = CT7PtrList<CT7PARPRef>;
using CT7FilterList = CT7PtrList<CT7Filter>;
using CT7FilterEntryList = CT7PtrList<CT7FilterEntry>;
using CT7FilterRefList = CT7PtrList<CT7FilterRef>;
using CT7FilterGroupList = CT7PtrList<CT7FilterGroup>;
using CT7ICMPParamList = CT7PtrList<CT7ICMPParam>;
using CT7TimeParamList = CT7PtrList<CT7TimeParam>;
using CT7TestObjList = CT7PtrList<CT7TestObj>;
using CT7CT7ExtDefList = CT7PtrList<CT7ExtDef>;
using CT7RuleArray = CT7PtrList<CT7Rule>;
// Collected pointers (CollectRefs, hit lists, the diff's working lists): never owns.
using CT7ObjPList = CT7PtrList<CT7Obj>;

struct CT7WeekTimeSpan {
    int32_t start = 0;
    int32_t end = 0;
};
using CT7WeekTimeSpanList = CT7ValueList<CT7WeekTimeSpan>;

// The service entries' port ranges (CT7ServiceEntry::CT7PortLimitList names it).
struct CT7PortLimit {
    int32_t low = 0;
    int32_t high = 0;
};
using CT7PortLimitList = CT7ValueList<CT7PortLimit>;

// Name to object; the section list holds the object.
using CT7ObjMapKey = CT7MapKey<CBasicString>;
class CT7ObjMap : public CT7Map<CBasicString, CT7Obj*> {};
// Name to sub rule list / sub rule set, owned by the rule set.
using CT7RuleListMap = CT7Map<CBasicString, CT7RuleList*>;
using CT7RuleSetMap = CT7Map<CBasicString, CT7RuleSet*>;
// Application id to custom application, owned by the object set.
using CT7CustomAppMap = CT7Map<int32_t, CT7CustomApp*>;
using CT7ConnectorIDMap = CT7Map<int32_t, CBasicString>;
using CT7FileStampMap = CT7Map<CBasicString, int64_t>;
// File name to a text map; a node's clone copies the map.
using CT7FileBackRefMap = CT7Map<CBasicString, mp2map>;

// Usage counters saved between loads of a rule set, by usage key.
struct CT7Usage {
    int usage = 0;
    int64_t lastUsage = 0;
};
using CT7UsageMapKey = CT7MapKey<CBasicString>;
using CT7UsageMapNode = CT7MapNode<CBasicString, CT7Usage>;
using CT7UsageMap = CT7Map<CBasicString, CT7Usage>;

// Set of object pointers ordered by the pointer value; holds each object at
// most once and owns none.
using CT7ObjSetKey = CT7MapKey<uintptr_t>;
using CT7ObjSetNode = CT7MapNode<uintptr_t, CT7Obj*>;
class CT7ObjSet : public CT7Map<uintptr_t, CT7Obj*> {
public:
    bool Contains(const CT7Obj* object) const { return Find(Key(object)) != nullptr; }
    // True when the object was added (false: present already, or null).
    bool Insert(CT7Obj* object);
    // True when the object was present.
    bool Erase(const CT7Obj* object);
    static uintptr_t Key(const CT7Obj* object) { return reinterpret_cast<uintptr_t>(object); }
};

// ---- diff records ----------------------------------------------------------

// Context number copied into every diff record; 0 at start, never written by
// the library (a caller may set it to tell comparisons apart).
extern int g_T7DiffContext;

class CT7DiffAction {
public:
    CT7DiffAction();
    // Kind 0, the context, empty texts, both places 0.
    void Reset();

    int m_kind = 0;
    int m_context = 0;
    CBasicString m_firstText;
    CBasicString m_secondText;
    CBasicString m_replacementKey;
    CBasicString m_addedKey;
    int m_secondPos = -1;
    int m_firstPos = -1;
    CBasicString m_secondPrevKey;
    CBasicString m_secondNextKey;
    CBasicString m_firstPrevKey;
    CBasicString m_firstNextKey;
};

class CT7DiffActionList : public CT7ValueList<CT7DiffAction> {
public:
    Node* Append(const CT7DiffAction& action, int position = -1) { return Add(action, position); }
};

// ---- the root object -------------------------------------------------------

class CT7Obj {
public:
    // An empty object for `owner` (null allowed), embedded in `parent` (null
    // for a top-level object).
    explicit CT7Obj(CT7RuleSet* owner = nullptr, CT7Obj* parent = nullptr);
    // Drops every reference link in both directions: the objects it
    // references forget it as referrer, and its referrers forget it as
    // reference (and are told, so that a reference can unbind its target).
    virtual ~CT7Obj();
    CT7Obj(const CT7Obj&) = delete;
    CT7Obj& operator=(const CT7Obj&) = delete;

    // Stamps the object id from the owner; nothing without one.
    virtual void AssignOid();
    virtual const char* GetName() const { return m_name.CStr(); }
    // Sets the name; classes with owners keep the owner's name maps current.
    virtual CStatus Rename(const char* name);
    // The text under which the object is stored in keyed collections.
    virtual CBasicString GetKey() const { return m_name; }
    virtual const char* GetComment() const { return m_comment.CStr(); }
    // Does nothing while the skip-comments flag is set. Text whose braces do
    // not balance is refused (code 2): the text form could not carry it.
    [[nodiscard]] virtual CStatus SetComment(const char* comment);
    virtual void SetRGB(int red, int green, int blue);
    virtual void GetRGB(int& red, int& green, int& blue) const;
    virtual void ChangeFeatureLevel(int oldLevel, int newLevel);
    // Appends the referenced objects, each followed by what it references,
    // down to depth 10 (eleven levels); depth 0 empties the list first. An
    // object reached along several paths is listed once per path.
    virtual void CollectRefs(CT7ObjPList& list, int depth);
    virtual void AfterParse();
    // Copies the base fields into `target` (same class): name (through its
    // Rename), comment, readOnly, origin, global, colour and import index;
    // not the object id, the usage or the references.
    virtual void CopyTo(CT7Obj* target) const;
    // Usage key: type name + "::" + name, or type name + "::" + prefix + ":" + name.
    virtual void SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const;
    virtual void LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix);
    // A new empty object of the same class; null in the abstract classes.
    virtual CT7Obj* NewInstance(CT7RuleSet* owner) const { (void)owner; return nullptr; }
    // The type id; -1 in the abstract classes.
    virtual int GetType() const { return -1; }
    virtual const char* GetTypeName() const { return "Unknown"; }

    // Downcasts: the object as that class, or null. The base answers null.
    virtual CT7NetBase* AsNetBase() { return nullptr; }
    virtual CT7ServiceBase* AsServiceBase() { return nullptr; }
    virtual CT7NetSet* AsNetSet() { return nullptr; }
    virtual CT7NetRef* AsNetRef() { return nullptr; }
    virtual CT7NetESet* AsNetESet() { return nullptr; }
    virtual CT7ServiceSet* AsServiceSet() { return nullptr; }
    virtual CT7ServiceRef* AsServiceRef() { return nullptr; }
    virtual CT7UserBase* AsUserBase() { return nullptr; }
    virtual CT7UserSet* AsUserSet() { return nullptr; }
    virtual CT7UserRef* AsUserRef() { return nullptr; }
    virtual CT7Rule* AsRule() { return nullptr; }
    virtual CT7ObjectSet* AsObjectSet() { return nullptr; }
    virtual CT7ConnBase* AsConnBase() { return nullptr; }
    virtual CT7ConnApp* AsConnApp() { return nullptr; }
    virtual CT7ConnAppEntry* AsConnAppEntry() { return nullptr; }
    virtual CT7Action* AsAction() { return nullptr; }
    virtual CT7PARP* AsPARP() { return nullptr; }
    virtual CT7DevGroup* AsDevGroup() { return nullptr; }
    virtual CT7RuleSet* AsRuleSet() { return nullptr; }
    virtual CT7RuleList* AsRuleList() { return nullptr; }
    virtual CT7TestObj* AsTestObj() { return nullptr; }
    virtual CT7ExtDef* AsExtDef() { return nullptr; }
    virtual CT7FilterEntry* AsFilterEntry() { return nullptr; }
    virtual CT7Filter* AsFilter() { return nullptr; }
    virtual CT7FilterGroup* AsFilterGroup() { return nullptr; }
    virtual CT7FilterRef* AsFilterRef() { return nullptr; }
    virtual CT7FilterGroupRef* AsFilterGroupRef() { return nullptr; }
    virtual CT7ContentSet* AsContentSet() { return nullptr; }
    virtual CT7ContentRef* AsContentRef() { return nullptr; }
    virtual CT7ProtoSet* AsProtoSet() { return nullptr; }
    virtual CT7ProtoRef* AsProtoRef() { return nullptr; }
    virtual CT7AppBase* AsAppBase() { return nullptr; }
    virtual CT7AppRef* AsAppRef() { return nullptr; }
    virtual CT7AppSet* AsAppSet() { return nullptr; }
    virtual CT7AppList* AsAppList() { return nullptr; }
    virtual CT7AppFilter* AsAppFilter() { return nullptr; }
    virtual CT7CustomApp* AsCustomApp() { return nullptr; }
    virtual CT7CustomAppRef* AsCustomAppRef() { return nullptr; }
    virtual CT7UrlCatPolicyBase* AsUrlCatPolicyBase() { return nullptr; }
    virtual CT7UrlCatPolicy* AsUrlCatPolicy() { return nullptr; }
    virtual CT7UrlCatPolicyRef* AsUrlCatPolicyRef() { return nullptr; }
    virtual CT7UrlCatCondBase* AsUrlCatCondBase() { return nullptr; }
    virtual CT7UrlCatCond* AsUrlCatCond() { return nullptr; }
    virtual CT7UrlCatCondRef* AsUrlCatCondRef() { return nullptr; }
    virtual CT7ContentPolicyEntry* AsContentPolicyEntry() { return nullptr; }
    virtual CT7ContentPolicy* AsContentPolicy() { return nullptr; }
    virtual CT7ContentPolicyRef* AsContentPolicyRef() { return nullptr; }
    virtual CT7AgentPolicy* AsAgentPolicy() { return nullptr; }
    virtual CT7AgentPolicyRef* AsAgentPolicyRef() { return nullptr; }

    // Compares this object with `other` (null: with nothing) tag by tag; 1
    // when they differ. With a section the differences are recorded below
    // it. `kind` is 0, or 2/3 when the object exists on one side only.
    virtual int Diff(CT7DiffSection* section, CT7Obj* other, int kind);
    // Compares one tag's values (`mine`, `theirs`; an override may rewrite
    // them first); non-zero when they differ. See t7diff.h.
    virtual int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                             CBasicString* theirs, int kind);

    // Appends the object in the text format: with `header` the type-name line
    // and the closing line at level `indent`, the base tags at indent + 1.
    virtual void Print(CBasicString& out, int indent, int header) const;
    // Reads the base tags from a tag map; "name" and "comment" are required.
    [[nodiscard]] virtual CStatus Parse(const mp2map& tags);
    // T-Series conversions; the base refuses with code 3.
    [[nodiscard]] virtual CStatus ConvertFromVfw(const mp2map& vars, int index);
    [[nodiscard]] virtual CStatus ConvertToVfw(mp2map& vars, int index) const;
    virtual void Describe(CBasicString& out) const;
    virtual void DescribeFull(CBasicString& out) const { Describe(out); }
    virtual const char* GetOrigin() const { return m_origin.CStr(); }
    // Fills the caller's flat rule record; the base does nothing. `ninth` is
    // passed on unchanged.
    virtual void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                        const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth);
    // The IPv6 form: addresses are 16 bytes; the base calls Export with both addresses 0.
    virtual void ExportDefault(int32_t protocol, const uint8_t* srcAddress6, int srcPort, const uint8_t* dstAddress6,
                               int dstPort, const char* service, T7FlatRuleRecord* record, mp2list* serviceNames,
                               void* ninth);
    virtual int GetRefState() const { return 0; }
    // 1 when the object matches the IPv4 address; the base answers 0.
    virtual int MatchAddress(int exact, uint32_t address, uint32_t mask, CT7ObjPList* hits);
    [[nodiscard]] virtual CStatus ResolveRefs();
    virtual void ReleaseRefs();
    // Records the link "this references `target`" on both sides, each side
    // only when missing; null does nothing.
    virtual void AddReference(CT7Obj* target);
    // Drops both sides of the link, each only when present; null does nothing.
    virtual void RemoveReference(CT7Obj* target);

    // Called on a referrer when `target`, which it references, is being
    // destroyed; the link is already gone. References override it to unbind.
    virtual void ReferenceDestroyed(CT7Obj* target) { (void)target; }

    // NewInstance for `owner`, then CopyTo; null when the class cannot be created.
    CT7Obj* Clone(CT7RuleSet* owner) const;
    // True when the object id is complete (all parts non-zero) and equal.
    bool HasOid(int32_t base, int32_t sequence, int32_t stamp) const;
    bool HasCompleteOid() const { return m_oid[0] != 0 && m_oid[1] != 0 && m_oid[2] != 0; }
    // Empties `out`, then Print.
    void PrintTo(CBasicString& out, int indent, int header) const;
    // The base refusal of the conversions: code 3 "No Velt  conversion for Obj Type %s".
    CStatus NoVfwConversion() const;

    // The process-wide skip-comments flag (starts cleared).
    static void SetSkipComments(bool skip);
    static bool SkipComments();

    const CT7ObjSet& Referrers() const { return m_referrers; }
    const CT7ObjSet& References() const { return m_references; }

    int m_global = 0;
    int m_usage = -1;          // -1: not counted
    int64_t m_lastUsage = 0;   // seconds
    CT7Obj* m_pParent;
    CBasicString m_name;
    CBasicString m_comment;    // line breaks stored as CR LF
    int m_readOnly = 0;
    CT7RuleSet* m_pOwner;
    CBasicString m_origin;
    int32_t m_oid[3] = {0, 0, 0};   // owner's id base, sequence number, time stamp
    int m_rgb[3] = {0, 0, 0};       // all zero: no colour
    int m_nImportIndex = 0;         // index the T-Series import read the object under
    // Scratch of the section diff (place in the compared list, occurrence
    // number of its key, link to the next object of the same key); they mean
    // something only within one run.
    int m_nDiffPlace = 0;
    int m_nDiffOccurrence = 0;
    int m_nDiffNext = 0;

protected:
    // Writes one tag line: indent tabs, tag, "={", value, "}", LF.
    static void PrintTag(CBasicString& out, int indent, const char* tag, const char* value);
    static void PrintTag(CBasicString& out, int indent, const char* tag, long long value);

private:
    CT7ObjSet m_referrers;   // objects that reference this one
    CT7ObjSet m_references;  // objects this one references
};

// ---- the text format -------------------------------------------------------

// Appends `count` copies of `c`; a count of 0 or less appends nothing.
void T7WriteIndent(CBasicString& out, int count, char c);

// True when the braces of `value` balance: the depth never drops below 0 and
// ends at 0. Only such a value can be written between braces and read back.
bool T7ValueIsBalanced(const char* value);
bool T7ValueIsBalanced(const char* value, int length);
// Code 2 "unbalanced brackets in value of %s" (`what`: the variable or tag)
// when `value` cannot be written safely, else success.
[[nodiscard]] CStatus T7CheckValue(const char* value, const char* what);

// Deepest object nesting the readers accept.
constexpr int kT7MaxNesting = 64;

// Splits the object that starts at `pos` into its type name and its tags
// (tag -> last value); `order`, when given, receives the tags in text order.
// Moves `pos` past the object. Clears the outputs first.
[[nodiscard]] CStatus T7TokenizeObject(const CBasicString& text, int& pos, CBasicString& type, mp2map& tags,
                                       mp2list* order = nullptr);
// Reads one object of any registered class at `pos`. On success `object`
// receives the new object (the caller owns it); on failure it is null and
// nothing is handed out.
[[nodiscard]] CStatus T7ReadObject(const CBasicString& text, int& pos, CT7Obj*& object, CT7RuleSet* owner);
// Reads object text into an existing object whose type name must match.
[[nodiscard]] CStatus T7ReadTypedObject(const CBasicString& text, int& pos, CT7Obj* object);

// How the writer learns whether an owner rule set writes usage counters. The
// rule-set class installs the query when it registers; unset: never.
using T7WriteUsageQuery = bool (*)(const CT7RuleSet* owner);
void T7SetWriteUsageQuery(T7WriteUsageQuery query);

// ---- the factory -----------------------------------------------------------

using T7Creator = CT7Obj* (*)(CT7RuleSet* owner);

// Fills the factory with every class family of the library. Idempotent and
// safe to call from several threads; call it before reading rule sets.
void T7RegisterTypes();
// Adds one factory name. False when the name is empty, "ConnRef", or taken.
// For the families' registration and for tests.
bool T7RegisterCreator(const char* name, T7Creator creator);
// Removes a factory name (tests).
void T7UnregisterCreator(const char* name);
// A new empty object of the class whose factory name is `name` (exact
// bytes; "ServiceEntryICMP" names the echo service entry), or null.
CT7Obj* T7CreateObject(const char* name, CT7RuleSet* owner);
