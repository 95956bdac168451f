// CWnd: a window object bound to a window handle. Windows made through Create/CreateEx or subclassed send their
// messages through the object's WindowProc and its message maps; FromHandle finds the object of a handle.
#pragma once

#include "plat/AfxMsgMap.h"
#include "plat/AfxString.h"
#include "plat/Window.h"

// Binds window handles to C++ objects and turns raw window messages into typed handler calls. Each
// ON_WM_* macro builds message map entries that unpack wParam and lParam into the arguments of a
// handler looked up by name in ThisClass. The handlers in CWnd fall back to Default(), so a class
// can list a message in its map and still get the standard behaviour where it declares no handler
// of its own. The inline wrappers pass m_hWnd straight to the global function of the same name, so
// they mean something only while a handle is bound.
class CDataExchange;
class CDC;
class CMenu;
class CScrollBar;
struct HELPINFO;
struct DRAWITEMSTRUCT;

// Copying is disabled because the object stands for one handle: two copies would both claim the
// same window. The message handlers below are not virtual; a derived class declares one with the
// same name, and its message map picks it up through &ThisClass::Name.
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Null while no window is bound. It is public, and the wrappers do not test it before use.
    HWND m_hWnd = nullptr;
    // Lets a CWnd object be passed where a window function expects an HWND. A CWnd pointer does
    // not convert this way; it has to be dereferenced first.
    operator HWND() const { return m_hWnd; }
    // Gives null for an object without a window. It reads the member directly, so it must be
    // called on a real object; a caller holding a CWnd pointer that may be null has to test the
    // pointer first.
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object bound to a handle; for a window of no object, a temporary one kept until the thread is idle.
    static CWnd* FromHandle(HWND hwnd);
    // The bound object, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();

    // A null class name creates a window of the framework's own class.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // nIDorHMenu follows the Win32 rule for that argument: a menu handle for a top-level window,
    // the control identifier cast to HMENU for a child window.
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();

    // Sends the window's messages through this object; the window's previous procedure answers the rest.
    // PreSubclassWindow runs once the object is bound, before its procedure takes over.
    BOOL SubclassWindow(HWND hwnd);
    virtual void PreSubclassWindow();
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // The framework's steps around a message.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Offers the message to each framework window from its target up to hWndStop (null: the top).
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The return value says whether the message was taken, and the answer to the message travels
    // separately through pResult. The two must stay apart because 0 is a valid answer to a handled
    // message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // This name hides the global DefWindowProc inside the class and its descendants, so code there
    // that wants the system's procedure must write ::DefWindowProc.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // For WM_COMMAND the low word of wParam is the command or control identifier, the high word
    // the notification code, and lParam the control's handle, or 0 for a menu or accelerator.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A notification a child sent to this window's parent: TRUE when this window's map took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void PostNcDestroy();
    // The message being handled, passed on to the default procedure.
    LRESULT Default();

    // Runs DoDataExchange: TRUE reads and checks the controls, FALSE fills them. FALSE when a value was refused.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Wrappers.
    CWnd* GetDlgItem(int nID) const;
    // The leading :: is required here and in the wrappers below. Without it the member's own name
    // would be found first, and the call with an extra m_hWnd argument would not match it.
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetParent() const;
    void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // The result is the previous state, not success: nonzero when the window was visible before
    // the call, 0 when it was hidden.
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    // The result tells the state before the call: nonzero when the window was disabled, 0 when it
    // was enabled. It must not be read as success or failure.
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    // The system also looks at the parents, so a child with WS_VISIBLE set still gives FALSE while
    // an ancestor is hidden. Test GetStyle() for the window's own flag.
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL bErase = TRUE);
    void UpdateWindow();
    // With a null proc the timer arrives as WM_TIMER, which a class receives through ON_WM_TIMER,
    // with nIDEvent as the handler's argument.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    // Returns after the message has been handled, so lParam may point to the caller's locals.
    // PostMessage returns at once, and anything its lParam points to must live until the message
    // is processed.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Client coordinates: left and top are 0, so right and bottom are the width and height.
    // GetWindowRect gives screen coordinates of the whole window, frame included.
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
    void ClientToScreen(LPRECT rect) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    void SetFont(HFONT font, BOOL bRedraw = TRUE);
    HFONT GetFontHandle() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = 0);

    // Default handlers the maps name.
    int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    // The parameters of these handlers are unnamed because Default() takes none and passes on the
    // message being handled. A derived handler that calls its base version with changed arguments
    // therefore does not change what the default procedure sees.
    void OnDestroy() { Default(); }
    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnSize(UINT, int, int) { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
    void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
    // The answer to a WM_CTLCOLOR* message is a brush handle carried in an LRESULT, so the default
    // answer is cast back to HBRUSH here. An override must return a brush that stays alive after
    // the handler ends, since the control paints with it later.
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
    void OnContextMenu(CWnd*, CPoint) { Default(); }
    void OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
    void OnActivate(UINT, CWnd*, BOOL) { Default(); }
    void OnClose() { Default(); }
    void OnSettingChange(UINT, LPCTSTR) { Default(); }
    BOOL OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
    BOOL OnHelpInfo(HELPINFO*) { return static_cast<BOOL>(Default()); }
    void OnDrawItem(int, DRAWITEMSTRUCT*) { Default(); }
    UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnMove(int, int) { Default(); }

protected:
    // Static, so one particular class's map can be named without an object. GetMessageMap is the
    // virtual counterpart and gives the map of the object's actual class.
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    // The procedure the window had before this object took it over; null: the system's DefWindowProc.
    WNDPROC m_pfnSuper = nullptr;

private:
    // The window procedure is a free function, so it needs friendship to reach the private and
    // protected members.
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
};

