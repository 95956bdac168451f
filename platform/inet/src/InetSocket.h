// A TCP connection for the network handles: non-blocking, every wait polled together with the caller's cancel
// token and bounded by the caller's time-out, optionally wrapped in TLS. Errors are WinINet error numbers.
#pragma once

#include "CancelToken.h"

#include "plat/Types.h"

#include <cstddef>
#include <memory>
#include <string>

typedef struct ssl_st SSL;

namespace plat::inet {

// 0 or INFINITE: no limit.
struct SocketTimeouts {
    DWORD connectMs = 60000;
    DWORD sendMs = 60000;
    DWORD receiveMs = 60000;
};

// What a TLS handshake may overlook (SECURITY_FLAG_IGNORE_* bits).
struct TlsPolicy {
    DWORD ignoreFlags = 0;
};

class Socket {
public:
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Resolves the host (name or literal address) and connects to the first address that answers, trying at
    // most `attempts` addresses. Errors: ERROR_INTERNET_NAME_NOT_RESOLVED, _CANNOT_CONNECT, _TIMEOUT,
    // _OPERATION_CANCELLED.
    static DWORD connect(const std::string& host, uint16_t port, const CancelToken& cancel, DWORD timeoutMs,
                         DWORD attempts, std::unique_ptr<Socket>* out);

    // TLS client handshake; the certificate is checked against `host` (a name or a literal address).
    // Errors: ERROR_INTERNET_INVALID_CA, _SEC_CERT_CN_INVALID, _SEC_CERT_DATE_INVALID, _SEC_INVALID_CERT,
    // _SECURITY_CHANNEL_ERROR, and the socket errors.
    DWORD startTls(const std::string& host, const TlsPolicy& policy, const CancelToken& cancel, DWORD timeoutMs);
    bool secure() const { return m_ssl != nullptr; }

    // Sends every byte. Errors: _CONNECTION_RESET, _CONNECTION_ABORTED, _TIMEOUT, _OPERATION_CANCELLED.
    DWORD sendAll(const void* data, size_t size, const CancelToken& cancel, DWORD timeoutMs);
    // Receives at least one byte, or *received = 0 at the peer's orderly end.
    DWORD receiveSome(void* buffer, size_t capacity, size_t* received, const CancelToken& cancel, DWORD timeoutMs);
    // An idle connection is worth reusing only while the peer has neither closed it nor sent anything.
    bool idleAndOpen() const;
    int fd() const { return m_fd; }

private:
    explicit Socket(int fd) : m_fd(fd) {}
    // Waits until the socket is ready for `events` (POLLIN/POLLOUT); 0, _TIMEOUT or _OPERATION_CANCELLED.
    DWORD waitFor(short events, const CancelToken& cancel, uint64_t deadlineMs) const;
    DWORD tlsStep(int result, const CancelToken& cancel, uint64_t deadlineMs);

    int m_fd = -1;
    SSL* m_ssl = nullptr;
    bool m_peerClosed = false;
};

// The deadline in tickCount64() terms for a time-out; UINT64_MAX for none.
uint64_t deadlineAfter(DWORD timeoutMs);

}  // namespace plat::inet
