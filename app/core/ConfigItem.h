#pragma once

// CConfigItem: the base of every configuration item (type code, category,
// description, id text, use count).
//
// Use counts: every reference that another item holds on an item (a document's
// layout, server, deliveries and sources, a source's report data items, a
// group's members) is counted once in the referred item, so that the window
// can refuse to delete an item that is still used. Nothing is deleted when a
// count reaches 0.
//
// Items are always handled through their own class: the base has no virtual
// operations, and its destructor is protected so that nothing deletes an item
// through a base pointer. Not thread-safe; see Configuration.h.

#include "mp2string/mp2string.h"

#include <cstdint>
#include <utility>

// Type codes of the item kinds.
enum EConfigItemType : int32_t {
    kConfigTypeDocument = 0,
    kConfigTypeAppliance = 1,
    kConfigTypeCustomization = 2,
    kConfigTypeReport = 3,
    kConfigTypeDelivery = 4,
    kConfigTypeConsolidation = 5,
    kConfigTypeADServer = 6,
};

class CConfigItem {
public:
    explicit CConfigItem(int32_t typeCode) : m_nTypeCode(typeCode) {}
    CConfigItem& operator=(const CConfigItem&) = delete;

    int32_t GetTypeCode() const { return m_nTypeCode; }
    int32_t GetCategory() const { return m_nCategory; }
    void SetCategory(int32_t category) { m_nCategory = category; }

    CBasicString GetDescription() const { return m_strDescription; }
    void SetDescription(CBasicString description) { m_strDescription = std::move(description); }
    CBasicString GetId() const { return m_strId; }
    void SetId(CBasicString id) { m_strId = std::move(id); }

    int32_t GetUseCount() const { return m_nUseCount; }
    void IncrementUseCount() { ++m_nUseCount; }
    void DecrementUseCount() { --m_nUseCount; }

protected:
    // A copy is not referred to by anything yet: its use count is 0.
    CConfigItem(const CConfigItem& other)
        : m_nTypeCode(other.m_nTypeCode),
          m_nCategory(other.m_nCategory),
          m_strDescription(other.m_strDescription),
          m_strId(other.m_strId) {}
    ~CConfigItem() = default;

private:
    int32_t m_nTypeCode;
    int32_t m_nCategory = 0;
    CBasicString m_strDescription;
    CBasicString m_strId;
    int32_t m_nUseCount = 0;
};

// Counting helpers for the holders of references; a null item counts nothing.
inline void CountUse(CConfigItem* item) {
    if (item != nullptr) item->IncrementUseCount();
}
inline void ReleaseUse(CConfigItem* item) {
    if (item != nullptr) item->DecrementUseCount();
}