// The procedure of every window the framework creates or subclasses.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Window message entries ------------------------------------------------------------------------------------

#define AFX_CWND_OF(h) CWnd::FromHandle(reinterpret_cast<HWND>(h))

// The name call is supplied by the AFX_WM_ENTRY and AFX_CALL_* macros and holds the message's
// parameters. OnCreate's result becomes the message's answer: 0 lets creation go on, and -1 makes
// the system destroy the window and the creating call fail.
#define ON_WM_CREATE() \
    AFX_WM_ENTRY(WM_CREATE, AFX_CALL_RESULT(&ThisClass::OnCreate, reinterpret_cast<LPCREATESTRUCT>(call.lParam)))
#define ON_WM_DESTROY() AFX_WM_ENTRY(WM_DESTROY, AFX_CALL_VOID(&ThisClass::OnDestroy))
#define ON_WM_PAINT() AFX_WM_ENTRY(WM_PAINT, AFX_CALL_VOID(&ThisClass::OnPaint))
#define ON_WM_CLOSE() AFX_WM_ENTRY(WM_CLOSE, AFX_CALL_VOID(&ThisClass::OnClose))
// A nonzero answer tells the system that the background is already erased. The macro calls
// CDC::FromHandle, so a file that expands it needs the full definition of CDC, which is only
// declared in this header.
#define ON_WM_ERASEBKGND() \
    AFX_WM_ENTRY(WM_ERASEBKGND, AFX_CALL_RESULT(&ThisClass::OnEraseBkgnd, CDC::FromHandle(reinterpret_cast<HDC>(call.wParam))))
// The client width is in the low word and the height in the high word, both unsigned: lParam
// 0x02580320 gives 800 by 600.
#define ON_WM_SIZE() \
    AFX_WM_ENTRY(WM_SIZE, AFX_CALL_VOID(&ThisClass::OnSize, static_cast<UINT>(call.wParam), \
                                        static_cast<int>(LOWORD(call.lParam)), static_cast<int>(HIWORD(call.lParam))))
// Positions are signed, unlike the sizes of WM_SIZE. A window 10 pixels left of the origin has
// 0xFFF6 in the low word, which GET_X_LPARAM turns into -10 where LOWORD would give 65526.
#define ON_WM_MOVE() \
    AFX_WM_ENTRY(WM_MOVE, AFX_CALL_VOID(&ThisClass::OnMove, GET_X_LPARAM(call.lParam), GET_Y_LPARAM(call.lParam)))
#define ON_WM_TIMER() AFX_WM_ENTRY(WM_TIMER, AFX_CALL_VOID(&ThisClass::OnTimer, static_cast<UINT_PTR>(call.wParam)))
// The window passed here is the one losing the focus; in ON_WM_KILLFOCUS it is the one receiving
// it.
#define ON_WM_SETFOCUS() AFX_WM_ENTRY(WM_SETFOCUS, AFX_CALL_VOID(&ThisClass::OnSetFocus, AFX_CWND_OF(call.wParam)))
#define ON_WM_KILLFOCUS() AFX_WM_ENTRY(WM_KILLFOCUS, AFX_CALL_VOID(&ThisClass::OnKillFocus, AFX_CWND_OF(call.wParam)))
// wParam holds the MK_* flags of the buttons and keys held down, and lParam packs the pointer
// position in client coordinates.
#define AFX_MOUSE_ENTRY(message, fn) \
    AFX_WM_ENTRY(message, AFX_CALL_VOID(fn, static_cast<UINT>(call.wParam), CPoint(call.lParam)))
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, &ThisClass::OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, &ThisClass::OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, &ThisClass::OnLButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, &ThisClass::OnMouseMove)
// Keys: the key, the repeat count (low word of lParam) and the flags (high word).
#define AFX_KEY_ENTRY(message, fn)                                                                  \
    AFX_WM_ENTRY(message, AFX_CALL_VOID(fn, static_cast<UINT>(call.wParam), static_cast<UINT>(LOWORD(call.lParam)), \
                                        static_cast<UINT>(HIWORD(call.lParam))))
