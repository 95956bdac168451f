// Handing a download over to Vexo.
#include "HandOver.h"

#include "VexoHO.h"

#include "plat/Errors.h"
#include "plat/Gui.h"
#include "plat/Ipc.h"
#include "plat/LastError.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Looks for Vexo's window and signals it, or first starts the program and polls until the window
// appears. The address travels on the clipboard and the message carries only a fixed marker, so
// SendSignal must fill the clipboard before it sends. A missing install folder, a failed start or
// a window that does not appear in time ends in false.
constexpr DWORD kWindowPollMs = 50;

HWND FindVexoWindow() { return FindWindowW(kVexoWindowClass, kVexoWindowTitle); }

bool SendSignal(HWND vexo, LPCWSTR url) {
    PutUrlOnClipboard(url);
    SetForegroundWindow(vexo);
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = sizeof(COPYDATA_PIE_SIGNAL);
    data.lpData = const_cast<WCHAR*>(COPYDATA_PIE_SIGNAL);
    // A result of 0 can mean a failed send or a receiver that answered 0. Clearing the error first
    // lets GetLastError tell them apart.
    SetLastError(ERROR_SUCCESS);
    LRESULT handled = SendMessageW(vexo, WM_COPYDATA, reinterpret_cast<WPARAM>(vexo), reinterpret_cast<LPARAM>(&data));
    return handled != 0 || GetLastError() == ERROR_SUCCESS;
}

bool StartProgram(LPCWSTR path) {
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof(info);
    info.lpFile = path;
    info.nShow = SW_SHOW;
    return ShellExecuteExW(&info) != FALSE;
}

// Vexo's window once it appears, or null after the start wait.
HWND WaitForVexoWindow() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kVexoStartWaitMs);
    while (true) {
        if (HWND vexo = FindVexoWindow()) return vexo;
        // Tested only after a look, so a window that appeared during the last sleep is still
        // found.
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        Sleep(kWindowPollMs);
    }
}

void SetBrowserShown(HWND browser, bool shown) {
    // SetWindowPos also takes a place and size, so the current ones are passed back to keep the
    // window where it is.
    RECT rect{};
    GetWindowRect(browser, &rect);
    SetWindowPos(browser, HWND_NOTOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
}

}  // namespace

bool ReadVexoProgramPath(LPWSTR path, DWORD capacity) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    WCHAR folder[MAX_PATH] = {};
    // The last character is kept out of the read and stays zero, which ends the folder even if it
    // was stored without a terminator.
    DWORD type = 0, size = sizeof(folder) - sizeof(WCHAR);
    LONG result = RegQueryValueExW(key, kInstallFolderValue, nullptr, &type, reinterpret_cast<LPBYTE>(folder), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || !folder[0]) return false;
    // A folder too long for the program's path is refused rather than cut to another folder's name.
    plat::wstring program = plat::wstring(folder) + kVexoProgram;
    // The added 1 is the terminator. With MAX_PATH at 260 and nine characters for the program
    // name, the folder can have at most 250.
    if (program.size() + 1 > std::min<DWORD>(capacity, MAX_PATH)) return false;
    std::copy(program.c_str(), program.c_str() + program.size() + 1, path);
    return true;
}

bool HandOverToMainProgram(LPCWSTR url) {
    if (HWND vexo = FindVexoWindow()) return SendSignal(vexo, url);
    WCHAR program[MAX_PATH];
    if (!ReadVexoProgramPath(program, MAX_PATH) || !StartProgram(program)) return false;
    HWND vexo = WaitForVexoWindow();
    HWND browser = FindWindowW(kBrowserWindowClass, nullptr);
    // Hidden before the signal, because SendSignal does not return until Vexo has answered.
    if (browser) SetBrowserShown(browser, false);
    bool delivered = vexo && SendSignal(vexo, url);
    if (!delivered && browser) SetBrowserShown(browser, true);
    return delivered;
}
