// The Internet session of a download: access kind, proxy and its log-in, time-outs and the cancel flag; and the
// notification root shared by connections and streams.
#include "NetSession.h"

#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Text.h"
#include "plat/Threads.h"

#include <algorithm>
#include <vector>

// Keeps the WinINet session of a download with its proxy log-in, time-outs and a wait that can be
// cancelled, and passes notices to a registered callback. Open closes any earlier handle, so one
// object can be opened again. SetTimeouts belongs after Open, because it sets the options on the
// open handle. The proxy log-in is only stored by SetProxyLogin and reaches WinINet when
// ApplyProxyLogin gets a request handle.
void CNetObject::SetCallback(NetNotifyFunc callback, LPVOID user, DWORD context) {
    m_callback = callback;
    m_user = user;
    m_context = context;
}

void CNetObject::Notify(int kind, LPCWSTR text) {
    if (m_callback) m_callback(kind, text ? text : u"", m_user, m_context);
}

void CNetObject::NotifyLastResponse() {
    if (!m_callback) return;
    const DWORD error = GetLastError();  // reading the response must not change the caller's error
    const CString response = ReadLastResponse();
    Notify(NET_NOTIFY_REPLY, response);
    SetLastError(error);
}

CString ReadLastResponse() {
    std::vector<WCHAR> buffer(kLastResponseChars, 0);
    DWORD code = 0;
    DWORD length = kLastResponseChars;
    if (!InternetGetLastResponseInfoW(&code, buffer.data(), &length)) {
        // Too long for the buffer: the platform wrote nothing, so ask again for the whole text and cut it.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return CString();
        // The failed call left the needed length in length; the extra zero keeps the text
        // terminated.
        buffer.assign(length + 1, 0);
        if (!InternetGetLastResponseInfoW(&code, buffer.data(), &length)) return CString();
    }
    // Both ways end here: the text stops at its first NUL and is at most kLastResponseChars - 1
    // characters long.
    const size_t chars = std::min<size_t>(plat::wlen(buffer.data()), kLastResponseChars - 1);
    return CString(plat::wstring_view(buffer.data(), chars));
}

CNetSession::~CNetSession() {
    Close();
}

InetResult CNetSession::Open(LPCWSTR userAgent, int accessKind, LPCWSTR proxy, BOOL asynchronous) {
    // Comes before the arguments are checked, so a refused or failed Open leaves the object
    // without a handle.
    Close();
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    LPCWSTR bypass = nullptr;
    switch (accessKind) {
    case NET_ACCESS_DIRECT:
        m_proxy.Empty();
        break;
    case NET_ACCESS_PRECONFIGURED:
        accessType = INTERNET_OPEN_TYPE_PRECONFIG;
        m_proxy = kPreconfiguredProxyText;
        break;
    case NET_ACCESS_NAMED_PROXY:
        // Returns before the stored proxy and user agent are changed.
        if (!proxy || !*proxy) return INET_INVALID_PARAMETER;
        accessType = INTERNET_OPEN_TYPE_PROXY;
        bypass = kNamedProxyBypass;
        m_proxy = proxy;
        break;
    default:
        return INET_INVALID_PARAMETER;
    }
    m_userAgent = userAgent;
    m_asynchronous = asynchronous ? TRUE : FALSE;
    HINTERNET handle =
        InternetOpenW(userAgent, accessType, proxy, bypass, asynchronous ? INTERNET_FLAG_ASYNC : 0);
    if (!handle) return MapLastInetError();
    m_handle.store(handle);
    return INET_SUCCESS;
}

void CNetSession::SetProxyLogin(LPCWSTR user, LPCWSTR password) {
    m_proxyUser = user;
    m_proxyPassword = password;
}

void CNetSession::SetTimeouts(DWORD milliseconds) {
    // Stored even when no session is open, but only an open handle gets the options.
    m_timeoutMs.store(milliseconds);
    HINTERNET handle = m_handle.load();
    if (!handle) return;
    // The data connections of FTP listings wait as long as every other receive.
    for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_CONNECT_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
        DWORD value = milliseconds;
        InternetSetOptionW(handle, option, &value, sizeof value);
    }
}

InetResult CNetSession::ApplyProxyLogin(HINTERNET request) const {
    // The user name decides: without one there is no log-in to set, and a password alone is not
    // passed on.
    if (m_proxyUser.IsEmpty()) return INET_SUCCESS;
    CString user = m_proxyUser;
    CString password = m_proxyPassword;
    // The lengths count the terminator, so the user "guest" is passed with 6.
    if (!InternetSetOptionW(request, INTERNET_OPTION_PROXY_USERNAME, const_cast<LPWSTR>(user.GetString()),
                            static_cast<DWORD>(user.GetLength() + 1)) ||
        !InternetSetOptionW(request, INTERNET_OPTION_PROXY_PASSWORD, const_cast<LPWSTR>(password.GetString()),
                            static_cast<DWORD>(password.GetLength() + 1)))
        return MapLastInetError();
    return INET_SUCCESS;
}

void CNetSession::Close() {
    if (HINTERNET handle = m_handle.exchange(nullptr)) InternetCloseHandle(handle);
}

InetResult CNetSession::WaitForCompletion(HANDLE event) const {
    for (;;) {
        // The event is tested before the flag, so a request that completes in the same round as a
        // cancel still counts as complete. There is no overall limit: the loop runs until one of
        // the two is seen.
        if (WaitForSingleObject(event, kCompletionWaitMs) != WAIT_TIMEOUT) return INET_SUCCESS;
        if (GetCancelFlag()) return INET_CANCELLED;
        Sleep(kCancelCheckPauseMs);
    }
}

InetResult CDownloadSession::Open(LPCWSTR userAgent, int accessKind, LPCWSTR proxy, int protocolKind) {
    // Other kinds, FTP among them, stay synchronous. CFtpNetConnection::Connect relies on this,
    // because it takes a null handle as a failure and never waits.
    const BOOL asynchronous = protocolKind == NET_PROTOCOL_HTTP || protocolKind == NET_PROTOCOL_HTTPS;
    return CNetSession::Open(userAgent, accessKind, proxy, asynchronous);
}

void SetGlobalConnectionLimits() {
    for (DWORD option : {INTERNET_OPTION_MAX_CONNS_PER_SERVER, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}) {
        // A null handle makes this a setting of the whole process, not of one session.
        DWORD value = kConnectionsPerServer;
        InternetSetOptionW(nullptr, option, &value, sizeof value);
    }
}
