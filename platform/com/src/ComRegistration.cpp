// Writing and removing a server's registration.
#include "plat/ComRegistration.h"

#include "plat/Com.h"
#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"

namespace plat::com {
namespace {

// Opens the key if it already exists, so registering again overwrites values instead of failing.
// The caller closes the handle.
LONG createKey(HKEY root, const wstring& path, HKEY* key) {
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

}  // namespace

// Stops at the first failure and leaves what was already written in place. An entry's key need not
// be listed in keys, as it is created here too.
HRESULT writeRegistration(std::span<const RegistryKey> keys, std::span<const RegistryEntry> entries) {
    for (const auto& k : keys) {
        HKEY key = nullptr;
        if (createKey(k.root, k.key, &key) != ERROR_SUCCESS) return SELFREG_E_CLASS;
        RegCloseKey(key);
    }
    for (const auto& e : entries) {
        HKEY key = nullptr;
        if (createKey(e.root, e.key, &key) != ERROR_SUCCESS) return SELFREG_E_CLASS;
        // The size is in bytes and includes the NUL: a three-character value passes 8.
        LONG result = RegSetValueExW(key, e.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(e.value.c_str()),
                                     static_cast<DWORD>((e.value.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT removeRegistration(std::span<const RegistryKey> keys) {
    HRESULT outcome = S_OK;
    for (const auto& k : keys) {
        LONG result = RegDeleteTreeW(k.root, k.key.c_str());
        // Records the failure but carries on, so one stubborn key does not keep the later ones
        // from being deleted.
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) outcome = SELFREG_E_CLASS;
    }
    return outcome;
}

}  // namespace plat::com
