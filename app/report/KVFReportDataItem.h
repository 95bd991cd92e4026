#pragma once

// CKVFReportDataItem: a statistics row, made from one line of a firewall's
// reply or from a line that a renderer builds. The row keeps the line as its
// text and reads its name, id, number and counters from it with one of the
// parsers below; which parser fits depends on who made the line.
//
// Field rules shared by all parsers: fields are cut at the parser's
// separators and empty fields are skipped, so fields are counted among the
// non-empty ones. Fields of the form "a|b" or "a-b" are cut once more into
// sub-fields at the parser's inner separators. A number is the signed 64-bit
// value of the field's leading decimal digits (after optional blanks and
// sign; no digits gives 0; beyond the range saturates); the id and the number
// keep only their low 32 bits. A field or sub-field the line lacks gives 0,
// or the empty name. Every parser sets the IP-address flag from the name.
//
// Used by one thread at a time.

#include "report/ReportDataItem.h"

#include <cstddef>
#include <string_view>

// The first three '|' fields of a row text as the tokenizer cuts them (empty
// ones left out, each read up to a zero byte), viewed in place: the text
// must outlive them.
struct CRowFields {
    std::string_view field[3];
    size_t count = 0;

    explicit CRowFields(std::string_view text);
    bool empty() const { return count == 0; }
};

class CKVFReportDataItem : public CReportDataItem {
public:
    CKVFReportDataItem() = default;
    CKVFReportDataItem(const CKVFReportDataItem&) = default;
    // A copy of `other` that reads its text and name from `text` and `name`,
    // terminated copies of other's that must outlive this row (a later change
    // of either makes a copy of its own).
    CKVFReportDataItem(const CKVFReportDataItem& other, const char* text, const char* name);

    // "name|counter1|counter2".
    void SetText(CBasicString text) override;
    // "x;name;counter1;counter2".
    void ParseNameValues(CBasicString text);
    // "x;id|name;counter1-counter3;counter2-counter4".
    void ParseIdNameRanges(CBasicString text);
    // "x;id|name;counter1-x;counter2-x".
    void ParseIdNameValues(CBasicString text);
    // "number;name;counter1-x;counter2-x".
    void ParseNumberNameValues(CBasicString text);
    // "x;id|name;number;counter1-counter3;counter2-counter4".
    void ParseIdNameNumberRanges(CBasicString text);
    // The same format as ParseIdNameValues.
    void ParseIdNameValues2(CBasicString text);

    // Same class, same id, and the same name byte for byte.
    bool IsSameKey(const CReportDataItem* other) const override;
    // Larger counter 1 first; counter 1 of a row of any class counts.
    bool IsLess(const CReportDataItem* other) const override;
    // Adds the other row's counters 1 and 2 and rewrites the text as
    // "name|counter1|counter2". Counters 3 and 4 and the id stay.
    void Merge(const CReportDataItem* other) override;
    std::optional<std::size_t> KeyHash() const override;

    CBasicString GetText() const { return m_strText; }
    // The text without a copy.
    const CBasicString& Text() const { return m_strText; }
    CBasicString GetName() const { return m_strName; }
    // The name without a copy.
    const CBasicString& Name() const { return m_strName; }
    int GetId() const { return m_nId; }
    int GetNumber() const { return m_nNumber; }
    // Whether the name is an IPv4 or IPv6 address literal.
    bool IsNameIpAddress() const { return m_bIpAddress; }

private:
    void SetName(const CBasicString* field);

    CBasicString m_strText;
    int m_nId = 0;
    CBasicString m_strName;
    int m_nNumber = 0;
    bool m_bIpAddress = false;
};
