// The combo box driven by messages, keys and the stylus, with the notifications its parent receives.
#include "ControlTestSupport.h"
#include "plat/controls/ComboBox.h"
#include "plat/GdiText.h"
#include "plat/Shell.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace controltest;

namespace {

// Drives combo boxes placed in a common parent window and checks three things after each step: the
// state the combo box answers, the text of its field, and the notification codes its parent got.
// The parent's messages gather in parentScript, from which commands() gives the codes in order; a
// test clears the script just before the action it examines, so that setup does not show up in the
// comparison. Later tests also look for the list's own window, of class ComboLBox, to check when
// it is made, where it lies and when it goes.
class ComboBoxTest : public ControlTest {
protected:
    HWND makeCombo(DWORD style, std::initializer_list<const char16_t*> texts) {
        // The height of 100 is meant for the field and its list together; a drop-down combo box
        // keeps only the field's part of it as its window.
        const HWND combo = child(WC_COMBOBOX, style | WS_TABSTOP, 10, 10, 120, 100);
        for (auto* text : texts) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Whatever the parent was sent while the combo box was made and filled is forgotten, so a
        // test starts with no notifications.
        parentScript.clear();
        return combo;
    }
    static std::u16string windowText(HWND hwnd) {
        // One character more than the length, for the terminator GetWindowText writes; the resize
        // then cuts the string to the characters copied.
        std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    static int selection(HWND combo) { return static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0)); }
    static bool dropped(HWND combo) { return SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }
    // Alt is held around the whole key press, and the queue is emptied after its release so that
    // nothing of it reaches the caller's next step.
    static void altKey(UINT vk) {
        plat::injectKeyDown(VK_MENU);
        key(vk);
        plat::injectKeyUp(VK_MENU);
        guitest::pumpPending();
    }
    static bool haveEdit() {
        // Looks the class up by name, so a test that needs the edit inside a combo box can skip
        // itself where that class is not registered.
        WNDCLASS wc{};
        return GetClassInfo(nullptr, u"Edit", &wc) != 0;
    }
};

TEST_F(ComboBoxTest, ItemsAreKeptAsTheListKeepsThemAndTheFieldShowsTheSelection) {
    // Sorting puts the items at Daily 0, Never 1 and Weekly 2, whatever the order they are given
    // in; the indexes below rely on it.
    const HWND combo = makeCombo(CBS_DROPDOWNLIST | CBS_SORT, {u"Never", u"Daily", u"Weekly"});
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
    char16_t text[32] = {};
    // The answer is the length without the terminator, 5 for "Daily".
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_EQ(std::u16string(text), u"Daily");
    EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 2, 0), 6);
    // A start of -1 searches from the first item, and the match ignores case but needs the whole
    // text.
    EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"weekly")), 2);
    EXPECT_EQ(SendMessage(combo, CB_SETITEMDATA, 1, 77), CB_OKAY);
    EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 77);

    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(windowText(combo), u"Never");
    // Selecting -1 clears the selection and answers CB_ERR even though it did what was asked, so
    // the next two lines check the effect itself.
    EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(selection(combo), CB_ERR);
    EXPECT_EQ(windowText(combo), u"");
    // Unlike the exact search above, a prefix is enough here: "we" selects "Weekly".
    EXPECT_EQ(SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"we")), 2);
    EXPECT_EQ(windowText(combo), u"Weekly");
    EXPECT_TRUE(commands().empty()) << "changes by message are not announced";

    // Item 2 is the selected one; deleting it must clear both the selection and the field, not
    // pass the selection to a neighbour.
    SendMessage(combo, CB_DELETESTRING, 2, 0);
    EXPECT_EQ(selection(combo), CB_ERR);
    EXPECT_EQ(windowText(combo), u"");
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(ComboBoxTest, TheFieldIsOneLineHighAndTheRestIsTheDroppedList) {
    const HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"a"});
    RECT window{}, dropped{};
    GetWindowRect(combo, &window);
    // The exact height depends on the font, so the test asks only that the field takes less than
    // half of the height given at creation.
    EXPECT_LT(window.bottom - window.top, scaled(100) / 2);
    // Wider than the field's 120, so that the dropped width can be told apart from the field's
    // own.
    SendMessage(combo, CB_SETDROPPEDWIDTH, scaled(200), 0);
    ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)));
    EXPECT_EQ(dropped.left, window.left);
    // The dropped rectangle starts at the field's top, not below it, which is why its height is
    // the full 100 given at creation.
    EXPECT_EQ(dropped.top, window.top);
    EXPECT_EQ(dropped.right - dropped.left, scaled(200));
    EXPECT_EQ(dropped.bottom - dropped.top, scaled(100));
    EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDWIDTH, 0, 0), scaled(200));
}

