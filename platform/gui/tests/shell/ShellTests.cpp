// The device shell: the soft-key menu bar built from resources and driven by taps and soft keys, its buttons'
// state through the toolbar messages, the title bar's done button, full-screen dialogs, the input panel, the
// tap-and-hold gesture on the test clock, special folders and the icons of paths.
#include "ShellTestSupport.h"

#include "../data/shell/shell_ids.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Module.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Tick.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <vector>

using namespace guitest;
using namespace shelltest;

namespace {

HWND createBar(HWND parent, UINT id, DWORD flags = 0) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.dwFlags = flags;
    info.nToolBarId = id;
    info.hInstRes = GetModuleHandle(nullptr);
    return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}

POINT softKey(HWND bar, int index) {
    RECT r;
    GetWindowRect(bar, &r);
    const LONG half = (r.right - r.left) / 2;
    return {r.left + half * index + half / 2, (r.top + r.bottom) / 2};
}

TBBUTTONINFO buttonInfo(HWND bar, int index, WCHAR* text = nullptr, int chars = 0) {
    TBBUTTONINFO info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_STATE | TBIF_COMMAND | TBIF_STYLE | (text ? TBIF_TEXT : 0);
    info.pszText = text;
    info.cchText = chars;
    EXPECT_EQ(SendMessage(bar, TB_GETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info)), index);
    return info;
}

void disableButton(HWND bar, int index) {
    TBBUTTONINFO off{};
    off.cbSize = sizeof off;
    off.dwMask = TBIF_BYINDEX | TBIF_STATE;
    SendMessage(bar, TB_SETBUTTONINFO, index, reinterpret_cast<LPARAM>(&off));
}

TEST(MenuBar, BuiltFromItsResourceWithTextsCommandsAndStates) {
    Owner owner;
    const HWND bar = createBar(owner.hwnd, IDM_BAR);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SHFindMenuBar(owner.hwnd), bar);
    RECT r;
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN)) << "along the bottom of the screen";
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));

    WCHAR text[32];
    TBBUTTONINFO done = buttonInfo(bar, 0, text, 32);
    EXPECT_EQ(plat::wstring(text), u"Done");
    EXPECT_EQ(done.idCommand, ID_DONE);
    EXPECT_EQ(done.fsState, TBSTATE_ENABLED);
    buttonInfo(bar, 1, text, 32);
    EXPECT_EQ(plat::wstring(text), u"Menu");

    // By command, and a text cut to the caller's buffer.
    TBBUTTONINFO byCommand{sizeof(TBBUTTONINFO), TBIF_TEXT, 0, 0, 0, 0, 0, 0, text, 3};
    EXPECT_EQ(SendMessage(bar, TB_GETBUTTONINFO, ID_DONE, reinterpret_cast<LPARAM>(&byCommand)), 0);
    EXPECT_EQ(plat::wstring(text), u"Do");
    EXPECT_EQ(SendMessage(bar, TB_GETBUTTONINFO, 4711, reinterpret_cast<LPARAM>(&byCommand)), -1);

    // The wizards' round trip: read the state, clear enabled, write it back, change the text.
    TBBUTTONINFO change{};
    change.cbSize = sizeof change;
    change.dwMask = TBIF_BYINDEX | TBIF_STATE | TBIF_TEXT;
    change.fsState = done.fsState & ~TBSTATE_ENABLED;
    WCHAR finish[] = u"Finish";
    change.pszText = finish;
    EXPECT_TRUE(SendMessage(bar, TB_SETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&change)));
    EXPECT_EQ(buttonInfo(bar, 0, text, 32).fsState, 0);
    EXPECT_EQ(plat::wstring(text), u"Finish");
    EXPECT_FALSE(SendMessage(bar, TB_SETBUTTONINFO, 5, reinterpret_cast<LPARAM>(&change)));

    DestroyWindow(owner.hwnd);
    EXPECT_FALSE(IsWindow(bar)) << "the bar goes with its parent";
    EXPECT_EQ(SHFindMenuBar(owner.hwnd), nullptr);
}

