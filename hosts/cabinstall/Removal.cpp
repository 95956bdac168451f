// The removal of an installed application: the registered libraries unregister, the recorded values, keys,
// files and folders go (never a folder through a file, never a system folder), then the record.
#include "Removal.h"

#include "CabDescription.h"
#include "InstallRecord.h"
#include "SetupLibraries.h"
#include "SystemFolders.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <cstdio>
#include <filesystem>

namespace cabinstall {
namespace {

namespace fs = std::filesystem;

bool SplitRecordedKey(const std::u16string& recorded, HKEY& root, std::u16string& path) {
    const size_t slash = recorded.find(u'\\');
    if (slash == std::u16string::npos) return false;
    const std::u16string rootName = recorded.substr(0, slash);
    root = rootName == u"HKLM" ? HKEY_LOCAL_MACHINE
           : rootName == u"HKCU" ? HKEY_CURRENT_USER
           : rootName == u"HKCR" ? HKEY_CLASSES_ROOT
                                 : nullptr;
    path = recorded.substr(slash + 1);
    return root && !path.empty() && path.find(u'\0') == std::u16string::npos &&
           !(root == HKEY_LOCAL_MACHINE && IsBookkeepingKey(path));
}

bool KeyIsEmpty(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    const LONG queried = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return queried == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// The recorded values go, then each recorded key that nothing else has put anything into.
void RemoveRegistryEntries(const InstallRecord& record) {
    for (const RecordedValue& value : record.values) {
        HKEY root = nullptr, key = nullptr;
        std::u16string path;
        // A name is taken only up to a NUL: one holding a NUL would name another value.
        if (value.name.find(u'\0') != std::u16string::npos || !SplitRecordedKey(value.key, root, path) ||
            RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            continue;
        RegDeleteValueW(key, value.name.c_str());
        RegCloseKey(key);
    }
    for (auto it = record.keys.rbegin(); it != record.keys.rend(); ++it) {
        HKEY root = nullptr;
        std::u16string path;
        if (SplitRecordedKey(*it, root, path) && KeyIsEmpty(root, path)) RegDeleteKeyW(root, path.c_str());
    }
}

// Recorded files only (never a folder through them); then each recorded folder left empty, never a system one.
void RemoveFiles(const InstallRecord& record, const std::u16string& keptSetup) {
    std::error_code ec;
    for (auto it = record.files.rbegin(); it != record.files.rend(); ++it) {
        fs::path host;
        if (plat::sameFolded(*it, keptSetup) || plat::mapPath(*it, host) != ERROR_SUCCESS) continue;
        if (fs::is_regular_file(fs::symlink_status(host, ec)) || fs::is_symlink(fs::symlink_status(host, ec)))
            fs::remove(host, ec);
    }
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
        fs::path host;
        if (plat::mapPath(*it, host) != ERROR_SUCCESS || IsSystemFolder(host)) continue;
        if (fs::is_directory(fs::symlink_status(host, ec)) && fs::is_empty(host, ec)) fs::remove(host, ec);
    }
}

}  // namespace

// The device's order: Uninstall_Init may refuse; then the registered libraries unregister while their files are
// still there, everything on record goes, and Uninstall_Exit runs last.
int RunUninstall(const std::string& name) {
    const auto record = IsPlainName(name) ? LoadRecord(name) : std::nullopt;
    if (!record) {
        std::fprintf(stderr, "cabinstall: %s is not installed\n", name.c_str());
        return 1;
    }
    const std::u16string keptSetup = KeptSetupLibrary(name);
    const bool hasSetup = record->holdsFile(keptSetup);
    HMODULE hook = hasSetup ? LoadSetupLibrary(keptSetup) : nullptr;
    if (auto init = SetupEntry<UninstallInitFn>(hook, "Uninstall_Init"))
        if (init(nullptr, record->installDir.c_str()) != codeUNINSTALL_INIT_CONTINUE) {
            FreeLibrary(hook);
            return 2;
        }
    for (auto it = record->registered.rbegin(); it != record->registered.rend(); ++it)
        if (record->holdsFile(*it) && !CallServerEntry(*it, "DllUnregisterServer"))
            std::fprintf(stderr, "cabinstall: %s did not unregister\n", plat::toUtf8(*it).c_str());
    RemoveRegistryEntries(*record);
    RemoveFiles(*record, keptSetup);
    if (auto exit = SetupEntry<UninstallExitFn>(hook, "Uninstall_Exit")) exit(nullptr);
    if (hook) FreeLibrary(hook);
    if (hasSetup) {
        InstallRecord setupLibrary;
        setupLibrary.files = {keptSetup};
        RemoveFiles(setupLibrary, {});
    }
    DeleteRecord(name);
    std::printf("removed %s\n", plat::toUtf8(record->installDir).c_str());
    return 0;
}

}  // namespace cabinstall
