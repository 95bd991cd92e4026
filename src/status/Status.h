#pragma once

// CStatus: the result of every in-house operation. A code (0 = success) and an
// optional chain of messages, newest first, that grows as the status travels
// up through callers. Copies share the chain and copy it only when one of them
// changes it. Cheap on success: a code and a null pointer.
//
// Not thread-safe: statuses that share a chain are used by one thread at a time.

#include "mp2string/mp2string.h"

struct CStatusEntry {
    int code = 0;
    CBasicString* message = nullptr;  // owned; null for an entry without message
    CStatusEntry* next = nullptr;     // older entry
};

struct CStatusChain {
    int references = 1;
    CStatusEntry* newest = nullptr;
};

class [[nodiscard]] CStatus {
public:
    // Inline: a success status is built and dropped on every line read, so
    // it must cost no calls. The debug check lets code 0 pass anyway.
    explicit CStatus(int code) : m_code(code) {
        if (code != 0) DebugCheck();
    }
    CStatus(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    CStatus(const CStatus& other) : m_code(other.m_code), m_pChain(other.m_pChain) {
        if (m_pChain != nullptr) ++m_pChain->references;
        if (m_code != 0) DebugCheck();
    }
    ~CStatus() {
        if (m_pChain != nullptr) Release();
    }
    CStatus& operator=(const CStatus& other);

    bool IsOk() const { return m_code == 0; }
    int Code() const { return m_code; }

    // Sets the code and pushes an entry (code, formatted message).
    void Add(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Sets the code and pushes an entry without message.
    void SetCode(int code);
    // Pushes an entry with the current code and the formatted message.
    void AddMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Takes over another status: its entries go in front of ours, its code becomes ours.
    void Append(const CStatus& other);

    // The newest entry's message when it has one, else the table text of the code.
    const CBasicString& Text() const;

    // The chain for readers that walk it (newest first); null without messages.
    const CStatusEntry* Newest() const { return m_pChain ? m_pChain->newest : nullptr; }
    int EntryCount() const;

    // The fixed text of a code; "Unknown error (out of range)." outside 0..30.
    static const char* CodeText(int code);

    // Debug aid, off by default: constructors abort on codes other than
    // 0, 1, 6, 8, 14 and 18, printing "Status: <text>" first.
    static void SetDebugCheck(bool on);

private:
    void Push(int code, const char* message);
    void PrepareChain(bool recordPreviousCode);
    void Release();
    void DebugCheck() const;

    int m_code;
    CStatusChain* m_pChain = nullptr;
    mutable CBasicString m_text;
};
