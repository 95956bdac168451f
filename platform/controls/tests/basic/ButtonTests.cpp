// Buttons driven by the stylus and keys: what each kind does with a press, radio groups, the states they report,
// the dialog codes they answer and the owner-drawn kind's request to its parent.
#include "ControlTestSupport.h"

#include "plat/controls/Button.h"

using namespace controltest;

namespace {

// Edges are in the parent's client area, so the control is 150 - 10 = 140 wide and 34 - 10 = 24
// high. The expected rcItem of the owner-drawn test and the outside point x = 200 both depend on
// this size.
constexpr RECT kBox{10, 10, 150, 34};

// Failure traces print the value as a number, from 0 for Tap to 3 for Click.
enum class Press { Tap, Space, ActionKey, Click };

// Injected keys go to the window with the focus, so the two key cases set it first. The tap finds
// its window by position, and BM_CLICK is sent straight to the button.
void press(HWND button, Press how) {
    switch (how) {
        case Press::Tap: tapCentre(button); break;
        case Press::Space: SetFocus(button); key(VK_SPACE); break;
        case Press::ActionKey: SetFocus(button); key(VK_RETURN); break;
        case Press::Click: SendMessage(button, BM_CLICK, 0, 0); break;
    }
}

TEST(Button, EachKindChangesItsOwnCheckOnlyWhenAutomatic) {
    // One press must turn `before` into `after`. The kinds without AUTO keep their check, since
    // changing it is left to the program, while BS_AUTO3STATE goes round 0, 1, 2 and back to 0.
    struct Case {
        DWORD kind;
        UINT before;
        UINT after;
    } cases[] = {
        {BS_CHECKBOX, BST_UNCHECKED, BST_UNCHECKED},
        {BS_AUTOCHECKBOX, BST_UNCHECKED, BST_CHECKED},
        {BS_AUTOCHECKBOX, BST_CHECKED, BST_UNCHECKED},
        {BS_AUTOCHECKBOX, BST_INDETERMINATE, BST_CHECKED},
        {BS_3STATE, BST_CHECKED, BST_CHECKED},
        {BS_AUTO3STATE, BST_UNCHECKED, BST_CHECKED},
        {BS_AUTO3STATE, BST_CHECKED, BST_INDETERMINATE},
        {BS_AUTO3STATE, BST_INDETERMINATE, BST_UNCHECKED},
        {BS_RADIOBUTTON, BST_UNCHECKED, BST_UNCHECKED},
        {BS_AUTORADIOBUTTON, BST_UNCHECKED, BST_CHECKED},
        {BS_AUTORADIOBUTTON, BST_CHECKED, BST_CHECKED},
    };
    // The 11 rows run once for each of the 4 ways to press, 44 runs in all, each with its own
    // parent so that no recorded command or focus carries over.
    for (Press how : {Press::Tap, Press::Space, Press::ActionKey, Press::Click}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " from " << c.before << " by "
                                            << static_cast<int>(how));
            Parent parent;
            HWND box = parent.add(WC_BUTTON, u"Option", c.kind | WS_TABSTOP, kBox, 7);
            // The record is not cleared after this, so the single BN_CLICKED expected below also
            // shows that BM_SETCHECK itself reports no click.
            SendMessage(box, BM_SETCHECK, c.before, 0);
            press(box, how);
            EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.after));
            EXPECT_EQ(parent.commands(7), std::vector<int>{BN_CLICKED});
        }
    }
}

TEST(Button, AStylusReleasedOutsideDoesNotClick) {
    Parent parent;
    HWND button = parent.add(WC_BUTTON, u"OK", BS_AUTOCHECKBOX, kBox, 3);
    stylusDown(button, 5, 5);
    // BM_GETSTATE returns check, pushed and focus bits together, so the pushed bit is masked out
    // here.
    EXPECT_TRUE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    stylusMove(button, 200, 5);
    EXPECT_FALSE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED) << "drawn released while outside";
    stylusMove(button, 6, 6);
    EXPECT_TRUE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED) << "pressed again when back inside";
    stylusMove(button, 200, 5);
    stylusUp(button, 200, 5);
    EXPECT_TRUE(parent.commands(3).empty());
    EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The press holds the capture so that moves outside still reach the button; the release must
    // give it up even when no click results.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(Button, ATapFocusesAndReportsFocusInItsState) {
    Parent parent;
    HWND button = parent.add(WC_BUTTON, u"OK", BS_PUSHBUTTON, kBox, 3);
    tapCentre(button);
    EXPECT_EQ(GetFocus(), button);
    // An exact comparison: once the stylus is up, the pushed bit must be gone and only the focus
    // bit left.
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0), BST_FOCUS);
    SendMessage(button, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0), BST_FOCUS | BST_PUSHED);
}

