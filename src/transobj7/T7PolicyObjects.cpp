// Content and agent policies, URL-category conditions and policies: text,
// copies, descriptions and the T-Series conversions of the URL categories.

#include "transobj7/LeadingInt.h"
#include "transobj7/LeadingUInt.h"
#include "transobj7/T7AppText.h"
#include "transobj7/UrlCategoryTable.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstring>
#include <utility>

using namespace t7app;
using t7tagtext::IntTag;

namespace {

constexpr const char* kListSeparators = ", \r\n\t";

// The list is emptied before the null test, so a missing tag gives an empty list and not the old
// items; ReadIdList works the same way.
void ReadList(const CBasicString* value, mp2list& list, const char* separators) {
    list.RemoveAll();
    if (value == nullptr) return;
    for (const std::string& item : Items(value->CStr(), separators)) list.Add(item.c_str());
}

void ReadIdList(const CBasicString* value, CT7AppIDList& ids, const char* separators) {
    ids.RemoveAll();
    if (value == nullptr) return;
    for (const std::string& item : Items(value->CStr(), separators)) ids.Add(T7LeadingInt(item.c_str()));
}

// Up to four words of a ","-separated text, read as unsigned decimals; a
// missing word is 0.
void ReadWords(const char* text, uint32_t (&set)[4]) {
    // Each of the four words is assigned, so no old bits survive. "5,7" gives 5, 7, 0, 0: after
    // the 7 strchr finds no comma, p becomes null and the rest are zeroed. Text after a fourth
    // comma is not looked at.
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (p == nullptr) {
            set[i] = 0;
            continue;
        }
        set[i] = T7LeadingUInt(p);
        p = std::strchr(p, ',');
        if (p != nullptr) ++p;
    }
}

// The counterpart of ReadWords, with the lowest ids in the first word. Category 33 alone is bit 1
// of word 1 and gives "0,2,0,0".
CBasicString Words(const uint32_t (&set)[4]) {
    CBasicString text;
    text.Format("%u,%u,%u,%u", set[0], set[1], set[2], set[3]);
    return text;
}

// There is no range check: id must be 0 to 127 for a set of four words. The unsigned 1u keeps the
// shift to bit 31 well defined.
bool HasCategory(const uint32_t* set, int id) { return (set[id / 32] & (1u << (id % 32))) != 0; }

void TrimCommas(CBasicString& text) { text.Trim(","); }

// The key is the text from Describe, which for the two callers below holds no object name, so
// objects with equal descriptions meet at one key.
void AddOnce(mp2map& descriptions, const CT7Obj& object) {
    CBasicString key;
    object.Describe(key);
    descriptions.Add(key, object.GetComment());
}

}  // namespace

// ---- content policy ----------------------------------------------------------

void CT7ContentPolicyEntry::Reset() {
    m_mode = 0;
    m_action = 1;
    m_shapeId = -1;
    m_fileNames.RemoveAll();
    m_contentTypes.RemoveAll();
    m_contentIds.RemoveAll();
}

// The root part is copied whatever the type of the target; the cast then yields null for other
// types and the copy ends there. Reset must come before the Add loops, which append to whatever
// the lists hold.
void CT7ContentPolicyEntry::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7ContentPolicyEntry* copy = target != nullptr ? target->AsContentPolicyEntry() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->Reset();
    copy->m_action = m_action;
    copy->m_mode = m_mode;
    copy->m_shapeId = m_shapeId;
    for (int i = 0; i < m_fileNames.Count(); ++i) copy->m_fileNames.Add(m_fileNames.GetAt(i));
    for (int i = 0; i < m_contentTypes.Count(); ++i) copy->m_contentTypes.Add(m_contentTypes.GetAt(i));
    for (int i = 0; i < m_contentIds.Count(); ++i) copy->m_contentIds.Add(m_contentIds.GetAt(i));
}

