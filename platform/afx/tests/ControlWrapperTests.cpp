// The control classes against the layer's real controls: each member's message reaches the control and its
// answer comes back typed.
#include "plat/AfxWin.h"
#include "plat/Controls.h"

#include <gtest/gtest.h>

namespace {

// Creates live button, edit, list, tree, range and date controls and checks that what one wrapper
// member sets, another reads back. The fixture supplies the application object, a popup window as
// parent and a common rectangle, and calls ensureStandardControls before it creates a window.
// Tests keep their controls as locals, so the wrappers go before the parent does. The combo box
// and the list box run through one shared template script.
struct ControlWrappers : ::testing::Test {
    CWinApp app{u"Controls Test"};
    CWnd parent;
    const CRect area{0, 0, 200, 120};

    void SetUp() override {
        plat::ensureStandardControls();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr));
    }
};

TEST_F(ControlWrappers, ButtonsCheckAndClick) {
    // A three-state box cycles unchecked, checked, indeterminate and back to unchecked; the last
    // two cases cover the step into the third state and the wrap.
    struct Case {
        DWORD style;
        int set;        // SetCheck before the click
        int afterClick; // GetCheck after BM_CLICK
    } cases[] = {
        {BS_AUTOCHECKBOX, BST_UNCHECKED, BST_CHECKED},
        {BS_AUTOCHECKBOX, BST_CHECKED, BST_UNCHECKED},
        {BS_AUTO3STATE, BST_CHECKED, BST_INDETERMINATE},
        {BS_AUTO3STATE, BST_INDETERMINATE, BST_UNCHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        CButton button;
        ASSERT_TRUE(button.Create(u"Check", WS_VISIBLE | c.style, area, &parent, 100));
        button.SetCheck(c.set);
        EXPECT_EQ(button.GetCheck(), c.set);
        button.SendMessage(BM_CLICK);
        EXPECT_EQ(button.GetCheck(), c.afterClick);
        // The next round creates a button with the same id 100 under the same parent, so this one
        // has to go first.
        button.DestroyWindow();
    }
}

TEST_F(ControlWrappers, EditSelectionReplacementAndLimits) {
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE, area, &parent, 101));
    edit.SetWindowText(u"hello world\r\nsecond");
    EXPECT_EQ(edit.GetLineCount(), 2);
    EXPECT_EQ(edit.LineIndex(1), 13);
    EXPECT_EQ(edit.LineFromChar(14), 1);

    // The end is exclusive: 0 to 5 covers "hello", and the replacement leaves the space after it
    // alone.
    edit.SetSel(0, 5);
    int start = -1, end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    edit.ReplaceSel(u"HELLO");
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text.str(), u"HELLO world\r\nsecond");

    edit.SetLimitText(40);
    EXPECT_EQ(edit.GetLimitText(), 40u);
    edit.SetModify(FALSE);
    EXPECT_FALSE(edit.GetModify());
    edit.SetReadOnly(TRUE);
    // Read-only shows as a window style bit, so it is read from the style.
    EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
}

// The list family shares its members' shape; one script runs against both.
template <class List>
void runListScript(List& list, void (List::*readText)(int, CString&) const) {
    // Neither control is created with a sort style, so strings keep the order they are added in.
    // The insert at 0 then pushes "beta" to 1 and "gamma" to 2, the indexes the cases below use.
    EXPECT_EQ(list.AddString(u"beta"), 0);
    EXPECT_EQ(list.AddString(u"gamma"), 1);
    EXPECT_EQ(list.InsertString(0, u"alpha"), 0);
    EXPECT_EQ(list.GetCount(), 3);

    struct Case {
        int index;
        LPCTSTR text;
        DWORD_PTR data;
    } cases[] = {{0, u"alpha", 7}, {1, u"beta", 0xBEEF}, {2, u"gamma", 42}};
    // All data is written before any is read, so a write that landed on the wrong item would show
    // up in the second loop.
    for (const Case& c : cases) list.SetItemData(c.index, c.data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The reader comes in as a member pointer because the combo box calls it GetLBText and the
        // list box GetText.
        CString read;
        (list.*readText)(c.index, read);
        EXPECT_EQ(read.str(), c.text);
        EXPECT_EQ(list.GetItemData(c.index), c.data);
        // -1 starts the search at the first item. This call needs the whole string, while
        // SelectString below accepts a prefix, so "gam" finds "gamma".
        EXPECT_EQ(list.FindStringExact(-1, c.text), c.index);
        EXPECT_EQ(list.SetCurSel(c.index), c.index);
        EXPECT_EQ(list.GetCurSel(), c.index);
    }
    EXPECT_EQ(list.SelectString(-1, u"gam"), 2);
    // DeleteString answers how many items remain, 3 - 1 = 2, not the index it removed.
    EXPECT_EQ(list.DeleteString(0), 2);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ControlWrappers, ComboAndListBoxesHoldTextDataAndSelection) {
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, area, &parent, 102));
    // The explicit template argument fixes the parameter type, which lets the compiler pick the
    // CString overload of GetLBText.
    runListScript<CComboBox>(combo, &CComboBox::GetLBText);
    CListBox list;
    ASSERT_TRUE(list.Create(WS_VISIBLE, area, &parent, 103));
    runListScript<CListBox>(list, &CListBox::GetText);
}

