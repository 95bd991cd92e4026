#include "mp2string/mp2string.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

char* Reallocate(char* buffer, size_t size) {
    char* p = static_cast<char*>(std::realloc(buffer, size));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

bool InDelimiterSet(const char* set, char c) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// A source that lies inside our own buffer would be freed or overwritten
// by the reallocation; such sources are copied out first.
bool Overlaps(const char* p, const char* buffer, size_t size) {
    return p >= buffer && p < buffer + size;
}

}  // namespace

CBasicString::CBasicString(const char* text) {
    Reset();
    Assign(text);
}

CBasicString::CBasicString(const CBasicString& other) {
    Reset();
    Assign(other.m_pText, 0, other.m_length);
}

CBasicString::CBasicString(CBasicString&& other) noexcept
    : m_pText(other.m_pText),
      m_pDelimiters(other.m_pDelimiters),
      m_tokenPosition(other.m_tokenPosition),
      m_length(other.m_length),
      m_capacity(other.m_capacity),
      m_allocated(other.m_allocated) {
    other.m_pDelimiters = nullptr;
    other.Reset();
    // The lender may go before the moved-to string does.
    if (IsBorrowed()) {
        try {
            Own();
        } catch (const std::bad_alloc&) {
            Reset();
        }
    }
}

CBasicString::CBasicString(const char* format, va_list args) {
    Reset();
    FormatV(format, args);
}

void CBasicString::Own() {
    if (!IsBorrowed()) return;
    Reserve(m_length, m_length);
    m_pText[m_length] = '\0';
}

void CBasicString::Release() {
    std::free(m_pDelimiters);
    if (m_allocated != 0) std::free(m_pText);
}

CBasicString& CBasicString::operator=(const CBasicString& other) {
    if (this != &other) Assign(other.m_pText, 0, other.m_length);
    return *this;
}

CBasicString& CBasicString::operator=(CBasicString&& other) noexcept {
    if (this != &other && (IsBorrowed() || other.IsBorrowed())) {
        // No borrowed text changes hands: a copy instead.
        try {
            Assign(other.m_pText, 0, other.m_length);
        } catch (const std::bad_alloc&) {
            Empty();
        }
    } else if (this != &other) {
        std::swap(m_pText, other.m_pText);
        std::swap(m_length, other.m_length);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_allocated, other.m_allocated);
    }
    return *this;
}

CBasicString& CBasicString::operator=(const char* text) {
    if (text == nullptr) {
        Empty();
    } else if (text != m_pText) {
        Assign(text);
    }
    return *this;
}

void CBasicString::Empty() {
    if (m_allocated != 0) std::free(m_pText);
    Reset();
}

void CBasicString::Reserve(int newLength, int keep) {
    if (!(newLength < m_capacity && m_capacity < newLength + kGrowStep)) {
        m_capacity = newLength + kGrowStep;
    }
    size_t needed = static_cast<size_t>(m_capacity);
    if (m_allocated == 0) {
        char* p = Reallocate(nullptr, needed);
        std::memcpy(p, m_pText, static_cast<size_t>(keep));
        m_pText = p;
        m_allocated = static_cast<unsigned>(needed);
    } else if (needed > m_allocated) {
        // Geometric growth keeps repeated appends linear.
        const size_t grown = static_cast<size_t>(m_allocated) + m_allocated / 2;
        m_allocated = static_cast<unsigned>(needed > grown ? needed : grown);
        m_pText = Reallocate(m_pText, m_allocated);
    } else if (m_allocated > 256 && needed * 4 < m_allocated) {
        m_allocated = static_cast<unsigned>(needed);
        m_pText = Reallocate(m_pText, m_allocated);
    }
}

char* CBasicString::AssignOther(const char* text, int position, int length) {
    if (text == nullptr) text = "";
    if (position < 0) position = 0;
    const char* src = text + position;
    size_t n = length < 0 ? std::strlen(src) : static_cast<size_t>(length);
    // A text that fits the allocation already held (one line after another
    // read into the same string): Reserve would change only the capacity.
    if (m_allocated != 0 && n < m_allocated && !Overlaps(src, m_pText, m_allocated)) {
        const int newLength = static_cast<int>(n);
        const int capacity = newLength < m_capacity && m_capacity < newLength + kGrowStep ? m_capacity
                                                                                          : newLength + kGrowStep;
        const size_t needed = static_cast<size_t>(capacity);
        if (needed <= m_allocated && !(m_allocated > 256 && needed * 4 < m_allocated)) {
            m_capacity = capacity;
            std::memcpy(m_pText, src, n);
            m_length = newLength;
            m_pText[n] = '\0';
            return m_pText;
        }
    }
    std::string copy;
    if (Overlaps(src, m_pText, m_allocated)) {
        copy.assign(src, n);
        src = copy.data();
    }
    Reserve(static_cast<int>(n), 0);
    std::memcpy(m_pText, src, n);
    m_length = static_cast<int>(n);
    m_pText[m_length] = '\0';
    return m_pText;
}

