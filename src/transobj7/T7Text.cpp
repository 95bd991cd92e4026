/*
 * Reads and writes the text form of objects: a type name, then "tag={value}" entries inside
 * braces. Reading runs from T7ReadObject or T7ReadTypedObject through T7TokenizeObject, which
 * fills a tag map in one pass, to the object's own Parse, which can read objects embedded in a
 * value through the same functions. Writing runs through Print, which puts values out unescaped;
 * the reader finds the end of a value by counting braces, so each value must balance. A counter
 * per thread bounds the nesting, and `pos` moves past an object once it is tokenized so that the
 * next can follow.
 */
#include "transobj7/LeadingInt.h"
#include "transobj7/T7TagText.h"
#include "transobj7/tobj7.h"

#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>

namespace {

// Trim sets of type and tag names, and of values.
bool IsNameTrim(char c) { return c == ' ' || c == '=' || c == '\t' || c == '\r' || c == '\n'; }
// Unlike the name set, this one has no "=", so a value that starts or ends with "=" keeps it.
bool IsValueTrim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Brace depth inside one tag value (its own "{" is 1) that still fits
// kT7MaxNesting objects: each nested object adds its own brace and a tag's.
constexpr int kMaxValueDepth = 2 * kT7MaxNesting - 1;
// The text quoted in "No opening bracket for tag found".
constexpr int kQuoteLimit = 200;

// Null until a query is set, and Print then leaves the usage tags out.
std::atomic<T7WriteUsageQuery> g_writeUsageQuery{nullptr};
// Kept per thread, so that reads running in parallel do not use up each other's nesting limit.
thread_local int t_readDepth = 0;

// Half-open offsets: `end` is one past the last character, and begin == end means empty.
struct Span {
    int begin;
    int end;
};

// Text made up of trim characters alone ends with begin == end, because the first loop uses it up
// and the second then has nothing to do.
template <typename Trim>
Span Trimmed(const char* s, int begin, int end, Trim trim) {
    while (begin < end && trim(s[begin])) ++begin;
    while (end > begin && trim(s[end - 1])) --end;
    return {begin, end};
}

// One linear pass over the object at `pos`; `onType` and `onTag` receive
// offsets into `s`, nothing is copied here. `s` is zero-terminated at
// `length`, and the text ends at its first zero byte: values are kept as
// zero-terminated texts, and one cut short there would no longer balance.
template <typename OnType, typename OnTag>
CStatus Tokenize(const char* s, int length, int& pos, OnType onType, OnTag onTag) {
    int p = pos;
    const char* found = std::strchr(s + p, '{');
    if (found == nullptr) return CStatus(2, "No opening bracket for object found");
    const int brace = static_cast<int>(found - s);
    if (brace == p) return CStatus(2, "No object type found");
    const Span type = Trimmed(s, p, brace, IsNameTrim);
    if (type.begin == type.end) return CStatus(2, "No object type found");
    // The type is reported before any tag is looked at, so the caller has it even when a later tag
    // fails.
    onType(type);
    p = brace + 1;

    while (p < length) {
        while (p < length && IsSpace(s[p])) ++p;
        if (p >= length || s[p] == '\0') break;
        if (s[p] == '}') {
            ++p;
            break;
        }
        const char* open = std::strchr(s + p, '{');
        if (open == nullptr) {
            pos = p;
            // Looks one character beyond the limit to tell a text of exactly 200, quoted whole,
            // from a longer one, which is cut and gets "...". The quote starts at the beginning of
            // the text, not at the failing tag.
            const int quoted = static_cast<int>(strnlen(s, kQuoteLimit + 1));
            const bool cut = quoted > kQuoteLimit;
            CBasicString quote;
            quote.Assign(s, 0, cut ? kQuoteLimit : quoted);
            if (cut) quote += "...";
            return CStatus(2, "No opening bracket for tag found: %s", quote.CStr());
        }
        const int tagBrace = static_cast<int>(open - s);
        const Span tag = Trimmed(s, p, tagBrace, IsNameTrim);
        // Starts at 1 for the tag's own brace. In "a={x{y}z}" the depth goes 1, 2, 1, 0 and the
        // value is "x{y}z".
        int depth = 1;
        const char* q = open + 1;
        for (;;) {
            q = std::strpbrk(q, "{}");
            if (q == nullptr) break;  // the end of the text (or a zero byte) comes first
            if (*q == '{') {
                // If three nested objects were allowed, the limit would be 5: the tag's brace is
                // 1, the second object 2, its tag 3, the third object 4 and its tag 5. The
                // outermost object's brace is not counted.
                if (++depth > kMaxValueDepth) {
                    pos = static_cast<int>(q - s);
                    return CStatus(2, "object nesting too deep (pos=%d)", pos);
                }
            } else if (--depth == 0) {
                break;
            }
            ++q;
        }
        if (q == nullptr) {
            pos = length;
            return CStatus(2, "unbalanced brackets found");
        }
        const int close = static_cast<int>(q - s);
        onTag(tag, Trimmed(s, tagBrace + 1, close, IsValueTrim));
        p = close + 1;
    }
    // Just past the closing brace, which is where ReadObjects goes on with the next object.
    pos = p;
    return CStatus(0);
}

// Counts the nested reads on this thread, so that classes reading embedded
// objects cannot recurse without bound.
class CReadDepth {
public:
    CReadDepth() { ++t_readDepth; }
    ~CReadDepth() { --t_readDepth; }
    // The constructor has already counted the current read, so exactly kT7MaxNesting nested reads
    // pass and the next one is refused.
    bool TooDeep() const { return t_readDepth > kT7MaxNesting; }
};

// The leading-number rule in 64 bits, saturating.
int64_t LeadingInt64(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulated as a negative number so that INT64_MIN needs no special case.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // Tests before multiplying, since signed overflow is undefined. At -922337203685477580 a
        // digit 8 still fits and gives INT64_MIN, while a 9 saturates. Once saturated, further
        // digits leave the value there.
        if (value < (INT64_MIN + digit) / 10) {
            value = INT64_MIN;
        } else {
            value = value * 10 - digit;
        }
    }
    if (negative) return value;
    // INT64_MIN has no positive counterpart, so an unsigned 9223372036854775808 or more becomes
    // INT64_MAX.
    return value == INT64_MIN ? INT64_MAX : -value;
}

