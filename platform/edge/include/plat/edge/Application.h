// The game kit's application: the game derives from Application and the kit calls it back, always on the thread
// of its one window: configuration, start-up, input, frames, suspend and resume, and exit.
//
// A Host owns that window and the display. Run() is the whole life; Start(), Step() and Finish() are the same
// life cut into parts, so a test can drive it by injected input and the layer's test clock.
#pragma once

#include "plat/edge/Display.h"
#include "plat/GuiTypes.h"
#include "plat/SingleInstance.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::edge {

// The lowest frame-rate lock the kit accepts.
inline constexpr int kMinFrameRate = 5;

// The kit's framework options. Each default is the kit's plain behaviour; a game sets the ones it wants.
struct FrameworkConfig {
    int maxFrameRate = 30;            // frames a second; 0: no lock (a frame whenever the queue is empty)
    bool frames = true;               // false: no frames at all, for a game that draws from its other callbacks;
                                      // the loop then sleeps until a message comes
    bool singleInstance = false;      // a second start brings the running game to the front and ends at once
    bool pauseWhenInactive = false;   // no frames while another window is in front
    bool captureStylus = true;        // the window keeps the stylus from down to up, even off its edge
    bool stylusMoves = true;          // moves with the stylus down reach OnStylusMove
    bool stylusHover = false;         // moves with the stylus up (a desktop's mouse) reach it too
    bool keyUps = true;               // releases reach OnKeyUp
    bool quitOnClose = true;          // WM_CLOSE ends the loop
    bool quitOnEscape = false;        // the Escape key ends the loop
    bool flipOnPaint = false;         // a paint of the window shows the back buffer again before OnRedraw
    bool catchUpFrames = false;       // after a late frame the next ones come at once until the count is made up
};

struct DisplayConfig {
    std::u16string title;
    int icon = 0;  // the program's icon resource, given to the window; 0: none
    int width = 240;
    int height = 320;
    bool fullScreen = false;  // the shell's title bar and input panel button are hidden while the game runs
    bool enlarge = true;      // on a screen a whole multiple of the display, the display is shown enlarged
};

// The device's key codes for the keys a game reads.
struct KeyMap {
    int up, down, left, right;
    int select;   // the action key
    int confirm;  // a second confirming key
};
extern const KeyMap kDeviceKeys;

class Application {
public:
    virtual ~Application() = default;

    virtual int OnFrameworkConfig(FrameworkConfig&) { return 0; }
    virtual int OnDisplayConfig(DisplayConfig&) { return 0; }
    // Non-zero from OnInit or OnDisplayReady ends the program.
    virtual int OnInit() { return 0; }
    virtual int OnSuspend() { return 0; }
    virtual int OnResume() { return 0; }
    virtual int OnDisplayReady(Display&) { return 0; }
    virtual void OnExit() {}
    virtual void OnKeyDown(int, const KeyMap&) {}
    virtual void OnKeyUp(int, const KeyMap&) {}
    virtual void OnStylusUp(int, int) {}
    virtual void OnStylusDown(int, int) {}
    virtual void OnStylusMove(int, int) {}
    // Every message of the window that is not input, after the kit has acted on it (activation, paint, timers).
    virtual void OnWindowMessage(UINT, WPARAM, LPARAM) {}
    // Once a frame, at the locked rate.
    virtual void OnNextFrame(Display&) {}
    // The window needs its picture again (it was covered or is shown anew).
    virtual void OnRedraw() {}

    // Ends the loop after the current callback.
    void Quit() { m_quitRequested = true; }
    bool QuitRequested() const { return m_quitRequested; }
    // The kit's window, from before OnDisplayReady to after OnExit (timers and message boxes belong to it).
    HWND Window() const { return m_window; }

private:
    friend class Host;
    bool m_quitRequested = false;
    HWND m_window = nullptr;
};

class Host {
public:
    explicit Host(Application& app) : m_app(app) {}
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The configurations, OnInit, the window and display, OnDisplayReady; non-zero when start-up stopped. A second
    // instance of a single-instance game brings the first to the front and quits at once (0, no window); while the
    // first ends, it waits and starts in its place; -1 when the first holds the game but does not answer.
    int Start();
    // Dispatches what the queue holds and runs the frame if one is due; false once the application quit.
    bool Step();
    // Milliseconds until the next frame is due (0: due now; INFINITE while frames pause).
    DWORD MsUntilNextFrame() const;
    // OnExit, then the window goes.
    void Finish();
    // Start, Step until quit (waiting for input or the next frame between steps), Finish; the exit code. An end
    // signal (SIGTERM, SIGINT, SIGHUP) on the way ends the loop as the game's own quit does, so the game still gets
    // its OnExit.
    int Run();
    // From any thread: the loop ends at its next step, as after the game's Quit(); a message box or dialog the game
    // waits on meanwhile ends at once.
    void RequestTermination();

    HWND Window() const { return m_window; }
    Display& GetDisplay() { return m_display; }
    Application& App() { return m_app; }
    const FrameworkConfig& Framework() const { return m_framework; }
    // Whether the window is in front, as WM_ACTIVATE last said.
    void SetActive(bool active);
    // Quitting, or not started: a second start waits for this one to end.
    bool Ending() const { return !m_started || m_app.QuitRequested() || m_terminationRequested.load(); }

private:
    // Opens the display at the screen's shape, at start-up. A screen turned later shows the same display within
    // its new shape (the window's WM_SIZE, which the game then gets through OnWindowMessage).
    bool openDisplay();

    Application& m_app;
    FrameworkConfig m_framework;
    DisplayConfig m_displayConfig;
    Display m_display;
    HWND m_window = nullptr;
    std::atomic<HWND> m_wakeWindow{nullptr};  // m_window for other threads, from Start to Finish
    std::atomic<bool> m_terminationRequested{false};
    // A single-instance game's claim, from Start until its OnExit is done.
    std::unique_ptr<SingleInstance> m_instance;
    std::atomic<DWORD> m_gameThread{0};  // the thread Start ran on, whose modal loops a termination ends
    bool m_started = false;
    bool m_active = true;
    std::uint64_t m_frameAnchor = 0;  // the tick the frame count starts from
    std::uint64_t m_framesSinceAnchor = 0;
};

}  // namespace plat::edge
