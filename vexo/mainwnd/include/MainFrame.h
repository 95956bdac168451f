// The main frame: Vexo's only top-level window. It holds the main view as its single child, carries the soft
// keys and the command bar, switches full-screen mode, starts the help viewer, and takes the browser add-on's
// hand-over (WM_COPYDATA) and the application log's lines.
#pragma once

#include "MainView.h"

#include "plat/AfxCommandBar.h"
#include "plat/AfxFrame.h"

// Other processes find Vexo by this class and the title "Vexo".
inline constexpr LPCTSTR kMainFrameClass = u"WCE_VEXO2_CLASS";

class CMainFrame : public CFrameWnd {
public:
    CMainFrame() = default;
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // The frame is made with new and goes with its window; as the main window it ends the message loop.
    void PostNcDestroy() override;
    // A second start's question: answered only while Vexo is not ending.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnFullScreen();
    BOOL OnHelp();
    // Opens the Add Download dialog (synchronously) for a non-empty text; the text itself is not used.
    void ForwardNewDownloadRequest(LPCTSTR text);

    CMainView& GetView() { return m_wndView; }

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnClose();
    void OnDestroy();
    void OnSetFocus(CWnd* oldWindow);
    BOOL OnHelpInfo(HELPINFO* info);
    BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    LRESULT OnLogMessage(WPARAM level, LPARAM text);
    LRESULT OnViewMessage(WPARAM code, LPARAM argument);
    LRESULT OnDownloadChanged(WPARAM code, LPARAM argument);
    DECLARE_MESSAGE_MAP()

private:
    CCommandBar m_wndCommandBar;
    CMainView m_wndView;
    HWND m_hMenuBar = nullptr;
    BOOL m_bFullScreen = FALSE;
    CString m_strPlainTitle;  // the title string decoded; the window is created with it
    bool m_bQuitAsked = false;  // the loop was told to end; the data side ends after it
};

// The text a WM_COPYDATA carries: a UTF-16 text whose terminator lies within cbData. Empty when there is none,
// when cbData is odd or when the text is empty.
CString CopyDataText(const COPYDATASTRUCT* data);
