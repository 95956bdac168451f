// Opening connections against servers on loopback: the size query, redirects and where a log-in may follow
// them, stops while an open waits, and a mirror that reports another size.
#include "DownloadHarness.h"

#include "../../core/tests/LogCapture.h"

#include "testsupport/FaultServer.h"
#include "testsupport/FtpServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

using namespace enginetest;
using testsupport::FaultServer;

namespace {

class OpenConnection : public ::testing::Test {
protected:
    // The state behind the WinInet calls is shared by the whole process, so it is reset after each
    // test and nothing carries over to the next.
    void TearDown() override { plat::resetInternetStateForTesting(); }

    testsupport::TempDeviceRoot m_root;
};

}  // namespace

// The query prepares a download without starting it: it leaves the size and one section, which a
// later Start() works from.
TEST_F(OpenConnection, TheSizeQueryGivesTheSizeAndOneIdleSectionOverTheFile) {
    FaultServer server;
    server.route(FaultServer::Route("/f.bin").withBody(numberedBytes(123457)));
    auto download = makeDownload(server.url("/f.bin"));
    ASSERT_EQ(download->QueryInfo(TRUE), INET_SUCCESS);

    CDownloadEngine& engine = *download->GetEngine();
    EXPECT_EQ(engine.GetServerSize(), 123457u);
    EXPECT_EQ(engine.GetTotalSize(), 123457u);
    ASSERT_EQ(engine.GetSectionCount(), 1);
    SectionInfo section;
    ASSERT_TRUE(engine.GetSectionInfo(0, section));
    EXPECT_EQ(section.start, 0u);
    // The end is exclusive: 123457 bytes give a section from 0 to 123457, whose last byte is
    // number 123456.
    EXPECT_EQ(section.end, 123457u);
    EXPECT_EQ(section.state, static_cast<DWORD>(SECTION_STATE_IDLE));
    EXPECT_FALSE(engine.IsThreadRunning());
    EXPECT_FALSE(download->IsQueryingInfo());
}

