// The removal of an installed application: the registered libraries unregister, the recorded values, keys,
// files and folders go (a file only while it is what the install placed, nothing through a link, never a system
// folder), then the record. What stayed is listed, and what stayed of the application's files and values stays
// on record, so that a removal run again takes it once it can go.
#include "Removal.h"

#include "CabDescription.h"
#include "DeviceLock.h"
#include "FolderShares.h"
#include "Heap.h"
#include "InstallRecord.h"
#include "PlacedFiles.h"
#include "SetupLibraries.h"
#include "SystemFolders.h"
#include "UnpackFolders.h"

#include "plat/CaseFold.h"
#include "plat/DataProtection.h"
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

// The recorded values go, then each recorded key that nothing else has put anything into. What stays is put in
// remaining: a value that could not be deleted, and a key that is still there.
void RemoveRegistryEntries(const InstallRecord& record, InstallRecord& remaining) {
    for (const RecordedValue& value : record.values) {
        HKEY root = nullptr, key = nullptr;
        std::u16string path;
        // A name is taken only up to a NUL: one holding a NUL would name another value.
        if (value.name.find(u'\0') != std::u16string::npos || !SplitRecordedKey(value.key, root, path) ||
            RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            continue;
        const LONG deleted = RegDeleteValueW(key, value.name.c_str());
        RegCloseKey(key);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) remaining.values.push_back(value);
    }
    for (auto it = record.keys.rbegin(); it != record.keys.rend(); ++it) {
        HKEY root = nullptr, key = nullptr;
        std::u16string path;
        if (!SplitRecordedKey(*it, root, path)) continue;
        if (KeyIsEmpty(root, path)) RegDeleteKeyW(root, path.c_str());
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        RegCloseKey(key);
        remaining.keys.insert(remaining.keys.begin(), *it);
    }
}

// Only a library that is still what the install placed is loaded: anything else there is not this application's code.
bool IsAsPlaced(const InstallRecord& record, const std::u16string& path) {
    const auto held = std::find_if(record.files.begin(), record.files.end(),
                                   [&](const RecordedFile& file) { return plat::sameFolded(file.path, path); });
    FileMark mark;
    return held != record.files.end() && StateOf(held->path, &mark) == EntryState::File &&
           (mark == FileMark{held->size, held->digest} ||
            (!held->otherDigest.empty() && mark == FileMark{held->otherSize, held->otherDigest}));
}

// What removal left, and why: said at its end so the user can see to it.
using LeftEntries = std::vector<std::pair<std::u16string, std::string>>;

// Removes each file (RemovePlacedFile), each folder's in the order given; why each stayed, empty for one gone or
// not there. The files of different folders are removed at once.
std::vector<std::string> RemoveEach(const std::vector<const RecordedFile*>& files) {
    constexpr size_t kFilesForOneRemover = 512;
    std::vector<const std::u16string*> paths;
    for (const RecordedFile* file : files) paths.push_back(&file->path);
    const FolderShares shares = ShareByFolder(paths, kFilesForOneRemover);
    std::vector<std::string> why(files.size());
    // Folder by folder, so that each file finds its folder open and listed by the file before it.
    std::vector<OpenFolders> opened(shares.workers);
    std::vector<FolderEntries> listed(shares.workers);
    RunByFolder(shares, [&](size_t remover, size_t at) {
        const RecordedFile& file = *files[at];
        const FileMark other{file.otherSize, file.otherDigest};
        if (RemovePlacedFile(file.path, {file.size, file.digest}, why[at], &opened[remover], &listed[remover],
                             file.otherDigest.empty() ? nullptr : &other))
            why[at].clear();
    });
    return why;
}

// Recorded files only, each while it is what the install placed; then each recorded folder left empty, never a
// system one. Nothing is reached through a link. A file that stays is the application's still: it stays on
// record in remaining, as does every recorded folder that is still there. heldFolders counts the folders that stay
// for another reason than what others put in them (a link in their place or on their way): the application's
// still, which the next removal takes.
void RemoveFiles(const InstallRecord& record, const std::u16string& keptSetup, LeftEntries& left,
                 InstallRecord& remaining, size_t& heldFolders) {
    std::vector<const RecordedFile*> files;
    for (auto it = record.files.rbegin(); it != record.files.rend(); ++it)
        if (!it->path.empty() && !plat::sameFolded(it->path, keptSetup)) files.push_back(&*it);
    const std::vector<std::string> whyStayed = RemoveEach(files);
    std::vector<RecordedFile> stayed;
    for (size_t at = 0; at < files.size(); ++at) {
        if (whyStayed[at].empty()) continue;
        left.emplace_back(files[at]->path, whyStayed[at]);
        stayed.push_back(*files[at]);
    }
    remaining.files.insert(remaining.files.end(), stayed.rbegin(), stayed.rend());
    std::string why;
    std::vector<std::u16string> folders;
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it) {
        // Judged as named: a link in the folder's place says nothing of what the folder is.
        if (std::string link = WhyFolderIsUnreachable(*it); !link.empty()) {
            left.emplace_back(*it, link);
            folders.push_back(*it);
            ++heldFolders;
            continue;
        }
        fs::path host;
        if (plat::mapPath(*it, host) != ERROR_SUCCESS || IsSystemFolder(host)) continue;
        if (RemoveEmptyFolder(*it, why) || why.empty()) continue;
        left.emplace_back(*it, why);
        folders.push_back(*it);
        if (why != kNotEmpty) ++heldFolders;
    }
    remaining.folders.insert(remaining.folders.end(), folders.rbegin(), folders.rend());
}

