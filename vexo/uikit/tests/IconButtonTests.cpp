// The icon button inside a dialog: its modes from the resource style, its taps, focus moves, link and looks.
#include "IconButton.h"
#include "WidgetTestSupport.h"

#include "plat/ImageList.h"
#include "plat/Module.h"
#include "plat/Process.h"
#include "plat/ResourceBitmaps.h"

using namespace widgettest;

namespace {

// The button type that the owner-drawn style leaves in the low style bits, as buttonType reads
// them.
constexpr UINT ownerDrawnType = 11;

// Keeps the low five bits, where the button type is stored, and drops the window flags such as
// WS_VISIBLE that share the same style value.
UINT buttonType(HWND hwnd) { return static_cast<UINT>(::GetWindowLong(hwnd, GWL_STYLE)) & 0x1F; }

// The test's folder picture at the size the dialogs use on this screen.
HICON folderIcon(int& size) {
    // Also handed back to the caller, who needs it for SetIcons: 96 dots per inch gives 22, 192
    // gives 44.
    size = dpi() > 128 ? 44 : 22;
    HBITMAP strip = ::LoadBitmap(::GetModuleHandle(nullptr),
                                 MAKEINTRESOURCE(size == 44 ? IDB_TEST_FOLDER44 : IDB_TEST_FOLDER22));
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 1);
    // White pixels become the mask, so they are transparent in the icon.
    ImageList_AddMasked(list, strip, RGB(255, 255, 255));
    // The icon is a separate object, so it outlives the list and the strip that are freed next.
    HICON icon = ImageList_GetIcon(list, 0, 0);
    ImageList_Destroy(list);
    ::DeleteObject(strip);
    return icon;
}

struct IconButtonTest : WidgetTest {
    CIconButton button;
    CIconButton defaultButton;
    CIconButton checkButton;

    void SetUp() override {
        // Set before openDialog, because the controls exist to be subclassed only once the dialog
        // is being initialised.
        dialog.onInit = [this] {
            button.SubclassDlgItem(IDC_ICONBTN, &dialog);
            defaultButton.SubclassDlgItem(IDC_DEFBTN, &dialog);
            checkButton.SubclassDlgItem(IDC_CHECKBTN, &dialog);
        };
        openDialog();
    }
    int clicksOf(int id) const {
        int clicks = 0;
        // The comparison adds 1 for a click and 0 for any other notification, such as a focus
        // change.
        for (int code : dialog.codesOf(id)) clicks += code == BN_CLICKED;
        return clicks;
    }
};

