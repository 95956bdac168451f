// Reference counting of shared objects and the CRefPtr holder.
#include "RefPtr.h"

#include "DownloadHandle.h"
#include "OutOfMemory.h"

#include "plat/Interlocked.h"

#include <utility>

void CRefCounted::AddRef() {
    InterlockedIncrement(&m_nRefCount);
}

void CRefCounted::Release() {
    if (InterlockedDecrement(&m_nRefCount) == 0) delete this;
}

LONG CRefCounted::GetRefCount() const {
    return __atomic_load_n(&m_nRefCount, __ATOMIC_SEQ_CST);
}

CRefPtr::CRefPtr(CRefCounted* object) : m_pObject(object) {
    if (m_pObject) m_pObject->AddRef();
}

CRefPtr::CRefPtr(const CRefPtr& other) : m_pObject(other.m_pObject) {
    if (m_pObject) m_pObject->AddRef();
}

CRefPtr::CRefPtr(CRefPtr&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr)) {}

CRefPtr& CRefPtr::operator=(const CRefPtr& other) {
    Reset(other.m_pObject);
    return *this;
}

CRefPtr& CRefPtr::operator=(CRefPtr&& other) noexcept {
    if (this != &other) {
        CRefCounted* old = std::exchange(m_pObject, std::exchange(other.m_pObject, nullptr));
        if (old) old->Release();
    }
    return *this;
}

CRefPtr::~CRefPtr() {
    if (m_pObject) m_pObject->Release();
}

void CRefPtr::Reset(CRefCounted* object) {
    if (object == m_pObject) return;
    // The new reference is taken before the old one goes, so an object reachable only through the old one
    // cannot vanish while we look at it.
    if (object) object->AddRef();
    CRefCounted* old = std::exchange(m_pObject, object);
    if (old) old->Release();
}

void CRefPtr::adoptNew(CRefCounted* fresh) {
    fresh->AddRef();
    m_pObject = fresh;
}

void CRefPtr::CreateDownloadHandle() {
    Reset();
    adoptNew(NewWithRetry<CDownloadHandle>());
}
