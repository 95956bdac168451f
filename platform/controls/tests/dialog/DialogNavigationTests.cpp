// IsDialogMessage: Tab and Shift+Tab through the tab stops, arrows inside groups, Enter for the default button,
// Escape for Cancel, and the keys a control asks for through WM_GETDLGCODE, driven by injected keys.
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

namespace dialogtest {
namespace {

// Gives a control of a visible dialog the focus, injects keys, and checks where the focus lands,
// which commands arrive and which button looks like the default. Injected keys take effect when
// pumpDialog passes them through IsDialogMessage, and only what that turns down is translated and
// dispatched. Commands are read from the script behind the dialog procedure, messages to test
// controls from controlLog, which the whole process shares and which needs clearing before the
// action under test. The dialog must be in the foreground before keys are injected, since they go
// to the window with the focus.
class DialogNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = openDialog(IDD_NAVIGATION, script);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        // Lets activation finish, so that each test starts from a settled focus.
        pumpDialog(dialog);
    }
    void TearDown() override {
        // Runs before the members go, so messages sent during destruction still find a live
        // script.
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    HWND item(int id) const { return GetDlgItem(dialog, id); }
    // Goes through the dialog's own message and not SetFocus, so the default button's look is
    // brought up to date together with the focus.
    void focusOn(int id) {
        SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(id)), TRUE);
        pumpDialog(dialog);
    }
    int focusedId() const { return GetDlgCtrlID(GetFocus()); }
    // The button type sits in the low four bits; the mask keeps the other style bits out of the
    // comparison.
    bool looksDefault(int id) const { return (GetWindowLong(item(id), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON; }

    guitest::Script script;
    HWND dialog = nullptr;
};

TEST_F(DialogNavigation, TabAndArrowsMoveTheFocusAsTheStylesSay) {
    // A row whose from and to are the same expects the focus to stay, because the control takes
    // the key itself.
    struct Case {
        int from;
        UINT key;
        bool shift;
        int to;
    };
    const Case cases[] = {
        {IDC_NAME, VK_TAB, false, IDC_RADIO1},      // radio 2-4 have no tab stop
        {IDC_RADIO1, VK_TAB, false, IDC_MULTILINE},
        {IDC_MULTILINE, VK_TAB, false, IDC_MULTILINE},  // it wants every key, Tab included
        {IDC_RADIO1, VK_TAB, true, IDC_NAME},
        {IDC_NAME, VK_TAB, true, IDC_APPLY},        // round the end, past the hidden control
        {IDC_APPLY, VK_TAB, false, IDC_NAME},
        {IDC_RADIO1, VK_DOWN, false, IDC_RADIO2},
        {IDC_RADIO2, VK_RIGHT, false, IDC_RADIO4},  // past the disabled one
        {IDC_RADIO4, VK_DOWN, false, IDC_RADIO1},   // round inside the group
        {IDC_RADIO1, VK_UP, false, IDC_RADIO4},
        {IDOK, VK_RIGHT, false, IDCANCEL},
        {IDC_APPLY, VK_RIGHT, false, IDOK},
        {IDC_NAME, VK_DOWN, false, IDC_NAME},  // the field takes its arrows
        {IDC_LABEL, VK_TAB, false, IDC_NAME},  // from a control without a tab stop
    };
    for (const auto& c : cases) {
        // Each row sets its own start, so a failing row does not shift the ones after it.
        focusOn(c.from);
        pressKey(dialog, c.key, c.shift);
        EXPECT_EQ(focusedId(), c.to) << "from " << c.from << " key " << c.key << (c.shift ? " with shift" : "");
    }
}

TEST_F(DialogNavigation, AWindowInsideAControlMovesOnAsThatControl) {
    // The new window is a child of radio 2 and not of the dialog. Navigation has to climb from it
    // to the dialog's own control and go on from there.
    HWND inner = CreateWindowEx(0, u"DialogTestControl", u"", WS_CHILD | WS_VISIBLE | TEST_FIELD, 0, 0, 10, 10,
                                item(IDC_RADIO2), nullptr, nullptr, nullptr);
    ASSERT_TRUE(inner);
    // Set directly, to put the focus on a window that is no control of the dialog itself.
    SetFocus(inner);
    pressKey(dialog, VK_TAB);
    EXPECT_EQ(focusedId(), IDC_MULTILINE);
    SetFocus(inner);
    pressKey(dialog, VK_TAB, true);
    EXPECT_EQ(focusedId(), IDC_RADIO1);
    // Radio 3 is disabled, so the next in the group after radio 2 is radio 4.
    EXPECT_EQ(GetNextDlgGroupItem(dialog, inner, FALSE), item(IDC_RADIO4));
}

// The page comes after Apply, the dialog's last control.
TEST_F(DialogNavigation, TabStepsIntoAHostedPageAndEnterPressesItsFocusedButtonThere) {
    guitest::Script pageScript;
    // The main dialog is given as the parent, which makes the page's controls part of its tab
    // order.
    HWND page = openDialog(IDD_NAVIGATION_PAGE, pageScript, dialog);
    ASSERT_TRUE(page);
    const HWND pageField = GetDlgItem(page, IDC_PAGE_FIELD), pageButton = GetDlgItem(page, IDC_PAGE_BUTTON);
    // The steps hold handles and not ids, because the page's controls are children of the page and
    // item() looks only among the dialog's own. Together they go once round: Apply, page field,
    // page button and back to the name field.
    const struct {
        HWND from;
        bool shift;
        HWND to;
    } steps[] = {{item(IDC_APPLY), false, pageField},
                 {pageField, false, pageButton},
                 {pageButton, false, item(IDC_NAME)},
                 {item(IDC_NAME), true, pageButton},
                 {pageField, true, item(IDC_APPLY)}};
    for (const auto& step : steps) {
        SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(step.from), TRUE);
        pressKey(dialog, VK_TAB, step.shift);
        EXPECT_EQ(GetFocus(), step.to) << GetDlgCtrlID(step.from) << (step.shift ? " with shift" : "");
    }
    EXPECT_EQ(GetNextDlgGroupItem(dialog, pageField, FALSE), pageButton);

    SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pageButton), TRUE);
    EXPECT_FALSE(looksDefault(IDOK)) << "the focused push button is the default one";
    pressKey(dialog, VK_RETURN);
    // A button reports to its parent, so the command reaches the page's procedure and not the
    // dialog's.
    EXPECT_EQ(commandIds(pageScript), std::vector<int>{IDC_PAGE_BUTTON});
    // This script was never cleared, so the check also shows that none of the focus moves above
    // sent the dialog a command.
    EXPECT_TRUE(commandIds(script).empty());

    // A hidden or disabled page has no controls to give.
    for (auto [style, on] : {std::pair{WS_VISIBLE, false}, std::pair{WS_DISABLED, true}}) {
        // Kept to be put back at the end of each pass; otherwise the page would still be hidden
        // when the disabled case is tried.
        const DWORD was = DWORD(GetWindowLong(page, GWL_STYLE));
        // The first pair clears WS_VISIBLE, the second sets WS_DISABLED. Writing the bit alone
        // leaves out whatever ShowWindow or EnableWindow would do besides.
        SetWindowLong(page, GWL_STYLE, on ? (was | style) : (was & ~style));
        // With the page out of the order, the next stop after Apply wraps straight to the name
        // field.
        EXPECT_EQ(GetNextDlgTabItem(dialog, item(IDC_APPLY), FALSE), item(IDC_NAME));
        SetWindowLong(page, GWL_STYLE, was);
    }
    DestroyWindow(page);  // before its script goes
}

