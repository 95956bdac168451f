// The transport over HTTP and HTTPS against a real nginx and the fault-injecting server: bytes from any offset,
// what the reply tells, the requests as sent and as logged, every fault's result, and stops from another thread.
#include "SearchPageFetcher.h"
#include "TransportClient.h"
#include "Url.h"

#include "plat/Time.h"
#include "plat/WinInet.h"

#include "testsupport/FaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TestCa.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using testsupport::FaultServer;
using transporttest::Client;
using transporttest::pattern;
using transporttest::SessionOptions;

constexpr size_t kFileSize = 100000;

// ---- nginx ------------------------------------------------------------------------------------------------------

class NginxTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testsupport::NginxServer::available()) return;
        s_ca = new testsupport::TestCa;
        plat::addTrustedCaForTesting(s_ca->caCert());
        testsupport::NginxOptions options;
        options.https = s_ca->serverCert();
        options.basicAuth.push_back({"/private/", "vexo", "open sesame"});
        s_nginx = new testsupport::NginxServer(options);
        s_nginx->writeFile("files/data.bin", pattern(kFileSize));
        s_nginx->writeFile("private/data.bin", pattern(1000, 2));
        testsupport::NginxOptions noRanges;
        noRanges.ranges = false;
        s_noRanges = new testsupport::NginxServer(noRanges);
        s_noRanges->writeFile("data.bin", pattern(kFileSize));
    }
    static void TearDownTestSuite() {
        delete s_noRanges;
        delete s_nginx;
        delete s_ca;
        s_noRanges = s_nginx = nullptr;
        s_ca = nullptr;
        plat::resetInternetStateForTesting();
    }
    void SetUp() override {
        if (!s_nginx) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    }

    static testsupport::TestCa* s_ca;
    static testsupport::NginxServer* s_nginx;
    static testsupport::NginxServer* s_noRanges;
};

testsupport::TestCa* NginxTransport::s_ca = nullptr;
testsupport::NginxServer* NginxTransport::s_nginx = nullptr;
testsupport::NginxServer* NginxTransport::s_noRanges = nullptr;

TEST_F(NginxTransport, DeliversTheExactBytesFromAnyOffsetOverHttpAndHttps) {
    struct Case {
        int scheme;
        LONGLONG start;
    };
    const Case cases[] = {
        {SCHEME_HTTP, 0},  {SCHEME_HTTP, 1},  {SCHEME_HTTP, kFileSize - 1},
        {SCHEME_HTTPS, 0}, {SCHEME_HTTPS, 1}, {SCHEME_HTTPS, kFileSize - 1},
    };
    const std::string content = pattern(kFileSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " from " << c.start);
        Client client(SessionOptions(c.scheme == SCHEME_HTTPS ? NET_PROTOCOL_HTTPS : NET_PROTOCOL_HTTP));
        const uint16_t port = c.scheme == SCHEME_HTTPS ? s_nginx->httpsPort() : s_nginx->port();
        ASSERT_EQ(client.open(c.scheme, port, "/files/data.bin", c.start), INET_SUCCESS);
        EXPECT_EQ(client.transport().GetSize(), static_cast<LONGLONG>(kFileSize));
        EXPECT_EQ(client.transport().GetRangeSupport(), RANGES_SUPPORTED);
        InetResult result = INET_UNKNOWN;
        EXPECT_EQ(client.readAll(&result), content.substr(static_cast<size_t>(c.start)));
        EXPECT_EQ(result, INET_SUCCESS);
    }
}

