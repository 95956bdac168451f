// What the setup library leaves behind for the Today screen: the registry values it writes and the broadcast it
// sends, read back by the tests.
#pragma once

#include "plat/Gui.h"
#include "plat/Registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace setup_test {

inline constexpr char16_t kItemKey[] = u"Software\\Microsoft\\Today\\Items\\Tessera";

struct Listener {
    static inline std::vector<WPARAM> changes;
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_WININICHANGE) changes.push_back(wParam);
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
};

// A window of this process that records the broadcasts it receives.
inline HWND OpenListener() {
    WNDCLASS wc{};
    wc.lpfnWndProc = Listener::Proc;
    wc.lpszClassName = u"SetupValuesListener";
    RegisterClass(&wc);
    Listener::changes.clear();
    return CreateWindowEx(0, u"SetupValuesListener", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

inline void SetDword(LPCWSTR keyName, LPCWSTR value, DWORD data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
}

inline std::optional<DWORD> ReadDword(LPCWSTR keyName, LPCWSTR value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD data = 0, size = sizeof data, type = 0;
    LONG rc = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return data;
}

// The value's bytes as written, terminator included.
inline std::u16string ReadSkinBytes() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quen Solutions\\Tessera Today", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    WCHAR data[64] = {};
    DWORD size = sizeof data, type = 0;
    RegQueryValueExW(key, u"Skin", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return std::u16string(data, size / sizeof(WCHAR));
}

}  // namespace setup_test
