// Each control asks its parent for its colours with the WM_CTLCOLOR* message of its kind, and paints with the
// brush it is given.
#include "ControlTestSupport.h"

#include "plat/controls/Button.h"
#include "plat/controls/Edit.h"
#include "plat/controls/Static.h"
#include "plat/gfx/Screen.h"

using namespace controltest;

namespace {

// Paints one control per case under a scripted parent and checks both sides of the exchange: the
// last colour message the parent recorded, and the pixel that ended up on the screen. Each case
// gets its own parent and record, while one brush serves the whole table and is deleted after the
// loop.
TEST(ParentColors, EachKindAsksWithItsMessageAndUsesTheBrush) {
    struct Case {
        LPCWSTR className;
        DWORD style;
        UINT message;
    } cases[] = {
        {WC_STATIC, SS_LEFT, WM_CTLCOLORSTATIC},
        {WC_BUTTON, BS_PUSHBUTTON, WM_CTLCOLORBTN},
        {WC_BUTTON, BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC},
        {WC_BUTTON, BS_AUTORADIOBUTTON, WM_CTLCOLORSTATIC},
        {WC_EDIT, 0, WM_CTLCOLOREDIT},
        {WC_EDIT, ES_READONLY, WM_CTLCOLORSTATIC},
        {WC_EDIT, WS_DISABLED, WM_CTLCOLORSTATIC},
    };
    const COLORREF tint = RGB(250, 240, 10);
    HBRUSH brush = CreateSolidBrush(tint);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " expects message " << c.message);
        Parent parent;
        std::vector<UINT> asked;
        HWND control = nullptr;
        parent.answer = [&](UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC) return std::nullopt;
            // While parent.add runs, control is still null, so messages sent during creation get
            // the brush but are not recorded.
            if (reinterpret_cast<HWND>(lParam) == control) asked.push_back(message);
            return reinterpret_cast<LRESULT>(brush);
        };
        control = parent.add(c.className, u"", c.style, {10, 10, 60, 40}, 1);
        // Without this, a control that already painted during creation could have nothing left to
        // paint, and asked would stay empty.
        InvalidateRect(control, nullptr, FALSE);
        UpdateWindow(control);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), c.message);
        POINT corner = toScreen(control, 40, 22);  // inside any frame
        std::lock_guard<std::mutex> g(plat::gfx::screenLock());
        EXPECT_EQ(plat::gfx::colorRefFromPixel(plat::gfx::screenSurface().at(corner.x, corner.y)), tint);
    }
    DeleteObject(brush);
}

}  // namespace
