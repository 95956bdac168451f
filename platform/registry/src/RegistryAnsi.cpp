// The 8-bit registry functions: names and string data pass through the ANSI code page on their way to and from
// the wide store.
#include "RegistryKey.h"

#include <cstring>

namespace plat::reg {
namespace {

// Converts between ANSI text and the UTF-16 that the store holds. Functions that only take names
// or data in convert them and call their wide counterparts. Those that give text back use the
// shared read helpers instead and convert before the buffer rules apply, because the caller's
// sizes count ANSI bytes. A null string becomes an empty one here, so a function that treats the
// two differently must test for null before converting.
plat::wstring wide(LPCSTR text) { return text ? fromAnsi(text) : plat::wstring(); }

// Stored UTF-16 string data as ANSI bytes; an odd trailing byte is dropped.
std::vector<BYTE> ansiData(const std::vector<BYTE>& bytes) {
    plat::wstring text(bytes.size() / 2, u'\0');
    // Copied rather than cast, since a byte buffer is not an array of UTF-16 units.
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    std::string narrow = toAnsi(text);
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

// The size, not a NUL, ends the input, so the inner NULs of REG_MULTI_SZ are passed on too.
std::vector<BYTE> wideData(const BYTE* data, DWORD size) {
    plat::wstring text = fromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<BYTE> out(text.size() * 2);
    if (!out.empty()) std::memcpy(out.data(), text.data(), out.size());
    return out;
}

}  // namespace
}  // namespace plat::reg

using namespace plat::reg;

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    auto subKey = wide(lpSubKey);
    return RegOpenKeyExW(hKey, lpSubKey ? subKey.c_str() : nullptr, ulOptions, samDesired, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
    // Needed before wide(): the empty string it makes from null would get past the wide function's
    // own null test.
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    auto subKey = wide(lpSubKey);
    return RegCreateKeyExW(hKey, subKey.c_str(), Reserved, nullptr, dwOptions, samDesired, lpSecurityAttributes,
                           phkResult, lpdwDisposition);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    ValueData value;
    if (LONG rc = readValue(hKey, wide(lpValueName), value); rc != ERROR_SUCCESS) return rc;
    // Converting first makes size queries answer in ANSI bytes: "AB" with its NUL is stored as 6
    // bytes and reported as 3.
    if (isStringType(value.type)) value.bytes = ansiData(value.bytes);
    return copyValueOut(value.bytes, value.type, lpType, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData) return ERROR_NOACCESS;
    auto name = wide(lpValueName);
    // Binary and numeric data must not go through the code page, so it is passed on byte for byte.
    if (!isStringType(dwType)) return RegSetValueExW(hKey, name.c_str(), Reserved, dwType, lpData, cbData);
    auto data = wideData(lpData, cbData);
    return RegSetValueExW(hKey, name.c_str(), Reserved, dwType, data.data(), static_cast<DWORD>(data.size()));
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    plat::wstring name;
    FILETIME written{};
    if (LONG rc = readSubKeyName(hKey, dwIndex, name, written); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = copyNameOut(plat::toAnsi(name), lpName, lpcchName); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = copyEmptyClassOut(lpClass, lpcchClass); rc != ERROR_SUCCESS) return rc;
    if (lpftLastWriteTime) *lpftLastWriteTime = written;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    // The converted name is a temporary that lives until the wide call has returned.
    return RegDeleteKeyW(hKey, wide(lpSubKey).c_str());
}
