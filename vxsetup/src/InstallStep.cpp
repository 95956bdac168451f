// The installer's final step: its files beside the desktop application manager, the uninstall entry, and the
// manager started with the INI file.
#include "vxsetup/InstallStep.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Module.h"
#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/Resources.h"
#include "plat/VersionInfo.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using std::u16string;
using std::u16string_view;

// The buffer starts zeroed, so an id without a string gives an empty text.
u16string LoadText(UINT id) {
    WCHAR text[260] = {};
    LoadString(GetModuleHandle(nullptr), id, text, 260);
    return text;
}

void ShowMessage(HWND owner, UINT id) { MessageBox(owner, LoadText(id).c_str(), nullptr, MB_OK); }

// The default value of the manager's App Paths key: its full path, or empty.
u16string ManagerPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    WCHAR path[261] = {};
    // 520 bytes are 260 characters; the 261st stays zero and ends a path stored without a
    // terminator.
    DWORD size = 520;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    // A failed read, including a path too long for the buffer, gives an empty path, which
    // RunInstall reports as no manager.
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return path;
}

using Version = std::array<WORD, 4>;

u16string VersionText(const Version& v) {
    // Large enough for the longest text: four times 65535 with three dots is 23 characters and the
    // terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return u16string(text, text + std::char_traits<char>::length(text));
}

// The version of Vexo that the uninstall entry keeps, when it keeps one that reads as four numbers.
std::optional<Version> InstalledVersion() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                           LoadText(IDS_SETUP_NAME)).c_str(),
                      0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[64] = {};
    // Keeps the last character zero, which the loop below relies on to find its end.
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, u"DisplayVersion", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    Version version{};
    size_t part = 0;
    unsigned value = 0;
    bool digits = false;
    for (const WCHAR* c = text;; ++c) {
        // Digits stop being taken once the value passes 65535, so it reaches 655359 at most and
        // cannot overflow; the check below then refuses it.
        if (*c >= u'0' && *c <= u'9' && value <= 0xFFFF) {
            value = value * 10 + unsigned(*c - u'0');
            digits = true;
            continue;
        }
        // Refuses an empty part ("1..2"), a part too large for a WORD, a fifth part and any other
        // character. It must come before the store, as it also keeps the index inside the four
        // places.
        if (!digits || value > 0xFFFF || part == 4 || (*c != u'.' && *c != 0)) return std::nullopt;
        version[part++] = WORD(value);
        value = 0;
        digits = false;
        if (*c == 0) break;
    }
    // Too few parts, such as "1.2.3", count as no version.
    if (part != 4) return std::nullopt;
    return version;
}

// A carried program must be runnable where it is written; Linux marks that on the file.
void MakeRunnableIfProgram(const u16string& path) {
    // The length is tested first, as the subtraction would wrap around for a path shorter than the
    // extension.
    if (path.size() < 4 || !plat::sameFolded(u16string_view(path).substr(path.size() - 4), u".exe")) return;
    std::filesystem::path host;
    std::error_code ec;
    // The permission call needs the host's path, not the device's. Its error is dropped, so the
    // written file still counts as a success.
    if (plat::mapPath(path, host) == ERROR_SUCCESS)
        std::filesystem::permissions(host, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec,
                                     std::filesystem::perm_options::add, ec);
}

}  // namespace

u16string ModulePath() {
    // Grown until the whole path fits, however deep the folder.
    std::vector<WCHAR> path(128);
    for (;;) {
        const DWORD n = GetModuleFileName(nullptr, path.data(), DWORD(path.size()));
        // A result that fills the buffer may be cut short, so it is read again at twice the size:
        // 126 characters fit the first 128, while 127 lead to a second round with 256.
        if (n < path.size() - 1) break;
        path.resize(path.size() * 2);
    }
    return path.data();
}

