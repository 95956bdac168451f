// Creating and destroying windows.
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/SystemMetrics.h"

#include <algorithm>

namespace plat {

// Turns a class, a style and a rectangle into a live window, and takes whole window trees down
// again. Creation makes a record, links it under a parent or into the top-level list, runs the
// creation messages and moves the stage from Creating to Alive; destruction moves the stage to
// Destroying, sends the closing messages and ends in finishWindow. The trees are guarded by
// windowLock(), a plain std::mutex that must not be taken twice by one thread, so it is released
// before a window procedure or a public window function runs.
void recomputeInset(const std::shared_ptr<Window>& window);
void sendSizeAndMove(const std::shared_ptr<Window>& window);
void loseInputBeforeDestroy(const std::shared_ptr<Window>& window);

namespace {

// CW_USEDEFAULT places a top-level window over the whole screen and a child at its parent's origin.
RECT initialRect(bool child, int x, int y, int width, int height) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // A top-level window with a default x loses its y as well, so x=CW_USEDEFAULT, y=50 gives 0,0;
    // a child keeps the 50.
    if (x == CW_USEDEFAULT) {
        x = 0;
        if (y == CW_USEDEFAULT || !child) y = 0;
    }
    if (y == CW_USEDEFAULT) y = 0;
    // A default width also replaces the height that was passed. On an 800x600 screen a top-level
    // window at 100,50 becomes 700x550, and a child becomes 0x0.
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : screenWidth - x;
        height = child ? 0 : screenHeight - y;
    }
    if (height == CW_USEDEFAULT) height = child ? 0 : screenHeight - y;
    return RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
}

// Enters the new record in its trees; false with the last error when the parent does not fit.
bool placeInTree(Window& window, HWND parent) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* parentWindow = parent ? findLocked(parent) : nullptr;
    if (parent && !parentWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (parentWindow && parentWindow->isDesktop) parentWindow = nullptr;
    if ((window.style & WS_CHILD) && !parentWindow) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return false;
    }
    ++window.cls->windowCount;
    if (window.style & WS_CHILD) {
        window.parent = parentWindow;
        parentWindow->children.push_back(&window);  // new children go to the back, so creation order is tab order
    } else {
        window.owner = topLevelOfLocked(parentWindow);
        topLevelsLocked().push_back(&window);
        bringToFrontLocked(&window);
    }
    return true;
}

// Drops the window's timers and fails the sent messages still queued for it, so that a waiting
// sender gets an error instead of a reply that can no longer come. Entries that carry a task stay
// in the queue. The result fields are filled in before stateChanged() announces them.
void cancelPendingFor(const std::shared_ptr<Window>& window) {
    if (!window->queue) return;
    std::lock_guard<std::mutex> g(kernelMutex());
    auto& queue = *window->queue;
    std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == window->handle; });
    std::erase_if(queue.sent, [&](const std::shared_ptr<SentMessage>& m) {
        if (m->hwnd != window->handle || m->task) return false;
        m->replied = true;
        m->failed = true;
        m->error = ERROR_INVALID_WINDOW_HANDLE;
        m->stateChanged();
        return true;
    });
}

// The last step for each window: it leaves the table, and what other layers hung on it is let go.
void finishWindow(const std::shared_ptr<Window>& window) {
    // Declared outside the lock scope so that the references taken from the window are released at
    // return, after windowLock() is free and the observers have been told.
    std::array<std::shared_ptr<WindowAttachment>, static_cast<size_t>(AttachmentSlot::Count)> attachments;
    {
        std::lock_guard<std::mutex> g(windowLock());
        forgetWindowInInputStateLocked(window.get());
        attachments.swap(window->attachments);
        eraseWindowLocked(window.get());
    }
    cancelPendingFor(window);
    notifyObservers(WindowEvent::Destroyed, window->handle);
}

// Sends a message on the window's own thread, wherever the destruction started.
void sendOnOwnThread(const std::shared_ptr<Window>& window, UINT message) {
    if (window->threadId == GetCurrentThreadId()) {
        callWindowProcedure(window, message, 0, 0);
        return;
    }
    LRESULT ignored;
    callOnThread(window->queue, [&] { return callWindowProcedure(window, message, 0, 0); }, ignored);
}

void destroyTree(const std::shared_ptr<Window>& window) {
    // Handles are collected first because destroying an owned window changes the top-level list
    // and runs window procedures. Owned windows of this thread are destroyed with their owner;
    // those of other threads live on without one.
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> g(windowLock());
        for (Window* w : topLevelsLocked())
            if (w->owner == window.get() && w->stage == WindowStage::Alive) owned.push_back(w->handle);
    }
    for (HWND hwnd : owned) {
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(hwnd);
        } else {
            std::lock_guard<std::mutex> g(windowLock());
            if (Window* w = findLocked(hwnd)) w->owner = nullptr;
        }
    }
    if (IsWindowVisible(window->handle))
        SetWindowPos(window->handle, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    loseInputBeforeDestroy(window);

    std::vector<std::shared_ptr<Window>> tree;
    {
        std::lock_guard<std::mutex> g(windowLock());
        std::vector<Window*> raw;
        collectSubtreeLocked(window.get(), raw);
        for (Window* w : raw) {
            // From here a nested DestroyWindow on a window of the tree returns TRUE at once, so a
            // handler cannot start the teardown again.
            w->stage = WindowStage::Destroying;
            tree.push_back(sharedLocked(w));
        }
    }
    for (auto& w : tree) sendOnOwnThread(w, WM_DESTROY);
    // In reverse, so the root, collected first, is the last to get WM_NCDESTROY and leave the
    // table.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        sendOnOwnThread(*it, WM_NCDESTROY);
        finishWindow(*it);
    }
}

}  // namespace