// After a redirect the source itself holds the new address, so the test reads host, path, log-in
// and cookie from it and not from the request.
TEST_F(OpenConnection, RedirectsAreFollowedAndTheLogInStaysWithItsHost) {
    FaultServer server;
    const std::string body = numberedBytes(5000);
    const std::string port = std::to_string(server.port());
    server.route(FaultServer::Route("/files/t.bin").withBody(body));
    server.route(FaultServer::Route("/dir/t2.bin").withBody(body));
    server.route(FaultServer::Route("/a", FaultServer::Fault::Redirect).to("/files/t.bin"));
    // A target without a slash in front is resolved against the directory of the redirecting
    // address: "t2.bin" seen from /dir/b is /dir/t2.bin.
    server.route(FaultServer::Route("/dir/b", FaultServer::Fault::Redirect).to("t2.bin"));
    // localhost reaches the same server on the same port, but as a name it is another host than
    // 127.0.0.1. That difference in the text is enough to drop the log-in and the cookie.
    server.route(FaultServer::Route("/c", FaultServer::Fault::Redirect).to("http://localhost:" + port + "/files/t.bin"));
    struct Case {
        std::string path;
        std::string host;      // afterwards
        std::string newPath;
        std::string user;
        std::string cookie;
    };
    const Case cases[] = {
        {"/a", "127.0.0.1", "/files/t.bin", "u", "s=1"},
        {"/dir/b", "127.0.0.1", "/dir/t2.bin", "u", "s=1"},
        // Another host gets neither the log-in nor the cookies.
        {"/c", "localhost", "/files/t.bin", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new download for each case, because the redirect rewrites the source and may empty its
        // log-in.
        auto download = makeDownload("http://u:p@127.0.0.1:" + port + c.path);
        download->GetSource().strCookie.Assign(u"s=1");
        DownloadWatch watch;
        watch.attach(*download);
        ASSERT_EQ(download->QueryInfo(TRUE), INET_SUCCESS);
        const SourceInfo& source = download->GetSource();
        EXPECT_EQ(u8(source.strHost.ToCString()), c.host);
        EXPECT_EQ(u8(source.strPath.ToCString()), c.newPath);
        EXPECT_EQ(u8(source.strUser.ToCString()), c.user);
        EXPECT_EQ(u8(source.strCookie.ToCString()), c.cookie);
        EXPECT_EQ(download->GetEngine()->GetServerSize(), body.size());
        // One redirect gives one event before it is followed and one after.
        EXPECT_EQ(watch.count(REDIRECTING, 0), 1);
        EXPECT_EQ(watch.count(REDIRECTED, 0), 1);
    }
}

// A typed log-in belongs to the scheme, host and port it was typed for: a redirect to another port or to FTP on
// the same host takes neither the log-in nor the log-in cookie that carries the password.
TEST_F(OpenConnection, ALogInStaysWithTheSchemeHostAndPortItWasTypedFor) {
    testsupport::FtpServer ftp;
    // Missing tools skip the test. If they are there and the server still does not run, the next
    // line fails it.
    if (!ftp.running() && ftp.missingTools()) GTEST_SKIP() << ftp.error();
    ASSERT_TRUE(ftp.running()) << ftp.error();
    const std::string body = numberedBytes(5000);
    ftp.writeFile("t.bin", body);
    FaultServer typedFor;
    FaultServer otherPort;
    otherPort.route(FaultServer::Route("/t.bin").withBody(body));
    typedFor.route(FaultServer::Route("/port", FaultServer::Fault::Redirect).to(otherPort.url("/t.bin")));
    typedFor.route(FaultServer::Route("/ftp", FaultServer::Fault::Redirect)
                       .to("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/t.bin"));
    for (const char* path : {"/port", "/ftp"}) {
        SCOPED_TRACE(path);
        auto download = makeDownload("http://alice:pw@" + typedFor.hostPort() + path);
        // %70%77 is "pw" in percent-encoding, so this cookie carries the password just as the
        // log-in does.
        download->GetSource().strCookie.Assign(u"user=alice-%70%77");
        download->GetSource().dwSourceFlags |= kSourceLoginCookie;
        ASSERT_EQ(download->QueryInfo(TRUE), INET_SUCCESS);
        EXPECT_EQ(download->GetEngine()->GetServerSize(), body.size());
        // The check asks that alice is gone and leaves open which user the source holds instead.
        EXPECT_NE(u8(download->GetSource().strUser.ToCString()), "alice");
        EXPECT_EQ(u8(download->GetSource().strCookie.ToCString()), "");
    }
    // Of the two passes, /port alone leads here. The checks above read the source after the open;
    // these and the FTP log show what was really sent.
    ASSERT_EQ(otherPort.requests().size(), 1u);
    EXPECT_FALSE(otherPort.requests()[0].has("authorization"));
    EXPECT_FALSE(otherPort.requests()[0].has("cookie"));
    EXPECT_EQ(ftp.log().find("alice"), std::string::npos) << ftp.log();
}

// A target that is refused must not reach the source: path and protocol are still those of the
// address that redirected, so the download does not point at a local file afterwards.
TEST_F(OpenConnection, ARedirectToALocalFileIsRefused) {
    FaultServer server;
    server.route(FaultServer::Route("/c", FaultServer::Fault::Redirect).to("file:///etc/hostname"));
    auto download = makeDownload(server.url("/c"));
    EXPECT_EQ(download->QueryInfo(TRUE), INET_BAD_URL);
    EXPECT_EQ(u8(download->GetSource().strPath.ToCString()), "/c");
    EXPECT_EQ(download->GetSource().dwProtocol, static_cast<DWORD>(PROTOCOL_HTTP));
}

TEST_F(OpenConnection, ALoggedRedirectShowsNoLogInEvenWhenItDoesNotParse) {
    LogCapture log;
    FaultServer server;
    // The address ends after the @ and so has no host. It cannot be taken apart into user and
    // password, and the password must still be kept out of the log line.
    server.route(FaultServer::Route("/c", FaultServer::Fault::Redirect).to("ftp://user:secret@"));
    auto download = makeDownload(server.url("/c"));
    // The result does not matter here, since the test reads the log alone.
    download->QueryInfo(TRUE);
    bool sawRedirect = false;
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        sawRedirect |= line.find("Redirecting to") != std::string::npos;
    }
    // Without this, the test would also pass if the redirect were never logged.
    EXPECT_TRUE(sawRedirect);
}

TEST_F(OpenConnection, TheSixteenthNestedOpenFails) {
    FaultServer server;
    server.route(FaultServer::Route("/loop", FaultServer::Fault::RedirectLoop));
    auto download = makeDownload(server.url("/loop"));
    EXPECT_EQ(download->QueryInfo(TRUE), INET_TOO_MANY_REDIRECTS);
    // The first address and 15 followed redirects make 16 requests. The redirect in the sixteenth
    // reply is not followed.
    EXPECT_EQ(server.requests().size(), 16u);
}

