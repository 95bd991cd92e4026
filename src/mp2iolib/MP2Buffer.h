#pragma once

// CMP2Buffer: the growable byte buffer of the stream classes.
//
// Data lives in the allocation from the head for Length() bytes. The
// allocation is the capacity plus a spare of 25 percent. Removing from the
// front is cheap: the head moves (Remove keeps it below the spare size,
// Consume lets it run on and Tail moves the data down when room behind it is
// wanted), so Capacity() bytes of data always fit. Free() bytes behind the
// data can be filled directly (Tail) and then taken in with Commit.
//
// Find remembers where its last search for the same pattern stopped, so
// searching again after more data arrived only looks at the new bytes.
//
// Thread-safety: a buffer is used by one thread at a time.

#include <cstdint>
#include <cstring>

#include "status/Status.h"

class CMP2Buffer {
public:
    static constexpr int kMinSize = 32;
    static constexpr int kMaxSize = 1048576;
    static constexpr int kSparePercent = 25;
    static constexpr int kMaxPattern = 32;

    // Reserves `initialSize` (at least 32); IsAllocated() tells whether that worked.
    explicit CMP2Buffer(int initialSize);
    CMP2Buffer(const CMP2Buffer&) = delete;
    CMP2Buffer& operator=(const CMP2Buffer&) = delete;
    ~CMP2Buffer();

    // Makes the capacity `size`, clamped to 32..1048576 and never below the
    // data length; head and data are kept. Code 4 when memory runs out.
    [[nodiscard]] CStatus Reserve(int size);
    // Copies `count` bytes behind the data. Beyond the capacity the buffer
    // grows with `grow`, else (or when it cannot grow that far) code 2.
    [[nodiscard]] CStatus Append(const void* bytes, int count, bool grow);
    // Takes in `count` bytes that were written at Tail().
    void Commit(int count);
    // Position of the first occurrence of the pattern at or after `start`, or -1.
    int64_t Find(const void* pattern, int patternLength, int64_t start);
    // Removes `count` bytes from `position` (cut at the end of the data).
    void Remove(int64_t position, int count);
    // Removes `count` bytes from the front; any count outside 0..Length()-1 empties.
    void Consume(int count) {
        // A reader taking a line: only the head moves, also past the spare.
        // The rest of the data moves down only when room behind it is wanted
        // (Tail), not once for every few lines taken.
        if (count > 0 && count < m_length) {
            m_head += count;
            m_length -= count;
            if (m_resume >= count) {
                m_resume -= count;
            } else if (m_resume >= 0) {
                m_resume = 0;
            }
            return;
        }
        ConsumeOther(count);
    }
    // Puts `count` bytes in front of the data; capacity as in Append.
    [[nodiscard]] CStatus Insert(const void* bytes, int count, bool grow);
    void Clear() { Consume(-1); }

    char* Data() { return m_pData + m_head; }
    const char* Data() const { return m_pData + m_head; }
    // Where bytes go behind the data; the data moves down first when the
    // head has passed the spare, so that Free() bytes fit behind it.
    char* Tail() {
        if (m_head > m_spareSize) MoveDown();
        return m_pData + m_head + m_length;
    }
    int Length() const { return m_length; }
    int Capacity() const { return m_capacity; }
    int Free() const { return m_capacity - m_length; }
    bool IsEmpty() const { return m_length == 0; }
    bool IsFull() const { return m_length >= m_capacity; }
    bool IsAllocated() const { return m_pData != nullptr; }

    // Inspection for tests.
    int Head() const { return m_head; }
    int SpareSize() const { return m_spareSize; }
    int64_t ResumePosition() const { return m_resume; }

private:
    [[nodiscard]] CStatus MakeRoom(int count, bool grow);
    void ConsumeOther(int count);
    void MoveDown();

    int64_t m_resume = 0;
    char m_pattern[kMaxPattern] = {};
    int m_patternLength = 0;
    int m_head = 0;
    int m_sparePercent = kSparePercent;
    int m_spareSize = 0;
    int m_capacity = 0;
    int m_length = 0;
    char* m_pData = nullptr;  // owned (malloc)
};
