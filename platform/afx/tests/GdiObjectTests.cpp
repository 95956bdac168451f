// GDI objects own their handles; a DC's SelectObject gives back the object it replaced, to be put back.
#include "plat/AfxWin.h"

#include <gtest/gtest.h>

namespace {

TEST(GdiObjects, DeleteTheirHandleUnlessDetached) {
    HPEN kept = nullptr;
    HPEN deleted = nullptr;
    {
        CPen pen;
        ASSERT_TRUE(pen.CreatePen(PS_SOLID, 2, RGB(1, 2, 3)));
        deleted = pen;
        EXPECT_FALSE(pen.CreatePen(PS_SOLID, 1, 0));  // one handle per object

        CPen other;
        ASSERT_TRUE(other.CreatePen(PS_SOLID, 1, 0));
        kept = other.Detach();
    }
    EXPECT_EQ(::GetObjectType(deleted), 0u);
    EXPECT_EQ(::GetObjectType(kept), static_cast<DWORD>(OBJ_PEN));
    ::DeleteObject(kept);
}

TEST(GdiObjects, SelectObjectGivesTheReplacedObjectToPutBack) {
    CDC dc;
    ASSERT_TRUE(dc.Attach(::CreateCompatibleDC(nullptr)));
    CBrush red(RGB(255, 0, 0));
    CBrush blue(RGB(0, 0, 255));

    CBrush* original = dc.SelectObject(&red);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(static_cast<HBRUSH>(*dc.SelectObject(&blue)), static_cast<HBRUSH>(red));
    dc.SelectObject(original);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_BRUSH), static_cast<HGDIOBJ>(*original));

    // Freeing the temporary object for the DC's own brush, when the thread is idle, leaves the brush alone.
    const HBRUSH stockBrush = *original;
    ::DeleteDC(dc.Detach());
    CWinApp app;
    app.OnIdle(0);
    EXPECT_NE(::GetObjectType(stockBrush), 0u);
}

}  // namespace

namespace {

constexpr UINT IDB_STRIP = 130;

TEST(ImageLists, CreateFromABitmapStripCutsItIntoPictures) {
    CImageList strip;
    ASSERT_TRUE(strip.Create(IDB_STRIP, 16, 1, RGB(255, 255, 255)));
    EXPECT_EQ(strip.GetImageCount(), 3);
    EXPECT_FALSE(strip.Create(16, 16, ILC_COLOR32, 0, 1));  // one list per object

    CImageList missing;
    EXPECT_FALSE(missing.Create(999, 16, 1, RGB(255, 255, 255)));
    EXPECT_EQ(missing.GetSafeHandle(), nullptr);
}

}  // namespace
