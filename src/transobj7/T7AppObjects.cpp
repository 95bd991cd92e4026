// Application objects: lists, filters, sets (with the content and protocol
// sets), custom applications and the references of the family; their text,
// resolution, matching, copies and T-Series imports.

#include "transobj7/AppPropertyNames.h"
#include "transobj7/LeadingInt.h"
#include "transobj7/T7AppText.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// ---- shared text helpers -----------------------------------------------------

namespace t7app {

const CBasicString* Tag(const mp2map& tags, const char* tag) { return t7tagtext::FindTag(tags, tag); }

// Cuts the text at any character of separators and keeps only non-empty pieces, so "a,,b" gives
// "a" and "b". Null text gives an empty vector. With trim, blanks and the control characters from
// tab to carriage return are taken off both ends of a piece.
std::vector<std::string> Items(const char* text, const char* separators, bool trim) {
    std::vector<std::string> items;
    if (text == nullptr) return items;
    const char* p = text;
    for (;;) {
        const size_t n = std::strcspn(p, separators);
        size_t begin = 0;
        size_t end = n;
        while (trim && begin < end && (p[begin] == ' ' || (p[begin] >= '\t' && p[begin] <= '\r'))) ++begin;
        while (trim && end > begin && (p[end - 1] == ' ' || (p[end - 1] >= '\t' && p[end - 1] <= '\r'))) --end;
        // This test runs after trimming, so a piece of blanks alone disappears with trim but stays
        // an item without it.
        if (end > begin) items.emplace_back(p + begin, end - begin);
        // strcspn also stops at the terminator, so this check has to come before the step over the
        // separator; otherwise p would move past the end of the text.
        if (p[n] == '\0') break;
        p += n + 1;
    }
    return items;
}

void TagLine(CBasicString& out, int indent, const char* tag, const char* value) {
    t7tagtext::PrintLine(out, indent, tag, value);
}

void PrintOpen(const CT7Obj& object, CBasicString& out, int indent, int header) {
    t7tagtext::OpenObject(out, indent, header, object);
}

void PrintClose(CBasicString& out, int indent, int header) { t7tagtext::CloseObject(out, indent, header); }

// Writes tag={a,b,...} and starts a new indented line after every perLine items. With perLine 16
// the break comes after the comma that precedes the 17th item. perLine is a divisor and must not
// be zero.
void PrintItems(CBasicString& out, int indent, const char* tag, const std::vector<std::string>& items,
                int perLine) {
    T7WriteIndent(out, indent, '\t');
    out += tag;
    out += "={";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ",";
            if (i % static_cast<size_t>(perLine) == 0) {
                out += "\n";
                T7WriteIndent(out, indent, '\t');
            }
        }
        out += items[i].c_str();
    }
    out += "}\n";
}

void PrintIds(CBasicString& out, int indent, const char* tag, const CT7AppIDList& ids, int perLine) {
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(ids.Count()));
    for (int i = 0; i < ids.Count(); ++i) items.push_back(std::to_string(ids.GetAt(i)));
    PrintItems(out, indent, tag, items, perLine);
}

std::vector<std::string> ListItems(const mp2list& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.emplace_back(list.GetAt(i).CStr());
    return items;
}

// Turns a list of numbers counted from 1 into bits and adds them to the mask, keeping bits already
// set: "1,3" adds 0x5. Zero and negative numbers are ignored, and numbers above 32 wrap, so 33
// sets bit 0 again.
void SetNumberedBits(const char* list, uint32_t& mask) {
    for (const std::string& item : Items(list, ",")) {
        const int n = T7LeadingInt(item.c_str());
        if (n >= 1) mask |= 1u << ((static_cast<unsigned>(n) - 1u) % 32u);
    }
}

}  // namespace t7app

using namespace t7app;