char* CBasicString::Append(const char* text, int position, int length) {
    if (text == nullptr) text = "";
    if (position < 0) position = 0;
    const char* src = text + position;
    size_t n = length < 0 ? std::strlen(src) : static_cast<size_t>(length);
    std::string copy;
    if (Overlaps(src, m_pText, m_allocated)) {
        copy.assign(src, n);
        src = copy.data();
    }
    int oldLength = m_length;
    Reserve(oldLength + static_cast<int>(n), oldLength);
    std::memcpy(m_pText + oldLength, src, n);
    m_length = oldLength + static_cast<int>(n);
    m_pText[m_length] = '\0';
    return m_pText + oldLength;
}

CBasicString& CBasicString::operator+=(const char* text) {
    Append(text);
    return *this;
}

CBasicString CBasicString::operator+(const CBasicString& other) const {
    CBasicString result(*this);
    result.Append(other.m_pText, 0, other.m_length);
    return result;
}

CBasicString operator+(const char* text, const CBasicString& string) {
    CBasicString result(text);
    result.Append(string.CStr(), 0, string.Length());
    return result;
}

int CBasicString::Compare(const char* text, int position, int length) const {
    if (text == nullptr) text = "";
    if (length >= 0) {
        if (position < 0) position = 0;
        if (position > m_length) position = m_length;
        return std::strncmp(m_pText + position, text, static_cast<size_t>(length));
    }
    if (position >= 0) return std::strncmp(m_pText, text, static_cast<size_t>(position));
    int r = std::strcmp(m_pText, text);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool CBasicString::operator==(const CBasicString& other) const {
    return this == &other || std::strcmp(m_pText, other.m_pText) == 0;
}

bool CBasicString::operator==(const char* text) const {
    if (text == m_pText) return true;
    if (text == nullptr) return false;
    return std::strcmp(m_pText, text) == 0;
}

bool CBasicString::operator<(const CBasicString& other) const {
    return std::strcmp(m_pText, other.m_pText) < 0;  // strcmp compares unsigned bytes
}

int CBasicString::Find(const char* needle, int start) const {
    if (needle == nullptr) return -1;
    if (start < 0) start = 0;
    if (start >= m_length) return -1;
    const char* hit = std::strstr(m_pText + start, needle);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pText);
}

int CBasicString::FindOneOf(const char* set, int start) const {
    if (set == nullptr || start < 0 || start > m_length) return -1;
    const char* hit = std::strpbrk(m_pText + start, set);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pText);
}

int CBasicString::Replace(const char* search, const char* replacement) {
    if (search == nullptr || *search == '\0') return 0;
    if (replacement == nullptr) replacement = "";
    const size_t searchLength = std::strlen(search);
    const size_t replacementLength = std::strlen(replacement);

    int count = 0;
    for (const char* p = std::strstr(m_pText, search); p != nullptr; p = std::strstr(p + searchLength, search)) {
        ++count;
    }
    if (count == 0) return 0;

    const int newLength =
        m_length + (static_cast<int>(replacementLength) - static_cast<int>(searchLength)) * count;
    const size_t size = static_cast<size_t>(newLength + kGrowStep);
    char* buffer = Reallocate(nullptr, size);
    char* out = buffer;
    const char* in = m_pText;
    for (const char* p = std::strstr(in, search); p != nullptr; p = std::strstr(in, search)) {
        std::memcpy(out, in, static_cast<size_t>(p - in));
        out += p - in;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        in = p + searchLength;
    }
    std::strcpy(out, in);

    if (m_allocated != 0) std::free(m_pText);
    m_pText = buffer;
    m_length = newLength;
    m_capacity = newLength + kGrowStep;
    m_allocated = static_cast<unsigned>(size);
    return count;
}

void CBasicString::ToLower() {
    Own();
    for (int i = 0; i < m_length; ++i) {
        char c = m_pText[i];
        if (c >= 'A' && c <= 'Z') m_pText[i] = static_cast<char>(c - 'A' + 'a');
    }
}

CBasicString& CBasicString::TrimLeft(const char* set) {
    if (set == nullptr) return *this;
    int n = 0;
    while (n < m_length && InDelimiterSet(set, m_pText[n])) ++n;
    if (n > 0) {
        Own();
        std::memmove(m_pText, m_pText + n, static_cast<size_t>(m_length - n + 1));
        m_length -= n;
    }
    return *this;
}