TEST_F(NginxTransport, QueryInfoLearnsTheFileWithoutReadingIt) {
    Client client;
    const std::u16string path = u"/files/data.bin";
    ASSERT_EQ(client.transport().QueryInfo(SCHEME_HTTP, u"127.0.0.1", nullptr, nullptr, s_nginx->port(),
                                           path.c_str(), FALSE),
              INET_SUCCESS);
    EXPECT_EQ(client.transport().GetSize(), static_cast<LONGLONG>(kFileSize));
    EXPECT_EQ(client.transport().GetRangeSupport(), RANGES_SUPPORTED);
    WCHAR type[64];
    EXPECT_TRUE(client.transport().GetContentType(type, 64));
    EXPECT_EQ(plat::toUtf8(plat::view(type)), "application/octet-stream");
    FILETIME modified{};
    ASSERT_TRUE(client.transport().GetLastModified(&modified));
    SYSTEMTIME time{};
    ASSERT_TRUE(FileTimeToSystemTime(&modified, &time));
    EXPECT_GE(time.wYear, 2024);
    // Closed after the query: nothing is left to read.
    char byte;
    DWORD count = 0;
    EXPECT_NE(client.transport().Read(&byte, 1, &count), INET_SUCCESS);
}

TEST_F(NginxTransport, AServerWithoutRangesIsDetected) {
    Client whole;
    ASSERT_EQ(whole.open(SCHEME_HTTP, s_noRanges->port(), "/data.bin", 0), INET_SUCCESS);
    EXPECT_NE(whole.transport().GetRangeSupport(), RANGES_SUPPORTED);

    Client resumed;
    EXPECT_EQ(resumed.open(SCHEME_HTTP, s_noRanges->port(), "/data.bin", 1), INET_RANGE_NOT_AVAILABLE);
    EXPECT_EQ(resumed.transport().GetRangeSupport(), RANGES_NOT_SUPPORTED);
}

TEST_F(NginxTransport, BasicLogInOpensAProtectedFileAndStaysOutOfTheLog) {
    struct Case {
        const char16_t* password;
        InetResult result;
    };
    const Case cases[] = {{u"open sesame", INET_SUCCESS}, {u"wrong", INET_LOGIN_FAILURE}};
    for (const Case& c : cases) {
        Client client;
        EXPECT_EQ(client.open(SCHEME_HTTP, s_nginx->port(), "/private/data.bin", 0, TRUE, u"vexo", c.password),
                  c.result);
        const std::string password = plat::toUtf8(c.password);
        EXPECT_FALSE(client.log().anyContains(password)) << password;
        EXPECT_FALSE(client.log().anyContains("Authorization")) << password;
    }
    bool sawPrivate = false;
    for (const auto& entry : s_nginx->waitForAccessLog(2)) {
        if (entry.requestLine.find("/private/") == std::string::npos) continue;
        sawPrivate = true;
        EXPECT_EQ(entry.authorization.rfind("Basic ", 0), 0u) << entry.authorization;
    }
    EXPECT_TRUE(sawPrivate);
}

TEST_F(NginxTransport, AnUntrustedCertificateFailsTheRequest) {
    testsupport::NginxOptions options;
    options.https = s_ca->wrongHostCert();
    testsupport::NginxServer wrongHost(options);
    wrongHost.writeFile("a.bin", "abc");
    Client client{SessionOptions(NET_PROTOCOL_HTTPS)};
    EXPECT_NE(client.open(SCHEME_HTTPS, wrongHost.httpsPort(), "/a.bin", 0), INET_SUCCESS);
}

// ---- The fault-injecting server -----------------------------------------------------------------------------------

class FaultTransport : public ::testing::Test {
protected:
    FaultServer m_server;
};

TEST_F(FaultTransport, RequestsCarryTheOptionsTheEngineSet) {
    m_server.route(FaultServer::Route("/file.bin").withBody(pattern(5000)));
    Client client;
    client.transport().SetHttp11(TRUE);
    client.transport().SetReferer(u"http://referrer.test/page.html");
    client.transport().SetCookieText(u"session=abc123");
    ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/file.bin", 1000), INET_SUCCESS);

    Client plain;
    ASSERT_EQ(plain.open(SCHEME_HTTP, m_server.port(), "/file.bin", 0), INET_SUCCESS);

    ASSERT_TRUE(m_server.waitForRequests(2));
    const auto requests = m_server.requests();
    EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "GET /file.bin HTTP/1.1");
    EXPECT_EQ(requests[0].header("range"), "bytes=1000-");
    EXPECT_EQ(requests[0].header("referer"), "http://referrer.test/page.html");
    EXPECT_EQ(requests[0].header("cookie"), "session=abc123");
    EXPECT_EQ(requests[0].header("user-agent"), "Vexo v.2");
    EXPECT_EQ(requests[1].head.substr(0, requests[1].head.find("\r\n")), "GET /file.bin HTTP/1.0");
    EXPECT_FALSE(requests[1].has("range"));
    EXPECT_FALSE(requests[1].has("referer"));
    EXPECT_FALSE(requests[1].has("cookie"));
}

