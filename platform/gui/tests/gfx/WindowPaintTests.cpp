// Windows painting into the screen: what a paint DC may touch, erasing, presenting finished frames, update
// regions, what shows when a window goes, and rendering a window for a screenshot.
#include "../GuiTestSupport.h"

#include "plat/Gdi.h"
#include "plat/GdiRegion.h"
#include "plat/Sync.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace guitest;
using namespace plat::gfx;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);

COLORREF screenAt(int x, int y) {
    // The screen is shared with windows on other threads, so the read happens under the lock. The
    // mutex is not recursive: a caller must not hold it already, and that includes the present
    // hook in the class brush test, which calls this function.
    std::lock_guard<std::mutex> g(screenLock());
    return colorRefFromPixel(screenSurface().at(x, y));
}

// A window whose WM_PAINT fills everything it is given with its current colour.
class PaintedWindow {
public:
    PaintedWindow(DWORD style, RECT r, HWND parent = nullptr) {
        // The handler is in place before the window is created, so it also sees the messages sent
        // during creation. It captures this, so the object must stay at its address for as long as
        // the window lives.
        script.onMessage = [this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Claiming the erase as done leaves WM_PAINT as the one place where this window puts
            // down pixels.
            if (m == WM_ERASEBKGND) return 1;
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            lastPaint = ps.rcPaint;
            // Far larger than any window here, so what reaches the screen is decided by the
            // clipping of the paint DC alone and not by this rectangle.
            RECT everything{-1000, -1000, 1000, 1000};
            HBRUSH brush = CreateSolidBrush(color);
            FillRect(dc, &everything, brush);
            DeleteObject(brush);
            EndPaint(h, &ps);
            return 0;
        };
        hwnd = makeWindow(&script, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent);
        // The first WM_PAINT is handled here, so a window created visible is already blue when the
        // constructor returns, unless something covers it.
        pumpPending();
    }
    // Members outlive the destructor's body, so messages sent while the window is being destroyed
    // still find script and its handler. In the "destroyed" case below the handle is already dead
    // when this runs.
    ~PaintedWindow() { DestroyWindow(hwnd); }
    void repaint(COLORREF c, const RECT* area = nullptr) {
        // The colour must be set before UpdateWindow, which has WM_PAINT handled before it
        // returns. A null area invalidates the whole client area.
        color = c;
        InvalidateRect(hwnd, area, FALSE);
        UpdateWindow(hwnd);
    }

    Script script;
    HWND hwnd = nullptr;
    COLORREF color = kBlue;
    RECT lastPaint{};
};

TEST(WindowPaint, APaintDcTouchesOnlyTheUpdateRegion) {
    PaintedWindow w(WS_POPUP | WS_VISIBLE, RECT{10, 10, 60, 60});
    EXPECT_EQ(screenAt(10, 10), kBlue);
    HRGN two = CreateRectRgn(0, 0, 5, 5);
    HRGN second = CreateRectRgn(20, 20, 25, 25);
    CombineRgn(two, two, second, RGN_OR);
    // Only the colour changes here; nothing is painted until the update region is set and
    // UpdateWindow runs. Red therefore marks exactly what that one paint touched.
    w.color = kRed;
    InvalidateRgn(w.hwnd, two, FALSE);
    // GetUpdateRgn copies into a region that already exists, so an empty one is made first.
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(w.hwnd, update, FALSE), COMPLEXREGION);
    EXPECT_TRUE(EqualRgn(update, two)) << "the update region is exact, not its box";
    UpdateWindow(w.hwnd);
    EXPECT_EQ(w.lastPaint, (RECT{0, 0, 25, 25})) << "rcPaint is the box";
    EXPECT_EQ(screenAt(10, 10), kRed);
    // Client coordinates are 10 less than screen coordinates on both axes: (30, 30) is client (20,
    // 20), the first pixel of the second rectangle, and (20, 20) is client (10, 10), in the gap.
    EXPECT_EQ(screenAt(30, 30), kRed);
    EXPECT_EQ(screenAt(20, 20), kBlue) << "between the two rectangles nothing was drawn";
    EXPECT_EQ(GetUpdateRgn(w.hwnd, update, FALSE), NULLREGION);
    for (HRGN r : {two, second, update}) DeleteObject(r);
}

