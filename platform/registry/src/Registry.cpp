// The wide registry functions: key handles over the store, and the size and buffer rules of each call.
#include "RegistryKey.h"
#include "RegistryNotifier.h"

#include "plat/LastError.h"

#include <cstring>

namespace plat::reg {
namespace {

// Implements the wide registry calls as thin layers over RegistryStore. A typical call checks its
// arguments, resolves the HKEY into an OpenKey, tests the access rights, asks the store, and then
// copies results out under the buffer rules. Predefined roots are plain numbers in a fixed range
// and have no object behind them, while other keys are KeyObjects in the handle table. Errors
// travel as return values, so handle look-ups save and restore the thread's last error. The 8-bit
// functions reuse the helpers defined here.
constexpr uintptr_t kFirstRoot = 0x80000000u;
constexpr uintptr_t kLastRoot = 0x80000003u;

// Call only for a key that passed isPredefined(). RootKey counts from 1 in the order of the
// handles: 0x80000002 gives 3.
RootKey rootOf(HKEY key) {
    return static_cast<RootKey>(reinterpret_cast<uintptr_t>(key) - kFirstRoot + 1);
}

// A request for no rights at all is read as a request for full access; anything else is kept as
// given.
REGSAM effectiveAccess(REGSAM requested) { return requested == 0 ? KEY_ALL_ACCESS : requested; }

}  // namespace

// Watches are matched by this object's address, the same one that RegNotifyChangeKeyValue
// registers as owner. Other handles to the object keep them running.
void KeyObject::onHandleClosed(bool lastHandle) {
    if (lastHandle) Notifier::removeOwnedByIfAny(this);
}

bool isPredefined(HKEY key) {
    auto value = reinterpret_cast<uintptr_t>(key);
    return value >= kFirstRoot && value <= kLastRoot;
}

// Fills out for the length of one call. A root takes the store of the current path space and full
// access, so later access checks pass for it. For an open key the object is held too, which keeps
// it alive if another thread closes the handle meanwhile.
LONG resolveKey(HKEY key, OpenKey& out) {
    if (isPredefined(key)) {
        LONG error = ERROR_SUCCESS;
        out.store = RegistryStore::forSpace(pathSpace(), error);
        if (!out.store) return error;
        out.ref = RegistryStore::root(rootOf(key));
        out.access = KEY_ALL_ACCESS;
        out.object = nullptr;
        return ERROR_SUCCESS;
    }
    // The registry reports through its result; a failed handle look-up must not change the last error.
    DWORD savedError = GetLastError();
    auto object = lookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
    SetLastError(savedError);
    if (!object) return ERROR_INVALID_HANDLE;
    out.store = object->store();
    out.ref = object->ref();
    out.access = object->access();
    // Moved last, since the lines above still read from object.
    out.object = std::move(object);
    return ERROR_SUCCESS;
}

LONG requireAccess(const OpenKey& key, REGSAM needed) {
    return (key.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Access is settled here, at opening, and stays fixed for the life of the object.
HKEY newKeyHandle(std::shared_ptr<RegistryStore> store, KeyRef ref, REGSAM access) {
    auto object = std::make_shared<KeyObject>(std::move(store), std::move(ref), effectiveAccess(access));
    return reinterpret_cast<HKEY>(insertHandle(std::move(object)));
}

LONG checkValueName(wstring_view name) {
    return name.size() > kMaxValueNameChars ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// The name is checked first, so an overlong name yields ERROR_INVALID_PARAMETER even when the
// handle is bad too.
LONG readValue(HKEY hKey, wstring_view name, ValueData& out) {
    if (LONG rc = checkValueName(name); rc != ERROR_SUCCESS) return rc;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    return key.store->queryValue(key.ref, name, out);
}

LONG readSubKeyName(HKEY hKey, DWORD index, wstring& name, FILETIME& lastWrite) {
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_ENUMERATE_SUB_KEYS); rc != ERROR_SUCCESS) return rc;
    return key.store->enumKey(key.ref, index, name, lastWrite);
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The odd byte is completed before the ending is tested. The single byte 41 becomes 41 00, which
// is not a NUL character, so two zero bytes follow: 41 00 00 00. Empty data becomes one NUL; data
// already terminated is left alone.
void terminateString(std::vector<BYTE>& data) {
    if (data.size() % 2) data.push_back(0);
    size_t n = data.size();
    if (n < 2 || data[n - 1] != 0 || data[n - 2] != 0) data.insert(data.end(), {0, 0});
}

// The type is reported even when the data does not fit. With no buffer this is a size query and
// succeeds. Callers must already have refused a buffer without a size.
LONG copyValueOut(const std::vector<BYTE>& bytes, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpType) *lpType = type;
    if (!lpcbData) return ERROR_SUCCESS;
    auto needed = static_cast<DWORD>(bytes.size());
    if (lpData) {
        // Nothing is copied in part: for 10 bytes and a buffer of 4, the size becomes 10 and the
        // buffer stays untouched.
        if (*lpcbData < needed) {
            *lpcbData = needed;
            return ERROR_MORE_DATA;
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (needed) std::memcpy(lpData, bytes.data(), needed);
    }
    *lpcbData = needed;
    return ERROR_SUCCESS;
}

}  // namespace plat::reg

using namespace plat::reg;

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<plat::wstring> path;
    if (LONG rc = splitKeyPath(plat::view(lpSubKey), path); rc != ERROR_SUCCESS) return rc;
    OpenKey base;
    if (LONG rc = resolveKey(hKey, base); rc != ERROR_SUCCESS) return rc;
    // Opening a root itself hands back the same predefined value, with no new object; samDesired
    // does not matter then, and RegCloseKey accepts the value without doing anything.
    if (path.empty() && isPredefined(hKey)) {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    KeyRef ref;
    if (LONG rc = base.store->openKey(base.ref, path, ref); rc != ERROR_SUCCESS) return rc;
    *phkResult = newKeyHandle(base.store, std::move(ref), samDesired);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired, LPSECURITY_ATTRIBUTES,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<plat::wstring> path;
    if (LONG rc = splitKeyPath(plat::view(lpSubKey), path); rc != ERROR_SUCCESS) return rc;
    OpenKey base;
    if (LONG rc = resolveKey(hKey, base); rc != ERROR_SUCCESS) return rc;
    // The right to create is demanded even if the key turns out to exist already.
    if (LONG rc = requireAccess(base, KEY_CREATE_SUB_KEY); rc != ERROR_SUCCESS) return rc;
    if (path.empty() && isPredefined(hKey)) {
        *phkResult = hKey;
        if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    // The store reports through created whether the key is new, which becomes the disposition. The
    // new handle gets the rights asked for in samDesired, not those of the base key.
    KeyRef ref;
    bool created = false;
    if (LONG rc = base.store->createKey(base.ref, path, ref, created); rc != ERROR_SUCCESS) return rc;
    *phkResult = newKeyHandle(base.store, std::move(ref), samDesired);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    ValueData value;
    if (LONG rc = readValue(hKey, plat::view(lpValueName), value); rc != ERROR_SUCCESS) return rc;
    return copyValueOut(value.bytes, value.type, lpType, lpData, lpcbData);
}

// The stored size can exceed cbData by up to three bytes for REG_SZ and REG_EXPAND_SZ, through the
// padding. REG_MULTI_SZ data is stored exactly as given.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    if (!lpData && cbData) return ERROR_NOACCESS;
    auto name = plat::view(lpValueName);
    if (LONG rc = checkValueName(name); rc != ERROR_SUCCESS) return rc;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_SET_VALUE); rc != ERROR_SUCCESS) return rc;
    std::vector<BYTE> data(lpData, lpData + cbData);
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) terminateString(data);
    return key.store->setValue(key.ref, name, dwType, data.data(), data.size());
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
    plat::wstring name;
    FILETIME written{};
    if (LONG rc = readSubKeyName(hKey, dwIndex, name, written); rc != ERROR_SUCCESS) return rc;
    // The capacity counts the NUL on the way in but not on the way out: "abc" needs 4 and reports
    // 3. If it does not fit, *lpcchName keeps its old value.
    if (LONG rc = copyNameOut(name, lpName, lpcchName); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = copyEmptyClassOut(lpClass, lpcchClass); rc != ERROR_SUCCESS) return rc;
    if (lpftLastWriteTime) *lpftLastWriteTime = written;
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    plat::wstring name;
    ValueData value;
    if (LONG rc = key.store->enumValue(key.ref, dwIndex, name, value); rc != ERROR_SUCCESS) return rc;
    // The name goes out before the data. Should the data then not fit, *lpcchValueName has already
    // shrunk to the name's length, so a caller must reset it before trying again: "abc" leaves 3,
    // and a retry needs 4.
    if (LONG rc = copyNameOut(name, lpValueName, lpcchValueName); rc != ERROR_SUCCESS) return rc;
    return copyValueOut(value.bytes, value.type, lpType, lpData, lpcbData);
}