// A mode of 0 and a shape id of -1 are not written, since Parse brings them back as its fallbacks;
// an empty list is skipped for the same reason. The action is written every time.
void CT7ContentPolicyEntry::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    const int n = indent + 1;
    TagLine(out, n, "action", CBasicString::FromInt(m_action).CStr());
    if (m_shapeId >= 0) TagLine(out, n, "shapeid", CBasicString::FromInt(m_shapeId).CStr());
    if (m_mode > 0) TagLine(out, n, "mode", CBasicString::FromInt(m_mode).CStr());
    if (m_contentIds.Count() > 0) PrintIds(out, n, "cidlist", m_contentIds, 16);
    if (m_fileNames.Count() > 0) PrintItems(out, n, "filename", ListItems(m_fileNames), 4);
    if (m_contentTypes.Count() > 0) PrintItems(out, n, "ctype", ListItems(m_contentTypes), 4);
    PrintClose(out, indent, header);
}

CStatus CT7ContentPolicyEntry::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    m_action = IntTag(tags, "action", 1);
    m_shapeId = IntTag(tags, "shapeid", -1);
    m_mode = IntTag(tags, "mode", 0);
    ReadIdList(Tag(tags, "cidlist"), m_contentIds, kListSeparators);
    ReadList(Tag(tags, "ctype"), m_contentTypes, kListSeparators);
    ReadList(Tag(tags, "filename"), m_fileNames, kListSeparators);
    return CStatus(0);
}

void CT7ContentPolicy::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7ContentPolicy* copy = target != nullptr ? target->AsContentPolicy() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->ClearEntries();
    copy->m_action = m_action;
    for (int i = 0; i < m_entries.Count(); ++i) (void)copy->AddEntry(m_entries.GetAt(i), copy->m_entries.Count(), 0);
}

void CT7ContentPolicy::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    TagLine(out, indent + 1, "action", CBasicString::FromInt(m_action).CStr());
    PrintObjects(out, indent, "list", m_entries, true);
    PrintClose(out, indent, header);
}

CStatus CT7ContentPolicy::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    m_action = IntTag(tags, "action", 1);
    const CBasicString* list = Tag(tags, "list");
    // The tag is required, unlike those of an entry, which have fallbacks. m_action has already
    // been changed when this fails.
    if (list == nullptr) return CStatus(2, "key 'list' not found in ContentPolicy");
    // Objects are added in text order. When one is refused, those before it stay in m_entries, so
    // after an error status the policy may be filled in part.
    return ReadObjects(*list, m_pOwner, [&](CT7Obj* object) {
        CT7ContentPolicyEntry* entry = object->AsContentPolicyEntry();
        if (entry == nullptr)
            return CStatus(2, "illegal object of type '%s' in ContentPolicy", object->GetTypeName());
        if (AddEntry(entry, m_entries.Count(), 1) == nullptr) return CStatus(2, "out of memory");
        return CStatus(0);
    });
}

// ---- agent policy ---------------------------------------------------------------

void CT7AgentPolicy::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7AgentPolicy* copy = target != nullptr ? target->AsAgentPolicy() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->Clear();
    for (int i = 0; i < m_patterns.Count(); ++i) copy->m_patterns.Add(m_patterns.GetAt(i));
    for (int i = 0; i < m_appIds.Count(); ++i) copy->m_appIds.Add(m_appIds.GetAt(i));
    copy->m_action = m_action;
}

void CT7AgentPolicy::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    if (m_patterns.Count() > 0) PrintItems(out, indent + 1, "patternlist", ListItems(m_patterns), 4);
    TagLine(out, indent + 1, "action", CBasicString::FromInt(m_action).CStr());
    if (m_appIds.Count() > 0) PrintIds(out, indent + 1, "aidlist", m_appIds, 16);
    PrintClose(out, indent, header);
}

