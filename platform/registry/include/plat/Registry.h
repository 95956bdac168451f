// The registry: predefined roots, keys, typed values, enumeration, deletion and change notification.
//
// The device programs share one registry (a store file in the device root's runtime folder); desktop programs
// (plat::pathSpace() == PathSpace::Desktop) use the desktop's own, under the desktop root. Several processes
// read and write the same store at once. Names compare without regard to case and keep their first spelling.
// The functions return their error code and leave the thread's last error alone, as on the original platform.
#pragma once

#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/Types.h"

#include <functional>
#include <memory>
#include <string_view>

typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Access rights. A mask of 0 stands for all access: the device platform ignored the mask and its programs
// pass 0.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019
#define KEY_EXECUTE KEY_READ
#define KEY_WRITE 0x00020006
#define KEY_ALL_ACCESS 0x000F003F

// RegCreateKeyEx options and dispositions. Volatile keys are kept like the others.
#define REG_OPTION_RESERVED 0x00000000
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// RegNotifyChangeKeyValue filters. Attribute and security changes never happen here.
#define REG_NOTIFY_CHANGE_NAME 0x00000001
#define REG_NOTIFY_CHANGE_ATTRIBUTES 0x00000002
#define REG_NOTIFY_CHANGE_LAST_SET 0x00000004
#define REG_NOTIFY_CHANGE_SECURITY 0x00000008

// Opening a root with an empty or null sub-key gives the root itself. Leading and trailing backslashes of a
// sub-key path are ignored; a name component longer than 255 characters gives ERROR_INVALID_PARAMETER.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Creates the missing keys of the path, intermediate ones included.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
// A null or empty name is the key's default value. With lpData null, only the type and the size are returned;
// a buffer too small gives ERROR_MORE_DATA with the size needed in *lpcbData.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
// REG_SZ and REG_EXPAND_SZ data are stored with their terminating NUL even when cbData leaves it out.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
// Sub-keys come in name order, values in creation order; both orders hold while nothing changes.
// A name buffer too small gives ERROR_MORE_DATA; past the last entry, ERROR_NO_MORE_ITEMS.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise); an empty lpSubKey deletes hKey itself.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes the sub-key with everything below it; a null or empty lpSubKey empties hKey and keeps it.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime);
// Writes the store's log into its main file.
LONG RegFlushKey(HKEY hKey);
// A predefined root closes harmlessly; a handle that is not a key (a file, an event) gives ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY hKey);
// One change, made by any process, to the key (or below it with bWatchSubtree) signals hEvent once; call
// again for the next one. Closing hKey ends the request and signals the event. Without fAsynchronous the
// call blocks until the change.
LONG RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent,
                             BOOL fAsynchronous);

// The 8-bit forms convert names and string data through the ANSI code page (Windows-1252).
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);

// TCHAR is WCHAR: the plain names are the wide forms.
inline constexpr auto& RegOpenKeyEx = RegOpenKeyExW;
inline constexpr auto& RegCreateKeyEx = RegCreateKeyExW;
inline constexpr auto& RegQueryValueEx = RegQueryValueExW;
inline constexpr auto& RegSetValueEx = RegSetValueExW;
inline constexpr auto& RegEnumKeyEx = RegEnumKeyExW;
inline constexpr auto& RegEnumValue = RegEnumValueW;
inline constexpr auto& RegDeleteKey = RegDeleteKeyW;
inline constexpr auto& RegDeleteTree = RegDeleteTreeW;
inline constexpr auto& RegDeleteValue = RegDeleteValueW;
inline constexpr auto& RegQueryInfoKey = RegQueryInfoKeyW;

namespace plat {

namespace reg {
class RegistryStore;
}

// Many changes as one. While a batch is open, this thread's changes to the registry of its path space join one
// transaction: commit() makes them all durable at once, and a process that ends before it leaves none of them.
// Meanwhile the process's other threads wait for the registry and other processes' changes wait as for any
// writer, so a batch is kept short. A change that fails inside a batch leaves nothing of itself, as alone.
class RegistryBatch {
public:
    explicit RegistryBatch(PathSpace space = pathSpace());
    // What was not committed is rolled back.
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // ERROR_SUCCESS while the batch is open; otherwise why it could not be begun (changes then stand alone).
    LONG status() const { return m_status; }
    // Makes the batch's changes durable and ends it; an error when any of them was lost.
    LONG commit();

private:
    std::shared_ptr<reg::RegistryStore> m_store;
    LONG m_status = ERROR_SUCCESS;
    bool m_open = false;
};

// A value of a key as forEachValue hands it: valid during that call only.
struct RegistryValueView {
    std::u16string_view name;
    DWORD type = REG_NONE;
    std::string_view data;
};

// Every value of the key, read in one query without a copy of any: for a key of thousands of values. count comes
// first with how many there are, then each with every value, in no set order. A read that has to start over calls
// count again, and each for every value again. Neither may use the registry: the read holds it. Needs
// KEY_QUERY_VALUE; RegQueryValueEx's errors.
LONG forEachValue(HKEY key, const std::function<void(size_t count)>& count,
                  const std::function<void(const RegistryValueView&)>& each);

// A new handle to a predefined root of the registry of the given space, whatever this process's own space
// is: a host on the desktop side writes the device's registry through it. Close it with RegCloseKey.
// Null when the store cannot be opened or root is not a predefined root.
HKEY openRegistryRoot(PathSpace space, HKEY root);

}  // namespace plat
