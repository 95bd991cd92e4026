/*
 * Keeps bytes in one malloc block in which the data starts at a movable head, so taking from the
 * front usually costs no copy. Append and Insert ask MakeRoom for space, which calls Reserve when
 * the capacity is too small; direct writers fill Tail and then Commit. Find keeps a resume
 * position counted from the start of the data, so taking bytes out or putting them in front has to
 * adjust it.
 */
#include "mp2iolib/MP2Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mp2iolib/IOSettings.h"
#include "mp2string/mp2assert.h"

namespace {

const char* Cat() { return g_ioSettings.catBuffer; }

}  // namespace

CMP2Buffer::CMP2Buffer(int initialSize) { (void)Reserve(initialSize); }

CMP2Buffer::~CMP2Buffer() { std::free(m_pData); }

CStatus CMP2Buffer::Reserve(int size) {
    size = std::clamp(size, kMinSize, kMaxSize);
    // The data length wins over the request, so shrinking cannot cut data. Size 100 gives a spare
    // of 25 and an allocation of 125.
    size = std::max(size, m_length);
    const int spare = size * m_sparePercent / 100;
    const size_t allocation = static_cast<size_t>(size) + static_cast<size_t>(spare);
    if (m_pData == nullptr || m_length == 0) {
        char* fresh = static_cast<char*>(std::malloc(allocation));
        // The old block is released only after this check, so a failure leaves the buffer as it
        // was.
        if (fresh == nullptr) return CStatus(4, "%s: No Memory", Cat());
        std::free(m_pData);
        m_pData = fresh;
        m_head = 0;
    } else {
        // A smaller spare may no longer cover the head: move the data down first.
        if (m_head >= spare) {
            std::memmove(m_pData, m_pData + m_head, static_cast<size_t>(m_length));
            m_head = 0;
        }
        char* moved = static_cast<char*>(std::realloc(m_pData, allocation));
        if (moved == nullptr) return CStatus(4, "%s: No Memory", Cat());
        m_pData = moved;
    }
    m_capacity = size;
    m_spareSize = spare;
    return CStatus(0);
}

CStatus CMP2Buffer::MakeRoom(int count, bool grow) {
    // Added in 64 bits, because the sum of two int values could overflow before the limit is
    // checked.
    const int64_t needed = static_cast<int64_t>(m_length) + count;
    if (needed <= m_capacity) return CStatus(0);
    // Reserve stops at the clamp, so growing cannot promise more than that.
    if (!grow || needed > kMaxSize) return CStatus(2, "%s: Buffer overflow (no growing allowed)", Cat());
    return Reserve(static_cast<int>(needed));
}

CStatus CMP2Buffer::Append(const void* bytes, int count, bool grow) {
    if (count < 0) return CStatus(2, "%s: Cannot append a negative number of bytes.", Cat());
    if (count == 0) return CStatus(0);
    CStatus status = MakeRoom(count, grow);
    if (!status.IsOk()) return status;
    // The source must not lie inside this buffer, since MakeRoom may just have moved or freed the
    // block.
    std::memcpy(Tail(), bytes, static_cast<size_t>(count));
    m_length += count;
    return CStatus(0);
}

void CMP2Buffer::Commit(int count) {
    if (count <= 0) return;
    MP2_ASSERT(count <= Free());
    m_length += count;
}

int64_t CMP2Buffer::Find(const void* pattern, int patternLength, int64_t start) {
    if (patternLength < 1 || start + patternLength > m_length) return -1;
    const bool same = patternLength <= kMaxPattern && patternLength == m_patternLength &&
                      std::memcmp(pattern, m_pattern, static_cast<size_t>(patternLength)) == 0;
    // A new pattern starts from the front. One longer than 32 bytes is not remembered, so each
    // search for it starts over.
    if (!same) {
        m_resume = 0;
        m_patternLength = 0;
        if (patternLength <= kMaxPattern) {
            std::memcpy(m_pattern, pattern, static_cast<size_t>(patternLength));
            m_patternLength = patternLength;
        }
    }
    const int64_t begin = std::max<int64_t>({start, m_resume, 0});
    const int64_t last = static_cast<int64_t>(m_length) - patternLength;  // last possible start
    const char* data = Data();
    const char* found = nullptr;
    if (begin <= last) {
        const size_t span = static_cast<size_t>(m_length - begin);
        if (patternLength == 1) {
            found = static_cast<const char*>(std::memchr(data + begin, *static_cast<const char*>(pattern), span));
        } else {
            found = static_cast<const char*>(
                memmem(data + begin, span, pattern, static_cast<size_t>(patternLength)));
        }
    }
    if (found == nullptr) {
        // Resume at the first start that did not fit yet. With 10 bytes and a 2-byte pattern, last
        // is 8 and the resume position 9, so a match that begins in byte 9 and ends in new data is
        // still found.
        m_resume = std::max<int64_t>(0, last + 1);
        return -1;
    }
    // This is the hit itself, not the byte after it, so a repeated search from 0 reports it again
    // until it is removed.
    m_resume = found - data;
    return m_resume;
}

void CMP2Buffer::Remove(int64_t position, int count) {
    if (position < 0) position = 0;
    if (position >= m_length || count <= 0) return;
    count = static_cast<int>(std::min<int64_t>(count, m_length - position));
    if (position == 0) {
        m_head += count;
        m_length -= count;
        if (m_length == 0) {
            m_head = 0;
        } else if (m_head >= m_spareSize) {
            std::memmove(m_pData, m_pData + m_head, static_cast<size_t>(m_length));
            m_head = 0;
        }
    } else {
        char* data = Data();
        std::memmove(data + position, data + position + count, static_cast<size_t>(m_length - position - count));
        m_length -= count;
    }
    // The resume position moves with the data: at 9, taking 4 bytes from the front leaves 5.
    // Inside the removed range it falls back to the cut.
    if (m_resume >= position + count) {
        m_resume -= count;
    } else if (m_resume >= position) {
        m_resume = position;
    }
}

void CMP2Buffer::ConsumeOther(int count) {
    if (count >= 0 && count < m_length) {
        Remove(0, count);
        return;
    }
    m_length = 0;
    m_head = 0;
    m_resume = 0;
}

void CMP2Buffer::MoveDown() {
    std::memmove(m_pData, m_pData + m_head, static_cast<size_t>(m_length));
    m_head = 0;
}

CStatus CMP2Buffer::Insert(const void* bytes, int count, bool grow) {
    if (count < 0) return CStatus(2, "Cannot insert a negative number of bytes.");
    // The new bytes may hold a match in front of everything searched so far.
    m_resume = 0;
    if (count == 0) return CStatus(0);
    CStatus status = MakeRoom(count, grow);
    if (!status.IsOk()) return status;
    // With the head at 5, 3 bytes fit into the gap and the head becomes 2. For 8 bytes the data is
    // moved to offset 8 and the head becomes 0.
    if (m_head >= count) {
        m_head -= count;
    } else {
        std::memmove(m_pData + count, m_pData + m_head, static_cast<size_t>(m_length));
        m_head = 0;
    }
    std::memcpy(Data(), bytes, static_cast<size_t>(count));
    m_length += count;
    return CStatus(0);
}
