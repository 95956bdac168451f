// Everything a device holds that an installer may touch: every file below the device root with its bytes (the
// layer's own folder aside) and every registry key with its values, for tests that an install and its removal
// change nothing else.
#pragma once

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace testsupport {

struct DeviceSnapshot {
    std::map<std::string, std::string> files;    // host path below the root -> bytes ("<folder>" for a folder)
    std::map<std::string, std::string> registry;  // "ROOT\key" or "ROOT\key,value" -> type and bytes
    bool operator==(const DeviceSnapshot&) const = default;
};

// Names only, one a line, so that a failed comparison shows what came or went.
inline void PrintTo(const DeviceSnapshot& shot, std::ostream* out) {
    for (const auto& [name, bytes] : shot.files) *out << "\n  file " << name << " (" << bytes.size() << " bytes)";
    for (const auto& [name, data] : shot.registry) *out << "\n  reg " << name << " (" << data.size() << " bytes)";
}

namespace snapshot_detail {

inline void addKey(DeviceSnapshot& shot, HKEY root, const std::string& name, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    const std::string at = name + "\\" + plat::toUtf8(path);
    shot.registry[at] = "<key>";
    for (DWORD i = 0;; ++i) {
        WCHAR value[512] = {};
        DWORD valueChars = 512, type = 0, size = 0;
        if (RegEnumValueW(key, i, value, &valueChars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::string data(size, '\0');
        valueChars = 512;
        RegEnumValueW(key, i, value, &valueChars, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        shot.registry[at + "," + plat::toUtf8(value)] = std::to_string(type) + ":" + data;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR child[512] = {};
        DWORD childChars = 512;
        if (RegEnumKeyExW(key, i, child, &childChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        addKey(shot, root, name, path.empty() ? std::u16string(child) : path + u"\\" + child);
    }
    RegCloseKey(key);
}

}  // namespace snapshot_detail

// What every device has before anything is installed: its system folders, the installer's key, the class
// registry's keys and the browser's list of helpers.
inline void makeStandardDevice() {
    namespace fs = std::filesystem;
    for (const char* folder : {"Windows/Start Menu/Programs", "Program Files", "My Documents"})
        fs::create_directories(plat::deviceRoot() / folder);
    const std::pair<HKEY, const char16_t*> keys[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Apps"},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects"},
        {HKEY_CLASSES_ROOT, u"CLSID"}, {HKEY_CLASSES_ROOT, u"AppID"}, {HKEY_CLASSES_ROOT, u"TypeLib"},
        {HKEY_CLASSES_ROOT, u"Interface"}};
    for (const auto& [root, name] : keys) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(root, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
            RegCloseKey(key);
    }
}

inline DeviceSnapshot takeDeviceSnapshot() {
    namespace fs = std::filesystem;
    DeviceSnapshot shot;
    const fs::path root = plat::deviceRoot();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().lexically_relative(root).string();
        if (name.rfind(".plat", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            shot.files[name] = "<folder>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            shot.files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    snapshot_detail::addKey(shot, HKEY_LOCAL_MACHINE, "HKLM", u"");
    snapshot_detail::addKey(shot, HKEY_CURRENT_USER, "HKCU", u"");
    snapshot_detail::addKey(shot, HKEY_CLASSES_ROOT, "HKCR", u"");
    return shot;
}

}  // namespace testsupport
