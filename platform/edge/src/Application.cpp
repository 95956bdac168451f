// The kit's window and loop: window messages become the application's callbacks, and frames come at the locked
// rate on the layer's clock (so a test clock drives them too).
#include "plat/edge/Application.h"

#include "plat/Gui.h"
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
    // The stylus lands on the screen's pixels; the game counts in its display's.
    const int scale = host.GetDisplay().Scale();
    const int x = GET_X_LPARAM(lParam) / scale, y = GET_Y_LPARAM(lParam) / scale;
    switch (message) {
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        app.OnStylusDown(x, y);
        return 0;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON) app.OnStylusMove(x, y);
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        app.OnStylusUp(x, y);
        return 0;
    case WM_KEYDOWN:
        app.OnKeyDown(int(wParam), kDeviceKeys);
        return 0;
    case WM_KEYUP:
        app.OnKeyUp(int(wParam), kDeviceKeys);
        return 0;
    case WM_CLOSE:
        app.Quit();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) app.OnSuspend();
        else app.OnResume();
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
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
    if (!host || !host->Window()) return DefWindowProc(hwnd, message, wParam, lParam);
    return dispatchToApplication(*host, hwnd, message, wParam, lParam);
}

void registerWindowClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = kitWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClass(&wc);  // a second host in the process finds it registered already
}

}  // namespace

const KeyMap kDeviceKeys{VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_SPACE};

Host::~Host() {
    if (m_window) DestroyWindow(m_window);
}

int Host::Start() {
    if (int rc = m_app.OnFrameworkConfig(m_framework); rc != 0) return rc;
    if (m_framework.maxFrameRate != 0 && m_framework.maxFrameRate < kMinFrameRate) return -1;
    if (int rc = m_app.OnDisplayConfig(m_displayConfig); rc != 0) return rc;
    if (int rc = m_app.OnInit(); rc != 0) return rc;
    m_started = true;

    // The display is the device's screen, or the size the game asked for when the screen is a whole multiple of
    // it (then shown enlarged); otherwise the game checks what it got.
    const gfx::ScreenMode screen = gfx::screenMode();
    const int cfgW = m_displayConfig.width, cfgH = m_displayConfig.height;
    const int scale = cfgW > 0 && cfgH > 0 && screen.width % cfgW == 0 && screen.height % cfgH == 0 &&
                              screen.width / cfgW == screen.height / cfgH && screen.width / cfgW > 1
                          ? screen.width / cfgW
                          : 1;
    registerWindowClass();
    HWND window = CreateWindowEx(0, kWindowClass, m_displayConfig.title.c_str(), WS_POPUP, 0, 0, screen.width,
                                 screen.height, nullptr, nullptr, nullptr, nullptr);
    if (!window) return -1;
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_window = window;
    m_app.m_window = window;
    if (!m_display.Open(window, screen.width / scale, screen.height / scale, scale)) return -1;
    ShowWindow(window, SW_SHOW);
    SetActiveWindow(window);
    SetFocus(window);
    if (int rc = m_app.OnDisplayReady(m_display); rc != 0) return rc;
    m_frameAnchor = tickCount64();
    m_framesSinceAnchor = 0;
    return 0;
}

DWORD Host::MsUntilNextFrame() const {
    if (m_framework.maxFrameRate <= 0) return 0;
    const std::uint64_t due = m_frameAnchor + m_framesSinceAnchor * 1000 / std::uint64_t(m_framework.maxFrameRate);
    const std::uint64_t now = tickCount64();
    return now >= due ? 0 : DWORD(due - now);
}

bool Host::Step() {
    MSG msg;
    while (!m_app.QuitRequested() && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    if (m_app.QuitRequested()) return false;
    if (MsUntilNextFrame() > 0) return true;
    m_app.OnNextFrame(m_display);
    ++m_framesSinceAnchor;
    // A game that fell more than a frame behind starts counting afresh instead of racing to catch up.
    if (m_framework.maxFrameRate > 0 && MsUntilNextFrame() == 0) {
        m_frameAnchor = tickCount64();
        m_framesSinceAnchor = 1;
    }
    return !m_app.QuitRequested();
}

void Host::Finish() {
    if (m_started) m_app.OnExit();
    m_started = false;
    m_display.Close();
    if (m_window) DestroyWindow(m_window);
    m_window = nullptr;
    m_app.m_window = nullptr;
}

int Host::Run() {
    const int rc = Start();
    if (rc == 0) {
        while (Step()) MsgWaitForMultipleObjects(0, nullptr, FALSE, MsUntilNextFrame(), QS_ALLINPUT);
    }
    Finish();
    return rc;
}

}  // namespace plat::edge
