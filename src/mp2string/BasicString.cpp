/*
 * Holds a length-counted, NUL-terminated text in one of three states: the shared empty text, a
 * text borrowed from a lender, or a heap block of its own with a THead in front. The head carries
 * the allocated size and the tokenizer's delimiters and position, so these belong to the block,
 * not to the string object. Writers get a block through Reserve, some by way of Own or MakeOwned,
 * while Replace builds a new one itself. Reserve leaves m_length and the terminator to its caller.
 * Formatting goes through lvprintf, which builds the result aside before it replaces the target.
 */
#include "mp2string/mp2string.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A failed realloc leaves the old block allocated and unchanged, so a caller that updates its
// members only after this returns still has its old text when bad_alloc is thrown.
char* Reallocate(char* buffer, size_t size) {
    char* p = static_cast<char*>(std::realloc(buffer, size));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

bool InDelimiterSet(const char* set, char c) {
    // strchr also finds the set's own terminator; without the first test a NUL byte would count as
    // a delimiter.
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
    // Only the text is copied: the new string starts without the other's delimiters and token
    // position.
    Assign(other.m_pText, 0, other.m_length);
}

CBasicString::CBasicString(CBasicString&& other) noexcept
    : m_pText(other.m_pText), m_length(other.m_length), m_capacity(other.m_capacity), m_borrowed(other.m_borrowed) {
    // Both strings point at the same block until this runs; without it both would free it. An
    // owned block brings its tokenizer state along.
    other.Reset();
    // The lender may go before the moved-to string does.
    if (IsBorrowed()) {
        try {
            Own();
        } catch (const std::bad_alloc&) {
            // The constructor is noexcept, so when no copy can be made the new string ends up
            // empty instead of pointing at the lender's text.
            Reset();
        }
    }
}

CBasicString::CBasicString(const char* format, va_list args) {
    // FormatV reaches Empty, which inspects the current text and may free it, so the members need
    // a valid state first.
    Reset();
    FormatV(format, args);
}

// Replaces a borrowed text by a copy that may be written to. The shared empty text stays shared,
// so a caller must not write after Own unless the string had at least one byte.
void CBasicString::Own() {
    if (!IsBorrowed()) return;
    Reserve(m_length, m_length);
    // Reserve copies just the m_length bytes it is told to keep, not the terminator.
    m_pText[m_length] = '\0';
}

// Goes further than Own: the shared empty text gets a block too, because the tokenizer state needs
// a head to live in.
void CBasicString::MakeOwned() {
    if (IsOwned()) return;
    Reserve(m_length, m_length);
    m_pText[m_length] = '\0';
}

// Needs an owned text, since the head is found from m_pText. That pointer dangles afterwards, so
// Empty calls Reset next.
void CBasicString::Release() {
    THead* head = Head();
    std::free(head->delimiters);
    std::free(head);
}

void CBasicString::Borrow(const char* text, int length) {
    // Delimiters live in the head of an owned block, which a borrowed text lacks; such a string
    // takes a copy and keeps its tokenizer.
    if (IsOwned() && Head()->delimiters != nullptr) {
        Assign(text, 0, length);
        return;
    }
    Empty();
    // The const is cast away only for storage: writers call Own or Reserve first. The lender must
    // keep the text alive, and terminated at `length`, because Find and the comparisons scan up to
    // a NUL.
    m_pText = const_cast<char*>(text);
    m_length = length;
    SetCapacity(length + kGrowStep);
    m_borrowed = 1;
}

CBasicString& CBasicString::operator=(const CBasicString& other) {
    if (this != &other) Assign(other.m_pText, 0, other.m_length);
    return *this;
}

CBasicString& CBasicString::operator=(CBasicString&& other) noexcept {
    if (this != &other && (IsBorrowed() || other.IsBorrowed() || HasTokenizer() || other.HasTokenizer())) {
        // No borrowed text changes hands, and each string keeps its
        // tokenizer (held with its text): a copy instead.
        try {
            Assign(other.m_pText, 0, other.m_length);
        } catch (const std::bad_alloc&) {
            // Empty copes with a failed realloc and throws nothing itself, which keeps this
            // operator noexcept.
            Empty();
        }
    } else if (this != &other) {
        // `other` receives this string's former block and frees it later, so a moved-from string
        // is not necessarily empty. m_borrowed needs no swap: it is 0 on both sides in this
        // branch.
        std::swap(m_pText, other.m_pText);
        std::swap(m_length, other.m_length);
        const unsigned capacity = m_capacity;
        m_capacity = other.m_capacity;
        other.m_capacity = capacity;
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
    if (IsOwned() && Head()->delimiters != nullptr) {
        // The delimiter set lives in the head: the head stays, with a fresh
        // 10-byte text.
        THead* head = Head();
        const auto fresh = static_cast<unsigned>(kGrowStep);
        if (head->allocated > fresh) {
            // A failed shrink keeps the larger block, which is harmless.
            if (auto* p = static_cast<THead*>(std::realloc(head, sizeof(THead) + fresh))) {
                head = p;
                head->allocated = fresh;
            }
        }
        head->tokenPosition = 0;
        // realloc may have moved the block, so the text pointer is derived from the head again.
        m_pText = reinterpret_cast<char*>(head + 1);
        m_pText[0] = '\0';
        m_length = 0;
        SetCapacity(kGrowStep);
        return;
    }
    if (IsOwned()) Release();
    Reset();
}

// Makes room for newLength bytes plus terminator and preserves the first `keep` bytes. The
// capacity stays while it lies strictly between newLength and newLength + kGrowStep. With a step
// of 10 and capacity 22, length 17 keeps 22, while length 22 gives 32 and length 5 gives 15. If
// allocation throws, the string is unchanged.
void CBasicString::Reserve(int newLength, int keep) {
    int capacity = Capacity();
    if (!(newLength < capacity && capacity < newLength + kGrowStep)) capacity = newLength + kGrowStep;
    const size_t needed = static_cast<size_t>(capacity);
    if (!IsOwned()) {
        // The shared empty text or a borrowed one: a text of its own with a
        // fresh tokenizer state, which is the one such a string has.
        auto* head = reinterpret_cast<THead*>(Reallocate(nullptr, sizeof(THead) + needed));
        *head = THead{static_cast<unsigned>(needed), 0, nullptr};
        char* p = reinterpret_cast<char*>(head + 1);
        // The old text is not freed: it is the shared one or belongs to the lender.
        std::memcpy(p, m_pText, static_cast<size_t>(keep));
        m_pText = p;
        m_borrowed = 0;
    } else {
        const size_t allocated = Head()->allocated;
        size_t target = allocated;
        if (needed > allocated) {
            // Geometric growth keeps repeated appends linear.
            const size_t grown = allocated + allocated / 2;
            // With 100 bytes allocated, a need of 110 gives 150, but a need of 400 gives exactly
            // 400.
            target = needed > grown ? needed : grown;
        } else if (allocated > 256 && needed * 4 < allocated) {
            // Large blocks shrink only below a quarter of use: of 1000 bytes, a need of 200
            // shrinks the block and a need of 250 does not.
            target = needed;
        }
        if (target != allocated) {
            auto* head = reinterpret_cast<THead*>(Reallocate(reinterpret_cast<char*>(Head()), sizeof(THead) + target));
            head->allocated = static_cast<unsigned>(target);
            m_pText = reinterpret_cast<char*>(head + 1);
        }
    }
    SetCapacity(capacity);
}

// A negative length means up to the terminator; otherwise exactly `length` bytes are copied, so
// the caller must keep position and length within the text. Delimiters and token position of an
// owned string survive, so tokenizing a newly assigned line from its start takes
// SetTokenPosition(0).
char* CBasicString::AssignOther(const char* text, int position, int length) {
    if (text == nullptr) text = "";
    if (position < 0) position = 0;
    const char* src = text + position;
    size_t n = length < 0 ? std::strlen(src) : static_cast<size_t>(length);
    // A text that fits the allocation already held (one line after another
    // read into the same string): Reserve would change only the capacity.
    const size_t allocated = Allocated();
    if (allocated != 0 && n < allocated && !Overlaps(src, m_pText, allocated)) {
        const int newLength = static_cast<int>(n);
        const int capacity = newLength < Capacity() && Capacity() < newLength + kGrowStep ? Capacity()
                                                                                          : newLength + kGrowStep;
        const size_t needed = static_cast<size_t>(capacity);
        // The same limits as in Reserve: where it would grow or shrink the block, the slower path
        // below lets it do so.
        if (needed <= allocated && !(allocated > 256 && needed * 4 < allocated)) {
            SetCapacity(capacity);
            std::memcpy(m_pText, src, n);
            m_length = newLength;
            m_pText[n] = '\0';
            return m_pText;
        }
    }
    std::string copy;
    if (Overlaps(src, m_pText, allocated)) {
        copy.assign(src, n);
        src = copy.data();
    }
    // Nothing is kept, as the old contents are about to be replaced.
    Reserve(static_cast<int>(n), 0);
    std::memcpy(m_pText, src, n);
    m_length = static_cast<int>(n);
    m_pText[m_length] = '\0';
    return m_pText;
}

// Returns where the added bytes begin; the pointer holds until the block is next reallocated or
// freed. Appending a string to itself works because the overlapping source is copied first.
char* CBasicString::Append(const char* text, int position, int length) {
    if (text == nullptr) text = "";
    if (position < 0) position = 0;
    const char* src = text + position;
    size_t n = length < 0 ? std::strlen(src) : static_cast<size_t>(length);
    std::string copy;
    if (Overlaps(src, m_pText, Allocated())) {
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

// Works in three modes. With length >= 0 it compares that many bytes from `position`. With only
// position >= 0, position is itself the byte count from the start, so "abcdef" against "abx" with
// 2 gives 0. With both negative it compares whole texts and returns -1, 0 or 1; in the other modes
// only the sign has meaning.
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
    // Equality ends at the first NUL; m_length plays no part.
    return this == &other || std::strcmp(m_pText, other.m_pText) == 0;
}

bool CBasicString::operator==(const char* text) const {
    if (text == m_pText) return true;
    // Null equals no string, not even an empty one, although assigning null empties a string.
    if (text == nullptr) return false;
    return std::strcmp(m_pText, text) == 0;
}

bool CBasicString::operator<(const CBasicString& other) const {
    return std::strcmp(m_pText, other.m_pText) < 0;  // strcmp compares unsigned bytes
}

int CBasicString::Find(const char* needle, int start) const {
    if (needle == nullptr) return -1;
    if (start < 0) start = 0;
    // An empty needle matches at `start`, but not at or behind the end of the text.
    if (start >= m_length) return -1;
    const char* hit = std::strstr(m_pText + start, needle);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pText);
}

int CBasicString::FindOneOf(const char* set, int start) const {
    // Unlike in Find, a negative start fails here instead of counting as 0.
    if (set == nullptr || start < 0 || start > m_length) return -1;
    const char* hit = std::strpbrk(m_pText + start, set);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pText);
}

// Counts the matches first, then fills one new block of the final size. Matches do not overlap:
// "aa" is found once in "aaa". With no match the string is untouched and a borrowed text stays
// borrowed.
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

    // Signed arithmetic, as the text may shrink. Replacing "," by "; " in "a,b,c" gives 5 + (2 -
    // 1) * 2 = 7.
    const int newLength =
        m_length + (static_cast<int>(replacementLength) - static_cast<int>(searchLength)) * count;
    const size_t size = static_cast<size_t>(newLength + kGrowStep);
    auto* head = reinterpret_cast<THead*>(Reallocate(nullptr, sizeof(THead) + size));
    // The tokenizer's state goes with the string to the new buffer.
    *head = IsOwned() ? *Head() : THead{0, 0, nullptr};
    head->allocated = static_cast<unsigned>(size);
    char* buffer = reinterpret_cast<char*>(head + 1);
    char* out = buffer;
    const char* in = m_pText;
    for (const char* p = std::strstr(in, search); p != nullptr; p = std::strstr(in, search)) {
        std::memcpy(out, in, static_cast<size_t>(p - in));
        out += p - in;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        in = p + searchLength;
    }
    // Copies the rest behind the last match together with the terminator.
    std::strcpy(out, in);

    // Freed only now because `search` and `replacement` may point into the old text. Release would
    // also free the delimiters, which the new head has taken over.
    if (IsOwned()) std::free(Head());
    m_pText = buffer;
    m_borrowed = 0;
    m_length = newLength;
    SetCapacity(newLength + kGrowStep);
    return count;
}