TEST_F(ComboBoxTest, ScrollBarStylesLeaveTheFieldWithoutBars) {
    const HWND combo = makeCombo(CBS_DROPDOWNLIST | WS_VSCROLL | WS_HSCROLL, {u"a"});
    // The bar styles must be gone from the combo box's own window, where they would take room from
    // the field.
    EXPECT_EQ(GetWindowLong(combo, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
    RECT window{}, client{};
    GetWindowRect(combo, &window);
    GetClientRect(combo, &client);
    // Client and window of equal size show that neither bars nor a frame take anything from the
    // field's window.
    EXPECT_EQ(client.right, window.right - window.left);
    EXPECT_EQ(client.bottom, window.bottom - window.top);
}

TEST_F(ComboBoxTest, KeysOpenChooseAndCancel) {
    const HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"zero", u"one", u"two", u"three"});
    SetFocus(combo);
    // One key press: how the list stands before it, and the selection, dropped state and exact
    // notifications expected after it.
    struct Case {
        const char* name;
        bool openFirst;
        UINT vk;
        bool alt;
        int selected;
        bool droppedAfter;
        std::vector<int> sent;
    };
    // Each case starts with item 1 of four selected, so a move up (0), a move down (2) and no move
    // (1) all give different results.
    const std::vector<Case> cases = {
        {"down while closed", false, VK_DOWN, false, 2, false, {CBN_SELCHANGE}},
        {"up while closed", false, VK_UP, false, 0, false, {CBN_SELCHANGE}},
        {"F4 opens", false, VK_F4, false, 1, true, {CBN_DROPDOWN}},
        {"Alt+Down opens", false, VK_DOWN, true, 1, true, {CBN_DROPDOWN}},
        {"down while open", true, VK_DOWN, false, 2, true, {CBN_SELCHANGE}},
        {"F4 closes and keeps", true, VK_F4, false, 1, false, {CBN_SELENDOK, CBN_CLOSEUP}},
        {"Enter closes and keeps", true, VK_RETURN, false, 1, false, {CBN_SELENDOK, CBN_CLOSEUP}},
        {"Escape closes and cancels", true, VK_ESCAPE, false, 1, false, {CBN_SELENDCANCEL, CBN_CLOSEUP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the list open, as "F4 opens" does; closing and selecting
        // again gives each case the same start, and the clear below drops what this sends.
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        if (c.openFirst) SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
        parentScript.clear();
        if (c.alt)
            altKey(c.vk);
        else
            key(c.vk);
        EXPECT_EQ(selection(combo), c.selected);
        EXPECT_EQ(dropped(combo), c.droppedAfter);
        // The whole sequence is compared, so an extra notification fails as well as a missing one,
        // and the end of the choice must be told before the closing.
        EXPECT_EQ(commands(), c.sent);
    }
    // Moving in the open list and then cancelling puts the first choice back.
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // The selection goes from 1 to 2 to 3 in the open list, so the 1 found after Escape can only
    // come from the choice being put back.
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_ESCAPE);
    EXPECT_EQ(selection(combo), 1);
    EXPECT_EQ(windowText(combo), u"one");
}

TEST_F(ComboBoxTest, StylusOpensTheListAndATapInItChoosesAnItem) {
    const HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"zero", u"one", u"two"});
    // The combo box did not have the focus, so the tap brings CBN_SETFOCUS first and CBN_DROPDOWN
    // after it.
    tap(combo, 5, 5);
    EXPECT_TRUE(dropped(combo));
    EXPECT_EQ(commands(), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN}));

    parentScript.clear();
    const int row = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
    RECT field{};
    GetClientRect(combo, &field);
    // The point is given from the field's corner though it lies in the list: one pixel for the
    // list's border, two whole rows, and half a row to hit the middle. With a field 22 high and
    // rows of 20 that is 22 + 1 + 40 + 10 = 73.
    tap(combo, 5, field.bottom + 1 + 2 * row + row / 2);  // the third item, under the field
    EXPECT_FALSE(dropped(combo));
    EXPECT_EQ(selection(combo), 2);
    EXPECT_EQ(windowText(combo), u"two");
    // The new selection is announced before the choice is confirmed and the list closes, so a
    // parent that reads the selection on CBN_SELENDOK finds the new one.
    EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));

    // A tap beside the open list cancels.
    tap(combo, 5, 5);
    // Forgets the CBN_DROPDOWN of the tap that opened the list again, leaving just what the tap
    // outside causes.
    parentScript.clear();
    // Clear of the field, which in the same scaled units runs from 10 to 130 across and begins at
    // 10 down.
    tap(parent, scaled(200), scaled(5));
    EXPECT_FALSE(dropped(combo));
    EXPECT_EQ(selection(combo), 2);
    EXPECT_EQ(commands(), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

// The dropped list between the title bar and the menu bar, wherever the field lies on the screen, showing whole
// items only: below the field where they fit, above it where there is more room.
TEST_F(ComboBoxTest, TheDroppedListShowsWholeItemsBetweenTheBars) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    // The list's top and bottom border lines together; they are taken off its height before the
    // rows are counted.
    const int border = 2 * GetSystemMetrics(SM_CYBORDER);
    // In the second case the field begins 30 (scaled) above the menu bar, too little room for ten
    // items below it, so the list has to go up.
    const struct {
        const char* where;
        int parentTop;  // the field is 10 (scaled) below it
        bool upwards;
    } cases[] = {{"high on the screen", static_cast<int>(work.top), false},
                 {"just above the menu bar", static_cast<int>(work.bottom) - scaled(40), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Moved before the combo box is made and dropped, so the side is chosen for the new place;
        // the zero width and height are ignored because of SWP_NOSIZE.
        SetWindowPos(parent, nullptr, 0, c.parentTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        const HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"});
        SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
        guitest::pumpPending();
        ASSERT_TRUE(dropped(combo));
        RECT field{};
        GetWindowRect(combo, &field);
        // Two pixels beyond the field's edge on the expected side, and two in from its left: the
        // list has to cover this point if it opened there.
        const POINT probe{field.left + 2, c.upwards ? field.top - 2 : field.bottom + 2};
        const HWND list = WindowFromPoint(probe);
        WCHAR className[32] = {};
        GetClassName(list, className, 32);
        ASSERT_EQ(std::u16string(className), u"ComboLBox") << "no list on that side of the field";
        RECT shown{};
        GetWindowRect(list, &shown);
        EXPECT_GE(shown.top, work.top);
        EXPECT_LE(shown.bottom, work.bottom) << "under the menu bar";
        const int item = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
        // Whole rows leave no remainder: with a border of 2 and items of 20, a height of 162 gives
        // 160 % 20 = 0, while 170 would leave 8.
        EXPECT_EQ((shown.bottom - shown.top - border) % item, 0) << "the last item cut";
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
        // The next round makes its own combo box at the same place in the parent, so this one must
        // not stay there.
        DestroyWindow(combo);
    }
}

TEST_F(ComboBoxTest, LosingTheFocusClosesTheListAndIsAnnounced) {
    const HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"zero"});
    // It has no items as it serves only to take the focus, but it shares the parent with the first
    // combo box.
    const HWND other = makeCombo(CBS_DROPDOWNLIST, {});
    SetFocus(combo);
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    parentScript.clear();
    SetFocus(other);
    EXPECT_FALSE(dropped(combo));
    // The parent also hears from the combo box that gains the focus, so only the commands whose
    // lParam is the first one's window are kept.
    std::vector<int> fromCombo;
    for (auto& seen : parentScript.of(WM_COMMAND))
        if (reinterpret_cast<HWND>(seen.lParam) == combo) fromCombo.push_back(HIWORD(seen.wParam));
    // The list is cancelled and closed before the loss of the focus is told, so the parent never
    // sees CBN_KILLFOCUS with the list still open.
    EXPECT_EQ(fromCombo, (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS}));
}

