#pragma once

// CKVVersion: a four-part version number (major first), such as an appliance's
// firmware version. Compared field by field as signed integers.

#include "mp2string/mp2string.h"

class CKVVersion {
public:
    CKVVersion() = default;
    CKVVersion(int major, int minor, int release, int build);
    virtual ~CKVVersion() = default;
    CKVVersion(const CKVVersion&) = default;
    CKVVersion& operator=(const CKVVersion&) = default;

    void Set(int major, int minor, int release, int build);
    // -1 when this version is lower, 1 when higher, 0 when equal.
    int Compare(const CKVVersion& other) const;
    // Four fields split at any character of `delimiters`; empty or missing
    // fields count as 0, fields after the fourth are ignored. Null gives 0.0.0.0.
    // Each field is read as atoi reads it, except that a number beyond the
    // int range saturates at INT_MAX or INT_MIN (so it still compares as the
    // highest or lowest version).
    void Parse(const char* text, const char* delimiters);

    int Field(int index) const { return m_field[index]; }
    CBasicString ToString() const;

private:
    int m_field[4] = {0, 0, 0, 0};
};