CStatus CT7AgentPolicy::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // Only a comma separates patterns, so a pattern may hold blanks; the lists of a content policy
    // entry also split at white space.
    ReadList(Tag(tags, "patternlist"), m_patterns, ",");
    ReadIdList(Tag(tags, "aidlist"), m_appIds, ",");
    m_action = IntTag(tags, "action", 0);
    return CStatus(0);
}

// ---- URL-category condition ----------------------------------------------------------

void CT7UrlCatCond::SetCategories(const T7UrlCatSet set) { std::memcpy(m_categories, set, sizeof m_categories); }

void CT7UrlCatCond::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7UrlCatCond* copy = target != nullptr ? target->AsUrlCatCond() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->ClearCategories();
    copy->SetCategories(m_categories);
}

void CT7UrlCatCond::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    TagLine(out, indent + 1, "categories", Words(m_categories).CStr());
    PrintClose(out, indent, header);
}

CStatus CT7UrlCatCond::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // Without the tag the current categories stay, whereas ConvertFromVfw clears them when its
    // variable is missing.
    if (const CBasicString* value = Tag(tags, "categories")) ReadWords(value->CStr(), m_categories);
    return CStatus(0);
}

// Comment and categories treat absence differently: no description leaves the comment as it was,
// no categories variable empties the set. The comment goes first, so when SetComment refuses the
// text the categories are still unchanged. The name is not read here.
CStatus CT7UrlCatCond::ConvertFromVfw(const mp2map& vars, int index) {
    CBasicString description;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_urlcatcond_obj_desc", index, description, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(description.CStr());
        if (!status.IsOk()) return status;
    }
    const CBasicString* categories = T7VfwFind(vars, "fw_urlcatcond_obj_categories", index);
    if (categories != nullptr)
        ReadWords(categories->CStr(), m_categories);
    else
        ClearCategories();
    return CStatus(0);
}

CStatus CT7UrlCatCond::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "fw_urlcatcond_obj_name", index, GetName());
    T7VfwPut(vars, "fw_urlcatcond_obj_desc", index, GetComment());
    T7VfwPut(vars, "fw_urlcatcond_obj_readonly", index, "yes");
    T7VfwPutInt(vars, "fw_urlcatcond_obj_refcount", index, Referrers().Count());
    T7VfwPut(vars, "fw_urlcatcond_obj_categories", index, Words(m_categories).CStr());
    return CStatus(0);
}

// Lists names in id order, each with a comma behind it, and trims the last comma at the end. The
// id is also the index into T7UrlCategoryTable, so the table order must follow the bit numbers.
void CT7UrlCatCond::Describe(CBasicString& out) const {
    out = "";
    for (int id = 0; id < kT7UrlCategoryCount; ++id) {
        if (!HasCategory(m_categories, id)) continue;
        out += T7UrlCategoryTable[static_cast<size_t>(id)].name;
        out += ",";
    }
    TrimCommas(out);
}

void CT7UrlCatCond::AddDescription(mp2map& descriptions, const char*) { AddOnce(descriptions, *this); }

// ---- URL-category policy ----------------------------------------------------------------

namespace {

// Tags of the six category sets, in the policy's set order.
constexpr const char* kActionTags[CT7UrlCatPolicy::kActionCount] = {
    "actionallow", "actionblock", "actionblocknreport", "actionwarnandcontinue", "actionalert", "actionoverride"};

}  // namespace

// Both actions start at 1 here, while Parse falls back to 0 for a missing action tag; the time-out
// is 10 in both places.
void CT7UrlCatPolicy::Reset() {
    std::memset(m_sets, 0, sizeof m_sets);
    m_defaultAction = 1;
    m_naAction = 1;
    m_customList.Clear();
    m_warnTimeout = 10;
}