// Up to three numbers split at blank, "," and ";"; empty fields do not count.
void ReadTriple(const CBasicString& text, int32_t (&out)[3]) {
    // Works on a copy because setting delimiters and taking tokens change the string. "10, 20"
    // gives 10, 20, 0.
    CBasicString value(text);
    value.SetDelimiters(" ,;");
    value.SetTokenPosition(0);
    CBasicString token;
    for (int i = 0; i < 3; ++i) out[i] = value.NextToken(token) == 0 ? T7LeadingInt(token.CStr()) : 0;
}

using t7tagtext::FindTag;

}  // namespace

void T7WriteIndent(CBasicString& out, int count, char c) {
    if (count <= 0) return;
    char buffer[64];
    std::memset(buffer, c, sizeof buffer);
    // Written in blocks of up to 64 characters: a count of 150 goes out as 64, 64 and 22.
    while (count > 0) {
        const int n = count < static_cast<int>(sizeof buffer) ? count : static_cast<int>(sizeof buffer);
        out.Append(buffer, 0, n);
        count -= n;
    }
}

bool T7ValueIsBalanced(const char* value, int length) {
    int depth = 0;
    for (int i = 0; i < length; ++i) {
        if (value[i] == '{') {
            ++depth;
        } else if (value[i] == '}') {
            // A final depth of 0 is not enough: "}{" also ends at 0, but its first brace would
            // close the tag too early.
            if (--depth < 0) return false;
        }
    }
    return depth == 0;
}

bool T7ValueIsBalanced(const char* value) {
    return value == nullptr || T7ValueIsBalanced(value, static_cast<int>(std::strlen(value)));
}

