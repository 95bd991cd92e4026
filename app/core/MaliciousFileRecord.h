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
