// What a window does with the messages its own procedure leaves to the system.
#include "NonClient.h"
#include "WindowTable.h"

#include "shell/ShellLayout.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Paint.h"
#include "plat/SystemMetrics.h"

#include <algorithm>

namespace plat {

void sendSize(const std::shared_ptr<Window>& window);
void sendMove(const std::shared_ptr<Window>& window);

namespace {

// An address below 0x10000 is an atom number and must not be read as text; null counts as one too.
bool isAtomPointer(LPCWSTR text) { return (reinterpret_cast<ULONG_PTR>(text) >> 16) == 0; }

// Null or an atom leaves the window with an empty text. The lock is released before the observers
// are told, so that they may call functions that take it.
void storeText(HWND hwnd, LPCWSTR text) {
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        if (!w) return;
        w->text = text && !isAtomPointer(text) ? wstring(view(text)) : wstring();
    }
    notifyObservers(WindowEvent::TextChanged, hwnd);
}

HWND parentOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    return w && w->parent ? w->parent->handle : nullptr;
}

}  // namespace
}  // namespace plat

using namespace plat;

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            if (create && create->lpszName) storeText(hwnd, create->lpszName);
            return TRUE;
        }
        case WM_NCCALCSIZE:
            // Works for both forms of the message: with wParam TRUE, lParam points to an
            // NCCALCSIZE_PARAMS, which begins with the same rectangle.
            if (lParam) shrinkToClient(hwnd, *reinterpret_cast<RECT*>(lParam));
            return 0;
        case WM_SETTEXT:
            storeText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
            return TRUE;
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            std::lock_guard<std::mutex> g(windowLock());
            Window* w = findLocked(hwnd);
            const wstring text = w ? w->text : wstring();
            // wParam counts the terminating zero: with room for 5, "Settings" is cut to "Sett",
            // the zero goes to index 4 and 4 is returned. The test for 0 above keeps wParam - 1
            // from wrapping.
            const size_t count = std::min(text.size(), static_cast<size_t>(wParam - 1));
            text.copy(buffer, count);
            buffer[count] = 0;
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> g(windowLock());
            Window* w = findLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_KEYDOWN:
            // The soft keys press the buttons of the window's menu bar.
            if (wParam == VK_TSOFT1 || wParam == VK_TSOFT2) shell::pressSoftKey(hwnd, wParam == VK_TSOFT1 ? 0 : 1);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of wParam belong to the system and are masked off: 0xF063 still
            // means SC_CLOSE (0xF060). Going through WM_CLOSE lets the window's own procedure
            // refuse or replace the destruction.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_ACTIVATE:
            // activate() records the window as active before it sends WM_ACTIVATE, so SetFocus
            // does not start a second activation here.
            if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd);
            return 0;
        case WM_MOUSEACTIVATE:
            if (HWND parent = parentOf(hwnd)) {
                // The first nonzero answer on the way up the parents decides; a parent that
                // answers 0 leaves the child with MA_ACTIVATE.
                if (LRESULT answer = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam)) return answer;
            }
            return MA_ACTIVATE;
        case WM_SETCURSOR:
        case WM_CONTEXTMENU:
        case WM_HELP:
            // A child passes these up to its parent.
            if (HWND parent = parentOf(hwnd)) return SendMessage(parent, message, wParam, lParam);
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            auto window = findWindow(hwnd);
            if (!pos || !window) return 0;
            // A changed frame can change the client area while the outer size stays, so
            // SWP_FRAMECHANGED reports a size even with SWP_NOSIZE. A procedure that keeps this
            // message to itself gets neither the size nor the move report from here.
            if (!(pos->flags & SWP_NOSIZE) || (pos->flags & SWP_FRAMECHANGED)) sendSize(window);
            if (!(pos->flags & SWP_NOMOVE)) sendMove(window);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // The empty pair validates the update region; without it the window would be asked to
            // paint again and again.
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto window = findWindow(hwnd);
            HBRUSH brush = nullptr;
            if (window && window->cls) {
                // Only the brush is read under the lock; the erasing below runs without it.
                std::lock_guard<std::mutex> g(windowLock());
                brush = window->cls->background;
            }
            // 0 tells the sender that the background was not erased. With a brush but no paint
            // provider the answer is 1.
            if (!brush) return 0;
            auto provider = paintProvider();
            return provider ? (provider->eraseBackground(hwnd, reinterpret_cast<HDC>(wParam), brush) ? 1 : 0) : 1;
        }
        case WM_CANCELMODE:
            // ReleaseCapture sends WM_CAPTURECHANGED, which by default comes back to the case
            // below and lets go of a held scroll bar.
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_CAPTURECHANGED:
            releaseHeldScrollBar(hwnd);
            return 0;
        case WM_NCHITTEST:
            return hitTestNonClient(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_NCPAINT:
            paintNonClient(hwnd);
            return 0;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCMOUSEMOVE:
        case WM_NCLBUTTONUP:
            windowScrollStylus(hwnd, message, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_NCACTIVATE:
        case WM_QUERYENDSESSION:
            return TRUE;
        default:
            return 0;
    }
}