int g_barPaints = 0;
WNDPROC g_barProc = nullptr;

LRESULT CALLBACK countingBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) ++g_barPaints;
    return CallWindowProc(g_barProc, hwnd, message, wParam, lParam);
}

TEST(MenuBar, AButtonIsPaintedAgainOnlyWhenHowItLooksChanged) {
    struct Case {
        const char* name;
        DWORD mask;
        BYTE state;
        const WCHAR* text;
        int command;
        bool paints;
    };
    const Case cases[] = {
        {"the same state", TBIF_STATE, TBSTATE_ENABLED, nullptr, 0, false},
        {"the same state and text", TBIF_STATE | TBIF_TEXT, TBSTATE_ENABLED, u"Done", 0, false},
        {"another command only", TBIF_COMMAND, 0, nullptr, ID_DONE + 1, false},
        {"disabled", TBIF_STATE, 0, nullptr, 0, true},
        {"checked as well", TBIF_STATE, TBSTATE_ENABLED | TBSTATE_CHECKED, nullptr, 0, true},
        {"another text", TBIF_TEXT, 0, u"Finish", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        const HWND bar = createBar(owner.hwnd, IDM_BAR);
        ASSERT_NE(bar, nullptr);
        pumpPending();
        g_barProc = reinterpret_cast<WNDPROC>(
            SetWindowLong(bar, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(countingBarProc)));
        g_barPaints = 0;
        TBBUTTONINFO change{};
        change.cbSize = sizeof change;
        change.dwMask = TBIF_BYINDEX | c.mask;
        change.fsState = c.state;
        change.idCommand = c.command;
        plat::wstring text = c.text ? c.text : u"";
        change.pszText = text.data();
        EXPECT_TRUE(SendMessage(bar, TB_SETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&change)));
        pumpPending();
        EXPECT_EQ(g_barPaints > 0, c.paints);
        DestroyWindow(owner.hwnd);
    }
}

TEST(MenuBar, AMissingResourceIsReported) {
    Owner owner;
    SHMENUBARINFO info{sizeof info, owner.hwnd, 0, 999, GetModuleHandle(nullptr), 0, 0, nullptr, 0};
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_EQ(info.hwndMB, nullptr);
    EXPECT_NE(GetLastError(), 0u);
    info.hwndParent = nullptr;
    info.nToolBarId = IDM_BAR;
    EXPECT_FALSE(SHCreateMenuBar(&info));
    // The bar's own resource is there, the menu its keys open is not.
    info.hwndParent = owner.hwnd;
    info.nToolBarId = IDM_BAR_WITHOUT_MENU;
    SetLastError(0);
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_EQ(info.hwndMB, nullptr);
    EXPECT_NE(GetLastError(), 0u);
}

TEST(MenuBar, SoftKeysSendTheirCommandOrOpenTheirPopup) {
    Owner owner;
    const HWND bar = createBar(owner.hwnd, IDM_BAR);
    ASSERT_NE(bar, nullptr);
    std::vector<HMENU> opened;
    owner.onMessage = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_INITMENUPOPUP) {
            opened.push_back(reinterpret_cast<HMENU>(w));
            press(VK_UP), press(VK_RETURN);  // the popup's last item: Exit
        }
        return std::nullopt;
    };
    auto commands = [&] {
        pumpPending();
        std::vector<WORD> ids;
        for (const Seen& s : owner.script.of(WM_COMMAND)) ids.push_back(LOWORD(s.wParam));
        owner.script.clear();
        return ids;
    };

    tap(softKey(bar, 0));
    EXPECT_EQ(commands(), std::vector<WORD>{ID_DONE});
    tap(softKey(bar, 1));
    EXPECT_EQ(commands(), std::vector<WORD>{ID_EXIT});
    press(VK_TSOFT1);
    EXPECT_EQ(commands(), std::vector<WORD>{ID_DONE});
    press(VK_TSOFT2);
    EXPECT_EQ(commands(), std::vector<WORD>{ID_EXIT});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], opened[1]) << "what a program did to the key's popup is there when it opens again";

    disableButton(bar, 0);
    tap(softKey(bar, 0));
    press(VK_TSOFT1);
    EXPECT_TRUE(commands().empty()) << "a disabled key does nothing";
}

