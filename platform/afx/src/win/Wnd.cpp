// CWnd's binding to window handles and its message path: the handle map, the framework's window procedure,
// creation, subclassing, and the dispatch of a message to the maps (commands and notifications reflected to
// the child that sent them first).
#include "plat/AfxApp.h"
#include "plat/AfxDC.h"
#include "plat/AfxMenu.h"
#include "plat/AfxWnd.h"
#include "TempObjects.h"

#include <mutex>
#include <unordered_map>

namespace plat::afx {

template <>
void TempObjects<CWnd, HWND>::attachHandle(CWnd& wnd, HWND hwnd) { wnd.m_hWnd = hwnd; }
template <>
void TempObjects<CWnd, HWND>::detachHandle(CWnd& wnd) { wnd.m_hWnd = nullptr; }

}  // namespace plat::afx

namespace {

// Windows bound to an object, process-wide, so that any thread finds the object of a window.
class PermanentWindows {
public:
    CWnd* find(HWND hwnd) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : it->second;
    }
    bool add(HWND hwnd, CWnd* wnd) {
        std::lock_guard<std::mutex> g(m_lock);
        return m_windows.emplace(hwnd, wnd).second;
    }
    void remove(HWND hwnd) {
        std::lock_guard<std::mutex> g(m_lock);
        m_windows.erase(hwnd);
    }

private:
    std::mutex m_lock;
    std::unordered_map<HWND, CWnd*> m_windows;  // under m_lock
};

PermanentWindows& permanentWindows() {
    static PermanentWindows windows;
    return windows;
}

thread_local plat::afx::TempObjects<CWnd, HWND> tempWindows;
// The object whose window this thread is creating: the first message of the new window binds it.
thread_local CWnd* windowBeingCreated = nullptr;
// The message this thread's framework procedure is handling, for Default().
thread_local const MSG* currentMessage = nullptr;

LPCTSTR frameworkClassName() { return AfxRegisterWndClass(CS_DBLCLKS); }

}  // namespace

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd && windowBeingCreated) {
        wnd = windowBeingCreated;
        windowBeingCreated = nullptr;
        wnd->Attach(hwnd);
    }
    if (!wnd) return ::DefWindowProc(hwnd, message, wParam, lParam);

    MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    const MSG* outer = currentMessage;
    currentMessage = &msg;
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    currentMessage = outer;

    if (message == WM_NCDESTROY) {
        wnd->Detach();
        wnd->m_pfnSuper = nullptr;
        wnd->PostNcDestroy();
    }
    return result;
}

CWnd::~CWnd() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return hwnd ? permanentWindows().find(hwnd) : nullptr; }

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hwnd)) return wnd;
    return tempWindows.get(hwnd);
}

BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd || !permanentWindows().add(hwnd, this)) return FALSE;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd) permanentWindows().remove(hwnd);
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = frameworkClassName();
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    CREATESTRUCT cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth, y, x,
                    static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (m_hWnd || !PreCreateWindow(cs)) return FALSE;

    CWnd* outer = windowBeingCreated;
    windowBeingCreated = this;
    HWND hwnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                 cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    windowBeingCreated = outer;
    if (!hwnd) return FALSE;
    // A window of another procedure (a control class) joins the framework once it exists.
    if (m_hWnd != hwnd) return SubclassWindow(hwnd);
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, lpParam);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND hwnd = m_hWnd;
    const bool bound = FromHandlePermanent(hwnd) == this;
    const BOOL destroyed = ::DestroyWindow(hwnd);
    // A window destroyed without passing through the framework's procedure leaves its object bound. One that
    // did pass may have deleted its object (PostNcDestroy), which is then no longer bound and not touched.
    if (bound && FromHandlePermanent(hwnd) == this && m_hWnd == hwnd) Detach();
    return destroyed;
}

void CWnd::PostNcDestroy() {}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) return FALSE;
    PreSubclassWindow();
    auto previous = reinterpret_cast<WNDPROC>(::SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    m_pfnSuper = previous == &AfxWndProc ? nullptr : previous;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND item = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return item && SubclassWindow(item);
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) ::SetWindowLong(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    if (!currentMessage) return 0;
    return DefWindowProc(currentMessage->message, currentMessage->wParam, currentMessage->lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) return OnNotify(wParam, lParam, pResult);
    // An owner-drawn control draws itself when its object wants to.
    if (message == WM_DRAWITEM && lParam && ReflectChildNotify(message, wParam, lParam, pResult)) return TRUE;

    plat::afx::MsgCall call{message, wParam, lParam};
    if (!DispatchToMap(call, 0)) return FALSE;
    *pResult = call.result;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control) {
        LRESULT ignored = 0;
        if (ReflectChildNotify(WM_COMMAND, wParam, lParam, &ignored)) return TRUE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (ReflectChildNotify(WM_NOTIFY, 0, lParam, pResult)) return TRUE;
    AFX_NOTIFY notify{pResult, header};
    return OnCmdMsg(static_cast<UINT>(header->idFrom), static_cast<int>(MAKELONG(header->code, WM_NOTIFY)), &notify,
                    nullptr);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    HWND child = reinterpret_cast<HWND>(lParam);
    if (message == WM_NOTIFY) child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
    if (message == WM_DRAWITEM) child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
    CWnd* childWnd = FromHandlePermanent(child);
    return childWnd && childWnd->OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    plat::afx::MsgCall call{WM_REFLECT_BASE + message, wParam, lParam};
    const UINT code = message == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lParam)->code : HIWORD(wParam);
    if (!DispatchToMap(call, static_cast<WORD>(code))) return FALSE;
    *pResult = call.result;
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    for (HWND hwnd = pMsg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        if (CWnd* wnd = FromHandlePermanent(hwnd); wnd && wnd->PreTranslateMessage(pMsg)) return TRUE;
        if (hwnd == hWndStop) break;
    }
    return FALSE;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY noEntries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, noEntries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

void plat::afx::deleteTempWindows() { tempWindows.clear(); }
