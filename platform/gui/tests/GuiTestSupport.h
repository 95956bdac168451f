// Helpers for the window system's tests: a window class whose procedure records every message and can be
// scripted per window, and a thread that runs a message loop.
#pragma once

#include "plat/Gui.h"
#include "plat/KernelObject.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace guitest {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The script and the record of one window (or of several that share it).
class Script {
public:
    // Returns a result to answer the message, or nothing to pass it to DefWindowProc.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> onMessage;

    void record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.push_back({hwnd, message, wParam, lParam});
    }
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen;
    }
    // The numbers of the messages seen, in order, keeping only those listed.
    std::vector<UINT> sequence(std::initializer_list<UINT> only) const {
        std::vector<UINT> out;
        for (auto& s : seen())
            for (UINT m : only)
                if (s.message == m) out.push_back(m);
        return out;
    }
    std::vector<Seen> of(UINT message) const {
        std::vector<Seen> out;
        for (auto& s : seen())
            if (s.message == message) out.push_back(s);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Seen> m_seen;
};

inline LRESULT scriptedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Script* script = nullptr;
    if (message == WM_NCCREATE) {
        script = static_cast<Script*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(script));
    } else {
        script = reinterpret_cast<Script*>(GetWindowLong(hwnd, GWL_USERDATA));
    }
    if (script) {
        script->record(hwnd, message, wParam, lParam);
        if (script->onMessage)
            if (auto answer = script->onMessage(hwnd, message, wParam, lParam)) return *answer;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

inline LPCWSTR scriptedClass() {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = scriptedProc;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.lpszClassName = u"GuiTestScripted";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return u"GuiTestScripted";
}

// A class with DefWindowProc alone and dialog-sized extra bytes, for windows whose data the test owns.
inline LPCWSTR plainClass() {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.lpszClassName = u"GuiTestPlain";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return u"GuiTestPlain";
}

inline HWND makeWindow(Script* script, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0,
                       LPCWSTR title = u"", DWORD exStyle = 0) {
    return CreateWindowEx(exStyle, scriptedClass(), title, style, x, y, w, h, parent,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, script);
}

// Pumps the calling thread's queue until nothing is left.
inline void pumpPending() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Pumps this thread's messages until the condition holds; false after the time limit.
inline bool pumpUntil(const std::function<bool()>& done) {
    return testsupport::waitUntil(done, testsupport::kPatience, pumpPending);
}

// A thread with a message loop. setup runs on it first (it creates the thread's windows); the loop ends with
// WM_QUIT, which stop() posts.
class LoopThread {
public:
    explicit LoopThread(std::function<void()> setup) {
        std::promise<DWORD> started;
        auto ready = started.get_future();
        m_thread = std::thread([setup = std::move(setup), started = std::move(started)]() mutable {
            setup();
            MSG msg;
            PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
            started.set_value(GetCurrentThreadId());
            while (GetMessage(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        });
        EXPECT_TRUE(testsupport::ready(ready)) << "the thread's setup never ended";
        m_threadId = ready.get();
    }
    ~LoopThread() { stop(); }
    DWORD threadId() const { return m_threadId; }
    void stop() {
        if (!m_thread.joinable()) return;
        PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
};

// A manual-reset signal that the window system's waits accept as a handle.
class Signal : public plat::WaitableObject {
public:
    static std::pair<std::shared_ptr<Signal>, HANDLE> make() {
        auto s = std::make_shared<Signal>();
        return {s, plat::insertHandle(s)};
    }
    void set() {
        std::lock_guard<std::mutex> g(plat::kernelMutex());
        m_set = true;
        stateChanged();
    }
    bool isSignalledFor(DWORD) const override { return m_set; }
    Take takeFor(DWORD) override { return Take::Acquired; }

private:
    bool m_set = false;  // under kernelMutex()
};

template <class T>
bool ready(std::future<T>& f, int seconds = 10) {
    return f.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

}  // namespace guitest
