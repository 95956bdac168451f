// CRefPtr: the holder through which shared objects (download handles, entries, groups) are kept alive.
// One CRefPtr is not itself thread-safe: a pointer shared between threads sits in a structure its owner guards.
#pragma once

#include "RefCounted.h"

class CRefPtr {
public:
    CRefPtr() = default;
    // Holds the object and adds one reference to it (nothing for null).
    explicit CRefPtr(CRefCounted* object);
    CRefPtr(const CRefPtr& other);
    CRefPtr(CRefPtr&& other) noexcept;
    CRefPtr& operator=(const CRefPtr& other);
    CRefPtr& operator=(CRefPtr&& other) noexcept;
    virtual ~CRefPtr();

    // Releases the held object (if any) and holds a new one with a count of 1. The release comes first, so a
    // handle that loses its last reference here is gone before the new one exists.
    void CreateDownloadHandle();
    // The same for a download entry and a download group. Defined beside those classes, where they are complete.
    void CreateDownloadEntry();
    void CreateGroup();

    // Holds object (adding a reference) in place of the current one, which loses one.
    void Reset(CRefCounted* object = nullptr);

    CRefCounted* Get() const { return m_pObject; }
    // The held object as the class the caller knows it holds.
    template <class T>
    T* As() const {
        return static_cast<T*>(m_pObject);
    }
    explicit operator bool() const { return m_pObject != nullptr; }
    bool operator==(const CRefPtr& other) const { return m_pObject == other.m_pObject; }

private:
    // After Reset(): holds fresh, a new object without references, and adds its first.
    void adoptNew(CRefCounted* fresh);

    CRefCounted* m_pObject = nullptr;
};