namespace {

// Empties the list before looking at the value, so a missing tag leaves no ids from an earlier
// parse.
void ReadIds(const CBasicString* value, CT7AppIDList& ids, const char* separators) {
    ids.RemoveAll();
    if (value == nullptr) return;
    for (const std::string& item : Items(value->CStr(), separators)) ids.Add(T7LeadingInt(item.c_str()));
}

// A null ids array counts as having no ids, whatever count says.
bool HasId(const int32_t* ids, int count, int id) {
    for (int i = 0; ids != nullptr && i < count; ++i)
        if (ids[i] == id) return true;
    return false;
}

// Bit n - 1 of a category or risk mask stands for n; 0 and below never match.
bool MaskAdmits(uint32_t mask, int value) {
    // A zero mask means no restriction, so this test must come before the one on value; with the
    // two swapped, an unrestricted mask would turn away value 0.
    if (mask == 0) return true;
    if (value <= 0) return false;
    // The wrap is the same as in SetNumberedBits, so a number sets and tests the same bit.
    return (mask & (1u << ((static_cast<unsigned>(value) - 1u) % 32u))) != 0;
}

// A time below 1 counts nothing, which lets callers ask for a match without leaving a trace. A
// negative m_usage is raised to 0 first, so the first counted use gives 1.
void CountUsage(CT7Obj& object, int64_t time) {
    if (time < 1) return;
    if (object.m_usage < 0) object.m_usage = 0;
    ++object.m_usage;
    object.m_lastUsage = time;
}

}  // namespace

// ---- references ----------------------------------------------------------------

CStatus T7ResolveRef(CT7Obj& ref, CT7RefInterface& binder, const T7RefResolveText& text) {
    // Binding is tried in two stages: SetRef with the stored name and id, then the owner's
    // resolver callback. The name and id are taken into locals first because SetRef is called on
    // the same binder they come from.
    const CBasicString name(binder.GetRefName());
    int32_t oid[3];
    std::memcpy(oid, binder.GetRefOid(), sizeof oid);
    // The id is passed only when all three parts are non-zero; {5, 0, 7} is withheld and SetRef
    // gets the name alone.
    const bool complete = oid[0] != 0 && oid[1] != 0 && oid[2] != 0;
    (void)binder.SetRef(name.CStr(), complete ? oid : nullptr);
    // A reference without a name is reported as success even though it has no target; there is
    // nothing to look up.
    if (binder.GetTarget() != nullptr || name.IsEmpty()) return CStatus(0);
    CT7RuleSet* owner = ref.m_pOwner;
    if (owner != nullptr && owner->m_resolver != nullptr) {
        CT7Obj* found = owner->m_resolver(&ref, name.CStr(), owner->m_pResolverContext);
        // accept narrows the found object to the kind this reference may point to. An object of
        // another kind gives null and ends in the not-found status below, just like no object at
        // all.
        CT7Obj* target = found != nullptr ? text.accept(found) : nullptr;
        if (target != nullptr) {
            (void)binder.SetTarget(target);
            return CStatus(0);
        }
    }
    // The name is the single argument to notFound, so that text must be a format with one string
    // placeholder.
    return CStatus(6, text.notFound, name.CStr());
}

// These functions fit the accept hook of T7ResolveRef. They use the object without a null test,
// which holds because T7ResolveRef calls accept only with an object the resolver found.
CT7Obj* T7AcceptAppSet(CT7Obj* object) { return object->AsAppSet(); }
CT7Obj* T7AcceptContentSet(CT7Obj* object) { return object->AsContentSet(); }
CT7Obj* T7AcceptProtoSet(CT7Obj* object) { return object->AsProtoSet(); }
CT7Obj* T7AcceptUrlCatPolicy(CT7Obj* object) { return object->AsUrlCatPolicy(); }
CT7Obj* T7AcceptUrlCatCond(CT7Obj* object) { return object->AsUrlCatCond(); }
CT7Obj* T7AcceptContentPolicy(CT7Obj* object) { return object->AsContentPolicy(); }
CT7Obj* T7AcceptAgentPolicy(CT7Obj* object) { return object->AsAgentPolicy(); }

// ---- application list ----------------------------------------------------------

void CT7AppList::CopyTo(CT7Obj* target) const {
    CT7AppBase::CopyTo(target);
    CT7AppList* copy = target != nullptr ? target->AsAppList() : nullptr;
    // The base part has already been passed on at this point. The ids follow only when the target
    // is another application list; null, a different kind or the object itself ends here.
    if (copy == nullptr || copy == this) return;
    copy->m_ids.CopyFrom(m_ids);
}

void CT7AppList::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    // An empty list is not written at all, and Parse turns the missing tag back into an empty
    // list.
    if (m_ids.Count() > 0) PrintIds(out, indent + 1, "list", m_ids, 16);
    PrintClose(out, indent, header);
}

CStatus CT7AppList::Parse(const mp2map& tags) {
    CStatus status = CT7AppBase::Parse(tags);
    if (!status.IsOk()) return status;
    ReadIds(Tag(tags, "list"), m_ids, ",");
    return CStatus(0);
}

