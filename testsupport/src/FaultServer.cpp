// The misbehaving HTTP server: one thread accepts, one thread per connection answers by script.
#include "testsupport/FaultServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testsupport {
namespace {

// Listens on a loopback port, records each complete request and answers it from the route
// registered for its path, with the fault that route asks for. serveConnection() cuts requests out
// of the byte stream and passes them to answer(), whose result says whether the connection lives
// on for another one. Routes, recorded requests, proxy settings and the worker list are shared
// between threads under m_lock. The destructor makes m_stopFd readable, which wakes the polls of
// the accept loop, the stalled replies and the tunnels so that their threads can be joined.
constexpr size_t kMaxHead = 64 * 1024;

std::string lower(std::string text) {
    // Through unsigned char, because tolower is undefined for negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    // Text of blanks alone has no start and gives an empty string; " a b " gives "a b", with the
    // inner blank kept.
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

std::string reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Any other code still makes a well-formed status line, such as "418 Status".
    default: return "Status";
    }
}

std::string contentRange(uint64_t first, uint64_t last, size_t size, bool withSize = true) {
    return "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           (withSize ? std::to_string(size) : std::string("*")) + "\r\n";
}

// The bytes a reply carries: the asked range, or the whole body.
std::string sentPart(const std::string& body, bool ranged, uint64_t first, uint64_t last) {
    // The last byte is included, so 2 to 5 is four bytes. The caller must have brought the range
    // inside the body; substr throws for a start past its end.
    return ranged ? body.substr(first, last - first + 1) : body;
}

// "bytes=a-" or "bytes=a-b"; false for anything else.
bool parseRange(const std::string& value, uint64_t* first, uint64_t* last) {
    if (value.rfind("bytes=", 0) != 0) return false;
    std::string range = value.substr(6);
    size_t dash = range.find('-');
    // A dash in front, as in "bytes=-5" (the last five bytes), is not supported and counts as no
    // range.
    if (dash == std::string::npos || dash == 0) return false;
    // stoull throws for text that starts with no number and for one too large; both make the range
    // unusable rather than end the thread.
    try {
        *first = std::stoull(range.substr(0, dash));
        *last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : UINT64_MAX;
    } catch (...) {
        return false;
    }
    // An open end is UINT64_MAX here, which answer() cuts to the body's last byte. A reversed
    // range such as "bytes=5-2" is refused.
    return *first <= *last;
}

std::string pathOf(const std::string& target) {
    std::string path = target;
    if (size_t scheme = path.find("://"); scheme != std::string::npos) {
        size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find('?'));
}

}  // namespace

// Names are stored in lower case, so a name with capitals finds nothing. A missing field and an
// empty one both give an empty string.
std::string FaultServer::Request::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

FaultServer::FaultServer() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0, so bind takes a free one, and getsockname then writes the
    // chosen port back into address.
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || m_stopFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Fails the test but lets the constructor finish; with no accept thread started, the
        // destructor just closes what was opened.
        ADD_FAILURE() << "the fault server could not listen: " << std::strerror(errno);
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, because the loop uses both descriptors at once.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The order matters: stop everything, join the accept thread so that no worker can be added, join
// the workers, and only then close the descriptors they poll.
FaultServer::~FaultServer() {
    uint64_t one = 1;
    // Nobody reads the eventfd, so this one write keeps it readable for every thread that polls
    // it, now or later.
    if (m_stopFd >= 0) (void)!::write(m_stopFd, &one, sizeof one);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Taken out so that the joins run without the lock; a worker may still need m_lock to
        // record a request or look up its route.
        workers.swap(m_workers);
    }
    for (auto& worker : workers) worker.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_stopFd >= 0) ::close(m_stopFd);
}

void FaultServer::route(Route route) {
    std::lock_guard<std::mutex> g(m_lock);
    // A copy for the key, since route itself is moved from in the same call.
    std::string path = route.path;
    // A route for the same path is replaced along with its hit count. A request already being
    // answered goes on with its own copy.
    m_routes.insert_or_assign(path, std::move(route));
}

