/*
 * Keeps a status code together with a reference-counted list of entries that copies of a status
 * share. A change first runs PrepareChain, which tries to give this object a list no other status
 * holds, and then Push, which sets the code and puts one entry in front. Append follows the same
 * order but splices in a copied list instead of calling Push. Allocation failures are not reported
 * to the caller: Push still sets the code and leaves the entry out.
 */
#include "status/Status.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>

namespace {

// Indexed directly by the code, so the order is part of the meaning: code 6 gives "Search
// operation: not found.", and a text inserted before it would shift that and each later code. New
// texts belong at the end.
constexpr const char* kCodeTexts[] = {
    "No error.",
    "Unknown error (default value).",
    "Unspecified error.",
    "Not implemented.",
    "Failed to allocate dynamic memory.",
    "Constraint violation: not unique.",
    "Search operation: not found.",
    "Constraint violation: invalid argument(s).",
    "Data ready.",
    "Implementation error. Call support.",
    "Ressource is locked.",
    "Error in system call.",
    "Timeout.",
    "Would Block.",
    "Closed.",
    "EOF.",
    "Index out of bounds.",
    "Not initialized.",
    "Not set.",
    "Assertion failed.",
    "At this point in file.",
    "A logical interrupt occured.",
    "The call would block.",
    "Data (partially) ignored.",
    "Input format syntax error.",
    "Database error.",
    "Wrong version.",
    "Null.",
    "IS empty.",
    "File too large.",
    "No error (hit end of the list).",
};
constexpr const char* kOutOfRangeText = "Unknown error (out of range).";
constexpr const char* kMessageLostText = "Error message lost: Not enough memory.";

// One switch for the whole process, read by DebugCheck() in each status that calls it.
bool g_debugCheck = false;

void FreeEntries(CStatusEntry* entry) {
    while (entry != nullptr) {
        // The link is read before the entry is deleted, since it lives inside that entry.
        CStatusEntry* next = entry->next;
        delete entry->message;
        delete entry;
        entry = next;
    }
}

// Deep copy of a list of entries, order kept. Null when memory runs out.
CStatusEntry* CopyEntries(const CStatusEntry* source, CStatusEntry** lastOut) {
    CStatusEntry* head = nullptr;
    // Points at the link to fill next: first the head, then the `next` of the latest copy. This
    // keeps the order without a special case for the first entry.
    CStatusEntry** tail = &head;
    CStatusEntry* last = nullptr;
    for (const CStatusEntry* e = source; e != nullptr; e = e->next) {
        auto* copy = new (std::nothrow) CStatusEntry;
        if (copy == nullptr) {
            FreeEntries(head);
            return nullptr;
        }
        copy->code = e->code;
        if (e->message != nullptr) {
            copy->message = new (std::nothrow) CBasicString(*e->message);
            if (copy->message == nullptr) {
                // This copy is not linked into the list yet, so freeing the list alone would leak
                // it.
                delete copy;
                FreeEntries(head);
                return nullptr;
            }
        }
        *tail = copy;
        tail = &copy->next;
        last = copy;
    }
    // Written only on success. An empty source also returns null, so a caller must look at its
    // source to tell that from a lack of memory.
    if (lastOut != nullptr) *lastOut = last;
    return head;
}

}  // namespace

const char* CStatus::CodeText(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(kCodeTexts))) return kOutOfRangeText;
    return kCodeTexts[code];
}

void CStatus::SetDebugCheck(bool on) { g_debugCheck = on; }

void CStatus::DebugCheck() const {
    if (!g_debugCheck) return;
    switch (m_code) {
        case 0: case 1: case 6: case 8: case 14: case 18:
            return;
        default:
            std::fprintf(stderr, "Status: %s\n", Text().CStr());
            std::abort();
    }
}

// The member code already holds the new value, so no previous code is recorded. CStatus(5, "x")
// has one entry, whereas CStatus(0) followed by Add(5, "x") has two: 5, then 0. The check comes
// last so that it prints the formatted message.
CStatus::CStatus(int code, const char* format, ...) : m_code(code) {
    va_list args;
    va_start(args, format);
    CBasicString message(format, args);
    va_end(args);
    PrepareChain(false);
    Push(code, message.CStr());
    DebugCheck();
}