TEST_F(DialogNavigation, ArrowsCheckAnAutomaticRadioButtonTheyReach) {
    focusOn(IDC_RADIO1);
    script.clear();
    pressKey(dialog, VK_DOWN);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_RADIO2), 1u);
    // Exactly one command: the arrow has to act as a single click on the button it reaches.
    EXPECT_EQ(commandIds(script), std::vector<int>{IDC_RADIO2});
}

TEST_F(DialogNavigation, EnterPressesTheDefaultButtonAndEscapeCancels) {
    struct Case {
        int focus;
        int setDefault;  // 0: leave it
        UINT key;
        // Compared as a whole list, so an empty one demands that no command is sent at all.
        std::vector<int> commands;
    };
    const Case cases[] = {
        {IDC_NAME, 0, VK_RETURN, {IDOK}},
        {IDCANCEL, 0, VK_RETURN, {IDCANCEL}},  // a focused push button is the default
        {IDC_APPLY, 0, VK_RETURN, {IDC_APPLY}},
        {IDC_NAME, IDC_APPLY, VK_RETURN, {IDC_APPLY}},
        {IDC_NAME, 0, VK_ESCAPE, {IDCANCEL}},
        {IDC_MULTILINE, 0, VK_RETURN, {}},  // the control takes Enter itself
        {IDC_MULTILINE, 0, VK_ESCAPE, {}},
    };
    for (const auto& c : cases) {
        // The default id outlives a row: without this reset, the Apply set by the fourth row would
        // still be in force for those after it.
        SendMessage(dialog, DM_SETDEFID, c.setDefault ? c.setDefault : IDOK, 0);
        focusOn(c.focus);
        // Comes after the focus move, so only commands caused by the key are counted.
        script.clear();
        pressKey(dialog, c.key);
        EXPECT_EQ(commandIds(script), c.commands) << "focus " << c.focus << " key " << c.key;
    }
}

