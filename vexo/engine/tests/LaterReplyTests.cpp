// Whole downloads whose first request is answered well and whose later ones are not: a reply on a later request
// is ruled as the same reply on the first, and nothing a later reply claims reaches the file unchecked.
#include "DownloadEngine.h"
#include "DownloadHarness.h"

#include "testsupport/FaultServer.h"
#include "testsupport/TempDeviceRoot.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace enginetest;
using testsupport::FaultServer;

namespace {

constexpr size_t kFileSize = 256 * 1024;

class LaterReply : public ::testing::Test {
protected:
    void TearDown() override { plat::resetInternetStateForTesting(); }

    testsupport::TempDeviceRoot m_root;
};

}  // namespace

// The first request gets its 206; every later one gets the row's reply. Final replies end the download at the
// first later request with their reason; the ones a server may mend are asked again within the tries.
TEST_F(LaterReply, EachLaterReplyEndsOrIsRetriedByTheFirstRequestsRule) {
    const std::string body = numberedBytes(kFileSize);
    const std::string size = std::to_string(kFileSize);
    const std::string empty = "Content-Length: 0\r\n\r\n";
    const std::string part = body.substr(65536, 65536);
    const std::string partHead = "HTTP/1.1 206 Partial Content\r\nContent-Length: 65536\r\n";
    struct Case {
        const char* name;
        std::string reply;
        std::string reason;
        bool retried;
    };
    const Case cases[] = {
        {"403", "HTTP/1.1 403 Forbidden\r\n" + empty, "Login Failure", false},
        {"404", "HTTP/1.1 404 Not Found\r\n" + empty, "File not found", false},
        {"400", "HTTP/1.1 400 Bad Request\r\n" + empty, "Server Bad Req.", false},
        {"405", "HTTP/1.1 405 Method Not Allowed\r\n" + empty, "Server reply not usable", false},
        {"407 with no proxy set", "HTTP/1.1 407 Proxy Authentication Required\r\n" + empty,
         "Proxy log-in asked, no proxy set", false},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", "The server sent no content", false},
        {"503", "HTTP/1.1 503 Service Unavailable\r\n" + empty, "Server busy", true},
        {"502", "HTTP/1.1 502 Bad Gateway\r\n" + empty, "Server Unknown Error", true},
        {"206 with an empty body beside a whole part", partHead.substr(0, partHead.find("Content-Length")) +
         "Content-Range: bytes 65536-131071/" + size + "\r\n" + empty, "Malformed reply: bad Content-Range", false},
        {"206 whose total is 2^64-1", partHead + "Content-Range: bytes 65536-131071/18446744073709551615\r\n\r\n" +
         part, "Malformed reply: bad Content-Range", false},
        {"206 whose total is 2^63", partHead + "Content-Range: bytes 65536-131071/9223372036854775808\r\n\r\n" + part,
         "Malformed reply: bad Content-Range", false},
        {"206 whose last byte is its total", partHead + "Content-Range: bytes 65536-131071/131071\r\n\r\n" + part,
         "Malformed reply: bad Content-Range", false},
        {"206 with an unsatisfied range", partHead + "Content-Range: bytes */" + size + "\r\n\r\n" + part,
         "Malformed reply: bad Content-Range", false},
        {"206 with bytes before the range", partHead + "Content-Range: bytes xx65536-131071/" + size + "\r\n\r\n" +
         part, "Malformed reply: bad Content-Range", false},
        {"206 with a negative total", partHead + "Content-Range: bytes 65536-131071/-1\r\n\r\n" + part,
         "Malformed reply: bad Content-Range", false},
        {"206 in gzip", partHead + "Content-Encoding: gzip\r\nContent-Range: bytes 65536-131071/" + size +
         "\r\n\r\n" + part, "The server sends the file only in a content coding", false},
        {"206 in a transfer coding", "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: gzip\r\n"
         "Content-Length: 65536\r\nContent-Range: bytes 65536-131071/" + size + "\r\n\r\n" + part,
         "Malformed reply: unknown transfer coding", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                         .answeredBy([&](const FaultServer::Request& request, size_t hit) {
                             if (hit == 0) return replyForRange(body, request.header("range"), "Accept-Ranges: bytes\r\n");
                             return c.reply;
                         })
                         .closingAfterEachReply());
        // Declared first, gone last: the download reports to it until it is destroyed.
        DownloadWatch watch;
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().dwMaxTries = c.retried ? 3 : -1;
        download->GetOptions().dwRetryDelay = 0;
        download->GetOptions().nMaxSections = 1;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();
        const auto requests = server.requests();
        EXPECT_NE(download->GetFlags(), kJobComplete) << watch.transcript();
        const std::string reason = "Internet operation: " + c.reason;
        EXPECT_EQ(u8(GetResultText(download->GetEngine()->GetLastFailure())), reason) << watch.transcript();
        if (c.retried) EXPECT_EQ(requests.size(), 4u) << watch.transcript();
        else EXPECT_EQ(requests.size(), 2u) << watch.transcript();
        // The first reply's part is in the file, and nothing of the refused one.
        const std::string held = readFile(hostPathOf(download->GetLocalPath()));
        EXPECT_TRUE(held.compare(0, 65536, body, 0, 65536) == 0);
        EXPECT_TRUE(held.size() < 65536 + 4096 || held.compare(65536, 4096, body, 65536, 4096) != 0);
    }
}

// The address a redirect led to fails after the download began (a link that expired): the address the user gave
// is asked once more, and where it leads now is taken when it serves the same file.
TEST_F(LaterReply, AFailedRedirectTargetSendsTheDownloadBackToItsOriginOnce) {
    const std::string body = numberedBytes(kFileSize);
    struct Case {
        const char* name;
        const char* laterTarget;  // where the origin leads after its first answer
        bool completes;
    };
    const Case cases[] = {
        {"the origin leads to a fresh target", "/t2", true},
        {"the origin leads to the same failing target", "/t1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        const auto serve = [&](const FaultServer::Request& request) {
            return replyForRange(body, request.header("range"), "Accept-Ranges: bytes\r\n");
        };
        server.route(FaultServer::Route("/orig", FaultServer::Fault::Handler)
                         .answeredBy([&](const FaultServer::Request&, size_t hit) {
                             const std::string target = hit == 0 ? "/t1" : c.laterTarget;
                             return "HTTP/1.1 302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n";
                         }));
        server.route(FaultServer::Route("/t1", FaultServer::Fault::Handler)
                         .answeredBy([&](const FaultServer::Request& request, size_t hit) -> std::string {
                             if (hit == 0) return serve(request);
                             return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
                         }));
        server.route(FaultServer::Route("/t2", FaultServer::Fault::Handler)
                         .answeredBy([&](const FaultServer::Request& request, size_t) { return serve(request); }));
        DownloadWatch watch;
        auto download = makeDownload(server.url("/orig"));
        download->GetOptions().nMaxSections = 1;
        download->GetOptions().dwMaxTries = -1;
        download->GetOptions().dwRetryDelay = 0;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) paths.push_back(request.path);
        if (c.completes) {
            EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_TRUE(readFile(hostPathOf(download->GetLocalPath())) == body);
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "/orig"), 2);
        } else {
            EXPECT_NE(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_EQ(u8(GetResultText(download->GetEngine()->GetLastFailure())), "Internet operation: Login Failure");
            EXPECT_EQ(paths, (std::vector<std::string>{"/orig", "/t1", "/t1", "/orig", "/t1"}));
        }
    }
}
