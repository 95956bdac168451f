// The device connection of a download: the path check, the establishing thread that holds the connection, its
// statuses, the HTTP proxy of the path, and the log lines of the engine's variant.
#include "DeviceConnection.h"

#include "AppLog.h"

#include "plat/Sync.h"
#include "plat/Threads.h"

#include <cstring>

// StartConnect ends any earlier thread, stores the address and proxy switch, then starts a thread
// on Establish. That thread requests the connection and sleeps in WaitForStatuses until a status
// ends the wait or Stop sets the event. Each status goes through OnStatus to a hook, and the
// hook's result steers the loop: S_OK keeps waiting, anything else leads to the release. CheckPath
// instead works on its caller's thread with a short-lived request of its own. Both routes fill the
// same proxy record, which has its own lock. CConnMgrLogger answers the same hooks with log lines.
static_assert(sizeof(PROXY_CONFIG) == 1288, "the proxy provider's record");

namespace {

// Tested as a bit, not compared as a value: 0x21 & 0x20 is non-zero, so every status from 0x20 to
// 0x3f counts as ended.
constexpr DWORD kStatusEndedGroup = 0x20;
constexpr DWORD kStatusWaitingGroup = 0x40;

CONNMGR_CONNECTIONINFO requestFor(const GUID& destination, BOOL proxy) {
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof info;
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = proxy ? CONNMGR_FLAG_PROXY_HTTP : 0;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.bExclusive = FALSE;
    info.bDisabled = FALSE;
    info.guidDestNet = destination;
    return info;
}

}  // namespace

// Auto-reset, so one wait consumes the signal. A Stop that comes after the thread ended by itself
// leaves the event set, which is why StartConnect resets it.
CConnMgrConnection::CConnMgrConnection() : m_stopEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

CConnMgrConnection::~CConnMgrConnection() {
    // The thread waits on the event and uses this object, so it has to end before the handle is
    // closed.
    Stop();
    if (m_stopEvent) CloseHandle(m_stopEvent);
}

HRESULT CConnMgrConnection::MapUrl(LPCWSTR address) {
    // A null address keeps the stored one and maps it again.
    if (address) m_address = address;
    return ConnMgrMapURL(m_address, &m_destination, nullptr);
}

// Blocks for up to kCheckWaitMs. S_OK means the path is usable, E_FAIL that the manager gave no
// answer in time, and 1 that it answered with another status or the status could not be read.
// Since 1 passes SUCCEEDED, callers must compare with S_OK.
HRESULT CConnMgrConnection::CheckPath(LPCWSTR address, BOOL proxy) {
    HRESULT result = MapUrl(address);
    m_proxySwitch = proxy ? TRUE : FALSE;
    if (FAILED(result)) return result;
    CONNMGR_CONNECTIONINFO info = requestFor(m_destination, proxy);
    // Added with |=, because dwParams names the valid fields: a plain assignment would drop the
    // destination network from the request.
    info.dwParams |= CONNMGR_PARAM_MAXCONNLATENCY;
    info.bDisabled = TRUE;  // the manager judges the path without dialling
    info.ulMaxConnLatency = kCheckMaxLatencyMs;
    HANDLE request = nullptr;
    result = ConnMgrEstablishConnection(&info, &request);
    if (FAILED(result)) return result;
    const DWORD wait = WaitForSingleObject(request, kCheckWaitMs);
    if (wait == WAIT_OBJECT_0) {
        DWORD status = 0;
        // A request made with bDisabled reports CONNECTIONDISABLED when the path exists but was
        // not dialled, so that counts as success here.
        if (SUCCEEDED(ConnMgrConnectionStatus(request, &status)) &&
            (status == CONNMGR_STATUS_CONNECTED || status == CONNMGR_STATUS_CONNECTIONDISABLED)) {
            QueryProxy(request);
            result = S_OK;
        } else {
            result = 1;
        }
    } else if (wait == WAIT_TIMEOUT) {
        result = E_FAIL;
    }
    ConnMgrReleaseConnection(request, 0);
    return result;
}