// Each id is shown by its name in the application database, else by the name of the owner's custom
// application, else as a number. Without a database, all ids come out as numbers.
void CT7AppList::Describe(CBasicString& out) const {
    out = "";
    const CT7AppDB* db = m_pOwner != nullptr ? m_pOwner->m_pAppDB : nullptr;
    for (int i = 0; i < m_ids.Count(); ++i) {
        const int id = m_ids.GetAt(i);
        if (i > 0) out += ",";
        // A database can only have come from an owner, so m_pOwner may be used untested inside
        // this block.
        if (db != nullptr) {
            if (const CT7AppRecord* record = db->AppMap().Lookup(id)) {
                out += record->m_strName;
                continue;
            }
            if (const CT7CustomApp* app = m_pOwner->FindCustomApp(id)) {
                out += app->GetName();
                continue;
            }
        }
        out += CBasicString::FromInt(id);
    }
}

// One id in common is enough for a match, and an empty list matches nothing. Category, risk and
// properties play no part, and a counting call is answered with 0.
int CT7AppList::MatchApp(const int32_t* ids, int count, int, int, uint32_t, int counting, int64_t) {
    if (counting != 0) return 0;
    for (int i = 0; i < m_ids.Count(); ++i)
        if (HasId(ids, count, m_ids.GetAt(i))) return 1;
    return 0;
}

// ---- application filter ------------------------------------------------------------

void CT7AppFilter::CopyTo(CT7Obj* target) const {
    CT7AppBase::CopyTo(target);
    CT7AppFilter* copy = target != nullptr ? target->AsAppFilter() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->m_categoryMask = m_categoryMask;
    copy->m_riskMask = m_riskMask;
    copy->m_propertiesMask = m_propertiesMask;
}

void CT7AppFilter::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    const struct {
        const char* tag;
        uint32_t mask;
    } masks[] = {{"cat", m_categoryMask}, {"sev", m_riskMask}, {"prop", m_propertiesMask}};
    for (const auto& m : masks) {
        const int32_t value = static_cast<int32_t>(m.mask);
        // Masks are written as signed numbers, so all ones appears as -1 and is left out, while a
        // zero mask is written as 0.
        if (value != -1) TagLine(out, indent + 1, m.tag, CBasicString::FromInt(value).CStr());
    }
    PrintClose(out, indent, header);
}

CStatus CT7AppFilter::Parse(const mp2map& tags) {
    CStatus status = CT7AppBase::Parse(tags);
    if (!status.IsOk()) return status;
    auto read = [&](const char* tag) -> uint32_t {
        const CBasicString* value = Tag(tags, tag);
        const int n = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
        // A missing tag and -1 both become 0, the value that MatchApp treats as no restriction.
        return n == -1 ? 0u : static_cast<uint32_t>(n);
    };
    m_categoryMask = read("cat");
    m_riskMask = read("sev");
    m_propertiesMask = read("prop");
    return CStatus(0);
}

// Bit i is shown as number i + 1, so a risk mask of 0x5 gives " Risk:1 Risk:3". Bits above the
// loop limits are not shown. Each part starts with a blank, so the text of a restricted filter
// does too.
void CT7AppFilter::Describe(CBasicString& out) const {
    out = "";
    if (m_categoryMask == 0 && m_riskMask == 0 && m_propertiesMask == 0) {
        out = "All-Apps";
        return;
    }
    for (int i = 0; i <= 18; ++i)
        if ((m_categoryMask & (1u << i)) != 0) {
            out += " Cat:";
            out += T7AppCategoryName(i + 1);
        }
    for (int i = 0; i <= 3; ++i)
        if ((m_riskMask & (1u << i)) != 0) {
            out += " Risk:";
            out += CBasicString::FromInt(i + 1);
        }
    for (int i = 0; i <= 12; ++i)
        if ((m_propertiesMask & (1u << i)) != 0) {
            out += " Prop:";
            // The name table is indexed from 1 like the property numbers, so bit 0 takes entry 1.
            out += T7AppPropertyNames[static_cast<size_t>(i) + 1];
        }
}

