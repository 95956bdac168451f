// The combo tree in a dialog: replacing the placeholder, opening, choosing and cancelling by keys and stylus.
#include "ComboTreeCtrl.h"
#include "WidgetTestSupport.h"

#include "plat/Shell.h"

using namespace widgettest;

namespace {

// Runs the combo tree in a real dialog, where it takes over the place of a group box combo. SetUp
// installs the onInit handler before the dialog opens, because the replacement happens during
// initialisation, and then adds Video, Video/Clips and Music with Music selected. The tests drive
// the control by taps and keys and check three things together: the selected item, the text in the
// field and the exact order of the notices the dialog got. The selection made in SetUp leaves the
// field empty, so text appears only after a choice is taken.
struct ComboTreeTest : WidgetTest {
    CComboTreeCtrl combo;
    CRect placeholderRect;
    HTREEITEM video = nullptr;
    HTREEITEM clips = nullptr;
    HTREEITEM music = nullptr;

    void SetUp() override {
        dialog.onInit = [this] {
            ::GetWindowRect(item(IDC_GROUP), &placeholderRect);
            dialog.ScreenToClient(&placeholderRect);
            ASSERT_TRUE(combo.ReplaceDlgItem(IDC_GROUP, &dialog));
        };
        openDialog();
        video = combo.AddItemByPath(u"Video");
        clips = combo.AddItemByPath(u"Video/Clips");
        music = combo.AddItemByPath(u"Music");
        // Clips must be visible, both to be tapped and to be reached with the down key.
        combo.ExpandAll(nullptr);
        combo.SelectItem(music);
        pump();
    }
    CString shown() {
        CString text;
        CWnd::FromHandle(::GetDlgItem(combo, CComboTreeCtrl::IDC_EDIT))->GetWindowText(text);
        return text;
    }
    void tapItem(HTREEITEM target) {
        CRect label;
        combo.GetDropList().GetItemRect(target, &label, TRUE);
        // Two pixels inside the label, so that the tap lands on the text and not on the expand
        // button.
        tapAt(combo.GetDropList(), {label.left + 2, (label.top + label.bottom) / 2});
    }
    void tapArrow() {
        // Aims three pixels in from the right edge, at half height.
        CRect client;
        combo.GetClientRect(&client);
        tapAt(combo, {client.right - 3, client.Height() / 2});
    }
};

TEST_F(ComboTreeTest, TakesThePlaceholdersPlaceIdAndTabPosition) {
    EXPECT_EQ(item(IDC_GROUP), combo.GetSafeHwnd());
    CRect rect;
    combo.GetWindowRect(&rect);
    dialog.ScreenToClient(&rect);
    EXPECT_EQ(rect, placeholderRect);
    // No window of the combo box class is left, and the control comes right after the check box in tab order.
    EXPECT_EQ(::GetWindow(combo, GW_HWNDPREV), item(IDC_CHECKBTN));
    // Walks all direct children of the dialog, so a leftover placeholder is found even if it was
    // only hidden or lost its id.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        WCHAR name[32] = {};
        ::GetClassName(child, name, 32);
        EXPECT_NE(plat::wstring(name), plat::wstring(WC_COMBOBOX));
    }
    EXPECT_EQ(::GetNextDlgTabItem(dialog, item(IDC_CHECKBTN), FALSE), combo.GetSafeHwnd());
}

TEST_F(ComboTreeTest, TappingAnItemShowsItsOwnTextAndTellsTheDialog) {
    tapArrow();
    ASSERT_TRUE(combo.IsDropped());
    EXPECT_TRUE(combo.GetDropList().IsWindowVisible());
    tapItem(clips);
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_FALSE(combo.GetDropList().IsWindowVisible());
    EXPECT_EQ(shown(), u"Clips");
    EXPECT_EQ(combo.GetSelectedItem(), clips);
    // The whole list is compared, so an extra or repeated notice fails as well as a missing one.
    EXPECT_EQ(dialog.codesOf(IDC_GROUP), (std::vector<int>{CBN_DROPDOWN, CBN_DBLCLK, CBN_SELENDOK}));
}