TEST_F(ComboBoxTest, TypingInTheEditIsAnnouncedButFillingItFromTheListIsNot) {
    // A CBS_DROPDOWN field is an edit control, so without that class there is nothing to type in.
    if (!haveEdit()) GTEST_SKIP() << "no edit box in this build";
    const HWND combo = makeCombo(CBS_DROPDOWN, {u"alpha", u"beta", u"gamma"});
    SetFocus(combo);
    SendMessage(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(windowText(combo), u"beta");
    // The low word is the selection's start and the high word its end: 0 and 4 cover all of
    // "beta".
    EXPECT_EQ(SendMessage(combo, CB_GETEDITSEL, 0, 0), MAKELONG(0, 4)) << "the whole text is selected";
    SendMessage(combo, CB_SETEDITSEL, 0, MAKELPARAM(1, 3));
    EXPECT_EQ(SendMessage(combo, CB_GETEDITSEL, 0, 0), MAKELONG(1, 3));
    parentScript.clear();
    // Moves from "beta" to "gamma" and so rewrites the edit's text; the exact comparison below
    // shows that no CBN_EDITCHANGE comes with it.
    key(VK_DOWN);
    EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE}));
    EXPECT_EQ(windowText(combo), u"gamma");
    parentScript.clear();
    // The character goes to whichever window has the focus, which has to be the edit inside the
    // combo box for the edit notifications to follow.
    SendMessage(GetFocus(), WM_CHAR, u'x', 0);
    EXPECT_EQ(commands(), (std::vector<int>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
}

TEST_F(ComboBoxTest, LooksAsBefore) {
    const HWND closed = makeCombo(CBS_DROPDOWNLIST, {u"Daily", u"Weekly"});
    SendMessage(closed, CB_SETCURSEL, 0, 0);
    // Made without makeCombo, which puts each combo box at 10, 10, where this one would lie over
    // the closed one.
    const HWND open = child(WC_COMBOBOX, CBS_DROPDOWNLIST, 10, 40, 120, 80, 101);
    for (auto* text : {u"Never", u"Daily", u"Weekly"})
        SendMessage(open, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessage(open, CB_SETCURSEL, 1, 0);
    SetFocus(open);
    SendMessage(open, CB_SHOWDROPDOWN, TRUE, 0);
    // Both combo boxes lie in the one parent, so a single comparison takes in the closed and the
    // open look.
    expectLooksAsBefore(parent, "combobox");
}

}  // namespace

namespace {

TEST_F(ComboBoxTest, SimpleComboShowsItsListUnderTheFieldAlways) {
    const HWND combo = makeCombo(CBS_SIMPLE, {u"zero", u"one", u"two"});
    RECT window{};
    GetWindowRect(combo, &window);
    // Unlike the drop-down styles, a simple combo box keeps the full height it was created with.
    EXPECT_EQ(window.bottom - window.top, scaled(100)) << "the list takes the height below the field";
    // The message answers TRUE although nothing can drop, and the dropped state stays false
    // because the list is a fixed part of the window.
    EXPECT_EQ(SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0), TRUE);
    EXPECT_FALSE(dropped(combo));

    const int row = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
    // Here the list is a child of the combo box, so it is looked for among the children, which may
    // hold other windows such as an edit.
    HWND list = GetWindow(combo, GW_CHILD);
    char16_t className[16] = {};
    // The comma makes GetClassName fill the buffer before it is compared, for each child in turn.
    while (list && (GetClassName(list, className, 16), std::u16string(className) != u"ComboLBox"))
        list = GetWindow(list, GW_HWNDNEXT);
    ASSERT_NE(list, nullptr);
    // Measured from the list's own corner, so the field does not count: with rows of 20 the tap is
    // at 30, the middle of the second item.
    tap(list, 5, row + row / 2);
    EXPECT_EQ(selection(combo), 1);
    // Nothing opens or closes, so the choice brings no CBN_SELENDOK or CBN_CLOSEUP.
    EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE}));
}

}  // namespace