void CBasicString::ToLower() {
    Own();
    for (int i = 0; i < m_length; ++i) {
        char c = m_pText[i];
        // Only ASCII letters change; bytes from 0x80 up stay as they are, whatever the locale.
        if (c >= 'A' && c <= 'Z') m_pText[i] = static_cast<char>(c - 'A' + 'a');
    }
}

CBasicString& CBasicString::TrimLeft(const char* set) {
    if (set == nullptr) return *this;
    int n = 0;
    while (n < m_length && InDelimiterSet(set, m_pText[n])) ++n;
    if (n > 0) {
        Own();
        // The + 1 moves the terminator too: "  ab" with two blanks trimmed moves 3 bytes.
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
        // The full length is restored around Own so that a bad_alloc leaves the string untrimmed
        // and consistent.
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
    // A negative n means the whole text, as it does in Right.
    if (n < 0 || n > m_length) n = m_length;
    result.Assign(m_pText, 0, n);
    return result;
}

CBasicString CBasicString::Mid(int start, int count) const {
    CBasicString result;
    if (start < 0) start = 0;
    if (start >= m_length) return result;
    // Comparing with the remaining length avoids computing start + count, which could overflow for
    // a large count.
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

// Null removes the set but leaves text and position alone. A new set does not reset the position
// either.
void CBasicString::SetDelimiters(const char* set) {
    if (set == nullptr) {
        if (IsOwned()) {
            std::free(Head()->delimiters);
            Head()->delimiters = nullptr;
        }
        return;
    }
    // Copied before anything is freed, since `set` may point into this string or be its present
    // delimiter set; a failure here changes nothing.
    char* copy = strdup(set);
    if (copy == nullptr) throw std::bad_alloc();
    try {
        MakeOwned();
    } catch (const std::bad_alloc&) {
        std::free(copy);
        throw;
    }
    std::free(Head()->delimiters);
    Head()->delimiters = copy;
}

void CBasicString::SetTokenPosition(int position) {
    if (!IsOwned()) {
        // A string without a head already starts at 0, so no block is made for it.
        if (position == 0) return;
        MakeOwned();
    }
    Head()->tokenPosition = position;
}

void CBasicString::SetDelimiter(char delimiter) {
    const char set[2] = {delimiter, '\0'};
    SetDelimiters(set);
}

// Returns 0 with the next token in `out`, or -1 at the end or without delimiters. For "a,,b" split
// at commas, keepEmpty yields "a", "" and "b"; otherwise the empty one is skipped. A trailing
// delimiter yields no final empty token: after "a" in "a," the position is 2, equal to the length.
int CBasicString::NextToken(CBasicString& out, bool keepEmpty) {
    if (!IsOwned() || Head()->delimiters == nullptr) return -1;
    const char* delimiters = Head()->delimiters;
    if (Head()->tokenPosition < 0) Head()->tokenPosition = 0;
    if (Head()->tokenPosition >= m_length) return -1;

    int begin = Head()->tokenPosition;
    if (!keepEmpty) {
        while (begin < m_length && InDelimiterSet(delimiters, m_pText[begin])) ++begin;
    }
    int end = begin;
    while (end < m_length && !InDelimiterSet(delimiters, m_pText[end])) ++end;
    if (!keepEmpty && end == begin) {
        // Only delimiters were left; moving to the end spares later calls the same scan.
        Head()->tokenPosition = m_length;
        return -1;
    }
    out.Assign(m_pText, begin, end - begin);
    // `out` may be this string: its head is read afresh.
    if (IsOwned()) Head()->tokenPosition = end + 1;
    return 0;
}

int CBasicString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(format, args);
    va_end(args);
    return n;
}

// Returns the formatted length. On failure the result is negative and the string holds
// kFormatErrorText.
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
            // Both characters are taken at once, so "%%m" stays a literal percent sign followed by
            // m.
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
    // Saved first, because the allocations below may change errno before %m is expanded.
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
        // The earlier buffer is still valid when realloc fails, and the free at the end releases
        // it.
        if (grown == nullptr) {
            n = -1;
            break;
        }
        buffer = grown;
        buffer[size - 1] = '\0';
        va_list copy;
        // vsnprintf uses up its argument list, and a second round needs it from the start.
        va_copy(copy, args);
        n = std::vsnprintf(buffer, size, expanded.c_str(), copy);
        va_end(copy);
        if (n < 0 || static_cast<size_t>(n) < size) break;
        // A result of 600 does not fit in 512, so the next round uses 601 bytes, one of them for
        // the terminator.
        size = static_cast<size_t>(n) + 1;
    }
    // Resets the token position but keeps any delimiters; on failure `out` stays empty.
    out.Empty();
    if (n >= 0) out.Assign(buffer, 0, n);
    std::free(buffer);
    return n;
}
