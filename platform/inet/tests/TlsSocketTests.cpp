// TLS over a connection whose peer has gone: the library's own writes fail with an error, never with the signal
// that would end the program.
#include "CancelToken.h"
#include "InetSocket.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using plat::inet::CancelToken;
using plat::inet::Socket;

TEST(TlsSocket, AHandshakeWithAPeerThatHasGoneFailsWithoutEndingTheProgram) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    CancelToken cancel;
    std::unique_ptr<Socket> client;
    ASSERT_EQ(Socket::connect("127.0.0.1", ntohs(address.sin_port), cancel, 5000, 1, &client), 0u);
    ::close(::accept(listener, nullptr, nullptr));
    ::close(listener);
    // A byte to the closed end brings its reset; once that is taken, every write to the socket raises SIGPIPE.
    const char byte = 0;
    ASSERT_EQ(::send(client->fd(), &byte, 1, MSG_NOSIGNAL), 1);
    pollfd reset{client->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&reset, 1, 10000), 1);
    char ignored;
    while (::recv(client->fd(), &ignored, 1, MSG_DONTWAIT) > 0) {
    }
    ASSERT_EQ(::send(client->fd(), &byte, 1, MSG_NOSIGNAL), -1);
    ASSERT_EQ(errno, EPIPE);

    EXPECT_NE(client->startTls("localhost", plat::inet::TlsPolicy{}, cancel, 5000), 0u);
}

}  // namespace
