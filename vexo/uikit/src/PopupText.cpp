// The shared tip window.
#include "PopupText.h"

#include "plat/AfxApp.h"
#include "plat/Input.h"
#include "plat/Strings.h"

#include <string>

// Shows a one-line tip in a topmost popup window and hides it once the pointer is found over a
// foreign window or a mouse button goes down on the tip. Create makes the window without a size;
// WM_SETTEXT measures the text and sizes the window, so the text belongs before the showing.
// ShowDelayed runs a one-shot timer for the appearance and a repeating one that watches the
// pointer, and Cancel stops both.
int g_TipDelay = 200;
CPopupText g_PopupText;

// The window classes keep no run-time records of their own; the record hangs below the object root.
IMPLEMENT_DYNAMIC(CPopupText, CObject)

BEGIN_MESSAGE_MAP(CPopupText, CWnd)
    ON_MESSAGE(WM_SETTEXT, &CPopupText::OnSetText)
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, &ThisClass::OnRButtonDown)
    AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, &ThisClass::OnMButtonDown)
END_MESSAGE_MAP()

namespace {

std::u16string windowText(HWND hwnd) {
    // The length leaves out the terminator, so the read below allows one character more, which
    // lands on the string's own closing null.
    std::u16string text(static_cast<size_t>(::GetWindowTextLength(hwnd)), u'\0');
    ::GetWindowText(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    return text;
}

}  // namespace

CPopupText::CPopupText() {
    // The tip keeps one small size on every screen.
    LOGFONT lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpyn(lf.lfFaceName, u"Tahoma", LF_FACESIZE);
    m_font.CreateFontIndirect(&lf);
}

BOOL CPopupText::PreCreateWindow(CREATESTRUCT& cs) {
    static const LPCTSTR className = AfxRegisterWndClass(0);
    cs.lpszClass = className;
    cs.style |= WS_POPUP | WS_BORDER;
    cs.dwExStyle |= WS_EX_TOOLWINDOW;
    return className != nullptr;
}

// Style and parent are stored because later messages need them: OnSetText takes the justification
// from m_style, and OnTimer compares the window under the pointer with m_parent.
BOOL CPopupText::Create(int x, int y, CWnd* parent, DWORD style, UINT id) {
    m_style = style;
    m_parent = parent ? parent->GetSafeHwnd() : nullptr;
    return CreateEx(WS_EX_TOPMOST, nullptr, nullptr, WS_POPUP | WS_VISIBLE, x, y, 0, 0,
                    parent ? parent->GetSafeHwnd() : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

LRESULT CPopupText::OnSetText(WPARAM, LPARAM lParam) {
    const auto* text = reinterpret_cast<LPCTSTR>(lParam);
    CRect measured;
    {
        CClientDC dc(this);
        HGDIOBJ oldFont = ::SelectObject(dc, m_font.GetSafeHandle());
        ::DrawText(dc, text ? text : u"", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
        ::SelectObject(dc, oldFont);
    }
    const int width = measured.Width() + 2 * m_margins.cx;
    const int height = measured.Height() + 2 * m_margins.cy;
    CRect window;
    GetWindowRect(&window);
    // Right-justified tips keep their right edge while the width changes: with the edge at 300 and
    // a new width of 80, left becomes 220.
    const int left = (m_style & PTS_JUSTIFYRIGHT) ? window.right - width : window.left;
    ::SetWindowPos(m_hWnd, nullptr, left, window.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The default handling stores the text, which OnPaint later reads back from the window.
    return Default();
}

void CPopupText::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_INFOBK));
    HGDIOBJ oldFont = ::SelectObject(dc, m_font.GetSafeHandle());
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    const std::u16string text = windowText(m_hWnd);
    ::DrawText(dc, text.c_str(), -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    ::SelectObject(dc, oldFont);
}

// SW_SHOWNA leaves the activation where it is, and UpdateWindow paints at once instead of waiting
// for the message queue.
void CPopupText::showNow() {
    ShowWindow(SW_SHOWNA);
    Invalidate();
    UpdateWindow();
}

// Polling starts together with the delay, so a pointer that leaves early also cancels a tip not
// yet shown.
void CPopupText::ShowDelayed(UINT milliseconds) {
    if (m_pollTimer) KillTimer(m_pollTimer);
    m_pollTimer = SetTimer(POLL_TIMER, POLL_INTERVAL);
    m_pointerLeft = false;
    if (milliseconds == 0) showNow();
    else m_showTimer = SetTimer(SHOW_TIMER, milliseconds);
}

void CPopupText::Cancel() {
    if (m_showTimer) {
        KillTimer(m_showTimer);
        m_showTimer = 0;
    }
    if (m_pollTimer) {
        KillTimer(m_pollTimer);
        m_pollTimer = 0;
    }
    ShowWindow(SW_HIDE);
}

void CPopupText::OnTimer(UINT_PTR nIDEvent) {
    Default();
    if (nIDEvent == SHOW_TIMER) {
        showNow();
        // Window timers repeat, so this one is stopped after its first tick.
        KillTimer(SHOW_TIMER);
        m_showTimer = 0;
    } else if (nIDEvent == POLL_TIMER) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        const HWND under = ::WindowFromPoint(cursor);
        // The window system makes a tip's top-level window its owner; the tip belongs to the window it was given.
        if (under && under != m_hWnd && under != m_parent) {
            m_pointerLeft = true;
            Cancel();
        }
    }
}

void CPopupText::OnLButtonDown(UINT, CPoint) {
    Cancel();
    Default();
}

void CPopupText::OnRButtonDown(UINT, CPoint) {
    Cancel();
    Default();
}

void CPopupText::OnMButtonDown(UINT, CPoint) {
    Cancel();
    Default();
}
