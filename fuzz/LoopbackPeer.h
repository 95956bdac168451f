// What the harnesses that play a server to the real transport share: a listening socket on loopback, sending a
// whole reply, and a transport set up with its own session as the engine sets one up.
#pragma once

#include "Transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace fuzzpeer {

// A socket listening on 127.0.0.1 at a port of the system's choice.
inline int listenOnLoopback(uint16_t* port) {
    const int fd = (::socket)(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
        __builtin_trap();
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// As much of bytes as the peer takes.
inline void sendAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return;
        at += static_cast<size_t>(sent);
    }
}

// The transport gets a session of its own for the protocol, with short time-outs.
inline void attachSession(CTransport& transport, int protocol, DWORD timeoutMs) {
    auto* session = new CDownloadSession;
    if (session->Open(u"Vexo v.2", NET_ACCESS_DIRECT, nullptr, protocol) != INET_SUCCESS) __builtin_trap();
    session->SetTimeouts(timeoutMs);
    transport.SetSession(session, TRUE);
}

}  // namespace fuzzpeer
