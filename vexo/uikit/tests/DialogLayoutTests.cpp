// The dialog layout helpers on a real dialog from a template, full-screen as the program's dialogs are, at the
// density the process runs at (the tests run at 96 and at 192 dots per inch).
#include "Scaling.h"

#include "data/uikit_test_ids.h"
#include "plat/Controls.h"
#include "plat/Dialogs.h"
#include "plat/Gui.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

namespace {

// Returning TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; FALSE for every
// other message leaves it to default handling.
INT_PTR layoutDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Gives each test a fresh dialog. rectOf and setRect both work in the dialog's client coordinates,
// so a rectangle that was read can be written back unchanged, and client holds the area the
// helpers lay out in.
class DialogLayoutHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the dialog is created, because a template whose control classes are
        // not registered fails to open.
        plat::ensureStandardControls();
        dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_UIKIT_LAYOUT), nullptr, layoutDialogProc, 0);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it asks
        // IsWindow before destroying.
        ASSERT_TRUE(dialog);
        placeAt(0);
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }

    // The dialog over the whole screen width, its left edge at x on the screen.
    void placeAt(int x) {
        const auto mode = plat::gfx::screenMode();
        // The width shrinks by x so that the right edge stays on the screen's right edge: on a
        // 240-pixel screen x = 20 leaves 220. The client rectangle must be read again after each
        // move, as the tests compare against it.
        MoveWindow(dialog, x, 0, mode.width - x, mode.height, FALSE);
        GetClientRect(dialog, &client);
    }
    RECT rectOf(int id) const {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // Treats the RECT as two points and maps both from the screen to the dialog. Without this
        // the results would include the dialog's own position.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    void setRect(int id, const RECT& r) const {
        MoveWindow(GetDlgItem(dialog, id), r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
    static int width(const RECT& r) { return r.right - r.left; }
    static int height(const RECT& r) { return r.bottom - r.top; }

    HWND dialog = nullptr;
    RECT client{};
    const int dpi = plat::gfx::screenMode().dpi;
    // Adding 48 before dividing by 96 rounds to the nearest pixel: 7 * 96 + 48 = 720 gives 7, and
    // 7 * 192 + 48 = 1392 gives 14.
    const int margin = (7 * dpi + 48) / 96;
};

// Compared with literal numbers, not with the fixture's margin, so that the scaling formula is not
// checked against itself.
TEST_F(DialogLayoutHelpers, MarginIsSevenPixelsScaled) { EXPECT_EQ(DlgMargin(), dpi == 96 ? 7 : 14); }

TEST_F(DialogLayoutHelpers, StretchSpansTheClientLessTwoMarginsKeepingPlaceAndHeight) {
    // The widths expected below are worked out from the screen, so they hold only if the client
    // area is as wide as the screen.
    ASSERT_EQ(client.right, plat::gfx::screenMode().width);
    const RECT remember = rectOf(IDC_UIKIT_REMEMBER), resume = rectOf(IDC_UIKIT_RESUME);
    StretchDlgControls(dialog, {IDC_UIKIT_REMEMBER, IDC_UIKIT_RESUME});
    // The client width less two margins: 240 - 2 * 7 = 226, and 480 - 2 * 14 = 452.
    const int expected = dpi == 96 ? 226 : 452;  // on the 240- and 480-pixel screens
    for (auto [id, before] : {std::pair{IDC_UIKIT_REMEMBER, remember}, std::pair{IDC_UIKIT_RESUME, resume}}) {
        const RECT after = rectOf(id);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(height(after), height(before));
        EXPECT_EQ(width(after), expected);
    }
}

TEST_F(DialogLayoutHelpers, PlaceRightOfPutsTheLabelAtTheMarginAndTheControlBesideIt) {
    const int labelWidth = (50 * dpi + 48) / 96;
    RECT label = rectOf(IDC_UIKIT_LABEL);
    // Puts the label at 30, away from the margin of 7 or 14, so the test can tell that the helper
    // moves it back. Its width is known from here on, which the sums below rely on.
    setRect(IDC_UIKIT_LABEL, RECT{30, label.top, 30 + labelWidth, label.bottom});
    const RECT name = rectOf(IDC_UIKIT_NAME);

    PlaceDlgControlRightOf(dialog, IDC_UIKIT_LABEL, IDC_UIKIT_NAME, FALSE);
    const RECT placed = rectOf(IDC_UIKIT_NAME);
    // Margin, label, margin: 7 + 50 + 7 = 64, or 14 + 100 + 14 = 128.
    EXPECT_EQ(placed.left, dpi == 96 ? 64 : 128);
    // The control ends one margin before the right edge, so 64 + 7 = 71 pixels are lost, or 128 +
    // 14 = 142.
    EXPECT_EQ(width(placed), width(client) - (dpi == 96 ? 71 : 142));
    EXPECT_EQ(placed.top, name.top);
    EXPECT_EQ(height(placed), height(name));
    label = rectOf(IDC_UIKIT_LABEL);
    EXPECT_EQ(label.left, margin);
    EXPECT_EQ(label.top, placed.top);
    EXPECT_EQ(width(label), labelWidth);
}

TEST_F(DialogLayoutHelpers, PlaceRightOfWithStretchLeavesTheLeftGapBelowTheControl) {
    PlaceDlgControlRightOf(dialog, IDC_UIKIT_FOLDER_LABEL, IDC_UIKIT_FOLDERS, TRUE);
    const RECT folders = rectOf(IDC_UIKIT_FOLDERS);
    EXPECT_EQ(folders.right, client.right - margin);
    // The gap under the control equals its distance from the left edge, label included, and not
    // the plain margin.
    EXPECT_EQ(client.bottom - folders.bottom, folders.left);
}

TEST_F(DialogLayoutHelpers, StretchFromRunsFromTheOffsetToOneMarginBeforeTheRightEdge) {
    const int x0 = (30 * dpi + 48) / 96;
    const RECT before = rectOf(IDC_UIKIT_RESUME);
    StretchDlgControlsFrom(dialog, x0, {IDC_UIKIT_RESUME});
    const RECT after = rectOf(IDC_UIKIT_RESUME);
    // Two margins are added to the offset: 30 + 14 = 44 at 96 dots per inch, 60 + 28 = 88 at 192.
    EXPECT_EQ(after.left, x0 + 2 * margin);
    EXPECT_EQ(after.right, client.right - margin);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(height(after), height(before));
}

TEST_F(DialogLayoutHelpers, AlignMovesControlsToTheAnchorsEdgeWithoutResizing) {
    const RECT anchor = rectOf(IDOK);
    const RECT cancel = rectOf(IDCANCEL);
    const RECT resume = rectOf(IDC_UIKIT_RESUME);
    // Modes 0 to 3 align left, right, top and bottom edges. Modes 0 and 1 keep the control's top,
    // modes 2 and 3 its left.
    struct Case {
        int mode;
        LONG left, top;
    } const cases[] = {
        {0, anchor.left, cancel.top},
        {1, anchor.right - width(cancel), cancel.top},
        {2, cancel.left, anchor.top},
        {3, cancel.left, anchor.bottom - height(cancel)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        // Both controls go back to where they started, since otherwise mode 2 would begin with the
        // left edge that mode 1 had set.
        setRect(IDCANCEL, cancel);
        setRect(IDC_UIKIT_RESUME, resume);
        AlignDlgControls(dialog, c.mode, IDOK, {IDCANCEL, IDC_UIKIT_RESUME});
        const RECT after = rectOf(IDCANCEL);
        EXPECT_EQ(after.left, c.left);
        EXPECT_EQ(after.top, c.top);
        EXPECT_EQ(width(after), width(cancel));
        EXPECT_EQ(height(after), height(cancel));
        // The second control moves by the same rule.
        if (c.mode == 0) {
            EXPECT_EQ(rectOf(IDC_UIKIT_RESUME).left, anchor.left);
        }
    }
}

TEST_F(DialogLayoutHelpers, NothingToAlignOrAnUnknownModeChangesNothing) {
    const RECT cancel = rectOf(IDCANCEL);
    // Three calls that must do nothing: an empty list, a mode past the last one, and an anchor id
    // of 9999. One comparison at the end covers them together.
    AlignDlgControls(dialog, 0, IDOK, {});
    AlignDlgControls(dialog, 4, IDOK, {IDCANCEL});
    AlignDlgControls(dialog, 0, 9999, {IDCANCEL});
    EXPECT_EQ(rectOf(IDCANCEL), cancel);
}

// On a dialog that does not start at the screen's left edge the layout stays the same in its client area.
TEST_F(DialogLayoutHelpers, LayoutIsTheSameWhenTheDialogIsNotAtTheScreensLeftEdge) {
    placeAt(0);
    PlaceDlgControlRightOf(dialog, IDC_UIKIT_FOLDER_LABEL, IDC_UIKIT_FOLDERS, TRUE);
    StretchDlgControlsFrom(dialog, margin, {IDC_UIKIT_RESUME});
    const RECT folders = rectOf(IDC_UIKIT_FOLDERS), label = rectOf(IDC_UIKIT_FOLDER_LABEL);
    const RECT resume = rectOf(IDC_UIKIT_RESUME);
    // Kept now because the next placeAt overwrites client.
    const int fullWidth = width(client);

    // Moves the left edge in by 20 or 40 pixels and repeats the same calls. A helper that mixed
    // screen and client coordinates would be off by that amount.
    placeAt((20 * dpi + 48) / 96);
    const int narrower = fullWidth - width(client);
    PlaceDlgControlRightOf(dialog, IDC_UIKIT_FOLDER_LABEL, IDC_UIKIT_FOLDERS, TRUE);
    StretchDlgControlsFrom(dialog, margin, {IDC_UIKIT_RESUME});
    EXPECT_EQ(rectOf(IDC_UIKIT_FOLDERS).left, folders.left);
    // The left edge stays put, so the whole loss of width shows at the right edge.
    EXPECT_EQ(rectOf(IDC_UIKIT_FOLDERS).right, folders.right - narrower);
    // The height has not changed, and the bottom gap follows the unchanged left edge, so the
    // bottom stays too.
    EXPECT_EQ(rectOf(IDC_UIKIT_FOLDERS).bottom, folders.bottom);
    EXPECT_EQ(rectOf(IDC_UIKIT_FOLDER_LABEL), label);
    EXPECT_EQ(rectOf(IDC_UIKIT_RESUME).left, resume.left);
}

}  // namespace
