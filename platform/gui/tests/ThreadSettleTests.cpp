// Waiting for a window's thread to settle: it returns once the thread has handled what was posted to it and what
// that posted in turn, also while a modal loop waits for input, and fails rather than hangs when the thread never
// settles or ends.
#include "GuiTestSupport.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/ModalLoop.h"
#include "plat/WindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace guitest;

namespace {

constexpr DWORD kGenerousMs = 10000;
constexpr UINT kHold = WM_APP + 1;
constexpr UINT kLastStep = WM_APP + 2;
constexpr UINT kStepEndlessly = WM_APP + 3;
constexpr UINT kOpenModal = WM_APP + 4;
constexpr UINT kQuitThread = WM_APP + 5;

// A window on a thread of its own. kHold stands for work still under way when the next request comes: it holds
// the thread until something is sent to it, then leaves its last step to a message it posts, which still lies in
// the queue when the sent request is handled. The last step reports to a window of the test's thread before it
// ends: a wait that has already returned leaves the step unfinished, one still waiting handles the report.
// kStepEndlessly keeps posting itself until told to stop.
class BusyWindow {
public:
    BusyWindow()
        : m_reports(makeWindow(&m_reportScript, WS_POPUP, 0, 0, 10, 10)),
          m_loop([this] {
              m_script.onMessage = [this](HWND h, UINT m, WPARAM, LPARAM) { return handle(h, m); };
              hwnd = makeWindow(&m_script, WS_POPUP, 0, 0, 10, 10);
          }) {}
    ~BusyWindow() {
        stepping = false;
        m_loop.stop();
        DestroyWindow(m_reports);
    }
    // Returns once the window's thread is in the message's handler.
    void start(UINT message) {
        PostMessage(hwnd, message, 0, 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !m_script.of(message).empty(); }));
    }

    HWND hwnd = nullptr;
    std::atomic<bool> stepping{true};
    std::atomic<bool> lastStepDone{false};
    std::atomic<HWND> modal{nullptr};
    std::atomic<INT_PTR> modalResult{0};

private:
    std::optional<LRESULT> handle(HWND h, UINT m) {
        switch (m) {
            case kHold:
                MsgWaitForMultipleObjects(0, nullptr, FALSE, kGenerousMs, QS_SENDMESSAGE);
                PostMessage(h, kLastStep, 0, 0);
                return 0;
            case kLastStep: {
                DWORD_PTR ignored = 0;
                SendMessageTimeout(m_reports, kLastStep, 0, 0, SMTO_NORMAL, kGenerousMs, &ignored);
                lastStepDone = true;
                return 0;
            }
            case kStepEndlessly:
                if (stepping) PostMessage(h, kStepEndlessly, 0, 0);
                return 0;
            case kOpenModal: {
                HWND box = CreateWindowEx(0, plainClass(), u"Box", WS_POPUP, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
                modal = box;
                modalResult = plat::runModalLoop(box);
                DestroyWindow(box);
                return 0;
            }
            case kQuitThread:
                PostQuitMessage(0);
                return 0;
            default:
                return std::nullopt;
        }
    }

    Script m_script;
    Script m_reportScript;
    HWND m_reports;
    LoopThread m_loop;
};

}  // namespace

TEST(WindowThreadSettle, WaitsForWhatThePostedMessagesPostedInTurn) {
    BusyWindow window;
    window.start(kHold);
    ASSERT_TRUE(plat::waitForWindowThreadToSettle(window.hwnd, kGenerousMs));
    EXPECT_TRUE(window.lastStepDone);
}

TEST(WindowThreadSettle, IsReachedWhileAModalLoopWaitsForInput) {
    BusyWindow window;
    PostMessage(window.hwnd, kOpenModal, 0, 0);
    ASSERT_TRUE(plat::waitForWindowThreadToSettle(window.hwnd, kGenerousMs));
    const HWND box = window.modal;
    ASSERT_TRUE(box);
    EXPECT_TRUE(plat::isModalLoopRunning(box));

    ASSERT_TRUE(plat::endModalLoop(box, 7));
    ASSERT_TRUE(plat::waitForWindowThreadToSettle(window.hwnd, kGenerousMs));
    EXPECT_EQ(window.modalResult.load(), 7);
    EXPECT_FALSE(IsWindow(box));
}

TEST(WindowThreadSettle, GivesUpOnAThreadThatNeverRunsOutOfWork) {
    BusyWindow window;
    window.start(kStepEndlessly);
    EXPECT_FALSE(plat::waitForWindowThreadToSettle(window.hwnd, 300));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    window.stepping = false;
    EXPECT_TRUE(plat::waitForWindowThreadToSettle(window.hwnd, kGenerousMs)) << "a later wait is not held up";
}

TEST(WindowThreadSettle, FailsWhenTheThreadEndsInstead) {
    BusyWindow window;
    PostMessage(window.hwnd, kQuitThread, 0, 0);
    EXPECT_FALSE(plat::waitForWindowThreadToSettle(window.hwnd, kGenerousMs));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowThreadSettle, IsRefusedOnTheWindowsOwnThread) {
    Script script;
    HWND hwnd = makeWindow(&script, WS_POPUP, 0, 0, 10, 10);
    EXPECT_FALSE(plat::waitForWindowThreadToSettle(hwnd, kGenerousMs));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    DestroyWindow(hwnd);
}
