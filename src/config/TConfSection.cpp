/*
 * Parses the entry lines of a section into its map and flags those that differ from the other
 * layer. ParseEntries tests a line as a reference annotation, a multi-line block, a bracketed key
 * and a plain key, in that order, and the first form that fits takes it. Values are stored through
 * SetEntry, so a later line with the same key replaces the earlier one. FindEntry and GetValue
 * rely on the "key[index]" spelling that IndexedKey produces for both storing and lookup.
 */
#include <climits>
#include <cstdlib>

#include "config/LineReader.h"
#include "config/TConf.h"
#include "mp2iolib/PassStream.h"

namespace {

constexpr const char* kLineSpace = " \t\r\n";
constexpr const char* kBlanks = " \t";
constexpr const char* kBlockStart = "-----BEGIN ";
constexpr int kBlockStartLength = 11;
constexpr const char* kBlockEnd = "-----END ";

// The decimal number at the start of `text` as atoi reads it, kept inside
// the int range.
int LeadingInt(const char* text) {
    // Conversion stops at the first character that is not part of the number, so "7]" gives 7, and
    // text without a leading number, such as "x]", gives 0.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// "%d,%d,%d" as sscanf reads it: numbers up to the first mismatch, the
// others 0; values kept inside the int range.
void ReadNumberTriple(const char* text, int32_t* numbers) {
    // Zeroed first because the loop below may return early: "5,7" gives 5, 7, 0 and "1,x,3" gives
    // 1, 0, 0.
    for (int i = 0; i < 3; ++i) numbers[i] = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*text != ',') return;
            ++text;
        }
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text) return;
        numbers[i] = value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int32_t>(value));
        text = end;
    }
}

CBasicString IndexedKey(const CBasicString& key, int index) { return CBasicString("%s[%d]", key.CStr(), index); }

// The first `count` parts of `text` split at any of `delimiters` (runs count
// as one); missing parts are empty.
void SplitInto(CBasicString text, const char* delimiters, CBasicString* parts, int count) {
    // `text` is a copy, so setting delimiters and moving the token position leave the caller's
    // string alone.
    text.SetDelimiters(delimiters);
    text.SetTokenPosition(0);
    for (int i = 0; i < count; ++i) {
        parts[i].Empty();
        // Parts after the first missing one are not touched, so the caller passes fresh, empty
        // strings.
        if (text.NextToken(parts[i], false) != 0) break;
    }
}

}  // namespace

TConfSection::TConfSection(const TConfSection& other)
    : m_pOwner(other.m_pOwner), m_name(other.m_name), m_entries(other.m_entries) {
    AdoptEntries();
}

TConfSection& TConfSection::operator=(const TConfSection& other) {
    if (this == &other) return *this;
    m_pOwner = other.m_pOwner;
    m_name = other.m_name;
    m_entries = other.m_entries;
    AdoptEntries();
    return *this;
}

// Needed after every copy of the map, since copied entries still point at the section they came
// from. The section's own m_pOwner is not changed here; TConf sets it when a whole tree is copied.
void TConfSection::AdoptEntries() {
    for (TConfEntryMapNode* node = m_entries.First(); node != nullptr; node = m_entries.Next(node)) {
        node->GetValue().m_pOwner = this;
    }
}

TConfEntry* TConfSection::FindEntry(const char* key, int index) const {
    const CBasicString bare(key != nullptr ? key : "");
    // FindEntry("port", 0) tries "port[0]" and then "port", while index 2 accepts only "port[2]".
    // The key is not lowered here, but ParseEntries stores keys in lower case, so callers must
    // pass it that way.
    if (TConfEntryMapNode* node = m_entries.Find(IndexedKey(bare, index))) return &node->GetValue();
    if (index != 0) return nullptr;
    TConfEntryMapNode* node = m_entries.Find(bare);
    return node != nullptr ? &node->GetValue() : nullptr;
}

CStatus TConfSection::GetValue(const char* key, int index, CBasicString& value) const {
    const TConfEntry* entry = FindEntry(key, index);
    if (entry == nullptr) {
        value.Empty();
        return CStatus(6);
    }
    value = entry->m_value;
    return CStatus(0);
}

TConfEntry* TConfSection::SetEntry(const CBasicString& key, const CBasicString& value, const CBasicString& comment,
                                   int differs, int listFlag, int blockFlag) {
    TConfEntryMapNode* node = m_entries.Insert(key);
    if (node == nullptr) return nullptr;
    TConfEntry& entry = node->GetValue();
    entry.m_pOwner = this;
    entry.m_key = key;
    entry.m_value = value;
    entry.m_comment = comment;
    entry.m_differs = differs;
    entry.m_listFlag = listFlag;
    entry.m_blockFlag = blockFlag;
    return &entry;
}