TEST_F(IconButtonTest, DefaultPushButtonStaysDefaultAndOwnerDrawnWhateverTheDialogSets) {
    EXPECT_TRUE(defaultButton.IsDefault());
    EXPECT_FALSE(button.IsDefault());
    // Default and owner-drawn are rival values of the same type bits, so the style cannot show
    // both. The button has to remember that it is the default and report it through IsDefault and
    // WM_GETDLGCODE.
    EXPECT_EQ(buttonType(defaultButton), ownerDrawnType);
    EXPECT_TRUE(defaultButton.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(button.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);

    // The dialog manager sends this message when the default moves to another button. Taken
    // literally it would overwrite the owner-drawn type and the button would lose its own drawing,
    // hence the type check after each change.
    defaultButton.SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_FALSE(defaultButton.IsDefault());
    EXPECT_EQ(buttonType(defaultButton), ownerDrawnType);
    EXPECT_TRUE(defaultButton.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);

    button.SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_TRUE(button.IsDefault());
    EXPECT_EQ(buttonType(button), ownerDrawnType);
}

TEST_F(IconButtonTest, CheckBoxTogglesOnEveryTapAndTheDialogHearsEachTap) {
    ASSERT_TRUE(checkButton.IsCheckBox());
    EXPECT_FALSE(button.IsCheckBox());
    CRect rect;
    checkButton.GetClientRect(&rect);
    const POINT centre{rect.Width() / 2, rect.Height() / 2};

    tapAt(checkButton, centre);
    EXPECT_TRUE(checkButton.GetCheck());
    EXPECT_EQ(clicksOf(IDC_CHECKBTN), 1);

    // A double tap: down, up, the second down as a double click, up.
    const LPARAM at = MAKELPARAM(centre.x, centre.y);
    // The button flag is passed with the presses and left out of the releases, as in real mouse
    // messages.
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        checkButton.SendMessage(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
    pump();
    // The two taps turn the check off and on again, so it ends as it began. The click count, 1 + 2
    // = 3, is what shows that neither tap was dropped.
    EXPECT_TRUE(checkButton.GetCheck());
    EXPECT_EQ(clicksOf(IDC_CHECKBTN), 3);
}

TEST_F(IconButtonTest, PressedFollowsTheStylus) {
    CRect rect;
    button.GetClientRect(&rect);
    // Mapped to the screen on the next line, because the injected stylus works in screen
    // coordinates.
    POINT centre{rect.Width() / 2, rect.Height() / 2};
    ::ClientToScreen(button, &centre);
    plat::injectStylusDown(centre.x, centre.y);
    // The injected press reaches the button as messages, so its state can be read only after they
    // have been handled.
    pump();
    EXPECT_TRUE(button.IsPressed());
    EXPECT_TRUE(button.GetState() & BST_PUSHED);
    plat::injectStylusUp(centre.x, centre.y);
    pump();
    EXPECT_FALSE(button.IsPressed());
    // The click is counted after the release; pressing and lifting make one click together.
    EXPECT_EQ(clicksOf(IDC_ICONBTN), 1);
}

TEST_F(IconButtonTest, DisablingTheFocusedButtonMovesTheFocusToTheNextControl) {
    button.SetFocus();
    // Without the focus to begin with, the next step would prove nothing.
    ASSERT_EQ(::GetFocus(), button.GetSafeHwnd());
    // A disabled window gets no keyboard input, so focus left on it would make the dialog deaf to
    // keys.
    button.EnableWindow(FALSE);
    EXPECT_EQ(::GetFocus(), item(IDC_DEFBTN));

    // A button disabled while another control has the focus leaves it there.
    ::SetFocus(item(IDC_NAME));
    defaultButton.EnableWindow(FALSE);
    EXPECT_EQ(::GetFocus(), item(IDC_NAME));
}

TEST_F(IconButtonTest, ColourSlotsAboveFiveAreRefused) {
    EXPECT_EQ(button.SetColor(IB_COLOR_FOCUS_FG, RGB(1, 2, 3)), IB_OK);
    // Tries one index above the range and one below zero, so both bounds are covered.
    EXPECT_EQ(button.SetColor(6, RGB(1, 2, 3)), IB_INVALID_INDEX);
    EXPECT_EQ(button.SetColor(-1, RGB(1, 2, 3)), IB_INVALID_INDEX);
}

TEST_F(IconButtonTest, ALinkOpensOnlyWebAddressesThroughTheBrowser) {
    std::vector<plat::LaunchRequest> launched;
    // Collects the requests the button makes, so the test can inspect them. It refers to the local
    // vector and is therefore removed at the end of the test.
    plat::setShellExecuteRecorder([&](const plat::LaunchRequest& request) {
        launched.push_back(request);
        return true;
    });
    // The upper-case HTTP case shows that the scheme is matched without regard to case. A bare
    // path, a file address and a mail address must launch nothing.
    struct Case {
        LPCTSTR link;
        bool opens;
    } const cases[] = {
        {u"https://example.org/file.zip", true},
        {u"HTTP://example.org/", true},
        {u"\\Windows\\ctlpnl.exe", false},
        {u"file:///Windows/ctlpnl.exe", false},
        {u"mailto:someone@example.org", false},
    };
    CRect rect;
    button.GetClientRect(&rect);
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(plat::wstring(c.link)));
        // Emptied so that the count below belongs to this tap alone.
        launched.clear();
        button.SetLink(c.link);
        tapAt(button, {rect.Width() / 2, rect.Height() / 2});
        // Fatal on purpose: the checks below read launched[0], which must exist.
        ASSERT_EQ(launched.size(), c.opens ? 1u : 0u);
        if (!c.opens) continue;
        // The address is passed on exactly as set, with its capitals kept.
        EXPECT_EQ(launched[0].file, plat::wstring(c.link));
        EXPECT_EQ(launched[0].show, 11);
        EXPECT_FALSE(launched[0].program.empty());
    }
    plat::setShellExecuteRecorder(nullptr);
}

