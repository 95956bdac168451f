// The Today item's setup library: picks the skin for the screen at install, switches the item on and off.
#include "tesserasetup/SetupHook.h"

#include <string>

#include "plat/Files.h"
#include "plat/Format.h"
#include "plat/Messages.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/SystemMetrics.h"
#include "plat/Threads.h"

namespace {

// Install_Exit measures the screen, records the matching skin's file name in the registry, deletes
// the other skin's file and then switches the item on. Uninstall_Init goes the other way round: it
// switches the item off first, waits, and then deletes the settings file. Both go through
// SetTodayItemEnabled, and they share no state in memory: what they leave behind is in the
// registry and the install folder.
constexpr LPCWSTR kSkinKey = u"\\Software\\Quen Solutions\\Tessera Today";
constexpr LPCWSTR kTodayItemKey = u"\\Software\\Microsoft\\Today\\Items\\Tessera";
constexpr WPARAM kTodayItemsChanged = 0xF2;

// A width of 480 or more settles it. A narrower screen is high only when the display key holds a
// DWORD dpi above 96, so 97 is high and 96 is low; a missing key or value counts as low.
bool IsHighResolutionScreen() {
    if (GetSystemMetrics(SM_CXSCREEN) > 479) return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Display\\GPE", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD dpi = 0;
    DWORD size = sizeof dpi;
    DWORD type = 0;
    // A value of another type may already have filled dpi with its bytes, so dpi is set back to 0.
    if (RegQueryValueExW(key, u"LogicalPixelsX", nullptr, &type, reinterpret_cast<BYTE*>(&dpi), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        dpi = 0;
    RegCloseKey(key);
    return dpi > 96;
}

// Writes the item's "enabled" and tells the Today screen to reload its items; the broadcast goes out even when
// the key is missing.
void SetTodayItemEnabled(DWORD enabled) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTodayItemKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegSetValueExW(key, u"enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
        RegCloseKey(key);
    }
    SendMessageW(HWND_BROADCAST, WM_WININICHANGE, kTodayItemsChanged, 0);
}

// Adds no separator, so name has to begin with its own backslash; a null folder counts as empty.
std::u16string InFolder(LPCWSTR folder, LPCWSTR name) { return std::u16string(folder ? folder : u"") + name; }

}  // namespace

extern "C" {

// Install_Init and Uninstall_Exit have nothing to do.
__attribute__((visibility("default"))) codeINSTALL_INIT Install_Init(HWND, BOOL, BOOL, LPCWSTR) {
    return codeINSTALL_INIT_CONTINUE;
}

__attribute__((visibility("default"))) codeINSTALL_EXIT Install_Exit(HWND parent, LPCWSTR installDir, WORD, WORD,
                                                                     WORD, WORD, WORD) {
    WCHAR size[32];
    // Two ints of at most 11 characters each, a space and the terminator make 24, within the 32.
    wsprintfW(size, u"%d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const bool high = IsHighResolutionScreen();
    if (high) MessageBoxW(parent, size, u"VGA", MB_OK);

    HKEY machine = nullptr;
    HKEY skinKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_ALL_ACCESS, &machine) == ERROR_SUCCESS) {
        DWORD disposition = 0;
        if (RegCreateKeyExW(machine, kSkinKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &skinKey, &disposition) !=
            ERROR_SUCCESS)
            skinKey = nullptr;
    }
    const std::u16string skin = high ? u"theme_hr.skn" : u"theme_lr.skn";
    // The size is in bytes and takes in the terminator: 12 characters and the null make 26.
    if (skinKey &&
        RegSetValueExW(skinKey, u"Skin", 0, REG_SZ, reinterpret_cast<const BYTE*>(skin.c_str()),
                       static_cast<DWORD>((skin.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
        MessageBoxW(parent, u"Failed to write to registry!", u"Error!", MB_OK);
    DeleteFileW(InFolder(installDir, high ? u"\\theme_lr.skn" : u"\\theme_hr.skn").c_str());
    if (skinKey) RegCloseKey(skinKey);
    if (machine) RegCloseKey(machine);

    // Comes last, so that the skin's name is already recorded when the broadcast makes the Today
    // screen reload.
    SetTodayItemEnabled(1);
    return codeINSTALL_EXIT_DONE;
}

__attribute__((visibility("default"))) codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR installDir) {
    SetTodayItemEnabled(0);
    // Gives the Today screen time to let go of the item before its settings file goes.
    Sleep(2000);
    DeleteFileW(InFolder(installDir, u"\\config.ini").c_str());
    return codeUNINSTALL_INIT_CONTINUE;
}

__attribute__((visibility("default"))) codeUNINSTALL_EXIT Uninstall_Exit(HWND) {
    return codeUNINSTALL_EXIT_DONE;
}

}  // extern "C"

namespace {
// There is nothing to set up, but FALSE on attach would make the load fail.
BOOL SetupDllMain(HMODULE, DWORD, LPVOID) { return TRUE; }
}  // namespace
PLAT_DLL_MAIN(SetupDllMain);
