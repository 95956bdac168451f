// A desktop with the application manager registered: a stand-in manager that records its arguments, and the
// helpers the installer's tests read the desktop with.
#pragma once

#include "plat/DevicePath.h"
#include "plat/Registry.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vxsetup_test {

namespace fs = std::filesystem;

inline constexpr char16_t kManager[] = u"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE";
inline constexpr char16_t kInstallFolder[] = u"C:\\Program Files\\Microsoft ActiveSync\\Vexo Setup";
inline constexpr char16_t kEntry[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexo Setup";
inline constexpr char16_t kBrowserHelperObjects[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline fs::path Host(const std::u16string& path) {
    fs::path host;
    EXPECT_EQ(plat::mapPath(path, host), ERROR_SUCCESS);
    return host;
}

inline std::optional<std::u16string> ReadText(HKEY root, LPCWSTR keyName, LPCWSTR value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    WCHAR text[512] = {};
    DWORD size = sizeof text - 2, type = 0;
    const LONG rc = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(text);
}

inline std::optional<std::u16string> ReadText(LPCWSTR keyName, LPCWSTR value) {
    return ReadText(HKEY_LOCAL_MACHINE, keyName, value);
}

inline std::vector<std::u16string> SubkeyNames(HKEY root, LPCWSTR keyName) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    WCHAR name[256];
    for (DWORD chars = 256; RegEnumKeyExW(key, DWORD(names.size()), name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                            ERROR_SUCCESS;
         chars = 256)
        names.emplace_back(name);
    RegCloseKey(key);
    return names;
}

inline void SetText(LPCWSTR keyName, LPCWSTR value, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * 2));
    RegCloseKey(key);
}

// Registers a manager at kManager that writes its argument count and arguments to argsFile (renamed into
// place, so that nobody reads half of it) and adds a line to "starts" beside it each time it runs.
inline void InstallStandInManager(fs::path& managerHost, fs::path& argsFile) {
    managerHost = Host(kManager);
    fs::create_directories(managerHost.parent_path());
    argsFile = managerHost.parent_path() / "arguments";
    std::ofstream(managerHost) << "#!/bin/sh\necho started >> '" << (argsFile.parent_path() / "starts").string()
                               << "'\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                               << argsFile.string() << ".tmp' && mv '" << argsFile.string() << ".tmp' '"
                               << argsFile.string() << "'\n";
    fs::permissions(managerHost, fs::perms::owner_all);
    SetText(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE", nullptr, kManager);
    // Present on every Windows desktop.
    SetText(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", u"", u"");
}

// A desktop browser that appends each address it is started with to "starts" beside it; gives its path.
inline fs::path InstallStandInBrowser() {
    const fs::path browser = Host(u"C:\\Windows\\iexplore.exe");
    fs::create_directories(browser.parent_path());
    const fs::path starts = browser.parent_path() / "starts";
    std::ofstream(browser) << "#!/bin/sh\necho \"$*\" >> '" << starts.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    return browser;
}

// The manager's recorded arguments once it has run, or nothing after the time limit.
inline std::optional<std::string> ManagerArguments(const fs::path& argsFile, int seconds = 30) {
    if (!testsupport::waitUntil([&] { return fs::exists(argsFile); }, std::chrono::seconds(seconds))) return std::nullopt;
    std::string text = ReadFile(argsFile);
    fs::remove(argsFile);
    return text;
}

}  // namespace vxsetup_test