// The three masks must all admit the application, but within one mask a single bit is enough. The
// application ids are not looked at, and three zero masks match everything on a plain,
// non-counting call.
int CT7AppFilter::MatchApp(const int32_t*, int, int category, int risk, uint32_t properties, int counting, int64_t) {
    if (counting != 0) return 0;
    if (!MaskAdmits(m_categoryMask, category)) return 0;
    if (!MaskAdmits(m_riskMask, risk)) return 0;
    // Properties arrive as a bit mask, not as a number, so any shared bit passes: a filter mask of
    // 0x6 admits properties 0x4 and rejects 0x1.
    if (m_propertiesMask != 0 && (m_propertiesMask & properties) == 0) return 0;
    return 1;
}

// Adds the listed numbers to the masks already held. A variable that is missing leaves its mask as
// it was.
CStatus CT7AppFilter::ConvertFromVfwApp(const mp2map& vars, int index) {
    const struct {
        const char* variable;
        // Being a reference, this member lets the loop below write straight into the three fields
        // of the filter.
        uint32_t& mask;
    } lists[] = {{"appid_dynamic_application_categories", m_categoryMask},
                 {"appid_dynamic_application_properties", m_propertiesMask},
                 {"appid_dynamic_application_risks", m_riskMask}};
    for (const auto& l : lists)
        if (const CBasicString* value = T7VfwFind(vars, l.variable, index)) SetNumberedBits(value->CStr(), l.mask);
    return CStatus(0);
}

// ---- application sets ------------------------------------------------------------------

void CT7AppSet::CopyTo(CT7Obj* target) const {
    CT7AppBase::CopyTo(target);
    CT7AppSet* copy = target != nullptr ? target->AsAppSet() : nullptr;
    if (copy == nullptr || copy == this) return;
    // The self-copy test above must stay ahead of this call, since clearing the set itself would
    // empty the very lists that are about to be copied.
    copy->Clear();
    for (int i = 0; i < m_list.Count(); ++i) (void)copy->AddMember(m_list.GetAt(i), copy->m_list.Count(), 0);
    for (int i = 0; i < m_neglist.Count(); ++i)
        (void)copy->AddNegMember(m_neglist.GetAt(i), copy->m_neglist.Count(), 0);
}

void CT7AppSet::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    PrintObjects(out, indent, "list", m_list, false);
    PrintObjects(out, indent, "neglist", m_neglist, false);
    PrintClose(out, indent, header);
}

CStatus CT7AppSet::Parse(const mp2map& tags) {
    CStatus status = CT7AppBase::Parse(tags);
    if (!status.IsOk()) return status;
    // Both lists start empty, so a tag that is missing from the text leaves its list without
    // members.
    Clear();
    for (CT7AppBaseList* list : {&m_list, &m_neglist}) {
        const CBasicString* value = Tag(tags, list == &m_list ? "list" : "neglist");
        if (value == nullptr) continue;
        // The callback receives the objects read from the value one by one. A wrong type is
        // answered with status 2, which ends Parse; members added before that stay in the set.
        status = ReadObjects(*value, m_pOwner, [&](CT7Obj* object) {
            CT7AppBase* member = object->AsAppBase();
            if (member == nullptr) return CStatus(2, "illegal object of type '%s' in AppSet", object->GetTypeName());
            // Members go straight into the list here rather than through AddMember, so the parent
            // link has to be set by hand.
            member->m_pParent = this;
            list->Add(member);
            return CStatus(0);
        });
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

// Gives text such as "A , B NOT C , D". The member buffer is reused, which relies on Describe
// resetting its output first, as the list, filter and set versions do.
void CT7AppSet::Describe(CBasicString& out) const {
    out = "";
    CBasicString member;
    for (int i = 0; i < m_list.Count(); ++i) {
        if (i > 0) out += " , ";
        m_list.GetAt(i)->Describe(member);
        out += member;
    }
    if (m_neglist.Count() == 0) return;
    out += " NOT ";
    for (int i = 0; i < m_neglist.Count(); ++i) {
        if (i > 0) out += " , ";
        m_neglist.GetAt(i)->Describe(member);
        out += member;
    }
}

// On a plain call the excluded members are asked first, so one hit in m_neglist overrides any hit
// in m_list. A set with an empty m_list matches nothing. On a counting call the result is 0 and
// the effect is on the usage fields of this set, provided time is at least 1.
int CT7AppSet::MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                        int64_t time) {
    if (counting == 0) {
        for (int i = 0; i < m_neglist.Count(); ++i)
            if (m_neglist.GetAt(i)->MatchApp(ids, count, category, risk, properties, 0, time) != 0) return 0;
        for (int i = 0; i < m_list.Count(); ++i)
            if (m_list.GetAt(i)->MatchApp(ids, count, category, risk, properties, 0, time) != 0) return 1;
        return 0;
    }
    // Members answer 0 on the counting road, so each is asked plainly
    // (without a time, which counts nothing) whether it covers the connection.
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i)->MatchApp(ids, count, category, risk, properties, 0, 0) != 0) CountUsage(*this, time);
    return 0;
}

