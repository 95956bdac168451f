// The application's life on the kit: callbacks in order for injected input, frames at the locked rate on the test
// clock, start-up failures, quitting, timers and the flip onto the screen.
#include "plat/edge/Application.h"

#include "plat/Gui.h"
#include "plat/Shell.h"
#include "plat/Tick.h"
#include "plat/gfx/Screen.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

using namespace plat::edge;

namespace {

// The game needs a 240x320 screen; the screen reads its size once, at first use.
const bool kScreenSized = setenv("PLAT_SCREEN", "240x320@96", 1) == 0;

// Writes each callback down as text, so that a test can compare a whole sequence at once. Its
// fields are set before Host::Start, because the config callbacks copy them during start-up.
struct Recorder : Application {
    FrameworkConfig options;
    DisplayConfig display;
    // This field sets the rate, not options.maxFrameRate, which OnFrameworkConfig overwrites after
    // copying the options.
    int frameRate = 30;
    // Zero lets start-up go on; another value makes the callback report a failure.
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
        c = options;
        c.maxFrameRate = frameRate;
        note("framework");
        return 0;
    }
    int OnDisplayConfig(DisplayConfig& c) override {
        c = display;
        // Set after the copy, which would otherwise put the title of display back.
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
    void OnStylusDown(int x, int y) override {
        note(at("down", x, y));
        // Looked up inside the callback, while the stylus is still down; a test reads the result
        // after the whole gesture.
        capturedAtDown = GetCapture() == Window();
    }
    bool capturedAtDown = false;
    void OnStylusMove(int x, int y) override { note(at("move", x, y)); }
    void OnStylusUp(int x, int y) override {
        note(at("up", x, y));
        if (quitOnStylusUp) Quit();
    }
    // Compared with the key map rather than a fixed key code, so the text shows that the kit's map
    // names the injected key.
    void OnKeyDown(int key, const KeyMap& keys) override { note(key == keys.up ? "key down up" : "key down other"); }
    void OnKeyUp(int key, const KeyMap& keys) override { note(key == keys.select ? "key up select" : "key up other"); }
    void OnWindowMessage(UINT message, WPARAM wParam, LPARAM) override {
        // Only these two messages are noted; others would put entries into the sequences that the
        // tests do not expect.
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
        // The variable must be set before the screen is first used, hence a constant initialised
        // at load; a failed setenv stops each test here.
        ASSERT_TRUE(kScreenSized);
        // Frames and timers then follow the test's own advance calls and not the speed of the
        // machine.
        plat::TestClock::install(10000);
    }
    void TearDown() override { plat::TestClock::uninstall(); }
};

// A window of another part of the program.
HWND otherWindow() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"EdgeTestOther";
    // The result is not looked at: the class stays registered between calls, so a second
    // registration fails and the window is made from the first one. The caller destroys the
    // window.
    RegisterClass(&wc);
    return CreateWindowEx(0, u"EdgeTestOther", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                          nullptr, nullptr);
}

