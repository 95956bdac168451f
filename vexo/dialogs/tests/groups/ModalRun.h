// A modal dialog run on a thread of its own while the test thread plays the user, as the other dialog tests do.
#pragma once

#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

class ModalRun {
public:
    // Starts run and waits for the window titled title to be shown; the window is null when none came.
    ModalRun(std::function<int()> run, const char16_t* title) : m_result(std::async(std::launch::async, std::move(run))) {
        m_window = waitForWindow(title);
    }
    ~ModalRun() {
        if (m_result.valid()) {
            if (m_window && ::IsWindow(m_window)) ::PostMessage(m_window, WM_COMMAND, IDCANCEL, 0);
            m_result.wait();
        }
    }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    HWND window() const { return m_window; }
    HWND item(int id) const { return ::GetDlgItem(m_window, id); }
    std::string text(int id) const { return textOf(item(id)); }
    // The dialog's result once it has ended; -1 while it stays open after the wait.
    int result(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
        if (!m_result.valid()) return m_ended;
        if (m_result.wait_for(wait) != std::future_status::ready) return -1;
        m_ended = m_result.get();
        return m_ended;
    }
    bool ended() { return result(std::chrono::milliseconds(0)) != -1; }

    static HWND waitForWindow(const char16_t* title) {
        HWND found = nullptr;
        testsupport::waitUntil([&] {
            found = ::FindWindow(nullptr, title);
            return found && ::IsWindowVisible(found);
        });
        return found && ::IsWindowVisible(found) ? found : nullptr;
    }
    static std::string textOf(HWND window) {
        WCHAR buffer[2048] = {};
        ::GetWindowText(window, buffer, 2048);
        return plat::toUtf8(buffer);
    }

private:
    std::future<int> m_result;
    HWND m_window = nullptr;
    int m_ended = -1;
};