void RemoveKeptSetup(const InstallRecord& record, const std::u16string& keptSetup, LeftEntries& left,
                     InstallRecord& remaining) {
    InstallRecord setupLibrary;
    for (const RecordedFile& file : record.files)
        if (plat::sameFolded(file.path, keptSetup)) setupLibrary.files = {file};
    InstallRecord stayed;
    size_t noFolders = 0;
    RemoveFiles(setupLibrary, {}, left, stayed, noFolders);
    remaining.files.insert(remaining.files.end(), stayed.files.begin(), stayed.files.end());
}

// The record of what stayed: sealed again in place of the old one while any of the application's files, values
// or held folders is left, so that the next removal takes what it can then; deleted once none is.
bool KeepOnRecord(const std::string& name, const InstallRecord& remaining, size_t heldFolders) {
    if (remaining.files.empty() && remaining.values.empty() && heldFolders == 0) {
        DeleteRecord(name);
        return true;
    }
    return SaveRecord(name, remaining);
}

}  // namespace

// The device's order: Uninstall_Init may refuse; then the registered libraries unregister while their files are
// still there, everything on record goes, and Uninstall_Exit runs last.
int RunUninstall(const std::string& given) {
    DeviceLock lock;
    if (!lock.take()) return 2;
    // What a stopped install left is nobody's once the lock is ours.
    RemoveWhatStoppedInstallsLeft();
    // The crypto library starts beside the registry's opening; the record's items need it next.
    SideWork startCrypto(plat::startDataProtection);
    PrepareHeap(0);
    size_t unverified = 0;
    std::string name = IsPlainName(given) ? RecordedName(given) : given;
    startCrypto.join();
    auto record = IsPlainName(name) ? LoadRecord(name, &unverified) : std::nullopt;
    // A record whose key was renamed by hand is found by the name it keeps, under either name, and removed as the
    // application it was made for.
    std::string keyName = name;
    if (!record && IsPlainName(name)) {
        if (auto owner = ApplicationOfKey(name); owner && IsPlainName(*owner) && !plat::sameFolded(
                plat::fromUtf8(*owner), plat::fromUtf8(name)))
            name = *owner;
        else if (auto key = KeyHoldingRecordOf(name))
            keyName = *key;
        if (name != keyName) {
            std::fprintf(stderr, "cabinstall: the install record of %s is under Software\\Apps\\%s (its key was "
                         "renamed by hand); it is removed from there\n", name.c_str(), keyName.c_str());
            record = LoadRecord(name, &unverified, keyName);
        }
    }
    if (!record) {
        std::fprintf(stderr, "cabinstall: %s is not installed, or its install record was changed by hand\n",
                     given.c_str());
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
    InstallRecord remaining;
    remaining.installDir = record->installDir;
    RemoveRegistryEntries(*record, remaining);
    LeftEntries left;
    size_t heldFolders = 0;
    RemoveFiles(*record, keptSetup, left, remaining, heldFolders);
    if (auto exit = SetupEntry<UninstallExitFn>(hook, "Uninstall_Exit")) exit(nullptr);
    if (hook) FreeLibrary(hook);
    RemoveKeptSetup(*record, keptSetup, left, remaining);
    bool kept = KeepOnRecord(name, remaining, heldFolders);
    if (kept && keyName != name) DeleteRecord(keyName);

    const size_t leftCount = remaining.files.size() + remaining.values.size() + heldFolders + unverified;
    const std::string folder = plat::toUtf8(record->installDir);
    if (leftCount == 0) std::printf("removed %s\n", folder.c_str());
    else std::printf("removed, %zu left of %s\n", leftCount, folder.c_str());
    for (const auto& [path, why] : left) std::printf("left %s: %s\n", plat::toUtf8(path).c_str(), why.c_str());
    for (const RecordedValue& value : remaining.values)
        std::printf("left %s,%s: it could not be deleted\n", plat::toUtf8(value.key).c_str(),
                    plat::toUtf8(value.name).c_str());
    if (unverified)
        std::printf("left what %zu entries of the install record name: they were changed after the install\n",
                    unverified);
    if (!remaining.files.empty() || !remaining.values.empty() || heldFolders)
        std::printf("%s stays installed with what is left: remove it again once that can go\n", name.c_str());
    if (!kept) std::fprintf(stderr, "cabinstall: could not record what was left of %s\n", name.c_str());
    return leftCount == 0 && kept ? 0 : 3;
}

}  // namespace cabinstall