namespace {

// The drop-down lists of the thread's combo boxes that exist as windows, each with the combo box that owns it.
std::vector<std::pair<HWND, HWND>> dropDownLists() {
    std::vector<std::pair<HWND, HWND>> found;
    // The callback has to be a plain function pointer, which a lambda that captures cannot become,
    // so the vector's address travels in the LPARAM. Only top-level windows are visited; the list
    // of a simple combo box, being a child, is not found.
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            char16_t className[16] = {};
            GetClassName(hwnd, className, 16);
            if (std::u16string(className) == u"ComboLBox")
                reinterpret_cast<std::vector<std::pair<HWND, HWND>>*>(param)->emplace_back(hwnd,
                                                                                            GetWindow(hwnd, GW_OWNER));
            // TRUE keeps the enumeration going, so all the lists are gathered and not just the
            // first.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A combo box that is never dropped makes no list window; the first drop makes one, kept until the combo box goes.
TEST_F(ComboBoxTest, TheListWindowIsMadeWhenTheListIsFirstNeeded) {
    // A list left by something earlier would spoil the counts below, so the test stops here if
    // there is one.
    ASSERT_TRUE(dropDownLists().empty());
    const HWND never = makeCombo(CBS_DROPDOWNLIST, {u"zero", u"one"});
    // The selection, the font and the closing all concern the list, yet none of them needs its
    // window.
    SendMessage(never, CB_SETCURSEL, 1, 0);
    SendMessage(never, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    SendMessage(never, CB_SHOWDROPDOWN, FALSE, 0);
    guitest::pumpPending();
    EXPECT_TRUE(dropDownLists().empty()) << "made before it was needed";
    DestroyWindow(never);
    guitest::pumpPending();
    EXPECT_TRUE(dropDownLists().empty());

    // Message, key and stylus each have to make the window on a first drop, so each gets a new
    // combo box.
    const struct {
        const char* how;
        std::function<void(HWND)> open;
    } cases[] = {
        {"CB_SHOWDROPDOWN", [](HWND combo) { SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0); }},
        {"F4", [](HWND combo) { SetFocus(combo); key(VK_F4); }},
        {"a tap on the field", [](HWND combo) { tap(combo, 5, 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"zero", u"one"});
        c.open(combo);
        ASSERT_TRUE(dropped(combo));
        const auto lists = dropDownLists();
        // Asserted before lists[0] is read below.
        ASSERT_EQ(lists.size(), 1u);
        // A child window cannot own another window, so the owner is the top-level window that
        // holds the combo box.
        EXPECT_EQ(lists[0].second, parent) << "owned by the combo box's window";
        EXPECT_TRUE(IsWindowVisible(lists[0].first));
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
        SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
        // Compares the window handles as well as the number, so a list destroyed and made again
        // under another handle fails too.
        EXPECT_EQ(dropDownLists(), lists) << "a second list for the second drop";
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
        DestroyWindow(combo);
        // Pending messages are handled before the count, so that a list whose end depends on them
        // is gone by then.
        guitest::pumpPending();
        EXPECT_TRUE(dropDownLists().empty()) << "the list outlived its combo box";
    }
}

// The list class shows a combo box's items only: made by anyone else, with whatever parameter, it is refused.
TEST_F(ComboBoxTest, AListWindowIsMadeOnlyForItsComboBox) {
    // Not const, unlike in the other tests, because its address is passed below as a plain LPVOID.
    HWND combo = makeCombo(CBS_DROPDOWNLIST, {u"zero"});
    // Three parameters an outsider might pass: none, the combo box's handle, and the address of a
    // variable holding that handle. None of them may yield a window.
    for (const LPVOID param : {static_cast<LPVOID>(nullptr), static_cast<LPVOID>(combo), static_cast<LPVOID>(&combo)}) {
        EXPECT_EQ(CreateWindowEx(0, u"ComboLBox", u"", WS_POPUP, 0, 0, 10, 10, combo, nullptr, nullptr, param),
                  nullptr);
    }
    EXPECT_TRUE(dropDownLists().empty());
    // After the refusals the combo box can still make its own list, and exactly one exists.
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_EQ(dropDownLists().size(), 1u);
    SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

// Everything the list answers for its combo box is the same whether the list window was never made or was made by
// a drop and closed again.
TEST_F(ComboBoxTest, TheListAnswersTheSameBeforeAndAfterItsWindowIsMade) {
    // Shared by both rounds and deleted after the loop. The negative height asks for the height of
    // the characters, without the internal leading.
    const HFONT font = CreateFont(-scaled(20), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    ASSERT_NE(font, nullptr);
    for (const bool droppedBefore : {false, true}) {
        SCOPED_TRACE(droppedBefore ? "dropped and closed before" : "never dropped");
        const HWND combo = makeCombo(CBS_DROPDOWNLIST | CBS_SORT, {});
        // Read before the larger font is set; it is the expected answer of the "height" row and
        // the value the later height must exceed.
        const LRESULT plainHeight = SendMessage(combo, CB_GETITEMHEIGHT, 0, 0);
        // This round makes the list window while the combo box is still empty, so every call in
        // the table meets an existing window.
        if (droppedBefore) {
            SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
            SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
            ASSERT_EQ(dropDownLists().size(), 1u);
        }
        auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
        // The rows run in order and build on each other. After the inserts the list is Daily,
        // Hourly, Weekly, Yearly, Never, since CB_INSERTSTRING does not sort. "Always" then goes
        // in at 0, which moves Weekly and its data from 2 to 3, and deleting "Hourly" at 2 leaves
        // five items with Weekly back at 2. A row added or moved changes the answers expected
        // after it.
        const struct {
            const char* call;
            UINT message;
            WPARAM wParam;
            LPARAM lParam;
            LRESULT answer;
        } calls[] = {
            {"add, sorted", CB_ADDSTRING, 0, text(u"Weekly"), 0},
            {"add before it", CB_ADDSTRING, 0, text(u"Daily"), 0},
            {"add at the end", CB_ADDSTRING, 0, text(u"Yearly"), 2},
            {"insert at", CB_INSERTSTRING, 1, text(u"Hourly"), 1},
            {"insert past the end", CB_INSERTSTRING, static_cast<WPARAM>(-1), text(u"Never"), 4},
            {"count", CB_GETCOUNT, 0, 0, 5},
            {"nothing selected yet", CB_GETCURSEL, 0, 0, CB_ERR},
            {"select", CB_SETCURSEL, 3, 0, 3},
            {"selected", CB_GETCURSEL, 0, 0, 3},
            {"select past the end", CB_SETCURSEL, 9, 0, CB_ERR},
            {"none selected after it", CB_GETCURSEL, 0, 0, CB_ERR},
            {"text length", CB_GETLBTEXTLEN, 1, 0, 6},
            {"text length past the end", CB_GETLBTEXTLEN, 5, 0, CB_ERR},
            {"prefix, any case", CB_FINDSTRING, static_cast<WPARAM>(-1), text(u"we"), 2},
            {"prefix after the last match wraps", CB_FINDSTRING, 2, text(u"w"), 2},
            {"exact, not a prefix", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(u"Year"), CB_ERR},
            {"exact", CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(u"NEVER"), 4},
            {"set data", CB_SETITEMDATA, 2, 0x5eed, CB_OKAY},
            {"data", CB_GETITEMDATA, 2, 0, 0x5eed},
            {"data moves with its item", CB_INSERTSTRING, 0, text(u"Always"), 0},
            {"data of the moved item", CB_GETITEMDATA, 3, 0, 0x5eed},
            {"data past the end", CB_GETITEMDATA, 6, 0, CB_ERR},
            {"select by prefix", CB_SELECTSTRING, static_cast<WPARAM>(-1), text(u"ho"), 2},
            {"selected by prefix", CB_GETCURSEL, 0, 0, 2},
            {"top", CB_SETTOPINDEX, 4, 0, CB_OKAY},
            {"top past the end", CB_SETTOPINDEX, 6, 0, CB_ERR},
            {"top kept", CB_GETTOPINDEX, 0, 0, 4},
            {"delete the selected", CB_DELETESTRING, 2, 0, 5},
            {"none selected after", CB_GETCURSEL, 0, 0, CB_ERR},
            {"height", CB_GETITEMHEIGHT, 0, 0, plainHeight},
            {"a larger font", WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE, 0},
            {"still closed", CB_GETDROPPEDSTATE, 0, 0, FALSE},
            {"closing a closed list", CB_SHOWDROPDOWN, FALSE, 0, TRUE},
        };
        for (const auto& c : calls)
            EXPECT_EQ(SendMessage(combo, c.message, c.wParam, c.lParam), c.answer) << c.call;
        // The font was set while the list was closed, in one round before its window existed, and
        // must still count in the item height.
        EXPECT_GT(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0), plainHeight) << "the font reached the list";
        char16_t item[16] = {};
        EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item)), 6);
        EXPECT_EQ(std::u16string(item), u"Weekly");
        // Deleting the selected item left nothing selected, so the field is empty although the
        // list has items.
        EXPECT_EQ(windowText(combo), u"");

        // Keys choose while the list is closed, announced, and the field follows.
        SetFocus(combo);
        // Gives the key a known start at "Always"; the clear after it drops anything sent by the
        // focus change.
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        parentScript.clear();
        key(VK_DOWN);
        EXPECT_EQ(selection(combo), 1);
        EXPECT_EQ(windowText(combo), u"Daily");
        EXPECT_EQ(commands(), (std::vector<int>{CBN_SELCHANGE}));
        EXPECT_FALSE(dropped(combo));

        // The list dropped now shows what was put in it, at the larger font's height.
        SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
        const auto lists = dropDownLists();
        // In the second round this also shows that the drop used the window made earlier and did
        // not add another.
        ASSERT_EQ(lists.size(), 1u);
        // From here the list window is asked directly, to show that it holds the items, selection
        // and font that were given to the combo box.
        EXPECT_EQ(SendMessage(lists[0].first, LB_GETCOUNT, 0, 0), 5);
        EXPECT_EQ(SendMessage(lists[0].first, LB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SendMessage(lists[0].first, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
        RECT shown{};
        GetWindowRect(lists[0].first, &shown);
        const int border = 2 * GetSystemMetrics(SM_CYBORDER);
        // The height is that of the larger font, so a list still measured by the old rows would
        // normally leave a remainder.
        EXPECT_EQ((shown.bottom - shown.top - border) % SendMessage(combo, CB_GETITEMHEIGHT, 0, 0), 0);
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
        DestroyWindow(combo);
        // Finishes this combo box's end before the next round, which counts the list windows
        // again.
        guitest::pumpPending();
    }
    // Only now, when both combo boxes that were given the font have been destroyed.
    DeleteObject(font);
}

}  // namespace