// Resolves the members whose type fits the given one and passes over the rest without an error. A
// failure does not stop the loop, so the remaining references still get their chance to bind.
CStatus CT7AppSet::ResolveMembers(int type) {
    CStatus result(0);
    for (const CT7AppBaseList* list : {&m_list, &m_neglist}) {
        for (int i = 0; i < list->Count(); ++i) {
            CT7AppBase* member = list->GetAt(i);
            if (member == nullptr) continue;
            CStatus status(0);
            const int memberType = member->GetType();
            // Custom application references have a type of their own but belong to application
            // sets, so they are resolved together with T7AppRef.
            if (type == T7AppRef && memberType == T7CustomAppRef)
                status = member->AsCustomAppRef()->Resolve();
            else if (memberType == type && type == T7AppRef)
                status = member->AsAppRef()->Resolve();
            else if (memberType == type && type == T7ContentRef)
                status = member->AsContentRef()->Resolve();
            else if (memberType == type && type == T7ProtoRef)
                status = member->AsProtoRef()->Resolve();
            // Success never overwrites an earlier failure, but a later failure does, so the caller
            // sees the last one.
            if (!status.IsOk()) result = status;
        }
    }
    return result;
}

CStatus CT7AppSet::Resolve() { return ResolveMembers(T7AppRef); }
CStatus CT7ContentSet::Resolve() { return ResolveMembers(T7ContentRef); }
CStatus CT7ProtoSet::Resolve() { return ResolveMembers(T7ProtoRef); }

// Sets the comment from the description and turns the marked items of the applications variable
// into members. Named objects and custom applications become references, while plain ids are
// gathered in one list.
CStatus CT7AppSet::ConvertFromVfwApp(const mp2map& vars, int index) {
    CBasicString description;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "appid_application_object_description", index, description, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(description.CStr());
        if (!status.IsOk()) return status;
    }
    const CBasicString* applications = T7VfwFind(vars, "appid_application_object_applications", index);
    // Having no applications variable is not an error; the set then only gets its comment.
    if (applications == nullptr) return CStatus(0);

    // Collects plain ids so that they form one member: "application^12,application^7" becomes a
    // single list holding 12 and 7. sawIds keeps an empty list from being added when there were
    // none.
    CT7AppList collected(m_pOwner);
    bool sawIds = false;
    static constexpr const char* kMarks[] = {"application^", "appobject^", "customapp^", "dynamicapp^"};
    for (const std::string& item : Items(applications->CStr(), ",")) {
        int kind = -1;
        size_t at = std::string::npos;
        // The loop ends at the first mark found, in table order, which leaves at and kind
        // describing the same mark. An item without a mark keeps kind at -1 and is skipped.
        for (int k = 0; k < 4 && kind < 0; ++k)
            if ((at = item.find(kMarks[k])) != std::string::npos) kind = k;
        if (kind < 0) continue;
        std::string rest = item;
        // Only the mark is cut out: "customapp^42" leaves "42", and any text in front of the mark
        // would stay.
        rest.erase(at, std::strlen(kMarks[kind]));
        if (kind == 0) {
            collected.m_ids.Add(T7LeadingInt(rest.c_str()));
            sawIds = true;
        } else if (kind == 2) {
            // The status of SetRef is dropped, so a reference whose target is not found still
            // joins the set and can be bound later by Resolve.
            auto* ref = new (std::nothrow) CT7CustomAppRef(m_pOwner);
            if (ref == nullptr) continue;
            (void)ref->SetRef(T7LeadingInt(rest.c_str()));
            // A null result means the set did not take the reference, so it must be deleted here.
            if (AddMember(ref, m_list.Count(), 1) == nullptr) delete ref;
        } else {
            // The name is written back between braces as it stands.
            status = T7CheckValue(rest.c_str(), "appid_application_object_applications");
            // Leaving here skips the final AddMember, so collected ids are lost, while references
            // added before this item remain in the set.
            if (!status.IsOk()) return status;
            // Both "appobject^" and "dynamicapp^" items arrive here and become references by name,
            // without an id.
            auto* ref = new (std::nothrow) CT7AppRef(m_pOwner);
            if (ref == nullptr) continue;
            (void)ref->SetRef(rest.c_str(), nullptr);
            if (AddMember(ref, m_list.Count(), 1) == nullptr) delete ref;
        }
    }
    // collected is a local object that ends with this function, so it is passed with 0, unlike the
    // heap references above, which are passed with 1 and handed over.
    if (sawIds) (void)AddMember(&collected, 1, 0);
    return CStatus(0);
}

