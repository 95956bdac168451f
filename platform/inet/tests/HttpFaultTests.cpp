// Every misbehaviour of the fault server ends in the exact bytes or a clear error: never a hang, never a cut
// body that reads like a complete one.
#include "ConnectionPool.h"
#include "InetTestSupport.h"

#include "testsupport/FaultServer.h"

#include <gtest/gtest.h>

using namespace inettest;
using testsupport::FaultServer;
using Fault = FaultServer::Fault;
using Route = FaultServer::Route;

namespace {

// Fills the body with a pattern that repeats every 26 bytes, since 7 and 26 share no factor: a, h,
// o, v, c and so on. Bytes lost or shifted by anything but a multiple of 26 therefore show up in a
// comparison, which a body of one repeated letter would hide.
std::string sampleBody(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
    return body;
}

class FaultHttp : public InetTest {};

}  // namespace

// Runs a table of faults, each against its own server, and checks the two places where a request
// can fail: while sending, before there is a status, or while reading, after the status has
// arrived.
TEST_F(FaultHttp, EachFaultEndsInTheExactBytesOrAClearError) {
    const std::string body = sampleBody(50000);
    // Each of the 80 fields is well formed and takes 1014 or 1015 bytes, so the head comes to a
    // little over 81,000 bytes. It also ends properly with an empty line, which leaves its size as
    // the reason to refuse it.
    const std::string hugeHead = "HTTP/1.1 200 OK\r\n" + [] {
        std::string fields;
        for (int i = 0; i < 80; ++i) fields += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
        return fields;
    }() + "\r\n";

    // A row with a nonzero sendError never gets as far as the checks on status, readError and
    // body, so those hold only 0 and an empty string there.
    struct Case {
        const char* name;
        FaultServer::Route route;
        std::u16string requestHeaders;
        DWORD sendError;   // 0: HttpSendRequest succeeds
        DWORD status;      // when sent
        DWORD readError;   // 0: the body ends cleanly
        std::string body;  // when it ends cleanly: all of it; else the bytes must be a prefix of it
    };
    // Each route must sit at /p, the one address the loop fetches. In a row with a readError, body
    // is an upper limit that must not be reached: for the chunk size overflow, "abcx" is what
    // would come out if the bad chunk were believed, so at most "abc" may arrive. That size has 17
    // hex digits, or 68 bits, one digit more than a 64-bit number holds.
    const Case cases[] = {
        {"plain", Route("/p").withBody(body), u"", 0, 200, 0, body},
        {"chunked", Route("/p", Fault::Chunked).withBody(body).inChunksOf(777), u"", 0, 200, 0, body},
        {"trickle",
         Route("/p", Fault::Trickle).withBody(body.substr(0, 600)).inChunksOf(100).every(std::chrono::milliseconds(5)),
         u"", 0, 200, 0, body.substr(0, 600)},
        {"reset mid-body", Route("/p", Fault::ResetAfter).withBody(body).after(1000), u"", 0, 200,
         ERROR_INTERNET_CONNECTION_RESET, body},
        {"close mid-body (Content-Length too large)",
         Route("/p", Fault::CloseAfter).withBody(body).after(20000), u"", 0, 200,
         ERROR_INTERNET_CONNECTION_RESET, body},
        {"truncated chunks", Route("/p", Fault::TruncatedChunked).withBody(body).after(3000),
         u"", 0, 200, ERROR_INTERNET_CONNECTION_RESET, body},
        {"stall after head", Route("/p", Fault::StallAfterHead).withBody(body), u"", 0, 200,
         ERROR_INTERNET_TIMEOUT, body},
        {"stall before head", Route("/p", Fault::StallBeforeHead), u"", ERROR_INTERNET_TIMEOUT, 0, 0, ""},
        {"server error", Route("/p", Fault::Status).withBody("oops").withStatus(503), u"", 0, 503, 0,
         "oops"},
        {"200 instead of 206", Route("/p", Fault::IgnoreRange).withBody(body), u"Range: bytes=100-\r\n",
         0, 200, 0, body},
        {"redirect loop", Route("/p", Fault::RedirectLoop), u"", ERROR_HTTP_REDIRECT_FAILED, 0, 0, ""},
        {"closed at once", Route("/p", Fault::Raw).withRaw(""), u"", ERROR_INTERNET_CONNECTION_RESET, 0, 0,
         ""},
        {"not HTTP", Route("/p", Fault::Raw).withRaw("<html>hello</html>\r\n\r\n"), u"",
         ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0, ""},
        {"head cut short", Route("/p", Fault::Raw).withRaw("HTTP/1.1 200 OK\r\nContent-Le"), u"",
         ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0, ""},
        {"head too large", Route("/p", Fault::Raw).withRaw(hugeHead), u"",
         ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0, ""},
        {"negative Content-Length",
         Route("/p", Fault::Raw).withRaw("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc"), u"",
         ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0, ""},
        {"conflicting Content-Lengths",
         Route("/p", Fault::Raw).withRaw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
         u"", ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0, ""},
        {"chunk size overflow",
         Route("/p", Fault::Raw)
             .withRaw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3\r\nabc\r\nFFFFFFFFFFFFFFFFF\r\nx\r\n0\r\n\r\n"),
         u"", 0, 200, ERROR_HTTP_INVALID_SERVER_RESPONSE, "abcx"},
        {"body until close", Route("/p", Fault::Raw).withRaw("HTTP/1.0 200 OK\r\n\r\nall of it"), u"", 0,
         200, 0, "all of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.route(c.route);
        RequestOptions options;
        // Both stall cases end through this timeout. The trickle case must stay clear of it: its
        // pieces are spaced 5 ms apart, far below 500 ms, so a slow but steady body still counts
        // as a success.
        options.receiveTimeoutMs = 500;
        Fetch f;
        auto elapsed = timed([&] { f = fetch(server.url("/p"), options, c.requestHeaders); });
        // The limit is twenty receive timeouts, so a slow machine passes while a stall that
        // ignores the 500 ms setting does not.
        EXPECT_LT(elapsed, std::chrono::seconds(10));
        EXPECT_EQ(f.sent, c.sendError == 0);
        // Checked for successful sends too, where fetch has to report 0.
        EXPECT_EQ(f.sendError, c.sendError);
        // After a failed send there is no response, so status and body have nothing to be compared
        // with.
        if (!f.sent) continue;
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.readError, c.readError);
        if (c.readError == 0) {
            EXPECT_EQ(f.body, c.body);
        } else {
            // Strictly less: a read that delivers the whole body and then reports an error fails
            // here. An empty body passes, as it may when the server stalls right after the head.
            EXPECT_LT(f.body.size(), c.body.size()) << "a failed body is short";
            EXPECT_EQ(f.body, c.body.substr(0, f.body.size())) << "and what came is right";
        }
    }
}

