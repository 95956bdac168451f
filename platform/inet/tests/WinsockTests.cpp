// Windows Sockets as the FTP data connections and the pinger use them, on loopback.
#include "plat/Winsock.h"

#include "plat/LastError.h"

#include "testsupport/ThreadCalls.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

class Winsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    void TearDown() override { WSACleanup(); }

    // A listening socket on a free loopback port.
    static SOCKET listener(sockaddr_in& address, int backlog = 4) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_NE(s, INVALID_SOCKET);
        // Zeroing the address leaves sin_port 0, which asks bind for a free port, so test runs do
        // not collide on a fixed one.
        address = sockaddr_in{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int length = sizeof address;
        // Writes the port that bind chose back into the caller's address; without this the address
        // would still say port 0 and connected() could not reach the listener.
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
        EXPECT_EQ(listen(s, backlog), 0);
        return s;
    }

    // The connect completes once the connection is in the listener's queue, before accept is
    // called, so a test can call this and then accept on the same thread.
    static SOCKET connected(const sockaddr_in& address) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << WSAGetLastError();
        return s;
    }
};

}  // namespace

TEST(WinsockStartup, NegotiatesVersionsAndGuardsUse) {
    struct Case {
        WORD requested;
        int result;
        WORD version;
    };
    // MAKEWORD takes the major version first. A request above 2.2 is brought down to it, so 3.0
    // yields 2.2, while 0.9 lies below the lowest version and is refused.
    const Case cases[] = {
        {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
        {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
        {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        WSADATA data{};
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        if (c.result == 0) {
            EXPECT_EQ(data.wVersion, c.version);
            EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
            // Balances the successful startup of this round. A refused one counts for nothing and
            // gets no cleanup, so the checks after the loop run with no startup left.
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(Winsock, CarriesBytesAndTellsTheOrderlyEndFromAFailure) {
    sockaddr_in address;
    SOCKET server = listener(address);
    SOCKET client = connected(address);
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    SOCKET accepted = accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));

    // Far more than the 4096-byte buffer holds: the reader needs at least 25 calls, so the test
    // covers joining pieces of a stream.
    const std::string message(100000, 'x');
    // The send may block until the client drains the connection, so it runs on a thread of its own
    // while this one reads.
    std::thread writer([&] {
        EXPECT_EQ(send(accepted, message.data(), static_cast<int>(message.size()), 0),
                  static_cast<int>(message.size()));
        // Closing after the last byte is what makes the client's recv return 0 and ends the read
        // loop; the main thread therefore does not close this socket again.
        closesocket(accepted);
    });
    std::string received;
    char buffer[4096];
    int n;
    WSASetLastError(WSAECONNRESET);  // a stale error must not make the end look like a failure
    while ((n = recv(client, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<size_t>(n));
    writer.join();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(WSAGetLastError(), 0);
    EXPECT_EQ(received, message);
    closesocket(client);
    closesocket(server);
}

TEST_F(Winsock, CountsTheBytesThatWaitToBeRead) {
    sockaddr_in address;
    SOCKET server = listener(address);
    SOCKET client = connected(address);
    SOCKET accepted = accept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    // A start value other than 0 shows that the call really wrote the 0 expected below.
    u_long waiting = 99;
    EXPECT_EQ(ioctlsocket(client, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0u);
    ASSERT_EQ(send(accepted, "hello", 5, 0), 5);
    char peeked = 0;
    // MSG_PEEK leaves the byte in the queue, so the count that follows is still 5 and not 4.
    ASSERT_EQ(recv(client, &peeked, 1, MSG_PEEK), 1);  // waits until they have come
    EXPECT_EQ(ioctlsocket(client, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5u);
    // waiting still holds 5 here, and a non-zero argument to FIONBIO asks for non-blocking mode,
    // which is expected to be refused.
    EXPECT_EQ(ioctlsocket(client, FIONBIO, &waiting), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(accepted);
    closesocket(client);
    closesocket(server);
}

TEST_F(Winsock, ReportsSocketErrorsAsWinsockNumbers) {
    sockaddr_in address;
    SOCKET server = listener(address);

    SOCKET second = socket(AF_INET, SOCK_STREAM, 0);
    // The address carries the listener's actual port, so this bind collides. The failure leaves
    // the socket unbound and usable for the connect below.
    EXPECT_EQ(bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);

    closesocket(server);  // nothing listens on the port any more
    EXPECT_EQ(connect(second, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    EXPECT_EQ(closesocket(server), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    char byte;
    EXPECT_EQ(recv(server, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    // Opened after the close, when a reused number would be most likely: a stale handle must not
    // come to mean a newer socket.
    SOCKET fresh = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(fresh, server) << "numbers of closed sockets are not given again";
    closesocket(fresh);
    closesocket(second);
}

TEST_F(Winsock, AReceiveTimeoutEndsAWaitForData) {
    sockaddr_in address;
    SOCKET server = listener(address);
    SOCKET client = connected(address);
    SOCKET accepted = accept(server, nullptr, nullptr);
    // In milliseconds, passed as a DWORD; the option must read back in the same unit and type.
    DWORD timeout = 100;
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout),
              0);
    char byte;
    // The accepted end stays open and silent, so neither data nor an orderly end can finish this
    // call before the time-out does.
    EXPECT_EQ(recv(client, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    DWORD readBack = 0;
    int length = sizeof readBack;
    ASSERT_EQ(getsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&readBack), &length), 0);
    EXPECT_EQ(readBack, 100u);
    closesocket(accepted);
    closesocket(client);
    closesocket(server);
}

TEST_F(Winsock, ClosingFromAnotherThreadEndsEveryBlockedCall) {
    struct Case {
        const char* call;
        std::function<int(SOCKET)> blockingCall;  // returns SOCKET_ERROR or the call's result
        std::function<SOCKET(sockaddr_in&)> makeSocket;
    };
    // Sockets that must stay open while the calls block: the full listener, the connection filling
    // its queue, and the silent peer of the recv case.
    SOCKET keep[3] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    sockaddr_in fullListener{};
    // A listener with no room left: one connection waits in its queue, so the next connect stays pending.
    keep[0] = listener(fullListener, 0);
    keep[1] = connected(fullListener);

    const Case cases[] = {
        {"recv",
         [](SOCKET s) {
             char byte;
             return recv(s, &byte, 1, 0);
         },
         [&](sockaddr_in& address) {
             SOCKET server = listener(address);
             SOCKET client = connected(address);
             keep[2] = accept(server, nullptr, nullptr);
             closesocket(server);
             return client;
         }},
        {"accept", [](SOCKET s) { return accept(s, nullptr, nullptr) == INVALID_SOCKET ? SOCKET_ERROR : 0; },
         [&](sockaddr_in& address) { return listener(address); }},
        {"connect",
         [&](SOCKET s) {
             return connect(s, reinterpret_cast<const sockaddr*>(&fullListener), sizeof fullListener);
         },
         [](sockaddr_in&) { return socket(AF_INET, SOCK_STREAM, 0); }},
    };
    for (const Case& c : cases) {
        sockaddr_in address{};
        SOCKET s = c.makeSocket(address);
        std::atomic<pid_t> threadId{0};
        std::promise<std::pair<int, int>> outcome;
        std::thread caller([&] {
            threadId = testsupport::currentThreadId();
            int result = c.blockingCall(s);
            // The last error belongs to the thread that made the call, so it is collected here and
            // not after the join.
            outcome.set_value({result, WSAGetLastError()});
        });
        while (threadId.load() == 0) std::this_thread::yield();
        // The close must come only once the call is really waiting; closing earlier would test a
        // call on an already closed socket instead.
        EXPECT_TRUE(testsupport::waitUntilInNetworkWait(threadId.load(), std::chrono::seconds(10))) << c.call << " did not block";
        EXPECT_EQ(closesocket(s), 0);
        std::future<std::pair<int, int>> result = outcome.get_future();
        // The call has no time-out of its own: only the close can end it.
        ASSERT_TRUE(testsupport::ready(result)) << c.call << " still blocked";
        caller.join();
        auto [value, error] = result.get();
        EXPECT_EQ(value, SOCKET_ERROR) << c.call;
        EXPECT_EQ(error, WSAEINTR) << c.call;
    }
    for (SOCKET s : keep) closesocket(s);
}

TEST_F(Winsock, HostNamesResolveToIpv4InStoragePerThread) {
    hostent* local = gethostbyname("127.0.0.1");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->h_addrtype, AF_INET);
    EXPECT_EQ(local->h_length, 4);
    EXPECT_EQ(reinterpret_cast<in_addr*>(local->h_addr_list[0])->s_addr, inet_addr("127.0.0.1"));

    std::thread other([] {
        hostent* second = gethostbyname("127.0.0.2");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(reinterpret_cast<in_addr*>(second->h_addr_list[0])->s_addr, inet_addr("127.0.0.2"));
    });
    other.join();
    EXPECT_EQ(reinterpret_cast<in_addr*>(local->h_addr_list[0])->s_addr, inet_addr("127.0.0.1"))
        << "another thread's lookup left this thread's answer alone";

    hostent* named = gethostbyname("localhost");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->h_addrtype, AF_INET);
    EXPECT_EQ(std::string(inet_ntoa(*reinterpret_cast<in_addr*>(named->h_addr_list[0]))).rfind("127.", 0), 0u);
}