TEST_F(DialogNavigation, TheDefaultLookFollowsTheFocusAmongPushButtons) {
    // The answer packs the id into the low word and DC_HASDEFID into the high word.
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    focusOn(IDCANCEL);
    EXPECT_TRUE(looksDefault(IDCANCEL));
    EXPECT_FALSE(looksDefault(IDOK));
    pressKey(dialog, VK_TAB);
    EXPECT_TRUE(looksDefault(IDC_APPLY));
    EXPECT_FALSE(looksDefault(IDCANCEL));
    // A text field cannot be the default button, so the look returns to the button whose id the
    // dialog holds.
    focusOn(IDC_NAME);
    EXPECT_TRUE(looksDefault(IDOK));
    EXPECT_FALSE(looksDefault(IDC_APPLY));
    // The focus is still in the text field, so the new default has to take on the look at once,
    // without a focus change.
    SendMessage(dialog, DM_SETDEFID, IDC_APPLY, 0);
    EXPECT_TRUE(looksDefault(IDC_APPLY));
    // The button's other style bits stay.
    EXPECT_TRUE(GetWindowLong(item(IDC_APPLY), GWL_STYLE) & TEST_NOTIFY);
    EXPECT_FALSE(looksDefault(IDOK));
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDC_APPLY, DC_HASDEFID));
}

TEST_F(DialogNavigation, TabbingIntoAFieldSelectsItsTextAndNoControlSeesTheTabCharacter) {
    // Apply is the last tab stop, so one Tab wraps round to the field; reaching it is kept apart
    // from the logged part.
    focusOn(IDC_APPLY);
    controlLog().clear();
    pressKey(dialog, VK_TAB);
    ASSERT_EQ(focusedId(), IDC_NAME);
    bool selectedAll = false;
    // EM_SETSEL from 0 to -1 selects the whole text. The log holds the messages of all test
    // controls, so the handle is compared as well.
    for (const auto& seen : controlLog().of(EM_SETSEL))
        selectedAll |= seen.hwnd == item(IDC_NAME) && seen.wParam == 0 && seen.lParam == -1;
    EXPECT_TRUE(selectedAll);
    // A Tab used for navigation is consumed by IsDialogMessage, so pumpDialog never translates it
    // into a character.
    for (const auto& seen : controlLog().of(WM_CHAR)) EXPECT_NE(seen.wParam, WPARAM(u'\t'));
}

