// The settings' registry values: numbers, texts, and secrets sealed with the user's data protection.
#include "Settings.h"

#include "AppLog.h"

#include "plat/DataProtection.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Registry.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

CString sectionKeyPath(LPCTSTR section) {
    CString path = kSettingsRegistryKey;
    if (section && *section) {
        path += u"\\";
        path += section;
    }
    return path;
}

// An open settings key, closed when it goes out of scope.
class SettingsKey {
public:
    SettingsKey(LPCTSTR section, bool forWriting) {
        const CString path = sectionKeyPath(section);
        const LONG status = forWriting ? RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr,
                                                        &m_key, nullptr)
                                       : RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &m_key);
        if (status != ERROR_SUCCESS) m_key = nullptr;
    }
    ~SettingsKey() {
        if (m_key) RegCloseKey(m_key);
    }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The value's type and data; false when the key or the value is missing.
bool queryValue(LPCTSTR section, LPCTSTR valueName, DWORD& type, std::vector<BYTE>& data) {
    SettingsKey key(section, false);
    if (!key.get()) return false;
    for (;;) {
        DWORD size = 0;
        if (RegQueryValueEx(key.get(), valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        data.resize(size);
        const LONG status = RegQueryValueEx(key.get(), valueName, nullptr, &type, data.data(), &size);
        // Another process may have grown the value between the two calls.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return false;
        data.resize(size);
        return true;
    }
}

// REG_SZ data as the settings store reads it: size / 2 - 1 characters, the terminating NUL not counted.
bool textOfRegSz(DWORD type, const std::vector<BYTE>& data, CString& text) {
    if (type != REG_SZ || data.size() < 2) return false;
    const size_t chars = data.size() / 2 - 1;
    plat::wstring value(chars, u'\0');
    std::memcpy(value.data(), data.data(), chars * sizeof(WCHAR));
    text = CString(value);
    return true;
}

// Clears a password's clear bytes before their block goes back to the heap.
void wipe(BYTE* data, DWORD size) {
    volatile BYTE* bytes = data;
    for (DWORD i = 0; i < size; ++i) bytes[i] = 0;
}

bool setValue(LPCTSTR section, LPCTSTR valueName, DWORD type, const BYTE* data, DWORD size) {
    SettingsKey key(section, true);
    return key.get() && RegSetValueEx(key.get(), valueName, 0, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

std::optional<DWORD> QueryRegDword(LPCTSTR section, LPCTSTR valueName) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!queryValue(section, valueName, type, data) || type != REG_DWORD || data.size() != sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}

std::optional<CString> QueryRegString(LPCTSTR section, LPCTSTR valueName) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    CString text;
    if (!queryValue(section, valueName, type, data) || !textOfRegSz(type, data, text)) return std::nullopt;
    return text;
}

DWORD ReadRegDword(LPCTSTR section, LPCTSTR valueName, DWORD defaultValue) {
    return QueryRegDword(section, valueName).value_or(defaultValue);
}

CString ReadRegString(LPCTSTR section, LPCTSTR valueName, LPCTSTR defaultText) {
    std::optional<CString> text = QueryRegString(section, valueName);
    return text ? *text : CString(defaultText);
}

BOOL WriteRegDword(LPCTSTR section, LPCTSTR valueName, DWORD value) {
    return setValue(section, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

BOOL WriteRegString(LPCTSTR section, LPCTSTR valueName, LPCTSTR text) {
    const size_t length = plat::wlen(text);
    return setValue(section, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text ? text : u""),
                    static_cast<DWORD>((length + 1) * sizeof(WCHAR)));
}

std::optional<CString> QueryRegProtectedString(LPCTSTR section, LPCTSTR valueName, bool& sealed) {
    sealed = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!queryValue(section, valueName, type, data)) return std::nullopt;
    CString text;
    if (type == REG_SZ) return textOfRegSz(type, data, text) ? std::optional<CString>(text) : std::nullopt;
    if (type != REG_BINARY) return std::nullopt;
    DATA_BLOB sealedBlob{static_cast<DWORD>(data.size()), data.data()};
    DATA_BLOB clear{0, nullptr};
    if (!CryptUnprotectData(&sealedBlob, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &clear)) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Settings: the protected value %s\\%s cannot be opened (error %i)", section,
                     valueName, static_cast<int>(error));
        return std::nullopt;
    }
    std::optional<CString> out;
    if (clear.cbData % sizeof(WCHAR) == 0) {
        plat::wstring value(clear.cbData / sizeof(WCHAR), u'\0');
        if (clear.cbData) std::memcpy(value.data(), clear.pbData, clear.cbData);
        out = CString(value);
        sealed = true;
    }
    wipe(clear.pbData, clear.cbData);
    LocalFree(clear.pbData);
    return out;
}

CString ReadRegProtectedString(LPCTSTR section, LPCTSTR valueName, LPCTSTR defaultText) {
    bool sealed = false;
    std::optional<CString> text = QueryRegProtectedString(section, valueName, sealed);
    return text ? *text : CString(defaultText);
}

BOOL WriteRegProtectedString(LPCTSTR section, LPCTSTR valueName, LPCTSTR text) {
    const size_t length = plat::wlen(text);
    DATA_BLOB clear{static_cast<DWORD>(length * sizeof(WCHAR)),
                    reinterpret_cast<BYTE*>(const_cast<LPTSTR>(text ? text : u""))};
    DATA_BLOB sealed{0, nullptr};
    // Without protection the value is not written at all: a password never reaches the registry in clear.
    if (!CryptProtectData(&clear, valueName, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return FALSE;
    const BOOL written = setValue(section, valueName, REG_BINARY, sealed.pbData, sealed.cbData);
    LocalFree(sealed.pbData);
    return written;
}