Version ModuleVersion(const u16string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // A size of zero ends the test before the empty block is used. On success fixed points into
    // block, so the numbers are copied out before the function returns.
    if (!size || !GetFileVersionInfo(path.c_str(), 0, size, block.data()) ||
        !VerQueryValue(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed)
        return {};
    // Each DWORD holds two parts, the higher one first: 0x00010002 gives 1 and 2.
    return {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
            LOWORD(fixed->dwFileVersionLS)};
}

// The result and error together tell three outcomes apart: written, nothing to write, and failed.
// RunInstall's loop depends on the difference.
bool WriteResourceFile(UINT id, LPCWSTR folder, bool& error) {
    error = false;
    const HMODULE module = GetModuleHandle(nullptr);
    const HRSRC found = FindResource(module, MAKEINTRESOURCE(id), MAKEINTRESOURCE(RT_SETUP_FILE));
    if (!found) return false;
    const HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (!bytes) return false;

    // The string ids run parallel to the resource ids: 1 gives 106, 2 gives 107 and 3 gives 108.
    const u16string path = u16string(folder) + u"\\" + LoadText(IDS_INI_FILE + id - 1);
    // Replaces the file of an earlier installation.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = true;
        return false;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
    CloseHandle(file);
    // A short write, as on a full disk, is a failure even when the call itself succeeds.
    if (!ok || written != size) {
        error = true;
        return false;
    }
    MakeRunnableIfProgram(path);
    return true;
}

void WriteUninstallEntry(LPCWSTR managerFolder, HWND owner) {
    HKEY uninstall = nullptr;
    HKEY entry = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                      KEY_CREATE_SUB_KEY | KEY_QUERY_VALUE, &uninstall) != ERROR_SUCCESS) {
        ShowMessage(owner, IDS_NO_UNINSTALL_ENTRY);
        return;
    }
    // The same text names the registry key, the displayed product and the folder, and
    // InstalledVersion looks the key up by it.
    const u16string name = LoadText(IDS_SETUP_NAME);
    DWORD disposition = 0;
    // Also opens an entry that already exists, so installing again overwrites its values.
    if (RegCreateKeyExW(uninstall, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &entry, &disposition) !=
        ERROR_SUCCESS) {
        RegCloseKey(uninstall);
        ShowMessage(owner, IDS_NO_UNINSTALL_ENTRY);
        return;
    }
    // Quoted, so that a folder with blanks ("Program Files") cannot start a program at a prefix of the path.
    const u16string command = u"\"" + u16string(managerFolder) + name + u"\\" + LoadText(IDS_UNINSTALL_FILE) + u"\"";
    const auto setText = [&](LPCWSTR value, const u16string& text) {
        return RegSetValueExW(entry, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    };
    // Stops at the first value that fails. The version comes last, and the next installer compares
    // itself with it.
    const bool written = setText(u"DisplayName", name) && setText(u"UninstallString", command) &&
                         setText(u"DisplayVersion", VersionText(ModuleVersion(ModulePath())));
    RegCloseKey(entry);
    RegCloseKey(uninstall);
    // Without its entry the product could not be removed: say so rather than install silently.
    if (!written) ShowMessage(owner, IDS_NO_UNINSTALL_ENTRY);
}

void RunInstall(HWND owner) {
    const u16string manager = ManagerPath();
    // An empty path has no backslash either, so this one test also covers a manager that is not
    // registered.
    const size_t slash = manager.rfind(u'\\');
    if (slash == u16string::npos) {
        ShowMessage(owner, IDS_NO_APPMGR);
        return;
    }
    // An older installer over a newer Vexo would take the user back a version without a word.
    const Version own = ModuleVersion(ModulePath());
    if (const auto installed = InstalledVersion(); installed && *installed > own) {
        u16string text = LoadText(IDS_NEWER_INSTALLED);
        // Each turn fills the first "%s" still left, so the installed version goes in before the
        // installer's own.
        for (const u16string& version : {VersionText(*installed), VersionText(own)})
            if (const size_t at = text.find(u"%s"); at != u16string::npos) text.replace(at, 2, version);
        // No is the default button, so pressing Enter does not bring back the older version.
        if (MessageBox(owner, text.c_str(), LoadText(IDS_SETUP_NAME).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    }
    // Keeps the backslash, which WriteUninstallEntry expects at the end of the folder.
    const u16string managerFolder = manager.substr(0, slash + 1);
    const u16string installFolder = managerFolder + LoadText(IDS_SETUP_NAME);
    // A folder left by an earlier installation is welcome; any other failure ends the installation
    // here.
    if (!CreateDirectoryW(installFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        ShowMessage(owner, IDS_NO_FOLDER);
        return;
    }
    // Ids are tried upward from 1 until one has no resource, so the carried files must be numbered
    // without a gap.
    for (UINT id = 1;; ++id) {
        bool error = false;
        if (WriteResourceFile(id, installFolder.c_str(), error)) continue;
        if (!error) break;
        ShowMessage(owner, IDS_FILES_FAILED);
        return;
    }
    // Reached only when the files are written. A failure here is reported by the function itself
    // and does not keep the manager from starting.
    WriteUninstallEntry(managerFolder.c_str(), owner);

    const u16string ini = installFolder + u"\\" + LoadText(IDS_INI_FILE);
    // Both paths are quoted because their folders may contain blanks. The string is not const, as
    // CreateProcessW may write into the command line it is given.
    u16string commandLine = u"\"" + manager + u"\" \"" + ini + u"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                       nullptr, &startup, &process)) {
        // The installer does not wait for the manager; closing the handles leaves it running.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