void FaultServer::actAsProxy(std::string requiredProxyAuthorization) {
    std::lock_guard<std::mutex> g(m_lock);
    m_proxy = true;
    // An empty string means that the proxy asks for no credentials.
    m_proxyAuthorization = std::move(requiredProxyAuthorization);
}

std::string FaultServer::url(std::string_view path) const {
    // The path is appended as it is, so it must bring its own leading slash.
    return "http://" + hostPort() + std::string(path);
}

std::string FaultServer::hostPort() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<FaultServer::Request> FaultServer::requests() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

bool FaultServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> g(m_lock);
    // Counts all requests recorded so far, not just new ones, so it returns at once if enough have
    // come. The lock is released while it sleeps, which lets the workers add theirs.
    return m_requestArrived.wait_for(g, limit, [&] { return m_requests.size() >= count; });
}

void FaultServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before accepting, so that a stopping server takes no further connection.
        if (fds[1].revents) return;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        uint64_t connection = ++m_connections;
        std::lock_guard<std::mutex> g(m_lock);
        // fd and connection are captured by value because they belong to this turn of the loop.
        // The worker owns fd and closes it; its thread stays in the list until the destructor
        // joins it.
        m_workers.emplace_back([this, fd, connection] { serveConnection(fd, connection); });
    }
}

// counted says how many bytes at the end of bytes are body; just those are added to
// m_bodyBytesSent, as they go out. False means that the peer left, sending failed or the server is
// stopping.
bool FaultServer::sendAll(int fd, std::string_view bytes, size_t counted) {
    while (!bytes.empty()) {
        // Waiting here instead of in send lets the stop signal end a reply to a client that has
        // ceased to read.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // test program. MSG_DONTWAIT is needed because a writable socket may have room for only
        // part of the bytes.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        // Of these, the ones past the head are body bytes.
        const size_t head = bytes.size() - std::min(bytes.size(), counted);
        // With 150 bytes left and 100 counted, the head is 50. If 80 go out, 30 are body and
        // counted falls to 70; the 70 bytes left then have no head.
        if (static_cast<size_t>(n) > head) {
            m_bodyBytesSent += static_cast<size_t>(n) - head;
            counted -= static_cast<size_t>(n) - head;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// True when `limit` passed with the peer still there; false when the server stops or the peer left.
bool FaultServer::waitUntilStopOrPeerGone(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // poll takes an int, so a longer wait is cut into turns of at most 2^30 ms.
        int n = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (n < 0 && errno != EINTR) return false;
        if (fds[1].revents) return false;
        if (fds[0].revents) {
            char scratch[4096];
            // Whatever the peer sends meanwhile is read and thrown away; left in the socket, it
            // would make every poll return at once. 0 means that the peer closed its side.
            if (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) return false;
        }
    }
}

void FaultServer::serveConnection(int fd, uint64_t connection) {
    // Lives as long as the connection: bytes that arrive beyond one request are the start of the
    // next.
    std::string buffer;
    // Appends one piece to buffer; false on stop, error or the peer's close, after which the
    // connection is given up.
    auto readMore = [&]() -> bool {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0)
            if (errno != EINTR) return false;
        if (fds[1].revents) return false;
        char chunk[16384];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    };
    for (;;) {
        size_t end;
        // The size is checked before each read, so a head that never ends is dropped soon after
        // passing kMaxHead.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (buffer.size() > kMaxHead || !readMore()) {
                ::close(fd);
                return;
            }
        Request request;
        request.connection = connection;
        request.head = buffer.substr(0, end);
        size_t lineEnd = request.head.find("\r\n");
        std::string requestLine = request.head.substr(0, lineEnd);
        size_t space1 = requestLine.find(' ');
        size_t space2 = requestLine.find(' ', space1 + 1);
        request.method = requestLine.substr(0, space1);
        // "GET /a HTTP/1.1" has its blanks at 3 and 6, so the target is 2 characters from 4.
        // Without a second blank the length becomes huge and substr takes the rest of the line.
        request.target = space1 == std::string::npos ? "" : requestLine.substr(space1 + 1, space2 - space1 - 1);
        request.path = pathOf(request.target);
        // A head with just a request line puts pos at its end, and the loop over the fields does
        // not run.
        size_t pos = lineEnd == std::string::npos ? request.head.size() : lineEnd + 2;
        while (pos < request.head.size()) {
            size_t next = request.head.find("\r\n", pos);
            std::string line = request.head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            pos = next == std::string::npos ? request.head.size() : next + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = lower(line.substr(0, colon));
            std::string value = trim(line.substr(colon + 1));
            auto& slot = request.headers[name];
            // Repeated fields are joined into one value in the order they came, as in "a, b".
            slot = slot.empty() ? value : slot + ", " + value;
        }
        buffer.erase(0, end + 4);
        size_t bodyLength = 0;
        try {
            // A missing or unreadable length means no body. It is the only thing that marks a
            // request body here.
            bodyLength = request.has("content-length") ? std::stoul(request.header("content-length")) : 0;
        } catch (...) {
            bodyLength = 0;
        }
        while (buffer.size() < bodyLength)
            if (!readMore()) {
                ::close(fd);
                return;
            }
        request.body = buffer.substr(0, bodyLength);
        buffer.erase(0, bodyLength);
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Recorded before the answer, so that a test can see a request whose reply stalls.
            m_requests.push_back(request);
        }
        m_requestArrived.notify_all();
        if (!answer(fd, request)) break;
    }
    ::close(fd);
}

