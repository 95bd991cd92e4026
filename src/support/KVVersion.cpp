#include "support/KVVersion.h"

#include <climits>

namespace {

// atoi's reading (leading white space, an optional sign, the digits up to the
// first other character, no digits give 0), but a field beyond the int range
// saturates instead of being undefined: an appliance's text decides it.
int LeadingInt(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) return value > static_cast<long long>(INT_MAX) ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

CKVVersion::CKVVersion(int major, int minor, int release, int build) { Set(major, minor, release, build); }

void CKVVersion::Set(int major, int minor, int release, int build) {
    m_field[0] = major;
    m_field[1] = minor;
    m_field[2] = release;
    m_field[3] = build;
}

int CKVVersion::Compare(const CKVVersion& other) const {
    for (int i = 0; i < 4; ++i) {
        if (m_field[i] < other.m_field[i]) return -1;
        if (m_field[i] > other.m_field[i]) return 1;
    }
    return 0;
}

void CKVVersion::Parse(const char* text, const char* delimiters) {
    Set(0, 0, 0, 0);
    if (text == nullptr) return;
    CBasicString source(text);
    source.SetDelimiters(delimiters);
    CBasicString token;
    for (int i = 0; i < 4 && source.NextToken(token, true) == 0; ++i) {
        m_field[i] = LeadingInt(token.CStr());
    }
}

CBasicString CKVVersion::ToString() const {
    return CBasicString("%d.%d.%d.%d", m_field[0], m_field[1], m_field[2], m_field[3]);
}