TEST_F(FaultHttp, AWrongContentRangeIsReportedAsTheServerSentIt) {
    FaultServer server;
    const std::string body = sampleBody(1000);
    server.route(Route("/r", Fault::WrongContentRange).withBody(body));
    Request r = openRequest(server.url("/r"));
    // A length of -1 tells the call to measure the null-terminated string itself. The header has
    // to be added before the send to be part of the request.
    HttpAddRequestHeadersW(r.request.get(), u"Range: bytes=100-\r\n", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(statusCode(r.request.get()), 206u);
    // The caller sees the range the bytes belong to, not the one it asked for, and can refuse them.
    EXPECT_EQ(queryText(r.request.get(), HTTP_QUERY_CONTENT_RANGE), "bytes 101-999/1000");
    // The answer starts one byte later than asked, so 899 of the 1000 bytes arrive. The pattern
    // tells the two offsets apart: byte 100 is 'y' and byte 101 is 'f'.
    EXPECT_EQ(readAll(r.request.get()), body.substr(101));
}

TEST_F(FaultHttp, RedirectsToAnotherServerAreFollowedAndTheFinalAddressIsKnown) {
    FaultServer first;
    FaultServer second;
    // The second server is set up first because its address goes into the redirect of the first
    // one.
    second.route(Route("/landing").withBody("arrived"));
    first.route(Route("/go", Fault::Redirect).to(second.url("/landing")));
    Request r = openRequest(first.url("/go"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(statusCode(r.request.get()), 200u);
    EXPECT_EQ(readAll(r.request.get()), "arrived");
    // The request was opened with the address on the first server, so this passes only if the
    // handle's address is updated when a redirect is followed.
    EXPECT_EQ(queryUrl(r.request.get()), w(second.url("/landing")));
}

TEST_F(FaultHttp, NoAutoRedirectLeavesTheRedirectToTheCaller) {
    FaultServer server;
    server.route(Route("/go", Fault::Redirect).withStatus(301).to("/elsewhere"));
    RequestOptions options;
    // Added with |= so that the flags RequestOptions already carries stay in force.
    options.flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    Request r = openRequest(server.url("/go"), options);
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(statusCode(r.request.get()), 301u);
    // The Location value comes back as it was sent, still relative, so a caller that follows it
    // has to resolve it against the request's address.
    EXPECT_EQ(queryText(r.request.get(), HTTP_QUERY_LOCATION), "/elsewhere");
    // One request on the server proves that /elsewhere was not fetched behind the caller's back.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FaultHttp, PostSendsItsBodyAndASeeOtherTurnsItIntoAGet) {
    FaultServer server;
    server.route(Route("/form", Fault::Redirect).withStatus(303).to("/done"));
    server.route(Route("/done").withBody("thanks"));
    RequestOptions post;
    post.verb = u"POST";
    Request r = openRequest(server.url("/form"), post);
    char body[] = "0123456789";
    // The array has 11 bytes with its terminator; passing 10 keeps the terminator out of the
    // posted body and gives the content-length checked below.
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), u"Content-Type: text/plain\r\n", static_cast<DWORD>(-1), body, 10));
    EXPECT_EQ(readAll(r.request.get()), "thanks");
    auto requests = server.requests();
    // Stops the test here if a request is missing, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "0123456789");
    EXPECT_EQ(requests[0].header("content-length"), "10");
    EXPECT_EQ(requests[0].header("content-type"), "text/plain");
    // A 303 asks for the result to be fetched with GET, so the second request must drop both the
    // POST verb and the ten bytes of body.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_TRUE(requests[1].body.empty());
}

