// The Today item's object and window: class registration, creation, the message table and the two memory
// surfaces the item paints through (the Today screen's watermark below, the element tree above).
#include "tessera/TodayItem.h"

#include "plat/Messages.h"
#include "plat/Paint.h"
#include "plat/Resources.h"

namespace {

// The number of the registered message "SH_UIMETRIC_CHANGE".
const UINT g_uiMetricChange = RegisterWindowMessageW(u"SH_UIMETRIC_CHANGE");

}  // namespace

// A class of this name that is still registered would make RegisterClassW fail, so any earlier
// registration goes first. Both calls load the name through m_module, which the initializer has
// already set.
CTodayItem::CTodayItem(HINSTANCE module) : m_module(module) {
    UnregisterClassW(ClassName().c_str(), m_module);
    RegisterTodayItemClass();
}

// The order matters: the window is cut off from the item first, so messages sent while the panel
// goes find null user data and never reach a half-destroyed object.
CTodayItem::~CTodayItem() {
    // A window that outlives its item sends its last messages to the default handling.
    if (m_window && IsWindow(m_window)) SetWindowLongW(m_window, GWL_USERDATA, 0);
    m_panel.reset();
    UnregisterClassW(ClassName().c_str(), m_module);
}

// The zeroed buffer makes a missing string resource come out as an empty name. A name of more than
// 63 characters is cut, as LoadStringW keeps one place for the terminator.
plat::wstring CTodayItem::ClassName() const {
    WCHAR name[64] = {};
    LoadStringW(m_module, IDS_CLASS_NAME, name, 64);
    return name;
}

BOOL CTodayItem::RegisterTodayItemClass() {
    // The class structure only points at this string, so it has to live until RegisterClassW
    // returns.
    const plat::wstring name = ClassName();
    WNDCLASS wc{};
    wc.style = 0;
    wc.lpfnWndProc = TodayItemWndProc;
    wc.hInstance = m_module;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name.c_str();
    return RegisterClassW(&wc) != 0;
}

// The parameter must be the CTodayItem itself, as the window procedure stores it as the window's
// owner. The class name is loaded from the instance given here, so that module needs the same
// string the constructor registered.
HWND CTodayItem::Create(LPCWSTR title, DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                        HINSTANCE instance, LPVOID parameter) {
    m_module = instance;
    CreateWindowExW(WS_EX_TOPMOST, ClassName().c_str(), title, style, x, y, width, height, parent, menu, instance,
                    parameter);
    // The window handle arrives through OnCreate, which runs inside CreateWindowExW, so the call's
    // own result is not needed.
    return m_window;
}

LRESULT TodayItemWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent before WM_CREATE find no item and get the default handling. Storing the
    // pointer before the lookup below lets WM_CREATE itself reach the item.
    if (message == WM_CREATE) {
        auto* item = static_cast<CTodayItem*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
        SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(item));
    }
    auto* item = reinterpret_cast<CTodayItem*>(GetWindowLongW(hwnd, GWL_USERDATA));
    return item ? item->OnMessage(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CTodayItem::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers can run a message loop of their own, so this function is re-entered and the counter
    // holds the depth. If WM_LBUTTONUP (depth 1) opens a question and WM_DESTROY arrives inside it
    // (depth 2), OnDestroy only sets m_panelToGo; the panel is released when the outer call brings
    // the depth back to 0. The item must outlive the outermost call, which still reads its members
    // after Handle.
    ++m_handling;
    const LRESULT result = Handle(hwnd, message, wParam, lParam);
    if (--m_handling == 0 && m_panelToGo) ReleasePanel();
    return result;
}

