// Hooks on one window: the order they see messages in, removal in any order, and the window's final destruction.
#include "SubclassWnd.h"
#include "WidgetTestSupport.h"

#include <string>

namespace {

// Writes its mark into the shared trace for every WM_USER it sees, then passes it on.
class MarkingHook : public CSubclassWnd {
public:
    MarkingHook(char mark, std::string& trace) : m_mark(mark), m_trace(trace) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_USER) m_trace += m_mark;
        return CSubclassWnd::WindowProc(message, wParam, lParam);
    }

private:
    char m_mark;
    std::string& m_trace;
};

std::string* windowTrace = nullptr;
LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER && windowTrace) *windowTrace += 'w';
    return ::DefWindowProc(hwnd, message, wParam, lParam);
}

struct SubclassWnd : ::testing::Test {
    std::string trace;
    HWND window = nullptr;

    void SetUp() override {
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = windowProc;
            wc.lpszClassName = u"HookTestWindow";
            return ::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        windowTrace = &trace;
        window = ::CreateWindowEx(0, u"HookTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (::IsWindow(window)) ::DestroyWindow(window);
        windowTrace = nullptr;
    }
    std::string send() {
        trace.clear();
        ::SendMessage(window, WM_USER, 0, 0);
        return trace;
    }
    WNDPROC procedure() const { return reinterpret_cast<WNDPROC>(::GetWindowLong(window, GWL_WNDPROC)); }
};

TEST_F(SubclassWnd, HooksSeeMessagesNewestFirstAndComeOffInAnyOrder) {
    MarkingHook older('a', trace);
    MarkingHook newer('b', trace);
    older.HookWindow(window);
    newer.HookWindow(window);
    EXPECT_EQ(procedure(), &HookWndProc);
    EXPECT_EQ(send(), "baw");

    // The newer one goes: the older one keeps working.
    newer.HookWindow(nullptr);
    EXPECT_FALSE(newer.IsHooked());
    EXPECT_EQ(send(), "aw");

    // Added again and the older one removed first: it is unlinked, the window stays hooked.
    newer.HookWindow(window);
    older.HookWindow(nullptr);
    EXPECT_EQ(procedure(), &HookWndProc);
    EXPECT_EQ(send(), "bw");

    newer.HookWindow(nullptr);
    EXPECT_EQ(procedure(), &windowProc);
    EXPECT_EQ(send(), "w");
}

TEST_F(SubclassWnd, AHookThatGoesAwayUnhooksItself) {
    MarkingHook older('a', trace);
    {
        MarkingHook passing('b', trace);
        passing.HookWindow(window);
        older.HookWindow(window);
        EXPECT_EQ(send(), "abw");
    }
    EXPECT_EQ(send(), "aw");
    older.HookWindow(nullptr);
    EXPECT_EQ(procedure(), &windowProc);
}

TEST_F(SubclassWnd, DestroyingTheWindowRemovesEveryHook) {
    auto first = std::make_unique<MarkingHook>('a', trace);
    auto second = std::make_unique<MarkingHook>('b', trace);
    first->HookWindow(window);
    second->HookWindow(window);
    ASSERT_TRUE(::DestroyWindow(window));
    EXPECT_FALSE(first->IsHooked());
    EXPECT_FALSE(second->IsHooked());

    // A new window that happens to get the same handle is not hooked, and the hooks go quietly.
    second.reset();
    first.reset();
    window = ::CreateWindowEx(0, u"HookTestWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(procedure(), &windowProc);
    EXPECT_EQ(send(), "w");
}

}  // namespace
