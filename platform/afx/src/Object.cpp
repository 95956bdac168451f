// CObject and its run-time class records.
#include "plat/AfxObject.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

// Answers run-time type questions by following m_pBaseClass from record to record until the wanted
// one or null. CObject's record ends the chain; its null factory makes CreateObject fail, and
// schema 0xFFFF marks it as not serializable.
CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const {
    if (!m_pfnCreateObject) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return m_pfnCreateObject();
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* baseClass) const {
    for (const CRuntimeClass* current = this; current; current = current->m_pBaseClass) {
        // Records are compared by address, and a class counts as derived from itself.
        if (current == baseClass) return TRUE;
    }
    return FALSE;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }
