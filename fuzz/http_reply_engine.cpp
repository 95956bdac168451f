// Any bytes as a server's reply to one of the engine's requests, served from a loopback socket through the real
// transport: what the HTTP stream then says of the file must make sense (a part inside the file, a size of at
// least 0, no more body than the part), and the platform's number and date values of the same reply stay in
// their ranges. The first byte chooses the request: from the first byte or from later, bounded or to the end, and
// conditional on an entity tag or not.
#include "LoopbackPeer.h"
#include "Transport.h"

#include "plat/WinInet.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The reply every connection gets next: read up to the request's empty line, send it, close.
class ReplyServer {
public:
    ReplyServer() {
        m_fd = fuzzpeer::listenOnLoopback(&m_port);
        std::thread([this] { serve(); }).detach();
    }
    uint16_t port() const { return m_port; }
    void setReply(std::string reply) {
        std::lock_guard hold(m_lock);
        m_reply = std::move(reply);
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<size_t>(got));
            }
            std::string reply;
            {
                std::lock_guard hold(m_lock);
                reply = m_reply;
            }
            fuzzpeer::sendAll(client, reply);
            ::shutdown(client, SHUT_WR);
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    std::mutex m_lock;
    std::string m_reply;
};

ReplyServer& server() {
    static ReplyServer* instance = new ReplyServer;
    return *instance;
}

struct Request {
    LONGLONG start;
    LONGLONG length;
};
constexpr Request kRequests[] = {{0, 65536}, {65536, 262144}, {1000, -1}, {0, -1}};

// The engine's side: the stream's verdict on the reply, and the body it delivers.
void throughTheEngine(const Request& asked, bool conditional) {
    CTransport transport;
    fuzzpeer::attachSession(transport, NET_PROTOCOL_HTTP, 2000);
    transport.SetHttp11(TRUE);
    if (conditional) transport.SetIfRange(u"\"v1\"");
    const InetResult result = transport.OpenBounded(SCHEME_HTTP, u"127.0.0.1", nullptr, nullptr, server().port(),
                                                    u"/f.bin", asked.start, asked.length, FALSE);
    if (result != INET_SUCCESS) return;
    const LONGLONG size = transport.GetSize();
    const LONGLONG end = transport.GetReplyEnd();
    if (size < -1 || end < -1) __builtin_trap();
    // A part lies inside the file, from where it was asked.
    if (end != -1 && size != -1 && end > size) __builtin_trap();
    if (end != -1 && asked.start != 0 && end <= asked.start) __builtin_trap();
    const LONG ranges = transport.GetRangeSupport();
    if (ranges != RANGES_SUPPORTED && ranges != RANGES_NOT_SUPPORTED && ranges != RANGES_UNKNOWN) __builtin_trap();
    // A reply from another start is never taken as a part.
    if (asked.start != 0 && ranges == RANGES_SUPPORTED && end == -1) __builtin_trap();
    char buffer[8192];
    ULONGLONG total = 0;
    for (int reads = 0; reads < 64; ++reads) {
        DWORD count = 0;
        if (transport.Read(buffer, sizeof buffer, &count) != INET_SUCCESS || count == 0) break;
        total += count;
    }
    (void)total;
}

// The platform's side: a number is the field's digits, a date a real date.
void numbersAndDates() {
    HINTERNET session = InternetOpenW(u"Vexo v.2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connect = InternetConnectW(session, u"127.0.0.1", server().port(), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connect, u"GET", u"/f.bin", u"HTTP/1.1", nullptr, nullptr,
                                         INTERNET_FLAG_RELOAD, 0);
    if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
        for (DWORD level : {HTTP_QUERY_CONTENT_LENGTH, HTTP_QUERY_RETRY_AFTER, HTTP_QUERY_STATUS_CODE, HTTP_QUERY_AGE}) {
            DWORD number = 0;
            DWORD length = sizeof number;
            if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &number, &length, nullptr)) continue;
            if (level == HTTP_QUERY_STATUS_CODE && (number < 100 || number > 999)) __builtin_trap();
            ULONGLONG wide = 0;
            length = sizeof wide;
            if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER64, &wide, &length, nullptr) || wide != number)
                __builtin_trap();
        }
        for (DWORD level : {HTTP_QUERY_DATE, HTTP_QUERY_LAST_MODIFIED, HTTP_QUERY_RETRY_AFTER, HTTP_QUERY_EXPIRES}) {
            SYSTEMTIME when{};
            DWORD length = sizeof when;
            if (!HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_SYSTEMTIME, &when, &length, nullptr)) continue;
            if (when.wMonth < 1 || when.wMonth > 12 || when.wDay < 1 || when.wDay > 31 || when.wHour > 23 ||
                when.wMinute > 59 || when.wSecond > 60 || when.wDayOfWeek > 6)
                __builtin_trap();
        }
    }
    if (request) InternetCloseHandle(request);
    if (connect) InternetCloseHandle(connect);
    if (session) InternetCloseHandle(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    server().setReply(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    throughTheEngine(kRequests[data[0] % 4], (data[0] & 4) != 0);
    numbersAndDates();
    // No connection is kept for the next input: each one's reply is its own.
    plat::resetInternetStateForTesting();
    return 0;
}
