// A small HTTP server of our own that misbehaves on purpose, path by path, and records every request it gets.
//
//   testsupport::FaultServer server;
//   server.route(FaultServer::Route("/cut", FaultServer::Fault::ResetAfter).withBody(bytes).after(1000));
//   ... GET server.url("/cut") ...
//   server.requests()[0].head   // the raw request head
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <optional>
#include <vector>

namespace testsupport {

class FaultServer {
public:
    enum class Fault {
        Serve,               // 200 with Content-Length, 206 for "Range: bytes=a-" or "a-b", keep-alive
        ResetAfter,          // the head and afterBytes of the body, then a TCP reset
        CloseAfter,          // the head (full Content-Length) and afterBytes of the body, then an orderly close
                             // (these two and Trickle answer ranges only when the route honours them)
        StallAfterHead,      // the head, then nothing until the client goes or the server stops
        StallBeforeHead,     // reads the request, then sends nothing
        StallAt,             // the body up to the file offset afterBytes, then nothing (a range from there on is
                             // served whole when the route honours ranges)
        Status,              // `status` with `body`
        IgnoreRange,         // 200 with the whole body even for a ranged request
        WrongContentRange,   // 206 whose Content-Range starts one byte after the asked start, with those bytes
        TruncatedChunked,    // chunked, afterBytes of the body in chunks, then a close without the last chunk
        Chunked,             // chunked, the whole body in chunks of chunkSize, then the last chunk
        RedirectLoop,        // 302 to the same path, forever
        Redirect,            // `status` (302 unless set to another 3xx) with Location `location`
        Trickle,             // the body in pieces of chunkSize bytes every trickleInterval
        Raw,                 // `raw` bytes exactly as given, then a close
        Handler,             // what `handler` returns for the request, on a kept connection
    };
    struct Request;
    // Called on the server's threads with each request and the route's count of requests before it.
    using Handler = std::function<std::string(const Request&, size_t)>;

    // What one path does; the setters chain: Route("/cut", Fault::ResetAfter).withBody(bytes).after(1000).
    struct Route {
        explicit Route(std::string routePath, Fault routeFault = Fault::Serve)
            : path(std::move(routePath)), fault(routeFault) {}
        Route& withBody(std::string text) { return set(body, std::move(text)); }
        Route& withStatus(int code) { return set(status, code); }
        Route& after(size_t bytes) { return set(afterBytes, bytes); }
        Route& inChunksOf(size_t bytes) { return set(chunkSize, bytes); }
        Route& every(std::chrono::milliseconds interval) { return set(trickleInterval, interval); }
        Route& to(std::string target) { return set(location, std::move(target)); }
        Route& withHeader(std::string name, std::string value) {
            headers.emplace_back(std::move(name), std::move(value));
            return *this;
        }
        Route& withRaw(std::string bytes) { return set(raw, std::move(bytes)); }
        // With Handler: the reply, head and body, for each request.
        Route& answeredBy(Handler reply) { return set(handler, std::move(reply)); }
        // With Raw: what a request without a Range header gets instead.
        Route& withRawForWhole(std::string bytes) { return set(rawForWhole, std::move(bytes)); }
        // A ranged request gets a 206 from its start, cut or trickled the same way.
        Route& honouringRanges() { return set(ranges, true); }
        // Requests after the first `count` get nothing, as with StallBeforeHead.
        Route& answeringOnly(size_t count) { return set(answered, count); }
        // Requests on the server's connections after the first `count` get nothing.
        Route& answeringConnectionsOnly(size_t count) { return set(answeredConnections, count); }
        // A 206 carries at most this many bytes from the asked start (its Content-Range says so), as a server
        // may send less than was asked.
        Route& rangesOfAtMost(size_t bytes) { return set(rangeCap, bytes); }
        // The Content-Range of a 206 gives no size ("bytes a-b/*").
        Route& withoutSizeInRanges() { return set(sizeInRanges, false); }
        // Every reply says "Connection: close", and the connection closes after it.
        Route& closingAfterEachReply() { return set(closeAfterReply, true); }

        std::string path;  // matched exactly, without the query
        Fault fault;
        std::string body;
        int status = 0;
        size_t afterBytes = 0;
        size_t chunkSize = 1024;
        std::chrono::milliseconds trickleInterval{20};
        std::string location;
        std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
        std::string raw;
        std::optional<std::string> rawForWhole;
        Handler handler;
        bool ranges = false;
        size_t answered = SIZE_MAX;
        size_t answeredConnections = SIZE_MAX;
        size_t rangeCap = SIZE_MAX;
        bool sizeInRanges = true;
        bool closeAfterReply = false;
        size_t hits = 0;  // requests taken so far (kept by the server)

    private:
        template <class T, class V>
        Route& set(T& field, V&& value) {
            field = std::forward<V>(value);
            return *this;
        }
    };

    struct Request {
        std::string head;    // request line and header lines as received, up to the empty line
        std::string method;
        std::string target;  // as in the request line (absolute through a proxy)
        std::string path;    // the target's path without query
        std::map<std::string, std::string> headers;  // lower-case names; repeated names joined with ", "
        std::string body;
        uint64_t connection = 0;  // which accepted connection carried it (1, 2, ...)
        bool has(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
        std::string header(const std::string& lowerName) const;
    };

    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    void route(Route route);
    // Act as a proxy as well: absolute-form requests are answered by their path, and CONNECT to a loopback port
    // opens a tunnel. With a required credential, requests without that Proxy-Authorization value get 407.
    void actAsProxy(std::string requiredProxyAuthorization = {});

    uint16_t port() const { return m_port; }
    std::string url(std::string_view path) const;  // "http://127.0.0.1:<port><path>"
    std::string hostPort() const;                  // "127.0.0.1:<port>"

    std::vector<Request> requests() const;
    // Waits until at least `count` requests have been recorded; false after `limit`.
    bool waitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    uint64_t connectionCount() const { return m_connections.load(); }
    // Bytes of reply bodies the server has handed to its sockets (Serve, IgnoreRange, Trickle, Status), also
    // those of a reply the client went away from before it was sent whole.
    uint64_t bodyBytesSent() const { return m_bodyBytesSent.load(); }

private:
    void acceptLoop();
    void serveConnection(int fd, uint64_t connection);
    bool answer(int fd, const Request& request);
    void tunnel(int fd, const Request& request);
    // counted: how many of the bytes, from the end, are body bytes.
    bool sendAll(int fd, std::string_view bytes, size_t counted = 0);
    bool waitUntilStopOrPeerGone(int fd, std::chrono::milliseconds limit);

    int m_listenFd = -1;
    int m_stopFd = -1;  // eventfd: readable once the server stops
    uint16_t m_port = 0;
    std::atomic<uint64_t> m_connections{0};
    std::atomic<uint64_t> m_bodyBytesSent{0};

    mutable std::mutex m_lock;  // guards m_routes, m_requests, m_proxy, m_proxyAuthorization, m_workers
    mutable std::condition_variable m_requestArrived;
    std::map<std::string, Route> m_routes;
    std::vector<Request> m_requests;
    bool m_proxy = false;
    std::string m_proxyAuthorization;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
};

}  // namespace testsupport
