// Pictures of the simple controls in their states, compared with the PNGs in golden/ for the screen's density.
// CTest runs this program once at 96 and once at 192 dots per inch.
#include "ControlTestSupport.h"

#include "plat/Icons.h"
#include "plat/controls/Button.h"
#include "plat/controls/Edit.h"
#include "plat/controls/ProgressBar.h"
#include "plat/controls/ScrollBar.h"
#include "plat/controls/Static.h"
#include "plat/controls/UpDown.h"
#include "plat/gfx/Screen.h"

#include "testsupport/GoldenImage.h"

#include <filesystem>

using namespace controltest;

namespace {

// Anti-aliased text may differ by a few levels between FreeType builds.
constexpr int kTextTolerance = 40;

// Lays out rows at 96-dpi coordinates, scaled to the screen.
struct Layout {
    // Held by reference, so the Parent must outlive the Layout; each test declares it first.
    Parent& parent;
    // Whole-number division: 96 gives 1 and 192 gives 2, but 144 would also give 1, so the layout
    // fits only densities that are multiples of 96.
    int scale = plat::gfx::screenMode().dpi / 96;
    // Scales the four edges and leaves the rest to Parent::add. At 192 dpi {4, 4, 64, 26} becomes
    // {8, 8, 128, 52}. The id defaults to 0 because the picture tests look up no commands.
    HWND add(LPCWSTR cls, LPCWSTR text, DWORD style, RECT r, int id = 0) {
        return parent.add(cls, text, style, {r.left * scale, r.top * scale, r.right * scale, r.bottom * scale}, id);
    }
};

// Renders the window with its children and compares it with the PNG for the current density:
// "buttons" at 96 dpi is looked up as buttons_96.png. A failed ASSERT leaves only this helper, not
// the calling test, so the call belongs at the test's end.
void expectPicture(HWND window, const char* name) {
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(window, shot));
    const std::string file = std::string(name) + "_" + std::to_string(plat::gfx::screenMode().dpi) + ".png";
    EXPECT_SURFACE_MATCHES_PNG(shot, std::filesystem::path(PLAT_CONTROLS_GOLDEN_DIR) / file, kTextTolerance);
}

TEST(ControlPictures, Buttons) {
    const int scale = plat::gfx::screenMode().dpi / 96;
    // Parent takes real pixels, so its size is scaled here by hand; only children added through
    // the Layout are scaled for the caller.
    Parent parent(220 * scale, 160 * scale);
    Layout l{parent};
    l.add(WC_BUTTON, u"OK", BS_DEFPUSHBUTTON, {4, 4, 64, 26});
    HWND pushed = l.add(WC_BUTTON, u"Cancel", BS_PUSHBUTTON, {70, 4, 130, 26});
    // Sets the pressed look without any stylus input, so neither the focus nor the capture moves
    // to this button.
    SendMessage(pushed, BM_SETSTATE, TRUE, 0);
    HWND focused = l.add(WC_BUTTON, u"&Apply", BS_PUSHBUTTON, {136, 4, 196, 26});
    l.add(WC_BUTTON, u"Unchecked", BS_AUTOCHECKBOX, {4, 32, 110, 48});
    HWND checked = l.add(WC_BUTTON, u"Checked", BS_AUTOCHECKBOX, {4, 50, 110, 66});
    SendMessage(checked, BM_SETCHECK, BST_CHECKED, 0);
    HWND third = l.add(WC_BUTTON, u"Some of them", BS_AUTOCHECKBOX, {4, 68, 110, 84});
    SendMessage(third, BM_SETCHECK, BST_INDETERMINATE, 0);
    l.add(WC_BUTTON, u"Disabled", BS_AUTOCHECKBOX | WS_DISABLED, {4, 86, 110, 102});
    // The radio buttons below are siblings of this box, not its children: their rectangles are
    // given in the parent's coordinates and merely lie within its edges.
    l.add(WC_BUTTON, u"Choices", BS_GROUPBOX, {116, 30, 216, 104});
    HWND on = l.add(WC_BUTTON, u"One", BS_AUTORADIOBUTTON | WS_GROUP, {122, 46, 210, 62});
    SendMessage(on, BM_SETCHECK, BST_CHECKED, 0);
    l.add(WC_BUTTON, u"Two", BS_AUTORADIOBUTTON, {122, 64, 210, 80});
    l.add(WC_BUTTON, u"A label that wraps onto two lines", BS_AUTOCHECKBOX | BS_MULTILINE, {4, 108, 150, 150});
    // The focus is part of the picture, so it is put on one known button before rendering.
    SetFocus(focused);
    expectPicture(parent.hwnd, "buttons");
}

