// The main frame: creation of the view, the command bar and the soft keys, full-screen mode, the help viewer,
// the browser add-on's hand-over and the log lines on their way to the view.
#include "MainFrame.h"

#include "AppLog.h"
#include "ClipboardText.h"
#include "MainApp.h"
#include "ManagerUi.h"
#include "Texts.h"
#include "CommandIds.h"
#include "Scaling.h"
#include "TextIds.h"

#include "plat/AddressMessages.h"
#include "plat/AfxApp.h"
#include "plat/Gui.h"
#include "plat/Shell.h"
#include "plat/Process.h"
#include "plat/SingleInstance.h"

#include <cstdlib>

namespace {

constexpr DWORD kViewStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
constexpr DWORD kCommandBarStyle = 0x50002800;
constexpr DWORD kCommandBarExtraStyle = 2;
// The height of the task bar that full-screen mode hides, at 96 dots per inch.
constexpr int kTaskBarHeight = 26;

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_SETFOCUS()
    ON_WM_HELPINFO()
    ON_WM_COPYDATA()
    ON_MESSAGE(UM_LOG_MESSAGE, &CMainFrame::OnLogMessage)
    ON_MESSAGE(UM_VIEW_NOTIFY, &CMainFrame::OnViewMessage)
    ON_MESSAGE(UM_DOWNLOAD_CHANGED, &CMainFrame::OnDownloadChanged)
END_MESSAGE_MAP()

CMainFrame::~CMainFrame() {
    m_wndCommandBar.DestroyWindow();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // The browser add-on finds the window by exactly this class name; the layer's framework registers classes
    // under the name given, so it is given whole.
    WNDCLASS wc{};
    wc.lpfnWndProc = &AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.lpszClassName = kMainFrameClass;
    if (!AfxRegisterClass(&wc)) return FALSE;
    // The frame and its view take these with a pointer lent or handed over by Vexo's own threads.
    plat::declareAddressMessages({UM_DOWNLOAD_CHANGED, UM_VIEW_NOTIFY, UM_LOG_MESSAGE});
    cs.lpszClass = kMainFrameClass;
    // The title string is stored encoded; the window carries the plain text. The framework loads a frame's title
    // by its resource id, so the two numbers must stay one.
    static_assert(IDR_MAINFRAME == IDS_MAINFRAME_TITLE);
    m_strPlainTitle = LoadText(IDR_MAINFRAME);
    SetTitle(m_strPlainTitle);
    cs.lpszName = m_strPlainTitle;
    return TRUE;
}

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (m_wndView.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMainFrame::PostNcDestroy() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    delete this;
}

int CMainFrame::OnCreate(LPCREATESTRUCT) {
    if (Default() == -1) return -1;
    if (!m_wndView.Create(nullptr, nullptr, kViewStyle, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST)) return -1;
    SetActiveView(&m_wndView);
    if (!m_wndCommandBar.Create(this, kCommandBarStyle, AFX_IDW_TOOLBAR)) return -1;
    if (!m_wndCommandBar.InsertMenuBar(IDR_MAINFRAME) || !m_wndCommandBar.AddAdornments(0)) return -1;
    m_wndCommandBar.SetBarStyle(m_wndCommandBar.GetBarStyle() | kCommandBarExtraStyle);

    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = m_hWnd;
    bar.nToolBarId = IDR_MAINFRAME;
    bar.hInstRes = AfxGetResourceHandle();
    if (!SHCreateMenuBar(&bar)) return -1;
    m_hMenuBar = bar.hwndMB;

    // The screen between the shell's title bar and the soft keys, as the device gives a new top-level window.
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top, SWP_NOZORDER);
    ::SetForegroundWindow(m_hWnd);
    g_ClipboardText.SetOwner(m_hWnd);
    return 0;
}