// The rights the handle was opened with play no part in this call, as on Windows.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    std::vector<plat::wstring> path;
    if (LONG rc = splitKeyPath(plat::view(lpSubKey), path); rc != ERROR_SUCCESS) return rc;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    return key.store->deleteKey(key.ref, path);
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    std::vector<plat::wstring> path;
    if (LONG rc = splitKeyPath(plat::view(lpSubKey), path); rc != ERROR_SUCCESS) return rc;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    // Both rights are needed; a handle with only one of them is refused.
    if (LONG rc = requireAccess(key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    return key.store->deleteTree(key.ref, path);
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    auto name = plat::view(lpValueName);
    if (LONG rc = checkValueName(name); rc != ERROR_SUCCESS) return rc;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_SET_VALUE); rc != ERROR_SUCCESS) return rc;
    return key.store->deleteValue(key.ref, name);
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
    if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    KeyInfo info;
    // Only the three longest-length outputs ask the store for this part; counts and the write time
    // do not.
    const bool withLongest = lpcbMaxSubKeyLen || lpcbMaxValueNameLen || lpcbMaxValueLen;
    if (LONG rc = key.store->queryInfo(key.ref, info, withLongest); rc != ERROR_SUCCESS) return rc;
    if (lpClass) {
        // This return comes before any output is written, so a failed call leaves the caller's
        // variables as they were.
        if (*lpcchClass < 1) return ERROR_MORE_DATA;
        lpClass[0] = 0;
    }
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = info.subKeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = info.maxSubKeyChars;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = info.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = info.maxValueNameChars;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = info.maxValueBytes;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = info.lastWrite;
    return ERROR_SUCCESS;
}