TEST_F(DialogNavigation, AControlThatWantsEveryKeyGetsThemAll) {
    focusOn(IDC_MULTILINE);
    controlLog().clear();
    pressKey(dialog, VK_TAB);
    pressKey(dialog, VK_RETURN);
    std::vector<WPARAM> keys;
    // Only key presses sent to this control count, and their order matters: Tab first, then Enter.
    for (const auto& seen : controlLog().of(WM_KEYDOWN))
        if (seen.hwnd == item(IDC_MULTILINE)) keys.push_back(seen.wParam);
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_TAB, VK_RETURN}));
}

TEST_F(DialogNavigation, NextAndPreviousTabItemsSkipHiddenAndDisabledControls) {
    // With no starting control the search begins at the ends: the first tab stop forwards, the
    // last one backwards.
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, FALSE), item(IDC_NAME));
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, TRUE), item(IDC_APPLY));
    EXPECT_EQ(GetNextDlgTabItem(dialog, item(IDC_MULTILINE), FALSE), item(IDOK));
    EXPECT_EQ(GetNextDlgGroupItem(dialog, item(IDC_RADIO2), FALSE), item(IDC_RADIO4));
    EXPECT_EQ(GetNextDlgGroupItem(dialog, item(IDC_RADIO2), TRUE), item(IDC_RADIO1));
    EXPECT_EQ(GetNextDlgGroupItem(dialog, item(IDC_NAME), FALSE), item(IDC_NAME));  // a group of one
}

TEST_F(DialogNavigation, FocusComesBackToTheLastControlWhenTheDialogIsActivatedAgain) {
    focusOn(IDCANCEL);
    guitest::Script otherScript;
    HWND other = guitest::makeWindow(&otherScript, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    SetActiveWindow(other);
    pumpDialog(dialog);
    // Shows that the focus really left; otherwise the last check would pass without anything being
    // restored.
    EXPECT_NE(GetFocus(), item(IDCANCEL));
    SetActiveWindow(dialog);
    pumpDialog(dialog);
    EXPECT_EQ(GetFocus(), item(IDCANCEL));
    // Destroyed before otherScript goes out of scope.
    DestroyWindow(other);
}

// Uses no fixture, because WM_INITDIALOG arrives while the dialog is being created and the script
// needs its answer ready before that.
TEST(DialogFocus, InitDialogDecidesWhereTheFocusIsWhenTheDialogShows) {
    struct Case {
        bool returnsTrue;
        int focusedByProcedure;  // 0: none
        int expected;
    };
    // TRUE leaves the choice to the dialog manager, which takes the first tab stop even when the
    // procedure has set a focus, as the third row shows. FALSE keeps the procedure's own choice.
    const Case cases[] = {{true, 0, IDC_NAME}, {false, IDCANCEL, IDCANCEL}, {true, IDCANCEL, IDC_NAME}};
    for (const auto& c : cases) {
        guitest::Script script;
        script.onMessage = [&](HWND d, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_INITDIALOG) return std::nullopt;
            if (c.focusedByProcedure) SetFocus(GetDlgItem(d, c.focusedByProcedure));
            return c.returnsTrue;
        };
        HWND dialog = openDialog(IDD_NAVIGATION, script);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        pumpDialog(dialog);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.expected) << c.returnsTrue << " " << c.focusedByProcedure;
        // Each pass has its own script, so its dialog must go before the pass ends.
        DestroyWindow(dialog);
    }
}