TEST_F(OpenConnection, ARedirectOnceSectionsExistFailsTheOpen) {
    FaultServer server;
    server.route(FaultServer::Route("/f.bin").withBody(numberedBytes(300000)));
    auto download = makeDownload(server.url("/f.bin"));
    // With a single try, the failed open ends the job and its result stays as the last one,
    // instead of being followed by another attempt.
    download->GetOptions().dwMaxTries = 1;
    // The query has to come first: it creates the section that turns the later redirect into an
    // error. Without a section the redirect would simply be followed, as in the tests above.
    ASSERT_EQ(download->QueryInfo(TRUE), INET_SUCCESS);
    // The same path now redirects, so the server changes its answer between the query and the
    // start.
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Redirect).to("/elsewhere.bin"));
    DownloadWatch watch;
    watch.attach(*download);
    ASSERT_EQ(download->Start(), 0);
    ASSERT_TRUE(watch.waitForJobEnd());
    EXPECT_EQ(download->GetLastResult(), kResultRedirectedWithSections) << watch.transcript();
    // The redirect is refused, so the source keeps the address its sections belong to.
    EXPECT_EQ(u8(download->GetSource().strPath.ToCString()), "/f.bin");
}

TEST_F(OpenConnection, AStopWhileAnOpenWaitsEndsTheDownload) {
    FaultServer server;
    server.route(FaultServer::Route("/silent", FaultServer::Fault::StallBeforeHead));
    auto download = makeDownload(server.url("/silent"));
    download->GetOptions().dwTimeOut = 600000;  // far beyond the wait for the job's end
    DownloadWatch watch;
    watch.attach(*download);
    ASSERT_EQ(download->Start(), 0);
    // Both waits are needed. The event shows that the open has begun, and the request at the
    // server shows that it is now waiting for a reply, so the stop meets an open that is really
    // blocked.
    ASSERT_TRUE(watch.waitForEvent(FIRST_OPEN_STARTING, 0));
    ASSERT_TRUE(server.waitForRequests(1));
    download->Stop();
    // The stop closes the connection the open waits on: only that ends the open within the wait.
    ASSERT_TRUE(watch.waitForJobEnd()) << "the stop waited for the open's time-out";
    // The server never gave a size, so there was nothing to make a section from.
    EXPECT_EQ(download->GetEngine()->GetSectionCount(), 0);

    // The open that was ended holds nothing: the same download opens again and completes.
    const std::string source = numberedBytes(100000, 37);
    server.route(FaultServer::Route("/silent").withBody(source));
    // The first watch has already seen a job end and would not wait for the second one.
    DownloadWatch again;
    again.attach(*download);
    ASSERT_EQ(download->Start(), 0);
    ASSERT_TRUE(again.waitForJobEnd());
    EXPECT_EQ(download->GetFlags(), kJobComplete) << again.transcript();
    // Comparing the whole file shows that the ended open left nothing behind in it.
    EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
}

TEST_F(OpenConnection, AMirrorThatReportsAnotherSizeGivesNoBytes) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    // At 128 KB per second a single connection needs about 16 seconds for the 2 MB file, which
    // leaves time for a split to try the mirror before the download is over.
    options.rateLimitBytesPerSecond = 128 * 1024;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(2 * 1024 * 1024, 23);
    nginx.writeFile("f.bin", source);
    FaultServer mirror;
    // Ten bytes longer, so the mirror reports 2097162 instead of 2097152, and reversed, so that
    // bytes taken from it would show in the digest at the end.
    std::string other = source + "0123456789";
    std::reverse(other.begin(), other.end());
    mirror.route(FaultServer::Route("/f.bin").withBody(other));

    auto download = makeDownload(nginx.url("/f.bin"));
    ASSERT_EQ(download->GetEngine()->AddMirrorUrl(CString(plat::fromUtf8(mirror.url("/f.bin")).c_str()), nullptr,
                                                  nullptr, TRUE),
              INET_SUCCESS);
    DownloadWatch watch;
    watch.attach(*download);
    ASSERT_EQ(download->Start(), 0);
    ASSERT_TRUE(watch.waitForJobEnd());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
    // Without a request to the mirror the checks below would prove nothing about how its size was
    // handled.
    EXPECT_FALSE(mirror.requests().empty()) << "a split tried the mirror";
    // The wrong size takes the mirror out of use and leaves no section on it, while the download
    // still completes from its primary source.
    EXPECT_FALSE(download->GetEngine()->IsMirrorEnabled(0));
    EXPECT_EQ(download->GetEngine()->CountSectionsOnMirror(0), 0);
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