// WS_GROUP opens a group that runs, in creation order, up to the next control with WS_GROUP. A, B
// and C therefore form one group and D starts another.
TEST(Button, AutoRadioButtonsCheckOneOfTheirGroupOnly) {
    Parent parent;
    HWND first = parent.add(WC_BUTTON, u"A", BS_AUTORADIOBUTTON | WS_GROUP, {10, 10, 100, 30}, 1);
    HWND second = parent.add(WC_BUTTON, u"B", BS_AUTORADIOBUTTON, {10, 30, 100, 50}, 2);
    HWND third = parent.add(WC_BUTTON, u"C", BS_AUTORADIOBUTTON, {10, 50, 100, 70}, 3);
    HWND nextGroup = parent.add(WC_BUTTON, u"D", BS_AUTORADIOBUTTON | WS_GROUP, {10, 70, 100, 90}, 4);
    auto checks = [&] {
        std::vector<LRESULT> out;
        for (HWND w : {first, second, third, nextGroup}) out.push_back(SendMessage(w, BM_GETCHECK, 0, 0));
        return out;
    };
    EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 0, 0, 0})) << "a group may start with none checked";
    // D is checked beforehand so that the later presses can show they leave the neighbouring group
    // alone.
    SendMessage(nextGroup, BM_SETCHECK, BST_CHECKED, 0);
    tapCentre(second);
    EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 1, 0, 1}));
    tapCentre(third);
    EXPECT_EQ(checks(), (std::vector<LRESULT>{0, 0, 1, 1}));
    SendMessage(first, BM_CLICK, 0, 0);
    EXPECT_EQ(checks(), (std::vector<LRESULT>{1, 0, 0, 1}));
}

TEST(Button, TapsInsideAGroupBoxReachTheButtonsItHolds) {
    Parent parent;
    parent.add(WC_BUTTON, u"Group", BS_GROUPBOX, {0, 0, 200, 100}, 1);
    HWND radio = parent.add(WC_BUTTON, u"A", BS_AUTORADIOBUTTON | WS_GROUP, {10, 20, 100, 40}, 2);
    // The radio's centre lies at (55, 30) in the parent, inside the group box as well, so the tap
    // has two candidate windows and must reach the radio.
    tapCentre(radio);
    EXPECT_EQ(SendMessage(radio, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(parent.commands(2), std::vector<int>{BN_CLICKED});
    EXPECT_TRUE(parent.commands(1).empty());
}

TEST(Button, SetCheckKeepsTheThirdStateOnATwoStateBox) {
    Parent parent;
    HWND box = parent.add(WC_BUTTON, u"Some", BS_AUTOCHECKBOX, kBox, 1);
    // Presses alone never bring a two-state box to this value, but the message stores it as given.
    SendMessage(box, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
    HWND push = parent.add(WC_BUTTON, u"Go", BS_PUSHBUTTON, {10, 40, 80, 60}, 2);
    SendMessage(push, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessage(push, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "a push button has no check";
}

TEST(Button, DialogCodesNameTheKind) {
    struct Case {
        DWORD kind;
        LRESULT code;
    } cases[] = {
        {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {BS_AUTOCHECKBOX, DLGC_BUTTON},
        {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_GROUPBOX, DLGC_STATIC},
    };
    Parent parent;
    for (const Case& c : cases) {
        HWND button = parent.add(WC_BUTTON, u"x", c.kind, kBox, 1);
        EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), c.code) << "kind " << c.kind;
        // Each button goes before the next one is made, as they share a place and an id.
        DestroyWindow(button);
    }
    HWND button = parent.add(WC_BUTTON, u"x", BS_PUSHBUTTON, kBox, 1);
    // The kind is changed on a live button, so the dialog code has to follow the current style and
    // not the one given at creation.
    SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
}

TEST(Button, DisabledButtonsIgnoreTheStylus) {
    Parent parent;
    HWND box = parent.add(WC_BUTTON, u"Off", BS_AUTOCHECKBOX | WS_DISABLED, kBox, 5);
    tapCentre(box);
    // The message bypasses the routing of stylus input, so the button itself has to refuse it
    // while disabled.
    SendMessage(box, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(parent.commands(5).empty());
}

TEST(Button, NotifyStyleReportsFocusChanges) {
    Parent parent;
    HWND button = parent.add(WC_BUTTON, u"OK", BS_PUSHBUTTON | BS_NOTIFY, kBox, 9);
    HWND other = parent.add(WC_BUTTON, u"No", BS_PUSHBUTTON, {10, 40, 80, 60}, 10);
    // Moving the focus on to the second button gives the first one its BN_SETFOCUS and then its
    // BN_KILLFOCUS.
    SetFocus(button);
    SetFocus(other);
    EXPECT_EQ(parent.commands(9), (std::vector<int>{BN_SETFOCUS, BN_KILLFOCUS}));
    EXPECT_TRUE(parent.commands(10).empty()) << "without BS_NOTIFY focus changes stay quiet";
}

TEST(Button, OwnerDrawnButtonsAskTheirParentToDrawEachState) {
    Parent parent;
    std::vector<DRAWITEMSTRUCT> requests;
    parent.answer = [&](UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_DRAWITEM) return std::nullopt;
        // The structure is copied because the pointer is good only while the message is being
        // handled.
        requests.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    };
    HWND button = parent.add(WC_BUTTON, u"", BS_OWNERDRAW, kBox, 12);
    // Forces the pending paint now, so that the request has arrived before it is examined.
    UpdateWindow(button);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(requests.back().CtlID, 12u);
    EXPECT_EQ(requests.back().hwndItem, button);
    // The rectangle is in the button's own client coordinates, so it starts at 0, 0 and not at
    // kBox's corner.
    EXPECT_EQ(requests.back().rcItem, (RECT{0, 0, 140, 24}));
    EXPECT_EQ(requests.back().itemState, 0u);
    stylusDown(button, 3, 3);
    UpdateWindow(button);
    // Pressing both focuses and pushes the button. The latest request is the one compared, as
    // several may have come in since the first paint.
    EXPECT_EQ(requests.back().itemState, static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
    stylusUp(button, 3, 3);
    EXPECT_EQ(parent.commands(12), std::vector<int>{BN_CLICKED});
}

}  // namespace