// A dialog lower than its controls, as a landscape screen makes a full-screen one: a vertical bar scrolls them, a
// control that takes the focus by keys comes into view, and the bar goes when the dialog grows back.
TEST_F(DialogNavigation, ADialogLowerThanItsControlsScrollsThemIntoView) {
    // Gives places in the dialog's client coordinates, which change as the content scrolls; a
    // negative top means out of view above.
    auto placeOf = [&](int id) {
        RECT r;
        GetWindowRect(item(id), &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    auto clientBottom = [&] {
        RECT client;
        GetClientRect(dialog, &client);
        return client.bottom;
    };
    auto barShown = [&] { return (GetWindowLong(dialog, GWL_STYLE) & WS_VSCROLL) != 0; };
    RECT full;
    GetWindowRect(dialog, &full);
    // The unscrolled places, against which every later move is measured.
    const RECT label = placeOf(IDC_LABEL), ok = placeOf(IDOK);
    ASSERT_FALSE(barShown()) << "everything fits";

    // Half the height at the same width and position, so that only the vertical room changes.
    SetWindowPos(dialog, nullptr, 0, 0, full.right - full.left, (full.bottom - full.top) / 2, SWP_NOMOVE | SWP_NOZORDER);
    pumpDialog(dialog);
    ASSERT_TRUE(barShown());
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(dialog, SB_VERT, &info);
    EXPECT_GT(info.nMax, ok.bottom) << "the range reaches below the lowest control";
    // The page is the client height in pixels, so range, page and position share one unit.
    EXPECT_EQ(info.nPage, UINT(clientBottom()));

    focusOn(IDC_APPLY);
    EXPECT_LE(placeOf(IDC_APPLY).bottom, clientBottom()) << "the focus brought the button into view";
    EXPECT_LT(placeOf(IDC_LABEL).top, 0) << "the top went up out of view";
    EXPECT_EQ(placeOf(IDC_LABEL).top - label.top, placeOf(IDOK).top - ok.top) << "all controls moved together";
    // The position is the distance the controls have moved up: a label that was at 10 and is now
    // at -90 would mean 100.
    EXPECT_EQ(GetScrollPos(dialog, SB_VERT), label.top - placeOf(IDC_LABEL).top);
    pressKey(dialog, VK_TAB);  // round to the field at the top
    EXPECT_EQ(focusedId(), IDC_NAME);
    EXPECT_GE(placeOf(IDC_NAME).top, 0) << "and back into view";

    SendMessage(dialog, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_LE(placeOf(IDOK).bottom, clientBottom());
    SendMessage(dialog, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(placeOf(IDC_LABEL), label);

    // Scrolled down first, so that growing back has to undo the offset; from the top, the last two
    // checks would hold by themselves.
    SendMessage(dialog, WM_VSCROLL, SB_BOTTOM, 0);
    SetWindowPos(dialog, nullptr, 0, 0, full.right - full.left, full.bottom - full.top, SWP_NOMOVE | SWP_NOZORDER);
    pumpDialog(dialog);
    EXPECT_FALSE(barShown()) << "everything fits again";
    EXPECT_EQ(placeOf(IDC_LABEL), label);
    EXPECT_EQ(placeOf(IDOK), ok);
}

// The screen turns to portrait and back under a dialog scrolled to its focused control, or the dialog is lowered
// with the focus low in it: each time the focused control stays in view, never under the menu bar below.
TEST_F(DialogNavigation, AFocusedControlStaysInViewWhenTheDialogIsLowered) {
    // Both edges have to be inside the client area; a control cut off at the bottom does not
    // count.
    auto inView = [&](int id) {
        RECT r, client;
        GetWindowRect(item(id), &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        GetClientRect(dialog, &client);
        return r.top >= 0 && r.bottom <= client.bottom;
    };
    RECT full;
    GetWindowRect(dialog, &full);
    const int width = full.right - full.left, tall = full.bottom - full.top, low = tall / 2;
    auto resize = [&](int height) {
        // SWP_NOACTIVATE keeps the resize from activating the dialog, so the call itself gives no
        // cause for a focus change.
        SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pumpDialog(dialog);
    };
    resize(low);
    focusOn(IDC_APPLY);
    ASSERT_TRUE(inView(IDC_APPLY));
    // Growing takes the scroll offset away, so the second lowering has to find the focused control
    // again.
    resize(tall);
    resize(low);
    EXPECT_TRUE(inView(IDC_APPLY)) << "turned and back";

    resize(tall);
    // The dialog is tall here and the button already in view, so any scrolling has to come from
    // the lowering that follows.
    focusOn(IDC_APPLY);
    resize(low);
    EXPECT_TRUE(inView(IDC_APPLY)) << "lowered with the focus low";
}

}  // namespace
}  // namespace dialogtest
