// Connections to one server: the HTTP connect handle and the FTP control connection with its log-in.
#include "NetConnection.h"

#include "HttpStream.h"

#include "plat/LastError.h"
#include "plat/Sync.h"

// Opens and holds one WinINet connect handle to a server, for HTTP or FTP. Each Connect lets
// PrepareConnect check the session and close the old handle, then opens the new one and records it
// through ConnectSucceeded. On an asynchronous session the HTTP handle may instead arrive through
// NetStatusCallback, which passes it to the connection and sets the event that Connect waits on.
CNetConnection::~CNetConnection() {
    CloseConnectHandle();
}

void CNetConnection::CloseConnectHandle() {
    // The exchange gives the handle to one caller only, so two closers can't both release it.
    if (HINTERNET handle = m_connect.exchange(nullptr)) InternetCloseHandle(handle);
}

InetResult CNetConnection::PrepareConnect(HINTERNET* session) {
    *session = m_session ? m_session->GetHandle() : nullptr;
    // Tested before the old connection is closed, so without an open session that connection stays
    // as it was.
    if (!*session) return INET_NO_HANDLE;
    CloseConnectHandle();
    return INET_SUCCESS;
}

void CNetConnection::ConnectSucceeded(HINTERNET handle, LPCWSTR server, WORD port) {
    m_connect.store(handle);
    m_serverName = server;
    m_port = port;
}

// ---- HTTP -------------------------------------------------------------------------------------------------------

CHttpNetConnection::CHttpNetConnection() : m_connectEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
    m_asyncContext.object = this;
}

CHttpNetConnection::~CHttpNetConnection() {
    // The handle goes first, because the status callback may still set the event for it.
    CloseConnectHandle();
    if (m_connectEvent) CloseHandle(m_connectEvent);
}

InetResult CHttpNetConnection::Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, WORD port) {
    HINTERNET session = nullptr;
    if (InetResult result = PrepareConnect(&session)) return result;
    DWORD_PTR context = 0;
    SetModeFlag(m_session->IsAsynchronous());
    if (m_session->IsAsynchronous()) {
        if (InternetSetStatusCallbackW(session, NetStatusCallback) == INTERNET_INVALID_STATUS_CALLBACK)
            return INET_NO_HANDLE;
        // State and event must be ready before InternetConnectW, since the callback can run before
        // that call returns. An event still set from an earlier connect would end the wait at
        // once.
        m_asyncContext.state.store(NetContext::kConnecting);
        ResetEvent(m_connectEvent);
        context = reinterpret_cast<DWORD_PTR>(&m_asyncContext);
    }
    HINTERNET handle = InternetConnectW(session, server, port, user, password, INTERNET_SERVICE_HTTP, 0, context);
    if (!handle) {
        // A null handle is a failure unless the connect is asynchronous and still pending; then
        // the callback delivers the handle.
        if (!context || GetLastError() != ERROR_IO_PENDING) return MapLastInetError();
        if (InetResult waited = m_session->WaitForCompletion(m_connectEvent)) return waited;
        handle = m_connect.load();
        if (!handle) return INET_NO_HANDLE;
    }
    ConnectSucceeded(handle, server, port);
    return INET_SUCCESS;
}

// ---- FTP --------------------------------------------------------------------------------------------------------

InetResult CFtpNetConnection::Connect(LPCWSTR server, LPCWSTR user, LPCWSTR password, WORD port) {
    HINTERNET session = nullptr;
    if (InetResult result = PrepareConnect(&session)) return result;
    m_lastResponse.Empty();
    HINTERNET handle = InternetConnectW(session, server, port, user, password, INTERNET_SERVICE_FTP,
                                        m_modeFlag ? INTERNET_FLAG_PASSIVE : 0, 0);
    // Read at once, because fetching the response makes further WinINet calls that can change the
    // last error.
    const DWORD error = handle ? 0 : GetLastError();
    const CString response = ReadLastResponse();
    Notify(NET_NOTIFY_REPLY, response);
    if (!handle) {
        const InetResult result = MapInetError(error);
        // The reply goes to the callback in every case but is kept in m_lastResponse only for a
        // server error; otherwise that stays empty.
        if (result == INET_SERVER_ERROR) m_lastResponse = response;
        return result;
    }
    ConnectSucceeded(handle, server, port);
    return INET_SUCCESS;
}

// ---- Status callback ----------------------------------------------------------------------------------------------

void CALLBACK NetStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    auto* pair = reinterpret_cast<NetContext*>(context);
    if (!pair || !pair->object) return;
    const LONG state = pair->state.load();
    if (status == INTERNET_STATUS_HANDLE_CREATED && information) {
        auto created = reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(information)->dwResult);
        // The state tells which type the untyped object pointer has, so it must match the object
        // before a request is started; a wrong state would make the static_cast invalid.
        if (state == NetContext::kConnecting) {
            auto* connection = static_cast<CHttpNetConnection*>(pair->object);
            connection->TakeConnectHandle(created);
            // Set only after the handle is handed over, because Connect reads it as soon as it
            // wakes.
            SetEvent(connection->GetConnectEvent());
        } else if (state == NetContext::kOpening) {
            static_cast<CHttpStream*>(pair->object)->TakeRequestHandle(created);
        }
    } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
        // A completion can also arrive for a connection, which is no stream; the cast then gives
        // null and nothing is done.
        auto* stream = dynamic_cast<CHttpStream*>(pair->object);
        if (stream) stream->CompleteRequest(state);
    }
}
