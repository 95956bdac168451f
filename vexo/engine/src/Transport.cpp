// The transport facade: one pair of connection and stream per scheme, the open at an offset, the reads, and a
// close that may come from any thread.
#include "Transport.h"

#include "Base64.h"

#include <algorithm>

CTransport::CTransport() {
    InitializeCriticalSection(&m_section);
}

CTransport::~CTransport() {
    Close();
    if (m_ownsSession) delete m_session;
    DeleteCriticalSection(&m_section);
}

InetResult CTransport::SetSession(CNetSession* session, BOOL owns) {
    if (m_ownsSession && m_session != session) delete m_session;
    m_session = session;
    m_ownsSession = owns ? TRUE : FALSE;
    return INET_SUCCESS;
}

void CTransport::SetCallback(NetNotifyFunc callback, LPVOID user, DWORD context) {
    m_ftpConnection.SetCallback(callback, user, context);
    m_httpConnection.SetCallback(callback, user, context);
    m_httpStream.SetCallback(callback, user, context);
    m_ftpStream.SetCallback(callback, user, context);
}

InetResult CTransport::PickPair(int scheme, BOOL authorise, LPCWSTR user, LPCWSTR password,
                                CNetConnection** connection, CNetStream** stream) {
    switch (scheme) {
    case SCHEME_FTP:
        *connection = &m_ftpConnection;
        *stream = &m_ftpStream;
        return INET_SUCCESS;
    case SCHEME_HTTP:
    case SCHEME_HTTPS:
        *connection = &m_httpConnection;
        *stream = &m_httpStream;
        // A log-in of an earlier open must not go to this address's server, also when this one has no user.
        m_httpStream.SetExtraHeaders(nullptr);
        if (authorise) SetBasicAuth(user, password);
        return INET_SUCCESS;
    case SCHEME_FILE:
        if (m_origin != ADDRESS_TYPED_BY_USER) return INET_BAD_URL;
        *connection = nullptr;
        *stream = &m_fileStream;
        return INET_SUCCESS;
    default:
        return INET_BAD_URL;
    }
}

InetResult CTransport::Prepare(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port,
                               BOOL authorise, bool alwaysConnect) {
    if (m_session && m_session->GetCancelFlag()) return INET_CANCELLED;
    CNetConnection* connection = nullptr;
    CNetStream* stream = nullptr;
    if (InetResult result = PickPair(scheme, authorise, user, password, &connection, &stream)) return result;
    EnterCriticalSection(&m_section);
    m_currentConnection.store(connection);
    m_currentStream.store(stream);
    LeaveCriticalSection(&m_section);
    m_httpStream.SetSecure(scheme == SCHEME_HTTPS);

    if (!connection) {
        m_fileStream.SetServer(host);
        return INET_SUCCESS;
    }
    if (!alwaysConnect && (!host || !*host)) return INET_SUCCESS;
    connection->SetSession(m_session);
    if (InetResult result = connection->Connect(host, user, password, port)) {
        m_messageConnection = connection;
        m_messageStream = nullptr;
        return m_session && m_session->GetCancelFlag() ? INET_CANCELLED : result;
    }
    // A stop that closed the connection before Connect stored its handle left that handle open.
    if (m_session && m_session->GetCancelFlag()) return INET_CANCELLED;
    stream->SetTransport(connection);
    return INET_SUCCESS;
}

InetResult CTransport::Failed(InetResult result, const CNetStream* stream) {
    m_messageConnection = nullptr;
    m_messageStream = stream;
    return result;
}

InetResult CTransport::OpenUrl(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                               LONGLONG start, BOOL authorise, LONGLONG length, LONGLONG total) {
    if (InetResult result = Prepare(scheme, host, user, password, port, authorise, false)) return result;
    CNetStream* stream = m_currentStream.load();
    m_path = path;
    InetResult result = stream->OpenRange(path, start, length, total);
    if (result == INET_INVALID_HEADER) result = INET_OTHER_ERROR;
    return result ? Failed(result, stream) : INET_SUCCESS;
}

InetResult CTransport::RequestMore(LONGLONG start, LONGLONG length) {
    if (m_currentStream.load() != &m_httpStream) return INET_OTHER_ERROR;
    if (m_session && m_session->GetCancelFlag()) return INET_CANCELLED;
    InetResult result = m_httpStream.OpenRange(m_path, start, length, kUnknownSize);
    if (result == INET_INVALID_HEADER) result = INET_OTHER_ERROR;
    return result ? Failed(result, &m_httpStream) : INET_SUCCESS;
}

