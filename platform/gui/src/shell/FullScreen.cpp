// Full-screen windows and dialogs: SHFullScreen hides or shows the title bar and the input panel's button;
// SHInitDialog sizes a dialog to the screen below the title bar and can give it the caption's done button.
#include "ShellLayout.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Window.h"

#include <atomic>
#include <mutex>
#include <set>

namespace plat::shell {
namespace {

// Holds two pieces of shell state, whether the task bar is hidden and which windows have a done
// button, and changes them through SHFullScreen and SHInitDialog. Both calls ensure the title bar
// first, then change the state, and refresh the title bar last so that the refresh comes after the
// new values are in place.
std::atomic<bool> taskBarIsHidden{false};

struct DoneButtons {
    std::mutex lock;  // guards windows
    std::set<HWND> windows;
};
DoneButtons& doneButtons() {
    // Never deleted, so the set and its lock stay usable while static objects are destroyed at
    // exit.
    static auto* d = new DoneButtons;
    return *d;
}

}  // namespace

bool taskBarHidden() { return taskBarIsHidden; }

void setDoneButton(HWND hwnd, bool shown) {
    std::lock_guard<std::mutex> g(doneButtons().lock);
    if (shown) doneButtons().windows.insert(hwnd);
    else doneButtons().windows.erase(hwnd);
}

bool hasDoneButton(HWND hwnd) {
    std::lock_guard<std::mutex> g(doneButtons().lock);
    return doneButtons().windows.count(hwnd) != 0;
}

}  // namespace plat::shell

using namespace plat;
using namespace plat::shell;

BOOL SHFullScreen(HWND hwnd, DWORD state) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ensureTitleBar();
    if (state & SHFS_HIDETASKBAR) taskBarIsHidden = true;
    // Tested second, so showing wins when both flags are given; with neither, the state stays as
    // it was.
    if (state & SHFS_SHOWTASKBAR) taskBarIsHidden = false;
    refreshTitleBar();
    return TRUE;
}

BOOL SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ensureTitleBar();
    const DWORD flags = info->dwFlags;
    if (flags & SHIDIF_SIPDOWN) setInputPanelUp(false);
    if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
        // SHIDIF_SIZEDLG alone takes the visible desktop; either full-screen flag without it, or
        // SHIDIF_SIZEDLGFULLSCREEN with it, takes the work area.
        RECT r = (flags & SHIDIF_SIZEDLG) && !(flags & SHIDIF_SIZEDLGFULLSCREEN) ? visibleDesktop() : workArea();
        if (flags & SHIDIF_FULLSCREENNOMENUBAR) r.bottom = GetSystemMetrics(SM_CYSCREEN);
        SetWindowPos(info->hDlg, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A call without SHIDIF_DONEBUTTON removes the button an earlier call gave the dialog.
    setDoneButton(info->hDlg, flags & SHIDIF_DONEBUTTON);
    refreshTitleBar();
    return TRUE;
}
