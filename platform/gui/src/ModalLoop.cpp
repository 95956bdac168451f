// The modal loop under dialog boxes and message boxes.
#include "plat/ModalLoop.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Window.h"

#include <map>
#include <memory>
#include <mutex>

namespace plat {
namespace {

struct LoopState {
    bool ended = false;   // under loops().lock
    INT_PTR result = -1;  // under loops().lock
};

struct Loops {
    std::mutex lock;  // guards byWindow and every LoopState
    std::map<HWND, std::shared_ptr<LoopState>> byWindow;
};
thread_local ThreadMessageFilter threadFilter = nullptr;

Loops& loops() {
    static Loops* l = new Loops;
    return *l;
}

bool hasEnded(const LoopState& state) {
    std::lock_guard<std::mutex> g(loops().lock);
    return state.ended;
}

// The top-level window the loop's window belongs to; a window that is part of it has none of its own.
HWND ownerOf(HWND hwnd) {
    HWND owner = GetWindow(hwnd, GW_OWNER);
    if (!owner) owner = GetParent(hwnd);
    owner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    return owner == GetAncestor(hwnd, GA_ROOT) ? nullptr : owner;
}

void giveBackToOwner(HWND owner) {
    if (!owner || !IsWindow(owner)) return;
    if (GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId()) SetActiveWindow(owner);
    else SetForegroundWindow(owner);
}

}  // namespace

INT_PTR runModalLoop(HWND hwnd, const ModalLoopOptions& options) {
    if (!IsWindow(hwnd)) return -1;
    auto state = std::make_shared<LoopState>();
    {
        std::lock_guard<std::mutex> g(loops().lock);
        if (!loops().byWindow.emplace(hwnd, state).second) {
            SetLastError(ERROR_BUSY);
            return -1;
        }
    }
    const HWND owner = ownerOf(hwnd);
    // Shown first: the owner, still enabled, is deactivated with its focus in place and so can remember it;
    // disabling it would take the focus away unseen.
    if (options.showWindow && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOW);
    const bool disabledOwner = options.disableOwner && owner && IsWindowEnabled(owner);
    if (disabledOwner) EnableWindow(owner, FALSE);

    bool quit = false;
    WPARAM quitCode = 0;
    auto running = [&] {
        return !hasEnded(*state) && IsWindow(hwnd) && !(options.abandoned && options.abandoned());
    };
    MSG msg;
    while (running()) {
        // Messages sent from other threads run inside the peek and may end the loop or destroy its window; they
        // end the wait too, so that the loop looks again.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (running()) MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        const bool ownFirst = options.preTranslateFirst && options.preTranslate;
        if (ownFirst && options.preTranslate(msg)) continue;
        if (threadFilter && threadFilter(msg)) continue;
        if (!ownFirst && options.preTranslate && options.preTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }

    INT_PTR result;
    {
        std::lock_guard<std::mutex> g(loops().lock);
        loops().byWindow.erase(hwnd);
        result = state->ended ? state->result : -1;
    }
    // The owner comes back before the window goes, so that activation returns to it.
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    // A window that hid itself first (as EndDialog does) lost the activation while its owner was still disabled:
    // nothing may be in front then, and the owner takes it back all the same.
    const HWND active = GetActiveWindow(), front = GetForegroundWindow();
    if (active == hwnd || front == hwnd || (!active && !front)) giveBackToOwner(owner);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

BOOL endModalLoop(HWND hwnd, INT_PTR result) {
    {
        std::lock_guard<std::mutex> g(loops().lock);
        auto it = loops().byWindow.find(hwnd);
        if (it == loops().byWindow.end()) return FALSE;
        it->second->ended = true;
        it->second->result = result;
    }
    PostMessage(hwnd, WM_NULL, 0, 0);  // wakes the loop when it waits on another thread
    return TRUE;
}

void setThreadMessageFilter(ThreadMessageFilter filter) { threadFilter = filter; }

bool isModalLoopRunning(HWND hwnd) {
    std::lock_guard<std::mutex> g(loops().lock);
    return loops().byWindow.count(hwnd) != 0;
}

}  // namespace plat
