// Any bytes as an FTP server's control replies, served from a loopback socket to the real transport one reply
// per command in the order they come: what the FTP stream then says of the file must make sense (a size of at
// least 0 and believable, a transfer that runs to the file's end, no more bytes than the data connection sent).
// Input: the first byte chooses the offset and the commands' order; the next two the length of the data
// connection's bytes, which follow; then the greeting and the replies, separated by NUL bytes. PASV is answered
// by the harness with its own loopback data port, so that no input reaches anywhere else.
#include "LoopbackPeer.h"
#include "Transport.h"

#include "plat/WinInet.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using fuzzpeer::listenOnLoopback;
using fuzzpeer::sendAll;

struct Script {
    std::vector<std::string> replies;  // the greeting first
    std::string data;
};

class ScriptServer {
public:
    ScriptServer() {
        m_controlFd = listenOnLoopback(&m_controlPort);
        m_dataFd = listenOnLoopback(&m_dataPort);
        std::thread([this] { serveControl(); }).detach();
        std::thread([this] { serveData(); }).detach();
    }
    uint16_t port() const { return m_controlPort; }
    void setScript(Script script) {
        std::lock_guard hold(m_lock);
        m_script = std::move(script);
    }

private:
    Script script() {
        std::lock_guard hold(m_lock);
        return m_script;
    }
    static std::string line(std::string text) {
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
        return text;
    }
    void serveControl() {
        for (;;) {
            const int client = ::accept4(m_controlFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const Script now = script();
            size_t next = 0;
            if (next < now.replies.size()) sendAll(client, line(now.replies[next++]));
            std::string received;
            char buffer[1024];
            for (;;) {
                pollfd wait{client, POLLIN, 0};
                if (::poll(&wait, 1, 2000) <= 0) break;
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                received.append(buffer, static_cast<size_t>(got));
                for (size_t end; (end = received.find("\r\n")) != std::string::npos;) {
                    const std::string command = received.substr(0, end);
                    received.erase(0, end + 2);
                    if (command.rfind("PASV", 0) == 0) {
                        sendAll(client, "227 Entering Passive Mode (127,0,0,1," + std::to_string(m_dataPort / 256) +
                                            "," + std::to_string(m_dataPort % 256) + ").\r\n");
                    } else if (next < now.replies.size()) {
                        sendAll(client, line(now.replies[next++]));
                    } else {
                        sendAll(client, "421 closing\r\n");
                    }
                }
            }
            ::close(client);
        }
    }
    void serveData() {
        for (;;) {
            const int client = ::accept4(m_dataFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            sendAll(client, script().data);
            ::close(client);
        }
    }

    int m_controlFd = -1;
    int m_dataFd = -1;
    uint16_t m_controlPort = 0;
    uint16_t m_dataPort = 0;
    std::mutex m_lock;
    Script m_script;
};

ScriptServer& server() {
    static ScriptServer* instance = new ScriptServer;
    return *instance;
}

constexpr LONGLONG kStarts[] = {0, 5, 65536, 1LL << 40};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t choice = data[0];
    const size_t dataLength = std::min<size_t>(static_cast<size_t>(data[1] | (data[2] << 8)), size - 3);
    Script script;
    script.data.assign(reinterpret_cast<const char*>(data) + 3, dataLength);
    std::string rest(reinterpret_cast<const char*>(data) + 3 + dataLength, size - 3 - dataLength);
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find('\0', at), rest.size());
        script.replies.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    server().setScript(script);

    CTransport transport;
    fuzzpeer::attachSession(transport, NET_PROTOCOL_FTP, 300);
    transport.SetFtpPassive(TRUE);
    transport.SetFtpSizeFirst((choice & 4) != 0);
    const LONGLONG start = kStarts[choice % 4];
    const InetResult result = transport.OpenBounded(SCHEME_FTP, u"127.0.0.1", u"user", u"secret", server().port(),
                                                    u"/dir/f.bin", start, -1, FALSE);
    if (result == INET_SUCCESS) {
        const LONGLONG fileSize = transport.GetSize();
        if (fileSize < -1 || (fileSize != -1 && static_cast<ULONGLONG>(fileSize) > CFtpStream::kMaxSizeReply))
            __builtin_trap();
        // An FTP transfer runs to the file's end, whatever was asked.
        if (transport.GetReplyEnd() != -1) __builtin_trap();
        const LONG ranges = transport.GetRangeSupport();
        if (ranges != RANGES_SUPPORTED && ranges != RANGES_NOT_SUPPORTED && ranges != RANGES_UNKNOWN)
            __builtin_trap();
        char buffer[4096];
        size_t total = 0;
        for (int reads = 0; reads < 64; ++reads) {
            DWORD count = 0;
            if (transport.Read(buffer, sizeof buffer, &count) != INET_SUCCESS || count == 0) break;
            total += count;
        }
        if (total > script.data.size()) __builtin_trap();
    }
    transport.Close();
    plat::resetInternetStateForTesting();
    return 0;
}