TEST_F(FaultHttp, CookiesAreStoredAndSentBackUnlessTheRequestSaysNo) {
    FaultServer server;
    server.route(Route("/set")
                     .withBody("ok")
                     .withHeader("Set-Cookie", "session=abc; Path=/")
                     .withHeader("Set-Cookie", "theme=dark"));
    server.route(Route("/use").withBody("ok"));
    // The order of the three fetches matters: the first fills the cookie store, the second must
    // send the cookies, and the third must hold them back although they are still stored.
    fetch(server.url("/set"));
    fetch(server.url("/use"));
    RequestOptions noCookies;
    noCookies.flags |= INTERNET_FLAG_NO_COOKIES;
    fetch(server.url("/use"), noCookies);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The second cookie names no path and gets the default one for /set, which is "/". Both paths
    // are then equally long, and the cookies go out in the order they were set.
    EXPECT_EQ(requests[1].header("cookie"), "session=abc; theme=dark");
    EXPECT_FALSE(requests[2].has("cookie"));

    char16_t text[256];
    // The size goes in as the room in characters, not bytes, and must cover the terminator.
    DWORD size = 256;
    ASSERT_TRUE(InternetGetCookieW(w(server.url("/")).c_str(), nullptr, text, &size));
    EXPECT_EQ(std::u16string(text), u"session=abc; theme=dark");
}

TEST_F(FaultHttp, ARedirectLoopStopsAfterTheBound) {
    FaultServer server;
    server.route(Route("/loop", Fault::RedirectLoop));
    Fetch f = fetch(server.url("/loop"));
    EXPECT_FALSE(f.sent);
    EXPECT_EQ(f.sendError, static_cast<DWORD>(ERROR_HTTP_REDIRECT_FAILED));
    EXPECT_EQ(server.requests().size(), 11u) << "the first request and ten redirects";
}

