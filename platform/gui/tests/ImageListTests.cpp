// Image lists and icons drawn on memory DCs: the programs' white-keyed icon strips at the two screen densities
// (16-pixel pictures at 96 dpi, 32-pixel ones at 192), alpha icons, the mask and picture halves alone, and what
// the calls refuse.
#include "plat/ImageList.h"

#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/Icons.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/ResourceBitmaps.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/Bitmap.h"
#include "plat/gfx/IconImage.h"
#include "testsupport/GoldenImage.h"

#include "../tests/data/resources/sample_ids.h"
#include "../src/image/Scale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using plat::gfx::makePixel;
using plat::gfx::Surface;

const std::filesystem::path kData = PLAT_IMAGE_TEST_DATA;
constexpr COLORREF kWhite = 0xFFFFFF;

// A memory DC drawing on a bitmap of the given size, filled with a pale grey and a darker band, so that
// transparent and opaque pixels of whatever is drawn show apart.
class Canvas {
public:
    Canvas(int width, int height) {
        Surface background(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                background.at(x, y) = y % 8 < 4 ? makePixel(200, 200, 200, 255) : makePixel(120, 140, 160, 255);
        m_bitmap = plat::gfx::createBitmapFromSurface(std::move(background));
        m_dc = CreateCompatibleDC(nullptr);
        m_previous = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas() {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC dc() const { return m_dc; }
    const Surface& surface() const { return plat::gfx::findBitmap(m_bitmap)->surface; }

private:
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
};

// The sample strip (three 16-pixel pictures with white top-left corners) at `scale` times its size.
HBITMAP stripBitmap(int scale) {
    const HBITMAP strip = LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDB_STRIP));
    if (scale == 1) return strip;
    const Surface& original = plat::gfx::findBitmap(strip)->surface;
    HBITMAP scaled = plat::gfx::createBitmapFromSurface(
        plat::gfx::scaledNearest(original, original.width * scale, original.height * scale));
    DeleteObject(strip);
    return scaled;
}

TEST(ResourceBitmaps, LoadBitmapDecodesTheResourcePicture) {
    const HBITMAP strip = LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDB_STRIP));
    ASSERT_NE(strip, nullptr) << GetLastError();
    const auto bitmap = plat::gfx::findBitmap(strip);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bitsPerPixel, 24);
    EXPECT_EQ(bitmap->surface.width, 48);
    EXPECT_EQ(bitmap->surface.height, 16);
    EXPECT_EQ(bitmap->surface.at(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(bitmap->surface.at(20, 10) & 0xFFFFFF, 0x008000u);
    EXPECT_TRUE(DeleteObject(strip));

    SetLastError(0);
    EXPECT_EQ(LoadBitmap(GetModuleHandle(nullptr), MAKEINTRESOURCE(999)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(ImageList, AddMaskedCutsTheStripIntoPictures) {
    const HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR24, 1, 4);
    ASSERT_NE(list, nullptr);
    const HBITMAP strip = stripBitmap(1);
    EXPECT_EQ(ImageList_AddMasked(list, strip, kWhite), 0);
    EXPECT_EQ(ImageList_AddMasked(list, strip, kWhite), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);

    // A picture taken out as an icon: transparent where the strip was white.
    const HICON icon = ImageList_GetIcon(list, 1, 0);
    ASSERT_NE(icon, nullptr);
    const auto image = plat::gfx::findIcon(icon);
    EXPECT_EQ(image->mask.at(0, 0), plat::gfx::kMaskTransparent);
    EXPECT_EQ(image->mask.at(8, 8), 0u);
    EXPECT_EQ(image->color.at(8, 8) & 0xFFFFFF, 0x008000u);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(plat::gfx::findIcon(icon));

    DeleteObject(strip);
    EXPECT_TRUE(ImageList_Destroy(list));
}

// What the pages draw: every picture of the strip through its mask on a background, one over a background
// colour, and the same pictures from a list without masks. At 192 dpi the strip is twice the size.
TEST(ImageList, MaskedDrawingLooksAsBeforeAtBothDensities) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int size = 16 * scale;
        const HBITMAP strip = stripBitmap(scale);
        const HIMAGELIST masked = ImageList_Create(size, size, ILC_MASK, 1, 4);
        const HIMAGELIST plain = ImageList_Create(size, size, ILC_COLOR24, 1, 4);
        ASSERT_EQ(ImageList_AddMasked(masked, strip, kWhite), 0);
        ASSERT_EQ(ImageList_AddMasked(plain, strip, kWhite), 0);

        Canvas canvas(size * 4 + 8, size * 2 + 4);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(ImageList_DrawEx(masked, i, canvas.dc(), 2 + i * (size + 2), 2, 0, 0, kWhite, CLR_NONE,
                                         ILD_TRANSPARENT));
        EXPECT_TRUE(ImageList_DrawEx(masked, 0, canvas.dc(), 2 + 3 * (size + 2), 2, 0, 0, 0x00FFFF, CLR_NONE,
                                     ILD_NORMAL));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(ImageList_Draw(plain, i, canvas.dc(), 2 + i * (size + 2), size + 2, ILD_TRANSPARENT));
        // Only the top-left quarter of a picture.
        EXPECT_TRUE(ImageList_DrawEx(masked, 2, canvas.dc(), 2 + 3 * (size + 2), size + 2, size / 2, size / 2,
                                     CLR_NONE, CLR_NONE, ILD_TRANSPARENT));
        EXPECT_SURFACE_MATCHES_PNG(canvas.surface(), kData / ("imagelist-" + std::to_string(size) + ".png"));

        ImageList_Destroy(masked);
        ImageList_Destroy(plain);
        DeleteObject(strip);
    }
}

TEST(Icons, DrawIconExBlendsAlphaIconsAndDrawsEachHalf) {
    // Icons of 32 pixels, whatever the screen's density: the picture is about the drawing.
    plat::setSystemMetric(SM_CXICON, 32);
    plat::setSystemMetric(SM_CYICON, 32);
    const HICON icon = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDI_APP));
    const HICON warning = LoadIcon(nullptr, IDI_EXCLAMATION);
    ASSERT_NE(icon, nullptr);
    Canvas canvas(32 * 4 + 48 + 10, 48);
    EXPECT_TRUE(DrawIcon(canvas.dc(), 0, 0, icon));
    EXPECT_TRUE(DrawIconEx(canvas.dc(), 34, 0, icon, 0, 0, 0, nullptr, DI_MASK));
    EXPECT_TRUE(DrawIconEx(canvas.dc(), 68, 0, icon, 0, 0, 0, nullptr, DI_IMAGE));
    EXPECT_TRUE(DrawIconEx(canvas.dc(), 102, 0, warning, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_TRUE(DrawIconEx(canvas.dc(), 136, 0, icon, 48, 48, 0, nullptr, DI_NORMAL));  // stretched
    EXPECT_SURFACE_MATCHES_PNG(canvas.surface(), kData / "draw-icons.png");

    // An icon taken from an image list draws as the list draws that picture.
    const HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 1, 4);
    const HBITMAP strip = stripBitmap(1);
    ImageList_AddMasked(list, strip, kWhite);
    Canvas fromList(16, 16), fromIcon(16, 16);
    ImageList_Draw(list, 2, fromList.dc(), 0, 0, ILD_TRANSPARENT);
    const HICON picture = ImageList_GetIcon(list, 2, 0);
    DrawIconEx(fromIcon.dc(), 0, 0, picture, 0, 0, 0, nullptr, DI_NORMAL);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(fromIcon.surface().at(x, y), fromList.surface().at(x, y)) << x << "," << y;
    DestroyIcon(picture);
    ImageList_Destroy(list);
    DeleteObject(strip);
    plat::resetSystemMetrics();
}