CBasicString& CBasicString::TrimRight(const char* set) {
    if (set == nullptr) return *this;
    const int oldLength = m_length;
    while (m_length > 0 && InDelimiterSet(set, m_pText[m_length - 1])) --m_length;
    if (m_length != oldLength) {
        const int trimmed = m_length;
        m_length = oldLength;
        Own();
        m_length = trimmed;
        m_pText[m_length] = '\0';
    }
    return *this;
}

CBasicString& CBasicString::Trim(const char* set) {
    TrimLeft(set);
    return TrimRight(set);
}

CBasicString CBasicString::Left(int n) const {
    CBasicString result;
    if (n < 0 || n > m_length) n = m_length;
    result.Assign(m_pText, 0, n);
    return result;
}

CBasicString CBasicString::Mid(int start, int count) const {
    CBasicString result;
    if (start < 0) start = 0;
    if (start >= m_length) return result;
    if (count < 0 || count > m_length - start) count = m_length - start;
    result.Assign(m_pText, start, count);
    return result;
}

CBasicString CBasicString::Right(int n) const {
    CBasicString result;
    if (n < 0 || n > m_length) n = m_length;
    result.Assign(m_pText, m_length - n, n);
    return result;
}

CBasicString CBasicString::FromInt(int value) { return CBasicString("%d", value); }

void CBasicString::SetDelimiters(const char* set) {
    std::free(m_pDelimiters);
    m_pDelimiters = nullptr;
    if (set != nullptr) {
        m_pDelimiters = strdup(set);
        if (m_pDelimiters == nullptr) throw std::bad_alloc();
    }
}

void CBasicString::SetDelimiter(char delimiter) {
    const char set[2] = {delimiter, '\0'};
    SetDelimiters(set);
}

int CBasicString::NextToken(CBasicString& out, bool keepEmpty) {
    if (m_pDelimiters == nullptr) return -1;
    if (m_tokenPosition < 0) m_tokenPosition = 0;
    if (m_tokenPosition >= m_length) return -1;

    int begin = m_tokenPosition;
    if (!keepEmpty) {
        while (begin < m_length && InDelimiterSet(m_pDelimiters, m_pText[begin])) ++begin;
    }
    int end = begin;
    while (end < m_length && !InDelimiterSet(m_pDelimiters, m_pText[end])) ++end;
    if (!keepEmpty && end == begin) {
        m_tokenPosition = m_length;
        return -1;
    }
    out.Assign(m_pText, begin, end - begin);
    m_tokenPosition = end + 1;
    return 0;
}

int CBasicString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(format, args);
    va_end(args);
    return n;
}

int CBasicString::FormatV(const char* format, va_list args) {
    int n = lvprintf(*this, format, args);
    if (n < 0) Assign(kFormatErrorText);
    return n;
}

namespace {

// Copies the format with every unescaped "%m" replaced by the errno text.
// The errno text is escaped so the formatter reads it literally.
std::string ExpandErrnoConversion(const char* format, int savedErrno) {
    std::string result;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        if (p[1] == '%') {
            result += "%%";
            ++p;
        } else if (p[1] == 'm') {
            char buffer[256];
            const char* text = strerror_r(savedErrno, buffer, sizeof buffer);
            for (const char* t = text; *t != '\0'; ++t) {
                result += *t;
                if (*t == '%') result += '%';
            }
            ++p;
        } else {
            result += '%';
        }
    }
    return result;
}

}  // namespace

int lvprintf(CBasicString& out, const char* format, va_list args) {
    const int savedErrno = errno;
    if (format == nullptr) {
        out.Empty();
        return -1;
    }
    const std::string expanded = ExpandErrnoConversion(format, savedErrno);

    // Formatted into a buffer of our own first: an argument may point into `out`.
    size_t size = 512;
    char* buffer = nullptr;
    int n = -1;
    for (;;) {
        char* grown = static_cast<char*>(std::realloc(buffer, size));
        if (grown == nullptr) {
            n = -1;
            break;
        }
        buffer = grown;
        buffer[size - 1] = '\0';
        va_list copy;
        va_copy(copy, args);
        n = std::vsnprintf(buffer, size, expanded.c_str(), copy);
        va_end(copy);
        if (n < 0 || static_cast<size_t>(n) < size) break;
        size = static_cast<size_t>(n) + 1;
    }
    out.Empty();
    if (n >= 0) out.Assign(buffer, 0, n);
    std::free(buffer);
    return n;
}