// Reads in the usual loop of asking how much is there and then reading that much, over a body sent
// in chunks. A count of 0 has to mean the end of the body and not merely that nothing has arrived
// yet, or the loop would stop early and the final comparison would fail.
TEST_F(FaultHttp, DataAvailableCountsBytesTheNextReadReturns) {
    FaultServer server;
    const std::string body = sampleBody(10000);
    server.route(Route("/c", Fault::Chunked).withBody(body).inChunksOf(3000));
    Request r = openRequest(server.url("/c"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    std::string received;
    for (;;) {
        DWORD available = 0;
        ASSERT_TRUE(InternetQueryDataAvailable(r.request.get(), &available, 0, 0)) << GetLastError();
        if (available == 0) break;
        std::string piece(available, '\0');
        DWORD got = 0;
        ASSERT_TRUE(InternetReadFile(r.request.get(), piece.data(), available, &got));
        EXPECT_EQ(got, available) << "the counted bytes are there without waiting";
        received.append(piece, 0, got);
    }
    EXPECT_EQ(received, body);
    // Starts at 1 so that the 0 checked below must have been written by the call. Reading past the
    // end succeeds with no bytes; it is not an error.
    DWORD got = 1;
    char byte;
    ASSERT_TRUE(InternetReadFile(r.request.get(), &byte, 1, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(FaultHttp, CookiesSetByTheCallerGoOutAndCanBeReadBack) {
    FaultServer server;
    server.route(Route("/c").withBody("ok"));
    const std::u16string site = w(server.url("/"));
    DWORD size = 0;
    // Needs a cookie store with nothing in it for this address. The same call with a null buffer
    // succeeds further down, once there is a cookie to measure.
    EXPECT_FALSE(InternetGetCookieW(site.c_str(), nullptr, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    ASSERT_TRUE(InternetSetCookieW(site.c_str(), u"lang", u"en"));
    // With a null name, the data carries the whole cookie, name and attributes included.
    ASSERT_TRUE(InternetSetCookieW(site.c_str(), nullptr, u"pref=1; Path=/c"));
    ASSERT_TRUE(InternetSetCookieW(w(server.url("/other/")).c_str(), nullptr, u"scoped=1; Path=/other"));
    fetch(server.url("/c"));
    ASSERT_EQ(server.requests().size(), 1u);
    // The longer path goes first, so pref with /c precedes lang even though lang was set earlier.
    // The scoped cookie stays out because /other does not cover /c.
    EXPECT_EQ(server.requests()[0].header("cookie"), "pref=1; lang=en");

    size = 0;
    ASSERT_TRUE(InternetGetCookieW(site.c_str(), nullptr, nullptr, &size));
    // Only lang applies to "/", since pref is limited to /c: seven characters and the terminator
    // make 8.
    EXPECT_EQ(size, 8u) << "lang=en and the terminator";
    char16_t small[4];
    size = 4;
    EXPECT_FALSE(InternetGetCookieW(site.c_str(), nullptr, small, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The failed call replaces the 4 passed in with the size needed, so a caller can allocate that
    // much and try again.
    EXPECT_EQ(size, 8u);

    // Max-Age=0 expires the cookie at once, which removes it and brings back the answer for an
    // address without cookies.
    ASSERT_TRUE(InternetSetCookieW(site.c_str(), nullptr, u"lang=; Max-Age=0"));
    size = 0;
    EXPECT_FALSE(InternetGetCookieW(site.c_str(), nullptr, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
}

TEST_F(FaultHttp, AKeptConnectionTheServerClosedIsReplacedWithoutAnError) {
    FaultServer server;
    // Looks reusable (HTTP/1.1, a length, no "Connection: close"), but the server hangs up after each answer.
    server.route(Route("/once", Fault::Raw).withRaw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    Request r = openRequest(server.url("/once"));
    for (int i = 0; i < 3; ++i) {
        // Each round opens a new request on the same connection handle, so the second and third
        // can come upon a kept connection that the server has already closed. The request inside r
        // is never sent, which is why the server counts three requests and not four.
        Handle request(HttpOpenRequestW(r.connection.get(), u"GET", u"/once", nullptr, nullptr, nullptr, 0, 0));
        ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) << i << ": " << GetLastError();
        EXPECT_EQ(readAll(request.get()), "ok");
    }
    EXPECT_EQ(server.requests().size(), 3u);
    // Three connections for three requests: none of them served twice, and the replacements did
    // not make the server see a request again.
    EXPECT_EQ(server.connectionCount(), 3u);
}

TEST_F(FaultHttp, TheIdlePoolHoldsItsBoundOfConnectionsForTheirOwnServerOnly) {
    FaultServer server;
    FaultServer other;
    plat::inet::CancelToken cancel;
    plat::inet::ConnectRequest request;
    // The request stores only the address of the token, so the token has to outlive its use in the
    // open calls below.
    request.cancel = &cancel;
    const auto url = plat::inet::parseHttpUrl(server.url("/"));
    ASSERT_TRUE(url);
    plat::inet::ConnectionPool pool;
    // Opens three connections more than the pool may hold, all at the same time, because each is
    // handed to the pool and none is taken out during the loop.
    for (size_t i = 0; i < plat::inet::ConnectionPool::kMaxIdle + 3; ++i) {
        std::unique_ptr<plat::inet::HttpConnection> connection;
        std::optional<plat::inet::ResponseHead> refusal;
        ASSERT_EQ(plat::inet::HttpConnection::open(*url, std::nullopt, request, &connection, &refusal), 0u);
        pool.keep(std::move(connection));
    }
    const auto otherUrl = plat::inet::parseHttpUrl(other.url("/"));
    ASSERT_TRUE(otherUrl);
    // Asked while the pool is full, so a null result comes from the key not matching and not from
    // an empty pool.
    EXPECT_EQ(pool.take(plat::inet::ConnectionKey::of(*otherUrl, std::nullopt, 0, {})), nullptr);
    const auto key = plat::inet::ConnectionKey::of(*url, std::nullopt, 0, {});
    size_t taken = 0;
    // Each connection taken is destroyed at the end of its round and not given back, so the pool
    // drains and take finally returns null, which ends the loop.
    while (auto connection = pool.take(key)) {
        EXPECT_TRUE(connection->reused());
        ++taken;
    }
    // Equality checks both sides: the three surplus connections were not kept, and the pool did
    // not give up any it had room for.
    EXPECT_EQ(taken, plat::inet::ConnectionPool::kMaxIdle);
}