TEST(WindowPaint, ValidatingPartOfARegionLeavesTheRest) {
    PaintedWindow w(WS_POPUP | WS_VISIBLE, RECT{10, 10, 60, 60});
    InvalidateRect(w.hwnd, nullptr, FALSE);
    HRGN middle = CreateRectRgn(10, 10, 20, 20);
    // No messages are pumped in this test after the window is up, so no WM_PAINT can empty the
    // update region between the steps. The hole lies in the middle, which is why the bounding box
    // still spans the full 50 by 50 pixels.
    ValidateRgn(w.hwnd, middle);
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(w.hwnd, update, FALSE);
    EXPECT_FALSE(PtInRegion(update, 15, 15));
    EXPECT_TRUE(PtInRegion(update, 5, 5));
    RECT box;
    EXPECT_TRUE(GetUpdateRect(w.hwnd, &box, FALSE));
    EXPECT_EQ(box, (RECT{0, 0, 50, 50}));
    ValidateRect(w.hwnd, nullptr);
    EXPECT_FALSE(GetUpdateRect(w.hwnd, &box, FALSE));
    DeleteObject(middle);
    DeleteObject(update);
}

TEST(WindowPaint, WindowsInFrontAndClippedChildrenAreLeftAlone) {
    PaintedWindow back(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{100, 100, 160, 160});
    PaintedWindow child(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, back.hwnd);
    PaintedWindow front(WS_POPUP | WS_VISIBLE, RECT{140, 140, 200, 200});
    child.repaint(kGreen);
    front.repaint(kBlue);
    // The window at the back paints last and fills far beyond its own bounds, so any pixel it was
    // wrongly allowed to touch would now be red. The point (139, 139) checked below is the last
    // one before the front window's corner at (140, 140).
    back.repaint(kRed);
    EXPECT_EQ(screenAt(120, 120), kRed);
    EXPECT_EQ(screenAt(105, 105), kGreen) << "WS_CLIPCHILDREN keeps the parent off its child";
    EXPECT_EQ(screenAt(150, 150), kBlue) << "the window in front stays on top";
    EXPECT_EQ(screenAt(139, 139), kRed);
}

TEST(WindowPaint, TheClassBrushErasesAndTheBackEndSeesOnlyFinishedFrames) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = CreateSolidBrush(kGreen);
    wc.lpszClassName = u"WindowPaintBrushed";
    ASSERT_TRUE(RegisterClass(&wc));
    std::vector<std::pair<RECT, COLORREF>> presented;
    // The hook notes the colour at the corner of the changed area at the moment of presenting.
    // Reading the screen only afterwards could not show whether an unpainted frame had been
    // presented first.
    setPresentHook([&](const RECT& changed) { presented.push_back({changed, screenAt(changed.left, changed.top)}); });
    HWND hwnd = CreateWindowEx(0, u"WindowPaintBrushed", u"", WS_POPUP | WS_VISIBLE, 200, 20, 30, 30, nullptr, nullptr,
                               nullptr, nullptr);
    pumpPending();
    // The hook refers to a local vector, so it comes off before the first ASSERT that could leave
    // the function.
    setPresentHook(nullptr);
    EXPECT_EQ(screenAt(215, 35), kGreen);
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented.back().first, (RECT{200, 20, 230, 50}));
    EXPECT_EQ(presented.back().second, kGreen) << "presented once painted";
    // A class can be unregistered only once no window of it is left, so the window goes first.
    DestroyWindow(hwnd);
    pumpPending();
    UnregisterClass(u"WindowPaintBrushed", nullptr);
    DeleteObject(wc.hbrBackground);
}

