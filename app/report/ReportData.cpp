/*
 * Stores the rows of a sub-report and merges those with equal keys, using a hash index that is
 * brought up to date only when MergeItem needs it. The index holds raw pointers to rows owned by
 * the list, so operations that remove, reorder or hand out rows mark it invalid, and the next
 * MergeItem rebuilds it. Rows whose class gives no hash force a plain walk over the list instead.
 * The database and rules table setters keep the larger candidate.
 */
#include "report/ReportData.h"

#include "report/IPSRulesTable.h"
#include "transobj7/AppDB.h"

#include <iterator>

CReportData::CReportData(int typeCode) : m_nTypeCode(typeCode) {}

void CReportData::AddItem(Row row) {
    // Not indexed yet: the caller may still be filling the row in.
    if (row != nullptr) m_items.push_back(std::move(row));
}

// Has to be called in list order: a bucket's first row and then its further rows are tried in that
// order, which is how MergeItem finds the earliest match.
void CReportData::IndexRow(CReportDataItem* row) {
    if (const std::optional<std::size_t> hash = row->KeyHash()) {
        Bucket& bucket = m_index.buckets[*hash];
        if (bucket.first == nullptr) {
            bucket.first = row;
        } else {
            bucket.more.push_back(row);
        }
    } else {
        ++m_index.unhashedRows;
    }
    ++m_index.indexedRows;
}

void CReportData::UpdateIndex() {
    if (!m_index.valid) {
        m_index.buckets.clear();
        m_index.indexedRows = 0;
        m_index.unhashedRows = 0;
        m_index.buckets.reserve(m_items.size());
        m_index.valid = true;
    }
    if (m_index.indexedRows == m_items.size()) return;
    auto it = m_items.end();
    // While the index is valid the list only grows at its end, so the rows not yet indexed are the
    // last ones: with 5 rows and 3 indexed, this steps back 2.
    std::advance(it, -static_cast<std::ptrdiff_t>(m_items.size() - m_index.indexedRows));
    for (; it != m_items.end(); ++it) IndexRow(it->get());
}

void CReportData::MergeItem(Row row) {
    if (row == nullptr) return;
    UpdateIndex();
    const std::optional<std::size_t> hash = row->KeyHash();
    CReportDataItem* match = nullptr;
    // Rows with the same key must give the same hash for this shortcut to work. A single unhashed
    // row in the list rules it out, because that row could be the earliest match and is in no
    // bucket.
    if (hash && m_index.unhashedRows == 0) {
        const auto bucket = m_index.buckets.find(*hash);
        if (bucket != m_index.buckets.end()) {
            if (bucket->second.first->IsSameKey(row.get())) {
                match = bucket->second.first;
            } else {
                for (CReportDataItem* candidate : bucket->second.more) {
                    if (candidate->IsSameKey(row.get())) {
                        match = candidate;
                        break;
                    }
                }
            }
        }
    } else {
        for (const Row& candidate : m_items) {
            if (candidate->IsSameKey(row.get())) {
                match = candidate.get();
                break;
            }
        }
    }
    if (match != nullptr) {
        // If merging changes the key, the row sits in the bucket of its old hash and later lookups
        // would miss it, so the index is dropped.
        const std::optional<std::size_t> before = match->KeyHash();
        match->Merge(row.get());
        if (match->KeyHash() != before) InvalidateIndex();
        return;
    }
    m_items.push_back(std::move(row));
    // The pointer is read back from the list because the move has emptied `row`.
    IndexRow(m_items.back().get());
}

void CReportData::Clear() {
    m_items.clear();
    InvalidateIndex();
}

CReportData::RowList CReportData::GetItems() const {
    // The caller may change rows through the copy.
    InvalidateIndex();
    return m_items;
}

// The list is const but its rows are not, so a caller can still change their keys. Calling this
// between MergeItem calls makes each of them rebuild the whole index.
const CReportData::RowList& CReportData::Items() const {
    InvalidateIndex();
    return m_items;
}

void CReportData::Sort() {
    m_items.sort([](const Row& a, const Row& b) { return a->IsLess(b.get()); });
    InvalidateIndex();
}