CStatus T7CheckValue(const char* value, const char* what) {
    if (T7ValueIsBalanced(value)) return CStatus(0);
    return CStatus(2, "unbalanced brackets in value of %s", what != nullptr ? what : "");
}

void T7SetWriteUsageQuery(T7WriteUsageQuery query) { g_writeUsageQuery.store(query); }

// The outputs are emptied before `pos` is checked, so nothing of an earlier object remains after a
// failure. After an error in the middle, the tags read up to there stay in the map.
CStatus T7TokenizeObject(const CBasicString& text, int& pos, CBasicString& type, mp2map& tags, mp2list* order) {
    tags.DeleteTree(tags.GetRoot());
    if (order != nullptr) order->RemoveAll();
    type = "";
    const char* s = text.CStr();
    if (pos < 0 || pos > text.Length()) return CStatus(7, "invalid starting pos=%d", pos);
    CBasicString tag;
    return Tokenize(
        s, text.Length(), pos, [&](Span span) { type.Assign(s, span.begin, span.end - span.begin); },
        [&](Span tagSpan, Span valueSpan) {
            tag.Assign(s, tagSpan.begin, tagSpan.end - tagSpan.begin);
            // A repeated tag overwrites its earlier value, so the last one counts, while its name
            // is added to `order` each time.
            tags[tag].Assign(s, valueSpan.begin, valueSpan.end - valueSpan.begin);
            if (order != nullptr) order->Add(tag);
        });
}

// On success the caller owns `object`; on any failure it is null. A "dynType" tag is tried before
// the type in the header, which serves as the fallback when that type cannot be created.
CStatus T7ReadObject(const CBasicString& text, int& pos, CT7Obj*& object, CT7RuleSet* owner) {
    object = nullptr;
    if (pos < 0 || pos >= text.Length()) return CStatus(7, "invalid starting pos=%d", pos);
    const CReadDepth depth;
    if (depth.TooDeep()) return CStatus(2, "object nesting too deep (pos=%d)", pos);
    CBasicString type;
    mp2map tags;
    CStatus status = T7TokenizeObject(text, pos, type, tags);
    if (!status.IsOk()) return status;

    CT7Obj* created = nullptr;
    if (const CBasicString* dynType = FindTag(tags, "dynType")) created = T7CreateObject(dynType->CStr(), owner);
    if (created == nullptr) created = T7CreateObject(type.CStr(), owner);
    if (created == nullptr) return CStatus(2, "object of type '%s' does not exist", type.CStr());

    CStatus parsed = created->Parse(tags);
    if (!parsed.IsOk()) {
        // The message needs the object's type and name, so it has to be built before the delete.
        parsed.Add(2, "can't create object %s '%s'", created->GetTypeName(), created->GetName());
        delete created;
        return parsed;
    }
    object = created;
    return CStatus(0);
}

// Fills an object the caller already has and keeps owning. The header type must equal the object's
// type name; "dynType" is not consulted. The check comes after tokenizing, so `pos` in the message
// is already past the object, and a failing Parse can leave the object partly changed.
CStatus T7ReadTypedObject(const CBasicString& text, int& pos, CT7Obj* object) {
    if (pos < 0 || pos >= text.Length()) return CStatus(7, "invalid starting pos=%d", pos);
    const CReadDepth depth;
    if (depth.TooDeep()) return CStatus(2, "object nesting too deep (pos=%d)", pos);
    CBasicString type;
    mp2map tags;
    CStatus status = T7TokenizeObject(text, pos, type, tags);
    if (!status.IsOk()) return status;
    if (object == nullptr || std::strcmp(type.CStr(), object->GetTypeName()) != 0)
        return CStatus(7, "(pos=%d) type mismatch %s!=%s", pos, type.CStr(),
                       object != nullptr ? object->GetTypeName() : "");
    return object->Parse(tags);
}

