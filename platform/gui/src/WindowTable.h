// Internal: window classes, window records and the lock that guards them.
//
// Lock order: windowLock() before kernelMutex(); neither is held while a window procedure runs.
#pragma once

#include "plat/Text.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"
#include "plat/gfx/Region.h"

#include "MessageQueue.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

struct WindowClassInfo {
    wstring name;
    ATOM atom = 0;
    HINSTANCE instance = nullptr;
    // under windowLock()
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    LPCWSTR menuName = nullptr;
    std::vector<BYTE> classExtra;
    int windowCount = 0;
};

enum class WindowStage { Creating, Alive, Destroying, Dead };

struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<MessageQueue> queue;  // null for the desktop
    std::shared_ptr<WindowClassInfo> cls;
    bool isDesktop = false;

    // under windowLock()
    WindowStage stage = WindowStage::Creating;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    wstring text;
    Window* parent = nullptr;             // set for child windows only
    Window* owner = nullptr;              // the owner of a top-level window
    std::vector<Window*> children;        // front to back
    RECT rect{0, 0, 0, 0};                // in the parent's client coordinates; screen for top-level windows
    RECT inset{0, 0, 0, 0};               // the non-client border on each side
    std::vector<BYTE> extra;
    gfx::Region updateRgn;                // client coordinates
    bool updatePending = false;
    bool erasePending = false;
    bool framePending = false;            // the non-client area waits for WM_NCPAINT
    std::array<std::shared_ptr<WindowAttachment>, static_cast<size_t>(AttachmentSlot::Count)> attachments;

    bool isChild() const { return parent != nullptr; }
};

std::mutex& windowLock();

// Under windowLock(): the live window behind a handle (the desktop included), or null.
Window* findLocked(HWND hwnd);
// The live window behind a handle, kept alive by the caller; null with ERROR_INVALID_WINDOW_HANDLE. Given proc,
// also its procedure as of the same look-up.
std::shared_ptr<Window> findWindow(HWND hwnd, WNDPROC* proc = nullptr);
// The look-ups of the window functions: null with ERROR_INVALID_WINDOW_HANDLE set, the desktop refused when asked.
enum class DesktopLookup { Allowed, Refused };
inline constexpr DesktopLookup kNotTheDesktop = DesktopLookup::Refused;
Window* findOrFailLocked(HWND hwnd, DesktopLookup desktop = DesktopLookup::Allowed);  // under windowLock()
std::shared_ptr<Window> findOrFail(HWND hwnd, DesktopLookup desktop);
std::shared_ptr<Window> sharedLocked(Window* window);
// Under windowLock(): the top-level windows, front to back (topmost band first).
std::vector<Window*>& topLevelsLocked();
Window& desktopLocked();

// Makes a record with a fresh handle and enters it in the table.
std::shared_ptr<Window> newWindowRecord();
// Removes a record from the table and its trees; under windowLock().
void eraseWindowLocked(Window* window);

// Under windowLock(): tree helpers.
Window* topLevelOfLocked(Window* window);
bool isDescendantLocked(const Window* ancestor, const Window* window);
bool isVisibleLocked(const Window* window);
bool isEnabledTreeLocked(const Window* window);
POINT windowOriginOnScreenLocked(const Window* window);
POINT clientOriginOnScreenLocked(const Window* window);
RECT clientRectLocked(const Window* window);
std::vector<Window*>& siblingsLocked(Window* window);
void collectSubtreeLocked(Window* window, std::vector<Window*>& out);  // pre-order
// Moves a window to the front of its band, with the windows it owns in front of it.
void bringToFrontLocked(Window* window);

// Under windowLock(): hit testing for input. The front visible top-level window under a screen point, and the
// deepest visible child under it (a disabled child stops the descent at its parent).
Window* topLevelAtLocked(POINT screen);
Window* descendLocked(Window* top, POINT screen);

// Classes.
std::shared_ptr<WindowClassInfo> findClass(LPCWSTR nameOrAtom);

// Calls the window procedure on this thread; a message whose handles name nothing of their kind is answered 0.
LRESULT callWindowProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam);
// The same with the procedure already read, e.g. by findWindow on the window's own thread.
LRESULT callFoundProcedure(HWND hwnd, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam);

// Whether each menu, device context, font or window a message hands its receiver exists (or is null where
// null has a meaning).
bool handlesNameTheirObjects(UINT message, WPARAM wParam, LPARAM lParam);

// Window events.
void notifyObservers(WindowEvent event, HWND hwnd);
const CreationHook* threadCreationHook();

// Marking windows for painting (Paint.cpp). Under windowLock(). area: client coordinates; null for the whole
// client area.
void invalidateLocked(Window* window, const gfx::Region* area, bool erase, bool withChildren);
// Under windowLock(): area in the window's own coordinates (its top-left corner at 0,0); where it reaches the
// non-client area, the frame is painted again too.
void invalidateWindowAreaLocked(Window* window, gfx::Region area, bool erase, bool withChildren);
// Under windowLock(): the frame is painted again with the next WM_PAINT.
void invalidateFrameLocked(Window* window);

// Focus state (Focus.cpp).
void forgetWindowInInputStateLocked(Window* window);
void activateAfterLoss(HWND lost);

// The windows of an ended thread go without messages.
void dropWindowsOfThread(DWORD threadId);

DWORD currentProcessId();

}  // namespace plat