TEST_F(FaultTransport, ServerCookiesAreKeptAndSentOnlyWhenCookiesAreOn) {
    m_server.route(FaultServer::Route("/set").withBody("x").withHeader("Set-Cookie", "visit=42; Path=/"));
    m_server.route(FaultServer::Route("/check").withBody("y"));
    struct Case {
        BOOL useCookies;
        const char* sent;
    };
    const Case cases[] = {{FALSE, ""}, {TRUE, "visit=42"}};
    size_t requests = 0;
    for (const Case& c : cases) {
        plat::resetInternetStateForTesting();
        for (const char* path : {"/set", "/check"}) {
            Client client;
            client.transport().SetUseCookies(c.useCookies);
            ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), path, 0), INET_SUCCESS) << path;
        }
        requests += 2;
        ASSERT_TRUE(m_server.waitForRequests(requests));
        EXPECT_EQ(m_server.requests()[requests - 1].header("cookie"), c.sent) << c.useCookies;
    }
    plat::resetInternetStateForTesting();
}

TEST_F(FaultTransport, APostSendsItsTextAsTheBody) {
    m_server.route(FaultServer::Route("/form").withBody("done"));
    Client client;
    client.transport().SetPostData(u"0123456789");
    ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/form", 0), INET_SUCCESS);
    ASSERT_TRUE(m_server.waitForRequests(1));
    const auto request = m_server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "0123456789");
    EXPECT_EQ(request.header("content-length"), "10");
}

TEST_F(FaultTransport, TheLoggedRequestHasNoLogInCookieOrPostText) {
    m_server.route(FaultServer::Route("/a.bin").withBody("x").withHeader("Set-Cookie", "id=server-token"));
    Client client;
    client.transport().SetCookieText(u"id=cookie-secret");
    client.transport().SetPostData(u"user=me&password=post-secret");
    // The server announces byte ranges but answers the POST whole: no usable range.
    ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/a.bin", 1, TRUE, u"me", u"auth-secret"),
              INET_CONNECTION_LOST_STOP);
    ASSERT_TRUE(m_server.waitForRequests(1));
    const auto request = m_server.requests().front();
    EXPECT_EQ(request.header("authorization"), "Basic bWU6YXV0aC1zZWNyZXQ=");
    EXPECT_EQ(request.header("cookie"), "id=cookie-secret");

    const auto requests = client.log().texts(NET_NOTIFY_REQUEST);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "POST /a.bin HTTP/1.0\r\nReferer: -\r\nRange: bytes=1-\r\nAccept-Encoding: identity\r\n"
                           "Host: 127.0.0.1\r\n[POST data: 28 characters]");
    for (const char* secret : {"auth-secret", "bWU6", "cookie-secret", "post-secret", "server-token"})
        EXPECT_FALSE(client.log().anyContains(secret)) << secret;
    const auto replies = client.log().texts(NET_NOTIFY_REPLY);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("HTTP/1.1 200", 0), 0u) << replies[0];
}

TEST_F(FaultTransport, BasicLogInWithoutPasswordEncodesUserAndColon) {
    m_server.route(FaultServer::Route("/a").withBody("x"));
    Client client;
    ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/a", 0, TRUE, u"a", nullptr), INET_SUCCESS);
    Client without;
    ASSERT_EQ(without.open(SCHEME_HTTP, m_server.port(), "/a", 0, FALSE, u"a", nullptr), INET_SUCCESS);
    ASSERT_TRUE(m_server.waitForRequests(2));
    EXPECT_EQ(m_server.requests()[0].header("authorization"), "Basic YTo=");
    EXPECT_FALSE(m_server.requests()[1].has("authorization"));
}