LRESULT CTodayItem::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The number of a registered message is known only at run time, so it cannot be a case label
    // below.
    if (message == g_uiMetricChange) {
        if (m_view) m_view->OnUIMetricChange(wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Cases that break also go on to DefWindowProcW; those that return keep the message from it.
    switch (message) {
        case WM_CREATE: OnCreate(hwnd); break;
        case WM_DESTROY: OnDestroy(); break;
        case WM_SIZE: OnSize(lParam); break;
        case WM_PAINT: OnPaint(hwnd); break;
        case WM_ERASEBKGND: return OnEraseBackground(hwnd);
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: OnInput(message, wParam, lParam); break;
        case WM_DBNOTIFICATION:
            if (m_panel) m_panel->OnDbNotification(wParam, lParam);
            break;
        case WM_TIMER:
            if (m_panel) m_panel->OnTimer(wParam);
            break;
        case WM_TODAYCUSTOM_CLEARCACHE:
        case WM_TODAYCUSTOM_USERNAVIGATION: return 0;
        case WM_TODAYCUSTOM_QUERYREFRESHCACHE:
            if (m_view) return m_view->QueryRefreshCache(wParam, reinterpret_cast<TODAYLISTITEM*>(lParam));
            break;
        case WM_TODAYCUSTOM_RECEIVEDSELECTION:
            if (m_view) return m_view->OnReceivedSelection(UINT(wParam), lParam) ? 1 : 0;
            break;
        case WM_TODAYCUSTOM_LOSTSELECTION:
            if (m_view) return m_view->OnLostSelection(wParam, lParam);
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The element tree is read and changed under the element lock, as the worker threads change it; what the input
// asked for that waits for the user (the tap-and-hold menu, a question, a program start) runs after the lock is
// let go.
void CTodayItem::OnInput(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_view) return;
    // The coordinates are read as signed values, since a position left of or above the client area
    // is negative. For key messages x and y mean nothing and are not used.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    {
        auto lock = m_view->LockElements();
        switch (message) {
            case WM_KEYDOWN: DispatchKeyDown(m_view, UINT(wParam), 0, lParam); break;
            case WM_KEYUP: DispatchKeyUp(m_view, UINT(wParam), 0, lParam); break;
            case WM_MOUSEMOVE: DispatchStylusMove(m_view, x, y); break;
            case WM_LBUTTONDOWN: DispatchStylusDown(m_view, x, y); break;
            case WM_LBUTTONUP: DispatchStylusUp(m_view, x, y); break;
            default: break;
        }
    }
    m_view->RunPendingInput();
}

RECT CTodayItem::ClientRect() const {
    RECT client{0, 0, 0, 0};
    if (m_window) GetClientRect(m_window, &client);
    return client;
}

// Overwrites the handles in the surface, so a surface already in use must go through
// ReleaseSurface first.
void CTodayItem::MakeSurface(Surface& surface, int width, int height) {
    HDC screen = GetDC(nullptr);
    surface.dc = CreateCompatibleDC(screen);
    // Made to match the screen and not surface.dc: a new memory DC holds a one-pixel monochrome
    // bitmap, and a bitmap made to match it would be monochrome too.
    surface.bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    surface.previous = SelectObject(surface.dc, surface.bitmap);
}

// A bitmap cannot be deleted while it is selected into a DC, so the previous one is put back
// first. Clearing the structure at the end makes a second release do nothing.
void CTodayItem::ReleaseSurface(Surface& surface) {
    if (surface.dc) {
        SelectObject(surface.dc, surface.previous);
        DeleteDC(surface.dc);
    }
    if (surface.bitmap) DeleteObject(surface.bitmap);
    surface = Surface{};
}

void CTodayItem::OnCreate(HWND hwnd) {
    // Set before all else, as ClientRect below reads it.
    m_window = hwnd;
    // GDI answers a size of 0 by 0 with a one-pixel bitmap, so both surfaces hold valid handles
    // until OnSize makes them at the real size.
    MakeSurface(m_background, 0, 0);
    MakeSurface(m_work, 0, 0);
    const RECT client = ClientRect();
    m_panel = std::make_unique<CTodayPanel>();
    // The panel needs its window before Init, which may show a message box owned by it.
    m_panel->m_window = hwnd;
    m_panel->Init(nullptr, &client);
    MakeMainPanelCurrent();
}

// Does its work only while m_mainPanelNotCurrent is set. m_view merely borrows the panel that
// m_panel owns, so it must be cleared before the panel is released, as OnDestroy does.
void CTodayItem::MakeMainPanelCurrent() {
    if (!m_mainPanelNotCurrent) return;
    m_mainPanelNotCurrent = false;
    const RECT client = ClientRect();
    if (!m_panel) {
        m_panel = std::make_unique<CTodayPanel>();
        m_panel->m_window = m_window;
        m_panel->Init(nullptr, &client);
    }
    m_view = m_panel.get();
    auto lock = m_view->LockElements();
    m_view->SetSize(client.right - client.left, client.bottom - client.top, true);
}

void CTodayItem::OnDestroy() {
    if (m_window) SetFocus(GetParent(GetParent(m_window)));
    ReleaseSurface(m_background);
    ReleaseSurface(m_work);
    // Nothing after this reaches the panel; while a handler that called into it is still running (the destruction
    // came from inside its menu or question), the panel stays until that handler has returned.
    m_view = nullptr;
    // The count includes WM_DESTROY itself, so 1 means no other handler is waiting further out.
    if (m_handling > 1) m_panelToGo = true;
    else ReleasePanel();
}

void CTodayItem::ReleasePanel() {
    m_panelToGo = false;
    if (!m_panel) return;
    m_panel->Destroy();
    m_panel.reset();
}

void CTodayItem::OnSize(LPARAM lParam) {
    const RECT client = ClientRect();
    ReleaseSurface(m_background);
    ReleaseSurface(m_work);
    MakeSurface(m_background, client.right - client.left, client.bottom - client.top);
    MakeSurface(m_work, client.right - client.left, client.bottom - client.top);
    if (m_view) {
        auto lock = m_view->LockElements();
        m_view->SetSize(LOWORD(lParam), HIWORD(lParam), true);
    }
}

// Painting goes in layers: the watermark is copied to the work surface, the elements are drawn
// over it, and the result reaches the window in one copy, which avoids flicker. The elements never
// touch m_background, so the next paint can start from the plain watermark again.
void CTodayItem::OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    // BeginPaint sends WM_ERASEBKGND when the background is due for erasing, so OnEraseBackground
    // fills m_background before the first copy below.
    HDC dc = BeginPaint(hwnd, &ps);
    const RECT& r = ps.rcPaint;
    const int width = r.right - r.left, height = r.bottom - r.top;
    BitBlt(m_work.dc, r.left, r.top, width, height, m_background.dc, r.left, r.top, SRCCOPY);
    if (m_view) {
        auto lock = m_view->LockElements();
        m_view->Paint(m_work.dc, 0, 0, r);
    }
    BitBlt(dc, r.left, r.top, width, height, m_work.dc, r.left, r.top, SRCCOPY);
    EndPaint(hwnd, &ps);
}

// The parent draws the watermark into m_background and not into the window. SendMessage returns
// only after the parent is done, so the structure can live on the stack. The result 1 says that
// the background is handled, which keeps the class's white brush from being used.
LRESULT CTodayItem::OnEraseBackground(HWND hwnd) {
    TODAYDRAWWATERMARKINFO info{m_background.dc, ClientRect(), hwnd};
    SendMessage(GetParent(hwnd), TODAYM_DRAWWATERMARK, 0, reinterpret_cast<LPARAM>(&info));
    return 1;
}
