// Small helpers shared by the registry tests: owned key handles and typed writes.
#pragma once

#include "plat/Registry.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace regtest {

struct KeyCloser {
    void operator()(HKEY__* key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<HKEY__, KeyCloser>;

inline Key createKey(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr);
    EXPECT_EQ(rc, ERROR_SUCCESS) << plat::toUtf8(path);
    return Key(key);
}

inline Key openKey(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(root, path, 0, access, &key);
    EXPECT_EQ(rc, ERROR_SUCCESS) << plat::toUtf8(path);
    return Key(key);
}

inline LONG setDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Stores the text with its NUL, as the programs do.
inline LONG setText(HKEY key, const char16_t* name, std::u16string_view text, DWORD type = REG_SZ) {
    std::u16string copy(text);
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(copy.c_str()),
                          static_cast<DWORD>((copy.size() + 1) * 2));
}

inline std::vector<BYTE> bytesOf(std::u16string_view text) {
    auto p = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(p, p + text.size() * 2);
}

// The stored type and data of a value, or the error of the query.
struct Stored {
    LONG result = ERROR_SUCCESS;
    DWORD type = 0;
    std::vector<BYTE> data;
};

inline Stored readValue(HKEY key, const char16_t* name) {
    Stored out;
    DWORD size = 0;
    out.result = RegQueryValueExW(key, name, nullptr, &out.type, nullptr, &size);
    if (out.result != ERROR_SUCCESS) return out;
    out.data.resize(size);
    out.result = RegQueryValueExW(key, name, nullptr, &out.type, out.data.data(), &size);
    out.data.resize(size);
    return out;
}

}  // namespace regtest