TEST_F(FaultTransport, ALogInGoesOnlyWithTheOpenThatAsksForIt) {
    m_server.route(FaultServer::Route("/a").withBody("x"));
    // One transport, opened again and again: a log-in of an earlier open must never ride along.
    struct Case {
        BOOL authorise;
        const char16_t* user;
        const char16_t* password;
        const char* sent;  // the Authorization header, "" for none
    };
    const Case cases[] = {
        {TRUE, u"me", u"pw", "Basic bWU6cHc="},
        {TRUE, u"", u"pw", ""},
        {TRUE, u"me", u"pw", "Basic bWU6cHc="},
        {TRUE, nullptr, nullptr, ""},
        {TRUE, u"me", u"pw", "Basic bWU6cHc="},
        {FALSE, u"me", u"pw", ""},
    };
    Client client;
    size_t requests = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/a", 0, c.authorise, c.user, c.password),
                  INET_SUCCESS);
        ASSERT_TRUE(m_server.waitForRequests(++requests));
        EXPECT_EQ(m_server.requests()[requests - 1].header("authorization"), c.sent) << requests;
    }
}

TEST_F(FaultTransport, TheAnnouncedFileNameComesFromContentDisposition) {
    struct Case {
        const char* path;
        const char* header;
        const char* name;
    };
    const Case cases[] = {
        {"/quoted", "attachment; filename=\"report 2024.pdf\"", "report 2024.pdf"},
        {"/plain", "attachment; filename=setup.exe; size=3", "setup.exe"},
        {"/none", "inline", ""},
    };
    for (const Case& c : cases) m_server.route(FaultServer::Route(c.path).withBody("abc").withHeader(
        "Content-Disposition", c.header));
    for (const Case& c : cases) {
        Client client;
        ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), c.path, 0), INET_SUCCESS) << c.path;
        EXPECT_EQ(plat::toUtf8(plat::view(client.transport().GetDispositionName())), c.name) << c.path;
    }
}

TEST_F(FaultTransport, ARedirectIsReportedOrFollowed) {
    m_server.route(FaultServer::Route("/old", FaultServer::Fault::Redirect).to("/new"));
    m_server.route(FaultServer::Route("/new").withBody("moved here"));
    Client reported;
    EXPECT_EQ(reported.open(SCHEME_HTTP, m_server.port(), "/old", 0), INET_REDIRECTED);
    EXPECT_EQ(reported.serverMessage(), "/new");

    Client followed;
    followed.transport().SetAllowRedirect(TRUE);
    ASSERT_EQ(followed.open(SCHEME_HTTP, m_server.port(), "/old", 0), INET_SUCCESS);
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(followed.readAll(&result), "moved here");
}