// Ids outside the table are ignored without an error, which lets ConvertFromVfw pass on each
// number it reads and keeps the index and the shift in range. Id 40 is bit 8 of word 1, since 40 /
// 32 is 1 and 40 % 32 is 8.
void CT7UrlCatPolicy::SetCategory(int id, T7UrlCatSet set, bool on) {
    if (id < 0 || id >= kT7UrlCategoryCount) return;
    const uint32_t bit = 1u << (id % 32);
    if (on)
        set[id / 32] |= bit;
    else
        set[id / 32] &= ~bit;
}

void CT7UrlCatPolicy::SetActionSets(const T7UrlCatSet allow, const T7UrlCatSet block, const T7UrlCatSet blockReport,
                                    const T7UrlCatSet warn, const T7UrlCatSet alert, const T7UrlCatSet override_) {
    // The order must match the set numbering that kActionTags follows. The size is taken from the
    // member, because an array parameter is just a pointer and its sizeof would give the pointer's
    // size.
    const uint32_t* sets[kActionCount] = {allow, block, blockReport, warn, alert, override_};
    for (int k = 0; k < kActionCount; ++k) std::memcpy(m_sets[k], sets[k], sizeof m_sets[k]);
}

void CT7UrlCatPolicy::SetCustomList(const CUrlCatCustomList& list) {
    // Without this test a call with the policy's own list would clear the source before copying
    // it.
    if (&list == &m_customList) return;
    m_customList.Clear();
    m_customList.CopyFrom(list);
}

void CT7UrlCatPolicy::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7UrlCatPolicy* copy = target != nullptr ? target->AsUrlCatPolicy() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->Reset();
    std::memcpy(copy->m_sets, m_sets, sizeof m_sets);
    copy->m_defaultAction = m_defaultAction;
    copy->m_naAction = m_naAction;
    copy->SetCustomList(m_customList);
    copy->m_warnTimeout = m_warnTimeout;
}

void CT7UrlCatPolicy::Print(CBasicString& out, int indent, int header) const {
    PrintOpen(*this, out, indent, header);
    const int n = indent + 1;
    for (int k = 0; k < kActionCount; ++k) TagLine(out, n, kActionTags[k], Words(m_sets[k]).CStr());
    TagLine(out, n, "defaultaction", CBasicString::FromInt(m_defaultAction).CStr());
    TagLine(out, n, "naaction", CBasicString::FromInt(m_naAction).CStr());
    TagLine(out, n, "warntimeout", CBasicString::FromInt(m_warnTimeout).CStr());
    // Builds "url|code" items joined by commas, such as "a|1,b|2". The tag is written even for an
    // empty list. Neither separator may occur in a URL, or Parse would cut the item in the wrong
    // place.
    CBasicString entries;
    for (auto* node = m_customList.First(); node != nullptr; node = m_customList.Next(node)) {
        if (!entries.IsEmpty()) entries += ",";
        entries += node->GetKey();
        entries += "|";
        entries += CBasicString::FromInt(node->m_value);
    }
    TagLine(out, n, "customlist", entries.CStr());
    PrintClose(out, indent, header);
}

CStatus CT7UrlCatPolicy::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // A missing set tag keeps the current set, while the custom list further down is cleared in
    // either case.
    for (int k = 0; k < kActionCount; ++k)
        if (const CBasicString* value = Tag(tags, kActionTags[k])) ReadWords(value->CStr(), m_sets[k]);
    m_defaultAction = IntTag(tags, "defaultaction", 0);
    m_naAction = IntTag(tags, "naaction", 0);
    m_warnTimeout = IntTag(tags, "warntimeout", 10);
    m_customList.Clear();
    if (const CBasicString* list = Tag(tags, "customlist")) {
        for (const std::string& entry : Items(list->CStr(), ",")) {
            // The first bar ends the URL. With "a|2" the URL is "a" and the code 2; without a bar
            // find gives npos, substr takes the entire entry and the code is 0.
            const size_t bar = entry.find('|');
            const std::string url = entry.substr(0, bar);
            // Entries are written in URL order; a URL whose braces do not
            // balance on its own could unbalance the text.
            if (url.empty() || !T7ValueIsBalanced(url.c_str())) continue;
            m_customList.Insert(url.c_str(), bar != std::string::npos ? T7LeadingInt(entry.c_str() + bar + 1) : 0);
        }
    }
    return CStatus(0);
}

