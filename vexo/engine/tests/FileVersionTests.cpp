// Whole downloads from a server whose file is replaced while they run: every request after the first is
// conditional on the first reply's validators, and a reply of another version never reaches the file.
#include "DownloadEngine.h"
#include "DownloadHarness.h"

#include "testsupport/FaultServer.h"
#include "testsupport/TempDeviceRoot.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

using namespace enginetest;
using testsupport::FaultServer;

namespace {

constexpr size_t kFileSize = 512 * 1024;

// One version of the file as the server gives it.
struct Version {
    std::string body;
    std::string etag;          // empty: no ETag field
    std::string lastModified;  // empty: no Last-Modified field
};

// A server that serves ranges and evaluates If-Range as RFC 9110 asks (a strong tag, or the exact date), and
// serves `after` from request `changeAt` on. With ifRange off it ignores If-Range, as a careless server would.
FaultServer::Handler changingFile(Version before, std::optional<Version> after, size_t changeAt, bool ifRange) {
    return [=](const FaultServer::Request& request, size_t hit) {
        const Version& v = after && hit >= changeAt ? *after : before;
        std::string fields = "Accept-Ranges: bytes\r\n";
        if (!v.etag.empty()) fields += "ETag: " + v.etag + "\r\n";
        if (!v.lastModified.empty()) fields += "Last-Modified: " + v.lastModified + "\r\n";
        const std::string condition = request.header("if-range");
        const bool holds = condition.empty() || !ifRange ||
                           (condition.front() == '"' ? condition == v.etag : condition == v.lastModified);
        return replyForRange(v.body, holds ? request.header("range") : std::string(), fields);
    };
}

class FileVersion : public ::testing::Test {
protected:
    void TearDown() override { plat::resetInternetStateForTesting(); }

    testsupport::TempDeviceRoot m_root;
};

const std::string kDate1 = "Tue, 14 Mar 2023 10:15:00 GMT";
const std::string kDate2 = "Wed, 15 Mar 2023 10:15:00 GMT";

}  // namespace

