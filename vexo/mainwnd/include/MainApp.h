// Vexo's application object: the start-up before the main window runs, the data-file paths, the single
// instance, the About box and the shell launchers for the browser and the mail program.
#pragma once

#include "plat/AfxApp.h"
#include "plat/SingleInstance.h"

class CMainApp : public CWinApp {
public:
    CMainApp();

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Once the window thread has nothing more to do: a group changed by any road is written before it sleeps.
    BOOL OnIdle(LONG lCount) override;

    CString GetCommandLineText() const;
    void OnAppAbout();

protected:
    DECLARE_MESSAGE_MAP()

private:
    // Settings, log and manager hooks that the core and the manager ask the application for.
    void installServices();
};

extern CMainApp theApp;

// The full path of a data file in the data folder. A file that an earlier version kept in the root folder is
// copied there on first use; when the old file holds log-ins and the copy is verified, the old one is removed.
CString GetDataFilePath(LPCTSTR fileName);

// A device program by its shell name (":MSPIE", ":MSFEXPLORE" ...) with exactly one argument.
BOOL RunDeviceProgram(LPCTSTR program, LPCTSTR argument, HWND owner = nullptr);
// Tells the user that what they asked to start (Help, File Explorer, a file) cannot be, for want of its program.
void TellCannotStart(HWND owner, LPCTSTR what);
// The device browser with an address as its only argument.
BOOL OpenInBrowser(LPCTSTR address);
// The mail program with a "mailto:" address as its only argument.
BOOL OpenMailTo(LPCTSTR address, LPCTSTR subject);

// One Vexo per device: Ours for the first start (the claim lasts as long as the process), also for a start while the
// running one ends. A later start brings the running window to the front (ShownRunning), or finds that the running
// one holds the claim but does not answer.
using InstanceClaim = plat::InstanceClaim;
InstanceClaim ClaimSingleInstance();
// Tells the user, on standard error and in a box when someone sees the screen, that the running Vexo does not
// answer; the exit code of such a start.
int ReportRunningUnreachable();
