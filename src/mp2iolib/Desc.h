#pragma once

// Descriptor base classes shared by files and sockets.
//
// CDesc holds a descriptor number (-1 = none), a name used in messages and
// the readable/writable flags. CSelectableDesc adds the list of selectors it
// is registered with; CSelector only supports removal of a registration.
//
// Thread-safety: a descriptor object is used by one thread at a time.

#include <vector>

#include "mp2string/mp2string.h"
#include "status/Status.h"

class CDesc {
public:
    explicit CDesc(int descriptor);
    CDesc(const CDesc&) = delete;
    CDesc& operator=(const CDesc&) = delete;
    // Closes the descriptor.
    virtual ~CDesc();

    // Closes the descriptor if one is set; the object ends without one and
    // with its name cleared, also when the close fails (code 2 "IODesc: %m").
    [[nodiscard]] virtual CStatus Close();
    // Clears the name.
    virtual void Reset();
    virtual int DefaultBufferSize() = 0;
    // One read or write of at most `length` bytes; `count` gets the bytes moved.
    [[nodiscard]] virtual CStatus Read(void* buffer, int length, int& count, int flags) = 0;
    [[nodiscard]] virtual CStatus Write(const void* buffer, int length, int& count, int flags) = 0;

    // Code 0 with a descriptor, else 17 "IODesc: descriptor not initialized".
    [[nodiscard]] CStatus CheckDescriptor() const;
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const CBasicString& Name() const { return m_name; }
    int Descriptor() const { return m_descriptor; }
    bool IsReadable() const { return m_readable != 0; }
    bool IsWritable() const { return m_writable != 0; }

protected:
    // Stores a descriptor number. A number >= 0 over a set one fails with
    // code 9 and changes nothing; -1 is always taken.
    [[nodiscard]] CStatus StoreDescriptor(int descriptor);

    CBasicString m_name;
    int m_readable = 0;
    int m_writable = 0;
    int m_descriptor;
};

class CSelector;

class CSelectableDesc : public CDesc {
public:
    // The selectors this descriptor is registered with; does not own them.
    class CSelectorList {
    public:
        int Count() const { return static_cast<int>(m_selectors.size()); }
        CSelector* GetAt(int index) const;
        void Add(CSelector* selector) { m_selectors.push_back(selector); }
        void Remove(CSelector* selector);

    private:
        std::vector<CSelector*> m_selectors;
    };

    explicit CSelectableDesc(int descriptor = -1) : CDesc(descriptor) {}
    // Unregisters from every selector before the descriptor is closed.
    ~CSelectableDesc() override;

    // Unregisters from every selector, then stores the number (see CDesc).
    [[nodiscard]] virtual CStatus SetDescriptor(int descriptor);
    CSelectorList& Selectors() { return m_selectors; }

protected:
    void UnregisterAll();

private:
    CSelectorList m_selectors;
};

// Descriptor selector. Nothing in the system registers descriptors, so only
// the removal of a registration is provided.
class CSelector {
public:
    static constexpr int kSetSize = 64;
    struct CDescSet {
        int count = 0;
        int descriptors[kSetSize] = {};
    };
    struct CRegistration {
        CSelectableDesc* desc;
        int descriptor;
    };

    CSelector() = default;
    CSelector(const CSelector&) = delete;
    CSelector& operator=(const CSelector&) = delete;

    // Removes the object's registration and its descriptor number from the
    // sets; code 6 "IOSelector: unregistered descriptor passed" when the
    // object is not registered here.
    [[nodiscard]] CStatus Unregister(CSelectableDesc* desc);

private:
    static void RemoveFromSet(CDescSet& set, int descriptor);

    CDescSet m_sets[5];
    std::vector<CRegistration> m_registrations;
};