// The calls since the mark, without the activation callbacks that window creation brings.
std::vector<std::string> callsAfter(const Recorder& app, std::size_t mark) {
    // Drops these two wherever they stand, so a test about activation itself must compare
    // app.calls directly.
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
    // Start has already run everything up to the ready callback, but no frame.
    EXPECT_EQ(callsAfter(app, 0), (std::vector<std::string>{"framework", "display", "init", "ready 240,320"}));
    // The length of the list so far is the index of the next call, so callsAfter begins with what
    // the input below brings.
    const std::size_t mark = app.calls.size();
    plat::injectStylusDown(10, 20);
    plat::injectStylusMove(11, 21);
    plat::injectStylusUp(12, 22);
    plat::injectKeyDown(VK_UP);
    plat::injectKeyUp(VK_RETURN);
    // One Step delivers all the queued input, then the paint, then the frame that is due; the
    // "exit" at the end comes from Finish.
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
    // Advances add up: 32 ms is too early, 33 and 66 bring frames two and three, 99 is again too
    // early and 100 brings the fourth. The late frame at 600 restarts the count, so the next is
    // due at 633.
    const Tick ticks[] = {{0, 1}, {0, 1}, {32, 1}, {1, 2}, {33, 3}, {33, 3}, {1, 4},
                          // A game 500 ms late gets one frame, not fifteen, and counts on from there.
                          {500, 5}, {0, 5}, {33, 6}};
    for (const Tick& t : ticks) {
        plat::TestClock::advance(std::uint64_t(t.advanceMs));
        EXPECT_TRUE(host.Step());
        EXPECT_EQ(app.frames, t.framesSoFar) << "at " << plat::tickCount64();
    }
    // The last Step ran a frame at 633 ms, so a whole interval is left.
    EXPECT_EQ(host.MsUntilNextFrame(), 33u);
}

// A game that draws only from its callbacks asks for no frames: the loop waits for messages, not for a frame.
TEST_F(EdgeApplication, AGameWithoutFramesGetsNoneAndWaitsForMessages) {
    Recorder app;
    app.options.frames = false;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    for (int step = 0; step < 5; ++step) {
        plat::TestClock::advance(1000);
        EXPECT_TRUE(host.Step());
        // INFINITE as the waiting time means that only a message wakes the loop.
        EXPECT_EQ(host.MsUntilNextFrame(), INFINITE);
    }
    // Marked after the idle steps, which have used up the window's first redraw and paint; the
    // stylus call is then the only new one.
    const std::size_t mark = app.calls.size();
    plat::injectStylusDown(10, 20);
    EXPECT_TRUE(host.Step());
    EXPECT_EQ(callsAfter(app, mark), std::vector<std::string>{"down 10,20"});
    EXPECT_EQ(app.frames, 0);
    host.Finish();
}

