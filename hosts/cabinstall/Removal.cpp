// The removal of an installed application: the registered libraries unregister, the recorded values, keys,
// files and folders go (a file only while it is what the install placed, nothing through a link, never a system
// folder), then the record; what stayed is listed.
#include "Removal.h"

#include "CabDescription.h"
#include "InstallRecord.h"
#include "PlacedFiles.h"
#include "SetupLibraries.h"
#include "SystemFolders.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"
#include "tesserasetup/SetupHook.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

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

// Only a library that is still what the install placed is loaded: anything else there is not this application's code.
bool IsAsPlaced(const InstallRecord& record, const std::u16string& path) {
    const auto held = std::find_if(record.files.begin(), record.files.end(),
                                   [&](const RecordedFile& file) { return plat::sameFolded(file.path, path); });
    FileMark mark;
    return held != record.files.end() && StateOf(held->path, &mark) == EntryState::File &&
           mark == FileMark{held->size, held->digest};
}

// What removal left, and why: said at its end so the user can see to it.
using LeftEntries = std::vector<std::pair<std::u16string, std::string>>;

// Recorded files only, each while it is what the install placed; then each recorded folder left empty, never a
// system one. Nothing is reached through a link.
void RemoveFiles(const InstallRecord& record, const std::u16string& keptSetup, LeftEntries& left) {
    std::string why;
    for (auto it = record.files.rbegin(); it != record.files.rend(); ++it) {
        if (plat::sameFolded(it->path, keptSetup)) continue;
        if (!RemovePlacedFile(it->path, {it->size, it->digest}, why) && !why.empty()) left.emplace_back(it->path, why);
    }
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
        fs::path host;
        if (plat::mapPath(*it, host) != ERROR_SUCCESS || IsSystemFolder(host)) continue;
        if (!RemoveEmptyFolder(*it, why) && !why.empty()) left.emplace_back(*it, why);
    }
}

void RemoveKeptSetup(const InstallRecord& record, const std::u16string& keptSetup, LeftEntries& left) {
    InstallRecord setupLibrary;
    for (const RecordedFile& file : record.files)
        if (plat::sameFolded(file.path, keptSetup)) setupLibrary.files = {file};
    RemoveFiles(setupLibrary, {}, left);
}

}  // namespace

// The device's order: Uninstall_Init may refuse; then the registered libraries unregister while their files are
// still there, everything on record goes, and Uninstall_Exit runs last.
int RunUninstall(const std::string& name) {
    size_t unverified = 0;
    const auto record = IsPlainName(name) ? LoadRecord(name, &unverified) : std::nullopt;
    if (!record) {
        std::fprintf(stderr, "cabinstall: %s is not installed, or its install record was changed by hand\n",
                     name.c_str());
        return 1;
    }
    const std::u16string keptSetup = KeptSetupLibrary(name);
    HMODULE hook = IsAsPlaced(*record, keptSetup) ? LoadSetupLibrary(keptSetup) : nullptr;
    if (auto init = SetupEntry<UninstallInitFn>(hook, "Uninstall_Init"))
        if (init(nullptr, record->installDir.c_str()) != codeUNINSTALL_INIT_CONTINUE) {
            FreeLibrary(hook);
            std::fprintf(stderr, "cabinstall: the setup library of %s refused the removal\n", name.c_str());
            return 2;
        }
    for (auto it = record->registered.rbegin(); it != record->registered.rend(); ++it) {
        if (!IsAsPlaced(*record, *it))
            std::fprintf(stderr, "cabinstall: %s is not what was installed; it is not run to unregister\n",
                         plat::toUtf8(*it).c_str());
        else if (!CallServerEntry(*it, "DllUnregisterServer"))
            std::fprintf(stderr, "cabinstall: %s did not unregister\n", plat::toUtf8(*it).c_str());
    }
    RemoveRegistryEntries(*record);
    LeftEntries left;
    RemoveFiles(*record, keptSetup, left);
    if (auto exit = SetupEntry<UninstallExitFn>(hook, "Uninstall_Exit")) exit(nullptr);
    if (hook) FreeLibrary(hook);
    RemoveKeptSetup(*record, keptSetup, left);
    DeleteRecord(name);
    std::printf("removed %s\n", plat::toUtf8(record->installDir).c_str());
    for (const auto& [path, why] : left) std::printf("left %s: %s\n", plat::toUtf8(path).c_str(), why.c_str());
    if (unverified)
        std::printf("left what %zu entries of the install record name: they were changed after the install\n",
                    unverified);
    return 0;
}

}  // namespace cabinstall