// A table of replacements: each row says how the server's file changes after the first request, what the
// download's "Server File Modified Action" is, and how the download must end. A download that ends complete
// holds exactly one version; one that stops holds only bytes of the version it began with.
TEST_F(FileVersion, AFileReplacedDuringTheDownloadIsNeverMixedIntoOne) {
    const std::string oldBody = numberedBytes(kFileSize, 1);
    const std::string newBody = numberedBytes(kFileSize, 2);
    const std::string longer = numberedBytes(kFileSize + 4096, 2);
    struct Case {
        const char* name;
        Version before;
        std::optional<Version> after;
        bool honoursIfRange;
        DWORD mode;
        const std::string* completeWith;  // null: the download stops with the reason
        std::string ifRange;              // what every ranged request after the first carries
    };
    const Version tagged{oldBody, "\"v1\"", kDate1};
    const Case cases[] = {
        {"not replaced", tagged, std::nullopt, true, IF_MODIFIED_STOP, &oldBody, "\"v1\""},
        {"same size, new validators", tagged, Version{newBody, "\"v2\"", kDate2}, true, IF_MODIFIED_STOP, nullptr,
         "\"v1\""},
        {"same size, the default action", tagged, Version{newBody, "\"v2\"", kDate2}, true, IF_MODIFIED_ASK,
         nullptr, "\"v1\""},
        {"other size", tagged, Version{longer, "\"v2\"", kDate2}, true, IF_MODIFIED_STOP, nullptr, "\"v1\""},
        {"other size, the same validators", tagged, Version{longer, "\"v1\"", kDate1}, true, IF_MODIFIED_STOP,
         nullptr, "\"v1\""},
        {"new validators only", tagged, Version{oldBody, "\"v2\"", kDate2}, true, IF_MODIFIED_STOP, nullptr,
         "\"v1\""},
        {"a server that ignores If-Range", tagged, Version{newBody, "\"v2\"", kDate2}, false, IF_MODIFIED_STOP,
         nullptr, "\"v1\""},
        {"only a date", Version{oldBody, "", kDate1}, Version{newBody, "", kDate2}, true, IF_MODIFIED_STOP, nullptr,
         kDate1},
        {"a weak tag: the date instead", Version{oldBody, "W/\"v1\"", kDate1}, Version{newBody, "W/\"v2\"", kDate2},
         true, IF_MODIFIED_STOP, nullptr, kDate1},
        {"restart", tagged, Version{newBody, "\"v2\"", kDate2}, true, IF_MODIFIED_RESTART, &newBody, ""},
        // Bytes of two versions cannot be adjusted into one file: the download starts again.
        {"adjust", tagged, Version{newBody, "\"v2\"", kDate2}, true, IF_MODIFIED_ADJUST, &newBody, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                         .answeredBy(changingFile(c.before, c.after, 1, c.honoursIfRange)));
        // Declared first, gone last: the download reports to it until it is destroyed.
        DownloadWatch watch;
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().dwIfModified = c.mode;
        download->GetOptions().nMaxSections = 4;
        download->GetOptions().dwMaxTries = -1;
        download->GetOptions().dwRetryDelay = 0;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();
        const std::string held = readFile(hostPathOf(download->GetLocalPath()));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_FALSE(requests[0].has("if-range")) << requests[0].head;
        if (c.completeWith) {
            EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_TRUE(held == *c.completeWith) << "the file is not the version asked for";
        } else {
            EXPECT_NE(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_TRUE(watch.hasLine(LINE_ERROR, "Internet operation: The file changed on the server"))
                << watch.transcript();
            EXPECT_EQ(GetFailureReason(download->GetFailure()), CString(u"The file changed on the server"));
            // Stopped at the change, not retried: the first request and the few opened beside it.
            EXPECT_LE(requests.size(), 6u) << watch.transcript();
            // The first reply's part is in the file, and no block of the new version is.
            EXPECT_TRUE(held.compare(0, 65536, oldBody, 0, 65536) == 0);
            const std::string& newBody = c.after->body;
            constexpr size_t kBlock = 4096;
            size_t foreign = 0;
            for (size_t at = 0; at + kBlock <= std::min(held.size(), newBody.size()); at += kBlock)
                foreign += newBody.compare(at, kBlock, oldBody, at, kBlock) != 0 &&
                           held.compare(at, kBlock, newBody, at, kBlock) == 0;
            EXPECT_EQ(foreign, 0u);
        }
        if (!c.ifRange.empty()) {
            for (size_t i = 1; i < requests.size(); ++i) {
                if (!requests[i].has("range")) continue;
                EXPECT_EQ(requests[i].header("if-range"), c.ifRange) << requests[i].head;
            }
        }
        for (const auto& request : requests) EXPECT_EQ(request.header("accept-encoding"), "identity");
    }
}

// A download that stopped and is started again asks for its sections on condition of the version it holds: a
// file replaced meanwhile is handled as the download says, and two versions never join in one file.
TEST_F(FileVersion, AResumeAfterTheFileWasReplacedFollowsTheDownloadsAction) {
    const std::string oldBody = numberedBytes(kFileSize, 1);
    const std::string newBody = numberedBytes(kFileSize, 2);
    struct Case {
        DWORD mode;
        bool completes;
    };
    const Case cases[] = {{IF_MODIFIED_STOP, false}, {IF_MODIFIED_RESTART, true}, {IF_MODIFIED_ADJUST, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // The first request is answered, the next fail until the file is replaced.
        std::atomic<bool> replaced{false};
        FaultServer server;
        server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                         .answeredBy([&](const FaultServer::Request& request, size_t hit) -> std::string {
                             if (!replaced && hit > 0)
                                 return "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
                             const bool v2 = replaced;
                             const std::string fields = std::string("Accept-Ranges: bytes\r\nETag: ") +
                                                        (v2 ? "\"v2\"" : "\"v1\"") + "\r\n";
                             const std::string condition = request.header("if-range");
                             const bool holds = condition.empty() || condition == (v2 ? "\"v2\"" : "\"v1\"");
                             return replyForRange(v2 ? newBody : oldBody, holds ? request.header("range") : "",
                                                  fields);
                         }));
        DownloadWatch watch;
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().dwIfModified = c.mode;
        download->GetOptions().nMaxSections = 1;
        download->GetOptions().dwMaxTries = 1;
        download->GetOptions().dwRetryDelay = 0;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();
        ASSERT_NE(download->GetFlags(), kJobComplete) << watch.transcript();

        replaced = true;
        const size_t before = server.requests().size();
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForEvents(DOWNLOAD_JOB_STATE, JOB_THREAD_ENDED, 2)) << watch.transcript();
        const auto requests = server.requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(requests[before].header("if-range"), "\"v1\"") << requests[before].head;
        const std::string held = readFile(hostPathOf(download->GetLocalPath()));
        if (c.completes) {
            EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_TRUE(held == newBody) << "the file is not the new version";
        } else {
            EXPECT_NE(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_TRUE(watch.hasLine(LINE_WARNING, "The file changed on the server")) << watch.transcript();
            EXPECT_EQ(GetFailureReason(download->GetFailure()), CString(u"The file changed on the server"));
            EXPECT_TRUE(held.compare(0, 65536, oldBody, 0, 65536) == 0);
        }
    }
}

// A mirror is another server, and its copy carries its own tag and date: its requests are conditional on the
// validators of its first reply, never on the first server's, and a copy it replaces later never joins the file.
// The first server answers its first request only, so the download goes on from the mirror.
TEST_F(FileVersion, AMirrorsRangesGoByItsOwnCopysValidators) {
    const std::string oldBody = numberedBytes(kFileSize, 1);
    const std::string newBody = numberedBytes(kFileSize, 2);
    const std::string kDate3 = "Thu, 16 Mar 2023 10:15:00 GMT";
    struct Case {
        const char* name;
        Version mirror;
        std::optional<Version> mirrorLater;  // from the mirror's second request on
        bool honoursIfRange;
        bool completes;
        std::string ifRange;  // what the mirror's ranged requests after its first carry
    };
    const Case cases[] = {
        {"its own tag and date", Version{oldBody, "\"m1\"", kDate2}, std::nullopt, true, true, "\"m1\""},
        {"the first server's tag and date", Version{oldBody, "\"v1\"", kDate1}, std::nullopt, true, true, "\"v1\""},
        {"only a date", Version{oldBody, "", kDate2}, std::nullopt, true, true, kDate2},
        {"no validators", Version{oldBody, "", ""}, std::nullopt, true, true, ""},
        {"its copy replaced", Version{oldBody, "\"m1\"", kDate2}, Version{newBody, "\"m2\"", kDate3}, true, false,
         "\"m1\""},
        {"its copy replaced, a server that ignores If-Range", Version{oldBody, "\"m1\"", kDate2},
         Version{newBody, "\"m2\"", kDate3}, false, false, "\"m1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer first;
        const FaultServer::Handler firstOnce = changingFile(Version{oldBody, "\"v1\"", kDate1}, std::nullopt, 1, true);
        first.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                        .answeredBy([&](const FaultServer::Request& request, size_t hit) {
                            return hit == 0 ? firstOnce(request, hit)
                                            : "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
                        }));
        FaultServer mirror;
        mirror.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                         .answeredBy(changingFile(c.mirror, c.mirrorLater, 1, c.honoursIfRange)));
        DownloadWatch watch;
        auto download = makeDownload(first.url("/f.bin"));
        ASSERT_EQ(download->GetEngine()->AddMirrorUrl(CString(plat::fromUtf8(mirror.url("/f.bin")).c_str()), nullptr,
                                                      nullptr, TRUE),
                  INET_SUCCESS);
        download->GetOptions().dwIfModified = IF_MODIFIED_STOP;
        download->GetOptions().nMaxSections = 1;
        download->GetOptions().dwMaxTries = -1;
        download->GetOptions().dwRetryDelay = 0;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();

        const std::string held = readFile(hostPathOf(download->GetLocalPath()));
        const auto requests = mirror.requests();
        ASSERT_GE(requests.size(), 2u) << watch.transcript();
        EXPECT_FALSE(requests[0].has("if-range")) << requests[0].head;
        for (size_t i = 1; i < requests.size(); ++i)
            if (requests[i].has("range")) EXPECT_EQ(requests[i].header("if-range"), c.ifRange) << requests[i].head;
        if (c.completes) {
            EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
            EXPECT_TRUE(download->GetEngine()->IsMirrorEnabled(0));
            EXPECT_TRUE(held == oldBody) << "the file is not the version asked for";
        } else {
            EXPECT_NE(download->GetFlags(), kJobComplete) << watch.transcript();
            constexpr size_t kBlock = 4096;
            size_t foreign = 0;
            for (size_t at = 0; at + kBlock <= held.size(); at += kBlock)
                foreign += held.compare(at, kBlock, newBody, at, kBlock) == 0;
            EXPECT_EQ(foreign, 0u);
        }
    }
}
