// CObject run-time class records: names, kind checks along the base chain, dynamic creation.
#include "plat/AfxFile.h"
#include "plat/AfxMemFile.h"
#include "plat/AfxObject.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds a small class tree and checks what its run-time class records report. CShape and CSquare
// have records that allow kind checks alone, while CCircle's record can also create objects, so
// both outcomes can be compared. Kind checks and downcasts walk from an object's own record up
// through its bases.
class CShape : public CObject {
    DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CCircle : public CShape {
    DECLARE_DYNCREATE(CCircle)

public:
    // A non-zero default, so reading 3 later proves that creation by record ran the constructor.
    int radius = 3;
};
IMPLEMENT_DYNCREATE(CCircle, CShape)

class CSquare : public CShape {
    DECLARE_DYNAMIC(CSquare)
};
IMPLEMENT_DYNAMIC(CSquare, CShape)

TEST(CObject, KindFollowsTheBaseChain) {
    struct Case {
        const CObject* object;
        const CRuntimeClass* runtimeClass;
        BOOL expected;
    };
    CCircle circle;
    CSquare square;
    CMemFile memFile;
    // The rows cover an object's own class, its bases, a sibling and an unrelated class.
    const Case cases[] = {
        {&circle, RUNTIME_CLASS(CCircle), TRUE},  {&circle, RUNTIME_CLASS(CShape), TRUE},
        {&circle, RUNTIME_CLASS(CObject), TRUE},  {&circle, RUNTIME_CLASS(CSquare), FALSE},
        {&square, RUNTIME_CLASS(CCircle), FALSE}, {&memFile, RUNTIME_CLASS(CFile), TRUE},
        {&memFile, RUNTIME_CLASS(CShape), FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->IsKindOf(c.runtimeClass), c.expected)
            << c.object->GetRuntimeClass()->m_lpszClassName << " as " << c.runtimeClass->m_lpszClassName;
    }
    const CObject* asObject = &circle;
    EXPECT_EQ(std::string(asObject->GetRuntimeClass()->m_lpszClassName), "CCircle");
    EXPECT_EQ(std::string(memFile.GetRuntimeClass()->m_lpszClassName), "CMemFile");
    EXPECT_FALSE(circle.IsSerializable());
}

TEST(CObject, OnlyDynCreateClassesCanBeCreatedByRecord) {
    // CreateObject returns a heap object that the caller owns, so unique_ptr deletes it.
    std::unique_ptr<CObject> created(RUNTIME_CLASS(CCircle)->CreateObject());
    ASSERT_NE(created, nullptr);
    CCircle* circle = DYNAMIC_DOWNCAST(CCircle, created.get());
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->radius, 3);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, created.get()), nullptr);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, static_cast<CObject*>(nullptr)), nullptr);

    // Cleared first so that the error read below must come from this CreateObject call.
    SetLastError(0);
    EXPECT_EQ(RUNTIME_CLASS(CSquare)->CreateObject(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