CStatus TConfSection::ParseEntries(CMP2InStream* input, CBasicString& line, TConfSection* counterpart) {
    if (counterpart == nullptr && m_pOwner != nullptr) counterpart = m_pOwner->OtherLayerSection(this);
    // The line stream takes nothing beyond the current line out of a buffered
    // input, so the caller can go on reading there.
    CMP2LineStream reader;
    (void)reader.Attach(input);

    // 0 when the other layer holds `key` with this value, else 1.
    auto differs = [counterpart](const CBasicString& key, const CBasicString& value) {
        if (counterpart == nullptr) return 1;
        // The key must match exactly, without the fallback of FindEntry: a value that moved from
        // "port" to "port[0]" counts as different.
        const TConfEntryMapNode* node = counterpart->m_entries.Find(key);
        return node != nullptr && node->GetValue().m_value == value ? 0 : 1;
    };

    for (;;) {
        CStatus status = ReadWholeLine(reader, line);
        if (status.Code() == 15) {
            line.Empty();
            return CStatus(0);
        }
        if (!status.IsOk()) return status;

        // Trims a copy, because `line` must still hold the stopping line when control returns to
        // the caller.
        CBasicString text(line);
        text.Trim(kLineSpace);
        if (text.IsEmpty() || text.CStr()[0] == '#') continue;
        if (text == "." || text.CStr()[0] == '[') return CStatus(0);
        const int equals = text.Find("=");
        if (equals < 0) continue;

        CBasicString key = text.Left(equals);
        key.Trim(kBlanks);
        key.ToLower();
        CBasicString value;
        CBasicString comment;
        // The first "#" after the "=" starts the comment, so a value cannot contain that
        // character: "a = b#c" stores "b" with the comment "c".
        const int hash = text.Find("#", equals + 1);
        if (hash >= 0) {
            value = text.Mid(equals + 1, hash - equals - 1);
            comment = text.Mid(hash + 1);
            comment.Trim(kBlanks);
            // The two characters backslash and "r" or "n" in the file stand for a real CR or LF,
            // which a one-line comment could not hold otherwise.
            comment.Replace("\\r", "\r");
            comment.Replace("\\n", "\n");
        } else {
            value = text.Mid(equals + 1);
        }
        value.Trim(kBlanks);

        // Reference annotation: changes the reference fields of one entry only.
        const int ref = key.Find(".ref", 1);
        if (ref > 0) {
            TConfEntry* target = nullptr;
            const char kind = key.CStr()[ref + 4];
            if (kind == 'd' || kind == 'a') {
                TConfEntryMapNode* node = m_entries.Insert(key);
                if (node != nullptr) {
                    target = &node->GetValue();
                    target->m_pOwner = this;
                    target->m_key = key;
                    target->m_listFlag = kind == 'd' ? 1 : 0;
                }
            } else {
                target = FindEntry(key.Left(key.Length() - 4).CStr(), 0);
            }
            // A plain ".ref" line has to follow the entry it describes; when that entry does not
            // exist yet, the line is dropped.
            if (target == nullptr) continue;
            CBasicString parts[3];
            SplitInto(value, kLineSpace, parts, 3);
            target->m_refText1 = parts[0];
            target->m_refText2 = parts[1];
            // A value of "x y 4,5" gives the texts "x" and "y" and the numbers 4, 5, 0. The
            // entry's m_differs stays as it was, so a changed reference alone does not flag it.
            ReadNumberTriple(parts[2].CStr(), target->m_refNumbers);
            continue;
        }

        // Multi-line block up to the matching "-----END " line.
        if (value.Compare(kBlockStart, 0, kBlockStartLength) == 0) {
            // "-----BEGIN RSA KEY-----" leaves "RSA KEY" as the tag that the end line must
            // contain.
            CBasicString tag = value.Mid(kBlockStartLength);
            const int dash = tag.Find("-");
            if (dash >= 0) tag = tag.Left(dash);
            value.Trim(" \r\n");
            // The start line and each following line are stored with a single LF, so a file that
            // changes only between LF and CR LF does not make the block differ.
            value += "\n";
            CBasicString blockLine;
            // Lines in here are taken as they are: "#", "[" and "=" have no special meaning until
            // the end line. The entry is stored only after that line, so an unterminated block
            // leaves none.
            for (;;) {
                status = ReadWholeLine(reader, blockLine);
                if (status.Code() == 15) return CStatus(2, "Unterminated -----BEGIN");
                if (!status.IsOk()) return status;
                blockLine.Trim("\r\n");
                value += blockLine;
                value += "\n";
                // The copy lets an indented end line be recognised while the stored value keeps
                // its indentation.
                CBasicString start(blockLine);
                start.TrimLeft(kLineSpace);
                if (start.Compare(kBlockEnd, 0, 9) == 0 && start.Find(tag.CStr()) >= 0) break;
            }
            if (SetEntry(key, value, comment, differs(key, value), 0, 1) == nullptr) return CStatus(4);
            continue;
        }

        const int bracket = key.Find("[", 1);
        if (bracket > 0) {
            CBasicString base = key.Left(bracket);
            // Blanks before the bracket are dropped, so "port [7]" and "port[7]" are the same
            // entry.
            base.Trim(kBlanks);
            const int close = key.Find("]", bracket + 1);
            CBasicString inside = close >= 0 ? key.Mid(bracket + 1, close - bracket - 1) : CBasicString();
            inside.Trim(kLineSpace);
            if (close >= 0 && inside.IsEmpty()) {
                // "list[] = a b c": one entry per element.
                CBasicString elements(value);
                elements.SetDelimiters(kBlanks);
                elements.SetTokenPosition(0);
                CBasicString element;
                // "port[] = 80 443" stores "port[0]" as "80" and "port[1]" as "443"; an empty list
                // stores nothing. A second, shorter list for the same key overwrites only the
                // leading elements, and the rest of the first list remains.
                for (int i = 0; elements.NextToken(element, false) == 0; ++i) {
                    const CBasicString indexed = IndexedKey(base, i);
                    if (SetEntry(indexed, element, comment, differs(indexed, element), 1, 0) == nullptr) {
                        return CStatus(4);
                    }
                }
            } else {
                // The number is rewritten in plain form, so "k[ 07 ]" becomes "k[7]". An index
                // that is not a number becomes 0.
                const CBasicString indexed = IndexedKey(base, LeadingInt(key.CStr() + bracket + 1));
                if (SetEntry(indexed, value, comment, differs(indexed, value), 0, 0) == nullptr) return CStatus(4);
            }
            continue;
        }

        if (SetEntry(key, value, comment, differs(key, value), 0, 0) == nullptr) return CStatus(4);
    }
}