TEST_F(EdgeApplication, StartUpStopsOnAFailingCallbackOrATooLowFrameRate) {
    struct Case {
        const char* what;
        int frameRate, initResult, readyResult;
        bool startsOk;
        std::vector<std::string> calls;
    };
    // Rates 4 and 5 lie on either side of the limit, and the lower one stops before the display is
    // configured. OnExit comes only once OnInit has succeeded: a failing init gets none, a failing
    // ready callback does.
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
        // Called after a failed Start too, to show that it then adds no callback beyond those
        // listed.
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
    // A frame is due at this very Step, as the clock has not moved since the start, so the count
    // of zero shows that the quit is noticed before frames run.
    EXPECT_FALSE(host.Step());
    EXPECT_EQ(app.frames, 0) << "no frame after the quit";

    Recorder closed;
    Host closedHost(closed);
    ASSERT_EQ(closedHost.Start(), 0);
    // Posted rather than sent, so that the close waits in the queue and is handled by the Step
    // below. The options are the defaults, under which a close ends the loop.
    PostMessage(closedHost.Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(closedHost.Step());
}

// An end signal (SIGTERM, SIGINT, SIGHUP) while the loop waits (paused in the background) ends it as a quit would:
// the game gets its OnExit, and the signal's disposition from before comes back.
TEST_F(EdgeApplication, AnEndSignalEndsTheLoopThroughTheGamesExit) {
    struct TerminatedWhileWaiting : Recorder {
        explicit TerminatedWhileWaiting(int signal) : signal(signal) {}
        int OnDisplayReady(Display& d) override {
            // Sent, so the window is inactive before this callback returns. Together with
            // pauseWhenInactive it means no frame is due and the loop has only messages to wait
            // for.
            SendMessage(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
            return Recorder::OnDisplayReady(d);
        }
        void OnRedraw() override {
            Recorder::OnRedraw();
            // Raised from a redraw because that runs inside Run, when the host has its handling in
            // place; by default each of these signals would end the test process. The flag keeps a
            // second redraw from raising it again.
            if (!raised) raise(signal);
            raised = true;
        }
        const int signal;
        bool raised = false;
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TerminatedWhileWaiting app(signal);
        app.options.pauseWhenInactive = true;
        Host host(app);
        // Run covers start, loop and finish, and returns 0 here as after an ordinary quit.
        EXPECT_EQ(host.Run(), 0);
        EXPECT_TRUE(app.raised);
        const std::vector<std::string> calls = callsAfter(app, 0);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "exit");
        struct sigaction now {};
        // With no new action given, sigaction only reads the present one.
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// An end signal while the game waits for the answer to a message box at start-up ends the box and the program at
// once, without an answer.
TEST_F(EdgeApplication, AnEndSignalEndsAMessageBoxTheGameWaitsOn) {
    struct AsksAtStart : Recorder {
        int OnDisplayReady(Display& d) override {
            Recorder::OnDisplayReady(d);
            // Comes before the box is opened, so the box must notice a signal that has already
            // arrived.
            raise(SIGTERM);
            answer = ::MessageBox(Window(), u"Not supported", u"Error", MB_OK);
            // Makes the ready callback fail, and Run hands the same value back as its result.
            return 1;
        }
        int answer = 0;
    };
    plat::MessageBoxResponder::uninstall();  // the box waits for a user
    AsksAtStart app;
    Host host(app);
    EXPECT_EQ(host.Run(), 1);
    EXPECT_NE(app.answer, IDOK) << "the box was answered, not ended";
    EXPECT_EQ(callsAfter(app, 0).back(), "exit");
}

// A program started ignoring SIGHUP (as nohup starts it) keeps ignoring it while its loop runs.
TEST_F(EdgeApplication, AnEndSignalIgnoredAtTheStartStaysIgnored) {
    struct LooksWhileRunning : Recorder {
        void OnRedraw() override {
            Recorder::OnRedraw();
            if (looked) return;
            looked = true;
            struct sigaction now {};
            // Read while the loop runs, because a check after Run could not tell a signal that
            // stayed ignored from one that was changed and put back.
            ignoredWhileRunning = sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
            // Ends the loop once the look is done; without it Run would not return.
            PostMessage(Window(), WM_CLOSE, 0, 0);
        }
        bool looked = false;
        bool ignoredWhileRunning = false;
    };
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    LooksWhileRunning app;
    Host host(app);
    EXPECT_EQ(host.Run(), 0);
    // Puts the earlier disposition back for the whole process; a test that expects SIG_DFL for
    // SIGHUP would otherwise depend on the order of the tests.
    ASSERT_EQ(sigaction(SIGHUP, &before, nullptr), 0);
    EXPECT_TRUE(app.looked);
    EXPECT_TRUE(app.ignoredWhileRunning);
}

TEST_F(EdgeApplication, ActivationSuspendsAndResumesAndTimersArrive) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    const std::size_t mark = app.calls.size();
    SendMessage(host.Window(), WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessage(host.Window(), WM_ACTIVATE, WA_ACTIVE, 0);
    // SendMessage runs the window procedure before it returns, so no Step is needed. The list is
    // compared unfiltered, since callsAfter would remove the very calls looked for.
    EXPECT_EQ(std::vector<std::string>(app.calls.begin() + std::ptrdiff_t(mark), app.calls.end()),
              (std::vector<std::string>{"suspend", "resume"}));
    SetTimer(host.Window(), 1, 1000, nullptr);
    // No time has passed yet, so this Step must not bring the timer; the one after the full 1000
    // ms must. The count of exactly one covers both.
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
    // Uses up the window's first paint and the frame due at the start. As the clock then stands
    // still, no frame mixes into the calls compared below.
    host.Step();
    const std::size_t mark = app.calls.size();
    InvalidateRect(host.Window(), nullptr, FALSE);
    host.Step();
    // A second Step shows that one invalidation brings one redraw and one paint, not a repeating
    // pair.
    host.Step();
    EXPECT_EQ(callsAfter(app, mark), (std::vector<std::string>{"redraw", "paint"}));
}

TEST_F(EdgeApplication, FlipPutsTheBackBufferOnTheScreen) {
    Recorder app;
    Host host(app);
    ASSERT_EQ(host.Start(), 0);
    Display& display = host.GetDisplay();
    display.BackBuffer().Fill(0x123456);
    // Right and bottom are exclusive, so the square covers pixels 10 to 19 and (15, 15) lies well
    // inside it.
    const RECT part{10, 10, 20, 20};
    display.BackBuffer().Fill(0xABCDEF, &part);
    display.Flip();
    // The screen's pixels are shared, so the lock is held for as long as they are read.
    std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
    const plat::gfx::Surface& screen = plat::gfx::screenSurface();
    EXPECT_EQ(screen.at(0, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(screen.at(15, 15) & 0xFFFFFF, 0xABCDEFu);
    // The last pixel of the 240x320 screen, which shows that a Flip without a rectangle reaches
    // the far corner.
    EXPECT_EQ(screen.at(239, 319) & 0xFFFFFF, 0x123456u);
}

TEST_F(EdgeApplication, InputOptionsDecideWhatReachesTheGame) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(FrameworkConfig&);
        std::vector<std::string> calls;
        bool captured, quits;
    };
    // Each row changes one option from the defaults, so a difference from the first row comes from
    // that option alone. With escape quitting, neither the key's press nor its release reaches the
    // game.
    const Case cases[] = {
        {"defaults", [](FrameworkConfig&) {},
         {"down 10,20", "move 11,21", "up 12,22", "key down other", "key up other"}, true, false},
        {"no capture", [](FrameworkConfig& c) { c.captureStylus = false; },
         {"down 10,20", "move 11,21", "up 12,22", "key down other", "key up other"}, false, false},
        {"no stylus moves", [](FrameworkConfig& c) { c.stylusMoves = false; },
         {"down 10,20", "up 12,22", "key down other", "key up other"}, true, false},
        {"hover moves", [](FrameworkConfig& c) { c.stylusHover = true; },
         {"down 10,20", "move 11,21", "up 12,22", "move 13,23", "key down other", "key up other"}, true, false},
        {"no key ups", [](FrameworkConfig& c) { c.keyUps = false; },
         {"down 10,20", "move 11,21", "up 12,22", "key down other"}, true, false},
        {"escape quits", [](FrameworkConfig& c) { c.quitOnEscape = true; },
         {"down 10,20", "move 11,21", "up 12,22"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder app;
        c.set(app.options);
        Host host(app);
        ASSERT_EQ(host.Start(), 0);
        host.Step();
        const std::size_t mark = app.calls.size();
        plat::injectStylusDown(10, 20);
        plat::injectStylusMove(11, 21);
        plat::injectStylusUp(12, 22);
        // This move comes after the stylus has gone up, so only the row with hover moves expects
        // it.
        plat::injectStylusMove(13, 23);
        plat::injectKeyDown(VK_ESCAPE);
        plat::injectKeyUp(VK_ESCAPE);
        EXPECT_EQ(host.Step(), !c.quits);
        std::vector<std::string> input;
        for (const std::string& call : callsAfter(app, mark))
            if (call != "frame" && call != "redraw" && call != "paint") input.push_back(call);
        EXPECT_EQ(input, c.calls);
        EXPECT_EQ(app.capturedAtDown, c.captured);
        host.Finish();
    }
}

TEST_F(EdgeApplication, ACloseQuitsOnlyWhenTheGameAskedForIt) {
    for (bool quitOnClose : {true, false}) {
        Recorder app;
        app.options.quitOnClose = quitOnClose;
        Host host(app);
        ASSERT_EQ(host.Start(), 0);
        PostMessage(host.Window(), WM_CLOSE, 0, 0);
        // Step returns true while the loop should go on, so it is the opposite of the option.
        EXPECT_EQ(host.Step(), !quitOnClose);
        EXPECT_TRUE(IsWindow(host.Window())) << "the window stays until Finish";
        host.Finish();
    }
}

TEST_F(EdgeApplication, FramesPauseWhileInactiveAndALateGameCatchesUpOnlyWhenAsked) {
    Recorder paused;
    paused.options.pauseWhenInactive = true;
    Host host(paused);
    ASSERT_EQ(host.Start(), 0);
    host.Step();
    const int before = paused.frames;
    SendMessage(host.Window(), WM_ACTIVATE, WA_INACTIVE, 0);
    // Long enough for some thirty frames, so a missing pause could not go unnoticed.
    plat::TestClock::advance(1000);
    host.Step();
    EXPECT_EQ(paused.frames, before);
    EXPECT_EQ(host.MsUntilNextFrame(), INFINITE);
    SendMessage(host.Window(), WM_ACTIVATE, WA_ACTIVE, 0);
    host.Step();
    // The clock stands still between the two Steps, so the second would show any frame made up for
    // the pause.
    host.Step();
    EXPECT_EQ(paused.frames, before + 1) << "one frame on return, none made up for the pause";
    host.Finish();

    Recorder late;
    late.options.catchUpFrames = true;
    Host lateHost(late);
    ASSERT_EQ(lateHost.Start(), 0);
    lateHost.Step();
    plat::TestClock::advance(100);  // three frames late
    // At 100 ms the frames of 33, 66 and 100 are due on top of the first, which makes four. The
    // Steps beyond those needed show that no more follow.
    for (int i = 0; i < 5; ++i) lateHost.Step();
    EXPECT_EQ(late.frames, 4) << "the three missed frames come at once, then the rate holds";
    lateHost.Finish();
}

TEST_F(EdgeApplication, ASecondInstanceBringsTheFirstToTheFrontAndEnds) {
    testsupport::TempDeviceRoot root;  // the lookup asks the other programs of the device too
    Recorder first;
    first.options.singleInstance = true;
    Host firstHost(first);
    ASSERT_EQ(firstHost.Start(), 0);
    const HWND other = otherWindow();
    // Takes the front away from the first game, so that the check at the end can only pass if the
    // second start gave it back.
    SetForegroundWindow(other);

    Recorder second;
    second.options.singleInstance = true;
    Host secondHost(second);
    // Finding another instance is not an error, so Start still returns 0. The missing window and
    // the false from Step tell the caller that there is nothing to run.
    EXPECT_EQ(secondHost.Start(), 0);
    EXPECT_EQ(secondHost.Window(), nullptr);
    EXPECT_FALSE(secondHost.Step());
    secondHost.Finish();
    // The second game ends before OnInit, and so it gets no OnExit either.
    EXPECT_EQ(callsAfter(second, 0), (std::vector<std::string>{"framework", "display"}));
    EXPECT_EQ(GetForegroundWindow(), firstHost.Window());
    DestroyWindow(other);
    firstHost.Finish();
}

TEST_F(EdgeApplication, AFullScreenGameHidesTheShellsTitleBar) {
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "plain");
        const HWND other = otherWindow();
        SHFullScreen(other, SHFS_SHOWTASKBAR);  // the title bar, as another program shows it
        Recorder app;
        app.display.fullScreen = fullScreen;
        Host host(app);
        ASSERT_EQ(host.Start(), 0);
        host.Step();
        // The point lies where the title bar is, so the game's window is found there only when it
        // covers the bar.
        EXPECT_EQ(WindowFromPoint(POINT{1, 1}) == host.Window(), fullScreen);
        host.Finish();
        DestroyWindow(other);
    }
}
