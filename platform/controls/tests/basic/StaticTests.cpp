// Static controls: taps reach the parent only with SS_NOTIFY, pictures are swapped with the previous one handed
// back, and the parent's WM_CTLCOLORSTATIC brush is what shows.
#include "ControlTestSupport.h"

#include "plat/Icons.h"
#include "plat/controls/Static.h"
#include "plat/gfx/Screen.h"

using namespace controltest;

namespace {

// Taps static controls, sends them picture messages and lets them paint, then checks the parent's
// commands, the handles given back and the pixels shown. For the pixels, screenPixel turns a point
// of the control into screen coordinates and reads the shared screen surface while holding its
// lock.
COLORREF screenPixel(HWND hwnd, int x, int y) {
    POINT p = toScreen(hwnd, x, y);
    std::lock_guard<std::mutex> g(plat::gfx::screenLock());
    return plat::gfx::colorRefFromPixel(plat::gfx::screenSurface().at(p.x, p.y));
}

TEST(Static, TapsNotifyOnlyWithTheNotifyStyle) {
    Parent parent;
    HWND quiet = parent.add(WC_STATIC, u"Quiet", SS_LEFT, {10, 10, 100, 30}, 1);
    HWND loud = parent.add(WC_STATIC, u"Loud", SS_LEFT | SS_NOTIFY, {10, 40, 100, 60}, 2);
    tapCentre(quiet);
    tapCentre(loud);
    EXPECT_TRUE(parent.commands(1).empty());
    EXPECT_EQ(parent.commands(2), std::vector<int>{STN_CLICKED});
}

TEST(Static, SettingAPictureHandsBackThePreviousOne) {
    Parent parent;
    HWND picture = parent.add(WC_STATIC, u"", SS_BITMAP, {10, 10, 60, 60}, 1);
    HBITMAP first = CreateBitmap(4, 4, 1, 32, nullptr);
    HBITMAP second = CreateBitmap(4, 4, 1, 32, nullptr);
    // Nothing was set before, so the answer is 0; the next call must answer with the first bitmap.
    EXPECT_EQ(SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(first)), 0);
    EXPECT_EQ(SendMessage(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(second)),
              reinterpret_cast<LRESULT>(first));
    EXPECT_EQ(SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(second));
    HICON icon = LoadIcon(nullptr, IDI_INFORMATION);
    // The answer is the previous icon, not the previous picture of whatever kind, so it is 0
    // although a bitmap is set.
    EXPECT_EQ(SendMessage(picture, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
    EXPECT_EQ(SendMessage(picture, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
    EXPECT_EQ(SendMessage(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(second))
        << "an icon does not replace the bitmap";
    // The control goes before its bitmaps, so it never holds a deleted handle.
    DestroyWindow(picture);
    DeleteObject(first);
    DeleteObject(second);
}

TEST(Static, TheParentsBrushFillsTheBackground) {
    Parent parent;
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    HWND asked = nullptr;
    parent.answer = [&](UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_CTLCOLORSTATIC) return std::nullopt;
        asked = reinterpret_cast<HWND>(lParam);
        return reinterpret_cast<LRESULT>(yellow);
    };
    HWND label = parent.add(WC_STATIC, u"", SS_LEFT, {10, 10, 100, 30}, 1);
    // Paints what is pending at once, so the pixel can be read without running a message loop.
    UpdateWindow(label);
    EXPECT_EQ(asked, label);
    // The label has no text, so this point shows background only.
    EXPECT_EQ(screenPixel(label, 2, 2), RGB(255, 255, 0));
    DestroyWindow(label);
    DeleteObject(yellow);
}

}  // namespace