// S_OK says only that the thread was started; whether the connection comes up is known later,
// through the hooks and the last status.
HRESULT CConnMgrConnection::StartConnect(LPCWSTR address, BOOL proxy) {
    // The earlier thread ends before the fields it reads change.
    Stop();
    const HRESULT mapped = MapUrl(address);
    m_proxySwitch = proxy ? TRUE : FALSE;
    if (!m_stopEvent) return E_INVALIDARG;
    if (FAILED(mapped)) return mapped;
    // Reset here, not in the thread: a Stop right after the start must not be lost.
    ResetEvent(m_stopEvent);
    m_thread = CreateThread(nullptr, 0, EstablishThread, this, 0, nullptr);
    return m_thread ? S_OK : E_FAIL;
}

// Does nothing without a thread, so repeated calls are harmless. It must not be called from a
// hook: the thread would wait for its own end.
HRESULT CConnMgrConnection::Stop() {
    if (!m_thread) return S_OK;
    SetEvent(m_stopEvent);
    if (WaitForSingleObject(m_thread, kStopWaitMs) == WAIT_TIMEOUT) {
        // The thread still uses this object: it must end before the object may change or go.
        AppLog().Log(LOG_ERROR, u"Connection manager: the establishing thread has not ended after %u ms",
                     kStopWaitMs);
        WaitForSingleObject(m_thread, INFINITE);
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    return S_OK;
}

DWORD WINAPI CConnMgrConnection::EstablishThread(LPVOID self) {
    return static_cast<CConnMgrConnection*>(self)->Establish();
}

// The last status holds either a failed HRESULT, which is negative, or a manager status; it also
// becomes the thread's exit code.
DWORD CConnMgrConnection::Establish() {
    m_cacheFlag.store(0);
    CONNMGR_CONNECTIONINFO info = requestFor(m_destination, m_proxySwitch);
    m_request = nullptr;
    const HRESULT established = ConnMgrEstablishConnection(&info, &m_request);
    if (FAILED(established)) {
        m_lastStatus.store(established);
        OnError();
    } else {
        OnEstablishing();
        WaitForStatuses();
    }
    // Reached on every path, even when no request was made, and before the handle is released.
    OnReleased();
    if (m_request) ConnMgrReleaseConnection(m_request, m_cacheFlag.load());
    m_request = nullptr;
    return static_cast<DWORD>(m_lastStatus.load());
}

void CConnMgrConnection::WaitForStatuses() {
    const HANDLE handles[] = {m_request, m_stopEvent};
    for (;;) {
        const DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        // If both handles are signalled, the lower index wins: the status is handled first and the
        // stop is seen on the next turn.
        if (wait != WAIT_OBJECT_0) return;  // the stop event, or a wait that failed
        DWORD status = 0;
        const HRESULT queried = ConnMgrConnectionStatus(m_request, &status);
        if (FAILED(queried)) {
            m_lastStatus.store(queried);
            return;
        }
        // Stored before OnStatus, because OnError reports the value from this field.
        m_lastStatus.store(static_cast<LONG>(status));
        if (OnStatus(status) != S_OK) return;
    }
}

// For example, 0x21 has the ended bit but is not DISCONNECTED, so the cache flag becomes 0 and
// OnError's E_FAIL ends the wait. A status in neither group, other than CONNECTED, is ignored and
// the wait goes on.
HRESULT CConnMgrConnection::OnStatus(DWORD status) {
    if (status & kStatusEndedGroup) {
        if (status == CONNMGR_STATUS_DISCONNECTED) {
            m_cacheFlag.store(1);
            return OnDisconnected();
        }
        m_cacheFlag.store(0);
        return OnError();
    }
    if (status == CONNMGR_STATUS_CONNECTED) return OnConnected();
    if (status & kStatusWaitingGroup) return OnWaiting();
    return S_OK;
}

HRESULT CConnMgrConnection::OnEstablishing() {
    return S_OK;
}

HRESULT CConnMgrConnection::OnError() {
    AppLog().Log(LOG_ERROR, u"Connection manager: :MSREMNET -CMERROR 0x%x -report",
                 static_cast<DWORD>(m_lastStatus.load()));
    return E_FAIL;
}

HRESULT CConnMgrConnection::OnConnected() {
    QueryProxy(m_request);
    return S_OK;
}

HRESULT CConnMgrConnection::OnDisconnected() {
    return E_FAIL;
}

HRESULT CConnMgrConnection::OnWaiting() {
    return S_OK;
}

HRESULT CConnMgrConnection::OnReleased() {
    return S_OK;
}

BOOL CConnMgrConnection::QueryProxy(HANDLE request) {
    std::lock_guard<std::mutex> hold(m_proxyLock);
    // Cleared before asking, so a failed query cannot leave the previous path's proxy standing.
    m_proxyFound.store(FALSE);
    m_proxy = PROXY_CONFIG{};
    // The record is both question and answer: the wanted type goes in, and a proxy counts as found
    // only if the call succeeds and the type is still HTTP.
    m_proxy.dwType = CONNMGR_FLAG_PROXY_HTTP;
    const HRESULT asked = ConnMgrProviderMessage(request, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                                 reinterpret_cast<PBYTE>(&m_proxy), sizeof m_proxy);
    if (SUCCEEDED(asked) && m_proxy.dwType == CONNMGR_FLAG_PROXY_HTTP) {
        m_proxyFound.store(TRUE);
        // Only the server's address is needed later, so the credentials are not kept in memory.
        std::memset(m_proxy.szUsername, 0, sizeof m_proxy.szUsername);
        std::memset(m_proxy.szPassword, 0, sizeof m_proxy.szPassword);
    }
    return m_proxyFound.load();
}

CString CConnMgrConnection::GetProxyServer() const {
    std::lock_guard<std::mutex> hold(m_proxyLock);
    return CString(m_proxy.szProxyServer);
}

// ---- The engine's logging variant --------------------------------------------------------------------------------

CConnMgrLogger::~CConnMgrLogger() {
    // Needed here although the base destructor stops too: by then this class's part is gone, and a
    // running thread could still call its hooks.
    Stop();
}

HRESULT CConnMgrLogger::OnEstablishing() {
    AppLog().Log(LOG_INFO, u"Establishing the connection  %s,%s proxy ", GetAddress(),
                 GetProxySwitch() ? u"using" : u"without");
    return S_OK;
}

HRESULT CConnMgrLogger::OnError() {
    const LONG status = GetLastStatus();
    // The sign tells the two kinds of status apart. The base call below writes its own line, so
    // one failure gives two log entries.
    if (status < 0) AppLog().Log(LOG_INFO, u"Encountered Error 0x%08x ", static_cast<DWORD>(status));
    else AppLog().Log(LOG_INFO, u"Encountered state : %d ", static_cast<int>(status));
    return CConnMgrConnection::OnError();
}

HRESULT CConnMgrLogger::OnConnected() {
    // Runs first, because it makes the proxy query that IsProxyFound and GetProxyServer answer
    // from.
    CConnMgrConnection::OnConnected();
    if (IsProxyFound()) AppLog().Log(LOG_INFO, u"Connected to network via proxy: %s ", GetProxyServer());
    else AppLog().Log(LOG_INFO, u"Connected directly to the network ");
    return S_OK;
}

HRESULT CConnMgrLogger::OnDisconnected() {
    AppLog().Log(LOG_INFO, u"Disconnected ");
    // The base version is not called, so the failure must be returned here; S_OK would keep the
    // thread waiting on an ended connection.
    return E_FAIL;
}

HRESULT CConnMgrLogger::OnWaiting() {
    AppLog().Log(LOG_INFO, u"Waiting for the connection ");
    return S_OK;
}

HRESULT CConnMgrLogger::OnReleased() {
    AppLog().Log(LOG_INFO, u"Relesed connection ");
    return S_OK;
}
