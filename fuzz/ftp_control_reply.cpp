// Any bytes as what an FTP server says on the control connection: the replies of the log-in, a command and the
// current folder read by the platform's own reader, and its PASV and EPSV readers on the same text. A server of
// this process on 127.0.0.1 sends the bytes and closes; nothing else is ever contacted.
#include "../platform/inet/src/FtpConnection.h"

#include "plat/Ftp.h"
#include "plat/WinInet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr DWORD kTimeoutMs = 2000;

// Answers each connection with the bytes of the current run, then ends its side and reads until the client goes.
class ReplyServer {
public:
    ReplyServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length))
            std::abort();
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    uint16_t port() const { return m_port; }
    void setReply(std::string bytes) {
        std::lock_guard<std::mutex> g(m_lock);
        m_reply = std::move(bytes);
    }

private:
    void serve() {
        for (;;) {
            const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            std::string reply;
            {
                std::lock_guard<std::mutex> g(m_lock);
                reply = m_reply;
            }
            for (size_t sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(peer, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(peer, SHUT_WR);
            char drain[512];
            while (::recv(peer, drain, sizeof drain, 0) > 0) {
            }
            ::close(peer);
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::mutex m_lock;  // guards m_reply
    std::string m_reply;
};

void readersOnText(const std::string& text) {
    sockaddr_in announced{};
    (void)plat::inet::parsePasvReply(text, announced);
    uint16_t port = 0;
    if (plat::inet::parseEpsvReply(text, port) && port == 0) __builtin_trap();
    (void)plat::inet::replyText(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReplyServer server;
    static HINTERNET internet = [] {
        HINTERNET handle = InternetOpen(u"fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        DWORD timeout = kTimeoutMs;
        InternetSetOption(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        InternetSetOption(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
        return handle;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readersOnText(bytes);
    server.setReply(bytes);
    HINTERNET connect = InternetConnect(internet, u"127.0.0.1", server.port(), u"user", u"password",
                                        INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    if (!connect) return 0;
    FtpCommand(connect, FALSE, FTP_TRANSFER_TYPE_BINARY, u"SYST", 0, nullptr);
    char16_t folder[MAX_PATH];
    DWORD length = MAX_PATH;
    FtpGetCurrentDirectory(connect, folder, &length);
    InternetCloseHandle(connect);
    return 0;
}
