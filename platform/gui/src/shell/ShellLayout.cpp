// The shell's state and geometry: the title bar and menu bar heights, the input panel up or down, and what a
// full-screen window hides. SHSipInfo, SHSipPreference, SHFullScreen, SHInitDialog and the work area read it.
#include "ShellLayout.h"

#include "../look/DeviceLook.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Threads.h"
#include "plat/Window.h"

#include <atomic>

namespace plat::shell {
namespace {

constexpr int kBarHeight96 = 26, kInputPanel96 = 80;

std::atomic<bool> panelUp{false};

// Windows that follow the visible area hear of the change as the device tells them.
void tellTopLevels(UINT action) {
    // The lambda must be captureless to serve as the callback, so the action travels in the
    // LPARAM.
    EnumWindows(
        [](HWND hwnd, LPARAM changed) {
            PostMessage(hwnd, WM_SETTINGCHANGE, static_cast<WPARAM>(changed), 0);
            return TRUE;
        },
        static_cast<LPARAM>(action));
}

}  // namespace

int titleBarHeight() { return look::scaled(kBarHeight96); }
int menuBarHeight() { return look::scaled(kBarHeight96); }
int inputPanelHeight() { return look::scaled(kInputPanel96); }

// Worked out anew on each call, so it follows a turned screen. With bars of 26 on a 240 by 320
// screen it is {0, 26, 240, 294}.
RECT workArea() {
    return {0, titleBarHeight(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - menuBarHeight()};
}

// Where the panel sits when up, given even while it is down. With a work area ending at 294 and a
// panel of 80, it spans 214 to 294.
RECT inputPanelRect() {
    const RECT work = workArea();
    return {work.left, work.bottom - inputPanelHeight(), work.right, work.bottom};
}

RECT visibleDesktop() {
    RECT visible = workArea();
    if (inputPanelUp()) visible.bottom = inputPanelRect().top;
    return visible;
}

bool inputPanelUp() { return panelUp; }

void applyShellState(HWND hwnd) {
    // A handle that is no window gives thread id 0, which matches no thread, so it takes the
    // posting branch.
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        SendMessage(hwnd, kApplyShellState, 0, 0);
    else
        PostMessage(hwnd, kApplyShellState, 0, 0);
}

void setInputPanelUp(bool up) {
    // The exchange sets the flag and gives its old value in one step, so of two threads raising
    // the panel at once only one goes on. It also stops a loop: a window that answers the change
    // by setting the same state again causes no new round of messages.
    if (panelUp.exchange(up) == up) return;
    showInputPanel(up);
    tellTopLevels(SPI_SETSIPINFO);
}

}  // namespace plat::shell

using namespace plat;
using namespace plat::shell;

BOOL SHSipInfo(UINT action, UINT, PVOID info, UINT) {
    auto* sip = static_cast<SIPINFO*>(info);
    // The caller must fill in cbSize even when only reading; a larger structure is accepted.
    if (!sip || sip->cbSize < sizeof(SIPINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (action) {
        case SPI_GETSIPINFO:
            sip->fdwFlags = SIPF_DOCKED | (inputPanelUp() ? SIPF_ON : SIPF_OFF);
            sip->rcVisibleDesktop = visibleDesktop();
            sip->rcSipRect = inputPanelRect();
            sip->dwImDataSize = 0;
            return TRUE;
        case SPI_SETSIPINFO:
            // Only the SIPF_ON bit counts when setting; the rectangles passed in are ignored.
            setInputPanelUp(sip->fdwFlags & SIPF_ON);
            return TRUE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

BOOL SHSipPreference(HWND hwnd, SIPSTATE state) {
    // The window is only checked, and null is accepted: the panel's state belongs to the process,
    // not to a window.
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    switch (state) {
        case SIP_UP: setInputPanelUp(true); return TRUE;
        case SIP_DOWN:
        case SIP_FORCEDOWN: setInputPanelUp(false); return TRUE;
        case SIP_UNCHANGED: return TRUE;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

BOOL SipShowIM(DWORD flags) {
    setInputPanelUp(flags & SIPF_ON);
    return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT param, PVOID info, UINT winIni) {
    // Passed on before the null check below, since SHSipInfo checks info itself.
    if (action == SPI_GETSIPINFO || action == SPI_SETSIPINFO) return SHSipInfo(action, param, info, winIni);
    // The work area leaves out the two bars but not the panel, so the answer is the same whether
    // the panel is up or down.
    if (action != SPI_GETWORKAREA || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<RECT*>(info) = workArea();
    return TRUE;
}