InetResult CTransport::Open(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port, LPCWSTR path,
                            LONGLONG start, BOOL authorise) {
    return OpenUrl(scheme, host, user, password, port, path, start, authorise, kUnknownSize, kUnknownSize);
}

InetResult CTransport::OpenBounded(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port,
                                   LPCWSTR path, LONGLONG start, LONGLONG length, BOOL authorise) {
    return OpenUrl(scheme, host, user, password, port, path, start, authorise, length, kUnknownSize);
}

InetResult CTransport::QueryInfo(int scheme, LPCWSTR host, LPCWSTR user, LPCWSTR password, WORD port,
                                 LPCWSTR path, BOOL authorise) {
    if (InetResult result = Prepare(scheme, host, user, password, port, authorise, true)) return result;
    CNetStream* stream = m_currentStream.load();
    if (InetResult result = stream->QuerySize(path)) return Failed(result, stream);
    Close();
    return INET_SUCCESS;
}

InetResult CTransport::Read(void* buffer, DWORD size, DWORD* count) {
    CNetStream* stream = m_currentStream.load();
    if (!stream) {
        if (count) *count = 0;
        return INET_NO_STREAM;
    }
    const InetResult result = stream->Read(buffer, size, count);
    return result ? Failed(result, stream) : INET_SUCCESS;
}

LONGLONG CTransport::GetSize() {
    CNetStream* stream = m_currentStream.load();
    return stream ? stream->GetSize() : kUnknownSize;
}

LONG CTransport::GetRangeSupport() const {
    CNetStream* stream = m_currentStream.load();
    return stream ? stream->GetRangeSupport() : RANGES_UNKNOWN;
}

LONGLONG CTransport::GetReplyEnd() const {
    CNetStream* stream = m_currentStream.load();
    return stream ? stream->GetReplyEnd() : kUnknownSize;
}

BOOL CTransport::GetContentType(LPWSTR buffer, DWORD chars) const {
    CNetStream* stream = m_currentStream.load();
    const bool present = stream && stream->HasContentType();
    if (buffer && chars > 0) {
        const CString type = present ? stream->GetContentType() : CString();
        const size_t copied = std::min<size_t>(static_cast<size_t>(type.GetLength()), chars - 1);
        std::copy_n(type.GetString(), copied, buffer);
        buffer[copied] = 0;
    }
    return present ? TRUE : FALSE;
}

BOOL CTransport::GetLastModified(FILETIME* time) const {
    CNetStream* stream = m_currentStream.load();
    if (!stream || !stream->HasLastModified()) return FALSE;
    if (time) *time = stream->GetLastModified();
    return TRUE;
}

LPCWSTR CTransport::GetDispositionName() const {
    CNetStream* stream = m_currentStream.load();
    return stream ? stream->GetFileName() : u"";
}

LPCWSTR CTransport::GetServerMessage() const {
    if (m_messageConnection) return m_messageConnection->GetLastServerResponse();
    if (m_messageStream) return m_messageStream->GetServerMessage();
    return nullptr;
}

DWORD CTransport::GetRetryAfter() const {
    return m_messageStream ? m_messageStream->GetRetryAfter() : kNoRetryAfter;
}

void CTransport::Close() {
    EnterCriticalSection(&m_section);
    if (CNetStream* stream = m_currentStream.load()) stream->Close();
    if (CNetConnection* connection = m_currentConnection.load()) connection->CloseConnectHandle();
    if (m_ownsSession && m_session) m_session->Close();
    LeaveCriticalSection(&m_section);
}

void CTransport::EndTransfer() {
    if (CNetStream* stream = m_currentStream.load()) stream->EndTransfer();
    Close();
}

void CTransport::SetBasicAuth(LPCWSTR user, LPCWSTR password) {
    if (!user || !*user) return;
    CString login = user;
    login += u":";
    if (password) login += password;
    CBase64Auth codec;
    codec.EncodeText(login);
    CString header;
    header.Format(u"Authorization: Basic %s\r\n", codec.GetEncodedText());
    m_httpStream.SetExtraHeaders(header);
}
