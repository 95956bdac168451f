// Icons and cursors loaded from the test program's resources (tests/data/resources/sample.rc) and the system's
// own: the picture chosen for the system's size, premultiplied colours and masks, hot spots, shared handles.
#include "plat/Icons.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/IconImage.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"

#include "../tests/data/resources/sample_ids.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using plat::gfx::findIcon;
using plat::gfx::makePixel;
using plat::gfx::Surface;

// Loads icons and cursors through the public calls, then reads the picture behind each handle with
// findIcon, so that size, colours, mask and hot spot are checked without drawing anything.
// Failures are checked through the last error, which is cleared before each failing call so that
// an old code cannot pass for a new one. The final test paints the system's pictures onto one
// sheet and compares it with a stored PNG from this folder, one file for each size.
const std::filesystem::path kData = PLAT_IMAGE_TEST_DATA;

// The system's icon size grows with the screen's density, as text does: 32 pixels at 96 dots per inch.
TEST(Icons, LoadIconTakesTheGroupsPictureOfTheSystemSize) {
    // Whole-number division turns 96 dpi into 1 and 192 into 2. The sample points below are
    // multiplied by it, so they land on the same part of the picture at either density.
    const int size = GetSystemMetrics(SM_CXICON), scale = plat::gfx::screenMode().dpi / 96;
    ASSERT_EQ(size, 32 * scale);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16 * scale);
    const HICON icon = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDI_APP));
    ASSERT_NE(icon, nullptr) << GetLastError();
    const auto image = findIcon(icon);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->color.width, size);  // the green 32-pixel picture, not the red 16-pixel one
    EXPECT_TRUE(image->color.hasAlpha);
    EXPECT_EQ(image->color.at(5 * scale, 5 * scale), makePixel(0, 255, 0, 255));
    // Colours are stored multiplied by their alpha: full green at alpha 128 becomes 255 * 128 /
    // 255 = 128.
    EXPECT_EQ(image->color.at(5 * scale, 16 * scale), makePixel(0, 128, 0, 128));  // premultiplied half-transparent
    EXPECT_EQ(image->color.at(0, 0), 0u);
    EXPECT_EQ(image->mask.at(0, 0), plat::gfx::kMaskTransparent);  // transparent border
    EXPECT_EQ(image->mask.at(5 * scale, 5 * scale), 0u);
    EXPECT_EQ(image->mask.at(5 * scale, 16 * scale), 0u);  // alpha 128 counts as covering
    EXPECT_FALSE(image->cursor);

    // The same handle for the same name; destroying a loaded icon leaves it usable.
    EXPECT_EQ(LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDI_APP)), icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_TRUE(findIcon(icon));
}

TEST(Icons, ResourceCursorKeepsItsHotSpot) {
    // Passing the program's module rather than nullptr takes the cursor from the test's own
    // resources, not from the system's.
    const HCURSOR cursor = LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDC_HAND));
    ASSERT_NE(cursor, nullptr) << GetLastError();
    const auto image = findIcon(cursor);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->cursor);
    EXPECT_EQ(image->hotspot.x, 5);
    EXPECT_EQ(image->hotspot.y, 3);
    EXPECT_EQ(image->color.width, GetSystemMetrics(SM_CXCURSOR));
}

TEST(Icons, MissingIconsFailWithTheResourceErrors) {
    struct Case {
        const char* what;
        HINSTANCE instance;
        LPCWSTR name;
        bool cursor;
        DWORD error;
    };
    const HINSTANCE program = GetModuleHandle(nullptr);
    // The program's module looks among its resources and nullptr among the system's pictures.
    // Icons and cursors are looked up separately, so the number of an existing icon still fails as
    // a cursor.
    const Case cases[] = {
        {"unknown id", program, MAKEINTRESOURCE(999), false, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an icon is no cursor", program, MAKEINTRESOURCE(IDI_APP), true, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"unknown system icon", nullptr, MAKEINTRESOURCE(32600), false, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"system icons have no names", nullptr, u"APP", false, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(c.cursor ? LoadCursor(c.instance, c.name) : LoadIcon(c.instance, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    // A handle that was not handed out by any load fails with the handle error, not with a
    // resource error.
    EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(0x1234)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Icons, SetCursorReturnsTheOneBefore) {
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(wait, nullptr);
    EXPECT_NE(arrow, wait);
    // The result is ignored, because an earlier test may have left any cursor set. From here on
    // the previous one is known.
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    // Null takes the cursor away and still returns the one that was set.
    EXPECT_EQ(SetCursor(nullptr), wait);
    EXPECT_EQ(plat::gfx::currentCursor(), nullptr);
    EXPECT_EQ(findIcon(wait)->hotspot.x, GetSystemMetrics(SM_CXCURSOR) / 2);
}

// The system's icons and cursors side by side on white, at the two sizes the screens use.
TEST(Icons, SystemPicturesLookAsBefore) {
    const int ids[] = {32512, 32513, 32514, 32515, 32516};
    for (const int size : {32, 64}) {
        SCOPED_TRACE(size);
        // Seven square slots in a row: five icons in slots 0 to 4, then two cursors in slots 5 and
        // 6.
        Surface sheet(size * 7, size);
        for (int x = 0; x < sheet.width; ++x)
            for (int y = 0; y < size; ++y) sheet.at(x, y) = makePixel(255, 255, 255, 255);
        auto place = [&](const Surface& picture, int slot) {
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const auto p = picture.at(x, y);
                    const unsigned a = plat::gfx::pixelAlpha(p);
                    // Mixes one channel with white by the pixel's alpha, taking the colour as not
                    // premultiplied. Black at alpha 128 gives 255 * 127 / 255 = 127, alpha 255
                    // keeps the colour and alpha 0 gives pure white.
                    auto over = [a](unsigned c) { return (c * a + 255 * (255 - a)) / 255; };
                    sheet.at(slot * size + x, y) = makePixel(over(plat::gfx::pixelRed(p)),
                                                             over(plat::gfx::pixelGreen(p)),
                                                             over(plat::gfx::pixelBlue(p)), 255);
                }
            }
        };
        for (int i = 0; i < 5; ++i) place(plat::gfx::systemIconPicture(ids[i], size), i);
        // systemCursorPicture needs somewhere to put the hot spot; the sheet makes no use of it.
        POINT hotspot;
        // Icons and cursors are numbered apart: 32512 was also the first icon above, and the
        // function called decides which picture is meant.
        place(plat::gfx::systemCursorPicture(32512, size, hotspot), 5);
        place(plat::gfx::systemCursorPicture(32514, size, hotspot), 6);
        EXPECT_SURFACE_MATCHES_PNG(sheet, kData / ("system-icons-" + std::to_string(size) + ".png"));
    }
}

}  // namespace