CStatus CT7Obj::Parse(const mp2map& tags) {
    const CBasicString* name = FindTag(tags, "name");
    if (name == nullptr) return CStatus(2, " key 'name' not found in Object");
    CStatus renamed = Rename(name->CStr());
    if (!renamed.IsOk()) return renamed;

    const CBasicString* comment = FindTag(tags, "comment");
    if (comment == nullptr) return CStatus(2, " key 'comment' not found in Object");
    // The comment tag is required even when comments are skipped; m_comment then keeps what it
    // had.
    if (!SkipComments()) {
        m_comment = *comment;
        m_comment.Replace("|", "\r\n");
    }

    const CBasicString* value = FindTag(tags, "usage");
    // -1 stands for a missing usage, as distinct from a stored 0.
    m_usage = value != nullptr ? T7LeadingInt(value->CStr()) : -1;
    value = FindTag(tags, "lusage");
    m_lastUsage = value != nullptr ? LeadingInt64(value->CStr()) : 0;
    value = FindTag(tags, "rgb");
    if (value != nullptr) {
        ReadTriple(*value, m_rgb);
    } else {
        m_rgb[0] = m_rgb[1] = m_rgb[2] = 0;
    }
    value = FindTag(tags, "oid");
    if (value != nullptr) {
        ReadTriple(*value, m_oid);
    } else {
        m_oid[0] = m_oid[1] = m_oid[2] = 0;
    }
    value = FindTag(tags, "readOnly");
    m_readOnly = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    value = FindTag(tags, "origin");
    m_origin = value != nullptr ? value->CStr() : "";
    value = FindTag(tags, "global");
    m_global = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    return CStatus(0);
}

void CT7Obj::PrintTag(CBasicString& out, int indent, const char* tag, const char* value) {
    // Values go out unescaped; one that does not balance would corrupt the
    // text, and the places where text enters the model refuse it.
    assert(T7ValueIsBalanced(value));
    t7tagtext::PrintLine(out, indent, tag, value);
}

void CT7Obj::PrintTag(CBasicString& out, int indent, const char* tag, long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", value);
    PrintTag(out, indent, tag, buffer);
}

// With `header` 0 the type line and closing brace are left out but the tags keep their depth, so
// OpenObject can write the base tags and a derived class can add its own before the closing line.
void CT7Obj::Print(CBasicString& out, int indent, int header) const {
    if (header != 0) {
        T7WriteIndent(out, indent, '\t');
        out += GetTypeName();
        out += "{\n";
    }
    const int n = indent + 1;
    PrintTag(out, n, "name", m_name.CStr());
    char triple[48];
    if (HasCompleteOid()) {
        std::snprintf(triple, sizeof triple, "%d,%d,%d", m_oid[0], m_oid[1], m_oid[2]);
        PrintTag(out, n, "oid", triple);
    }
    if (m_rgb[0] != 0 || m_rgb[1] != 0 || m_rgb[2] != 0) {
        std::snprintf(triple, sizeof triple, "%d,%d,%d", m_rgb[0], m_rgb[1], m_rgb[2]);
        PrintTag(out, n, "rgb", triple);
    }
    PrintTag(out, n, "readOnly", m_readOnly);
    PrintTag(out, n, "origin", m_origin.CStr());
    PrintTag(out, n, "global", m_global);
    CBasicString comment(m_comment);
    // "\r\n" goes first, so that it becomes one "|" and leaves no stray "\r" behind. Parse turns
    // each "|" into "\r\n", so a lone "\n" comes back as "\r\n".
    comment.Replace("\r\n", "|");
    comment.Replace("\n", "|");
    PrintTag(out, n, "comment", comment.CStr());
    // Loaded once, so the null test and the call see the same pointer even if another thread sets
    // a new query in between.
    const T7WriteUsageQuery writesUsage = g_writeUsageQuery.load();
    if (m_pOwner != nullptr && writesUsage != nullptr && writesUsage(m_pOwner) && m_usage >= 1) {
        PrintTag(out, n, "usage", m_usage);
        PrintTag(out, n, "lusage", static_cast<long long>(m_lastUsage));
    }
    if (header != 0) {
        T7WriteIndent(out, indent, '\t');
        out += "}\n";
    }
}