// ---- custom applications -------------------------------------------------------------------

CBasicString T7AppInfoLine(const CT7AppInfo& info) {
    // Builds the sixteen fields of the record as one line separated by "|". Carriage returns are
    // dropped and each line feed becomes a backslash and an n, so a description of several lines
    // does not break the record.
    CBasicString description(info.m_strDescription);
    description.Replace("\r", "");
    description.Replace("\n", "\\n");
    CBasicString line;
    // m_nFourth stands before m_nThird in the line. The order must agree with ParseFields, because
    // CopyTo and Parse hand such lines to it.
    line.Format("%d|%d|%d|%d|%d|%d|", info.m_nId, info.m_nParentId, info.m_nFourth, info.m_nThird, info.m_nFifth,
                info.m_nSixth);
    line += info.m_strName;
    CBasicString part;
    part.Format("|%d|%d|%d|", info.m_nCategory, info.m_nRisk, info.m_nProperties);
    line += part;
    line += info.m_strRelations;
    line += "|";
    line += description;
    part.Format("|%d|%d|", info.m_nThirteenth, info.m_nFourteenth);
    line += part;
    line += info.m_strFifteenth;
    part.Format("|%d|", info.m_nSixteenth);
    line += part;
    return line;
}

void CT7CustomApp::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7CustomApp* copy = target != nullptr ? target->AsCustomApp() : nullptr;
    if (copy == nullptr || copy == this) return;
    // The record is copied by writing it as text and parsing that again. A field that
    // T7AppInfoLine does not write is therefore not carried over by the line itself.
    const CBasicString line = T7AppInfoLine(m_info);
    copy->m_info.ParseFields(line.CStr(), line.Length());
    // The old attributes go first so that the copy does not end up with a mix of both sets. For a
    // self-copy this would delete the source, which is why that case returned above.
    copy->m_attributes.DeleteTree(copy->m_attributes.GetRoot());
    // StepForward takes a node that is not const, hence the cast; the loop itself only reads the
    // node.
    for (auto* node = static_cast<const mp2mapNode*>(m_attributes.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(m_attributes.StepForward(const_cast<mp2mapNode*>(node), 1)))
        copy->m_attributes.Add(node->GetKey(), node->GetValue());
    copy->m_basedOn = m_basedOn;
}

void CT7CustomApp::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    TagLine(out, indent + 1, "app", T7AppInfoLine(m_info).CStr());
    if (m_attributes.Count() > 0) {
        CBasicString custom;
        for (auto* node = static_cast<const mp2mapNode*>(m_attributes.GetFirst()); node != nullptr;
             node = static_cast<const mp2mapNode*>(m_attributes.StepForward(const_cast<mp2mapNode*>(node), 1))) {
            // Every attribute adds at least its ":", so custom is empty only before the first one
            // and this test places the separators correctly, even for empty values.
            if (!custom.IsEmpty()) custom += "|";
            custom += node->GetKey();
            custom += ":";
            custom += node->GetValue();
        }
        TagLine(out, indent + 1, "custom", custom.CStr());
    }
    // Zero and negative values are left out, and Parse reads the missing tag as 0.
    if (m_basedOn > 0) TagLine(out, indent + 1, "basedApp", CBasicString::FromInt(m_basedOn).CStr());
    PrintClose(out, indent, header);
}

