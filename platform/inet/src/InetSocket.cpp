// Non-blocking TCP and TLS connections whose waits end on time-out or on the owning handle's close.
#include "InetSocket.h"

#include "TlsContext.h"

#include "plat/WinInet.h"
#include "plat/Threads.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::inet {
namespace {

// The library writes to the socket itself: a peer that has gone would raise SIGPIPE and end the program. The signal
// is held back on this thread while the library works, and one it raised is taken before the mask goes back.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before belongs to the program, not to the library call, and
        // the destructor must leave it pending.
        m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeHeld() {
        // The calls below can change errno, and tlsStep reads it after this object is gone.
        const int savedErrno = errno;  // the library's failure is read from it afterwards
        sigset_t pending;
        sigpending(&pending);
        if (!m_pendingBefore && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            // The zero time-out takes the pending signal without waiting. It has to go before the
            // old mask returns, or it would be delivered at that moment.
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        errno = savedErrno;
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_pendingBefore = false;
};

// The steady clock keeps deadlines in place when the system time is changed.
uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Polls one fd for `events` plus the cancel token; 0 when ready, else a WinINet error.
DWORD pollWithCancel(int fd, short events, const CancelToken& cancel, uint64_t deadlineMs) {
    for (;;) {
        // Cancellation is tested before the deadline, so a closed handle reports the close even if
        // its time has also run out.
        if (cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        // A negative wait means no limit to poll, and it stays so when the deadline is UINT64_MAX.
        int waitMs = -1;
        if (deadlineMs != UINT64_MAX) {
            uint64_t now = nowMs();
            if (now >= deadlineMs) return ERROR_INTERNET_TIMEOUT;
            // The cap keeps the value within an int. A wait cut short by it, about 12 days, just
            // goes round the loop again with the remaining time. Without an eventfd, 1200 ms are
            // waited as 500, 500 and 200.
            waitMs = static_cast<int>(std::min<uint64_t>(deadlineMs - now, 1u << 30));
        }
        // Without an eventfd the token is still looked at twice a second.
        if (cancel.fd() < 0 && (waitMs < 0 || waitMs > 500)) waitMs = 500;
        pollfd fds[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
        int n = ::poll(fds, cancel.fd() >= 0 ? 2 : 1, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ERROR_INTERNET_INTERNAL_ERROR;
        }
        // Tested again because the token may be what ended the wait; a close wins even when the
        // socket is ready too.
        if (cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        // Any reported event counts, including an error or hang-up that was not asked for. The
        // caller's next socket call then brings out the actual failure. With no event the loop
        // returns to the deadline test.
        if (n > 0 && fds[0].revents) return 0;
    }
}

// Name resolution on a helper thread, so that a close or the time-out can end the wait; an abandoned look-up
// finishes on its own and drops its result.
struct Lookup {
    std::mutex lock;  // guards done, status and result
    bool done = false;
    int status = 0;
    addrinfo* result = nullptr;
    // Closed only when both the waiting thread and the helper have let go of the Lookup, so a late
    // helper never writes to a descriptor number that has been reused.
    int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~Lookup() {
        if (result) ::freeaddrinfo(result);
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

addrinfo hintsFor(int flags) {
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are accepted. Naming the socket type keeps an address from
    // being listed once for each type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

DWORD resolve(const std::string& host, uint16_t port, const CancelToken& cancel, uint64_t deadlineMs,
              addrinfo** out) {
    const std::string service = std::to_string(port);
    addrinfo hints = hintsFor(AI_NUMERICHOST | AI_NUMERICSERV);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, out) == 0) return 0;

    auto lookup = std::make_shared<Lookup>();
    if (lookup->wakeFd < 0) return ERROR_INTERNET_INTERNAL_ERROR;
    // Everything is captured by value, since this function may return on cancel or time-out while
    // the look-up is still running.
    plat::startDetachedThread([lookup, host, service] {
        addrinfo hints = hintsFor(AI_NUMERICSERV | AI_ADDRCONFIG);
        addrinfo* result = nullptr;
        int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        std::lock_guard<std::mutex> g(lookup->lock);
        lookup->status = status;
        lookup->result = result;
        lookup->done = true;
        // Written after the result is stored, so a waiter that wakes up finds it complete once it
        // gets the lock.
        uint64_t one = 1;
        (void)!::write(lookup->wakeFd, &one, sizeof one);
    });

    DWORD waited = pollWithCancel(lookup->wakeFd, POLLIN, cancel, deadlineMs);
    if (waited) return waited;
    std::lock_guard<std::mutex> g(lookup->lock);
    if (lookup->status != 0 || !lookup->result) return ERROR_INTERNET_NAME_NOT_RESOLVED;
    *out = lookup->result;
    // Ownership passes to the caller, who must free the list; clearing the pointer stops ~Lookup
    // from freeing it as well.
    lookup->result = nullptr;
    return 0;
}

DWORD connectOne(const addrinfo& address, const CancelToken& cancel, uint64_t deadlineMs, int* outFd) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return ERROR_INTERNET_CANNOT_CONNECT;
    // Turns off Nagle's delay, so small writes are not held back to be joined with later ones.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // On a non-blocking socket EINPROGRESS is the normal answer: the connection is still being
    // made and the wait below follows it.
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return ERROR_INTERNET_CANNOT_CONNECT;
    }
    DWORD waited = pollWithCancel(fd, POLLOUT, cancel, deadlineMs);
    if (waited) {
        ::close(fd);
        return waited;
    }
    // Being writable only means that the attempt is over. SO_ERROR tells whether it succeeded, so
    // a refused connection is found here.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0) {
        ::close(fd);
        return ERROR_INTERNET_CANNOT_CONNECT;
    }
    *outFd = fd;
    return 0;
}

DWORD errnoToInetError(int error) {
    switch (error) {
    case ECONNRESET:
    case EPIPE:
        return ERROR_INTERNET_CONNECTION_RESET;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

}  // namespace

uint64_t deadlineAfter(DWORD timeoutMs) {
    // Both 0 and INFINITE mean no time limit, expressed as UINT64_MAX, which pollWithCancel
    // recognises. Otherwise the result is a fixed point in time: 30000 asked for at 10000 gives
    // 40000, however many waits share it.
    if (timeoutMs == 0 || timeoutMs == INFINITE) return UINT64_MAX;
    return nowMs() + timeoutMs;
}

Socket::~Socket() {
    // The TLS state goes first because it refers to the descriptor. SSL_set_fd leaves closing that
    // descriptor to this class.
    if (m_ssl) SSL_free(m_ssl);
    if (m_fd >= 0) ::close(m_fd);
}

DWORD Socket::connect(const std::string& host, uint16_t port, const CancelToken& cancel, DWORD timeoutMs,
                      DWORD attempts, std::unique_ptr<Socket>* out) {
    // One deadline covers the name look-up and all connection attempts together, so more addresses
    // do not lengthen the total wait.
    const uint64_t deadline = deadlineAfter(timeoutMs);
    addrinfo* addresses = nullptr;
    if (DWORD error = resolve(host, port, cancel, deadline, &addresses)) return error;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(addresses, ::freeaddrinfo);

    DWORD lastError = ERROR_INTERNET_CANNOT_CONNECT;
    DWORD tried = 0;
    // Each attempt uses the next address; none is tried twice. With attempts 5 and two addresses
    // at most two connections are tried, and attempts 0 still allows one.
    for (addrinfo* a = addresses; a && tried < std::max<DWORD>(attempts, 1); a = a->ai_next, ++tried) {
        int fd = -1;
        lastError = connectOne(*a, cancel, deadline, &fd);
        if (lastError == 0) {
            out->reset(new Socket(fd));
            return 0;
        }
        // Another address cannot help here: the token stays fired and the shared deadline has
        // passed. Other failures move on to the next address, and the last one is reported if none
        // connects.
        if (lastError == ERROR_INTERNET_OPERATION_CANCELLED || lastError == ERROR_INTERNET_TIMEOUT) break;
    }
    return lastError;
}

DWORD Socket::waitFor(short events, const CancelToken& cancel, uint64_t deadlineMs) const {
    return pollWithCancel(m_fd, events, cancel, deadlineMs);
}

// One step of a non-blocking TLS call that returned `result`: 0 to try again once the socket is ready.
DWORD Socket::tlsStep(int result, const CancelToken& cancel, uint64_t deadlineMs) {
    // SSL_get_error also looks at this thread's error queue, which is why callers clear the queue
    // before each TLS call and come here right after it. The wait follows what TLS asks for, so a
    // write may have to wait for input.
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return waitFor(POLLIN, cancel, deadlineMs);
    case SSL_ERROR_WANT_WRITE:
        return waitFor(POLLOUT, cancel, deadlineMs);
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // An errno of 0 is reported as a reset connection.
        return errno ? errnoToInetError(errno) : ERROR_INTERNET_CONNECTION_RESET;
    case SSL_ERROR_SSL: {
        // An alert from the peer (a certificate it requires, a refused protocol) is a failure of the secure
        // channel itself, which no new connection mends.
        const unsigned long reason = ERR_GET_REASON(ERR_peek_error());
        ERR_clear_error();
        // OpenSSL numbers a received alert as SSL_AD_REASON_OFFSET, which is 1000, plus the
        // alert's own number: handshake failure, alert 40, arrives as 1040 and counts as a channel
        // error.
        return reason >= SSL_AD_REASON_OFFSET ? ERROR_INTERNET_SECURITY_CHANNEL_ERROR
                                              : ERROR_INTERNET_CONNECTION_ABORTED;
    }
    default:
        ERR_clear_error();
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

DWORD Socket::startTls(const std::string& host, const TlsPolicy& policy, const CancelToken& cancel,
                       DWORD timeoutMs) {
    // The socket owns the session from here on, even if the handshake fails; the destructor frees
    // it.
    m_ssl = newTlsSession(host, policy.ignoreFlags);
    if (!m_ssl) return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    SSL_set_fd(m_ssl, m_fd);
    const uint64_t deadline = deadlineAfter(timeoutMs);
    for (;;) {
        ERR_clear_error();
        int result;
        {
            // The inner block ends the hold on SIGPIPE before any waiting, so the signal is
            // blocked only during the library call.
            const SigpipeHeld held;
            result = SSL_connect(m_ssl);
        }
        if (result == 1) return 0;
        // A failed handshake (refused certificate, no common protocol) is the channel's; a connection cut or
        // closed meanwhile is the connection's.
        const DWORD error =
            SSL_get_error(m_ssl, result) == SSL_ERROR_SSL ? tlsFailureError(m_ssl) : tlsStep(result, cancel, deadline);
        // A close during the handshake can surface as some other failure, and the caller should
        // still see a cancellation.
        if (error && cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        if (error) return error;
    }
}

// Returns 0 only when all bytes were accepted for sending. On an error part of the data may
// already have gone, and the caller is not told how much. The time-out covers the whole buffer,
// not each write.
DWORD Socket::sendAll(const void* data, size_t size, const CancelToken& cancel, DWORD timeoutMs) {
    const uint64_t deadline = deadlineAfter(timeoutMs);
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        if (m_ssl) {
            ERR_clear_error();
            size_t written = 0;
            int result;
            {
                const SigpipeHeld held;
                result = SSL_write_ex(m_ssl, bytes, size, &written);
            }
            if (result == 1) {
                bytes += written;
                size -= written;
                continue;
            }
            // After a wait the loop repeats the write with the same pointer and size, as OpenSSL
            // requires for an unfinished write.
            if (DWORD error = tlsStep(result, cancel, deadline)) return error;
            continue;
        }
        // MSG_NOSIGNAL does for plain sockets what SigpipeHeld does for TLS. The call may take
        // only part: of 10000 bytes it might accept 4096, and the loop goes on with the other
        // 5904.
        ssize_t n = ::send(m_fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (DWORD error = waitFor(POLLOUT, cancel, deadline)) return error;
            continue;
        }
        return errnoToInetError(errno);
    }
    return 0;
}

DWORD Socket::receiveSome(void* buffer, size_t capacity, size_t* received, const CancelToken& cancel,
                          DWORD timeoutMs) {
    *received = 0;
    // The end of the stream is remembered, so later calls return 0 bytes without touching the
    // socket. Success with 0 bytes therefore means the peer has finished, unless capacity was 0.
    if (m_peerClosed || capacity == 0) return 0;
    const uint64_t deadline = deadlineAfter(timeoutMs);
    for (;;) {
        if (cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        if (m_ssl) {
            ERR_clear_error();
            size_t got = 0;
            int result;
            {
                const SigpipeHeld held;  // a read may write (a key update, an alert)
                // Reading comes before waiting, because the library may hold decrypted bytes that
                // poll on the socket would not show.
                result = SSL_read_ex(m_ssl, buffer, capacity, &got);
            }
            if (result == 1) {
                *received = got;
                return 0;
            }
            // This is the peer's proper TLS close. A connection that breaks off without it goes to
            // tlsStep and comes back as an error, not as the end of the data.
            if (SSL_get_error(m_ssl, result) == SSL_ERROR_ZERO_RETURN) {
                m_peerClosed = true;
                return 0;
            }
            if (DWORD error = tlsStep(result, cancel, deadline)) return error;
            continue;
        }
        ssize_t n = ::recv(m_fd, buffer, capacity, 0);
        // Returns with whatever has arrived and does not try to fill the buffer; callers that need
        // a certain amount must call again.
        if (n > 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        if (n == 0) {
            m_peerClosed = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (DWORD error = waitFor(POLLIN, cancel, deadline)) return error;
            continue;
        }
        return errnoToInetError(errno);
    }
}

bool Socket::idleAndOpen() const {
    if (m_peerClosed || m_fd < 0) return false;
    // Bytes read ahead but not yet taken apart count as well as a record ready to be read.
    if (m_ssl && SSL_has_pending(m_ssl)) return false;
    pollfd fd{m_fd, POLLIN, 0};
    // A zero wait makes this a snapshot. Silence is the only good answer: readable data, the
    // peer's close, a socket error or a failed poll all give false.
    return ::poll(&fd, 1, 0) == 0;
}

}  // namespace plat::inet
