// The installer's uninstaller: removes the uninstall entry of the folder it runs from and that folder, but only
// when the entry names this very program, so that a copy started anywhere else removes nothing.
//
// Exit codes: 0 removed; 1 not the registered uninstaller (nothing removed); 2 the entry could not be removed;
// 3 the folder could not be removed whole.
#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/DeviceRoot.h"
#include "plat/Module.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr LPCWSTR kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::u16string UninstallString(const std::u16string& keyName) {
    HKEY entry = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kUninstallKey) + u"\\" + keyName).c_str(), 0, KEY_READ,
                      &entry) != ERROR_SUCCESS)
        return {};
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(entry, u"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(entry);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    std::u16string command(text);
    if (command.size() >= 2 && command.front() == u'"' && command.back() == u'"')
        command = command.substr(1, command.size() - 2);
    return command;
}

// Deletes parent\name with every subkey below it.
bool DeleteKeyTree(HKEY parent, const std::u16string& name) {
    if (name.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    for (;;) {
        WCHAR child[260];
        DWORD length = 260;
        if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (!DeleteKeyTree(key, child)) {
            RegCloseKey(key);
            return false;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name.c_str()) == ERROR_SUCCESS;
}

}  // namespace

int main() {
    plat::setPathSpace(plat::PathSpace::Desktop);
    WCHAR self[4096] = {};
    const DWORD length = GetModuleFileName(nullptr, self, 4096);
    const std::u16string program(self, length);
    const size_t slash = program.rfind(u'\\');
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
    const size_t nameStart = folder.rfind(u'\\');
    const std::u16string keyName = nameStart == std::u16string::npos ? std::u16string() : folder.substr(nameStart + 1);

    if (keyName.empty() || !plat::sameFolded(UninstallString(keyName), program)) {
        std::fprintf(stderr, "uninstall: %s is not the uninstaller of an installed program; nothing was removed\n",
                     plat::toUtf8(program).c_str());
        return 1;
    }

    HKEY uninstall = nullptr;
    bool entryRemoved = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &uninstall) == ERROR_SUCCESS) {
        entryRemoved = DeleteKeyTree(uninstall, keyName);
        RegCloseKey(uninstall);
    }
    if (!entryRemoved) {
        std::fprintf(stderr, "uninstall: could not remove the uninstall entry \"%s\"\n", plat::toUtf8(keyName).c_str());
        return 2;
    }

    // The program removes its own folder: Linux lets a running program's file go.
    std::filesystem::path host;
    std::error_code ec;
    if (plat::mapPath(folder, host) != ERROR_SUCCESS || std::filesystem::remove_all(host, ec) == 0 || ec) {
        std::fprintf(stderr, "uninstall: could not remove %s\n", plat::toUtf8(folder).c_str());
        return 3;
    }
    return 0;
}
