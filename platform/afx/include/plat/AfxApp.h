// CWinApp: the program object. Its InitInstance makes the main window, Run pumps the messages (each one first
// offered to PreTranslateMessage), ExitInstance gives the exit code. The Afx* functions reach it from anywhere.
#pragma once

#include "plat/AfxWnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Called when the queue is empty; lCount counts the calls since the last message. TRUE asks for more.
    virtual BOOL OnIdle(LONG lCount);

    // The profile lives under HKEY_CURRENT_USER\Software\<key>\<application name>.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    void SetRegistryKey(UINT nIDRegistryKey);

    CWnd* m_pMainWnd = nullptr;  // not owned
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    LPCTSTR m_pszExeName = nullptr;

private:
    CString m_appName;
    CString m_registryKey;
    CString m_profileName;
    CString m_commandLine;
    friend int AfxWinMain(HINSTANCE, HINSTANCE, LPTSTR, int);
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);

// The program's entry: the one CWinApp object's InitInstance, then Run, or ExitInstance when it failed.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

// A Linux main() for a framework program: the arguments after the program's name become the command line
// (those with blanks in quotes), the program's module the instance, and AfxWinMain runs.
int AfxRunMain(int argc, char** argv);

// Registers (once) a window class of the framework's procedure with these traits and gives its name.
LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
// Registers a class, keeping an earlier registration of the same name. FALSE when it could not be registered.
BOOL AfxRegisterClass(WNDCLASS* lpWndClass);
