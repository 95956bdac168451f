// The FTP control connection behind an InternetConnect(INTERNET_SERVICE_FTP) handle, the data connections it
// opens, and the handles that read them.
#pragma once

#include "FtpReplyReader.h"
#include "InetHandles.h"

#include "plat/Files.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::inet {

// The most a listing may hold.
constexpr size_t kMaxListingSize = 16 * 1024 * 1024;

// One TCP data connection; reads poll the owner's cancel token, so a close ends them.
class FtpDataSocket {
public:
    explicit FtpDataSocket(int fd) : m_fd(fd) {}
    ~FtpDataSocket();
    FtpDataSocket(const FtpDataSocket&) = delete;
    FtpDataSocket& operator=(const FtpDataSocket&) = delete;

    static DWORD connect(const sockaddr_storage& address, const CancelToken& cancel, DWORD timeoutMs,
                         std::unique_ptr<FtpDataSocket>* out);
    // 0 with *received = 0 at the peer's end.
    DWORD receive(void* buffer, size_t capacity, size_t* received, const CancelToken& cancel, DWORD timeoutMs);
    // Whether bytes have arrived that were not read yet.
    bool holdsBytes() const;

private:
    const int m_fd;
};

// An active-mode listener on the control connection's local address.
class FtpListener {
public:
    ~FtpListener();
    static DWORD open(const sockaddr_storage& local, std::unique_ptr<FtpListener>* out);
    const sockaddr_storage& address() const { return m_address; }
    // Accepts the server's connection; connections from any other address are closed and not counted.
    DWORD accept(const sockaddr_storage& peer, const CancelToken& cancel, DWORD timeoutMs,
                 std::unique_ptr<FtpDataSocket>* out);

private:
    FtpListener(int fd, const sockaddr_storage& address) : m_fd(fd), m_address(address) {}
    const int m_fd;
    const sockaddr_storage m_address;
};

class FtpConnection final : public ConnectHandle {
public:
    FtpConnection(const std::shared_ptr<SessionHandle>& session, const ConnectParams& params);
    ~FtpConnection() override;

    // Connects and logs in; every reply becomes the thread's last response.
    DWORD open() override;

    // Sends a command and reads its reply (the thread's last response). A negative reply is not an error here.
    // Errors: ERROR_INVALID_PARAMETER (CR, LF or NUL in the line), ERROR_FTP_TRANSFER_IN_PROGRESS,
    // ERROR_INTERNET_OPERATION_CANCELLED, _TIMEOUT, ERROR_FTP_DROPPED, ERROR_HTTP_INVALID_SERVER_RESPONSE.
    DWORD command(const std::string& line, FtpReply& reply);

    // Opens a data connection (passive or active as the handle was opened), sends the command that uses it and
    // waits for the server to start the transfer. The connection is then busy until finishTransfer.
    DWORD startTransfer(const std::string& typeCommand, const std::string& line,
                        std::unique_ptr<FtpDataSocket>* data, FtpReply& reply);
    // After the data connection ended (or was dropped): the transfer's final reply. After abortTransfer, the
    // transfer's final reply (whatever it says) and then the reply to ABOR, which decides the result. With a
    // wait other than INFINITE every reply still to come must come within it, or the connection is dropped
    // (ERROR_INTERNET_TIMEOUT).
    DWORD finishTransfer(FtpReply& reply, DWORD waitMs = INFINITE);
    // Sends ABOR at once for the transfer whose final reply is pending and has not come (*sent); the replies are
    // read as above.
    DWORD abortTransfer(bool* sent);
    // A transfer handle went away before its final reply was read: the next command reads it first.
    void abandonTransfer();

    bool addresses(sockaddr_storage& local, sockaddr_storage& peer) const;

private:
    DWORD logIn();
    DWORD commandLocked(const std::string& line, FtpReply& reply);
    DWORD readReplyLocked(FtpReply& reply, DWORD timeoutMs);
    DWORD readReplyLocked(FtpReply& reply) { return readReplyLocked(reply, options().timeouts.receiveMs); }
    // The transfer's final reply and, after an ABOR, the ABOR's reply (into reply); each within its own bound
    // and all by the deadline (a tick count; UINT64_MAX for none).
    DWORD readPendingRepliesLocked(FtpReply& reply, uint64_t deadline = UINT64_MAX);
    DWORD openDataLocked(std::unique_ptr<FtpDataSocket>* data, std::unique_ptr<FtpListener>* listener,
                         FtpReply& reply);
    DWORD dropLocked(DWORD error);

    const std::u16string m_user;
    const std::u16string m_password;
    // Programs run their FTP data connections on Windows Sockets without starting them, as WinINet has.
    const bool m_winsockStarted;

    // Lock order: m_exchangeLock, then InetHandle::m_lock.
    mutable std::mutex m_exchangeLock;
    std::unique_ptr<Socket> m_control;  // under m_exchangeLock
    FtpReplyReader m_replies;           // under m_exchangeLock
    bool m_finalReplyPending = false;   // under m_exchangeLock
    bool m_abortReplyPending = false;   // under m_exchangeLock: ABOR sent, its reply not read
    bool m_dropped = false;             // under m_exchangeLock
    std::atomic<bool> m_transferOpen{false};

    mutable std::mutex m_addressLock;
    sockaddr_storage m_local{};  // under m_addressLock
    sockaddr_storage m_peer{};   // under m_addressLock
};

// Reads a data connection: FtpCommand(expectResponse TRUE) and FtpOpenFile handles.
class FtpTransferHandle final : public InetHandle {
public:
    FtpTransferHandle(const std::shared_ptr<FtpConnection>& connection, std::unique_ptr<FtpDataSocket> data,
                      DWORD_PTR context, uint64_t size, bool sizeKnown);

    DWORD readData(LPVOID buffer, DWORD size, LPDWORD read) override;
    bool sizeKnown() const { return m_sizeKnown; }
    uint64_t size() const { return m_size; }

protected:
    void onClosing() override;

private:
    const std::shared_ptr<FtpConnection> m_connection;
    std::mutex m_readLock;                 // one read at a time; taken before the connection's exchange lock
    std::unique_ptr<FtpDataSocket> m_data;  // under m_readLock; null once the transfer ended
    const uint64_t m_size;
    const bool m_sizeKnown;
    std::atomic<bool> m_finished{false};
};

// The rest of a listing for InternetFindNextFile.
class FtpFindHandle final : public InetHandle {
public:
    FtpFindHandle(const std::shared_ptr<FtpConnection>& connection, std::vector<WIN32_FIND_DATAW> entries,
                  DWORD_PTR context);
    // ERROR_NO_MORE_FILES after the last one.
    DWORD next(WIN32_FIND_DATAW& data);

private:
    std::vector<WIN32_FIND_DATAW> m_entries;  // under m_lock
    size_t m_next = 0;                         // under m_lock
};

// Text of a reply for the last-response record: UTF-8, or Windows-1252 where it is not valid UTF-8.
std::u16string replyText(const std::string& bytes);
// "host,port" numbers of a 227 reply, or the port of a 229 reply; false when the reply has none.
bool parsePasvReply(const std::string& text, sockaddr_in& announced);
bool parseEpsvReply(const std::string& text, uint16_t& port);

}  // namespace plat::inet
