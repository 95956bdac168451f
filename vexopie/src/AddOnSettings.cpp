// Vexo's settings that the add-on reads, each time it needs them.
#include "AddOnSettings.h"
#include "UrlFilter.h"

#include "plat/Errors.h"
#include "plat/Registry.h"
#include "plat/Text.h"

#include <algorithm>

namespace {

// Reads two per-user settings afresh on each call, through a registry key held open only that
// long. ReadKey closes the key on every way out and turns a failed open into a null handle.
// Neither reader reports an error; the caller gets the default instead.
class ReadKey {
public:
    explicit ReadKey(LPCWSTR path) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
    }
    ~ReadKey() {
        if (m_key) RegCloseKey(m_key);
    }
    ReadKey(const ReadKey&) = delete;
    ReadKey& operator=(const ReadKey&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

}  // namespace

int IsInterceptEnabled() {
    ReadKey key(kInternetSettingsKey);
    if (!key.get()) return 1;
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExW(key.get(), u"bInterceptIE", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 1;
    // The stored number is passed on as it is, not reduced to 0 or 1.
    return static_cast<int>(value);
}

void ReadExcludedExtensions(LPWSTR buffer, DWORD capacity) {
    if (capacity == 0) return;
    plat::wstring_view fallback(kDefaultExcludedExtensions);
    // The default is cut to fit: a capacity of 4 keeps "pls" and the terminator.
    size_t kept = std::min<size_t>(fallback.size(), capacity - 1);
    std::copy_n(fallback.data(), kept, buffer);
    buffer[kept] = 0;
    ReadKey key(kInternetSettingsKey);
    if (!key.get()) return;
    // Read aside, so that a failed read leaves the default whole.
    plat::wstring text(capacity, u'\0');
    DWORD type = 0, size = capacity * sizeof(WCHAR);
    if (RegQueryValueExW(key.get(), u"strExcExt", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return;
    // Registry text can be stored without its terminator, so the last character is forced to zero.
    text[capacity - 1] = 0;
    std::copy_n(text.data(), capacity, buffer);
}
