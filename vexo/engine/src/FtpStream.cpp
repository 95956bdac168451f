// The FTP stream: the command sequence of a size query and of a download, the data connection it runs itself,
// and the reading of the file with the server's word on whether the transfer was complete.
#include "FtpStream.h"

#include "TickTimer.h"

#include "plat/Ftp.h"
#include "plat/FtpFinalReply.h"
#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include <algorithm>
#include <climits>

std::atomic<WORD> FtpPortCounter{kFirstActivePort};

namespace {

// Flags of the two commands that ask for the size: binary, whatever the transfer type.
constexpr DWORD kSizeQueryFlags = FTP_TRANSFER_TYPE_BINARY;
// Reload, write nothing to a cache.
constexpr DWORD kListFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
// The restart offset that probes whether the server restarts at all.
constexpr ULONGLONG kRestartProbe = 100;

bool isDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

void closeSocket(std::atomic<SOCKET>& socket) {
    const SOCKET open = socket.exchange(INVALID_SOCKET);
    if (open != INVALID_SOCKET) closesocket(open);
}

// The layer's accept, like Winsock's, waits without a time-out of its own. This closes the listening socket
// from its own thread once the session's time-out has run out, which ends the wait as a stop would. The thread
// and its event come from the layer, which reports a failure instead of throwing; without them the wait has no
// deadline, as before one was added, and a stop still ends it.
class AcceptDeadline {
public:
    AcceptDeadline(std::atomic<SOCKET>& listener, DWORD timeoutMs) : m_listener(listener), m_timeoutMs(timeoutMs) {
        if (timeoutMs == 0 || timeoutMs == INFINITE) return;
        m_finished = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!m_finished) return;
        m_thread = CreateThread(nullptr, 0, &AcceptDeadline::watch, this, 0, nullptr);
    }
    ~AcceptDeadline() {
        if (m_thread) {
            SetEvent(m_finished);
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        if (m_finished) CloseHandle(m_finished);
    }
    AcceptDeadline(const AcceptDeadline&) = delete;
    AcceptDeadline& operator=(const AcceptDeadline&) = delete;

    bool expired() const { return m_expired.load(); }

private:
    static DWORD WINAPI watch(LPVOID self) {
        auto* deadline = static_cast<AcceptDeadline*>(self);
        if (WaitForSingleObject(deadline->m_finished, deadline->m_timeoutMs) == WAIT_TIMEOUT) {
            deadline->m_expired.store(true);
            closeSocket(deadline->m_listener);
        }
        return 0;
    }

    std::atomic<SOCKET>& m_listener;
    const DWORD m_timeoutMs;
    HANDLE m_finished = nullptr;       // manual-reset event: the wait is over, whichever way
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_expired{false};  // the time-out closed the listening socket
};

WORD nextActivePort() {
    WORD port = FtpPortCounter.load();
    for (;;) {
        const WORD use = port >= kActivePortLimit ? kFirstActivePort : port;
        if (FtpPortCounter.compare_exchange_weak(port, static_cast<WORD>(use + kActivePortStep))) return use;
    }
}

}  // namespace

CFtpStream::~CFtpStream() {
    Close();
}

void CFtpStream::Close() {
    closeSocket(m_dataSocket);
    closeSocket(m_listenSocket);
}

InetResult CFtpStream::SetTransferType(int kind) {
    if (kind == FTP_KIND_BINARY) m_transferType = FTP_TRANSFER_TYPE_BINARY;
    else if (kind == FTP_KIND_ASCII) m_transferType = FTP_TRANSFER_TYPE_ASCII;
    else return INET_INVALID_PARAMETER;
    return INET_SUCCESS;
}

int CFtpStream::GetTransferType() const {
    if (m_transferType == FTP_TRANSFER_TYPE_BINARY) return FTP_KIND_BINARY;
    if (m_transferType == FTP_TRANSFER_TYPE_ASCII) return FTP_KIND_ASCII;
    return FTP_KIND_NEITHER;
}

// ---- Commands ---------------------------------------------------------------------------------------------------

BOOL CFtpStream::SendCommand(const CString& command, DWORD flags) {
    CString doubled = command;
    doubled.Replace(u"%", u"%%");
    if (doubled.GetLength() >= kMaxCommandChars) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return FtpCommandW(ConnectHandle(), FALSE, flags, doubled, 0, nullptr);
}

BOOL CFtpStream::Command(const CString& command, DWORD flags) {
    Notify(NET_NOTIFY_REQUEST, command);
    const BOOL sent = SendCommand(command, flags);
    NotifyLastResponse();
    return sent;
}

