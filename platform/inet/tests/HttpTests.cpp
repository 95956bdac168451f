// HTTP against a real nginx: whole files and ranges byte for byte, reply headers, keep-alive, versions and
// Basic log-ins.
#include "ConnectionPool.h"
#include "InetTestSupport.h"

#include "testsupport/NginxServer.h"

#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace inettest;
using testsupport::NginxOptions;
using testsupport::NginxServer;

namespace {

constexpr uint64_t kLargeSize = 50ull * 1024 * 1024 + 3;  // not a multiple of any buffer size

// Byte i of the pattern file: its offset mixed so that a shifted or repeated block shows.
char patternByte(uint64_t i) {
    return static_cast<char>((i * 2654435761u) >> 13);
}

std::string pattern(uint64_t from, uint64_t count) {
    std::string bytes(count, '\0');
    for (uint64_t i = 0; i < count; ++i) bytes[i] = patternByte(from + i);
    return bytes;
}

void writePatternFile(const std::filesystem::path& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    constexpr uint64_t block = 1 << 20;
    for (uint64_t at = 0; at < size; at += block) {
        std::string bytes = pattern(at, std::min(block, size - at));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

class NginxHttp : public InetTest {
protected:
    void SetUp() override {
        InetTest::SetUp();
        if (!NginxServer::available()) GTEST_SKIP() << NginxServer::missingReason();
    }
};

}  // namespace

TEST_F(NginxHttp, LargeFileArrivesExactlyFromAnyOffset) {
    NginxServer nginx;
    writePatternFile(nginx.docRoot() / "large.bin", kLargeSize);
    struct Case {
        uint64_t offset;
        bool ranged;
    };
    const Case cases[] = {{0, false}, {0, true}, {1, true}, {kLargeSize - 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.ranged ? " ranged" : ""));
        Request r = openRequest(nginx.url("/large.bin"));
        if (c.ranged) {
            std::u16string range = w("Range: bytes=" + std::to_string(c.offset) + "-\r\n");
            ASSERT_TRUE(HttpAddRequestHeadersW(r.request.get(), range.c_str(), static_cast<DWORD>(-1),
                                               HTTP_ADDREQ_FLAG_ADD));
        }
        ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
        EXPECT_EQ(statusCode(r.request.get()), c.ranged ? 206u : 200u);
        if (c.ranged) {
            EXPECT_EQ(queryText(r.request.get(), HTTP_QUERY_CONTENT_RANGE),
                      "bytes " + std::to_string(c.offset) + "-" + std::to_string(kLargeSize - 1) + "/" +
                          std::to_string(kLargeSize));
        }
        ULONGLONG length = 0;
        DWORD size = sizeof length;
        ASSERT_TRUE(HttpQueryInfoW(r.request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &length,
                                   &size, nullptr));
        EXPECT_EQ(length, kLargeSize - c.offset);

        // Compare block by block as the bytes arrive, with a read size that never lines up with the blocks.
        std::vector<char> buffer(100000);
        uint64_t at = c.offset;
        for (;;) {
            DWORD got = 0;
            ASSERT_TRUE(InternetReadFile(r.request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got))
                << GetLastError();
            if (got == 0) break;
            ASSERT_EQ(std::string(buffer.data(), got), pattern(at, got)) << "at " << at;
            at += got;
        }
        EXPECT_EQ(at, kLargeSize);
    }
}

TEST_F(NginxHttp, ReplyHeadersReadAsTextNumbersAndTimes) {
    NginxServer nginx;
    auto path = nginx.writeFile("notes.txt", "twelve bytes");
    struct timespec times[2] = {{0, UTIME_OMIT}, {784111777, 0}};  // Sun, 06 Nov 1994 08:49:37 GMT
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    Request r = openRequest(nginx.url("/notes.txt"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    HINTERNET h = r.request.get();
    EXPECT_EQ(queryText(h, HTTP_QUERY_CONTENT_TYPE), "text/plain");
    EXPECT_EQ(queryText(h, HTTP_QUERY_ACCEPT_RANGES), "bytes");
    EXPECT_EQ(queryText(h, HTTP_QUERY_STATUS_TEXT), "OK");
    EXPECT_EQ(queryText(h, HTTP_QUERY_VERSION), "HTTP/1.1");
    DWORD number = 0;
    DWORD size = sizeof number;
    ASSERT_TRUE(HttpQueryInfoW(h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr));
    EXPECT_EQ(number, 12u);
    SYSTEMTIME modified{};
    size = sizeof modified;
    ASSERT_TRUE(HttpQueryInfoW(h, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &modified, &size, nullptr));
    EXPECT_EQ(modified.wYear, 1994);
    EXPECT_EQ(modified.wMonth, 11);
    EXPECT_EQ(modified.wDay, 6);
    EXPECT_EQ(modified.wHour, 8);
    EXPECT_EQ(modified.wMinute, 49);
    EXPECT_EQ(modified.wSecond, 37);
    EXPECT_EQ(modified.wDayOfWeek, 0);

    // The size probe: a too-small buffer gives ERROR_INSUFFICIENT_BUFFER and the bytes needed with the NUL.
    DWORD length = 0;
    EXPECT_FALSE(HttpQueryInfoW(h, HTTP_QUERY_CONTENT_TYPE, nullptr, &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, (std::string("text/plain").size() + 1) * sizeof(char16_t));
    length = 0;
    EXPECT_FALSE(HttpQueryInfoW(h, HTTP_QUERY_LOCATION, nullptr, &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

    auto raw = queryText(h, HTTP_QUERY_RAW_HEADERS_CRLF);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->starts_with("HTTP/1.1 200 OK\r\n")) << *raw;
    EXPECT_TRUE(raw->ends_with("\r\n\r\n")) << *raw;
    EXPECT_NE(raw->find("\r\nContent-Length: 12\r\n"), std::string::npos) << *raw;
    EXPECT_EQ(readAll(h), "twelve bytes");
}

TEST_F(NginxHttp, WithoutRangeSupportARangedRequestGetsTheWholeFile) {
    NginxOptions options;
    options.ranges = false;
    NginxServer nginx(options);
    nginx.writeFile("f.bin", "0123456789");
    Fetch f = fetch(nginx.url("/f.bin"), {}, u"Range: bytes=4-\r\n");
    ASSERT_TRUE(f.sent) << f.sendError;
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.body, "0123456789");
}

TEST_F(NginxHttp, RequestsOnOneConnectionHandleShareTheTcpConnection) {
    NginxServer nginx;
    nginx.writeFile("a.txt", "first");
    nginx.writeFile("b.txt", "second");
    Request r = openRequest(nginx.url("/a.txt"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(readAll(r.request.get()), "first");
    LPCWSTR accept[] = {u"*/*", nullptr};
    Handle second(HttpOpenRequestW(r.connection.get(), u"GET", u"/b.txt", u"HTTP/1.1", nullptr, accept, 0, 0));
    ASSERT_TRUE(HttpSendRequestW(second.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(readAll(second.get()), "second");
    auto log = nginx.waitForAccessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_EQ(log[1].requestOnConnection, 2u);
}

TEST_F(NginxHttp, AnIdleConnectionServesAnySessionOnlyWhenItsReplyWasReadToTheEnd) {
    NginxServer nginx;
    nginx.writeFile("s.txt", "small");
    nginx.writeFile("big.bin", pattern(0, 1 << 20));
    constexpr size_t kAll = SIZE_MAX;
    struct Step {
        const char* target;  // distinct, so that each finds its own line in the log
        size_t readBytes;
        const char16_t* headers;
        bool onTheConnectionBefore;
    };
    const Step steps[] = {
        {"/s.txt?1", kAll, u"", false},
        {"/s.txt?2", kAll, u"", true},                         // another session takes the idle connection
        {"/big.bin?3", 1000, u"", true},                       // its reply is read only in part ...
        {"/s.txt?4", kAll, u"", false},                        // ... so it is never reused
        {"/s.txt?5", kAll, u"Connection: close\r\n", true},  // a request that asks to close ...
        {"/s.txt?6", kAll, u"", false},                        // ... leaves nothing to reuse
    };
    for (const Step& step : steps) {
        Request r = openRequest(nginx.url(step.target));
        if (*step.headers) {
            ASSERT_TRUE(HttpAddRequestHeadersW(r.request.get(), step.headers, static_cast<DWORD>(-1),
                                               HTTP_ADDREQ_FLAG_ADD));
        }
        ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0)) << step.target;
        if (step.readBytes == kAll) {
            EXPECT_EQ(readAll(r.request.get()), "small") << step.target;
        } else {
            std::string part(step.readBytes, '\0');
            DWORD got = 0;
            ASSERT_TRUE(InternetReadFile(r.request.get(), part.data(), static_cast<DWORD>(part.size()), &got));
        }
    }
    const auto log = nginx.waitForAccessLog(std::size(steps));
    ASSERT_EQ(log.size(), std::size(steps));
    auto connectionOf = [&](const char* target) {
        for (const auto& entry : log)
            if (entry.requestLine == std::string("GET ") + target + " HTTP/1.1") return entry.connection;
        ADD_FAILURE() << "no log line for " << target;
        return uint64_t(0);
    };
    for (size_t i = 1; i < std::size(steps); ++i)
        EXPECT_EQ(connectionOf(steps[i].target) == connectionOf(steps[i - 1].target), steps[i].onTheConnectionBefore)
            << steps[i].target;
}

TEST_F(NginxHttp, AConnectionIdleForTheWholeTimeOutIsNotReused) {
    NginxServer nginx;
    nginx.writeFile("s.txt", "small");
    struct ClockGuard {
        ClockGuard() { plat::TestClock::install(1000000); }
        ~ClockGuard() { plat::TestClock::uninstall(); }
    } clock;
    const uint64_t timeout = plat::inet::ConnectionPool::kIdleTimeoutMs;
    const std::pair<const char*, uint64_t> steps[] = {
        {"/s.txt?1", 0}, {"/s.txt?2", timeout - 1}, {"/s.txt?3", timeout}};
    for (const auto& [target, idleMs] : steps) {
        plat::TestClock::advance(idleMs);
        EXPECT_EQ(fetch(nginx.url(target)).body, "small") << target;
    }
    const auto log = nginx.waitForAccessLog(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].connection, log[1].connection) << "idle for less than the time-out";
    EXPECT_NE(log[1].connection, log[2].connection) << "idle for the whole time-out";
}

TEST_F(NginxHttp, Http10KeepsTheConnectionOnlyWhenAsked) {
    NginxServer nginx;
    nginx.writeFile("k.txt", "k");
    Request r = openRequest(nginx.url("/k.txt"));
    LPCWSTR accept[] = {u"*/*", nullptr};
    for (DWORD f : {0u, 0u, INTERNET_FLAG_KEEP_CONNECTION, INTERNET_FLAG_KEEP_CONNECTION}) {
        Handle request(HttpOpenRequestW(r.connection.get(), u"GET", u"/k.txt", u"HTTP/1.0", nullptr, accept, f, 0));
        ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
        EXPECT_EQ(readAll(request.get()), "k");
    }
    auto log = nginx.waitForAccessLog(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].connection, log[1].connection) << "HTTP/1.0 closes unless asked to keep the connection";
    EXPECT_NE(log[1].connection, log[2].connection);
    EXPECT_EQ(log[2].connection, log[3].connection) << "Connection: Keep-Alive was sent and honoured";
}

TEST_F(NginxHttp, SendsTheRequestLineOfTheAskedVersionAndTheAgent) {
    NginxServer nginx;
    nginx.writeFile("v.txt", "v");
    for (const char16_t* version : {u"HTTP/1.0", u"HTTP/1.1"}) {
        RequestOptions options;
        options.version = version;
        Fetch f = fetch(nginx.url("/v.txt"), options);
        EXPECT_EQ(f.body, "v");
    }
    auto log = nginx.waitForAccessLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].requestLine, "GET /v.txt HTTP/1.0");
    EXPECT_EQ(log[1].requestLine, "GET /v.txt HTTP/1.1");
    EXPECT_EQ(log[0].userAgent, "VexoTest/1.0");
}

TEST_F(NginxHttp, BasicChallengeIsAnsweredWithTheConnectionCredentials) {
    NginxOptions options;
    options.basicAuth.push_back({"/private/", "alice", "wonder land"});
    NginxServer nginx(options);
    nginx.writeFile("private/data.txt", "secret data");
    struct Case {
        const char16_t* user;
        const char16_t* password;
        DWORD status;
        const char* body;
    };
    const Case cases[] = {
        {u"alice", u"wonder land", 200, "secret data"},
        {u"alice", u"wrong", 401, nullptr},
        {u"", u"", 401, nullptr},
    };
    for (const auto& c : cases) {
        RequestOptions o;
        o.user = c.user;
        o.password = c.password;
        Fetch f = fetch(nginx.url("/private/data.txt"), o);
        ASSERT_TRUE(f.sent) << f.sendError;
        EXPECT_EQ(f.status, c.status) << plat::toUtf8(c.password);
        if (c.body) {
            EXPECT_EQ(f.body, c.body);
        }
    }
}

TEST_F(NginxHttp, CloseEndsAThrottledDownloadBeforeItsEnd) {
    NginxOptions options;
    options.rateLimitBytesPerSecond = 64 * 1024;  // the 4 MB file would take a minute
    NginxServer nginx(options);
    nginx.writeFile("slow.bin", std::string(4 << 20, 's'));
    Request r = openRequest(nginx.url("/slow.bin"));
    ASSERT_TRUE(HttpSendRequestW(r.request.get(), nullptr, 0, nullptr, 0));
    HINTERNET request = r.request.get();
    std::atomic<size_t> received{0};
    const DWORD error = closeWhileBlocked(request, [&]() -> DWORD {
        std::vector<char> buffer(16384);
        for (;;) {
            DWORD got = 0;
            if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got))
                return GetLastError();
            if (got == 0) return 0;
            received += got;
        }
    });
    // Closed inside a read, or between two: either way the download ends with an error, not as complete.
    EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE) << error;
    EXPECT_LT(received.load(), size_t(4 << 20));
}
