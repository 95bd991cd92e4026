/*
 * Owns a file descriptor and keeps descriptors and the selectors watching them in agreement. A
 * selectable descriptor leaves its selectors in its destructor and before SetDescriptor stores a
 * new number, because they hold the number in their own sets. StoreDescriptor refuses to replace
 * an active number with another, so the old one must be closed or given up first.
 */
#include "mp2iolib/Desc.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "mp2iolib/IOSettings.h"

CDesc::CDesc(int descriptor) : m_descriptor(descriptor) {}

CDesc::~CDesc() { (void)CDesc::Close(); }

CStatus CDesc::Close() {
    if (m_descriptor >= 0 && close(m_descriptor) != 0) {
        // The calls that follow may change errno, which "%m" reads. The number is given up even
        // though close failed, so the destructor does not close it again after it may have been
        // reused.
        const int error = errno;
        Reset();
        (void)StoreDescriptor(-1);
        errno = error;
        return CStatus(2, "%s: %m", g_ioSettings.catDesc);
    }
    (void)StoreDescriptor(-1);
    Reset();
    return CStatus(0);
}

void CDesc::Reset() { m_name.Empty(); }

CStatus CDesc::CheckDescriptor() const {
    if (m_descriptor >= 0) return CStatus(0);
    return CStatus(17, "%s: descriptor not initialized", g_ioSettings.catDesc);
}

void CDesc::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_name.FormatV(format, args);
    va_end(args);
}

CStatus CDesc::StoreDescriptor(int descriptor) {
    if (descriptor >= 0 && m_descriptor >= 0) {
        return CStatus(9, "%s: filedescriptor overwrite lock (active=%s)", g_ioSettings.catDesc, m_name.CStr());
    }
    m_descriptor = descriptor < 0 ? -1 : descriptor;
    return CStatus(0);
}

CSelector* CSelectableDesc::CSelectorList::GetAt(int index) const {
    assert(index >= 0 && index < Count());
    return m_selectors[static_cast<size_t>(index)];
}

void CSelectableDesc::CSelectorList::Remove(CSelector* selector) {
    auto it = std::find(m_selectors.begin(), m_selectors.end(), selector);
    if (it != m_selectors.end()) m_selectors.erase(it);
}

CSelectableDesc::~CSelectableDesc() { UnregisterAll(); }

void CSelectableDesc::UnregisterAll() {
    // Counts down because a successful Unregister removes the selector from this very list. When
    // the selector does not know this object, it leaves the list alone, and the entry is removed
    // here so that none remains.
    for (int i = m_selectors.Count() - 1; i >= 0; --i) {
        CSelector* selector = m_selectors.GetAt(i);
        if (!selector->Unregister(this).IsOk()) m_selectors.Remove(selector);
    }
}

CStatus CSelectableDesc::SetDescriptor(int descriptor) {
    UnregisterAll();
    return StoreDescriptor(descriptor);
}

void CSelector::RemoveFromSet(CDescSet& set, int descriptor) {
    for (int i = 0; i < set.count; ++i) {
        if (set.descriptors[i] == descriptor) {
            // Moves the tail one place left and keeps the order: removing 5 from 3, 5, 7 leaves 3,
            // 7.
            std::copy(set.descriptors + i + 1, set.descriptors + set.count, set.descriptors + i);
            --set.count;
            return;
        }
    }
}

CStatus CSelector::Unregister(CSelectableDesc* desc) {
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [desc](const CRegistration& r) { return r.desc == desc; });
    if (it == m_registrations.end()) {
        return CStatus(6, "%s: unregistered descriptor passed", g_ioSettings.catSelector);
    }
    // Uses the number stored in the registration and must come before the erase, which invalidates
    // `it`.
    for (int set : {2, 4, 0}) RemoveFromSet(m_sets[set], it->descriptor);
    m_registrations.erase(it);
    desc->Selectors().Remove(this);
    return CStatus(0);
}