TEST(ControlPictures, StaticsAndProgressBars) {
    const int scale = plat::gfx::screenMode().dpi / 96;
    Parent parent(220 * scale, 130 * scale);
    Layout l{parent};
    l.add(WC_STATIC, u"Left text that wraps onto a second line", SS_LEFT, {4, 4, 140, 32});
    l.add(WC_STATIC, u"Centred", SS_CENTER, {144, 4, 216, 18});
    l.add(WC_STATIC, u"Right", SS_RIGHT, {144, 18, 216, 32});
    l.add(WC_STATIC, u"No wrap & no prefix", SS_LEFTNOWORDWRAP | SS_NOPREFIX, {4, 36, 140, 50});
    l.add(WC_STATIC, u"Dimmed", SS_LEFT | WS_DISABLED, {144, 36, 216, 50});
    l.add(WC_STATIC, u"", SS_ETCHEDHORZ, {4, 56, 216, 58});
    l.add(WC_STATIC, u"", SS_ETCHEDVERT, {100, 62, 102, 90});
    l.add(WC_STATIC, u"", SS_ETCHEDFRAME, {106, 62, 216, 90});
    HWND icon = l.add(WC_STATIC, u"", SS_ICON, {4, 62, 40, 98});
    // An icon loaded with a null instance is a shared system one, so the test does not destroy it.
    SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_INFORMATION)), 0);
    HWND half = l.add(PROGRESS_CLASS, u"", 0, {4, 104, 216, 114});
    // No range is set, so the position counts in the default range of 0 to 100 and 50 means half
    // full.
    SendMessage(half, PBM_SETPOS, 50, 0);
    HWND full = l.add(PROGRESS_CLASS, u"", 0, {4, 116, 216, 126});
    SendMessage(full, PBM_SETPOS, 100, 0);
    HWND upright = l.add(PROGRESS_CLASS, u"", PBS_VERTICAL, {60, 62, 70, 98});
    SendMessage(upright, PBM_SETPOS, 30, 0);
    expectPicture(parent.hwnd, "statics");
}

TEST(ControlPictures, Edits) {
    const int scale = plat::gfx::screenMode().dpi / 96;
    Parent parent(220 * scale, 150 * scale);
    Layout l{parent};
    l.add(WC_EDIT, u"Plain text", WS_BORDER, {4, 4, 108, 24});
    l.add(WC_EDIT, u"secret", WS_BORDER | ES_PASSWORD, {112, 4, 216, 24});
    l.add(WC_EDIT, u"Read only", WS_BORDER | ES_READONLY, {4, 28, 108, 48});
    l.add(WC_EDIT, u"Disabled", WS_BORDER | WS_DISABLED, {112, 28, 216, 48});
    l.add(WC_EDIT, u"32767", WS_BORDER | ES_NUMBER | ES_RIGHT, {4, 52, 108, 72});
    l.add(WC_EDIT, u"Centred", WS_BORDER | ES_CENTER, {112, 52, 216, 72});
    HWND wrapped = l.add(WC_EDIT, u"A longer text that wraps at word ends\r\nand a second paragraph.",
                         WS_BORDER | ES_MULTILINE, {4, 76, 150, 146});
    HWND selected = l.add(WC_EDIT, u"Selected", WS_BORDER, {154, 76, 216, 96});
    // Must be created directly before the up-down control, because UDS_AUTOBUDDY takes the
    // preceding window as its buddy. A control added between the two would become the buddy
    // instead.
    l.add(WC_EDIT, u"", WS_BORDER | ES_NUMBER, {154, 100, 216, 120});
    // The rectangle's position hardly matters: UDS_ALIGNRIGHT places the control against its
    // buddy's right edge.
    HWND spin = l.add(UPDOWN_CLASS, u"", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, {0, 0, 13, 20});
    SendMessage(spin, UDM_SETRANGE32, 1, 32767);
    // The range is set first so that 1500 lies within it. UDS_SETBUDDYINT then writes the number
    // into the empty field above, which is where its text in the picture comes from.
    SendMessage(spin, UDM_SETPOS32, 0, 1500);
    SetFocus(selected);
    // Selects the first three characters, "Sel". The field is focused first because an edit field
    // normally hides its selection without the focus.
    SendMessage(selected, EM_SETSEL, 0, 3);
    (void)wrapped;
    expectPicture(parent.hwnd, "edits");
}

TEST(ControlPictures, ScrollBars) {
    const int scale = plat::gfx::screenMode().dpi / 96;
    Parent parent(160 * scale, 100 * scale);
    Layout l{parent};
    // The values after the mask are minimum 0, maximum 100, page 25 and position 40. The last
    // reachable position is 100 - 25 + 1 = 76, so the thumb stands a little past the middle.
    SCROLLINFO middle{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 25, 40, 0};
    HWND vertical = l.add(WC_SCROLLBAR, u"", SBS_VERT, {4, 4, 17, 96});
    SetScrollInfo(vertical, SB_CTL, &middle, TRUE);
    HWND horizontal = l.add(WC_SCROLLBAR, u"", SBS_HORZ, {24, 4, 156, 17});
    SetScrollInfo(horizontal, SB_CTL, &middle, TRUE);
    l.add(WC_SCROLLBAR, u"", SBS_HORZ | WS_DISABLED, {24, 22, 156, 35});
    HWND window = l.add(WC_STATIC, u"A window with its own bar", WS_VSCROLL | WS_BORDER, {24, 42, 156, 96});
    SCROLLINFO top{sizeof(SCROLLINFO), SIF_ALL, 0, 20, 10, 0, 0};
    // SB_VERT means the bar in the window's own frame, whereas the controls above are themselves
    // bars and take SB_CTL.
    SetScrollInfo(window, SB_VERT, &top, TRUE);
    expectPicture(parent.hwnd, "scrollbars");
}

}  // namespace