TEST(WindowPaint, WhatAWindowLeavesIsRepaintedBelowOrShowsTheDesktop) {
    PaintedWindow below(WS_POPUP | WS_VISIBLE, RECT{300, 300, 340, 340});
    below.repaint(kRed);
    // The two windows overlap from 320 to 340 on both axes. (330, 330) therefore tests the shared
    // part, and (370, 370) a place where only the upper window was.
    auto* top = new PaintedWindow(WS_POPUP | WS_VISIBLE, RECT{320, 320, 380, 380});
    top->repaint(kBlue);
    EXPECT_EQ(screenAt(330, 330), kBlue);
    ShowWindow(top->hwnd, SW_HIDE);
    pumpPending();
    EXPECT_EQ(screenAt(330, 330), kRed) << "the window below paints the uncovered part";
    EXPECT_EQ(screenAt(370, 370), GetSysColor(COLOR_BACKGROUND)) << "where no window is, the desktop shows";
    delete top;
}

// What uncovers a window's part and what does not: the part below shows again exactly when the window in front
// has left it, by whichever road.
TEST(WindowPaint, OnlyAWindowLeavingAPlaceRepaintsWhatWasBelowIt) {
    // The zeros passed to SetWindowPos are ignored through SWP_NOSIZE or SWP_NOMOVE. Made smaller,
    // the upper window keeps only 320 to 325, so both (330, 330) and (370, 370) come free.
    const struct {
        const char* what;
        std::function<void(HWND)> act;
        bool uncovers;  // the part of the window below
        bool leaves;    // the window's own place beside it
    } cases[] = {
        {"hidden", [](HWND w) { ShowWindow(w, SW_HIDE); }, true, true},
        {"destroyed", [](HWND w) { DestroyWindow(w); }, true, true},
        {"moved away", [](HWND w) { SetWindowPos(w, nullptr, 400, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, true, true},
        {"made smaller", [](HWND w) { SetWindowPos(w, nullptr, 0, 0, 5, 5, SWP_NOMOVE | SWP_NOZORDER); }, true, true},
        {"retitled", [](HWND w) { SetWindowText(w, u"another title"); }, false, false},
        {"invalidated", [](HWND w) { InvalidateRect(w, nullptr, TRUE); }, false, false},
        {"activated", [](HWND w) { SetActiveWindow(w); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PaintedWindow below(WS_POPUP | WS_VISIBLE, RECT{300, 300, 340, 340});
        below.repaint(kRed);
        auto* top = new PaintedWindow(WS_POPUP | WS_VISIBLE, RECT{320, 320, 380, 380});
        top->repaint(kBlue);
        // The part below is drawn over behind the window, so only a repaint brings it back.
        below.color = kGreen;
        // The window below has its new colour but has not been invalidated. Green at (330, 330)
        // thus proves a repaint, red at (310, 310) proves that it was limited to the uncovered
        // part, and blue means the upper window still covers the place.
        c.act(top->hwnd);
        pumpPending();
        EXPECT_EQ(screenAt(330, 330), c.uncovers ? kGreen : kBlue);
        EXPECT_EQ(screenAt(310, 310), kRed) << "the part never covered is not painted again";
        EXPECT_EQ(screenAt(370, 370), c.leaves ? GetSysColor(COLOR_BACKGROUND) : kBlue);
        delete top;
    }
}

TEST(WindowPaint, GetDcDrawsOnTheClientAreaAndPresentsOnRelease) {
    PaintedWindow w(WS_POPUP | WS_VISIBLE | WS_BORDER, RECT{50, 200, 90, 240});
    std::vector<RECT> presented;
    setPresentHook([&](const RECT& changed) { presented.push_back(changed); });
    HDC dc = GetDC(w.hwnd);
    SetPixel(dc, 0, 0, kGreen);
    EXPECT_TRUE(presented.empty()) << "nothing shows before the DC is released";
    ReleaseDC(w.hwnd, dc);
    setPresentHook(nullptr);
    // The client area begins one border width inside the window on every side, so both the pixel
    // and the presented rectangle are shifted by it. One pixel was drawn, yet the whole client
    // area is presented.
    const int b = GetSystemMetrics(SM_CXBORDER);
    EXPECT_EQ(screenAt(50 + b, 200 + b), kGreen) << "client (0,0) lies inside the border";
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0], (RECT{50 + b, 200 + b, 90 - b, 240 - b}));
}

TEST(WindowPaint, TheScreenStartsWithTheDesktopAndGetDcRefusesUnknownWindows) {
    EXPECT_EQ(screenAt(screenSurface().width - 1, screenSurface().height - 1), GetSysColor(COLOR_BACKGROUND));
    // A null handle would ask for the DC of the whole screen, so the refusal has to be tested with
    // a value that is not null.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x7777)), nullptr);
}

TEST(WindowPaint, RenderWindowPaintsWhatIsPendingAndCopiesTheWindow) {
    PaintedWindow w(WS_POPUP | WS_VISIBLE, RECT{400, 10, 420, 30});
    PaintedWindow child(WS_CHILD | WS_VISIBLE, RECT{10, 10, 20, 20}, w.hwnd);
    w.color = kRed;
    child.color = kGreen;
    // No messages are pumped after this, so the new colours can get into the shot only if
    // renderWindow has the pending painting done itself. The child is not invalidated separately,
    // yet its green is expected too.
    InvalidateRect(w.hwnd, nullptr, FALSE);
    Surface shot;
    ASSERT_TRUE(renderWindow(w.hwnd, shot));
    EXPECT_EQ(shot.width, 20);
    EXPECT_EQ(shot.height, 20);
    EXPECT_EQ(colorRefFromPixel(shot.at(0, 0)), kRed);
    EXPECT_EQ(colorRefFromPixel(shot.at(15, 15)), kGreen);
    // A window that is not visible cannot be rendered, and the call reports that by returning
    // false.
    ShowWindow(w.hwnd, SW_HIDE);
    EXPECT_FALSE(renderWindow(w.hwnd, shot));
}

TEST(WindowPaint, RenderWindowTakesInTheOwnedPopups) {
    PaintedWindow owner(WS_POPUP | WS_VISIBLE, RECT{400, 100, 420, 120});
    PaintedWindow popup(WS_POPUP, RECT{410, 110, 440, 130});
    // The popup is created hidden and without an owner, and is tied to its owner before it is
    // shown.
    SetWindowLongPtr(popup.hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner.hwnd));
    popup.color = kGreen;
    ShowWindow(popup.hwnd, SW_SHOWNA);
    Surface shot;
    ASSERT_TRUE(renderWindow(owner.hwnd, shot));
    // The shot spans the union of both windows, 400 to 440 by 100 to 130, hence 40 by 30. Pixel
    // (35, 25) is screen (435, 125), which only the popup covers.
    EXPECT_EQ(shot.width, 40);
    EXPECT_EQ(shot.height, 30);
    EXPECT_EQ(colorRefFromPixel(shot.at(35, 25)), kGreen);
    EXPECT_EQ(colorRefFromPixel(shot.at(0, 0)), kBlue);
}

// A window on its own thread that keeps drawing through GetDC: many red strokes, then green. Green is the only
// state it rests in between messages.
class AnimatedWindow {
public:
    static constexpr UINT kDraw = WM_APP + 1;
    explicit AnimatedWindow(RECT r)
        : m_thread([this, r] {
              // This runs on the new thread, so the window belongs to that thread and gets its
              // messages there. The test uses hwnd as soon as the object is built, so it relies on
              // LoopThread's constructor returning only after this function has run.
              script.onMessage = [this](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                  if (m == WM_ERASEBKGND) return 1;
                  if (m == WM_PAINT) {
                      PAINTSTRUCT ps;
                      fill(BeginPaint(h, &ps), kGreen);
                      EndPaint(h, &ps);
                      return 0;
                  }
                  if (m != kDraw) return std::nullopt;
                  HDC dc = GetDC(h);
                  // The red strokes and the final green share one GetDC and ReleaseDC pair, so red
                  // exists only while this message is being handled.
                  for (int stroke = 0; stroke < 50; ++stroke) fill(dc, kRed);
                  fill(dc, kGreen);
                  ReleaseDC(h, dc);
                  // The window keeps itself busy by posting the next round, and returns to its
                  // message loop in between, where other requests can be served.
                  if (!stopping) PostMessage(h, kDraw, 0, 0);
                  return 0;
              };
              hwnd = makeWindow(&script, WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top);
              PostMessage(hwnd, kDraw, 0, 0);
          }) {}
    ~AnimatedWindow() {
        // Set before the close so that the chain of kDraw messages ends. It is atomic because this
        // thread writes it while the window's thread reads it.
        stopping = true;
        SendMessage(hwnd, WM_CLOSE, 0, 0);
    }

    Script script;
    HWND hwnd = nullptr;
    std::atomic<bool> stopping{false};

private:
    static void fill(HDC dc, COLORREF c) {
        RECT everything{0, 0, 1000, 1000};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &everything, brush);
        DeleteObject(brush);
    }
    // Declared last, so script, hwnd and stopping are initialised before the thread starts to use
    // them.
    LoopThread m_thread;
};