// An edit box keeps every key it is given: the soft keys still press the bar of its window, as on the device.
TEST(MenuBar, SoftKeysPressTheBarWhateverControlHasTheFocus) {
    Owner owner;
    const HWND bar = createBar(owner.hwnd, IDM_BAR);
    ASSERT_NE(bar, nullptr);
    guitest::Script fieldScript;
    fieldScript.onMessage = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) return 0;
        return std::nullopt;
    };
    const HWND field = guitest::makeWindow(&fieldScript, WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, owner.hwnd, 5);
    SetFocus(field);
    owner.onMessage = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_INITMENUPOPUP) press(VK_ESCAPE);
        return std::nullopt;
    };

    press(VK_TSOFT1);
    pumpPending();
    const auto commands = owner.script.of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), ID_DONE);
    owner.script.clear();
    press(VK_TSOFT2);
    pumpPending();
    EXPECT_EQ(owner.script.of(WM_INITMENUPOPUP).size(), 1u) << "the right key opens its popup";
    EXPECT_EQ(GetFocus(), field);
    press('A');
    pumpPending();
    EXPECT_EQ(fieldScript.of(WM_KEYDOWN).size(), 1u) << "other keys still reach the focus";
    DestroyWindow(field);
}

TEST(MenuBar, FromAMenuEachPopupIsAKey) {
    Owner owner;
    const HWND bar = createBar(owner.hwnd, IDM_BAR, SHCMBF_HMENU);
    ASSERT_NE(bar, nullptr);
    WCHAR text[32];
    EXPECT_EQ(buttonInfo(bar, 0, text, 32).fsStyle & TBSTYLE_DROPDOWN, TBSTYLE_DROPDOWN);
    EXPECT_EQ(plat::wstring(text), u"Done");
    buttonInfo(bar, 1, text, 32);
    EXPECT_EQ(plat::wstring(text), u"Menu");
    EXPECT_NE(createBar(owner.hwnd, 0, SHCMBF_EMPTYBAR), nullptr) << "an empty bar needs no resource";
}

TEST(MenuBarGolden, TwoSoftKeysOneDisabled) {
    Owner owner;
    const HWND bar = createBar(owner.hwnd, IDM_BAR);
    ASSERT_NE(bar, nullptr);
    disableButton(bar, 0);
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(bar, shot));
    EXPECT_SURFACE_MATCHES_PNG(shot, golden("menu-bar"), 0);
}

// A dialog sized by the shell: below the title bar, above the menu bar or down to the bottom.
TEST(FullScreen, DialogsFillTheScreenBelowTheTitleBar) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        DWORD flags;
        RECT expected;
    };
    const Case cases[] = {
        {SHIDIF_SIZEDLGFULLSCREEN, {0, px(26), width, height - px(26)}},
        {SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR, {0, px(26), width, height}},
    };
    RECT work;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, (RECT{0, px(26), width, height - px(26)}));
    for (const Case& c : cases) {
        Owner dialog(10, 10);
        SHINITDLGINFO info{SHIDIM_FLAGS, dialog.hwnd, c.flags};
        ASSERT_TRUE(SHInitDialog(&info));
        RECT r;
        GetWindowRect(dialog.hwnd, &r);
        EXPECT_EQ(r, c.expected) << std::hex << c.flags;
    }
}

