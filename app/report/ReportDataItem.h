#pragma once

// CReportDataItem: one row of a sub-report (CReportData). Every row carries
// four signed 64-bit counters and a kind; the classes below it say how a row
// takes its text, whether another row has the same key, how rows order and
// how a row takes in another one of the same key.
//
// Rows are shared through std::shared_ptr and used by one report job's thread
// at a time; nothing here is locked.

#include "mp2string/mp2string.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class CReportDataItem {
public:
    CReportDataItem() = default;
    CReportDataItem(const CReportDataItem&) = default;
    CReportDataItem& operator=(const CReportDataItem&) = default;
    virtual ~CReportDataItem() = default;

    virtual void SetText(CBasicString text) = 0;
    // Whether `other` has this row's key; false for null.
    virtual bool IsSameKey(const CReportDataItem* other) const = 0;
    // Whether this row comes before `other`; false for null.
    virtual bool IsLess(const CReportDataItem* other) const = 0;
    // Takes the values of a row of the same key into this one.
    virtual void Merge(const CReportDataItem* other) = 0;

    // A hash of the key, for the merge index of CReportData: two rows for
    // which IsSameKey holds must give the same hash. A class that cannot
    // promise that returns nothing, and its sub-reports are searched row by
    // row. A class that redefines IsSameKey must redefine this too.
    virtual std::optional<std::size_t> KeyHash() const { return std::nullopt; }

    void SetKind(int kind) { m_nKind = kind; }
    int GetKind() const { return m_nKind; }
    void SetCounter1(int64_t value) { m_nCounter1 = value; }
    int64_t GetCounter1() const { return m_nCounter1; }
    void SetCounter2(int64_t value) { m_nCounter2 = value; }
    int64_t GetCounter2() const { return m_nCounter2; }
    void SetCounter3(int64_t value) { m_nCounter3 = value; }
    int64_t GetCounter3() const { return m_nCounter3; }
    void SetCounter4(int64_t value) { m_nCounter4 = value; }
    int64_t GetCounter4() const { return m_nCounter4; }

protected:
    // Mixes `value` into `seed` (the boost::hash_combine recipe).
    static std::size_t CombineHash(std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }

    int64_t m_nCounter1 = 0;
    int64_t m_nCounter2 = 0;
    int64_t m_nCounter3 = 0;
    int64_t m_nCounter4 = 0;
    int m_nKind = 0;
};