CStatus CT7CustomApp::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    if (const CBasicString* line = Tag(tags, "app")) {
        m_info.ParseFields(line->CStr(), line->Length());
        // Numbers drop what is not a digit, so the text fields alone may no
        // longer balance; such a line could not be written back.
        if (!T7ValueIsBalanced(T7AppInfoLine(m_info).CStr())) return CStatus(2, "unbalanced brackets in value of app");
    } else {
        // Without an "app" tag the record is reset, so nothing remains from an earlier parse.
        m_info.Reset();
    }
    m_attributes.DeleteTree(m_attributes.GetRoot());
    if (const CBasicString* custom = Tag(tags, "custom")) {
        // Trimmed: written in key order, any item may open or close the value,
        // where reading the text back drops blanks and line breaks.
        for (const std::string& item : Items(custom->CStr(), "|", true)) {
            // Attributes are written in key order: one whose braces do not
            // balance on their own could unbalance the text. A leading ":"
            // names no key (it would read back as a longer key each time).
            if (item[0] == ':' || !T7ValueIsBalanced(item.c_str())) continue;
            // Only the first colon splits the item: "host:a:b" gives key "host" and value "a:b".
            // An item without a colon becomes a key with an empty value and is later printed with
            // a colon at its end.
            const size_t colon = item.find(':');
            if (colon != std::string::npos)
                m_attributes.Add(item.substr(0, colon).c_str(), item.substr(colon + 1).c_str());
            else
                m_attributes.Add(item.c_str(), "");
        }
    }
    const CBasicString* based = Tag(tags, "basedApp");
    m_basedOn = based != nullptr ? T7LeadingInt(based->CStr()) : 0;
    return CStatus(0);
}

// Sets the object's name and both name fields of the record. The checks and Rename come first, so
// a refused name leaves the record unchanged. Null is treated as an empty name.
CStatus CT7CustomApp::SetAppName(const char* name) {
    const char* text = name != nullptr ? name : "";
    // T7AppInfoLine writes the name as it stands: a "|" would shift all later fields, and a line
    // break would split the line.
    if (std::strpbrk(text, "|\r\n") != nullptr)
        return CStatus(2, "illegal separator in value of %s", "appid_custom_application_name");
    CStatus status = Rename(text);
    if (!status.IsOk()) return status;
    m_info.m_strName = text;
    m_info.m_strNameUnderscored = text;
    // The second form has blanks replaced, so "My App" is also kept as "My_App".
    m_info.m_strNameUnderscored.Replace(" ", "_");
    return CStatus(0);
}

namespace {

// suffix completes the name of the imported variable through CustomVariable, and key is the name
// under which its value is stored in m_attributes.
struct AttributeVariable {
    const char* suffix;
    const char* key;
};

// Attribute variables by base type; 5000 writes empty values for missing ones.
struct BaseTypeAttributes {
    int baseType;
    bool emptyWhenMissing;
    std::vector<AttributeVariable> variables;
};

// Looked up by m_basedOn during the import. A base type that has no row here gets no attributes
// from this table, which is not an error.
const BaseTypeAttributes kBaseTypes[] = {
    {5000, true, {{"web_browsing_hosts", "host"}, {"web_browsing_paths", "path"}}},
    {5001, false, {{"facebook_apps_app_details", "dispatched"}}},
    {5002, false, {{"googleplus_games_app_details", "dispatched"}}},
    {5003,
     false,
     {{"ssl_subj_common_name", "cn"},
      {"ssl_subj_country", "c"},
      {"ssl_subj_state", "st"},
      {"ssl_subj_location", "l"},
      {"ssl_subj_alternative", "an"},
      {"ssl_subj_email_address", "m"},
      {"ssl_iss_common_name", "icn"},
      {"ssl_iss_country", "ic"},
      {"ssl_iss_state", "ist"},
      {"ssl_iss_location", "il"},
      {"ssl_iss_alternative", "ian"},
      {"ssl_iss_email_address", "im"}}},
    {5004, false, {{"reddit_category_app_details", "dispatched"}}},
    {5005, false, {{"naszaklasa_games_game_ids", "dispatched"}}},
};

std::string CustomVariable(const char* suffix) { return std::string("appid_custom_application_") + suffix; }

}  // namespace