TEST(TitleBarGolden, TheDoneButtonSendsOkAndTheTaskBarHides) {
    Owner dialog;
    SetWindowText(dialog.hwnd, u"Add Download");
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog.hwnd, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
    ASSERT_TRUE(SHInitDialog(&info));
    SetForegroundWindow(dialog.hwnd);
    const HWND titleBar = WindowFromPoint(POINT{1, 1});
    ASSERT_NE(titleBar, dialog.hwnd);
    RedrawWindow(titleBar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    plat::gfx::Surface shot;
    ASSERT_TRUE(plat::gfx::renderWindow(titleBar, shot));
    EXPECT_SURFACE_MATCHES_PNG(shot, golden("title-bar"), 0);

    // Renamed, the window in front is renamed on the bar too.
    SetWindowText(dialog.hwnd, u"Options");
    pumpPending();
    plat::gfx::Surface renamed;
    ASSERT_TRUE(plat::gfx::renderWindow(titleBar, renamed));
    EXPECT_NE(renamed.storage, shot.storage);

    tap({GetSystemMetrics(SM_CXSCREEN) - px(20), px(13)});
    pumpPending();
    const auto commands = dialog.script.of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), IDOK);

    EXPECT_TRUE(SHFullScreen(dialog.hwnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    EXPECT_FALSE(IsWindowVisible(titleBar));
    EXPECT_TRUE(SHFullScreen(dialog.hwnd, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON));
    EXPECT_TRUE(IsWindowVisible(titleBar));
}

// A modal dialog that hides itself before its loop ends (as EndDialog does) hands the front back to its owner,
// so the title bar names the owner again rather than nothing.
TEST(TitleBar, NamesTheOwnerAgainOnceAModalDialogClosed) {
    Owner owner;
    SetWindowText(owner.hwnd, u"Vexo");
    SHINITDLGINFO info{SHIDIM_FLAGS, owner.hwnd, SHIDIF_SIZEDLGFULLSCREEN};
    ASSERT_TRUE(SHInitDialog(&info));
    SetForegroundWindow(owner.hwnd);
    const HWND titleBar = WindowFromPoint(POINT{1, 1});
    ASSERT_NE(titleBar, owner.hwnd);
    RECT bar;
    GetClientRect(titleBar, &bar);
    // The title, without the clock at the right.
    auto titleShot = [&] {
        pumpPending();
        RedrawWindow(titleBar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        plat::gfx::Surface shot;
        EXPECT_TRUE(plat::gfx::renderWindow(titleBar, shot));
        std::vector<plat::gfx::Pixel> left;
        for (int y = 0; y < shot.height; ++y)
            left.insert(left.end(), shot.row(y), shot.row(y) + bar.right / 2);
        return left;
    };
    const auto named = titleShot();

    Script dialogScript;
    const HWND dialog = makeWindow(&dialogScript, WS_POPUP, 0, px(26), 240, 100, owner.hwnd, 0, u"Options");
    dialogScript.onMessage = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_APP) return std::nullopt;
        ShowWindow(h, SW_HIDE);
        plat::endModalLoop(h, IDOK);
        return 0;
    };
    PostMessage(dialog, WM_APP, 0, 0);
    EXPECT_EQ(plat::runModalLoop(dialog), IDOK);
    DestroyWindow(dialog);
    EXPECT_EQ(GetForegroundWindow(), owner.hwnd);
    EXPECT_EQ(GetActiveWindow(), owner.hwnd);
    EXPECT_TRUE(titleShot() == named) << "the bar shows the owner's title again";
}