TEST_F(FaultTransport, EveryFaultGivesItsResult) {
    const std::string body = pattern(20000);
    struct Case {
        FaultServer::Route route;
        LONGLONG start;
        BOOL allowRedirect;
        InetResult open;
        InetResult read;  // of reading everything after a successful open
    };
    using F = FaultServer::Fault;
    const Case cases[] = {
        {FaultServer::Route("/serve").withBody(body), 0, FALSE, INET_SUCCESS, INET_SUCCESS},
        {FaultServer::Route("/reset", F::ResetAfter).withBody(body).after(1000), 0, FALSE, INET_SUCCESS,
         INET_CONNECTION_LOST},
        {FaultServer::Route("/close", F::CloseAfter).withBody(body).after(1000), 0, FALSE, INET_SUCCESS,
         INET_CONNECTION_LOST},
        {FaultServer::Route("/stall-body", F::StallAfterHead).withBody(body), 0, FALSE, INET_SUCCESS, INET_TIMEOUT},
        {FaultServer::Route("/stall-head", F::StallBeforeHead), 0, FALSE, INET_TIMEOUT, INET_SUCCESS},
        {FaultServer::Route("/404", F::Status).withStatus(404), 0, FALSE, INET_NOT_FOUND, INET_SUCCESS},
        {FaultServer::Route("/410", F::Status).withStatus(410), 0, FALSE, INET_NOT_FOUND, INET_SUCCESS},
        {FaultServer::Route("/401", F::Status).withStatus(401), 0, FALSE, INET_LOGIN_FAILURE, INET_SUCCESS},
        {FaultServer::Route("/403", F::Status).withStatus(403), 0, FALSE, INET_LOGIN_FAILURE, INET_SUCCESS},
        {FaultServer::Route("/400", F::Status).withStatus(400), 0, FALSE, INET_BAD_REQUEST, INET_SUCCESS},
        {FaultServer::Route("/500", F::Status).withStatus(500), 0, FALSE, INET_SERVER_UNKNOWN_ERROR, INET_SUCCESS},
        {FaultServer::Route("/503", F::Status).withStatus(503), 0, FALSE, INET_SERVER_BUSY, INET_SUCCESS},
        {FaultServer::Route("/505", F::Status).withStatus(505), 0, FALSE, INET_HTTP_VERSION_NOT_SUPPORTED,
         INET_SUCCESS},
        // The whole file for a ranged request, from a server that announces byte ranges.
        {FaultServer::Route("/ignore-range", F::IgnoreRange).withBody(body), 100, FALSE, INET_CONNECTION_LOST_STOP,
         INET_SUCCESS},
        {FaultServer::Route("/wrong-range", F::WrongContentRange).withBody(body), 100, FALSE,
         INET_RANGE_NOT_AVAILABLE, INET_SUCCESS},
        {FaultServer::Route("/chunked", F::Chunked).withBody(body).inChunksOf(777), 0, FALSE, INET_SUCCESS,
         INET_SUCCESS},
        {FaultServer::Route("/cut-chunks", F::TruncatedChunked).withBody(body).after(3000), 0, FALSE, INET_SUCCESS,
         INET_CONNECTION_LOST},
        {FaultServer::Route("/loop", F::RedirectLoop), 0, FALSE, INET_REDIRECTED, INET_SUCCESS},
        {FaultServer::Route("/loop-followed", F::RedirectLoop), 0, TRUE, INET_UNKNOWN, INET_SUCCESS},
        {FaultServer::Route("/garbage", F::Raw).withRaw("this is no HTTP reply\r\n\r\n"), 0, FALSE,
         INET_REPLY_NOT_HTTP, INET_SUCCESS},
    };
    for (const Case& c : cases) m_server.route(c.route);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route.path);
        Client client(SessionOptions(NET_PROTOCOL_HTTP, 1000));
        client.transport().SetAllowRedirect(c.allowRedirect);
        const auto started = std::chrono::steady_clock::now();
        const InetResult opened = client.open(SCHEME_HTTP, m_server.port(), c.route.path, c.start);
        EXPECT_EQ(opened, c.open);
        if (opened == INET_SUCCESS) {
            InetResult read = INET_UNKNOWN;
            const std::string bytes = client.readAll(&read);
            EXPECT_EQ(read, c.read);
            if (read == INET_SUCCESS) {
                EXPECT_EQ(bytes, body);
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }
}