// The base type is read first because m_nThird and the choice of attributes depend on it.
// Variables that are missing leave their fields as they were. An error in an attribute returns at
// once, with the fields set so far kept.
CStatus CT7CustomApp::ConvertFromVfwApp(const mp2map& vars, int index) {
    auto find = [&](const char* suffix) { return T7VfwFind(vars, CustomVariable(suffix).c_str(), index); };
    const CBasicString* baseType = find("base_type_id");
    if (baseType != nullptr) {
        m_basedOn = T7LeadingInt(baseType->CStr());
        m_info.m_nThird = m_basedOn == 5003 ? 1 : 2;
    }
    if (const CBasicString* value = find("base_type_parent_id")) m_info.m_nParentId = T7LeadingInt(value->CStr());
    if (const CBasicString* value = find("id")) m_info.m_nId = T7LeadingInt(value->CStr());
    m_info.m_nFourth = 3;
    if (const CBasicString* value = find("category")) m_info.m_nCategory = T7LeadingInt(value->CStr());
    if (const CBasicString* value = find("properties")) {
        // The bits are worked on in an unsigned copy that starts from the current value, so "2,4"
        // adds 0xA to the properties already set.
        uint32_t bits = static_cast<uint32_t>(m_info.m_nProperties);
        SetNumberedBits(value->CStr(), bits);
        m_info.m_nProperties = static_cast<int>(bits);
    }
    if (const CBasicString* value = find("risk")) m_info.m_nRisk = T7LeadingInt(value->CStr());

    if (baseType != nullptr) {
        for (const BaseTypeAttributes& type : kBaseTypes) {
            if (type.baseType != m_basedOn) continue;
            for (const AttributeVariable& v : type.variables) {
                const std::string variable = CustomVariable(v.suffix);
                CBasicString value;
                bool present = false;
                CStatus status = T7VfwGetText(vars, variable.c_str(), index, value, present);
                if (!status.IsOk()) return status;
                // For base type 5000 a missing variable does not skip the step, so its key is
                // still added; for the other types the attribute is left out.
                if (!present && !type.emptyWhenMissing) continue;
                // "|" separates the attributes in the written form.
                if (std::strchr(value.CStr(), '|') != nullptr)
                    return CStatus(2, "illegal separator in value of %s", T7VfwImportKey(variable.c_str(), index).CStr());
                m_attributes.Add(v.key, value);
            }
            // This one is handled outside the table because its text is turned into "1" or "0"
            // instead of being stored as it is. If the variable is missing, no attribute is added.
            if (m_basedOn == 5003) {
                if (const CBasicString* noscan = find("ssl_noscan"))
                    m_attributes.Add("noscan", T7VfwIsTrue(noscan->CStr()) ? "1" : "0");
            }
        }
    }
    // Added for every imported application, with or without a base type.
    m_attributes.Add("sectioninfo", "");
    return CStatus(0);
}

// ---- custom application reference ------------------------------------------------------------

void CT7CustomAppRef::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    TagLine(out, indent + 1, "ref", CBasicString::FromInt(m_nId).CStr());
    PrintClose(out, indent, header);
}

// The "ref" tag is required here, and its absence gives status 2, unlike the optional tags of
// lists and filters.
CStatus CT7CustomAppRef::Parse(const mp2map& tags) {
    CStatus status = CT7AppBase::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* ref = Tag(tags, "ref");
    if (ref == nullptr) return CStatus(2, "key 'ref' not found in CustomAppRef");
    status = SetRef(T7LeadingInt(ref->CStr()));
    // Code 6 is the status Resolve uses for a target that was not found. It is let through here,
    // so the reference can be read before its application is available; any other failure is
    // passed on.
    return status.Code() == 6 ? CStatus(0) : status;
}

// Tries SetRef first and then the owner's resolver, which receives the id as decimal text. An id
// of 0 refers to nothing and counts as success.
CStatus CT7CustomAppRef::Resolve() {
    const int id = m_nId;
    (void)SetRef(id);
    if (m_pTarget != nullptr || id == 0) return CStatus(0);
    if (m_pOwner != nullptr && m_pOwner->m_resolver != nullptr) {
        CT7Obj* found = m_pOwner->m_resolver(this, CBasicString::FromInt(id).CStr(), m_pOwner->m_pResolverContext);
        // A found object that is not a custom application is treated as not found and leads to
        // status 6.
        if (CT7CustomApp* app = found != nullptr ? found->AsCustomApp() : nullptr) {
            (void)SetTarget(app);
            return CStatus(0);
        }
    }
    return CStatus(6, "custom app object '%d' not found", id);
}

int CT7CustomAppRef::MatchApp(const int32_t* ids, int count, int, int, uint32_t, int counting, int64_t) {
    // An unresolved reference matches nothing, even when its id is among those given, so Resolve
    // has to succeed before the reference takes part in matching.
    if (m_pTarget == nullptr || count < 1 || counting != 0) return 0;
    return HasId(ids, count, m_nId) ? 1 : 0;
}
