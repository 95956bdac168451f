// The base of every object that several threads or owners share (download handles, entries, groups).
#pragma once

#include "BaseObject.h"

#include "plat/Types.h"

class CRefCounted : public CBaseObject {
public:
    CRefCounted() = default;
    // A copy is a new object: it starts without references of its own.
    CRefCounted(const CRefCounted&) : CBaseObject() {}
    CRefCounted& operator=(const CRefCounted&) { return *this; }

    void AddRef();
    // The release that brings the count to 0 destroys the object; the caller must not touch it afterwards.
    void Release();

    // For tests and diagnostics: the value may change at once on another thread.
    LONG GetRefCount() const;

private:
    volatile LONG m_nRefCount = 0;  // changed only with interlocked operations
};
