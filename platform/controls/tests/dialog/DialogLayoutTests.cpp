// Dialogs from the compiled resource script lay out as their templates say, at the screen density the process
// runs at (the tests run once at 192 and once at 96 dots per inch).
#include "DialogTestSupport.h"

#include "plat/GdiText.h"
#include "plat/ResourceTemplates.h"
#include "plat/Shell.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

namespace dialogtest {
namespace {

// The base units the template's font gives, worked out here from the font's own measurements.
plat::DialogBaseUnits expectedUnits(int pointSize, LPCWSTR face) {
    const int dpi = plat::gfx::screenMode().dpi;
    // A negative height asks for the character height without internal leading. The points are
    // rounded to pixels: 8 points give (8 * 96 + 36) / 72 = 11 at 96 dots per inch and (8 * 192 +
    // 36) / 72 = 21 at 192.
    HFONT font = CreateFont(-((pointSize * dpi + 36) / 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                            face);
    HDC dc = CreateCompatibleDC(nullptr);
    // Falls back to the system font when no font could be created, so there is always something to
    // measure.
    HGDIOBJ previous = SelectObject(dc, font ? reinterpret_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics{};
    GetTextMetrics(dc, &metrics);
    SIZE letters{};
    const std::u16string_view alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32(dc, alphabet.data(), int(alphabet.size()), &letters);
    // The font must be out of the device context before it can be deleted.
    SelectObject(dc, previous);
    DeleteDC(dc);
    if (font) DeleteObject(font);
    // The average width of the 52 letters, rounded to the nearest pixel: an extent of 338 gives
    // 338 / 26 = 13, then (13 + 1) / 2 = 7 for a true average of 6.5.
    return {(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

RECT rectInDialog(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // Mapping from no window means from screen coordinates; the rectangle is passed as its two
    // corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// x * units / divisor, rounded to the nearest pixel.
LONG scaled(int value, int units, int divisor) { return (value * units + divisor / 2) / divisor; }

// Takes edges, not sizes, and scales each by itself: a quarter of the base width across, an eighth
// of the base height down. With a base of 6 by 13, a left of 7 becomes (42 + 2) / 4 = 11 and a top
// of 41 becomes (533 + 4) / 8 = 67.
void expectRect(const RECT& actual, const RECT& units, plat::DialogBaseUnits base, const char* what) {
    EXPECT_EQ(actual.left, scaled(units.left, base.cx, 4)) << what;
    EXPECT_EQ(actual.top, scaled(units.top, base.cy, 8)) << what;
    EXPECT_EQ(actual.right, scaled(units.right, base.cx, 4)) << what;
    EXPECT_EQ(actual.bottom, scaled(units.bottom, base.cy, 8)) << what;
}

// A control of the layer keeps the font; the test's own class only records that it came.
bool receivedFont(HWND control, WPARAM font) {
    if (SendMessage(control, WM_GETFONT, 0, 0) == LRESULT(font)) return true;
    // The test class leaves WM_GETFONT to the default procedure, so its font is looked up among
    // the messages logged while the dialog was created.
    for (const auto& seen : controlLog().of(WM_SETFONT))
        if (seen.hwnd == control && seen.wParam == font) return true;
    return false;
}

// Opens no dialog of its own, since the tests differ in template and owner; a handle still null is
// passed over by TearDown.
class DialogLayout : public ::testing::Test {
protected:
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    guitest::Script script;
    HWND dialog = nullptr;
};

TEST_F(DialogLayout, ControlsSitWhereTheTemplateSaysInTheTemplateFont) {
    dialog = openDialog(IDD_LAYOUT, script);
    ASSERT_TRUE(dialog);
    // Reads the same resource a second time, so the expected places come from the template and not
    // from the windows.
    const auto t = plat::res::parseDialogTemplate(
        plat::res::resourceBytes(nullptr, MAKEINTRESOURCE(IDD_LAYOUT), RT_DIALOG));
    ASSERT_TRUE(t);
    // Size and face are written out by hand and must agree with the template's font, since every
    // expected pixel below is scaled from them.
    const auto base = expectedUnits(8, u"MS Shell Dlg");
    ASSERT_GT(base.cx, 0);
    const int dpi = plat::gfx::screenMode().dpi;
    // The template font is about 8 points tall at either density.
    EXPECT_NEAR(base.cy, 13 * dpi / 96, 2 * dpi / 96);

    RECT client;
    GetClientRect(dialog, &client);
    // The template's size is that of the client area; frame and caption come on top of it.
    EXPECT_EQ(client.right, scaled(160, base.cx, 4));
    EXPECT_EQ(client.bottom, scaled(96, base.cy, 8));
    for (const auto& item : t->items) {
        HWND control = GetDlgItem(dialog, int(item.id));
        ASSERT_TRUE(control) << item.id;
        expectRect(rectInDialog(dialog, control), RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}, base,
                   plat::toUtf8(item.text.name).c_str());
        // Visibility is left out on both sides, and WS_CHILD is added because a control gets it
        // whether or not its template names it.
        EXPECT_EQ(DWORD(GetWindowLong(control, GWL_STYLE)) & ~WS_VISIBLE, (item.style | WS_CHILD) & ~WS_VISIBLE);
    }
    // Left 7 and bottom 68 are edges of the field, so MapDialogRect has to round exactly as the
    // layout did.
    RECT units{7, 41, 153, 68};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(units.left, rectInDialog(dialog, GetDlgItem(dialog, IDC_FIELD)).left);
    EXPECT_EQ(units.bottom, rectInDialog(dialog, GetDlgItem(dialog, IDC_FIELD)).bottom);
}

TEST_F(DialogLayout, ControlsGetTheirClassesIdsTextsAndTheDialogFont) {
    // Has to come before the dialog opens: the controls get their fonts during creation, and
    // receivedFont reads them from this log.
    controlLog().clear();
    dialog = openDialog(IDD_LAYOUT, script);
    ASSERT_TRUE(dialog);
    struct Case {
        int id;
        const char16_t* className;
        const char16_t* text;
    };
    const Case cases[] = {{IDC_LABEL, u"Static", u"&Name:"},  {IDC_NAME, u"Edit", u""},
                          {IDC_REMEMBER, u"Button", u"Remember"}, {IDC_FIELD, u"DialogTestControl", u"field"},
                          {IDOK, u"Button", u"OK"},             {IDCANCEL, u"Button", u"Cancel"}};
    const auto font = static_cast<WPARAM>(SendMessage(dialog, WM_GETFONT, 0, 0));
    // With a font of 0, a control that never got one would pass the comparison in receivedFont.
    ASSERT_NE(font, 0u);
    WCHAR buffer[64];
    for (const auto& c : cases) {
        HWND control = GetDlgItem(dialog, c.id);
        ASSERT_TRUE(control) << c.id;
        EXPECT_EQ(GetDlgCtrlID(control), c.id);
        GetClassName(control, buffer, 64);
        EXPECT_EQ(std::u16string_view(buffer), c.className) << c.id;
        GetWindowText(control, buffer, 64);
        EXPECT_EQ(std::u16string_view(buffer), c.text) << c.id;
        EXPECT_TRUE(receivedFont(control, font)) << c.id;
    }
    // The window class and caption come from the template; the dialog procedure saw WM_INITDIALOG once.
    GetClassName(dialog, buffer, 64);
    EXPECT_EQ(std::u16string_view(buffer), WC_DIALOG);
    GetWindowText(dialog, buffer, 64);
    EXPECT_EQ(std::u16string_view(buffer), u"Download settings");
    EXPECT_EQ(script.of(WM_INITDIALOG).size(), 1u);
    EXPECT_TRUE(GetWindowLong(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
}

TEST_F(DialogLayout, ADialogWithoutAFontUsesTheSystemBaseUnitsAndCentresInTheWorkArea) {
    dialog = openDialog(IDD_SYSTEM_FONT, script);
    ASSERT_TRUE(dialog);
    const LONG units = GetDialogBaseUnits();
    // The width is in the low word and the height in the high word.
    const plat::DialogBaseUnits base{LOWORD(units), HIWORD(units)};
    ASSERT_GT(base.cx, 0);
    expectRect(rectInDialog(dialog, GetDlgItem(dialog, IDC_FIELD)), RECT{8, 8, 92, 24}, base, "field");
    RECT window, work;
    GetWindowRect(dialog, &window);
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // The sum of two opposite edges is twice the centre, so a tolerance of 2 here allows the
    // centre to be one pixel off.
    EXPECT_NEAR(window.left + window.right, work.left + work.right, 2);
    EXPECT_NEAR(window.top + window.bottom, work.top + work.bottom, 2);
}

TEST_F(DialogLayout, APopupIsPlacedFromItsOwnersClientArea) {
    guitest::Script ownerScript;
    // A bare popup has no frame, so its client area starts at 30, 40, the numbers used again
    // below.
    HWND owner = guitest::makeWindow(&ownerScript, WS_POPUP | WS_VISIBLE, 30, 40, 200, 200);
    dialog = openDialog(IDD_LAYOUT, script, owner);
    ASSERT_TRUE(dialog);
    RECT window, client;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    RECT units{10, 20, 0, 0};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(window.left, 30 + units.left);
    EXPECT_EQ(window.top, 40 + units.top);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    // Both windows go while ownerScript is alive; TearDown would run after it has left scope.
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

}  // namespace
}  // namespace dialogtest