namespace {

// A variable and the action set it carries.
struct SetVariable {
    const char* variable;
    // Index into the sets, not an action code: the codes start at 1, so Describe subtracts 1 to
    // get from code to set.
    int set;
};

// The import's category variables in reading order.
constexpr SetVariable kCategoryVariables[] = {
    {"urlcat_policy_categories_allow", CT7UrlCatPolicy::kAllow},
    {"urlcat_policy_categories_block", CT7UrlCatPolicy::kBlock},
    {"urlcat_policy_categories_block_report", CT7UrlCatPolicy::kBlockReport},
    {"urlcat_policy_categories_alert", CT7UrlCatPolicy::kAlert},
    {"urlcat_policy_categories_warn_and_continue", CT7UrlCatPolicy::kWarn},
    {"urlcat_policy_categories_url_override", CT7UrlCatPolicy::kOverride},
};

// The explicit URLs by action code.
constexpr std::pair<const char*, int> kUrlVariables[] = {{"urlcat_policy_urls_allow", 1},
                                                         {"urlcat_policy_urls_block", 2}};

// The variables that exports wrote before they wrote the import's own:
// the action sets as four words and the URLs as "url*code".
constexpr SetVariable kEarlierSetVariables[] = {
    {"fw_urlcatpol_obj_actionallow", CT7UrlCatPolicy::kAllow},
    {"fw_urlcatpol_obj_actionblock", CT7UrlCatPolicy::kBlock},
    {"fw_urlcatpol_obj_actionblocknreport", CT7UrlCatPolicy::kBlockReport},
    {"fw_urlcatpol_obj_actionwarnandcontinue", CT7UrlCatPolicy::kWarn},
    {"fw_urlcatpol_obj_actionalert", CT7UrlCatPolicy::kAlert},
};

}  // namespace

// Goes by which variables exist, not by their values. ConvertToVfw writes urlcat_policy_disabled
// each time, so its output is read in the current form even though it also holds some
// fw_urlcatpol_obj variables.
bool T7UrlCatPolicyIsEarlierExport(const mp2map& vars, int index) {
    return T7VfwFind(vars, "urlcat_policy_disabled", index) == nullptr &&
           T7VfwFind(vars, "fw_urlcatpol_obj_name", index) != nullptr;
}