TEST_F(FaultTransport, AReplyWithoutHeaderLinesIsReadToTheConnectionsEnd) {
    m_server.route(FaultServer::Route("/bare", FaultServer::Fault::Raw).withRaw("HTTP/1.0 200 OK\r\n\r\nbody"));
    Client client;
    ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/bare", 0), INET_SUCCESS);
    InetResult read = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&read), "body");
    EXPECT_EQ(read, INET_SUCCESS);
    EXPECT_EQ(client.transport().GetSize(), kUnknownSize);
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(FaultTransport, ANullHostReusesTheConnection) {
    m_server.route(FaultServer::Route("/a").withBody("first"));
    m_server.route(FaultServer::Route("/b").withBody("second"));
    Client client;
    client.transport().SetHttp11(TRUE);
    ASSERT_EQ(client.open(SCHEME_HTTP, m_server.port(), "/a", 0), INET_SUCCESS);
    InetResult result = INET_UNKNOWN;
    EXPECT_EQ(client.readAll(&result), "first");
    ASSERT_EQ(client.open(SCHEME_HTTP, 0, "/b", 0, FALSE, nullptr, nullptr, nullptr), INET_SUCCESS);
    EXPECT_EQ(client.readAll(&result), "second");
    EXPECT_EQ(m_server.connectionCount(), 1u);
}

TEST_F(FaultTransport, AStopFromAnotherThreadEndsAnOpenOrARead) {
    m_server.route(FaultServer::Route("/silent", FaultServer::Fault::StallBeforeHead));
    m_server.route(FaultServer::Route("/slow", FaultServer::Fault::StallAfterHead).withBody(pattern(1000)));
    struct Case {
        const char* path;
        bool blockInRead;
    };
    const Case cases[] = {{"/silent", false}, {"/slow", true}};
    size_t requestsSeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Client client(SessionOptions(NET_PROTOCOL_HTTP, 120000));
        std::promise<InetResult> openedPromise;
        auto opened = openedPromise.get_future();
        auto finished = std::async(std::launch::async, [&] {
            const InetResult result = client.open(SCHEME_HTTP, m_server.port(), c.path, 0);
            openedPromise.set_value(result);
            if (result != INET_SUCCESS) return result;
            char buffer[100];
            DWORD count = 0;
            return client.transport().Read(buffer, sizeof buffer, &count);
        });
        ASSERT_TRUE(m_server.waitForRequests(++requestsSeen));
        // The read is blocked once the open has returned; the open is blocked while the server keeps silent.
        if (c.blockInRead) {
            ASSERT_TRUE(testsupport::ready(opened)) << "the open never returned";
            ASSERT_EQ(opened.get(), INET_SUCCESS);
        }
        client.stopFromAnotherThread();
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(finished.get(), INET_CANCELLED);
    }
}

void recordStage(int stage, LPVOID user) {
    static_cast<std::vector<int>*>(user)->push_back(stage);
}

TEST_F(FaultTransport, TheSearchPageFetcherReadsThroughItsOwnTransport) {
    const std::string page = "<html><a href=\"http://mirror.test/file.zip\">mirror</a></html>";
    m_server.route(FaultServer::Route("/search", FaultServer::Fault::Redirect).to("/results"));
    m_server.route(FaultServer::Route("/results").withBody(page));
    CDownloadSession session;
    ASSERT_EQ(session.Open(u"Internet Explorer", NET_ACCESS_DIRECT, nullptr, NET_PROTOCOL_HTTP), INET_SUCCESS);
    session.SetTimeouts(10000);
    CSearchPageFetcher fetcher;
    std::vector<int> stages;
    fetcher.SetProgress(recordStage, &stages);
    fetcher.SetSession(&session);
    const std::u16string address = plat::fromUtf8(m_server.url("/search"));
    ASSERT_EQ(fetcher.Fetch(address.c_str()), INET_SUCCESS);
    ASSERT_NE(fetcher.GetPage(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fetcher.GetPage()), fetcher.GetLength()), page);
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));
    // The session is the caller's: the fetch leaves it open for the next one.
    EXPECT_NE(session.GetHandle(), nullptr);

    // A template that names a local file is a good address, but does not make the fetcher read the device's files.
    CUrl local;
    ASSERT_EQ(local.Parse(u"file:///Windows/secret.txt", TRUE), INET_SUCCESS);
    ASSERT_EQ(local.GetScheme(), SCHEME_FILE);
    EXPECT_EQ(fetcher.Fetch(u"file:///Windows/secret.txt"), INET_BAD_URL);
}

}  // namespace
