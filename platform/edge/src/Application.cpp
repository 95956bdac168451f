// The kit's window and loop: window messages become the application's callbacks, and frames come at the locked
// rate on the layer's clock (so a test clock drives them too).
#include "plat/edge/Application.h"

#include "plat/Gui.h"
#include "plat/Icons.h"
#include "plat/Ipc.h"
#include "plat/KernelObject.h"
#include "plat/Module.h"
#include "plat/Resources.h"
#include "plat/Shell.h"
#include "plat/TerminationSignal.h"
#include "plat/Tick.h"
#include "plat/gfx/Screen.h"

namespace plat::edge {
namespace {

constexpr LPCWSTR kWindowClass = u"GameKitWindow";

Host* hostOf(HWND hwnd) {
    return reinterpret_cast<Host*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

LRESULT dispatchToApplication(Host& host, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Application& app = host.App();
    const FrameworkConfig& options = host.Framework();
    // The stylus lands on the screen's pixels; the game counts in its display's.
    const POINT at = host.GetDisplay().ToDisplay(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const int x = at.x, y = at.y;
    switch (message) {
    case WM_LBUTTONDOWN:
        if (options.captureStylus) SetCapture(hwnd);
        app.OnStylusDown(x, y);
        return 0;
    case WM_MOUSEMOVE:
        if ((wParam & MK_LBUTTON) ? options.stylusMoves : options.stylusHover) app.OnStylusMove(x, y);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd) ReleaseCapture();
        app.OnStylusUp(x, y);
        return 0;
    case WM_KEYDOWN:
        if (options.quitOnEscape && wParam == VK_ESCAPE) app.Quit();
        else app.OnKeyDown(int(wParam), kDeviceKeys);
        return 0;
    case WM_KEYUP:
        if (options.keyUps) app.OnKeyUp(int(wParam), kDeviceKeys);
        return 0;
    case WM_CLOSE:
        // The window stays; without the option the game decides what a close means.
        if (options.quitOnClose) app.Quit();
        app.OnWindowMessage(message, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        host.SetActive(LOWORD(wParam) != WA_INACTIVE);
        if (LOWORD(wParam) == WA_INACTIVE) app.OnSuspend();
        else app.OnResume();
        break;
    case WM_SIZE: {
        // The screen turned under the game: the game keeps its display and the frame it drew, shown within the
        // window's new shape, before the game hears of it. The shape is the window's own, whatever the message says.
        RECT client{};
        GetClientRect(hwnd, &client);
        if (host.GetDisplay().FitInto(client.right, client.bottom)) host.GetDisplay().Flip();
        break;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        if (options.flipOnPaint) host.GetDisplay().Flip();
        app.OnRedraw();
        app.OnWindowMessage(message, wParam, lParam);
        return 0;
    }
    default:
        break;
    }
    app.OnWindowMessage(message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK kitWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Host* host = hostOf(hwnd);
    if (message == instanceQuestion()) return answerInstanceQuestion(hwnd, !host || host->Ending());
    if (!host || !host->Window()) return DefWindowProc(hwnd, message, wParam, lParam);
    return dispatchToApplication(*host, hwnd, message, wParam, lParam);
}

void registerWindowClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = kitWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClass(&wc);  // a second host in the process finds it registered already
}

// The enlargement: the screen is the display's size times a whole factor in both directions, or 1.
int enlargement(const gfx::ScreenMode& screen, const DisplayConfig& config) {
    const int w = config.width, h = config.height;
    if (!config.enlarge || w <= 0 || h <= 0 || screen.width % w != 0 || screen.height % h != 0) return 1;
    const int factor = screen.width / w;
    return factor > 1 && factor == screen.height / h ? factor : 1;
}

// The lock's file name: the game's title, letters and digits only.
std::string instanceName(const wstring& title) {
    std::string name = "game.";
    for (char16_t c : title)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) name += char(c);
        else name += '_';
    return name;
}

}  // namespace

const KeyMap kDeviceKeys{VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_SPACE};

Host::~Host() {
    if (m_window) DestroyWindow(m_window);
}

int Host::Start() {
    m_gameThread.store(GetCurrentThreadId());
    if (int rc = m_app.OnFrameworkConfig(m_framework); rc != 0) return rc;
    if (m_framework.maxFrameRate != 0 && m_framework.maxFrameRate < kMinFrameRate) return -1;
    if (int rc = m_app.OnDisplayConfig(m_displayConfig); rc != 0) return rc;
    if (m_framework.singleInstance) {
        m_instance = std::make_unique<SingleInstance>(instanceName(m_displayConfig.title));
        const wstring title = m_displayConfig.title;
        switch (m_instance->claim([&title] { return FindWindow(kWindowClass, title.c_str()); })) {
            case InstanceClaim::Ours: break;
            case InstanceClaim::ShownRunning:
                m_instance.reset();
                m_app.Quit();
                return 0;
            case InstanceClaim::RunningUnreachable:
                m_instance.reset();
                m_app.Quit();
                return -1;
        }
    }
    if (int rc = m_app.OnInit(); rc != 0) return rc;
    m_started = true;

    const gfx::ScreenMode screen = gfx::screenMode();
    registerWindowClass();
    HWND window = CreateWindowEx(0, kWindowClass, m_displayConfig.title.c_str(), WS_POPUP, 0, 0, screen.width,
                                 screen.height, nullptr, nullptr, nullptr, nullptr);
    if (!window) return -1;
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_window = window;
    m_wakeWindow.store(window);
    m_app.m_window = window;
    // The class is the kit's, shared by every game of the process; the icon is this game's.
    if (m_displayConfig.icon)
        SetClassLong(window, GCL_HICON,
                     reinterpret_cast<LONG_PTR>(LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(m_displayConfig.icon))));
    if (!openDisplay()) return -1;
    ShowWindow(window, SW_SHOW);
    SetActiveWindow(window);
    SetFocus(window);
    if (m_displayConfig.fullScreen) SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    if (int rc = m_app.OnDisplayReady(m_display); rc != 0) return rc;
    m_frameAnchor = tickCount64();
    m_framesSinceAnchor = 0;
    return 0;
}

// The display is the device's screen, or the size the game asked for when the screen is a whole multiple of it;
// otherwise the game checks what it got. It keeps that size when the screen turns later.
bool Host::openDisplay() {
    const gfx::ScreenMode screen = gfx::screenMode();
    const int scale = enlargement(screen, m_displayConfig);
    return m_display.Open(m_window, screen.width / scale, screen.height / scale, scale);
}

void Host::SetActive(bool active) {
    // Frames start counting afresh when the game comes back, so none are made up for the pause.
    if (active && !m_active) {
        m_frameAnchor = tickCount64();
        m_framesSinceAnchor = 0;
    }
    m_active = active;
}

DWORD Host::MsUntilNextFrame() const {
    if (!m_framework.frames || (m_framework.pauseWhenInactive && !m_active)) return INFINITE;
    if (m_framework.maxFrameRate <= 0) return 0;
    const std::uint64_t due = m_frameAnchor + m_framesSinceAnchor * 1000 / std::uint64_t(m_framework.maxFrameRate);
    const std::uint64_t now = tickCount64();
    return now >= due ? 0 : DWORD(due - now);
}

void Host::RequestTermination() {
    m_terminationRequested.store(true);
    // The loop may be waiting for input: a message wakes it.
    if (HWND window = m_wakeWindow.load()) PostMessage(window, WM_NULL, 0, 0);
    // A modal loop the game waits in (a message box at start-up) ends on a quit, and passes it on.
    if (const DWORD thread = m_gameThread.load()) PostThreadMessage(thread, WM_QUIT, 0, 0);
}

bool Host::Step() {
    MSG msg;
    while (!m_app.QuitRequested() && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // After the queue is empty: the request is set before its wake-up message is posted, so a wake-up taken in
    // the loop above still finds it here.
    if (m_terminationRequested.load()) m_app.Quit();
    if (m_app.QuitRequested()) return false;
    if (MsUntilNextFrame() > 0) return true;
    m_app.OnNextFrame(m_display);
    ++m_framesSinceAnchor;
    // Unless asked to catch up, a game that fell more than a frame behind starts counting afresh.
    if (!m_framework.catchUpFrames && m_framework.maxFrameRate > 0 && MsUntilNextFrame() == 0) {
        m_frameAnchor = tickCount64();
        m_framesSinceAnchor = 1;
    }
    return !m_app.QuitRequested();
}

void Host::Finish() {
    if (m_started) m_app.OnExit();
    m_started = false;
    m_wakeWindow.store(nullptr);
    m_display.Close();
    if (m_window) DestroyWindow(m_window);
    m_window = nullptr;
    m_app.m_window = nullptr;
    m_instance.reset();  // a start waiting meanwhile takes over once the game has saved what it keeps
}

int Host::Run() {
    const TerminationSignal termination([this] { RequestTermination(); });
    const int rc = Start();
    if (rc == 0) {
        while (Step()) MsgWaitForMultipleObjects(0, nullptr, FALSE, MsUntilNextFrame(), QS_ALLINPUT);
    }
    Finish();
    return rc;
}

}  // namespace plat::edge