// The bar paints again when what it shows changes: which window is in front, that window's title, its end. The
// renames and ends of other windows and of the front window's controls leave it as it is.
TEST(TitleBar, PaintsAgainForTheWindowInFrontOnly) {
    Script field, spare, otherScript, lastScript;  // outlive the windows they record
    Owner front(240, 100, px(60));
    SetWindowText(front.hwnd, u"Vexo");
    ASSERT_TRUE(SHFullScreen(front.hwnd, SHFS_SHOWTASKBAR));
    const HWND titleBar = WindowFromPoint(POINT{1, 1});
    ASSERT_NE(titleBar, front.hwnd);
    const HWND control = makeWindow(&field, WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, front.hwnd, 1, u"Field");
    const HWND lastControl = makeWindow(&spare, WS_CHILD | WS_VISIBLE, 0, 30, 60, 20, front.hwnd, 2, u"Spare");
    const HWND other = makeWindow(&otherScript, WS_POPUP | WS_VISIBLE, 0, px(200), 100, 40, nullptr, 0, u"Other");
    SetForegroundWindow(front.hwnd);

    HWND last = nullptr;
    struct Change {
        const char* what;
        std::function<void()> make;
        bool paintsAgain;
        std::function<void()> before = nullptr;
    };
    const Change changes[] = {
        {"a control of the window in front renamed", [&] { SetWindowText(control, u"Typed"); }, false},
        {"a window behind renamed", [&] { SetWindowText(other, u"Renamed"); }, false},
        {"a control of the window in front ended", [&] { DestroyWindow(lastControl); }, false},
        {"the window in front renamed", [&] { SetWindowText(front.hwnd, u"Options"); }, true},
        {"another window brought to the front", [&] { SetForegroundWindow(other); }, true},
        {"the window that was in front renamed behind", [&] { SetWindowText(front.hwnd, u"Vexo"); }, false},
        {"the window in front ended, another taking its place", [&] { DestroyWindow(other); }, true},
        {"the window in front ended, none to take its place", [&] { DestroyWindow(last); }, true,
         [&] {
             last = makeWindow(&lastScript, WS_POPUP | WS_VISIBLE, 0, px(200), 100, 40, nullptr, 0, u"Last");
             SetForegroundWindow(last);
             EnableWindow(front.hwnd, FALSE);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        if (change.before) change.before();
        pumpPending();
        UpdateWindow(titleBar);
        ASSERT_FALSE(GetUpdateRect(titleBar, nullptr, FALSE));
        change.make();
        EXPECT_EQ(GetUpdateRect(titleBar, nullptr, FALSE) != FALSE, change.paintsAgain);
    }
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(InputPanel, UpShrinksTheVisibleDesktopAndTellsTheWindows) {
    Owner owner(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    auto sipInfo = [] {
        SIPINFO si{};
        si.cbSize = sizeof si;
        EXPECT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
        return si;
    };
    RECT work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_TRUE(SHSipPreference(owner.hwnd, SIP_UP));
    SIPINFO up = sipInfo();
    EXPECT_TRUE(up.fdwFlags & SIPF_ON);
    EXPECT_EQ(up.rcVisibleDesktop.bottom, up.rcSipRect.top);
    EXPECT_EQ(up.rcSipRect.bottom, work.bottom) << "the panel sits on the menu bar";
    EXPECT_GT(up.rcSipRect.bottom - up.rcSipRect.top, 0);
    const POINT inPanel{(up.rcSipRect.left + up.rcSipRect.right) / 2, (up.rcSipRect.top + up.rcSipRect.bottom) / 2};
    const HWND panel = WindowFromPoint(inPanel);
    EXPECT_NE(panel, owner.hwnd) << "the panel shows over the windows";
    pumpPending();
    const auto told = owner.script.of(WM_SETTINGCHANGE);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].wParam, WPARAM(SPI_SETSIPINFO));

    ASSERT_TRUE(SHSipPreference(owner.hwnd, SIP_FORCEDOWN));
    SIPINFO down = sipInfo();
    EXPECT_FALSE(down.fdwFlags & SIPF_ON);
    EXPECT_EQ(down.rcVisibleDesktop, work);
    EXPECT_FALSE(IsWindowVisible(panel));
    SIPINFO tooSmall{};
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &tooSmall, 0));
}