// Removes a thread's windows without sending them WM_DESTROY or WM_NCDESTROY; only the bookkeeping
// in finishWindow runs. Whole subtrees go, including children that belong to other threads. If a
// window of thread 1 holds a child of thread 2, which holds a child of thread 1, that inner child
// is met twice, and the stage check lists it once.
void dropWindowsOfThread(DWORD threadId) {
    std::vector<std::shared_ptr<Window>> dropped;
    {
        std::lock_guard<std::mutex> g(windowLock());
        std::vector<Window*> roots;
        for (Window* w : topLevelsLocked())
            if (w->threadId == threadId) roots.push_back(w);
        // Children of this thread under windows of other threads go too.
        std::vector<Window*> all;
        for (Window* w : topLevelsLocked()) collectSubtreeLocked(w, all);
        for (Window* w : all)
            if (w->threadId == threadId && w->isChild() && w->parent->threadId != threadId) roots.push_back(w);
        for (Window* root : roots) {
            std::vector<Window*> tree;
            collectSubtreeLocked(root, tree);
            // A window of this thread under another thread's child is in a root's tree and is a root itself.
            for (Window* w : tree)
                if (w->stage != WindowStage::Dead && w->stage != WindowStage::Destroying) {
                    w->stage = WindowStage::Destroying;
                    dropped.push_back(sharedLocked(w));
                }
        }
    }
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) finishWindow(*it);
}

}  // namespace plat

using namespace plat;

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto cls = findClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // HWND_MESSAGE gives an ordinary top-level record here; combined with WS_CHILD it fails in
    // placeInTree.
    if (parent == HWND_MESSAGE) parent = nullptr;
    if (parent && !isLocalWindowHandle(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto window = newWindowRecord();
    window->threadId = GetCurrentThreadId();
    window->queue = currentQueuePtr();
    window->cls = cls;
    {
        std::lock_guard<std::mutex> g(windowLock());
        window->proc = cls->proc;
        window->style = style & ~WS_VISIBLE;  // shown at the end, once created
        window->exStyle = exStyle;
        window->instance = instance;
        window->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
        window->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        window->rect = initialRect((style & WS_CHILD) != 0, x, y, width, height);
    }
    if (!placeInTree(*window, parent)) {
        // The error is saved because the cleanup could overwrite it. The class is dropped before
        // the erase since placeInTree failed without counting the window, so there is no class
        // count to lower.
        const DWORD error = GetLastError();
        {
            std::lock_guard<std::mutex> g(windowLock());
            window->cls = nullptr;
            eraseWindowLocked(window.get());
        }
        SetLastError(error);
        return nullptr;
    }
    const HWND hwnd = window->handle;
    RECT r;
    {
        std::lock_guard<std::mutex> g(windowLock());
        r = window->rect;
    }
    // Carries the style as passed, WS_VISIBLE included, although the record is stored without that
    // bit.
    CREATESTRUCT create{param, instance, menu, parent == GetDesktopWindow() ? nullptr : parent,
                        r.bottom - r.top, r.right - r.left, r.top, r.left, static_cast<LONG>(style),
                        windowName, className, exStyle};
    if (const CreationHook* hook = threadCreationHook()) (*hook)(hwnd, create);

    // A refused WM_NCCREATE is answered with WM_NCDESTROY alone, without WM_DESTROY; marking the
    // stage first makes a DestroyWindow call from that handler do nothing.
    if (!callWindowProcedure(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        {
            std::lock_guard<std::mutex> g(windowLock());
            window->stage = WindowStage::Destroying;
        }
        callWindowProcedure(window, WM_NCDESTROY, 0, 0);
        finishWindow(window);
        return nullptr;
    }
    // Placed before WM_CREATE so its handler already finds the client area computed.
    recomputeInset(window);
    if (callWindowProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(windowLock());
        if (window->stage != WindowStage::Creating) return nullptr;  // destroyed by its own WM_CREATE
        window->stage = WindowStage::Alive;
    }
    sendSizeAndMove(window);
    notifyObservers(WindowEvent::Created, hwnd);
    // The size and move handlers or an observer may have destroyed the window, hence the IsWindow
    // checks here and below.
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Works only on the thread that created the window, and not on the desktop.
BOOL DestroyWindow(HWND hwnd) {
    if (!isLocalWindowHandle(hwnd)) {
        SetLastError(hwnd ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto window = findWindow(hwnd);
    if (!window) return FALSE;
    if (window->isDesktop || window->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(windowLock());
        if (window->stage == WindowStage::Destroying) return TRUE;  // already on its way
    }
    destroyTree(window);
    return TRUE;
}
