// CObject, the framework's object root, and its run-time class records (class name, base, dynamic creation).
#pragma once

#include "plat/Types.h"

class CArchive;
class CObject;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                   // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();  // null unless the class is dynamically creatable
    const CRuntimeClass* m_pBaseClass;

    // A new object of the class, or null (last error ERROR_NOT_SUPPORTED) when it cannot be created dynamically.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* baseClass) const;
};

class CObject {
public:
    // The framework's virtual order: run-time class, destructor, serialise step.
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);

    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
    BOOL IsSerializable() const;

    static CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(className) (&className::class##className)

#define DECLARE_DYNAMIC(className) \
public:                            \
    static CRuntimeClass class##className; \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(className) \
    DECLARE_DYNAMIC(className)       \
    static CObject* CreateObject();

#define PLAT_IMPLEMENT_RUNTIMECLASS(className, baseClassName, schema, createFn)                          \
    CRuntimeClass className::class##className = {#className, static_cast<int>(sizeof(className)), schema, \
                                                 createFn, RUNTIME_CLASS(baseClassName)};                 \
    CRuntimeClass* className::GetRuntimeClass() const { return RUNTIME_CLASS(className); }

#define IMPLEMENT_DYNAMIC(className, baseClassName) \
    PLAT_IMPLEMENT_RUNTIMECLASS(className, baseClassName, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(className, baseClassName)          \
    CObject* className::CreateObject() { return new className; } \
    PLAT_IMPLEMENT_RUNTIMECLASS(className, baseClassName, 0xFFFF, className::CreateObject)

namespace plat::afx {
// The object as T*, or null when it is null or of another class.
template <class T>
T* dynamicDowncast(const CRuntimeClass* runtimeClass, CObject* object) {
    return object && object->IsKindOf(runtimeClass) ? static_cast<T*>(object) : nullptr;
}
}  // namespace plat::afx

#define DYNAMIC_DOWNCAST(className, object) \
    ::plat::afx::dynamicDowncast<className>(RUNTIME_CLASS(className), (object))
#define STATIC_DOWNCAST(className, object) (static_cast<className*>(object))