// Since the flags are the high word of lParam, its bit numbers drop by 16: the "key was already
// down" bit 30 is tested as 0x4000 in the handler's third argument.
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, &ThisClass::OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, &ThisClass::OnKeyUp)
// The first argument is a character code here, not the virtual key that WM_KEYDOWN and WM_KEYUP
// carry.
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, &ThisClass::OnChar)
// The position goes through short so that its sign survives: 0xFFFF becomes -1 and then 0xFFFFFFFF
// as UINT, which a handler gets back as -1 by casting to int.
#define AFX_SCROLL_ENTRY(message, fn)                                                               \
    AFX_WM_ENTRY(message, AFX_CALL_VOID(fn, static_cast<UINT>(LOWORD(call.wParam)),                \
                                        static_cast<UINT>(static_cast<short>(HIWORD(call.wParam))), \
                                        reinterpret_cast<CScrollBar*>(AFX_CWND_OF(call.lParam))))
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, &ThisClass::OnVScroll)
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, &ThisClass::OnHScroll)
// One entry per WM_CTLCOLOR* message; the handler learns which from its third argument (CTLCOLOR_*).
#define AFX_CTLCOLOR_ENTRY(message, kind)                                                            \
    AFX_WM_ENTRY(message, AFX_CALL_RESULT(&ThisClass::OnCtlColor,                                    \
                                          CDC::FromHandle(reinterpret_cast<HDC>(call.wParam)),       \
                                          AFX_CWND_OF(call.lParam), static_cast<UINT>(kind)))
// Expands to seven map entries that share one OnCtlColor, so a handler must check its third
// argument when it wants to colour one kind of control only.
#define ON_WM_CTLCOLOR()                                         \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX)       \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)           \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)     \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORBTN, CTLCOLOR_BTN)             \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORDLG, CTLCOLOR_DLG)             \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR) \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
// The point is in screen coordinates, unlike the mouse entries above. A menu opened from the
// keyboard arrives as (-1, -1), and the handler has to choose a place itself.
#define ON_WM_CONTEXTMENU() \
    AFX_WM_ENTRY(WM_CONTEXTMENU, AFX_CALL_VOID(&ThisClass::OnContextMenu, AFX_CWND_OF(call.wParam), CPoint(call.lParam)))
// The second argument is the position of the item that opens the menu, and the third is TRUE for
// the window menu. Expanding the macro needs the definition of CMenu.
#define ON_WM_INITMENUPOPUP()                                                                               \
    AFX_WM_ENTRY(WM_INITMENUPOPUP, AFX_CALL_VOID(&ThisClass::OnInitMenuPopup,                              \
                                                 CMenu::FromHandle(reinterpret_cast<HMENU>(call.wParam)),  \
                                                 static_cast<UINT>(LOWORD(call.lParam)),                   \
                                                 static_cast<BOOL>(HIWORD(call.lParam))))
// The low word of wParam is the WA_* state and the high word is nonzero when the window is
// minimized; lParam names the other window in the change.
#define ON_WM_ACTIVATE()                                                                                   \
    AFX_WM_ENTRY(WM_ACTIVATE, AFX_CALL_VOID(&ThisClass::OnActivate, static_cast<UINT>(LOWORD(call.wParam)), \
                                           AFX_CWND_OF(call.lParam), static_cast<BOOL>(HIWORD(call.wParam))))
#define ON_WM_SETTINGCHANGE()                                                                               \
    AFX_WM_ENTRY(WM_SETTINGCHANGE, AFX_CALL_VOID(&ThisClass::OnSettingChange, static_cast<UINT>(call.wParam), \
                                                 reinterpret_cast<LPCTSTR>(call.lParam)))
// The structure and the data it points to are valid only while the handler runs, so a handler must
// copy what it wants to keep.
#define ON_WM_COPYDATA()                                                                              \
    AFX_WM_ENTRY(WM_COPYDATA, AFX_CALL_RESULT(&ThisClass::OnCopyData, AFX_CWND_OF(call.wParam),       \
                                              reinterpret_cast<COPYDATASTRUCT*>(call.lParam)))
// The message behind this entry is WM_HELP, although macro and handler carry the name HelpInfo.
#define ON_WM_HELPINFO() \
    AFX_WM_ENTRY(WM_HELP, AFX_CALL_RESULT(&ThisClass::OnHelpInfo, reinterpret_cast<HELPINFO*>(call.lParam)))
#define ON_WM_DRAWITEM()                                                                               \
    AFX_WM_ENTRY(WM_DRAWITEM, AFX_CALL_VOID(&ThisClass::OnDrawItem, static_cast<int>(call.wParam),     \
                                           reinterpret_cast<DRAWITEMSTRUCT*>(call.lParam)))
#define ON_WM_GETDLGCODE() AFX_WM_ENTRY(WM_GETDLGCODE, AFX_CALL_RESULT(&ThisClass::OnGetDlgCode))
#define ON_WM_SHOWWINDOW()                                                                                 \
    AFX_WM_ENTRY(WM_SHOWWINDOW, AFX_CALL_VOID(&ThisClass::OnShowWindow, static_cast<BOOL>(call.wParam),    \
                                             static_cast<UINT>(call.lParam)))

// These values follow the order of the messages from WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC, so
// each equals its message minus WM_CTLCOLORMSGBOX: 0x0138 - 0x0132 is 6 for static controls.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