// A close from anywhere but the Exit command (another program, the system) ends the message loop; the program then
// ends in order from there (CMainApp::ExitInstance), out of any dialog that was open. Once the data side has ended,
// the close takes the frame down. One that comes while the data side ends (its waits handle messages) is dropped.
void CMainFrame::OnClose() {
    if (m_wndView.IsShuttingDown()) return;
    if (!m_wndView.HasShutDown()) {
        m_bQuitAsked = true;
        ::PostQuitMessage(0);
        return;
    }
    Default();
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == plat::instanceQuestion()) {
        const bool ending = m_bQuitAsked || m_wndView.m_bExiting.load() != 0 || m_wndView.IsShuttingDown() ||
                            m_wndView.HasShutDown();
        return plat::answerInstanceQuestion(m_hWnd, ending);
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

// The data side ends before the view goes, also when the frame is destroyed without a close. Log lines and download
// events still on their way belong to this window: they go with it.
void CMainFrame::OnDestroy() {
    m_wndView.ShutDown();
    MSG msg;
    while (::PeekMessage(&msg, m_hWnd, UM_LOG_MESSAGE, UM_LOG_MESSAGE, PM_REMOVE))
        std::free(reinterpret_cast<void*>(msg.lParam));
    ReleaseQueuedDownloadReferences(m_hWnd);
    Default();
}

void CMainFrame::OnSetFocus(CWnd*) { m_wndView.SetFocus(); }

void CMainFrame::OnFullScreen() {
    m_bFullScreen = !m_bFullScreen;
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    RECT frame{};
    GetWindowRect(&frame);
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) {
        SHSipPreference(m_hWnd, SIP_FORCEDOWN);
        frame.bottom += sip.rcSipRect.bottom - sip.rcSipRect.top;
    }
    const int taskBar = ScaleY(kTaskBarHeight);
    const int width = frame.right - frame.left;
    if (m_bFullScreen) {
        SHFullScreen(m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
        MoveWindow(frame.left, frame.top - taskBar, width, frame.bottom, TRUE);
    } else {
        SHFullScreen(m_hWnd, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
        MoveWindow(frame.left, frame.top + taskBar, width, frame.bottom - taskBar, TRUE);
    }
}

BOOL CMainFrame::OnHelp() {
    WCHAR folder[MAX_PATH] = {};
    SHGetSpecialFolderPath(m_hWnd, folder, CSIDL_WINDOWS, FALSE);
    CString viewer = folder;
    viewer += u"\\PegHelp.exe";
    WCHAR commandLine[] = u"Vexov2.htm#Main_Contents";
    PROCESS_INFORMATION process{};
    if (CreateProcess(viewer, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        TellCannotStart(m_hWnd, u"Help");
    }
    return TRUE;
}

BOOL CMainFrame::OnHelpInfo(HELPINFO*) { return OnHelp(); }

CString CopyDataText(const COPYDATASTRUCT* data) {
    if (!data || !data->lpData || data->cbData < sizeof(WCHAR) || data->cbData % sizeof(WCHAR) != 0) return {};
    const auto* chars = static_cast<const WCHAR*>(data->lpData);
    const size_t count = data->cbData / sizeof(WCHAR);
    for (size_t i = 0; i < count; ++i)
        if (chars[i] == 0) return CString(chars, static_cast<int>(i));
    return {};
}

BOOL CMainFrame::OnCopyData(CWnd*, COPYDATASTRUCT* data) {
    const CString text = CopyDataText(data);
    if (text.IsEmpty()) return static_cast<BOOL>(Default());
    ForwardNewDownloadRequest(text);
    return TRUE;
}

void CMainFrame::ForwardNewDownloadRequest(LPCTSTR text) {
    if (!text || !*text || !m_wndView.m_hWnd) return;
    m_wndView.SendMessage(UM_VIEW_NOTIFY, NOTIFY_NEW_DOWNLOAD, reinterpret_cast<LPARAM>(text));
}

// Threads that know only the main window (the scheduler) reach the view through the frame; the arguments keep
// the ownership their message gives them.
LRESULT CMainFrame::OnViewMessage(WPARAM code, LPARAM argument) {
    return m_wndView.SendMessage(UM_VIEW_NOTIFY, code, argument);
}

LRESULT CMainFrame::OnDownloadChanged(WPARAM code, LPARAM argument) {
    return m_wndView.SendMessage(UM_DOWNLOAD_CHANGED, code, argument);
}

LRESULT CMainFrame::OnLogMessage(WPARAM level, LPARAM text) {
    if (m_wndView.m_hWnd) return m_wndView.SendMessage(UM_LOG_MESSAGE, level, text);
    std::free(reinterpret_cast<void*>(text));
    return 0;
}
