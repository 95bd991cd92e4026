#pragma once

// CBasicString: the narrow (UTF-8 by convention) text class of the in-house
// libraries. Bytewise, unsigned comparisons; a small tokenizer; printf-style
// formatting with a "%m" extension.
//
// Capacity rule: with new length L and grow step G (always 10) the reported
// capacity stays only when L < capacity < L + G, else it becomes exactly L + G.
// The real allocation underneath grows geometrically so that long texts are
// built in linear time; Capacity() reports the rule's figure.
//
// A string object is two words: the real size and the tokenizer's state live
// in a head in front of an owned text, so the many empty and borrowed texts
// of a model cost no more than their pointer, length and capacity.
//
// Failures are reported by -1 or counts, never by exceptions. Not thread-safe:
// one string is used by one thread at a time.

#include <cstdarg>
#include <cstddef>
#include <cstring>

class CBasicString {
public:
    // Inline, with the destructor: every status result holds an empty one.
    CBasicString() { Reset(); }
    CBasicString(const char* text);  // NOLINT: implicit by design, like the plain texts it wraps
    CBasicString(const CBasicString& other);
    CBasicString(CBasicString&& other) noexcept;
    // Formatting constructors: the text is the formatted result, or
    // "Error in lvprintf(). Cannot print." when formatting fails.
    // (A template so that a lone text still picks the plain constructor.)
    template <typename... Args>
        requires(sizeof...(Args) > 0)
    CBasicString(const char* format, Args... args) {
        Reset();
        Format(format, args...);
    }
    CBasicString(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    ~CBasicString() {
        if (IsOwned()) Release();
    }

    CBasicString& operator=(const CBasicString& other);
    CBasicString& operator=(CBasicString&& other) noexcept;
    // Null empties the string; the string's own text pointer changes nothing.
    CBasicString& operator=(const char* text);

    // Replace / extend the text by `length` bytes of `text` from `position`.
    // A negative position counts as 0; a negative length takes the rest of
    // `text` up to its terminator. Assign returns the text pointer, Append a
    // pointer to the appended part.
    // Inline for a known length that fits the allocation already held (one
    // line after another read into the same string).
    char* Assign(const char* text, int position = 0, int length = -1) {
        if (text == nullptr || position < 0 || length < 0 || !IsOwned()) return AssignOther(text, position, length);
        const unsigned allocated = Head()->allocated;
        if (static_cast<unsigned>(length) >= allocated) return AssignOther(text, position, length);
        const char* src = text + position;
        const int capacity = length < Capacity() && Capacity() < length + kGrowStep ? Capacity() : length + kGrowStep;
        const unsigned needed = static_cast<unsigned>(capacity);
        if ((src >= m_pText && src < m_pText + allocated) || needed > allocated ||
            (allocated > 256 && needed * 4 < allocated)) {
            return AssignOther(text, position, length);
        }
        SetCapacity(capacity);
        std::memcpy(m_pText, src, static_cast<size_t>(length));
        m_length = length;
        m_pText[length] = '\0';
        return m_pText;
    }
    char* Append(const char* text, int position = 0, int length = -1);
    // A fresh 10-byte buffer; grow step and delimiter set stay.
    void Empty();
    // Reads `length` bytes of `text` from now on without owning them: the
    // bytes (followed by a terminator) must outlive the string and stay
    // unchanged. The first change, copy or move makes a text of its own.
    // A string with a delimiter set takes a copy instead.
    void Borrow(const char* text, int length);

    // Appends a copy of `text`, which may lie inside this string's own buffer.
    CBasicString& operator+=(const char* text);
    CBasicString& operator+=(const CBasicString& other) { return *this += other.CStr(); }
    CBasicString operator+(const CBasicString& other) const;

    const char* CStr() const { return m_pText; }
    int Length() const { return m_length; }
    int Capacity() const { return static_cast<int>(m_capacity); }
    bool IsEmpty() const { return m_length == 0; }
    // Whether the text is borrowed (see Borrow).
    bool IsBorrowed() const { return m_borrowed != 0; }

    // length >= 0: strncmp of `length` own bytes from `position` with `text`;
    // length < 0, position >= 0: the first `position` bytes of both;
    // both negative: whole texts, result -1, 0 or 1.
    int Compare(const char* text, int position = -1, int length = -1) const;
    bool operator==(const CBasicString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator<(const CBasicString& other) const;

    int Find(const char* needle, int start = 0) const;
    int FindOneOf(const char* set, int start = 0) const;
    // Replaces every non-overlapping occurrence; returns the count.
    int Replace(const char* search, const char* replacement);
    void ToLower();
    CBasicString& Trim(const char* set);
    CBasicString& TrimLeft(const char* set);
    CBasicString& TrimRight(const char* set);
    CBasicString Left(int n) const;
    CBasicString Mid(int start, int count = -1) const;
    CBasicString Right(int n) const;
    static CBasicString FromInt(int value);

    // Tokenizer.
    void SetDelimiters(const char* set);
    void SetDelimiter(char delimiter);
    void SetTokenPosition(int position);
    int TokenPosition() const { return IsOwned() ? Head()->tokenPosition : 0; }
    // 0 with the next token in `out`, -1 when there is none (out untouched).
    int NextToken(CBasicString& out, bool keepEmpty = false);

    // Replaces the text by the formatted text; returns the character count,
    // negative on failure (then the text is the lvprintf error text).
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    static constexpr int kGrowStep = 10;
    static constexpr const char* kFormatErrorText = "Error in lvprintf(). Cannot print.";

private:
    // In front of an owned text.
    struct THead {
        unsigned allocated;  // bytes for the text, >= capacity
        int tokenPosition;
        char* delimiters;  // owned, or null: no delimiter set
    };
    static_assert(sizeof(THead) == 16);

    // An empty string shares one static terminator and allocates its 10 bytes
    // on the first write: statuses and temporaries that stay empty cost nothing.
    // Neither it nor a borrowed text has a head: such a string has token
    // position 0 and no delimiter set, and gets a text of its own before either
    // changes.
    void Reset() {
        m_pText = s_emptyText;
        m_length = 0;
        m_capacity = kGrowStep;
        m_borrowed = 0;
    }
    bool IsOwned() const { return m_borrowed == 0 && m_pText != s_emptyText; }
    THead* Head() const { return reinterpret_cast<THead*>(m_pText) - 1; }
    unsigned Allocated() const { return IsOwned() ? Head()->allocated : 0; }
    void SetCapacity(int capacity) { m_capacity = static_cast<unsigned>(capacity) & 0x7fffffffu; }
    // A tokenizer state other than the fresh one.
    bool HasTokenizer() const {
        return IsOwned() && (Head()->delimiters != nullptr || Head()->tokenPosition != 0);
    }
    char* AssignOther(const char* text, int position, int length);
    // Frees the delimiter set and the text (with its head).
    void Release();
    // A borrowed text becomes a copy of its own before it is written in place.
    void Own();
    // Any text becomes one of its own, with a head (the empty one included).
    void MakeOwned();
    // Makes room for `newLength` bytes plus terminator, keeping the first
    // `keep` bytes, and applies the capacity rule.
    void Reserve(int newLength, int keep);

    char* m_pText = nullptr;
    int m_length = 0;
    // Lengths and capacities are ints, so 31 bits hold any capacity.
    unsigned m_capacity : 31 = 0;
    unsigned m_borrowed : 1 = 0;

    static inline char s_emptyText[1] = {0};
};

CBasicString operator+(const char* text, const CBasicString& string);

// Formats into `out`. "%m" (not "%%m") becomes the text of the current errno.
// Returns the character count; negative on failure, with `out` emptied.
int lvprintf(CBasicString& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Shell-style match of the whole text: "*", "?", "[set]", "[^set]", ranges.
// Returns 1 on a match, else 0.
int WildcardMatch(const char* text, const char* pattern);