bool FaultServer::answer(int fd, const Request& request) {
    Route route{""};
    bool proxy;
    std::string proxyAuthorization;
    bool found;
    {
        std::lock_guard<std::mutex> g(m_lock);
        proxy = m_proxy;
        proxyAuthorization = m_proxyAuthorization;
        auto it = m_routes.find(request.path);
        found = it != m_routes.end();
        // A copy, so that the lock is not held through a slow reply. Its hits is the count before
        // this request, because the next line raises the stored one alone.
        if (found) route = it->second;
        if (found) ++it->second.hits;
    }
    // With answered at 2, the copies with hits 0 and 1 are answered and the third request hangs.
    // Requests on connections numbered above answeredConnections hang as well.
    if (found && (route.hits >= route.answered || request.connection > route.answeredConnections)) {
        // The hour stands in for no answer at all; the client leaving or the server stopping ends
        // it sooner.
        waitUntilStopOrPeerGone(fd, std::chrono::hours(1));
        return false;
    }
    // A full address as target is how a client asks a proxy for plain HTTP. Such a request is not
    // forwarded: pathOf() has removed the host, so the routes here answer it.
    const bool viaProxy = request.method == "CONNECT" || request.target.find("://") != std::string::npos;
    if (proxy && viaProxy && !proxyAuthorization.empty() &&
        request.header("proxy-authorization") != proxyAuthorization) {
        sendAll(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"vexo\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }
    if (proxy && request.method == "CONNECT") {
        tunnel(fd, request);
        return false;
    }
    if (!found) {
        // An unknown path is an ordinary reply, after which the connection stays open.
        sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        return true;
    }

    const std::string& body = route.body;
    std::string extra;
    for (const auto& [name, value] : route.headers) extra += name + ": " + value + "\r\n";
    // Holds extra by reference, so the "Connection: close" added further down still gets into each
    // head.
    auto head = [&](int status, const std::string& fields) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n" + fields + extra + "\r\n";
    };
    auto lengthField = [](size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; };
    if (route.closeAfterReply) extra += "Connection: close\r\n";
    uint64_t first = 0, last = 0;
    // A start at or past the end, and any range of an empty body, counts as not asked, so the
    // whole body is used instead of a 416 reply.
    const bool ranged = parseRange(request.header("range"), &first, &last) && first < body.size();
    // For a body of 10 bytes, "bytes=4-" becomes 4 to 9. A rangeCap of 3 then shortens it to 4 to
    // 6.
    if (ranged) last = std::min<uint64_t>(last, body.size() - 1);
    if (ranged && last - first >= route.rangeCap) last = first + route.rangeCap - 1;
    const std::string rangeField =
        route.ranges ? (ranged ? contentRange(first, last, body.size(), route.sizeInRanges) : std::string()) +
                           "Accept-Ranges: bytes\r\n"
                     : std::string();
    const bool keep = !route.closeAfterReply;

    switch (route.fault) {
    case Fault::Serve:
    case Fault::IgnoreRange:
    case Fault::WrongContentRange: {
        // The whole body with status 200, also when a range was asked of a route that ignores it.
        if (!ranged || route.fault == Fault::IgnoreRange)
            return sendAll(fd, head(200, lengthField(body.size()) + "Accept-Ranges: bytes\r\n") + body,
                           body.size()) &&
                   keep;
        // Starts one byte late: asked for 4-9, it sends 5-9 and says so, a reply that agrees with
        // itself but not with the request. A range of a single byte cannot move and is sent as
        // asked.
        uint64_t from = route.fault == Fault::WrongContentRange ? std::min<uint64_t>(first + 1, last) : first;
        std::string part = body.substr(from, last - from + 1);
        return sendAll(fd,
                       head(206, lengthField(part.size()) + contentRange(from, last, body.size(), route.sizeInRanges) +
                                     "Accept-Ranges: bytes\r\n") +
                           part,
                       part.size()) &&
               keep;
    }
    case Fault::ResetAfter:
    case Fault::CloseAfter: {
        // Content-Length announces the whole part while only the first afterBytes of it are sent,
        // so the client can tell that the reply broke off.
        const std::string part = sentPart(body, ranged && route.ranges, first, last);
        sendAll(fd, head(ranged && route.ranges ? 206 : 200, lengthField(part.size()) + rangeField) +
                        part.substr(0, route.afterBytes));
        if (route.fault == Fault::ResetAfter) {
            // Lingering for zero seconds makes the close in serveConnection() send a reset instead
            // of an orderly end.
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        return false;
    }
    case Fault::StallAt: {
        // The body from the asked start up to the file offset afterBytes, then nothing.
        const std::string part = sentPart(body, ranged && route.ranges, first, last);
        const uint64_t from = ranged && route.ranges ? first : 0;
        // With afterBytes 100 and a body of 300, a full request stalls after 100 bytes and one
        // from 60 after 40, while one from 100 gets all its 200. A client that resumes at the
        // stall can thus finish.
        const size_t sent = from >= route.afterBytes ? part.size() : std::min<size_t>(part.size(), route.afterBytes - from);
        if (!sendAll(fd, head(ranged && route.ranges ? 206 : 200, lengthField(part.size()) + rangeField) +
                             part.substr(0, sent)))
            return false;
        if (sent == part.size()) return true;
        waitUntilStopOrPeerGone(fd, std::chrono::hours(1));
        return false;
    }
    case Fault::StallAfterHead:
        sendAll(fd, head(200, lengthField(body.size())));
        waitUntilStopOrPeerGone(fd, std::chrono::hours(1));
        return false;
    case Fault::StallBeforeHead:
        waitUntilStopOrPeerGone(fd, std::chrono::hours(1));
        return false;
    case Fault::Status:
        // A status of 0 means that the route set none, and 500 is used.
        return sendAll(fd, head(route.status ? route.status : 500, lengthField(body.size())) + body, body.size()) &&
               keep;
    case Fault::Chunked:
    case Fault::TruncatedChunked: {
        // The truncated form sends whole, valid chunks for the first afterBytes of the body; what
        // it lacks is the closing chunk.
        const size_t total = route.fault == Fault::Chunked ? body.size() : std::min(route.afterBytes, body.size());
        std::string out = head(200, "Transfer-Encoding: chunked\r\n");
        // chunkSize must be above 0, or the loop never advances. A body of 10 with chunks of 4
        // goes out as 4, 4 and 2.
        for (size_t at = 0; at < total; at += route.chunkSize) {
            std::string piece = body.substr(at, std::min(route.chunkSize, total - at));
            char size[32];
            // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            out += size + piece + "\r\n";
        }
        if (route.fault == Fault::Chunked) out += "0\r\n\r\n";
        return sendAll(fd, out) && route.fault == Fault::Chunked;
    }
    case Fault::RedirectLoop:
        // Points back at the route's own path, so a client that follows it arrives here again.
        return sendAll(fd, head(302, "Location: " + route.path + "\r\n" + lengthField(0)));
    case Fault::Redirect:
        return sendAll(fd, head(route.status ? route.status : 302,
                                "Location: " + route.location + "\r\n" + lengthField(body.size())) +
                               body);
    case Fault::Trickle: {
        const std::string part = sentPart(body, ranged && route.ranges, first, last);
        if (!sendAll(fd, head(ranged && route.ranges ? 206 : 200, lengthField(part.size()) + rangeField)))
            return false;
        for (size_t at = 0; at < part.size(); at += route.chunkSize) {
            const std::string_view piece = std::string_view(part).substr(at, route.chunkSize);
            // Each piece is counted as it leaves, so the body count grows while the reply is still
            // running.
            if (!sendAll(fd, piece, piece.size())) return false;
            // No pause after the last piece. A client that leaves during a pause ends the reply.
            if (at + route.chunkSize < part.size() && !waitUntilStopOrPeerGone(fd, route.trickleInterval))
                return false;
        }
        return keep;
    }
    case Fault::Raw:
        // Sent byte for byte, with no head added. rawForWhole, where set, replaces raw for
        // requests without a Range field.
        sendAll(fd, route.rawForWhole && !request.has("range") ? *route.rawForWhole : route.raw);
        return false;
    case Fault::Handler:
        // The handler supplies the complete reply, head included, and gets the number of hits
        // before this one. A route without a handler just closes the connection.
        return route.handler && sendAll(fd, route.handler(request, route.hits)) && keep;
    }
    return false;
}

void FaultServer::tunnel(int fd, const Request& request) {
    const std::string& target = request.target;
    size_t colon = target.rfind(':');
    std::string host = target.substr(0, colon);
    std::string port = colon == std::string::npos ? "443" : target.substr(colon + 1);
    // Only this machine can be reached through the tunnel, whatever host a client names.
    if (host != "127.0.0.1" && host != "localhost") {
        sendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int upstream = -1;
    if (::getaddrinfo("127.0.0.1", port.c_str(), &hints, &result) == 0) {
        upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (upstream >= 0 && ::connect(upstream, result->ai_addr, result->ai_addrlen) != 0) {
            ::close(upstream);
            upstream = -1;
        }
        ::freeaddrinfo(result);
    }
    if (upstream < 0) {
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // From here on the bytes pass unread in both directions, which lets a client speak TLS with
    // the server behind.
    sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    char chunk[16384];
    for (;;) {
        pollfd fds[3] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents) break;
        // When both sides are ready the client goes first; the other is still ready at the next
        // poll.
        int from = fds[0].revents ? fd : upstream;
        int to = from == fd ? upstream : fd;
        ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
        // The end of either side ends the tunnel for both. sendAll() also watches the stop signal,
        // so a receiver that does not read cannot hold up the destructor.
        if (n <= 0 || !sendAll(to, std::string_view(chunk, static_cast<size_t>(n)))) break;
    }
    ::close(upstream);
}

}  // namespace testsupport
