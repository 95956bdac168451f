// Vexo's application object: start-up before the main window runs, the data-file paths and the move of old
// data files into "Data", the single instance, and the end of the program.
#include "MainApp.h"

#include "AboutDlg.h"
#include "AppLog.h"
#include "AppServices.h"
#include "ClipboardText.h"
#include "CommandIds.h"
#include "EngineJobView.h"
#include "FileHelpers.h"
#include "MainFrame.h"
#include "ManagerUi.h"
#include "OutOfMemory.h"
#include "Settings.h"
#include "StringTable.h"
#include "TextIds.h"
#include "Texts.h"
#include "Theme.h"
#include "IconSets.h"
#include "Url.h"
#include "vxD.h"

#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Display.h"
#include "plat/Files.h"
#include "plat/Ipc.h"
#include "plat/Module.h"
#include "plat/Tick.h"
#include "plat/MessageBox.h"
#include "plat/Process.h"
#include "plat/SingleInstance.h"
#include "plat/Winsock.h"

#include <cstdio>

#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

CMainApp theApp;

namespace {

constexpr DWORD kMainFrameStyle = 0xCF8000;  // overlapped window, title from the resource string
constexpr LPCTSTR kRunningUnreachableText =
    u"Vexo is already running but does not answer. Close it (or end its process) and start Vexo again.";
constexpr int kRunningUnreachableExit = 1;

// Data files that carry log-ins (site log-ins, the downloads' saved sources): an old copy in the root folder
// is removed once its copy in "Data" is verified, so that no second copy of the log-ins stays behind.
const LPCTSTR kFilesWithLogins[] = {u"sites.dat", u"downloads.sav", u"downloads.bak", u"downloads.del.sav",
                                    u"downloads.del.bak"};

bool holdsLogins(LPCTSTR fileName) {
    for (LPCTSTR name : kFilesWithLogins)
        if (CString(name).CompareNoCase(fileName) == 0) return true;
    return false;
}

bool fileExists(LPCTSTR path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool readHostFile(LPCTSTR devicePath, std::string& bytes) {
    std::filesystem::path host;
    if (plat::mapPath(devicePath, host) != ERROR_SUCCESS) return false;
    std::ifstream in(host, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The data file paths (RootedPathKey) whose old copy in the root folder was dealt with: every data
// file's path (and every log line's) passes GetDataFilePath, and the root folder is looked at once per file.
struct SettledPaths {
    std::mutex lock;
    std::set<plat::wstring> paths;
};

SettledPaths& settledPaths() {
    static SettledPaths settled;
    return settled;
}

bool isSettled(const CString& path) {
    SettledPaths& settled = settledPaths();
    std::lock_guard hold(settled.lock);
    return settled.paths.count(RootedPathKey(path)) != 0;
}

void markSettled(const CString& path) {
    SettledPaths& settled = settledPaths();
    std::lock_guard hold(settled.lock);
    settled.paths.insert(RootedPathKey(path));
}

bool sameContent(LPCTSTR first, LPCTSTR second) {
    std::string a, b;
    return readHostFile(first, a) && readHostFile(second, b) && a == b;
}

}  // namespace

CString GetDataFilePath(LPCTSTR fileName) {
    CString path;
    path.Format(u"%s\\%s", static_cast<LPCTSTR>(g_Settings.GetDataFolder()), fileName);
    // The device resolves a bare name from its root folder, where earlier versions kept their files.
    CString oldPath;
    oldPath.Format(u"\\%s", fileName);
    if (path.CompareNoCase(oldPath) == 0 || isSettled(path)) return path;
    if (!fileExists(oldPath) || fileExists(path)) {
        markSettled(path);
        return path;
    }
    // Fails, overwriting nothing, when a file appears at the path meanwhile.
    if (!CopyFile(oldPath, path, TRUE)) return path;
    markSettled(path);
    if (holdsLogins(fileName) && sameContent(oldPath, path)) {
        if (DeleteFile(oldPath))
            AppLog().Log(LOG_INFO, u"%s moved into the data folder; the old copy was removed", fileName);
        else
            AppLog().Log(LOG_ERROR, u"%s copied into the data folder; the old copy could not be removed (error %u)",
                         fileName, GetLastError());
    }
    return path;
}

BOOL RunDeviceProgram(LPCTSTR program, LPCTSTR argument, HWND owner) {
    // Quoted so that the program gets exactly one argument, whatever blanks or quotes the text holds.
    const CString parameters = plat::joinCommandLine({plat::wstring(argument ? argument : u"")}).c_str();
    SHELLEXECUTEINFO info{};
    info.hwnd = owner;
    info.cbSize = sizeof info;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteEx(&info);
}

void TellCannotStart(HWND owner, LPCTSTR what) {
    CString format, text;
    format.LoadString(IDS_CANNOT_START);
    text.Format(format, what);
    MessageBox(owner, text, u"Vexo", MB_OK | MB_ICONEXCLAMATION);
}

BOOL OpenInBrowser(LPCTSTR address) { return RunDeviceProgram(u":MSPIE", address); }

BOOL OpenMailTo(LPCTSTR address, LPCTSTR subject) {
    CString target;
    target.Format(u"mailto:%s?subject=%s", address, subject);
    return RunDeviceProgram(u":MSINBOX", target);
}

InstanceClaim ClaimSingleInstance() {
    // Held for the life of the process; a start while another Vexo ends waits for it and takes its place.
    static plat::SingleInstance instance("vexo");
    return instance.claim([] { return FindWindow(kMainFrameClass, u"Vexo"); });
}

int ReportRunningUnreachable() {
    std::fprintf(stderr, "vexo: %s\n", plat::toUtf8(kRunningUnreachableText).c_str());
    if (plat::displayHasUser()) MessageBox(nullptr, kRunningUnreachableText, u"Vexo", MB_OK | MB_ICONSTOP);
    return kRunningUnreachableExit;
}

BEGIN_MESSAGE_MAP(CMainApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &CMainApp::OnAppAbout)
END_MESSAGE_MAP()

CMainApp::CMainApp() : CWinApp(u"Vexo") {}

void CMainApp::installServices() {
    InstallDownloadJobFactory();
    InstallEngineJobView();
    InstallUrlPathDecoder();
    AppServices services;
    services.mainWindow = [] {
        CWnd* frame = theApp.m_pMainWnd;
        return frame ? frame->m_hWnd : HWND{};
    };
    services.logSwitches = [] {
        LogSwitches switches;
        switches.bDebug = g_Settings.General.bDebug.load() != 0;
        switches.bGenerateLog = g_Settings.General.bGenerateLog.load() != 0;
        switches.bShowTimeStamp = g_Settings.General.bShowTimeStamp.load() != 0;
        switches.dwMaxLogSize = g_Settings.General.dwMaxLogSize.load();
        return switches;
    };
    services.dataFilePath = [](LPCTSTR fileName) { return GetDataFilePath(fileName); };
    services.saveBeforeFatalExit = [] { g_Settings.Save(); };
    SetAppServices(std::move(services));
}

BOOL CMainApp::InitInstance() {
    vexo::res::linkStringTable();
    installServices();
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        CString text;
        text.LoadString(IDS_SOCKET_FAILED);
        MessageBox(nullptr, text, u"Vexo", MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    SetRegistryKey(u"Torvanel_Qel");
    g_Settings.Load();
    g_Theme.CreateFonts(nullptr, 0);
    g_IconSets.LoadAll();

    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    if (!frame->LoadFrame(IDR_MAINFRAME, kMainFrameStyle)) {
        m_pMainWnd = nullptr;
        delete frame;
        return FALSE;
    }
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    const CString commandLine = GetCommandLineText();
    if (!commandLine.IsEmpty()) frame->ForwardNewDownloadRequest(commandLine);
    return TRUE;
}

int CMainApp::ExitInstance() {
    // However the loop ended (a close from outside, the system's signal, a quit message), the data side ends in
    // order, and the frame with its view goes before the program's globals do. The view's end saves the settings;
    // without a view they were never shown, and may not even have been read.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd)) {
        frame->GetView().ShutDown();
        frame->DestroyWindow();
    }
    return CWinApp::ExitInstance();
}

BOOL CMainApp::OnIdle(LONG lCount) {
    auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
    if (lCount == 0 && frame && ::IsWindow(frame->GetView().m_hWnd) && !frame->GetView().m_bExiting.load())
        frame->GetView().SaveGroupsIfChanged();
    return CWinApp::OnIdle(lCount);
}

CString CMainApp::GetCommandLineText() const { return m_lpCmdLine ? CString(m_lpCmdLine) : CString(); }

void CMainApp::OnAppAbout() {
    CAboutDlg about;
    about.DoModal();
}
