// The device's connection manager as a download uses it: is there a path to the address's network, and if none
// is up yet, a thread that requests the connection and holds it while the download runs.
#pragma once

#include "plat/AfxString.h"
#include "plat/ConnMgr.h"
#include "plat/Types.h"

#include <atomic>
#include <mutex>

class CConnMgrConnection {
public:
    // How long a path check waits for the manager's verdict, and the latency it asks for.
    static constexpr DWORD kCheckWaitMs = 400;
    static constexpr ULONG kCheckMaxLatencyMs = 4000;
    // How long Stop waits for the establishing thread before it says so in the log.
    static constexpr DWORD kStopWaitMs = 3000;

    CConnMgrConnection();
    // A derived class that replaces the state operations must call Stop in its own destructor, so that the
    // thread never calls into a half-destroyed object.
    virtual ~CConnMgrConnection();
    CConnMgrConnection(const CConnMgrConnection&) = delete;
    CConnMgrConnection& operator=(const CConnMgrConnection&) = delete;

    // Dispatches a status to the state operations below; a non-zero result ends the establishing thread.
    virtual HRESULT OnStatus(DWORD status);
    virtual HRESULT OnEstablishing();
    // The device shows its connection error screen; here that is a log line. E_FAIL.
    virtual HRESULT OnError();
    // Looks the proxy up and keeps holding the connection.
    virtual HRESULT OnConnected();
    virtual HRESULT OnDisconnected();
    virtual HRESULT OnWaiting();
    virtual HRESULT OnReleased();

    // A copy of the address (when given) replaces the stored one, which is then mapped to its network.
    HRESULT MapUrl(LPCWSTR address);
    // 0: connected, or connectable without dialling (the proxy is looked up); 1: any other status; negative on
    // failure (E_FAIL when the manager said nothing within kCheckWaitMs).
    HRESULT CheckPath(LPCWSTR address, BOOL proxy);
    // Starts the establishing thread (after ending an earlier one); 0, or negative on failure.
    HRESULT StartConnect(LPCWSTR address, BOOL proxy);
    // Ends the establishing thread and waits for it. 0.
    HRESULT Stop();
    // Asks the HTTP proxy provider of the request's path; the log-in it may hold is not kept.
    BOOL QueryProxy(HANDLE request);

    LPCWSTR GetAddress() const { return m_address; }
    BOOL GetProxySwitch() const { return m_proxySwitch; }
    // The last status, or the negative error of a failed query or establish.
    LONG GetLastStatus() const { return m_lastStatus.load(); }
    BOOL IsProxyFound() const { return m_proxyFound.load(); }
    CString GetProxyServer() const;
    bool IsThreadRunning() const { return m_thread != nullptr; }

private:
    static DWORD WINAPI EstablishThread(LPVOID self);
    DWORD Establish();
    void WaitForStatuses();

    CString m_address;                   // written by MapUrl while no thread runs; read by the thread
    BOOL m_proxySwitch = FALSE;          // likewise
    GUID m_destination{};                // likewise
    HANDLE m_request = nullptr;          // the establishing thread's open request
    std::atomic<LONG> m_cacheFlag{0};
    std::atomic<LONG> m_lastStatus{0};
    HANDLE m_stopEvent;                  // auto-reset; made by the constructor
    HANDLE m_thread = nullptr;           // the caller's: the establishing thread, owned
    std::atomic<BOOL> m_proxyFound{FALSE};
    mutable std::mutex m_proxyLock;      // guards m_proxy
    PROXY_CONFIG m_proxy{};
};

// The connection the engine uses: every state becomes a line of the application log.
class CConnMgrLogger : public CConnMgrConnection {
public:
    ~CConnMgrLogger() override;

    HRESULT OnEstablishing() override;
    HRESULT OnError() override;
    HRESULT OnConnected() override;
    HRESULT OnDisconnected() override;
    HRESULT OnWaiting() override;
    HRESULT OnReleased() override;
};