InetResult CFtpStream::CommandFailed() {
    const InetResult result = MapLastInetError();
    if (result == INET_SERVER_ERROR) KeepLastResponse();
    return CancelledOr(result);
}

void CFtpStream::KeepLastResponse() {
    m_serverMessage = ReadLastResponse();
}

// ---- Opening ----------------------------------------------------------------------------------------------------

InetResult CFtpStream::CommonStart(LPCWSTR path, CString* name) {
    if (!ConnectHandle()) return INET_NO_HANDLE;
    m_hasContentType = FALSE;
    m_hasLastModified = FALSE;
    m_serverMessage.Empty();
    m_transferEnded = false;
    Close();
    const CString whole = path;
    // A line break in a decoded path would end the command early and start another one of the server's choice.
    if (whole.FindOneOf(u"\r\n") >= 0) return INET_BAD_URL;
    *name = whole;
    const int separator = std::max(whole.ReverseFind(u'/'), whole.ReverseFind(u'\\'));
    if (separator > 0) {
        if (Command(u"CWD " + whole.Left(separator), m_transferType)) *name = whole.Mid(separator + 1);
    }
    m_size = kUnknownSize;
    return INET_SUCCESS;
}

void CFtpStream::ListFile(const CString& name) {
    Notify(NET_NOTIFY_REQUEST, u"LIST " + name);
    WIN32_FIND_DATAW entry{};
    HINTERNET find = FtpFindFirstFileW(ConnectHandle(), name, &entry, kListFlags, 0);
    NotifyLastResponse();
    if (!find) return;
    InternetCloseHandle(find);
    if (m_size == kUnknownSize && entry.nFileSizeLow != 0xFFFFFFFFu && entry.nFileSizeLow != 0)
        m_size = static_cast<LONGLONG>((static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
    auto isZero = [](const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; };
    m_lastModified = !isZero(entry.ftCreationTime)  ? entry.ftCreationTime
                     : !isZero(entry.ftLastWriteTime) ? entry.ftLastWriteTime
                                                      : entry.ftLastAccessTime;
    m_hasLastModified = TRUE;
}

InetResult CFtpStream::AskSize(const CString& name) {
    if (!Command(u"TYPE I", kSizeQueryFlags)) return CommandFailed();
    if (Command(u"SIZE " + name, kSizeQueryFlags)) {
        KeepLastResponse();
        ULONGLONG size = 0;
        if (ParseSizeReply(m_serverMessage.str(), &size)) m_size = static_cast<LONGLONG>(size);
    }
    if (m_size == kUnknownSize && m_sizeFirst) ListFile(name);
    return INET_SUCCESS;
}

InetResult CFtpStream::QuerySize(LPCWSTR path) {
    CString name;
    if (InetResult result = CommonStart(path, &name)) return result;
    if (!m_sizeFirst) ListFile(name);
    return AskSize(name);
}

InetResult CFtpStream::OpenRange(LPCWSTR path, LONGLONG start, LONGLONG, LONGLONG total) {
    if (total != kUnknownSize) return INET_OTHER_ERROR;
    CString name;
    if (InetResult result = CommonStart(path, &name)) return result;
    if (!m_sizeFirst && start == 0) ListFile(name);
    if (InetResult result = AskSize(name)) return result;
    CString type;
    type.Format(u"TYPE %c", m_transferType == FTP_TRANSFER_TYPE_ASCII ? u'A' : u'I');
    if (!Command(type, m_transferType)) return CommandFailed();
    if (InetResult result = OpenDataConnection()) return result;

    CString restart;
    if (start != 0) {
        restart.Format(u"REST %I64u", static_cast<ULONGLONG>(start));
        if (!Command(restart, m_transferType)) {
            // Only the server's refusal says that it cannot restart; a cut connection is just that.
            if (GetLastError() != ERROR_INTERNET_EXTENDED_ERROR) return CommandFailed();
            m_rangeSupport = RANGES_NOT_SUPPORTED;
            return INET_RANGE_NOT_AVAILABLE;
        }
        m_rangeSupport = RANGES_SUPPORTED;
    } else {
        restart.Format(u"REST %I64u", kRestartProbe);
        if (Command(restart, m_transferType)) {
            m_rangeSupport = RANGES_SUPPORTED;
            Command(u"REST 0", m_transferType);
        } else if (GetLastError() == ERROR_INTERNET_EXTENDED_ERROR) {
            m_rangeSupport = RANGES_NOT_SUPPORTED;
        } else {
            return CommandFailed();
        }
    }
    if (m_connection->GetModeFlag() && DataCameUnasked()) {
        Close();
        return INET_OTHER_ERROR;
    }
    if (!Command(u"RETR " + name, m_transferType)) return CommandFailed();
    m_position = start;
    return m_connection->GetModeFlag() ? INET_SUCCESS : AcceptActive();
}

InetResult CFtpStream::OpenDataConnection() {
    if (m_connection->GetModeFlag()) {
        if (!Command(u"PASV", m_transferType)) return CommandFailed();
        KeepLastResponse();
        return ConnectPassive();
    }
    if (ListenActive() == 0) return CancelledOr(INET_OTHER_ERROR);
    if (!Command(u"PORT " + m_portArgument, m_transferType)) return CommandFailed();
    return INET_SUCCESS;
}

void CFtpStream::GiveReceiveTimeout(SOCKET socket) const {
    CNetSession* session = Session();
    const DWORD timeout = session ? session->GetTimeout() : 0;
    if (timeout) setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

InetResult CFtpStream::ConnectPassive() {
    sockaddr_in announced{};
    announced.sin_family = AF_INET;
    WORD port = 0;
    if (!ParsePasvReply(m_serverMessage.str(), &announced.sin_addr, &port)) return INET_OTHER_ERROR;
    announced.sin_port = htons(port);
    // The data connection goes to the server we logged in to, whatever address the reply names.
    sockaddr_in use{};
    if (!plat::ftpCheckedPasvAddress(ConnectHandle(), announced, &use)) return CancelledOr(MapAnyLastError());
    const SOCKET data = socket(AF_INET, SOCK_STREAM, 0);
    if (data == INVALID_SOCKET) return MapAnyLastError();
    m_dataSocket.store(data);
    if (StopRequested()) return INET_CANCELLED;
    if (connect(data, reinterpret_cast<const sockaddr*>(&use), sizeof use) == SOCKET_ERROR)
        return CancelledOr(MapAnyLastError());
    GiveReceiveTimeout(data);
    return INET_SUCCESS;
}

bool CFtpStream::DataCameUnasked() const {
    u_long waiting = 0;
    return ioctlsocket(m_dataSocket.load(), FIONREAD, &waiting) == 0 && waiting > 0;
}

WORD CFtpStream::ListenActive() {
    // The address the server knows us by on the control connection: the one it can and may connect back to.
    sockaddr_in local{};
    if (!plat::ftpControlAddresses(ConnectHandle(), &local, nullptr)) return 0;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return 0;
    m_listenSocket.store(listener);
    if (StopRequested()) return 0;
    WORD port = 0;
    for (int tries = (kActivePortLimit - kFirstActivePort) / kActivePortStep; tries > 0; --tries) {
        const WORD candidate = nextActivePort();
        local.sin_port = htons(candidate);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
            port = candidate;
            break;
        }
        if (WSAGetLastError() != WSAEADDRINUSE) return 0;
    }
    if (port == 0 || listen(listener, 1) == SOCKET_ERROR) return 0;
    const auto* bytes = reinterpret_cast<const BYTE*>(&local.sin_addr);
    m_portArgument.Format(u"%d,%d,%d,%d,%d,%d", bytes[0], bytes[1], bytes[2], bytes[3], port / 256, port % 256);
    return port;
}

// A server that never connects back gets the session's time-out, as a passive connection's silence does.
InetResult CFtpStream::AcceptActive() {
    const SOCKET listener = m_listenSocket.load();
    CNetSession* session = Session();
    // Strangers turned away below do not lengthen the wait: one deadline covers them all.
    const AcceptDeadline deadline(m_listenSocket, session ? session->GetTimeout() : 0);
    for (;;) {
        sockaddr_in from{};
        int length = sizeof from;
        const SOCKET data = accept(listener, reinterpret_cast<sockaddr*>(&from), &length);
        if (data == INVALID_SOCKET) {
            if (deadline.expired() && !StopRequested()) return INET_TIMEOUT;
            return CancelledOr(MapAnyLastError());
        }
        // Only the server may deliver the file; anyone else who found the port is turned away.
        if (plat::ftpIsControlPeer(ConnectHandle(), from)) {
            m_dataSocket.store(data);
            GiveReceiveTimeout(data);
            return INET_SUCCESS;
        }
        closesocket(data);
    }
}

// ---- Reading ----------------------------------------------------------------------------------------------------

InetResult CFtpStream::Read(void* buffer, DWORD size, DWORD* count) {
    *count = 0;
    // An empty read asks for nothing; only a receive that returns 0 for a non-empty buffer is the end.
    if (m_transferEnded || size == 0) return INET_SUCCESS;
    const SOCKET data = m_dataSocket.load();
    if (data == INVALID_SOCKET) return CancelledOr(INET_NO_HANDLE);
    const int received = recv(data, static_cast<char*>(buffer), static_cast<int>(std::min<DWORD>(size, INT_MAX)), 0);
    if (received > 0) {
        *count = static_cast<DWORD>(received);
        m_position += received;
        return INET_SUCCESS;
    }
    if (received == 0) return FinishTransfer();
    // A data connection that stays quiet for the session's time-out is a time-out, whatever the server does.
    return CancelledOr(WSAGetLastError() == WSAETIMEDOUT ? INET_TIMEOUT : INET_OTHER_ERROR);
}

InetResult CFtpStream::FinishTransfer() {
    Close();
    const BOOL confirmed = plat::ftpReadFinalReply(ConnectHandle());
    NotifyLastResponse();
    if (!confirmed) {
        if (GetLastError() == ERROR_INTERNET_EXTENDED_ERROR) KeepLastResponse();
        return CancelledOr(INET_CONNECTION_LOST);
    }
    m_transferEnded = true;
    return INET_SUCCESS;
}

void CFtpStream::EndTransfer() {
    if (m_transferEnded || m_dataSocket.load() == INVALID_SOCKET || StopRequested()) {
        Close();
        return;
    }
    const CTickTimer started;
    // A transfer read to the end of the file has nothing left to abort.
    const bool readToEnd = m_size != kUnknownSize && m_position >= m_size;
    const BOOL aborted = readToEnd ? FALSE : plat::ftpAbortTransfer(ConnectHandle());
    if (aborted) Notify(NET_NOTIFY_REQUEST, u"ABOR");
    if (readToEnd || aborted || GetLastError() == 0) AwaitDataEnd(started);
    Close();
    CTickTimer now;
    const DWORD spent = now.Since(started);
    if (plat::ftpReadFinalReply(ConnectHandle(), spent < kEndTransferMs ? kEndTransferMs - spent : 0) ||
        GetLastError() == ERROR_INTERNET_EXTENDED_ERROR)
        NotifyLastResponse();
    m_transferEnded = true;
}

void CFtpStream::AwaitDataEnd(const CTickTimer& started) {
    const SOCKET data = m_dataSocket.load();
    CTickTimer now;
    char sink[65536];
    for (;;) {
        now.Restart();
        const DWORD waited = now.Since(started);
        if (waited >= kEndTransferMs) return;
        const DWORD left = kEndTransferMs - waited;
        setsockopt(data, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&left), sizeof left);
        if (recv(data, sink, sizeof sink, 0) <= 0) return;
    }
}

// ---- Replies ----------------------------------------------------------------------------------------------------

bool CFtpStream::ParseSizeReply(plat::wstring_view reply, ULONGLONG* size) {
    if (reply.size() < 3) return false;
    const size_t end = reply.size() - 2;
    size_t begin = end;
    while (begin > 0 && isDigit(reply[begin - 1])) --begin;
    if (begin == end || begin == 0) return false;
    ULONGLONG value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + static_cast<ULONGLONG>(reply[i] - u'0');
        if (value > kMaxSizeReply) return false;
    }
    *size = value;
    return true;
}

bool CFtpStream::ParsePasvReply(plat::wstring_view reply, in_addr* address, WORD* port) {
    size_t comma = 1;
    while (comma + 1 < reply.size() &&
           !(reply[comma] == u',' && isDigit(reply[comma - 1]) && isDigit(reply[comma + 1])))
        ++comma;
    if (comma + 1 >= reply.size()) return false;
    size_t i = comma - 1;
    while (i > 0 && isDigit(reply[i - 1])) --i;
    BYTE numbers[6];
    for (int n = 0; n < 6; ++n) {
        while (i < reply.size() && !isDigit(reply[i])) ++i;
        if (i >= reply.size()) return false;
        unsigned value = 0;
        for (; i < reply.size() && isDigit(reply[i]); ++i) value = (value * 10 + (reply[i] - u'0')) & 0xFFu;
        numbers[n] = static_cast<BYTE>(value);
    }
    std::copy(numbers, numbers + 4, reinterpret_cast<BYTE*>(address));
    *port = static_cast<WORD>(numbers[4] * 256 + numbers[5]);
    return true;
}