// The title bar and the input panel belong to the thread that made them. A full-screen dialog on another thread
// (as the questions of a download's worker are) changes them without waiting for that thread, which here waits
// for the dialog's thread without reading its messages; the change shows once it reads them again.
TEST(ShellWindows, ADialogOnAnotherThreadChangesThemWithoutWaitingForTheirThread) {
    struct Case {
        const char* what;
        std::function<HWND(HWND owner)> makeHere;  // the shell window, made and shown on this thread
        std::function<void(HWND dialog)> onWorker;
        std::function<void(HWND owner)> restore;
    };
    const Case cases[] = {
        {"the title bar hidden by a full-screen dialog",
         [](HWND owner) {
             SHFullScreen(owner, SHFS_SHOWTASKBAR);
             return WindowFromPoint(POINT{1, 1});
         },
         [](HWND dialog) { EXPECT_TRUE(SHFullScreen(dialog, SHFS_HIDETASKBAR)); },
         [](HWND owner) { SHFullScreen(owner, SHFS_SHOWTASKBAR); }},
        {"the input panel put down by a dialog's start",
         [](HWND owner) {
             SHSipPreference(owner, SIP_UP);
             SIPINFO sip{};
             sip.cbSize = sizeof sip;
             SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0);
             return WindowFromPoint(
                 POINT{(sip.rcSipRect.left + sip.rcSipRect.right) / 2, (sip.rcSipRect.top + sip.rcSipRect.bottom) / 2});
         },
         [](HWND dialog) {
             SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_SIPDOWN | SHIDIF_SIZEDLGFULLSCREEN};
             EXPECT_TRUE(SHInitDialog(&info));
         },
         [](HWND owner) { SHSipPreference(owner, SIP_FORCEDOWN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner;
        const HWND shellWindow = c.makeHere(owner.hwnd);
        ASSERT_NE(shellWindow, owner.hwnd);
        ASSERT_EQ(GetWindowThreadProcessId(shellWindow, nullptr), GetCurrentThreadId());
        ASSERT_TRUE(IsWindowVisible(shellWindow));

        auto done = std::async(std::launch::async, [&c] {
            const HWND dialog = CreateWindowEx(0, plainClass(), u"Question", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                               nullptr, nullptr, nullptr, nullptr);
            c.onWorker(dialog);
            DestroyWindow(dialog);
        });
        EXPECT_TRUE(ready(done)) << "the dialog's thread waited for the thread of the shell window";
        ASSERT_TRUE(pumpUntil([&] { return ready(done, 0); }));
        pumpPending();
        EXPECT_FALSE(IsWindowVisible(shellWindow)) << "the change was lost";
        c.restore(owner.hwnd);
    }
}

// Tap-and-hold on the test clock: the owner asks for the gesture on the stylus going down, and the test moves
// the clock or the stylus from inside the gesture's wait.
TEST(Gesture, HoldingGivesTheContextMenuAndLettingGoEarlyGivesNothing) {
    struct Case {
        const char* what;
        DWORD advanceMs;
        std::optional<POINT> then;  // where the stylus goes up (or moves) after the clock moved
        bool move;
        DWORD expected;
    };
    const POINT at{60, 60};
    const Case cases[] = {
        {"held for the hold time", 2000, std::nullopt, false, GN_CONTEXTMENU},
        {"lifted early", 200, at, false, 0},
        {"moved away early", 200, POINT{at.x + 40, at.y}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::TestClock::install(1000);
        Owner owner;
        constexpr UINT kDuringHold = WM_APP + 2;
        DWORD gesture = 0xFFFF;
        owner.onMessage = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (m == WM_LBUTTONDOWN) {
                PostMessage(h, kDuringHold, 0, 0);
                SHRGINFO info{sizeof info, h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, SHRG_RETURNCMD};
                gesture = SHRecognizeGesture(&info);
                return 0;
            }
            if (m == kDuringHold) {
                plat::TestClock::advance(c.advanceMs);
                if (c.then && c.move) plat::injectStylusMove(c.then->x, c.then->y);
                else if (c.then) plat::injectStylusUp(c.then->x, c.then->y);
                return 0;
            }
            return std::nullopt;
        };
        plat::injectStylusDown(at.x, at.y);
        EXPECT_TRUE(pumpUntil([&] { return gesture != 0xFFFF; }));
        EXPECT_EQ(gesture, c.expected);
        if (c.then && !c.move) {
            EXPECT_EQ(owner.script.of(WM_LBUTTONUP).size(), 1u) << "the window still gets the up";
        }
        plat::injectStylusUp(at.x, at.y);
        pumpPending();
        plat::TestClock::uninstall();
    }
}

TEST(ShellFolders, SpecialFoldersAreDevicePathsMadeOnRequest) {
    testsupport::TempDeviceRoot root;
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_WINDOWS, FALSE));
    EXPECT_EQ(plat::wstring(path), u"\\Windows");
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAMS, TRUE));
    EXPECT_EQ(plat::wstring(path), u"\\Windows\\Start Menu\\Programs");
    EXPECT_NE(GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x7777, FALSE));
}

