// The application's life on the kit: callbacks in order for injected input, frames at the locked rate on the test
// clock, start-up failures, quitting, timers and the flip onto the screen.
#include "plat/edge/Application.h"

#include "plat/Gui.h"
#include "plat/Tick.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace plat::edge;

namespace {

// The game needs a 240x320 screen; the screen reads its size once, at first use.
const bool kScreenSized = setenv("PLAT_SCREEN", "240x320@96", 1) == 0;

struct Recorder : Application {
    int frameRate = 30;
    int initResult = 0;
    int readyResult = 0;
    bool quitOnStylusUp = false;
    std::vector<std::string> calls;
    int frames = 0;

    void note(std::string what) { calls.push_back(std::move(what)); }
    static std::string at(const char* what, int x, int y) {
        return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
    }

    int OnFrameworkConfig(FrameworkConfig& c) override {
        c.maxFrameRate = frameRate;
        note("framework");
        return 0;
    }
    int OnDisplayConfig(DisplayConfig& c) override {
        c.title = u"Kit test";
        note("display");
        return 0;
    }
    int OnInit() override {
        note("init");
        return initResult;
    }
    int OnDisplayReady(Display& d) override {
        note(at("ready", d.Width(), d.Height()));
        return readyResult;
    }
    int OnSuspend() override {
        note("suspend");
        return 0;
    }
    int OnResume() override {
        note("resume");
        return 0;
    }
    void OnExit() override { note("exit"); }
    void OnStylusDown(int x, int y) override { note(at("down", x, y)); }
    void OnStylusMove(int x, int y) override { note(at("move", x, y)); }
    void OnStylusUp(int x, int y) override {
        note(at("up", x, y));
        if (quitOnStylusUp) Quit();
    }
    void OnKeyDown(int key, const KeyMap& keys) override { note(key == keys.up ? "key down up" : "key down other"); }
    void OnKeyUp(int key, const KeyMap& keys) override { note(key == keys.select ? "key up select" : "key up other"); }
    void OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override {
        if (message == WM_TIMER) note("timer " + std::to_string(wParam));
        if (message == WM_PAINT) note("paint");
    }
    void OnRedraw() override { note("redraw"); }
    void OnNextFrame(Display&) override {
        ++frames;
        note("frame");
    }
};

class EdgeApplication : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kScreenSized);
        plat::TestClock::install(10000);
    }
    void TearDown() override { plat::TestClock::uninstall(); }
};

// The calls since the mark, without the activation callbacks that window creation brings.
std::vector<std::string> callsAfter(const Recorder& app, std::size_t mark) {
    std::vector<std::string> out;
    for (std::size_t i = mark; i < app.calls.size(); ++i)
        if (app.calls[i] != "resume" && app.calls[i] != "suspend") out.push_back(app.calls[i]);
    return out;
}

}  // namespace

TEST_F(EdgeApplication, CallsBackInOrderOnItsThread) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    EXPECT_EQ(callsAfter(app, 0), (std::vector<std::string>{"framework", "display", "init", "ready 240,320"}));
    const std::size_t mark = app.calls.size();
    plat::injectStylusDown(10, 20);
    plat::injectStylusMove(11, 21);
    plat::injectStylusUp(12, 22);
    plat::injectKeyDown(VK_UP);
    plat::injectKeyUp(VK_RETURN);
    EXPECT_TRUE(host.Step());
    host.Finish();
    // The newly shown window's first paint comes after the input that was queued before it.
    EXPECT_EQ(callsAfter(app, mark), (std::vector<std::string>{"down 10,20", "move 11,21", "up 12,22", "key down up",
                                                               "key up select", "redraw", "paint", "frame", "exit"}));
}

TEST_F(EdgeApplication, FramesComeAtTheLockedRate) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    // At 30 a second the frames are due at 0, 33, 66 and 100 ms; a step between them runs none.
    struct Tick {
        int advanceMs;
        int framesSoFar;
    };
    const Tick ticks[] = {{0, 1}, {0, 1}, {32, 1}, {1, 2}, {33, 3}, {33, 3}, {1, 4},
                          // A game 500 ms late gets one frame, not fifteen, and counts on from there.
                          {500, 5}, {0, 5}, {33, 6}};
    for (const Tick& t : ticks) {
        plat::TestClock::advance(std::uint64_t(t.advanceMs));
        EXPECT_TRUE(host.Step());
        EXPECT_EQ(app.frames, t.framesSoFar) << "at " << plat::tickCount64();
    }
    EXPECT_EQ(host.MsUntilNextFrame(), 33u);
}

TEST_F(EdgeApplication, StartUpStopsOnAFailingCallbackOrATooLowFrameRate) {
    struct Case {
        const char* what;
        int frameRate, initResult, readyResult;
        bool startsOk;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"frame rate 4", 4, 0, 0, false, {"framework"}},
        {"frame rate 5", 5, 0, 0, true, {"framework", "display", "init", "ready 240,320", "exit"}},
        {"init fails", 30, 1, 0, false, {"framework", "display", "init"}},
        {"display ready fails", 30, 0, 1, false, {"framework", "display", "init", "ready 240,320", "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder app;
        app.frameRate = c.frameRate, app.initResult = c.initResult, app.readyResult = c.readyResult;
        Host host(app);
        EXPECT_EQ(host.Start() == 0, c.startsOk);
        host.Finish();
        EXPECT_EQ(callsAfter(app, 0), c.calls);
    }
}

TEST_F(EdgeApplication, QuitEndsTheLoop) {
    Recorder app;
    app.quitOnStylusUp = true;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    plat::injectStylusDown(5, 5);
    plat::injectStylusUp(5, 5);
    EXPECT_FALSE(host.Step());
    EXPECT_EQ(app.frames, 0) << "no frame after the quit";

    Recorder closed;
    Host closedHost(closed);
    ASSERT_EQ(closedHost.Start(), 0);
    PostMessage(closedHost.Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(closedHost.Step());
}

TEST_F(EdgeApplication, ActivationSuspendsAndResumesAndTimersArrive) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    const std::size_t mark = app.calls.size();
    SendMessage(host.Window(), WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessage(host.Window(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(std::vector<std::string>(app.calls.begin() + std::ptrdiff_t(mark), app.calls.end()),
              (std::vector<std::string>{"suspend", "resume"}));
    SetTimer(host.Window(), 1, 1000, nullptr);
    host.Step();
    plat::TestClock::advance(1000);
    host.Step();
    KillTimer(host.Window(), 1);
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "timer 1"), 1);
}

TEST_F(EdgeApplication, APaintAsksForARedrawThenPassesThePaintOn) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    host.Step();
    const std::size_t mark = app.calls.size();
    InvalidateRect(host.Window(), nullptr, FALSE);
    host.Step();
    host.Step();
    EXPECT_EQ(callsAfter(app, mark), (std::vector<std::string>{"redraw", "paint"}));
}

TEST_F(EdgeApplication, FlipPutsTheBackBufferOnTheScreen) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    Display& display = host.GetDisplay();
    display.BackBuffer().Fill(0x123456);
    const RECT part{10, 10, 20, 20};
    display.BackBuffer().Fill(0xABCDEF, &part);
    display.Flip();
    std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
    const plat::gfx::Surface& screen = plat::gfx::screenSurface();
    EXPECT_EQ(screen.at(0, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(screen.at(15, 15) & 0xFFFFFF, 0xABCDEFu);
    EXPECT_EQ(screen.at(239, 319) & 0xFFFFFF, 0x123456u);
}
