// The dialog item calls and the default dialog procedure: texts and numbers round-trip, button states, window
// data, the answers a dialog procedure gives (DWL_MSGRESULT, brushes), fonts, closing and the input panel.
#include "DialogTestSupport.h"

#include "plat/GdiText.h"
#include "plat/Shell.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <climits>

namespace dialogtest {
namespace {

// Opens a fresh dialog for each test and runs the dialog item functions and default message
// handling against it. What a test sets as the script's onMessage becomes the dialog procedure's
// answer; with nothing set, or with nullopt, the procedure returns FALSE and the default handling
// takes over. The dialog holds the script by address, so it has to be destroyed while the script
// lives. Tests that lend the dialog a brush or a font destroy it themselves before they delete the
// object, which is why TearDown first asks whether the window still exists.
class DialogItems : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = openDialog(IDD_NAVIGATION, script);
        ASSERT_TRUE(dialog);
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    guitest::Script script;
    HWND dialog = nullptr;
};

TEST_F(DialogItems, TextsRoundTripAndAMissingItemFails) {
    ASSERT_TRUE(SetDlgItemText(dialog, IDC_NAME, u"report.pdf"));
    WCHAR buffer[32] = u"untouched";
    EXPECT_EQ(GetDlgItemText(dialog, IDC_NAME, buffer, 32), 10u);
    EXPECT_EQ(std::u16string_view(buffer), u"report.pdf");
    EXPECT_EQ(GetDlgItemText(dialog, IDC_NAME, buffer, 5), 4u);  // cut to the buffer, with its end
    EXPECT_EQ(std::u16string_view(buffer), u"repo");
    EXPECT_FALSE(SetDlgItemText(dialog, 4242, u"x"));
    // The buffer still holds "repo" here, so the zero found in it below shows that a failed read
    // writes an empty text.
    EXPECT_EQ(GetDlgItemText(dialog, 4242, buffer, 32), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDC_NAME, WM_GETTEXTLENGTH, 0, 0), 10);
    EXPECT_EQ(SendDlgItemMessage(dialog, 4242, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(DialogItems, NumbersAreWrittenAndReadSignedOrNot) {
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        bool translated;
        // Signed results come back as the same bits in a UINT: -17 is expected as 4294967279.
        UINT value;
    };
    // The limits come in pairs, the last number that fits and the first that does not. A failed
    // translation gives 0, so only the flag tells it from a real zero.
    const Case cases[] = {
        {u"42", FALSE, true, 42},
        {u"  -17 ", TRUE, true, UINT(-17)},
        {u"-17", FALSE, false, 0},
        {u"4294967295", FALSE, true, UINT_MAX},
        {u"4294967296", FALSE, false, 0},
        {u"2147483647", TRUE, true, INT_MAX},
        {u"2147483648", TRUE, false, 0},
        {u"-2147483648", TRUE, true, UINT(INT_MIN)},
        {u"12a", FALSE, false, 0},
        {u"", TRUE, false, 0},
        {u"-", TRUE, false, 0},
    };
    for (const auto& c : cases) {
        SetDlgItemText(dialog, IDC_NAME, c.text);
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the check.
        BOOL translated = !c.translated;
        EXPECT_EQ(GetDlgItemInt(dialog, IDC_NAME, &translated, c.isSigned), c.value) << plat::toUtf8(c.text);
        EXPECT_EQ(bool(translated), c.translated) << plat::toUtf8(c.text);
    }
    WCHAR buffer[16];
    SetDlgItemInt(dialog, IDC_NAME, UINT(-5), TRUE);
    GetDlgItemText(dialog, IDC_NAME, buffer, 16);
    EXPECT_EQ(std::u16string_view(buffer), u"-5");
    // The same bits written unsigned: 4294967296 - 5 = 4294967291.
    SetDlgItemInt(dialog, IDC_NAME, UINT(-5), FALSE);
    GetDlgItemText(dialog, IDC_NAME, buffer, 16);
    EXPECT_EQ(std::u16string_view(buffer), u"4294967291");
}

TEST_F(DialogItems, ButtonsAreCheckedOneByOneOrAsARadioGroup) {
    ASSERT_TRUE(CheckDlgButton(dialog, IDC_RADIO1, 1));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_RADIO1), 1u);
    EXPECT_FALSE(CheckDlgButton(dialog, 4242, 1));
    ASSERT_TRUE(CheckRadioButton(dialog, IDC_RADIO1, IDC_RADIO4, IDC_RADIO3));
    // Radio 1 was checked above, so its 0 shows that the group call also clears the buttons it
    // does not choose.
    const UINT expected[] = {0, 0, 1, 0};
    // Counting up from the first id needs the four radio ids to be consecutive.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_RADIO1 + i), expected[i]) << i;
}