// Texts that can be refused are read into locals first, and SetComment is the last step that can
// fail. An error status therefore leaves the sets, actions and custom list as they were. The same
// order holds in ConvertFromEarlierVfw.
CStatus CT7UrlCatPolicy::ConvertFromVfw(const mp2map& vars, int index) {
    if (T7UrlCatPolicyIsEarlierExport(vars, index)) return ConvertFromEarlierVfw(vars, index);
    CBasicString description;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "urlcat_policy_description", index, description, present);
    if (!status.IsOk()) return status;

    uint32_t sets[kActionCount][4] = {};
    // These variables hold ids, not words: "3,40" sets bit 3 of word 0 and bit 8 of word 1. A
    // variable that is missing leaves its set empty.
    for (const auto& v : kCategoryVariables) {
        const CBasicString* value = T7VfwFind(vars, v.variable, index);
        if (value == nullptr) continue;
        for (const std::string& token : Items(value->CStr(), ","))
            SetCategory(T7LeadingInt(token.c_str()), sets[v.set], true);
    }

    // URLs are written back joined by "," with "|" before the code.
    CUrlCatCustomList urls;
    for (const auto& [variable, code] : kUrlVariables) {
        CBasicString value;
        bool listed = false;
        status = T7VfwGetText(vars, variable, index, value, listed);
        if (!status.IsOk()) return status;
        if (!listed) continue;
        for (const std::string& url : Items(value.CStr(), ",")) {
            // The custom list text uses the bar as its separator: a URL "a|b" with code 1 would be
            // printed as "a|b|1" and read back as URL "a".
            if (url.find('|') != std::string::npos)
                return CStatus(2, "illegal separator in value of %s", T7VfwImportKey(variable, index).CStr());
            if (!T7ValueIsBalanced(url.c_str()))
                return CStatus(2, "unbalanced brackets in value of %s", T7VfwImportKey(variable, index).CStr());
            urls.Insert(url.c_str(), code);
        }
    }

    if (present) {

        status = SetComment(description.CStr());

        if (!status.IsOk()) return status;

    }
    std::memcpy(m_sets, sets, sizeof m_sets);
    m_defaultAction = 1;
    // Absent gives 0, "Allow" 1, "Block" 2 and other text 0. ConvertToVfw writes the variable only
    // for 1 and 2, so other values come back as 0.
    const CBasicString* unavailable = T7VfwFind(vars, "urlcat_policy_action_unavailable", index);
    m_naAction = unavailable == nullptr ? 0 : (*unavailable == "Allow" ? 1 : (*unavailable == "Block" ? 2 : 0));
    // Looked up without the policy's index; when it is missing, the current time-out stays.
    if (const CBasicString* timeout = T7VfwFind(vars, "urlcat_policy_override_time"))
        m_warnTimeout = T7LeadingInt(timeout->CStr());
    SetCustomList(urls);
    return CStatus(0);
}

CStatus CT7UrlCatPolicy::ConvertFromEarlierVfw(const mp2map& vars, int index) {
    CBasicString description;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_urlcatpol_obj_desc", index, description, present);
    if (!status.IsOk()) return status;
    // No row of kEarlierSetVariables fills the override set, so it ends up empty, as does a set
    // whose variable is missing.
    uint32_t sets[kActionCount][4] = {};
    for (const auto& v : kEarlierSetVariables)
        if (const CBasicString* value = T7VfwFind(vars, v.variable, index)) ReadWords(value->CStr(), sets[v.set]);
    CUrlCatCustomList urls;
    CBasicString list;
    bool listed = false;
    status = T7VfwGetText(vars, "fw_urlcatpol_obj_customlist", index, list, listed);
    if (!status.IsOk()) return status;
    for (const std::string& entry : Items(list.CStr(), ",")) {
        // The last star is the separator, because a URL may hold stars itself: "*.x*2" gives URL
        // "*.x" and code 2. An entry without a star gets code 0. One whose only star is in front
        // has an empty URL and ends the import with an error.
        const size_t star = entry.rfind('*');
        const std::string url = entry.substr(0, star);
        if (url.empty() || url.find('|') != std::string::npos)
            return CStatus(2, "illegal separator in value of %s",
                           T7VfwImportKey("fw_urlcatpol_obj_customlist", index).CStr());
        urls.Insert(url.c_str(), star != std::string::npos ? T7LeadingInt(entry.c_str() + star + 1) : 0);
    }
    if (present) {
        status = SetComment(description.CStr());
        if (!status.IsOk()) return status;
    }
    std::memcpy(m_sets, sets, sizeof m_sets);
    const CBasicString* action = T7VfwFind(vars, "fw_urlcatpol_obj_defaultaction", index);
    m_defaultAction = action != nullptr ? T7LeadingInt(action->CStr()) : 1;
    action = T7VfwFind(vars, "fw_urlcatpol_obj_naaction", index);
    m_naAction = action != nullptr ? T7LeadingInt(action->CStr()) : 0;
    SetCustomList(urls);
    return CStatus(0);
}