TEST(WindowPaint, RenderWindowNeverCatchesAnotherThreadMidDrawing) {
    AnimatedWindow w(RECT{300, 200, 330, 230});
    for (int shotNumber = 0; shotNumber < 40; ++shotNumber) {
        Surface shot;
        ASSERT_TRUE(renderWindow(w.hwnd, shot));
        // A single red pixel would mean the shot was taken between strokes. The number of shots
        // gives that many chances to hit such a moment.
        ASSERT_EQ(colorRefFromPixel(shot.at(15, 15)), kGreen) << "shot " << shotNumber;
    }
}

TEST(WindowPaint, RenderWindowOfAHungWindowFailsWithATimeOut) {
    // Named apart rather than bound from the pairs, which the lambdas below could not capture.
    const auto releasePair = Signal::make(), enteredPair = Signal::make();
    const std::shared_ptr<Signal>& release = releasePair.first;
    const std::shared_ptr<Signal>& entered = enteredPair.first;
    const HANDLE releaseHandle = releasePair.second, enteredHandle = enteredPair.second;
    std::unique_ptr<PaintedWindow> w;
    LoopThread thread([&] {
        // Created inside the loop thread so that this thread owns the window; blocking it then
        // leaves the window unable to answer.
        w = std::make_unique<PaintedWindow>(WS_POPUP | WS_VISIBLE, RECT{300, 250, 320, 270});
        // The capture copies the old handler before the assignment replaces it, so everything
        // except WM_APP is still handled as before.
        w->script.onMessage = [&, inner = w->script.onMessage](HWND h, UINT m, WPARAM wp, LPARAM lp) {
            if (m != WM_APP) return inner(h, m, wp, lp);
            entered->set();
            WaitForSingleObject(releaseHandle, INFINITE);
            return std::optional<LRESULT>(0);
        };
    });
    // Posted rather than sent: SendMessage would wait for the handler, which itself waits for the
    // test.
    PostMessage(w->hwnd, WM_APP, 0, 0);
    // The shot must not be tried before the handler is really blocked, or the window might still
    // answer in time.
    ASSERT_EQ(WaitForSingleObject(enteredHandle, 10000), WAIT_OBJECT_0);
    Surface shot;
    EXPECT_FALSE(renderWindow(w->hwnd, shot, 100));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    // The thread has to be released before the next SendMessage, which would otherwise wait for it
    // without end. Once that call returns, the WM_APP handler has finished, so the handles it
    // waited on can be closed.
    release->set();
    SendMessage(w->hwnd, WM_CLOSE, 0, 0);
    CloseHandle(releaseHandle);
    CloseHandle(enteredHandle);
}

}  // namespace