// The dialogs answer a choice by filling another field and moving the focus; that answer is not the user
// leaving the open tree, so the choice stays.
TEST_F(ComboTreeTest, ADialogThatAnswersTheChoiceKeepsIt) {
    // Moves the focus while the control is still reporting the choice. If that counted as leaving
    // the tree, a cancel would follow and Music would be selected again.
    dialog.onCommand = [this](int id, int code) {
        if (id != IDC_GROUP || code != CBN_SELENDOK) return;
        ::SetDlgItemText(dialog, IDC_NAME, u"\\Downloads\\Video\\Clips");
        ::SetFocus(item(IDC_CHECKBTN));
    };
    tapArrow();
    ASSERT_TRUE(combo.IsDropped());
    tapItem(clips);
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_EQ(combo.GetSelectedItem(), clips);
    EXPECT_EQ(shown(), u"Clips");
    EXPECT_EQ(dialog.codesOf(IDC_GROUP), (std::vector<int>{CBN_DROPDOWN, CBN_DBLCLK, CBN_SELENDOK}));
    // The dialog's procedure is no longer the hook's, so the watch on it ended with the choice.
    EXPECT_NE(reinterpret_cast<WNDPROC>(::GetWindowLong(dialog, GWL_WNDPROC)), &HookWndProc);
}

TEST_F(ComboTreeTest, KeysOpenMoveTakeAndCancel) {
    combo.SetFocus();
    key(VK_F4);
    ASSERT_TRUE(combo.IsDropped());
    key(VK_DOWN);  // Music -> Video -> Clips
    key(VK_DOWN);
    EXPECT_EQ(combo.GetSelectedItem(), clips);
    key(VK_RETURN);
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_EQ(shown(), u"Clips");

    // Escape puts the old choice back and leaves the text alone.
    key(VK_RETURN);
    // Return opens the closed tree, while the same key took the choice a moment ago with the tree
    // open.
    ASSERT_TRUE(combo.IsDropped());
    key(VK_UP);
    EXPECT_EQ(combo.GetSelectedItem(), video);
    key(VK_ESCAPE);
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_EQ(combo.GetSelectedItem(), clips);
    EXPECT_EQ(shown(), u"Clips");
    // Each arrow press in the open tree reports a selection change. The first opening ends in
    // CBN_SELENDOK and the second in CBN_SELENDCANCEL.
    EXPECT_EQ(dialog.codesOf(IDC_GROUP),
              (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_DROPDOWN, CBN_SELCHANGE,
                                CBN_SELENDCANCEL}));
}

// With the tree closed, the down key leaves the control for the next one in the dialog, and the
// reversed tab goes back to the check box before it.
TEST_F(ComboTreeTest, ClosedArrowsAndTabMoveThroughTheDialog) {
    combo.SetFocus();
    key(VK_DOWN);
    EXPECT_EQ(::GetFocus(), item(IDOK));
    combo.SetFocus();
    key(VK_TAB, true);
    EXPECT_EQ(::GetFocus(), item(IDC_CHECKBTN));
    EXPECT_FALSE(combo.IsDropped());
}

TEST_F(ComboTreeTest, ATapElsewhereOnTheDialogCancels) {
    tapArrow();
    ASSERT_TRUE(combo.IsDropped());
    // Set from code and not by a key, so no CBN_SELCHANGE appears in the list below, but the
    // cancel still has to undo it.
    combo.GetDropList().SelectItem(video);
    CRect client;
    dialog.GetClientRect(&client);
    // The bottom right corner of the client area, away from the control and its tree.
    tapAt(dialog, {client.right - 2, client.bottom - 2});
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_EQ(combo.GetSelectedItem(), music);
    EXPECT_EQ(shown(), u"");
    // The loss of focus is reported before the cancel.
    EXPECT_EQ(dialog.codesOf(IDC_GROUP), (std::vector<int>{CBN_DROPDOWN, CBN_KILLFOCUS, CBN_SELENDCANCEL}));
    // The dialog is no longer watched.
    EXPECT_NE(reinterpret_cast<WNDPROC>(::GetWindowLong(dialog, GWL_WNDPROC)), &HookWndProc);
}