// Any key serves to name the store: the flush covers the store as a whole, not just this key.
LONG RegFlushKey(HKEY hKey) {
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    return key.store->flush();
}

LONG RegCloseKey(HKEY hKey) {
    if (isPredefined(hKey)) return ERROR_SUCCESS;
    DWORD savedError = GetLastError();
    // The typed look-up comes before CloseHandle so that a handle of another kind, such as an
    // event, is refused and not closed.
    auto object = plat::lookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(hKey));
    bool closed = object && CloseHandle(reinterpret_cast<HANDLE>(hKey));
    SetLastError(savedError);
    return closed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace plat {

// Makes a real handle for a root, tied to the given space and not to the current one as a
// predefined HKEY would be. The caller must close it. Null covers both a key that is no root and a
// store that could not be had; the error code is dropped.
HKEY openRegistryRoot(PathSpace space, HKEY root) {
    if (!reg::isPredefined(root)) return nullptr;
    LONG error = ERROR_SUCCESS;
    auto store = reg::RegistryStore::forSpace(space, error);
    if (!store) return nullptr;
    return reg::newKeyHandle(std::move(store), reg::RegistryStore::root(reg::rootOf(root)), KEY_ALL_ACCESS);
}

LONG forEachValue(HKEY hKey, const std::function<void(size_t)>& count,
                  const std::function<void(const RegistryValueView&)>& each) {
    reg::OpenKey key;
    if (LONG rc = reg::resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = reg::requireAccess(key, KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    // The store's separate arguments are wrapped into one public view, so callers need no store
    // types.
    return key.store->eachValue(key.ref, count, [&](wstring_view name, DWORD type, std::string_view data) {
        each(RegistryValueView{name, type, data});
    });
}

}  // namespace plat