CStatus& CStatus::operator=(const CStatus& other) {
    m_code = other.m_code;
    // Equal chains, self-assignment included, need no change of the count. The cached m_text is
    // not copied, because Text() refills it before returning it.
    if (m_pChain != other.m_pChain) {
        if (other.m_pChain != nullptr) ++other.m_pChain->references;
        Release();
        m_pChain = other.m_pChain;
    }
    return *this;
}

void CStatus::Release() {
    if (m_pChain == nullptr) return;
    if (--m_pChain->references == 0) {
        FreeEntries(m_pChain->newest);
        delete m_pChain;
    }
    // Cleared so that the destructor does not give up the same reference twice.
    m_pChain = nullptr;
}

// Leaves one of three states: a chain held by this object alone, a chain still shared because
// copying failed, or none because allocation failed. Push and Append test for the last two before
// they touch the list.
void CStatus::PrepareChain(bool recordPreviousCode) {
    if (m_pChain != nullptr && m_pChain->references > 1) {
        auto* copy = new (std::nothrow) CStatusChain;
        if (copy == nullptr) return;  // keep sharing; the push then changes only the code
        copy->newest = CopyEntries(m_pChain->newest, nullptr);
        // A null copy means failure only when there was something to copy; a chain can be empty if
        // an earlier push found no memory for its entry.
        if (copy->newest == nullptr && m_pChain->newest != nullptr) {
            delete copy;
            return;
        }
        // Cannot reach zero, as the count was above 1, so the other holders keep the old chain.
        --m_pChain->references;
        m_pChain = copy;
        return;
    }
    if (m_pChain != nullptr) return;

    m_pChain = new (std::nothrow) CStatusChain;
    if (m_pChain == nullptr || !recordPreviousCode) return;
    // The first entry records what the status was before its first message.
    auto* previous = new (std::nothrow) CStatusEntry;
    if (previous == nullptr) {
        // Without the entry for the previous code the new chain is dropped again, and the
        // following Push changes only the code.
        delete m_pChain;
        m_pChain = nullptr;
        return;
    }
    previous->code = m_code;
    m_pChain->newest = previous;
}

// Callers have prepared the chain.
void CStatus::Push(int code, const char* message) {
    m_code = code;
    // Writing to a chain that is still shared would make the entry appear in the other statuses
    // too.
    if (m_pChain == nullptr || m_pChain->references > 1) return;
    auto* entry = new (std::nothrow) CStatusEntry;
    if (entry == nullptr) return;
    entry->code = code;
    // An empty message is stored as null, which makes Text() fall back to the table text of the
    // code.
    if (message != nullptr && *message != '\0') {
        entry->message = new (std::nothrow) CBasicString(message);
        if (entry->message == nullptr) entry->message = new (std::nothrow) CBasicString(kMessageLostText);
    }
    entry->next = m_pChain->newest;
    m_pChain->newest = entry;
}

void CStatus::Add(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    CBasicString message(format, args);
    va_end(args);
    PrepareChain(true);
    Push(code, message.CStr());
}

void CStatus::SetCode(int code) {
    PrepareChain(true);
    Push(code, nullptr);
}

void CStatus::AddMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CBasicString message(format, args);
    va_end(args);
    PrepareChain(true);
    Push(m_code, message.CStr());
}

void CStatus::Append(const CStatus& other) {
    const CStatusEntry* source = other.Newest();
    if (source == nullptr) {
        SetCode(other.m_code);
        return;
    }
    CStatusEntry* last = nullptr;
    CStatusEntry* copies = CopyEntries(source, &last);  // before any change: `other` may be *this
    // The source was not empty, so null can only mean that memory ran out; this status then stays
    // as it was.
    if (copies == nullptr) return;
    const int code = other.m_code;
    PrepareChain(true);
    if (m_pChain == nullptr || m_pChain->references > 1) {
        // The copies are not linked to any chain yet, so they must be freed here.
        FreeEntries(copies);
        return;
    }
    m_code = code;
    // The oldest copy is linked to our newest entry. Entries d, c put before b, a read d, c, b, a.
    last->next = m_pChain->newest;
    m_pChain->newest = copies;
}

const CBasicString& CStatus::Text() const {
    const CStatusEntry* newest = Newest();
    if (newest != nullptr && newest->message != nullptr) return *newest->message;
    // A reference is returned, so the table text needs a home in the object. A later call may
    // rewrite it, which is why m_text is mutable.
    m_text = CodeText(m_code);
    return m_text;
}

int CStatus::EntryCount() const {
    int n = 0;
    for (const CStatusEntry* e = Newest(); e != nullptr; e = e->next) ++n;
    return n;
}