TEST_F(ComboTreeTest, TheFieldTakesNoTypingOrPasting) {
    combo.SetFocus();
    key(VK_RETURN);
    key(VK_RETURN);  // Music chosen
    // Makes sure there is text to lose, as an empty field would pass the checks for deleting and
    // cutting unnoticed.
    ASSERT_EQ(shown(), u"Music");
    HWND edit = ::GetDlgItem(combo, CComboTreeCtrl::IDC_EDIT);
    for (UINT ch : {u'x', u'\b'}) ::SendMessage(edit, WM_CHAR, ch, 0);
    key(VK_DELETE);
    ::SendMessage(edit, WM_PASTE, 0, 0);
    ::SendMessage(edit, WM_CUT, 0, 0);
    ::SendMessage(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(shown(), u"Music");
}

TEST_F(ComboTreeTest, NearTheRightEdgeTheTreeMovesLeftToStayOnTheScreen) {
    const int screenWidth = plat::gfx::screenMode().width;
    CRect rect;
    combo.GetWindowRect(&rect);
    dialog.ScreenToClient(&rect);
    // Starts 40 units from the right with a width of 100, so a tree lined up with the control
    // would run about 60 units past the edge.
    combo.MoveWindow(screenWidth - scaled(40), rect.top, scaled(100), rect.Height());
    RECT drop{};
    combo.CalcDropRect(drop);
    POINT corner{drop.left, drop.top};
    // CalcDropRect answers in the dialog's client coordinates, so the corner is converted before
    // it is compared with the screen.
    dialog.ClientToScreen(&corner);
    EXPECT_EQ(corner.x + (drop.right - drop.left), screenWidth);
    // The tree is narrower than the control by one border on each side.
    EXPECT_EQ(drop.right - drop.left, scaled(100) - 2 * ::GetSystemMetrics(SM_CXBORDER));
}

// Wherever the control sits, the tree keeps between the title bar and the soft-key bar: under the control, or over
// it when the room under it is short (a turned screen's lower half).
TEST_F(ComboTreeTest, TheTreeKeepsBetweenTheTitleBarAndTheSoftKeyBar) {
    RECT work{};
    ASSERT_TRUE(::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    CRect control;
    combo.GetWindowRect(&control);
    const int height = control.Height();
    // Tops are screen positions. In the last row only one control height is left below the
    // control, less than the three that the tree must have, so it has to open upwards.
    struct Case {
        const char* where;
        int top;  // on the screen
        bool upwards;
    } cases[] = {
        {"under the title bar", int(work.top), false},
        {"on the soft-key bar", int(work.bottom) - height, true},
        {"a row over the soft-key bar", int(work.bottom) - 2 * height, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // MoveWindow takes positions relative to the dialog, so the screen position is converted
        // first.
        POINT at{control.left, c.top};
        dialog.ScreenToClient(&at);
        combo.MoveWindow(at.x, at.y, control.Width(), height);
        RECT drop{};
        combo.CalcDropRect(drop);
        dialog.ClientToScreen(&drop);
        EXPECT_GE(drop.top, work.top);
        EXPECT_LE(drop.bottom, work.bottom) << "under the soft-key bar";
        EXPECT_GE(drop.bottom - drop.top, 3 * height) << "room for a few rows";
        // The tree may cover the control itself: opening upwards it can reach down to the
        // control's lower edge, and opening downwards it can start at its upper edge.
        if (c.upwards) EXPECT_LE(drop.bottom, c.top + height);
        else EXPECT_GE(drop.top, c.top);
    }
}

// SetUp has already created the control without check boxes. Turning them on is refused with 0,
// while asking for the state it already has returns 1.
TEST_F(ComboTreeTest, CheckBoxesAreChosenOnlyBeforeTheControlExists) {
    EXPECT_EQ(combo.SetCheckBoxes(TRUE), 0);
    EXPECT_FALSE(combo.GetCheckBoxes());
    EXPECT_EQ(combo.SetCheckBoxes(FALSE), 1);
    EXPECT_EQ(combo.GetDropList().GetImageList(TVSIL_STATE), nullptr);
}

TEST_F(ComboTreeTest, LooksOpen) {
    // A label much longer than the others, so that the picture also covers how the open tree
    // treats a wide item.
    combo.GetDropList().SetItemText(video, u"Video recordings of the whole family");
    combo.SetFocus();
    key(VK_F4);
    ASSERT_TRUE(combo.IsDropped());
    // Lets waiting messages run before the picture is taken, so that pending painting is in it.
    pump();
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(dialog, shot));
    EXPECT_SURFACE_MATCHES_PNG(shot, golden("combotree-open"));
}

}  // namespace
