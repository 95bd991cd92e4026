#pragma once

// CMaliciousFileRecord: the details of one file named by the threat-detection
// alerts of an appliance, and MaliciousFileTable, the hash map from file key to
// record that every appliance and consolidation-group item owns. The
// collectors fill the tables; the configuration items only keep, copy and
// destroy them. A plain value type: texts empty and numbers 0 by default.

#include <cstdint>
#include <string>
#include <unordered_map>

struct CMaliciousFileRecord {
    std::string m_strKey;  // the key under which the record is stored
    std::string m_strFileName;
    int32_t m_nSeverity = 0;
    std::string m_strStartTime;
    int32_t m_nBlockedCount = 0;
    int32_t m_nDeliveredCount = 0;
    std::string m_strFileType;
    int32_t m_nFilePolicy = 0;
    std::string m_strFirstOccurrence;
    std::string m_strOriginalUrl;
    std::string m_strOrigin;
};

using MaliciousFileTable = std::unordered_map<std::string, CMaliciousFileRecord>;

// Stores `record` under its key; a record already stored there keeps all its
// members and adds the new blocked and delivered counts (a sum past the
// 32-bit range stays at its end).
inline void MergeMaliciousFileRecord(MaliciousFileTable& table, const CMaliciousFileRecord& record) {
    const auto stored = table.find(record.m_strKey);
    if (stored == table.end()) {
        table.emplace(record.m_strKey, record);
        return;
    }
    auto sum = [](int32_t a, int32_t b) {
        const int64_t total = static_cast<int64_t>(a) + b;
        return static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total < INT32_MIN ? INT32_MIN : total);
    };
    stored->second.m_nBlockedCount = sum(stored->second.m_nBlockedCount, record.m_nBlockedCount);
    stored->second.m_nDeliveredCount = sum(stored->second.m_nDeliveredCount, record.m_nDeliveredCount);
}