TEST_F(ControlWrappers, TreeItemsTextDataStateAndHitTest) {
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_CHECKBOXES, area, &parent, 104));
    HTREEITEM downloads = tree.InsertItem(u"Downloads");
    HTREEITEM first = tree.InsertItem(u"first.zip", downloads);
    // Image 1 is for the normal state and 2 for the selected one; they are read back in that order
    // below.
    HTREEITEM second = tree.InsertItem(u"second.zip", 1, 2, downloads);
    ASSERT_TRUE(downloads && first && second);
    // The count covers the whole tree, including children of a node that is still collapsed.
    EXPECT_EQ(tree.GetCount(), 3u);
    EXPECT_EQ(tree.GetRootItem(), downloads);
    EXPECT_EQ(tree.GetChildItem(downloads), first);
    EXPECT_EQ(tree.GetNextSiblingItem(first), second);
    EXPECT_EQ(tree.GetPrevSiblingItem(second), first);
    EXPECT_EQ(tree.GetParentItem(second), downloads);
    EXPECT_TRUE(tree.ItemHasChildren(downloads));

    EXPECT_TRUE(tree.SetItemText(first, u"renamed.zip"));
    EXPECT_EQ(tree.GetItemText(first).str(), u"renamed.zip");
    EXPECT_TRUE(tree.SetItemData(second, 99));
    EXPECT_EQ(tree.GetItemData(second), 99u);
    int image = -1, selected = -1;
    EXPECT_TRUE(tree.GetItemImage(second, image, selected));
    EXPECT_EQ(image, 1);
    EXPECT_EQ(selected, 2);

    for (BOOL check : {TRUE, FALSE}) {
        tree.SetCheck(first, check);
        EXPECT_EQ(tree.GetCheck(first), check);
    }
    // The rectangle and hit test below need this: an item under a collapsed parent is not visible
    // and has no rectangle.
    tree.Expand(downloads, TVE_EXPAND);
    EXPECT_TRUE(tree.GetItemState(downloads, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree.SelectItem(second));
    EXPECT_EQ(tree.GetSelectedItem(), second);

    CRect rect;
    // TRUE asks for the rectangle of the text alone, so its centre falls on the label and the hit
    // test reports TVHT_ONITEMLABEL.
    ASSERT_TRUE(tree.GetItemRect(second, &rect, TRUE));
    UINT flags = 0;
    EXPECT_EQ(tree.HitTest(CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2), &flags), second);
    EXPECT_TRUE(flags & TVHT_ONITEMLABEL);

    EXPECT_TRUE(tree.DeleteItem(first));
    EXPECT_EQ(tree.GetChildItem(downloads), second);
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(ControlWrappers, RangesAndPositions) {
    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_VISIBLE, area, &parent, 105));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_VISIBLE, area, &parent, 106));
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE | SBS_HORZ, area, &parent, 107));

    // The positions cover the lower end, the middle, the upper end and a range that crosses zero.
    // The scroll bar can reach 20 in a range of 10 to 20 because no page size is set yet.
    struct Case {
        int low, high, pos;
    } cases[] = {{0, 100, 0}, {0, 100, 37}, {10, 20, 20}, {-5, 5, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        int low = 0, high = 0;
        progress.SetRange32(c.low, c.high);
        progress.GetRange(low, high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        progress.SetPos(c.pos);
        EXPECT_EQ(progress.GetPos(), c.pos);

        spin.SetRange32(c.low, c.high);
        spin.GetRange32(low, high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        spin.SetPos32(c.pos);
        EXPECT_EQ(spin.GetPos32(), c.pos);

        bar.SetScrollRange(c.low, c.high, FALSE);
        bar.GetScrollRange(&low, &high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        bar.SetScrollPos(c.pos);
        EXPECT_EQ(bar.GetScrollPos(), c.pos);
    }

    // The last case left a range of -5 to 5, which would not hold the positions used here: 10 + 15
    // = 25, then 25 + 5 = 30.
    progress.SetRange32(0, 100);
    progress.SetPos(10);
    progress.SetStep(15);
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 25);
    progress.OffsetPos(5);
    EXPECT_EQ(progress.GetPos(), 30);

    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    info.nMin = 0;
    info.nMax = 99;
    info.nPage = 10;
    // With a page of 10 the highest reachable position is 99 - 10 + 1 = 90, so 40 is kept as
    // given.
    info.nPos = 40;
    bar.SetScrollInfo(&info);
    SCROLLINFO read{};
    // fMask stays 0 here, yet range, page and position all come back: the wrapper supplies the
    // mask itself.
    read.cbSize = sizeof read;
    ASSERT_TRUE(bar.GetScrollInfo(&read));
    EXPECT_EQ(read.nMax, 99);
    EXPECT_EQ(read.nPage, 10u);
    EXPECT_EQ(read.nPos, 40);

    CEdit buddy;
    ASSERT_TRUE(buddy.Create(WS_VISIBLE, area, &parent, 108));
    spin.SetBuddy(&buddy);
    // Compares object addresses: the handle has to lead back to the CEdit that owns it, not to a
    // temporary object.
    EXPECT_EQ(spin.GetBuddy(), &buddy);
}

TEST_F(ControlWrappers, DateTimeKeepsTheTimeItWasGiven) {
    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_VISIBLE | DTS_TIMEFORMAT, area, &parent, 109));
    // The format shows hours and minutes alone, yet the day must still come back as 14: it governs
    // the display, not the stored value.
    EXPECT_TRUE(picker.SetFormat(u"HH:mm"));
    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 14;
    time.wHour = 21;
    time.wMinute = 5;
    ASSERT_TRUE(picker.SetTime(&time));
    SYSTEMTIME read{};
    EXPECT_EQ(picker.GetTime(&read), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(read.wHour, 21);
    EXPECT_EQ(read.wMinute, 5);
    EXPECT_EQ(read.wDay, 14);
}

}  // namespace