// A mask bitmap of its own (white: transparent), and a 32-bit picture with alpha in a 32-bit list, which keeps
// the alpha and blends by it.
TEST(ImageList, AddTakesAMaskBitmapOrThePicturesAlpha) {
    Surface pictures(8, 4), mask(8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            pictures.at(x, y) = x < 4 ? makePixel(255, 0, 0, 255) : makePixel(0, 0, 255, x == 4 ? 0 : 128);
            mask.at(x, y) = y == 0 ? makePixel(255, 255, 255, 255) : makePixel(0, 0, 0, 255);
        }
    }
    pictures.hasAlpha = true;
    const HBITMAP image = plat::gfx::createBitmapFromSurface(pictures);
    const HBITMAP maskBitmap = plat::gfx::createBitmapFromSurface(mask);
    const HIMAGELIST masked = ImageList_Create(4, 4, ILC_MASK | ILC_COLOR24, 1, 1);
    const HIMAGELIST alpha = ImageList_Create(4, 4, ILC_MASK | ILC_COLOR32, 1, 1);
    ASSERT_EQ(ImageList_Add(masked, image, maskBitmap), 0);
    ASSERT_EQ(ImageList_Add(alpha, image, nullptr), 0);

    Canvas canvas(8, 4);
    ImageList_Draw(masked, 0, canvas.dc(), 0, 0, ILD_TRANSPARENT);
    ImageList_Draw(alpha, 1, canvas.dc(), 4, 0, ILD_TRANSPARENT);
    const Surface& drawn = canvas.surface();
    EXPECT_EQ(drawn.at(1, 0) & 0xFFFFFF, 0xC8C8C8u);  // the mask's white row leaves the background
    EXPECT_EQ(drawn.at(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(drawn.at(4, 1) & 0xFFFFFF, 0xC8C8C8u);  // alpha 0
    // Alpha 128 blue over the pale grey: about half of each.
    EXPECT_NEAR(int(plat::gfx::pixelBlue(drawn.at(5, 1))), 227, 2);
    EXPECT_NEAR(int(plat::gfx::pixelRed(drawn.at(5, 1))), 100, 2);

    ImageList_Destroy(masked);
    ImageList_Destroy(alpha);
    DeleteObject(image);
    DeleteObject(maskBitmap);
}

TEST(ImageList, RefusesUnknownHandlesSizesAndIndexes) {
    EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 1, 1), nullptr);
    EXPECT_EQ(ImageList_Create(16, 300, ILC_MASK, 1, 1), nullptr);
    const HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 1, 4);
    const HIMAGELIST stale = ImageList_Create(16, 16, ILC_MASK, 1, 4);
    ASSERT_TRUE(ImageList_Destroy(stale));
    Canvas canvas(16, 16);
    const HBITMAP strip = stripBitmap(1);

    EXPECT_EQ(ImageList_AddMasked(list, reinterpret_cast<HBITMAP>(0x1234), kWhite), -1);
    EXPECT_EQ(ImageList_AddMasked(stale, strip, kWhite), -1);
    EXPECT_FALSE(ImageList_Draw(list, 0, canvas.dc(), 0, 0, ILD_TRANSPARENT));  // empty list
    EXPECT_EQ(ImageList_GetIcon(list, -1, 0), nullptr);
    EXPECT_EQ(ImageList_GetImageCount(stale), 0);
    SetLastError(0);
    EXPECT_FALSE(ImageList_Destroy(stale));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DrawIconEx(canvas.dc(), 0, 0, reinterpret_cast<HICON>(0x1234), 0, 0, 0, nullptr, DI_NORMAL));
    ImageList_Destroy(list);
    DeleteObject(strip);
}

}  // namespace
