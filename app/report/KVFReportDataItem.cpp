/*
 * Turns one text line into a statistics row and lets rows be matched, merged and put in order.
 * Renderer lines go through SetText, which cuts them in place with CRowFields; the Parse methods
 * keep the line, cut it at ";" with Fields and cut single fields again with SubFields. A lacking
 * field travels as a null pointer from At to its reader, which makes it 0 or the empty name.
 * IsSameKey and KeyHash both go by id and name and must change together.
 */
#include "report/KVFReportDataItem.h"

#include "report/IpAddress.h"
#include "report/WireNumbers.h"
#include "support/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The non-empty fields of `text` between characters of `delimiters`, in the
// order the in-house tokenizer yields them.
std::vector<CBasicString> Fields(const CBasicString& text, const char* delimiters) {
    // The delimiters and the token position are state of the string itself, so a copy is cut and
    // the caller's text stays untouched.
    CBasicString work(text);
    work.SetDelimiters(delimiters);
    work.SetTokenPosition(0);
    std::vector<CBasicString> fields;
    CBasicString token;
    while (work.NextToken(token) == 0) fields.push_back(token);
    return fields;
}

const CBasicString* At(const std::vector<CBasicString>& fields, size_t i) {
    return i < fields.size() ? &fields[i] : nullptr;
}

int64_t Number(const CBasicString* field) {
    if (field == nullptr) return 0;
    return ReadWireCounter(field->CStr(), "Counter");
}

// An id or a further number; one that does not fit its 32 bits counts as 0
// rather than as the number its low bits would make.
int Small(const CBasicString* field, const char* what) {
    if (field == nullptr) return 0;
    return ReadWireId(field->CStr(), what).value_or(0);
}

// The two sub-fields of a field, at the parser's inner separators.
struct SubFields {
    std::vector<CBasicString> parts;
    SubFields(const CBasicString* field, const char* delimiters) {
        if (field != nullptr) parts = Fields(*field, delimiters);
    }
    // Both pointers lead into parts. A temporary SubFields lasts until the end of the full
    // expression, which is long enough for Number(SubFields(...).First()).
    const CBasicString* First() const { return At(parts, 0); }
    const CBasicString* Second() const { return At(parts, 1); }
};

constexpr const char* kOuter = ";";
constexpr const char* kInner = "|-";
constexpr std::size_t kKeyTag = 0x4b5646;  // statistics rows

}  // namespace

void CKVFReportDataItem::SetName(const CBasicString* field) {
    // Up to the terminator, as the byte-wise name comparison sees it.
    m_strName = field != nullptr ? field->CStr() : "";
    m_bIpAddress = IsIpAddress(std::string(m_strName.CStr()));
}

CKVFReportDataItem::CKVFReportDataItem(const CKVFReportDataItem& other, const char* text, const char* name)
    : CReportDataItem(other), m_nId(other.m_nId), m_nNumber(other.m_nNumber), m_bIpAddress(other.m_bIpAddress) {
    m_strText.Borrow(text, other.m_strText.Length());
    m_strName.Borrow(name, other.m_strName.Length());
}

CRowFields::CRowFields(std::string_view text) {
    const char* p = text.data();
    const size_t length = text.size();
    // "web||12|3|9" gives web, 12 and 3: the empty field is stepped over and the loop ends before
    // 9.
    for (size_t begin = 0; begin < length && count < 3;) {
        while (begin < length && p[begin] == '|') ++begin;
        if (begin == length) break;
        const void* bar = std::memchr(p + begin, '|', length - begin);
        const size_t end = bar != nullptr ? static_cast<size_t>(static_cast<const char*>(bar) - p) : length;
        const std::string_view one(p + begin, end - begin);
        // Without a zero byte find gives npos and the whole field stays. A field that begins with
        // one becomes empty yet keeps its place in the count.
        field[count++] = one.substr(0, one.find('\0'));
        begin = end + 1;
    }
}

void CKVFReportDataItem::SetText(CBasicString text) {
    // Reply lines go into the PDF: a lenient decoder there would read an
    // overlong form such as C0 AF as "/".
    if (!IsValidUtf8(text.CStr(), static_cast<size_t>(text.Length()))) {
        const std::string valid = ToValidUtf8(std::string(text.CStr(), static_cast<size_t>(text.Length())));
        text.Assign(valid.c_str(), 0, static_cast<int>(valid.size()));
    }
    // Stored first, because the views cut below point into m_strText and not into the parameter.
    // The id, the number and counters 3 and 4 keep their values.
    m_strText = std::move(text);
    // Every table row that a renderer builds comes through here: its fields are read in place.
    const CRowFields fields(std::string_view(m_strText.CStr(), static_cast<size_t>(m_strText.Length())));
    const std::string_view* f = fields.field;
    const size_t count = fields.count;
    m_strName.Assign(f[0].data() != nullptr ? f[0].data() : "", 0, static_cast<int>(f[0].size()));
    m_bIpAddress = IsIpAddress(std::string(m_strName.CStr()));
    m_nCounter1 = count > 1 ? ReadWireCounter(f[1], "Counter") : 0;
    m_nCounter2 = count > 2 ? ReadWireCounter(f[2], "Counter") : 0;
}