// Writes the variables that the import reads. The default action and the
// warn time-out (one value for the whole firewall) have no variable of a
// policy; URLs of other codes than allow and block have none either.
CStatus CT7UrlCatPolicy::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "urlcat_policy_name", index, GetName());
    T7VfwPut(vars, "urlcat_policy_disabled", index, "no");
    T7VfwPut(vars, "urlcat_policy_description", index, GetComment());
    T7VfwPut(vars, "fw_urlcatpol_obj_readonly", index, "yes");
    T7VfwPutInt(vars, "fw_urlcatpol_obj_refcount", index, Referrers().Count());
    // Turns bits back into the decimal ids that ConvertFromVfw splits: bit 3 of word 0 and bit 8
    // of word 1 give "3,40". An empty set is written too, as an empty text.
    for (const auto& v : kCategoryVariables) {
        CBasicString ids;
        for (int id = 0; id < 100; ++id) {
            if ((m_sets[v.set][id / 32] & (1u << (id % 32))) == 0) continue;
            if (!ids.IsEmpty()) ids += ",";
            ids += CBasicString::FromInt(id);
        }
        T7VfwPut(vars, v.variable, index, ids.CStr());
    }
    if (m_naAction == 1 || m_naAction == 2)
        T7VfwPut(vars, "urlcat_policy_action_unavailable", index, m_naAction == 1 ? "Allow" : "Block");
    for (const auto& [variable, code] : kUrlVariables) {
        CBasicString urls;
        for (auto* node = m_customList.First(); node != nullptr; node = m_customList.Next(node)) {
            if (node->m_value != code) continue;
            if (!urls.IsEmpty()) urls += ",";
            urls += node->GetKey();
        }
        T7VfwPut(vars, variable, index, urls.CStr());
    }
    return CStatus(0);
}

void CT7UrlCatPolicy::Describe(CBasicString& out) const {
    // Only 1 and 5 have a text of their own; 0 and other codes read as BLOCK.
    out = m_defaultAction == 1 ? "Default: ALLOW ; " : (m_defaultAction == 5 ? "Default: ALERT ; " : "Default: BLOCK ; ");
    static constexpr struct {
        int code;
        const char* label;
    } kListed[] = {{1, " ALLOW "}, {2, " BLOCK "}, {4, " WARN-AND-CONTINUE "}, {5, " ALERT "}, {6, " OVERRIDE "}};
    for (const auto& action : kListed) {
        // The default action is already named at the front, so its own set is passed over. With a
        // default of 1 the allowed categories are not listed; with 0 no row is skipped.
        if (action.code == m_defaultAction) continue;
        bool first = true;
        for (int id = 0; id < kT7UrlCategoryCount; ++id) {
            if (!HasCategory(m_sets[action.code - 1], id)) continue;
            // The first hit writes the label, later ones a comma, so an action without categories
            // leaves no label and no comma needs trimming.
            out += first ? action.label : ",";
            first = false;
            out += T7UrlCategoryTable[static_cast<size_t>(id)].name;
        }
    }
    for (const bool block : {true, false}) {
        bool first = true;
        for (auto* node = m_customList.First(); node != nullptr; node = m_customList.Next(node)) {
            // The first round takes code 2, the second everything else, so a URL with code 0 or 5
            // also appears under EXPLICIT-ALLOW; the code after the bar tells them apart.
            if ((node->m_value == 2) != block) continue;
            if (first) out += block ? " EXPLICIT-BLOCK: " : " EXPLICIT-ALLOW: ";
            first = false;
            out += node->GetKey();
            out += "|";
            out += CBasicString::FromInt(node->m_value);
            out += ",";
        }
        // Trimmed inside the loop, so the block part has no comma left when the allow heading
        // follows.
        TrimCommas(out);
    }
    // FAIL-CLOSE is shown just for 2; 0, which the import gives for a missing value, counts as
    // FAIL-OPEN.
    out += m_naAction == 2 ? "   (FAIL-CLOSE)" : "   (FAIL-OPEN)";
}

void CT7UrlCatPolicy::AddDescription(mp2map& descriptions, const char*) { AddOnce(descriptions, *this); }