TEST(ShellFolders, PathsGetTheIconOfTheirKind) {
    struct Case {
        const char16_t* path;
        DWORD attributes;
        const char16_t* sameAs;  // a path whose icon this one shares, or null for "differs from a document"
    };
    const Case cases[] = {
        {u"\\My Documents", FILE_ATTRIBUTE_DIRECTORY, nullptr},
        {u"\\Storage Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, nullptr},
        {u"\\setup.EXE", 0, nullptr},
        {u"\\photo.jpg", 0, u"\\other.PNG"},
        {u"\\song.mp3", 0, u"\\clip.wmv"},
        {u"\\notes.txt", 0, u"\\no-extension"},
        {u"\\dir.v2\\readme", 0, u"\\notes.txt"},
    };
    auto iconOf = [](const char16_t* path, DWORD attributes, HIMAGELIST* list = nullptr) {
        SHFILEINFO info{};
        const auto got = SHGetFileInfo(path, attributes, &info, sizeof info,
                                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
        if (list) *list = reinterpret_cast<HIMAGELIST>(got);
        return got ? info.iIcon : -1;
    };
    HIMAGELIST list = nullptr;
    const int document = iconOf(u"\\a.txt", 0, &list);
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, px(16));
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        const int icon = iconOf(c.path, c.attributes);
        ASSERT_GE(icon, 0);
        EXPECT_LT(icon, ImageList_GetImageCount(list));
        if (c.sameAs) {
            EXPECT_EQ(icon, iconOf(c.sameAs, 0));
        } else {
            EXPECT_NE(icon, document);
        }
    }
    EXPECT_NE(iconOf(u"\\My Documents", FILE_ATTRIBUTE_DIRECTORY),
              iconOf(u"\\Storage Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
    SHFILEINFO info{};
    EXPECT_EQ(SHGetFileInfo(u"\\missing.txt", 0, &info, sizeof info, SHGFI_SYSICONINDEX), 0u)
        << "without USEFILEATTRIBUTES the path must exist";
}

}  // namespace

namespace {

// The frame's command bar keeps its menu and is as high as the menu bar that the frame leaves room for.
TEST(CommandBar, KeepsTheFramesMenuAndTheMenuBarsHeight) {
    Owner frame;
    const HWND bar = CommandBar_Create(GetModuleHandle(nullptr), frame.hwnd, 0xE800);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetDlgCtrlID(bar), 0xE800);
    ASSERT_TRUE(CommandBar_InsertMenubar(bar, GetModuleHandle(nullptr), IDM_CONTEXT, 0));
    const HMENU menu = CommandBar_GetMenu(bar, 0);
    ASSERT_TRUE(IsMenu(menu));
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 5);
    EXPECT_TRUE(CommandBar_AddAdornments(bar, 0, 0));
    EXPECT_EQ(CommandBar_Height(bar), px(26));
    EXPECT_FALSE(CommandBar_InsertMenubar(bar, GetModuleHandle(nullptr), 999, 0));
    EXPECT_EQ(CommandBar_GetMenu(bar, 0), menu) << "a failed insert keeps the menu";
    CommandBar_Destroy(bar);
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_EQ(CommandBar_Height(frame.hwnd), 0);
}

}  // namespace