// Compares each row with all later ones, so the cost grows with the square of the row count. Keys
// A, B, A, B leave A, B in their first positions.
void CReportData::MergeEqualRowsOneByOne(bool& merged) {
    for (auto earlier = m_items.begin(); earlier != m_items.end(); ++earlier) {
        for (auto later = std::next(earlier); later != m_items.end();) {
            if ((*later)->IsSameKey(earlier->get())) {
                (*earlier)->Merge(later->get());
                later = m_items.erase(later);
                merged = true;
            } else {
                ++later;
            }
        }
    }
}

void CReportData::MergeEqualRows() {
    // Comes before any erasing, so that the index is not used again with pointers to dropped rows.
    InvalidateIndex();
    bool hashable = true;
    for (const Row& row : m_items) hashable = hashable && row->KeyHash().has_value();

    bool merged = false;
    if (!hashable) {
        MergeEqualRowsOneByOne(merged);
    } else {
        // A row meets only the earlier kept rows of its hash, in order: the
        // first that shares its key takes it, as in the row-by-row walk.
        std::unordered_map<std::size_t, std::vector<CReportDataItem*>> kept;
        for (auto it = m_items.begin(); it != m_items.end();) {
            std::vector<CReportDataItem*>& bucket = kept[*(*it)->KeyHash()];
            CReportDataItem* target = nullptr;
            for (CReportDataItem* earlier : bucket) {
                if ((*it)->IsSameKey(earlier)) {
                    target = earlier;
                    break;
                }
            }
            if (target != nullptr) {
                // The merge reads the later row, so it has to come before the erase, which may
                // destroy that row.
                target->Merge(it->get());
                it = m_items.erase(it);
                merged = true;
            } else {
                bucket.push_back(it->get());
                ++it;
            }
        }
    }
    if (!merged) return;
    for (const Row& row : m_items) {
        // One row of another kind is enough to sort the whole list. The loop must end after Sort,
        // which reorders the list being walked.
        if (row->GetKind() != 3) {
            Sort();
            return;
        }
    }
}

// Overwrites the database and rules table even with a smaller or null one, unlike their setters. A
// new field has to be added here by hand.
void CReportData::CopyAttributes(const CReportData& other) {
    m_nTypeCode = other.m_nTypeCode;
    m_nKind = other.m_nKind;
    m_heading = other.m_heading;
    m_strSecondText = other.m_strSecondText;
    m_fromTime = other.m_fromTime;
    m_toTime = other.m_toTime;
    m_bAnonymize = other.m_bAnonymize;
    m_nEntryCount = other.m_nEntryCount;
    m_pApplicationDatabase = other.m_pApplicationDatabase;
    m_nApplicationDatabaseTimeStamp = other.m_nApplicationDatabaseTimeStamp;
    m_pIpsRulesTable = other.m_pIpsRulesTable;
    m_nIpsRulesTimeStamp = other.m_nIpsRulesTimeStamp;
    m_nIconSerial = other.m_nIconSerial;
    m_bNotSupported = other.m_bNotSupported;
    m_pMaliciousFiles = other.m_pMaliciousFiles;
}

void CReportData::SetApplicationDatabase(std::shared_ptr<CT7AppDB> database, int64_t timeStamp) {
    if (database == nullptr) return;
    // Only the size decides, not the time stamp: against a held database of 300, one of 300 is
    // refused and one of 301 is taken together with its stamp.
    if (m_pApplicationDatabase == nullptr || m_pApplicationDatabase->Count() < database->Count()) {
        m_pApplicationDatabase = std::move(database);
        m_nApplicationDatabaseTimeStamp = timeStamp;
    }
}

void CReportData::SetIpsRulesTable(std::shared_ptr<IPSRulesTable> table, int64_t timeStamp) {
    if (table == nullptr) return;
    if (m_pIpsRulesTable == nullptr || m_pIpsRulesTable->RowCount() < table->RowCount()) {
        m_pIpsRulesTable = std::move(table);
        m_nIpsRulesTimeStamp = timeStamp;
    }
}