namespace {

// A download that fetched offset bytes of a size-byte file in an earlier run and stopped.
std::unique_ptr<vxD> partlyFetched(const std::string& address, ULONGLONG size, ULONGLONG offset) {
    auto download = makeDownload(address);
    CDownloadEngine& engine = *download->GetEngine();
    engine.SetServerSize(size);
    engine.SetTotalSize(size);
    SectionInfo section;
    // The next byte to fetch: with 100000 of 400000 the section goes on at byte 100000 and has
    // 300000 left.
    section.current = offset;
    section.end = size;
    section.state = SECTION_STATE_IDLE;
    engine.AppendSection(section);
    return download;
}

}  // namespace

TEST_F(OpenConnection, AServerThatNowIgnoresRangesRestartsTheDownloadUnlessThatIsForbidden) {
    FaultServer server;
    const std::string source = numberedBytes(400000, 27);
    // The server answers a request for the bytes from 100000 on with the whole file from 0.
    // Written at the section's position, that reply would put the file's beginning in its middle.
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::IgnoreRange).withBody(source));
    for (const bool forbidden : {false, true}) {
        SCOPED_TRACE(forbidden ? "restart forbidden" : "restart allowed");
        auto download = partlyFetched(server.url("/f.bin"), source.size(), 100000);
        // One section means one open that asks for a range, so the restart is counted once and not
        // for each section.
        download->GetOptions().nMaxSections = 1;
        if (forbidden) download->GetOptions().dwFlags |= kOptionNoRestartWithoutResume;
        DownloadWatch watch;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd());
        if (forbidden) {
            const InetResult result = download->GetLastResult();
            // Either result is accepted for the forbidden case. What must hold in both is that the
            // job fails once and no restart is announced.
            EXPECT_TRUE(result == INET_RANGE_NOT_AVAILABLE || result == INET_CONNECTION_LOST_STOP)
                << result << "\n" << watch.transcript();
            EXPECT_EQ(watch.count(DOWNLOAD_JOB_STATE, JOB_FAILED), 1);
            EXPECT_EQ(watch.countCode(RESTART_NO_RESUME), 0);
        } else {
            EXPECT_EQ(watch.countCode(RESTART_NO_RESUME), 1) << watch.transcript();
            EXPECT_TRUE(watch.hasLine(LINE_WARNING, "Restarting, resume not supported"));
            EXPECT_EQ(download->GetFlags(), kJobComplete);
            // The file must match from its first byte, which shows that the restart fetched the
            // first 100000 bytes too, since no earlier run had written them.
            EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
        }
    }
}

// The server now has 500000 bytes where the download remembers 300000. Restarting and adjusting
// both end with the grown file and its size; stopping fails the job and keeps the remembered size.
TEST_F(OpenConnection, AFileThatChangedSizeIsHandledAsTheDownloadSays) {
    FaultServer server;
    const std::string grown = numberedBytes(500000, 29);
    server.route(FaultServer::Route("/f.bin").withBody(grown));
    struct Case {
        DWORD ifModified;
        bool completes;
        ULONGLONG sizeAfter;
    };
    const Case cases[] = {
        {IF_MODIFIED_RESTART, true, grown.size()},
        {IF_MODIFIED_ADJUST, true, grown.size()},
        {IF_MODIFIED_STOP, false, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.ifModified));
        // The earlier run knew a 300000-byte file and had fetched nothing of it yet.
        auto download = partlyFetched(server.url("/f.bin"), 300000, 0);
        download->GetOptions().dwIfModified = c.ifModified;
        download->GetOptions().nMaxSections = 1;
        // With a single try the stop mode ends the job at once, instead of opening again against
        // the same changed file.
        download->GetOptions().dwMaxTries = 1;
        DownloadWatch watch;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd());
        // Compared as two truth values, so a job that completes in the stop mode fails the test as
        // well.
        EXPECT_EQ(download->GetFlags() == kJobComplete, c.completes) << watch.transcript();
        EXPECT_EQ(download->GetEngine()->GetServerSize(), c.sizeAfter);
        // The content is compared for the modes that complete, as a stopped job has no finished
        // file to check.
        if (c.completes) {
            EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), grown);
        }
    }
}