TEST_F(IconButtonTest, ATapOpensTheMenusFirstPopupForItsOwner) {
    HMENU menu = ::CreateMenu();
    HMENU popup = ::CreatePopupMenu();
    ::AppendMenu(popup, MF_STRING, 4711, u"Choose");
    ::AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"Menu");
    // The dialog is given as the owner, so the command of the chosen item arrives there and not at
    // the button.
    button.SetMenu(menu, dialog);
    int opened = 0;
    // Runs when the popup appears and taps the middle of its first item, so that the menu ends
    // with a choice.
    dialog.onMenuShown = [&] {
        ++opened;
        RECT itemRect{};
        // A failure here leaves just this lambda; the checks after tapAt still run.
        ASSERT_TRUE(::GetMenuItemRect(nullptr, popup, 0, &itemRect));
        const int x = (itemRect.left + itemRect.right) / 2;
        const int y = (itemRect.top + itemRect.bottom) / 2;
        plat::injectStylusDown(x, y);
        plat::injectStylusUp(x, y);
    };
    CRect rect;
    button.GetClientRect(&rect);
    tapAt(button, {rect.Width() / 2, rect.Height() / 2});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dialog.codesOf(4711).size(), 1u);
    // Opening the menu does not swallow the button's own click.
    EXPECT_EQ(clicksOf(IDC_ICONBTN), 1);
}

TEST_F(IconButtonTest, LooksInEveryState) {
    int size = 0;
    // The name picks the reference picture, for example iconbutton-focused; the function brings
    // the button into that state.
    struct State {
        const char* name;
        std::function<void(CIconButton&)> set;
    };
    const std::vector<State> states = {
        {"normal", [](CIconButton&) {}},
        {"focused", [](CIconButton& b) { b.SetFocus(); }},
        {"pressed", [](CIconButton& b) { b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4)); }},
        {"disabled", [](CIconButton& b) { b.EnableWindow(FALSE); }},
        {"framed", [](CIconButton& b) {
             b.SetFlat(FALSE);
             b.SetFocus();
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        ::SetFocus(item(IDC_NAME));
        // This line and the next two undo what the previous state left behind: disabled, pressed
        // or framed. The release lies at -100, -100, outside the button, so that it ends a press
        // without being a tap on it.
        button.EnableWindow(TRUE);
        button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(-100, -100));
        button.SetFlat(TRUE);
        HICON icon = folderIcon(size);
        button.SetIcons(icon, size, size, nullptr, 0, 0, nullptr, 0, 0);
        button.SetColor(IB_COLOR_PRESSED_BK, ::GetSysColor(COLOR_WINDOW));
        button.SetColor(IB_COLOR_NORMAL_BK, ::GetSysColor(COLOR_WINDOW));
        button.SetColor(IB_COLOR_FOCUS_BK, ::GetSysColor(COLOR_BTNFACE));
        button.SetColor(IB_COLOR_FOCUS_FG, ::GetSysColor(COLOR_BTNFACE));
        // Applied after the icons and colours, so the button enters its state with its full looks
        // in place.
        state.set(button);
        pump();
        // Forces a complete repaint at once, so the picture does not depend on which parts the
        // state change had marked.
        button.Invalidate();
        button.UpdateWindow();
        plat::gfx::Surface shot;
        ASSERT_TRUE(plat::gfx::renderWindow(button, shot));
        EXPECT_SURFACE_MATCHES_PNG(shot, golden(std::string("iconbutton-") + state.name));
    }
}

}  // namespace
