// The Internet session every connection of a download lives in, and the callback through which connections and
// streams report what they send and what the server answers.
#pragma once

#include "ResultCodes.h"

#include "plat/AfxString.h"
#include "plat/Types.h"
#include "plat/WinInet.h"

#include <atomic>

// Results of the transport beside those of ResultCodes.h.
enum : InetResult {
    INET_NO_HANDLE = 4,  // no session, connection, request or data connection to work with
    INET_NO_STREAM = 6,  // a read before any open
    INET_NO_MEMORY = 23,  // no memory for a reply field
};

// Kinds of text a connection or stream reports.
enum NetNotifyKind : int {
    NET_NOTIFY_REQUEST = 0,  // a request or command about to be sent
    NET_NOTIFY_REPLY = 1,    // a server's reply
};

// Called on the thread that performs the operation; the engine passes the section number as context. The return
// value is the callback's own business: connections and streams ignore it.
typedef int (*NetNotifyFunc)(int kind, LPCWSTR text, LPVOID user, DWORD context);

// How a session reaches the network ("Internet.dwAccessType").
enum NetAccessKind : int {
    NET_ACCESS_DIRECT = 0,
    NET_ACCESS_PRECONFIGURED = 1,  // the system's proxy settings
    NET_ACCESS_NAMED_PROXY = 2,
};

// The root of connections and streams: holds the notification callback.
class CNetObject {
public:
    CNetObject() = default;
    CNetObject(const CNetObject&) = delete;
    CNetObject& operator=(const CNetObject&) = delete;

    virtual void SetCallback(NetNotifyFunc callback, LPVOID user, DWORD context);
    virtual ~CNetObject() = default;
    virtual void Notify(int kind, LPCWSTR text);
    // Reports the thread's last FTP reply (the platform's last response text) as a reply.
    void NotifyLastResponse();

protected:
    // Set before the object is driven; read by the driving thread.
    NetNotifyFunc m_callback = nullptr;
    LPVOID m_user = nullptr;
    DWORD m_context = 0;
};

// Characters of the buffer the platform's last response is read into.
constexpr DWORD kLastResponseChars = 10000;
// The thread's last FTP reply text, cut to kLastResponseChars - 1 characters.
CString ReadLastResponse();

class CNetSession {
public:
    // The proxy text stored for a preconfigured session.
    static constexpr const WCHAR* kPreconfiguredProxyText = u"Internet Explorer";
    // The proxy bypass list of a named-proxy session.
    static constexpr const WCHAR* kNamedProxyBypass = u"<local>";
    // A wait for an asynchronous completion looks at the cancel flag this often, pausing this long after.
    static constexpr DWORD kCompletionWaitMs = 333;
    static constexpr DWORD kCancelCheckPauseMs = 300;

    CNetSession() = default;
    CNetSession(const CNetSession&) = delete;
    CNetSession& operator=(const CNetSession&) = delete;
    virtual ~CNetSession();

    // Closes an open handle first. 0, 8 for a bad access kind or a named proxy without text, else the platform's
    // error mapped.
    InetResult Open(LPCWSTR userAgent, int accessKind, LPCWSTR proxy, BOOL asynchronous);
    void SetProxyLogin(LPCWSTR user, LPCWSTR password);
    bool HasProxyLogin() const { return !m_proxyUser.IsEmpty(); }
    // Connect, send and receive time-outs of the open session, in milliseconds.
    void SetTimeouts(DWORD milliseconds);
    // Gives the proxy log-in to a request; 0 or the platform's error mapped.
    InetResult ApplyProxyLogin(HINTERNET request) const;
    // May come from any thread: a call blocked in this session's handles ends.
    void Close();

    HINTERNET GetHandle() const { return m_handle.load(); }
    BOOL IsAsynchronous() const { return m_asynchronous; }
    const CString& GetUserAgent() const { return m_userAgent; }
    const CString& GetProxy() const { return m_proxy; }
    // The time-out of SetTimeouts, 0 when none was set; the FTP stream gives it to its data connection.
    DWORD GetTimeout() const { return m_timeoutMs.load(); }

    // Set to 1 by the download's owner (from any thread) to make every wait of this session give up with 1.
    void SetCancelFlag(LONG value) { m_cancel.store(value); }
    LONG GetCancelFlag() const { return m_cancel.load(); }
    // Waits for an auto-reset event in kCompletionWaitMs steps; 0 when it was signalled, 1 when the cancel flag
    // was seen between steps.
    InetResult WaitForCompletion(HANDLE event) const;

private:
    BOOL m_asynchronous = FALSE;         // written by Open on the driving thread
    CString m_userAgent;                 // written by Open on the driving thread
    CString m_proxy;                     // written by Open on the driving thread
    CString m_proxyUser;                 // written by SetProxyLogin before use
    CString m_proxyPassword;             // written by SetProxyLogin before use
    std::atomic<HINTERNET> m_handle{nullptr};
    std::atomic<DWORD> m_timeoutMs{0};
    std::atomic<LONG> m_cancel{0};
};

// Protocol kinds of a source (0 HTTP, 1 HTTPS, 2 FTP, 3 file).
enum NetProtocolKind : int {
    NET_PROTOCOL_HTTP = 0,
    NET_PROTOCOL_HTTPS = 1,
    NET_PROTOCOL_FTP = 2,
    NET_PROTOCOL_FILE = 3,
};

// The session a download opens: asynchronous for HTTP and HTTPS sources.
class CDownloadSession : public CNetSession {
public:
    InetResult Open(LPCWSTR userAgent, int accessKind, LPCWSTR proxy, int protocolKind);
};

// The process-wide limits of connections per server and per HTTP/1.0 server.
constexpr DWORD kConnectionsPerServer = 500;
void SetGlobalConnectionLimits();
