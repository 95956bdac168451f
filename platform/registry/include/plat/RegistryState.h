// Registry state values and their change notifications: the device shell's state-and-notification functions.
//
// A registration watches one value by the path of its key, so the key need not exist yet. It fires when the
// value's type or data changes (created, set to something else, deleted), by any process, and the condition
// holds for the new value. Notifications run on the registry's watcher thread, one at a time.
//
// While a value of HKEY_LOCAL_MACHINE "System\State\DateTime" is watched, the process keeps "Time" (each new
// minute and when the clock is set) and "Date" (each new day) current, as the device's shell does.
#pragma once

#include "plat/Registry.h"

#include <functional>

typedef HANDLE HREGNOTIFY;

enum REG_COMPARISONTYPE {
    REG_CT_ANYCHANGE,
    REG_CT_EQUAL,
    REG_CT_NOT_EQUAL,
    REG_CT_GREATER,
    REG_CT_GREATER_OR_EQUAL,
    REG_CT_LESS,
    REG_CT_LESS_OR_EQUAL,
    REG_CT_CONTAINS,
    REG_CT_STARTS_WITH,
    REG_CT_ENDS_WITH
};

// dwMask 0: the target is a text, compared with REG_SZ values without regard to case. Otherwise the target is
// a number, compared with REG_DWORD values after the mask, and only changes of the masked bits count.
// Values of other types notify without comparison. A deleted value notifies only for REG_CT_ANYCHANGE.
struct NOTIFICATIONCONDITION {
    REG_COMPARISONTYPE ctComparisonType;
    DWORD dwMask;
    union {
        LPCTSTR psz;
        DWORD dw;
    } TargetValue;
};

// pData is null and cbData 0 when the value was deleted.
typedef void (*REGISTRYNOTIFYCALLBACK)(HREGNOTIFY hNotify, DWORD dwUserData, const PBYTE pData, const UINT cbData);

// What RegistryNotifyMsgQueue writes to the queue: the header and then cbData bytes of the new value.
struct NOTIFYMSGQUEUEPACKET {
    HREGNOTIFY hNotify;
    DWORD dwUserData;
    UINT cbData;
    BYTE rgData[1];
};

#define E_DATATYPE_MISMATCH static_cast<HRESULT>(0x8007065D)

// E_INVALIDARG for a bad key or output pointer, E_DATATYPE_MISMATCH for a value of another type, else the
// registry's error as an HRESULT. On failure the output is left as it was.
HRESULT RegistryGetDWORD(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName, DWORD* pdwData);
// cchData counts characters, the NUL included.
HRESULT RegistryGetString(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName, LPTSTR pszData, UINT cchData);

// The registration functions also set the last error when they fail.
HRESULT RegistryNotifyCallback(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName,
                               REGISTRYNOTIFYCALLBACK pfnRegistryNotifyCallback, DWORD dwUserData,
                               NOTIFICATIONCONDITION* pCondition, HREGNOTIFY* phNotify);
// Opens (or creates) the named queue of this process and writes one NOTIFYMSGQUEUEPACKET per change, without
// waiting; the data is cut to what the queue's message size allows.
HRESULT RegistryNotifyMsgQueue(HKEY hKey, LPCTSTR pszSubKey, LPCTSTR pszValueName, LPCTSTR pszMsgQueue,
                               DWORD dwUserData, NOTIFICATIONCONDITION* pCondition, HREGNOTIFY* phNotify);
// Ends a registration. Once it returns, its notification is not running (unless called from inside it).
HRESULT RegistryCloseNotification(HREGNOTIFY hNotify);

namespace plat {

struct RegistryNotice {
    HREGNOTIFY handle;
    DWORD userData;
    const BYTE* data;  // null when the value was deleted
    UINT size;
};
using RegistryNoticeSink = std::function<void(const RegistryNotice&)>;

// The general form behind the RegistryNotify functions: delivery is up to the sink (a window message, a queue
// packet, a callback). The handle is closed with RegistryCloseNotification.
HRESULT startRegistryWatch(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const NOTIFICATIONCONDITION* condition,
                           DWORD userData, RegistryNoticeSink sink, HREGNOTIFY* handle);

// The same, owned: the registration ends with the object.
class RegistryWatch {
public:
    RegistryWatch() = default;
    ~RegistryWatch() { stop(); }
    RegistryWatch(RegistryWatch&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    RegistryWatch& operator=(RegistryWatch&& other) noexcept;
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

    HRESULT start(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const NOTIFICATIONCONDITION* condition,
                  DWORD userData, RegistryNoticeSink sink);
    void stop();
    HREGNOTIFY handle() const { return m_handle; }

private:
    HREGNOTIFY m_handle = nullptr;
};

}  // namespace plat
