// Driving the windows of every process of the device root from outside, as platctl does: listing them and their
// children, reading texts, posting and sending messages to any of them, injecting stylus and key input in the
// owning process, and taking pictures of a window or of a process's whole screen.
// Each call returns false with the last error set when the window or its process cannot be reached.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"
#include "plat/gfx/Screen.h"
#include "plat/gfx/Surface.h"

#include <vector>

namespace plat::control {

struct WindowInfo {
    HWND hwnd = nullptr;
    DWORD processId = 0;
    int64_t id = 0;  // a child's control id
    bool visible = false;
    wstring className;
    wstring text;
    RECT rect{0, 0, 0, 0};  // top-level windows: on the screen; children: in the parent's client area
};

// Every top-level window of every other process of the root, process by process, front to back; the processes
// that did not answer (busy, stopped, refusing) go to unanswered.
std::vector<WindowInfo> topLevelWindows(std::vector<DWORD>* unanswered = nullptr);
// The window's descendants, depth first.
bool children(HWND hwnd, std::vector<WindowInfo>& out);
bool windowText(HWND hwnd, wstring& out);
// Numbers only: no lParam points anywhere. A send that is not answered within timeoutMs fails with ERROR_TIMEOUT.
bool postTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool sendTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD timeoutMs = INFINITE);
// In the window's client coordinates, through the owning process's stylus; hold keeps the stylus down for longer
// than the tap-and-hold time.
bool tap(HWND hwnd, int x, int y);
bool hold(HWND hwnd, int x, int y);
// Down and up, to the focus of the window's top-level window, which is brought to the foreground first.
bool key(HWND hwnd, UINT vk);
// Returns once the window's thread has handled everything posted or given to it as input before, with what that
// posted in turn, and waits for more: a picture taken next shows what those messages made of the window.
// ERROR_TIMEOUT when the thread is still busy after timeoutMs.
bool settle(HWND hwnd, DWORD timeoutMs);
// The window with its children and owned popups as its process renders them; with hwnd null, the screen of
// process pid.
bool shot(HWND hwnd, DWORD pid, gfx::Surface& out);
// What the title bar and the soft-key bar of process pid show (see plat::shellBarsShown).
struct BarsShown {
    HWND front = nullptr;
    wstring title;
    std::vector<wstring> softKeys;
};
bool barsShown(DWORD pid, BarsShown& out);
// Turns the screen of every process of the root, one after the other, each done with its windows before the next;
// now is the screen as the last one has it. ERROR_NOT_FOUND when no process runs.
bool turnScreen(gfx::Orientation to, gfx::ScreenMode& now);
// Takes this process out of the device root's programs until its next call here: a driver that waits between
// calls is then no program that turns and listings ask. Only for a process that shows no window.
void stopServing();

}  // namespace plat::control
