/*
 * One mutex guards the aborted flag and the descriptor list, so Abort and Attach can meet in
 * either order: a descriptor attached first is shut down, one that comes later is refused. The
 * current abort is kept per thread and swapped by Scope.
 */
#include "mp2iolib/SocketAbort.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace {
thread_local std::shared_ptr<CSocketAbort> t_current;
}

void CSocketAbort::Abort() {
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    // Under the lock: a descriptor cannot be detached and closed meanwhile.
    for (const int descriptor : m_descriptors) (void)shutdown(descriptor, SHUT_RDWR);
}

bool CSocketAbort::Aborted() const {
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

bool CSocketAbort::Attach(int descriptor) {
    std::lock_guard lock(m_mutex);
    if (m_aborted) return false;
    // Kept once however often it is attached, so a single Detach lets it go.
    if (std::find(m_descriptors.begin(), m_descriptors.end(), descriptor) == m_descriptors.end()) {
        m_descriptors.push_back(descriptor);
    }
    return true;
}

void CSocketAbort::Detach(int descriptor) {
    std::lock_guard lock(m_mutex);
    std::erase(m_descriptors, descriptor);
}

std::shared_ptr<CSocketAbort> CSocketAbort::Current() { return t_current; }

CSocketAbort::Scope::Scope(std::shared_ptr<CSocketAbort> abort) : m_previous(std::move(t_current)) {
    t_current = std::move(abort);
}

// Nested scopes must end in reverse order, since each puts back what it moved out.
CSocketAbort::Scope::~Scope() { t_current = std::move(m_previous); }
