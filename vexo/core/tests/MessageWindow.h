// A window of the calling thread that hands every message it receives to a test's function.
#pragma once

#include "plat/Gui.h"

#include <functional>

// Routes a window's messages from WM_USER up to the handler and leaves lower ones to the default
// procedure. The window's user data holds this object's address, so the object must stay in place
// and cannot be copied.
class MessageWindow {
public:
    using Handler = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

    explicit MessageWindow(Handler handler) : m_handler(std::move(handler)) {
        // A static local registers the class once per process, however many windows are made; a
        // second registration of the same name would fail.
        static const ATOM registered = [] {
            WNDCLASS wc = {};
            wc.lpfnWndProc = &MessageWindow::proc;
            wc.lpszClassName = u"VexoCoreTestWindow";
            return RegisterClass(&wc);
        }();
        (void)registered;
        m_hwnd = CreateWindow(u"VexoCoreTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // Messages sent during CreateWindow arrive before this and find a null pointer, so they
        // get default handling.
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MessageWindow() { DestroyWindow(m_hwnd); }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }

private:
    static LRESULT proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        // WM_USER is 0x0400: WM_TIMER (0x0113) goes to the default, WM_USER + 1 to the handler.
        if (self && message >= WM_USER) {
            self->m_handler(message, wParam, lParam);
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    Handler m_handler;
    HWND m_hwnd = nullptr;
};
