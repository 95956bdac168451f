// The connection to one server that a transport keeps per protocol: an HTTP connect handle, or an FTP control
// connection that has logged in.
#pragma once

#include "NetSession.h"

#include "plat/AfxString.h"
#include "plat/Types.h"
#include "plat/WinInet.h"

#include <atomic>

// The context a handle of an asynchronous session carries to the status callback: whose handle it is and what
// that object is waiting for.
struct NetContext {
    enum State : LONG {
        kConnecting = 0,  // a connection's connect handle
        kOpening = 1,     // a stream's request handle
        kSending = 2,
        kReading = 3,
        kIdle = 4,
    };
    CNetObject* object = nullptr;
    std::atomic<LONG> state{kIdle};
};

// The status callback installed on asynchronous sessions: takes new handles and signals completions.
void CALLBACK NetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                DWORD informationLength);

class CNetConnection : public CNetObject {
public:
    CNetConnection() = default;
    ~CNetConnection() override;

    // Connects to the server through the session set with SetSession. 0, 4 without an open session, else the
    // platform's error mapped.
    virtual InetResult Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, WORD port) = 0;

    void SetSession(CNetSession* session) { m_session = session; }
    CNetSession* GetSession() const { return m_session; }
    HINTERNET GetConnectHandle() const { return m_connect.load(); }
    // May come from any thread: ends a call blocked on the connection.
    void CloseConnectHandle();
    // Set by the platform's status callback when an asynchronous connect completes.
    void TakeConnectHandle(HINTERNET handle) { m_connect.store(handle); }

    LPCWSTR GetServerName() const { return m_serverName; }
    WORD GetPort() const { return m_port; }
    // The server's whole reply of the last failed log-in (FTP), null when none.
    LPCWSTR GetLastServerResponse() const { return m_lastResponse.IsEmpty() ? nullptr : m_lastResponse.GetString(); }

    // HTTP: the session is asynchronous. FTP: passive data connections.
    void SetModeFlag(BOOL on) { m_modeFlag = on ? TRUE : FALSE; }
    BOOL GetModeFlag() const { return m_modeFlag; }

protected:
    // 4 when there is no session or it has no handle; otherwise closes an old connect handle and gives 0.
    InetResult PrepareConnect(HINTERNET* session);
    void ConnectSucceeded(HINTERNET handle, LPCWSTR server, WORD port);

    WORD m_port = 0;               // the driving thread's
    CString m_serverName;          // the driving thread's
    CString m_lastResponse;        // the driving thread's
    CNetSession* m_session = nullptr;  // not owned; set before connecting
    BOOL m_modeFlag = FALSE;           // set before connecting
    std::atomic<HINTERNET> m_connect{nullptr};  // closed from any thread
};

class CHttpNetConnection : public CNetConnection {
public:
    CHttpNetConnection();
    ~CHttpNetConnection() override;

    InetResult Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, WORD port) override;
    // Signalled by the status callback when an asynchronous connect has its handle.
    HANDLE GetConnectEvent() const { return m_connectEvent; }

private:
    HANDLE m_connectEvent;  // auto-reset; created with the object
    NetContext m_asyncContext;
};

class CFtpNetConnection : public CNetConnection {
public:
    // Logs in; the server's answer is reported as a reply, and kept when the log-in was refused.
    InetResult Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, WORD port) override;
};
