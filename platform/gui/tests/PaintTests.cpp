// Invalidation and WM_PAINT: when it comes, what it covers, and what the drawing layer is handed.
#include "GuiTestSupport.h"

#include "plat/Gdi.h"
#include "plat/GdiRegion.h"

#include <gtest/gtest.h>

using namespace guitest;

namespace {

// One entry per WM_PAINT the script handles. A parent and a child can share a script, so hwnd
// tells their entries apart, and rect is in the client coordinates of that window. A nonzero erase
// means the background was still left for the painter.
struct PaintRecord {
    HWND hwnd;
    RECT rect;
    BOOL erase;
};

// Records what BeginPaint reported for each WM_PAINT.
class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only WM_PAINT is answered here. BeginPaint is what validates the window: without it the
        // update area would stay and WM_PAINT would keep coming while the tests pump.
        script.onMessage = [this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            painted.push_back({h, ps.rcPaint, ps.fErase});
            EndPaint(h, &ps);
            return 0;
        };
        // A window created visible has a first paint pending. Pumping it away and clearing the
        // list lets each test start from a valid window with no records.
        hwnd = makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        pumpPending();
        painted.clear();
    }
    // The window was made with a pointer to script, so it has to go before the fixture's members
    // are destroyed.
    void TearDown() override { DestroyWindow(hwnd); }

    Script script;
    HWND hwnd = nullptr;
    std::vector<PaintRecord> painted;
};

bool sameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST_F(PaintTest, InvalidAreasMergeIntoOneWmPaintThatComesAfterPostedMessages) {
    const RECT first{10, 10, 20, 20}, second{50, 60, 70, 80};
    InvalidateRect(hwnd, &first, FALSE);
    InvalidateRect(hwnd, &second, FALSE);
    // Posted after both invalidations and still fetched first, because WM_PAINT is only produced
    // once no posted message is waiting.
    PostMessage(hwnd, WM_APP, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessage(&msg);
    ASSERT_EQ(painted.size(), 1u);
    // The paint rectangle is the box around both areas: left and top from the first (10,10), right
    // and bottom from the second (70,80).
    EXPECT_TRUE(sameRect(painted[0].rect, RECT{10, 10, 70, 80}));
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "painting validated the window";
}

TEST_F(PaintTest, HiddenWindowsWaitToBeShownAndThenPaintWhole) {
    ShowWindow(hwnd, SW_HIDE);
    pumpPending();
    painted.clear();
    const RECT part{0, 0, 5, 5};
    InvalidateRect(hwnd, &part, TRUE);
    pumpPending();
    EXPECT_TRUE(painted.empty());
    ShowWindow(hwnd, SW_SHOW);
    pumpPending();
    ASSERT_EQ(painted.size(), 1u);
    // The result is the full 100x100 client area, not the 5x5 part invalidated while hidden.
    EXPECT_TRUE(sameRect(painted[0].rect, RECT{0, 0, 100, 100}));
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnceAndOnlyWhenNeeded) {
    InvalidateRect(hwnd, nullptr, FALSE);
    // UpdateWindow sends WM_PAINT straight to the window, so the record is there without pumping.
    // The second call finds nothing invalid and adds none.
    UpdateWindow(hwnd);
    EXPECT_EQ(painted.size(), 1u);
    UpdateWindow(hwnd);
    EXPECT_EQ(painted.size(), 1u);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
}

TEST_F(PaintTest, ChildrenShareTheInvalidAreaUnlessTheParentClipsThem) {
    HWND child = makeWindow(&script, WS_CHILD | WS_VISIBLE, 40, 40, 20, 20, hwnd, 1);
    pumpPending();
    painted.clear();
    const RECT overlap{30, 30, 50, 50};
    InvalidateRect(hwnd, &overlap, FALSE);
    pumpPending();
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].hwnd, hwnd) << "parents paint before their children";
    EXPECT_EQ(painted[1].hwnd, child);
    // The child covers 40 to 60 in the parent, so it shares 40 to 50 with the invalid square,
    // which is 0 to 10 in its own coordinates.
    EXPECT_TRUE(sameRect(painted[1].rect, RECT{0, 0, 10, 10}));

    SetWindowLong(hwnd, GWL_STYLE, GetWindowLong(hwnd, GWL_STYLE) | WS_CLIPCHILDREN);
    painted.clear();
    InvalidateRect(hwnd, &overlap, FALSE);
    pumpPending();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].hwnd, hwnd);
}

TEST_F(PaintTest, TheDrawingLayerGetsTheUpdateAreaAndErasesWithTheClassBrush) {
    struct RecordingProvider : plat::PaintProvider {
        std::vector<RECT> begun;
        int ended = 0;
        int erased = 0;
        // A real DC, created once, so that endPaint and eraseBackground can count only the calls
        // that hand back the same one beginPaint returned.
        const HDC dc = CreateCompatibleDC(nullptr);
        ~RecordingProvider() override { DeleteDC(dc); }
        HDC beginPaint(HWND, const plat::gfx::Region& update) override {
            begun.push_back(update.bounds());
            return dc;
        }
        void endPaint(HWND, HDC hdc) override { ended += hdc == dc; }
        bool eraseBackground(HWND, HDC hdc, HBRUSH) override {
            erased += hdc == dc;
            return true;
        }
    };
    auto provider = std::make_shared<RecordingProvider>();
    // The provider is global state. It is taken out again at the end of the test so that later
    // tests do not paint through it.
    plat::setPaintProvider(provider);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    // The value is never used to draw, since the provider ignores its brush argument; it only has
    // to be non-null for the class to count as having a brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(0x77);
    wc.lpszClassName = u"PaintTestBrushed";
    RegisterClass(&wc);
    HWND brushed = CreateWindowEx(0, u"PaintTestBrushed", u"", WS_POPUP | WS_VISIBLE, 0, 0, 30, 30, nullptr, nullptr,
                                  nullptr, nullptr);
    pumpPending();
    ASSERT_EQ(provider->begun.size(), 1u);
    EXPECT_TRUE(sameRect(provider->begun[0], RECT{0, 0, 30, 30}));
    EXPECT_EQ(provider->ended, 1);
    EXPECT_EQ(provider->erased, 1);

    // Drops the messages logged so far, so the count below covers this one repaint.
    script.clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    EXPECT_EQ(script.of(WM_ERASEBKGND).size(), 1u);
    EXPECT_EQ(script.of(WM_ERASEBKGND)[0].wParam, reinterpret_cast<WPARAM>(provider->dc));
    ASSERT_FALSE(painted.empty());
    EXPECT_TRUE(painted.back().erase) << "a class without a brush leaves the erasing to the painter";

    // A region invalidates what it covers; an unknown one invalidates everything.
    HRGN region = CreateRectRgn(2, 3, 4, 5);
    InvalidateRgn(hwnd, region, FALSE);
    UpdateWindow(hwnd);
    EXPECT_TRUE(sameRect(painted.back().rect, RECT{2, 3, 4, 5}));
    DeleteObject(region);
    InvalidateRgn(hwnd, region, FALSE);
    UpdateWindow(hwnd);
    EXPECT_TRUE(sameRect(painted.back().rect, RECT{0, 0, 100, 100}));
    plat::setPaintProvider(nullptr);
    DestroyWindow(brushed);
    UnregisterClass(u"PaintTestBrushed", nullptr);
}

}  // namespace
