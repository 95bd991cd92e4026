#pragma once

// CSocketAbort: lets one thread end another thread's connection work at
// once. A stream socket attaches its descriptor when it connects (the
// socket's own abort, else the one the connecting thread has in scope) and
// lets it go before it closes it. Abort shuts every attached descriptor down
// (both directions), which ends a wait in connect, in the TLS handshake, in
// a send or a receive at once; from then on every connect that would attach
// fails at once. An abort stays: the work it ended is not resumed.
//
// Thread-safety: every member may be called from any thread. A descriptor
// is shut down only while it is attached, so a number the system has given
// out again is never touched.

#include <memory>
#include <mutex>
#include <vector>

class CSocketAbort {
public:
    CSocketAbort() = default;
    CSocketAbort(const CSocketAbort&) = delete;
    CSocketAbort& operator=(const CSocketAbort&) = delete;

    void Abort();
    bool Aborted() const;

    // False (nothing attached) once aborted.
    bool Attach(int descriptor);
    void Detach(int descriptor);

    // The abort of the calling thread's innermost scope; null outside one.
    static std::shared_ptr<CSocketAbort> Current();

    // Makes `abort` the calling thread's abort for the scope's life (null:
    // none); the one before comes back at its end.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<CSocketAbort> abort);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<CSocketAbort> m_previous;
    };

private:
    mutable std::mutex m_mutex;
    bool m_aborted = false;
    std::vector<int> m_descriptors;
};
