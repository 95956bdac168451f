// What the layers above and beside the window system plug into: per-window attachments (the drawing layer's
// surfaces, the framework's objects), window events (display back-ends, the cross-process directory), a hook
// that sees each window before its first message, and the handler that serves windows of other processes.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Text.h"
#include "plat/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plat {

// Per-window state owned by another layer; released when the window's WM_NCDESTROY has been handled.
class WindowAttachment {
public:
    virtual ~WindowAttachment() = default;
};
enum class AttachmentSlot { Surface, Framework, Control, Shell, Count };
bool setWindowAttachment(HWND hwnd, AttachmentSlot slot, std::shared_ptr<WindowAttachment> attachment);
std::shared_ptr<WindowAttachment> windowAttachment(HWND hwnd, AttachmentSlot slot);

enum class WindowEvent { Created, Destroyed, TextChanged, Shown, Hidden, Moved, ZOrderChanged, Invalidated, Activated };
// Called on the thread that made the change, with no lock of the window system held.
using WindowObserver = std::function<void(WindowEvent event, HWND hwnd)>;
int addWindowObserver(WindowObserver observer);
void removeWindowObserver(int id);

// Called on the creating thread once the window exists and before WM_NCCREATE (frameworks attach their
// objects here). One hook per thread; an empty function removes it.
using CreationHook = std::function<void(HWND hwnd, const CREATESTRUCT& create)>;
void setThreadCreationHook(CreationHook hook);

struct WindowSummary {
    HWND hwnd = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    wstring className;
    wstring title;
    bool visible = false;
};
// Top-level windows of this process, front to back.
std::vector<WindowSummary> localTopLevelWindows();
std::vector<HWND> localTopLevelHandles();
std::optional<WindowSummary> describeLocalWindow(HWND hwnd);

// Window handles carry the process id, so a handle of another process never equals one of ours.
bool isLocalWindowHandle(HWND hwnd);
DWORD processIdOfWindowHandle(HWND hwnd);

// A system message whose lParam points into the sender's memory: it cannot be posted, and it reaches another
// process only where its data is copied across.
bool messageCarriesPointers(UINT message);

// SendMessageTimeout to a local window for a caller whose data must outlive its wait: keepAlive is held until
// the window procedure is done with the message (or the message is withdrawn unseen). false with the last
// error on failure or time-out. onAnswered runs on the window's thread as its procedure's answer is given (never
// after this returns), before that thread goes on.
bool sendMessageHolding(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        std::shared_ptr<void> keepAlive, LRESULT& result, std::function<void()> onAnswered = {});

// The thread of a local window is pumping its messages, or waiting for some, or did so within hungAfterMs.
bool isWindowThreadResponsive(HWND hwnd, DWORD hungAfterMs);

// Waits until the thread of a local window has handled every message posted or queued as input to it, with what
// those posted in turn, and waits for more (in its message loop or a modal one): what it shows then is what its
// messages made of it. false with the last error when the thread ends, or ERROR_TIMEOUT after timeoutMs; the
// window's own thread cannot wait for itself (ERROR_INVALID_THREAD_ID).
bool waitForWindowThreadToSettle(HWND hwnd, DWORD timeoutMs);

// Serves handles of windows that live in other processes of the device root.
class RemoteWindowHandler {
public:
    virtual ~RemoteWindowHandler() = default;
    virtual bool isWindow(HWND hwnd) = 0;
    virtual std::optional<WindowSummary> describe(HWND hwnd) = 0;
    // false with the last error set on failure.
    virtual bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                      LRESULT& result) = 0;
    virtual bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void broadcastSend(UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs) = 0;
    virtual void broadcastPost(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool showWindow(HWND hwnd, int cmd, bool& wasVisible) = 0;
    virtual bool setForegroundWindow(HWND hwnd) = 0;
};
void setRemoteWindowHandler(std::shared_ptr<RemoteWindowHandler> handler);
std::shared_ptr<RemoteWindowHandler> remoteWindowHandler();

}  // namespace plat