TEST_F(DialogItems, TheDialogProceduresAnswersReachTheSender) {
    const HBRUSH ownBrush = CreateSolidBrush(RGB(10, 20, 30));
    script.onMessage = [&](HWND d, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_NOTIFY) {
            // The TRUE returned below only says that the message was handled; the sender gets the
            // value stored here.
            SetWindowLong(d, DWL_MSGRESULT, 1234);
            return TRUE;
        }
        // A colour message is answered by the return value itself, without DWL_MSGRESULT.
        if (message == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(ownBrush);
        return std::nullopt;
    };
    EXPECT_EQ(SendMessage(dialog, WM_NOTIFY, 0, 0), 1234);
    HDC dc = GetDC(dialog);
    HWND label = GetDlgItem(dialog, IDC_LABEL);
    EXPECT_EQ(SendMessage(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label)),
              reinterpret_cast<LRESULT>(ownBrush));
    // Left to the dialog, a control gets the system's brush.
    EXPECT_EQ(SendMessage(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label)),
              reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
    ReleaseDC(dialog, dc);
    EXPECT_EQ(GetWindowLong(dialog, DWL_DLGPROC), reinterpret_cast<LONG_PTR>(&scriptedDialogProc));
    EXPECT_EQ(GetWindowLong(dialog, DWL_USER), reinterpret_cast<LONG_PTR>(&script));
    // The lambda refers to the local ownBrush while the script outlives this body, so the dialog
    // must go here and not in TearDown.
    DestroyWindow(dialog);
    DeleteObject(ownBrush);
}

TEST_F(DialogItems, TheBackgroundIsTheBrushTheDialogProcedureGives) {
    const COLORREF colour = RGB(200, 40, 60);
    const HBRUSH brush = CreateSolidBrush(colour);
    script.onMessage = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CTLCOLORDLG) return reinterpret_cast<LRESULT>(brush);
        return std::nullopt;
    };
    ShowWindow(dialog, SW_SHOW);
    plat::gfx::Surface picture;
    ASSERT_TRUE(plat::gfx::renderWindow(dialog, picture));
    // A point right of the controls (and on the screen at either density), in the picture of the window.
    RECT spot{130, 50, 0, 0};
    // Turns dialog units into client pixels; only the left and top of the result are used.
    MapDialogRect(dialog, &spot);
    POINT at{spot.left, spot.top};
    ClientToScreen(dialog, &at);
    RECT window;
    GetWindowRect(dialog, &window);
    // The picture starts at the window's corner, not the client area's, so the point goes through
    // screen coordinates to count in the frame and caption.
    const auto pixel = picture.row(at.y - window.top)[at.x - window.left];
    EXPECT_EQ(plat::gfx::colorRefFromPixel(pixel) & 0xFFFFFF, colour);
    DestroyWindow(dialog);
    DeleteObject(brush);
}

TEST_F(DialogItems, TheDialogKeepsItsFontAndCloseMeansCancel) {
    const HFONT font = CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
    SendMessage(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    EXPECT_EQ(SendMessage(dialog, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
    // Drops what opening the dialog recorded, so that only commands caused by the close request
    // remain.
    script.clear();
    SendMessage(dialog, WM_CLOSE, 0, 0);
    guitest::pumpPending();
    EXPECT_EQ(commandIds(script), std::vector<int>{IDCANCEL});
    // Closing only asks: the scripted procedure answers FALSE to the command and nothing destroys
    // the window.
    EXPECT_TRUE(IsWindow(dialog));
    DestroyWindow(dialog);
    DeleteObject(font);
}

TEST_F(DialogItems, NextDialogControlMovesTheFocusByHandleOrByTabOrder) {
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)), TRUE);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
    // With FALSE as lParam, wParam is a direction and not a handle: 0 moves to the next tab stop,
    // 1 to the previous one.
    SendMessage(dialog, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_APPLY);
    SendMessage(dialog, WM_NEXTDLGCTL, 1, FALSE);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
}

TEST_F(DialogItems, AFullScreenDialogEndsAboveTheInputPanelWhileItIsUp) {
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG};
    ASSERT_TRUE(SHInitDialog(&info));
    RECT work, r;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &r);
    // The dialog has to reach the bottom of the work area first, or the panel would give it no
    // reason to shrink.
    ASSERT_EQ(r.bottom, work.bottom);

    ASSERT_TRUE(SipShowIM(SIPF_ON));
    guitest::pumpPending();
    SIPINFO sip{};
    sip.cbSize = sizeof(sip);
    SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0);
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.bottom, sip.rcSipRect.top);
    // An unchanged top with a higher bottom means the dialog was made shorter and not pushed up.
    EXPECT_EQ(r.top, work.top);
    EXPECT_LT(r.bottom, work.bottom);

    ASSERT_TRUE(SipShowIM(SIPF_OFF));
    guitest::pumpPending();
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.bottom, work.bottom);
}

// Without the SHInitDialog call of the test above the dialog keeps its template size, and the
// panel may neither move nor resize it.
TEST_F(DialogItems, ADialogThatDoesNotFillTheScreenStaysWhereItIsWhenThePanelComesUp) {
    RECT before, after;
    GetWindowRect(dialog, &before);
    ASSERT_TRUE(SipShowIM(SIPF_ON));
    guitest::pumpPending();
    GetWindowRect(dialog, &after);
    // Both rectangles are taken by now; the panel goes down so that the next test does not start
    // with it up.
    SipShowIM(SIPF_OFF);
    guitest::pumpPending();
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.bottom, before.bottom);
}

}  // namespace
}  // namespace dialogtest