void CKVFReportDataItem::ParseNameValues(CBasicString text) {
    m_strText = text;
    // "x;web;10;20" gives the name web and the counters 10 and 20. "x;;10;20" has only three
    // non-empty fields, so 10 becomes the name, 20 counter 1 and 0 counter 2.
    const std::vector<CBasicString> f = Fields(text, kOuter);
    SetName(At(f, 1));
    m_nCounter1 = Number(At(f, 2));
    m_nCounter2 = Number(At(f, 3));
}

void CKVFReportDataItem::ParseIdNameRanges(CBasicString text) {
    m_strText = text;
    const std::vector<CBasicString> f = Fields(text, kOuter);
    const SubFields idName(At(f, 1), kInner);
    const SubFields first(At(f, 2), kInner);
    const SubFields second(At(f, 3), kInner);
    // "x;7|web;10-3;20-4" gives id 7, the name web, 10 and 3 for counters 1 and 3, and 20 and 4
    // for counters 2 and 4.
    m_nId = Small(idName.First(), "Id");
    m_nCounter1 = Number(first.First());
    m_nCounter3 = Number(first.Second());
    m_nCounter2 = Number(second.First());
    m_nCounter4 = Number(second.Second());
    SetName(idName.Second());
}

void CKVFReportDataItem::ParseIdNameValues(CBasicString text) {
    m_strText = text;
    const std::vector<CBasicString> f = Fields(text, kOuter);
    const SubFields idName(At(f, 1), kInner);
    m_nId = Small(idName.First(), "Id");
    m_nCounter1 = Number(SubFields(At(f, 2), kInner).First());
    m_nCounter2 = Number(SubFields(At(f, 3), kInner).First());
    SetName(idName.Second());
}

void CKVFReportDataItem::ParseNumberNameValues(CBasicString text) {
    m_strText = text;
    const std::vector<CBasicString> f = Fields(text, kOuter);
    m_nNumber = Small(At(f, 0), "Number");
    m_nCounter1 = Number(SubFields(At(f, 2), "-").First());
    m_nCounter2 = Number(SubFields(At(f, 3), "-").First());
    // The name is a whole field here and is not cut again, so a name such as web-1 stays complete.
    SetName(At(f, 1));
}

void CKVFReportDataItem::ParseIdNameNumberRanges(CBasicString text) {
    m_strText = text;
    const std::vector<CBasicString> f = Fields(text, kOuter);
    const SubFields idName(At(f, 1), kInner);
    const SubFields first(At(f, 3), kInner);
    const SubFields second(At(f, 4), kInner);
    m_nId = Small(idName.First(), "Id");
    m_nNumber = Small(At(f, 2), "Number");
    m_nCounter1 = Number(first.First());
    m_nCounter3 = Number(first.Second());
    m_nCounter2 = Number(second.First());
    m_nCounter4 = Number(second.Second());
    SetName(idName.Second());
}

void CKVFReportDataItem::ParseIdNameValues2(CBasicString text) { ParseIdNameValues(std::move(text)); }

bool CKVFReportDataItem::IsSameKey(const CReportDataItem* other) const {
    // The cast gives null for a null pointer as well as for a row of another class; both mean a
    // different key.
    const auto* row = dynamic_cast<const CKVFReportDataItem*>(other);
    if (row == nullptr || row->m_nId != m_nId) return false;
    return row == this || row->m_strName == m_strName;
}

bool CKVFReportDataItem::IsLess(const CReportDataItem* other) const {
    // Strictly greater: two rows with equal counters are not less than each other, as a sort
    // needs.
    return other != nullptr && m_nCounter1 > other->GetCounter1();
}

void CKVFReportDataItem::Merge(const CReportDataItem* other) {
    if (other == nullptr) return;
    // A row web with 10 and 2 that takes in 5 and 1 ends as "web|15|3". Only the counters of the
    // other row are read, so its class does not matter.
    m_nCounter1 = SaturatingAdd(m_nCounter1, other->GetCounter1());
    m_nCounter2 = SaturatingAdd(m_nCounter2, other->GetCounter2());
    // "name|counter1|counter2", built without the printf formatter: merging
    // is the sub-reports' hot path.
    std::string text(m_strName.CStr());
    text += '|';
    text += std::to_string(m_nCounter1);
    text += '|';
    text += std::to_string(m_nCounter2);
    m_strText.Assign(text.c_str(), 0, static_cast<int>(text.size()));
}

std::optional<std::size_t> CKVFReportDataItem::KeyHash() const {
    // Rows that IsSameKey calls equal must give the same hash, so nothing but the id and the name
    // enters besides the fixed tag.
    const std::string_view name(m_strName.CStr(), std::strlen(m_strName.CStr()));
    std::size_t hash = CombineHash(kKeyTag, std::hash<int>()(m_nId));
    return CombineHash(hash, std::hash<std::string_view>()(name));
}
