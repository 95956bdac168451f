// Whole downloads against real servers on loopback: several sections at once over HTTP, HTTPS and FTP, servers
// without ranges, resets and stalls, mirrors from a metalink, names the server gives, and certificates refused.
#include "DownloadHarness.h"
#include "MetalinkReader.h"
#include "Settings.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/FaultServer.h"
#include "testsupport/FtpServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/TestCa.h"
#include "testsupport/Wait.h"

#include "plat/Files.h"
#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <random>
#include <set>
#include <thread>

using namespace enginetest;
using testsupport::FaultServer;

namespace {

constexpr size_t kFileSize = 3 * 1024 * 1024;
// Slow enough per connection that every section outlasts the first second, which nginx lets pass unlimited.
constexpr size_t kRateLimit = 128 * 1024;

// Runs a download to its end and records the most sections that transferred at once. With a count, a worker that
// begins to transfer waits (before its first read) until that many transfer at once: whether the sections ever
// overlap then does not depend on how fast this machine splits them compared with how fast they finish.
struct DownloadRun {
    explicit DownloadRun(vxD& download, int holdUntilRunning = 0)
        : m_download(download), m_holdUntilRunning(holdUntilRunning) {
        watch.attach(download);
        watch.setAnswer([this](DWORD code, DWORD_PTR argument) {
            // The test may end this run as soon as the job's last event is recorded, before this answer runs.
            if (code == DOWNLOAD_JOB_STATE && argument == JOB_THREAD_ENDED) return 1;
            if (code == SECTION_DOWNLOADING) holdUntilEnoughRun();
            noteWhetherAllArrived();
            return 1;
        });
    }
    // The download outlives the run: nothing of it reports to this run's watch any more.
    ~DownloadRun() {
        m_download.SetMessageCallback(nullptr, nullptr);
        m_download.SetEventCallback(nullptr, nullptr);
    }
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;
    bool startAndWait() {
        if (m_download.Start() != 0) return false;
        return watch.waitForJobEnd();
    }

    DownloadWatch watch;
    std::atomic<int> mostRunning{0};
    // The first event at which the engine held every byte of the file (of a known size).
    std::optional<std::chrono::steady_clock::time_point> allArrived() const {
        std::lock_guard hold(m_holdLock);
        return m_allArrived;
    }

private:
    void noteWhetherAllArrived() {
        const ULONGLONG size = m_download.GetEngine()->GetTotalSize();
        if (size == 0 || size == kUnknownBytes || m_download.GetEngine()->GetDownloadedBytes() < size) return;
        std::lock_guard hold(m_holdLock);
        if (!m_allArrived) m_allArrived = std::chrono::steady_clock::now();
    }

    void holdUntilEnoughRun() {
        std::unique_lock hold(m_holdLock);
        mostRunning = std::max(mostRunning.load(), m_download.GetEngine()->CountRunningSections());
        m_enoughRun.notify_all();
        m_enoughRun.wait_for(hold, kJobLimit, [this] { return mostRunning >= m_holdUntilRunning; });
    }

    vxD& m_download;
    const int m_holdUntilRunning;
    mutable std::mutex m_holdLock;  // with m_enoughRun: the workers held until enough transfer; m_allArrived
    std::condition_variable m_enoughRun;
    std::optional<std::chrono::steady_clock::time_point> m_allArrived;
};

std::set<std::string> rangesAsked(const std::vector<testsupport::AccessLogEntry>& log) {
    std::set<std::string> ranges;
    for (const auto& entry : log)
        if (!entry.range.empty() && entry.status == 206) ranges.insert(entry.range);
    return ranges;
}

class EngineDownload : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    }
    void TearDown() override { plat::resetInternetStateForTesting(); }

    testsupport::TempDeviceRoot m_root;
};

}  // namespace

TEST_F(EngineDownload, EightSectionsFromNginxGiveTheSourceBytes) {
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = kRateLimit;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(kFileSize);
    nginx.writeFile("big.bin", source);

    auto download = makeDownload(nginx.url("/big.bin"));
    DownloadRun run(*download, 8);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(run.mostRunning.load(), 8) << run.watch.transcript();
    EXPECT_EQ(run.watch.countLines("Download Complete"), 1);
    // A download that met no failure logs none.
    const auto lines = run.watch.lines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const auto& line) { return line.kind == LINE_ERROR; }))
        << run.watch.transcript();
    EXPECT_GE(rangesAsked(nginx.waitForAccessLog(8)).size(), 7u);
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

// Every ranged request asks only for its section, so that its reply ends cleanly and its connection serves the
// next split; the first connection is cut into the download's sections at once. The download opens about as many
// connections as it has sections, and the file is whole.
TEST_F(EngineDownload, ADownloadOpensAboutAsManyConnectionsAsItHasSections) {
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = kRateLimit;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(kFileSize, 5);
    nginx.writeFile("big.bin", source);

    auto download = makeDownload(nginx.url("/big.bin"));
    DownloadRun run(*download, 8);
    ASSERT_TRUE(run.startAndWait());
    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));

    // One request a section at least; nginx logs a cut request once it sees the close, at once on loopback.
    nginx.waitForAccessLog(8);
    const auto log = nginx.accessLog();
    std::set<uint64_t> connections;
    for (const auto& entry : log) {
        connections.insert(entry.connection);
        // A ranged request names its last byte.
        if (!entry.range.empty()) {
            EXPECT_NE(entry.range.back(), '-') << entry.range;
        }
    }
    EXPECT_LE(connections.size(), 8u + 2u) << run.watch.transcript();
}

namespace {

// Downloads address in sections and checks the file; speedLimit -1 for none.
void downloadInSections(const std::string& address, LONG speedLimit, const std::string& source) {
    auto download = makeDownload(address, u"\\Downloads\\");
    download->GetOptions().dwSpeedLimit = speedLimit;
    DownloadRun run(*download, 4);
    ASSERT_TRUE(run.startAndWait());
    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_GE(run.mostRunning.load(), 4) << run.watch.transcript();
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

}  // namespace

TEST_F(EngineDownload, HttpsDownloadsInSectionsToo) {
    testsupport::TestCa ca;
    plat::addTrustedCaForTesting(ca.caCert());
    testsupport::NginxOptions options;
    options.https = ca.serverCert();
    options.rateLimitBytesPerSecond = kRateLimit;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(kFileSize, 7);
    nginx.writeFile("big.bin", source);
    downloadInSections(nginx.httpsUrl("/big.bin"), -1, source);
}

TEST_F(EngineDownload, FtpDownloadsInSectionsToo) {
    testsupport::FtpServer ftp;
    if (!ftp.running() && ftp.missingTools()) GTEST_SKIP() << ftp.error();
    ASSERT_TRUE(ftp.running()) << ftp.error();
    const std::string source = numberedBytes(kFileSize, 8);
    ftp.writeFile("big.bin", source);
    // The FTP server sends at full speed: the download's own limit keeps it running long enough to split.
    downloadInSections("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/big.bin",
                       static_cast<LONG>(kRateLimit * 8), source);
}

namespace {

// How often the server's log holds text.
int occurrences(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

}  // namespace

// At full speed every section but the last reaches its end long before the server's transfer does: each such
// transfer must be ended with ABOR and its replies, not dropped, and nothing of it is an error or a wait.
TEST_F(EngineDownload, FtpSectionsThatEndBeforeTheFileEndTheirTransfersCleanly) {
    testsupport::FtpServer ftp;
    if (!ftp.running() && ftp.missingTools()) GTEST_SKIP() << ftp.error();
    ASSERT_TRUE(ftp.running()) << ftp.error();
    const std::string source = numberedBytes(16 * 1024 * 1024, 9);
    ftp.writeFile("big.bin", source);
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        const size_t logBefore = ftp.log().size();
        auto download = makeDownload("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/big.bin");
        if (passive) download->GetSource().dwFtpFlags |= kFtpPassive;
        download->GetOptions().nMaxSections = 4;
        // The split comes from the job thread: the first section waits for it, or it would fetch the whole file
        // from loopback first.
        DownloadRun run(*download, 2);
        ASSERT_TRUE(run.startAndWait());

        EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
        for (const DWORD failure : {SECTION_ERROR, SECTION_CONNECT_FAILED, SECTION_RETRY_WAIT, SECTION_STOPPED})
            EXPECT_EQ(run.watch.countCode(failure), 0) << failure << "\n" << run.watch.transcript();
        for (const auto& line : run.watch.lines()) EXPECT_NE(line.kind, LINE_ERROR) << line.text;

        const std::string log = ftp.log().substr(logBefore);
        const int started =
            occurrences(log, "Transfer starting.") + occurrences(log, "About to open data connection.");
        EXPECT_GE(started, 2) << "the download never split";
        // Each transfer ended with the whole file sent or by ABOR; none met a data connection closed under it.
        EXPECT_EQ(occurrences(log, "226 Transfer complete.") + occurrences(log, "426 Transfer aborted via ABOR."),
                  started)
            << log;
        // Whether a section meets its end before the server's transfer is up to the load: a loaded machine lets the
        // server send its last byte first. The two counts above hold either way.
        EXPECT_EQ(occurrences(log, "426 Transfer aborted;"), 0) << log;
    }
}

TEST_F(EngineDownload, AServerWithoutRangesGivesTheWholeFileInOneSection) {
    testsupport::NginxOptions options;
    options.ranges = false;
    options.rateLimitBytesPerSecond = 256 * 1024;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(768 * 1024, 3);
    nginx.writeFile("plain.bin", source);

    auto download = makeDownload(nginx.url("/plain.bin"));
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(download->GetEngine()->GetSectionCount(), 1);
    EXPECT_EQ(download->GetEngine()->GetResumeSupport(), 1) << "a split was tried and refused";
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

// The fault server's route is switched by the download's own report of the error, so the reconnection always
// meets the healthy route.
TEST_F(EngineDownload, ResetsAndStallsAreSurvivedWithTheRightBytes) {
    struct Case {
        const char* name;
        FaultServer::Fault fault;
    };
    const Case cases[] = {{"reset", FaultServer::Fault::ResetAfter},
                          {"close", FaultServer::Fault::CloseAfter},
                          {"stall", FaultServer::Fault::StallAfterHead}};
    const std::string source = numberedBytes(1024 * 1024, 5);
    constexpr size_t kCut = 300000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.route(FaultServer::Route("/f.bin", c.fault).withBody(source).after(kCut));
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().dwTimeOut = 1000;
        download->GetOptions().nMaxSections = 1;
        DownloadRun run(*download);
        run.watch.setAnswer([&](DWORD code, DWORD_PTR) {
            if (code == SECTION_ERROR) server.route(FaultServer::Route("/f.bin").withBody(source));
            return 1;
        });
        ASSERT_TRUE(run.startAndWait());

        EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), 2u);
        // The reconnection goes on from where the first connection stopped: a cut takes nothing back.
        const std::string range = requests[1].header("range");
        const size_t from = range.empty() ? 0 : std::stoul(range.substr(range.find('=') + 1));
        // (A reset may drop bytes the kernel still held: at most what was sent.)
        if (c.fault == FaultServer::Fault::StallAfterHead) {
            EXPECT_EQ(from, 0u) << range;
        } else if (c.fault == FaultServer::Fault::ResetAfter) {
            EXPECT_LE(from, kCut) << range;
        } else {
            EXPECT_EQ(from, kCut) << range;
        }
    }
}

TEST_F(EngineDownload, ASectionSilentForTooLongIsDroppedAndTheJobGoesOn) {
    const std::string source = numberedBytes(256 * 1024, 9);
    FaultServer server;
    server.route(FaultServer::Route("/quiet.bin", FaultServer::Fault::StallAfterHead).withBody(source));
    auto download = makeDownload(server.url("/quiet.bin"));
    download->GetOptions().dwTimeOut = 300;
    download->GetEngine()->SetSilenceLimit(1000);
    DownloadRun run(*download);
    std::atomic<int> reconnections{0};
    run.watch.setAnswer([&](DWORD code, DWORD_PTR) {
        if (code == SECTION_CONNECTING) ++reconnections;
        if (code == SECTION_STOPPED) server.route(FaultServer::Route("/quiet.bin").withBody(source));
        return 1;
    });
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(run.watch.count(SECTION_STOPPED, 0), 1) << run.watch.transcript();
    // Time-outs of 300 ms within the one second of silence: more than one reconnection, then the drop.
    EXPECT_GE(reconnections.load(), 2);
    EXPECT_TRUE(run.watch.hasLine(LINE_NORMAL, "Restarting download")) << run.watch.transcript();
    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

// A mirror is another server: its copy of the file carries that server's own date and tag, which say nothing
// about the first server's. Copies of one time (as when both were written within one second) and of other times
// must spread alike.
TEST_F(EngineDownload, AMetalinkWithTwoMirrorsSpreadsSectionsOverBoth) {
    struct Case {
        const char* name;
        std::chrono::seconds mirrorCopyLater;
    };
    const Case cases[] = {{"copies of one time", std::chrono::seconds(0)},
                          {"the mirror's copy an hour later", std::chrono::hours(1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::NginxOptions options;
        options.rateLimitBytesPerSecond = kRateLimit;
        testsupport::NginxServer first(options);
        testsupport::NginxServer second(options);
        const std::string source = numberedBytes(kFileSize, 11);
        const auto firstCopy = first.writeFile("pub/file.bin", source);
        const auto secondCopy = second.writeFile("mirror/file.bin", source);
        // nginx's tag and date come from the file's time, in whole seconds.
        const auto copied = std::filesystem::last_write_time(firstCopy);
        std::filesystem::last_write_time(secondCopy, copied + c.mirrorCopyLater);
        const std::string document = "<?xml version=\"1.0\"?>\n<metalink><files><file name=\"file.bin\"><resources>"
                                     "<url type=\"http\">" + first.url("/pub/file.bin") + "</url>"
                                     "<url type=\"http\">" + second.url("/mirror/file.bin") + "</url>"
                                     "</resources></file></files></metalink>\n";
        CMetalinkReader reader;
        ASSERT_EQ(reader.LoadFromBytes(document.data(), document.size()), 1);
        MetalinkFile* entry = reader.GetFile(0);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->urls.GetCount(), 2);

        // What the download manager does with a metalink's first file: the first address becomes the download's,
        // the others its mirrors.
        auto download = makeDownload(u8(entry->urls.GetAt(0)->value.second));
        download->ResetForNewSource();
        for (int i = 1; i < entry->urls.GetCount(); ++i)
            ASSERT_EQ(download->GetEngine()->AddMirrorUrl(entry->urls.GetAt(i)->value.second, nullptr, nullptr, TRUE),
                      INET_SUCCESS);
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());

        EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
        EXPECT_FALSE(first.waitForAccessLog(1).empty());
        EXPECT_TRUE(download->GetEngine()->IsMirrorEnabled(0)) << run.watch.transcript();
        EXPECT_GT(download->GetEngine()->CountSectionsOnMirror(0), 0) << run.watch.transcript();
        // A whole reply (200) would be the mirror answering a condition it cannot know.
        const auto mirrorLog = second.waitForAccessLog(2);
        EXPECT_GE(rangesAsked(mirrorLog).size(), 2u) << "splits go to the mirror";
        for (const auto& entry : mirrorLog) EXPECT_EQ(entry.status, 206) << entry.range;
    }
}

// A metalink document from a server without ranges turns into a download from other servers: what the document's
// server refused is forgotten with it, and the file splits into sections.
TEST_F(EngineDownload, ANewSourceForgetsThatTheOldOneRefusedRanges) {
    FaultServer documents;
    documents.route(FaultServer::Route("/list.metalink", FaultServer::Fault::Status)
                        .withStatus(200)
                        .withBody("<metalink/>")
                        .withHeader("Accept-Ranges", "none"));
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = kRateLimit;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(kFileSize / 4, 47);
    nginx.writeFile("image.bin", source);

    auto download = makeDownload(documents.url("/list.metalink"));
    {
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());
        ASSERT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        ASSERT_EQ(download->GetEngine()->GetResumeSupport(), 1);
    }
    // What the download manager does with a finished document.
    ASSERT_EQ(download->SetUrl(CString(plat::fromUtf8(nginx.url("/image.bin")).c_str()), FALSE), INET_SUCCESS);
    download->ResetForNewSource();
    download->SetLocalPath(u"\\Downloads\\image.bin");
    DownloadRun run(*download, 2);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_GE(run.mostRunning.load(), 2) << run.watch.transcript();
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

// A server's claims about the file never reach the disk unchecked: a size the volume cannot hold fails before the
// file grows, and a device name is no file name.
TEST_F(EngineDownload, AServersClaimsAreCheckedBeforeTheyReachTheDisk) {
    ULARGE_INTEGER available{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &available, nullptr, nullptr));
    const std::string claimed = std::to_string(available.QuadPart + 1024ull * 1024 * 1024 * 1024);
    FaultServer server;
    server.route(FaultServer::Route("/huge.bin", FaultServer::Fault::Raw)
                     .withRaw("HTTP/1.1 200 OK\r\nContent-Length: " + claimed + "\r\n\r\nabc"));
    server.route(FaultServer::Route("/named.bin").withBody("named").withHeader("Content-Disposition",
                                                                               "attachment; filename=\"CON\""));
    {
        auto download = makeDownload(server.url("/huge.bin"));
        download->GetOptions().dwMaxTries = -1;
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());
        EXPECT_EQ(run.watch.count(DOWNLOAD_JOB_STATE, JOB_FAILED), 1) << run.watch.transcript();
        EXPECT_TRUE(run.watch.hasLine(LINE_ERROR, "Error: Disk full")) << run.watch.transcript();
        const std::filesystem::path file = hostPathOf(download->GetLocalPath());
        EXPECT_LT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 1024u);
    }
    {
        auto download = makeDownload(server.url("/named.bin"));
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());
        EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        EXPECT_EQ(u8(download->GetLocalPath()), "\\Downloads\\named.bin");
    }
}

TEST_F(EngineDownload, AServerNameThatClimbsOutOfTheFolderLandsInsideIt) {
    const std::string source = numberedBytes(64 * 1024, 13);
    FaultServer server;
    server.route(FaultServer::Route("/get").withBody(source).withHeader("Content-Disposition",
                                                                        "attachment; filename=\"../../x\""));
    auto download = makeDownload(server.url("/get"), u"\\Downloads\\Here\\");
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(u8(download->GetLocalPath()), "\\Downloads\\Here\\x");
    EXPECT_EQ(readFile(m_root.device() / "Downloads" / "Here" / "x"), source);
    EXPECT_FALSE(std::filesystem::exists(m_root.device() / "x"));
    EXPECT_FALSE(std::filesystem::exists(m_root.device() / "Downloads" / "x"));
}

TEST_F(EngineDownload, AKilledDownloadResumesFromItsRecordAndEndsByteIdentical) {
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = kRateLimit;
    testsupport::NginxServer nginx(options);
    const std::string source = numberedBytes(kFileSize, 17);
    nginx.writeFile("big.bin", source);
    const std::filesystem::path runner = testsupport::testBinaryDir() / "vexo_engine_download_runner";
    const std::vector<std::string> args = {m_root.device().string(), nginx.url("/big.bin"), "\\dl.rec"};

    // Killed three times, each somewhere in its own stretch of the file.
    std::mt19937 random{std::random_device{}()};
    for (const double from : {0.1, 0.35, 0.6}) {
        const auto killAt = static_cast<unsigned long long>((from + std::uniform_real_distribution(0.0, 0.2)(random)) *
                                                            static_cast<double>(kFileSize));
        SCOPED_TRACE("killed at " + std::to_string(killAt));
        testsupport::ChildProcess child(runner, args);
        ASSERT_TRUE(child.started());
        for (;;) {
            const std::optional<std::string> line = child.readLine(30000);
            ASSERT_TRUE(line.has_value()) << "the runner said nothing";
            ASSERT_NE(*line, "done") << "the download ended before it could be killed";
            if (line->rfind("saved ", 0) == 0 && std::stoull(line->substr(6)) >= killAt) break;
        }
        child.kill(SIGKILL);
        EXPECT_EQ(child.wait(), -SIGKILL);
    }
    testsupport::ChildProcess last(runner, args);
    ASSERT_TRUE(last.started());
    std::string transcript;
    for (std::optional<std::string> line; (line = last.readLine(60000)) && *line != "done";) transcript += *line + "\n";
    EXPECT_EQ(last.wait(), 0) << transcript;
    EXPECT_EQ(sha256(readFile(m_root.device() / "Downloads" / "big.bin")), sha256(source));
    // Every run after the first went on from the record instead of fetching the file again.
    size_t fromStart = 0;
    for (const auto& entry : nginx.accessLog()) fromStart += entry.range.empty() || entry.range.starts_with("bytes=0-");
    EXPECT_EQ(fromStart, 1u);
}

TEST_F(EngineDownload, AServerWithoutASizeCompletesWhenItStopsSending) {
    const std::string source = numberedBytes(300000, 19);
    FaultServer server;
    server.route(FaultServer::Route("/chunked", FaultServer::Fault::Chunked).withBody(source).inChunksOf(4096));
    auto download = makeDownload(server.url("/chunked"), u"\\Downloads\\");
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(download->GetEngine()->GetSectionCount(), 1) << "nothing to split without a size";
    EXPECT_EQ(download->GetEngine()->GetTotalSize(), source.size());
    EXPECT_EQ(download->GetEngine()->GetRemainingBytes(), 0u);
    EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
}

TEST_F(EngineDownload, CertificateProblemsEndTheDownloadAtTheFirstTryWithTheirReason) {
    testsupport::TestCa ca;
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    struct Case {
        const char* name;
        const testsupport::CertFiles& cert;
        const char* reason;  // empty: trusted
    };
    const Case cases[] = {
        {"unknown authority", ca.selfSignedCert(), "Internet operation: Certificate not trusted"},
        {"wrong host", ca.wrongHostCert(), "Internet operation: Certificate is for another host"},
        {"expired", ca.expiredCert(), "Internet operation: Certificate expired or not yet valid"},
        {"signed by the trusted authority", ca.serverCert(), ""},
    };
    const std::string source = numberedBytes(200000, 23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::NginxOptions options;
        options.https = c.cert;
        testsupport::NginxServer nginx(options);
        nginx.writeFile("t.bin", source);
        auto download = makeDownload(nginx.httpsUrl("/t.bin"), u"\\Tls\\");
        // Unlimited tries: a refused certificate must still end the download.
        download->GetOptions().dwMaxTries = -1;
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());

        const std::filesystem::path folder = hostPathOf(CString(u"\\Tls"));
        if (!*c.reason) {
            EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
            EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
        } else {
            EXPECT_NE(download->GetFlags(), kJobComplete) << run.watch.transcript();
            EXPECT_EQ(run.watch.count(DOWNLOAD_JOB_STATE, JOB_FAILED), 1) << run.watch.transcript();
            EXPECT_TRUE(run.watch.hasLine(LINE_ERROR, c.reason)) << run.watch.transcript();
            for (const auto& line : run.watch.lines())
                EXPECT_EQ(line.text.find("Retry in"), std::string::npos) << run.watch.transcript();
            // What the download's row shows.
            EXPECT_EQ(u8(GetResultText(download->GetEngine()->GetLastFailure())), c.reason);
            EXPECT_TRUE(nginx.accessLog().empty()) << "no request may pass a refused certificate";
            EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder))
                << run.watch.transcript();
        }
        std::filesystem::remove_all(folder);
    }
}

namespace {

// The seconds of every "Retry in" line, in order.
std::vector<int> announcedWaits(const DownloadWatch& watch) {
    std::vector<int> waits;
    for (const auto& line : watch.lines()) {
        const size_t at = line.text.find("Retry in ");
        if (at != std::string::npos) waits.push_back(std::stoi(line.text.substr(at + 9)));
    }
    return waits;
}

}  // namespace

// A server that cuts every body short: each cut is a try, the waits between them grow, and once the tries are
// spent the download fails with its reason instead of asking again at once for ever.
TEST_F(EngineDownload, EveryBodyCutShortCostsATryAndTheWaitsGrow) {
    const std::string source = numberedBytes(300000, 29);
    FaultServer server;
    server.route(FaultServer::Route("/cut.bin", FaultServer::Fault::CloseAfter).withBody(source).after(20000));
    auto download = makeDownload(server.url("/cut.bin"));
    download->GetOptions().nMaxSections = 1;
    download->GetOptions().dwMaxTries = 4;
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_NE(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(run.watch.count(DOWNLOAD_JOB_STATE, JOB_FAILED), 1) << run.watch.transcript();
    EXPECT_EQ(run.watch.countLines("[Section 1] - Internet operation: Connection Lost"), 4) << run.watch.transcript();
    // A try may cost an open and the probe of whether the server resumes; never more.
    EXPECT_LE(server.requests().size(), 3u * 4u) << run.watch.transcript();
    const std::vector<int> waits = announcedWaits(run.watch);
    ASSERT_EQ(waits.size(), 3u) << run.watch.transcript();
    EXPECT_LT(waits.front(), waits.back()) << run.watch.transcript();
    EXPECT_TRUE(std::is_sorted(waits.begin(), waits.end())) << run.watch.transcript();
    EXPECT_NE(download->GetEngine()->GetLastFailure(), INET_SUCCESS);
}

// Servers that never let a connection last: one trickles a byte now and then, so that the rule for a download that
// receives nothing restarts it again and again; the other cuts every connection after 1,000 bytes. Every
// connection leaves all it brought, the wait before the next try stays the user's, and the file ends byte for
// byte.
TEST_F(EngineDownload, ServersThatCutOrStarveEveryConnectionStillGiveTheWholeFile) {
    struct Case {
        const char* name;
        FaultServer::Route route;
        size_t size;
        size_t requests;  // 0: any number from 3 on
    };
    const Case cases[] = {
        {"trickle", FaultServer::Route("/f.bin", FaultServer::Fault::Trickle).inChunksOf(1).every(1100ms), 6, 0},
        // A clean cut takes nothing back: each request brings 1,000 new bytes.
        {"cut at 1,000 bytes", FaultServer::Route("/f.bin", FaultServer::Fault::CloseAfter).after(1000), 12000, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = numberedBytes(c.size, 37);
        FaultServer server;
        server.route(FaultServer::Route(c.route).withBody(source).honouringRanges());
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().nMaxSections = 1;
        download->GetOptions().dwMaxTries = 3;
        download->GetOptions().dwRetryDelay = 100;
        download->SetNoDataLimit(300);
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());

        EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
        EXPECT_GE(server.requests().size(), 3u);
        if (c.requests) {
            EXPECT_EQ(server.requests().size(), c.requests) << run.watch.transcript();
        }
        for (int wait : announcedWaits(run.watch)) EXPECT_EQ(wait, 0) << run.watch.transcript();
    }
}

// A server that stalls at one offset of the file: the time-out takes nothing back, so the next request starts at
// that offset and brings the rest, instead of meeting the stall again and again.
TEST_F(EngineDownload, ATimeOutTakesNothingBack) {
    const std::string source = numberedBytes(200000, 43);
    FaultServer server;
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::StallAt)
                     .withBody(source)
                     .after(100000)
                     .honouringRanges());
    auto download = makeDownload(server.url("/f.bin"));
    download->GetOptions().nMaxSections = 1;
    download->GetOptions().dwRetryDelay = 0;
    download->GetOptions().dwTimeOut = 500;
    ASSERT_GT(download->GetSource().wRollback, 0);
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
    // Requests follow one another up to the one that stalls; the one after the stall starts at it and is the last.
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u) << run.watch.transcript();
    uint64_t next = 0;
    for (size_t i = 0; i + 1 < requests.size(); ++i) {
        const std::string range = requests[i].header("range");
        EXPECT_EQ(range.rfind("bytes=" + std::to_string(next) + "-", 0), 0u) << range;
        EXPECT_LT(next, 100000u) << range;
        next = std::stoull(range.substr(range.find('-') + 1)) + 1;
    }
    EXPECT_EQ(requests.back().header("range").rfind("bytes=100000-", 0), 0u) << requests.back().header("range");
}

// A split cuts a section after every byte the section holds, written to the file or still in memory: bytes that
// arrived are never fetched again, and a section whose connection stalls keeps what it has.
TEST_F(EngineDownload, ASplitNeverCutsIntoBytesASectionHolds) {
    constexpr size_t kSize = 2 * 1024 * 1024;
    // The first section's connection stalls 40,000 bytes before the section's end: too little left to split.
    constexpr size_t kStall = kSize / 2 - 40000;
    const std::string source = numberedBytes(kSize, 47);
    FaultServer server;
    server.route(
        FaultServer::Route("/f.bin", FaultServer::Fault::StallAt).withBody(source).after(kStall).honouringRanges());
    // What a section receives stays in memory until it ends.
    const DWORD cache = g_Settings.General.Cache;
    g_Settings.General.Cache = 16 * 1024 * 1024;
    auto download = makeDownload(server.url("/f.bin"));
    download->GetOptions().nMaxSections = 2;
    download->GetOptions().dwRetryDelay = 0;
    download->GetOptions().dwTimeOut = 1000;
    DownloadRun run(*download);
    // The second section transfers once the first has all it will get before the stall, so that the split that
    // follows the second's end meets the first holding those bytes.
    run.watch.setAnswer([&](DWORD code, DWORD_PTR section) {
        if (code == SECTION_DOWNLOADING && section == 1)
            testsupport::waitUntil([&] { return download->GetEngine()->GetDownloadedBytes() >= kStall; }, kJobLimit);
        return 1;
    });
    const bool ended = run.startAndWait();
    g_Settings.General.Cache = cache;
    ASSERT_TRUE(ended) << run.watch.transcript();

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
    // Every byte before the stall arrived: none of them was asked for twice.
    std::vector<std::pair<uint64_t, uint64_t>> asked;
    for (const auto& request : server.requests()) {
        const std::string range = request.header("range");
        ASSERT_TRUE(range.starts_with("bytes=")) << range;
        const size_t dash = range.find('-');
        const uint64_t first = std::stoull(range.substr(6, dash - 6));
        const uint64_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : UINT64_MAX;
        if (first < kStall) asked.emplace_back(first, std::min<uint64_t>(last, kStall - 1));
    }
    std::sort(asked.begin(), asked.end());
    for (size_t i = 1; i < asked.size(); ++i)
        EXPECT_GT(asked[i].first, asked[i - 1].second) << asked[i].first << "\n" << run.watch.transcript();
}

// A small download whose server sends its head and then nothing is restarted at the limit on receiving nothing,
// even when its reads would wait far longer for a byte.
TEST_F(EngineDownload, ASmallDownloadThatReceivesNothingIsRestartedAtTheLimitNotTheReadTimeOut) {
    FaultServer server;
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::StallAfterHead).withBody(numberedBytes(6000, 41)));
    auto download = makeDownload(server.url("/f.bin"));
    download->GetOptions().nMaxSections = 1;
    download->GetOptions().dwTimeOut = 600000;
    download->SetNoDataLimit(300);
    DownloadRun run(*download);
    ASSERT_EQ(download->Start(), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return server.requests().size() >= 2; }, kJobLimit))
        << run.watch.transcript();
    download->Stop();
    ASSERT_TRUE(run.watch.waitForJobEnd());
}

// A stop is no read error: what the connection brought stays, and the next start goes on from there.
TEST_F(EngineDownload, AStoppedSectionKeepsEveryByteItReceived) {
    const std::string source = numberedBytes(100000, 39);
    constexpr size_t kSent = 1500;
    FaultServer server;
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Trickle)
                     .withBody(source)
                     .inChunksOf(kSent)
                     .every(std::chrono::hours(1))
                     .honouringRanges());
    auto download = makeDownload(server.url("/f.bin"));
    download->GetOptions().nMaxSections = 1;
    ASSERT_GT(download->GetSource().wRollback, 0);
    DownloadRun run(*download);
    ASSERT_EQ(download->Start(), 0);
    testsupport::waitUntil([&] { return download->GetEngine()->GetDownloadedBytes() >= kSent; }, kJobLimit);
    download->Stop();
    ASSERT_TRUE(run.watch.waitForJobEnd());

    SectionInfo section;
    ASSERT_TRUE(download->GetEngine()->GetSectionInfo(0, section));
    EXPECT_EQ(section.current, kSent) << run.watch.transcript();
    EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())).substr(0, kSent), source.substr(0, kSent));
}

namespace {

// A download of the address with unlimited tries: it must still end at the first, failed, with the reason.
void expectFailureAtTheFirstTry(const std::string& address, const std::string& reason) {
    auto download = makeDownload(address);
    download->GetOptions().dwMaxTries = -1;
    const CString before = download->GetEngine()->GetUrl(FALSE);
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait());

    EXPECT_EQ(run.watch.count(DOWNLOAD_JOB_STATE, JOB_FAILED), 1) << run.watch.transcript();
    EXPECT_TRUE(run.watch.hasLine(LINE_ERROR, reason)) << run.watch.transcript();
    EXPECT_TRUE(announcedWaits(run.watch).empty()) << run.watch.transcript();
    EXPECT_EQ(u8(GetResultText(download->GetEngine()->GetLastFailure())), reason);
    // A redirect that led nowhere leaves the address the user gave.
    EXPECT_EQ(u8(download->GetEngine()->GetUrl(FALSE)), u8(before));
}

}  // namespace

// Failures no retry mends (a redirect to an address that is refused, redirects in a circle, a secure channel the
// server refuses) end the download at the first try with their own reason, as refused certificates do.
TEST_F(EngineDownload, FailuresNoRetryMendsEndTheDownloadAtTheFirstTry) {
    {
        SCOPED_TRACE("a redirect to a local file");
        FaultServer server;
        server.route(FaultServer::Route("/r", FaultServer::Fault::Redirect).to("file:///etc/hostname"));
        expectFailureAtTheFirstTry(server.url("/r"), "Internet operation: Bad URL");
    }
    {
        SCOPED_TRACE("redirects in a circle");
        FaultServer server;
        for (const auto& [from, to] : {std::pair{"/r0", "/r1"}, {"/r1", "/r2"}, {"/r2", "/r0"}})
            server.route(FaultServer::Route(from, FaultServer::Fault::Redirect).to(to));
        expectFailureAtTheFirstTry(server.url("/r0"), "Internet operation: Too many redirects");
    }
    testsupport::TestCa ca;
    ASSERT_TRUE(plat::addTrustedCaForTesting(ca.caCert()));
    {
        SCOPED_TRACE("a server that speaks only TLS 1.0");
        testsupport::NginxOptions options;
        options.https = ca.serverCert();
        options.extraServerConfig = "ssl_protocols TLSv1;\n";
        testsupport::NginxServer nginx(options);
        nginx.writeFile("t.bin", "payload");
        expectFailureAtTheFirstTry(nginx.httpsUrl("/t.bin"), "Internet operation: Secure connection failed");
        EXPECT_TRUE(nginx.accessLog().empty());
    }
    {
        SCOPED_TRACE("a server that requires a client certificate");
        testsupport::ChildProcess server("/usr/bin/openssl",
                                         {"s_server", "-accept", "127.0.0.1:0", "-cert", ca.serverCert().cert.string(),
                                          "-key", ca.serverCert().key.string(), "-Verify", "1", "-www"});
        const std::optional<std::string> accept = server.lineStartingWith("ACCEPT ");
        ASSERT_TRUE(accept.has_value());
        const std::string port = accept->substr(accept->rfind(':') + 1);
        expectFailureAtTheFirstTry("https://127.0.0.1:" + port + "/t.bin",
                                   "Internet operation: Secure connection failed");
    }
}

// Chunks of `body` as a server sends them, `size` bytes each, with the last chunk.
std::string inChunks(const std::string& body, size_t size) {
    std::string out;
    char line[32];
    for (size_t at = 0; at < body.size(); at += size) {
        const std::string piece = body.substr(at, size);
        std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
        out += line + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Every status and every framing of a reply has its outcome: a reply the engine can read gives the file's bytes
// (its size is what the framing says, never a Content-Length that chunks override); the final ones end the
// download at the first request with their reason, whatever the tries allow; the ones a server may mend are asked
// again within the tries.
TEST_F(EngineDownload, EachStatusAndFramingEndsOrIsRetriedByItsRule) {
    struct Case {
        const char* name;
        std::string reply;   // sent as it is, then the connection closes
        std::string reason;  // empty: the download completes with `file`
        bool retried;
        std::string file;
        size_t requests = 0;  // when not the tries' count
        std::optional<std::string> wholeReply = std::nullopt;  // what a request without a range gets, when not `reply`
    };
    const std::string head10 = "Content-Length: 10\r\n\r\n";
    const std::string ten = "0123456789";
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += static_cast<char>('a' + i % 26);
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    const std::string malformed = "Malformed reply: ";
    const Case cases[] = {
        {"204 with a length", "HTTP/1.1 204 No Content\r\n" + head10, "The server sent no content", false, ""},
        {"bare 204", "HTTP/1.1 204 No Content\r\n\r\n", "The server sent no content", false, ""},
        {"100, then a bare 204", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         "The server sent no content", false, ""},
        {"205", "HTTP/1.1 205 Reset Content\r\n" + head10, "The server sent no content", false, ""},
        {"unasked 304 with a length", "HTTP/1.1 304 Not Modified\r\n" + head10, "Not modified, nothing sent", false,
         ""},
        {"100 before the file", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + head10 + ten, "", false, ten},
        {"HTTP/1.0 with no header fields: to the close", "HTTP/1.0 200 OK\r\n\r\n" + thousand, "", false, thousand},
        {"HTTP/1.1 with no length: to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + ten, "", false,
         ten},
        {"chunks override a smaller length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + chunked + "\r\n" +
         inChunks(thousand, 100), "", false, thousand},
        {"chunks override a larger length named after them", "HTTP/1.1 200 OK\r\n" + chunked +
         "Content-Length: 5000\r\n\r\n" + inChunks(thousand, 300), "", false, thousand},
        {"folded header line", "HTTP/1.1 200 OK\r\nX-Note: one\r\n  two\r\n" + head10 + ten, "", false, ten},
        {"equal Content-Lengths", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n" + head10 + ten, "", false, ten},
        {"two Content-Lengths", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n" + head10 + ten,
         malformed + "two Content-Lengths", false, ""},
        {"negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: -10\r\n\r\n" + ten,
         malformed + "bad Content-Length", false, ""},
        {"control character in a header", "HTTP/1.1 200 OK\r\nX-Note: a\x01-b\r\n" + head10 + ten,
         malformed + "control character", false, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\n" + chunked + "\r\n5\r\nhello\r\nzz\r\nhello\r\n0\r\n\r\n",
         malformed + "bad chunk size", false, ""},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", malformed + "not HTTP", false, ""},
        {"101", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", "Server reply not usable", false, ""},
        {"302 without Location", "HTTP/1.1 302 Found\r\n" + head10 + ten, "Server reply not usable", false, ""},
        {"300", "HTTP/1.1 300 Multiple Choices\r\n" + head10 + ten, "Server reply not usable", false, ""},
        // The first request asks for a range from the first byte: only an empty file cannot satisfy it. A 416
        // that names no size is checked by asking for the whole file.
        {"416 to the first request, then an empty whole file",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", "", false, "", 2,
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"416 to the first request, then the whole file", "HTTP/1.1 416 Range Not Satisfiable\r\n"
         "Content-Length: 0\r\n\r\n", "", false, ten, 2, "HTTP/1.1 200 OK\r\n" + head10 + ten},
        {"416 to every request", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n",
         "Server reply not usable", false, "", 2},
        {"416 to the first request, saying the size is 0", "HTTP/1.1 416 Range Not Satisfiable\r\n"
         "Content-Range: bytes */0\r\nContent-Type: text/html\r\nContent-Length: 10\r\n\r\n" + ten, "", false, ""},
        {"416 to the first request, naming another size", "HTTP/1.1 416 Range Not Satisfiable\r\n"
         "Content-Range: bytes */5000\r\nContent-Length: 0\r\n\r\n", "Server reply not usable", false, ""},
        {"405", "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n", "Server reply not usable", false,
         ""},
        // A part in a content coding joins no other part: the file is asked for whole and kept as it was sent.
        {"the first part in gzip", "HTTP/1.1 206 Partial Content\r\nContent-Encoding: gzip\r\n"
         "Content-Range: bytes 0-9/1000\r\n" + head10 + ten, "", false, thousand, 2,
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 1000\r\n\r\n" + thousand},
        {"gzip as a transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" +
         inChunks(ten, 5), malformed + "unknown transfer coding", false, ""},
        {"gzip as a transfer coding beside a length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"
         "Transfer-Encoding: gzip\r\n\r\n" + ten, malformed + "unknown transfer coding", false, ""},
        {"407 with no proxy set", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
         "Proxy log-in asked, no proxy set", false, ""},
        {"400", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "Server Bad Req.", false, ""},
        {"429", "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n", "Server busy", true, ""},
        {"502", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", "Server Unknown Error", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        FaultServer::Route route("/f.bin", FaultServer::Fault::Raw);
        route.withRaw(c.reply);
        if (c.wholeReply) route.withRawForWhole(*c.wholeReply);
        server.route(route);
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().dwMaxTries = c.retried ? 3 : -1;
        download->GetOptions().dwRetryDelay = 0;
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait()) << run.watch.transcript();
        EXPECT_EQ(server.requests().size(), c.requests ? c.requests : c.retried ? 3u : 1u) << run.watch.transcript();

        if (c.reason.empty()) {
            EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
            EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), c.file);
            continue;
        }
        const std::string reason = "Internet operation: " + c.reason;
        EXPECT_EQ(run.watch.count(DOWNLOAD_JOB_STATE, JOB_FAILED), 1) << run.watch.transcript();
        // The download's line, or the section's when the body broke mid-way.
        const auto lines = run.watch.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const DownloadWatch::Line& line) {
            return line.kind == LINE_ERROR && line.text.ends_with(reason);
        })) << run.watch.transcript();
        EXPECT_EQ(u8(GetResultText(download->GetEngine()->GetLastFailure())), reason);
    }
}

// A server that says when to come back is asked then, not after the download's own wait: in seconds or as a date
// (against the server's own clock). One that asks for longer than a download waits ends it at once, saying its
// status and how long it asked for.
TEST_F(EngineDownload, RetryAfterIsHonouredWithinTheLongestWait) {
    struct Case {
        const char* name;
        std::string reply;
        bool retried;       // else ended at the first request
        std::string ended;  // the row's reason of the end
    };
    const std::string empty = "Content-Length: 0\r\n\r\n";
    const Case cases[] = {
        {"503, seconds", "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 2\r\n" + empty, true, ""},
        {"429, a date two seconds after the server's", "HTTP/1.1 429 Too Many Requests\r\n"
         "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nRetry-After: Sun, 06 Nov 1994 08:49:39 GMT\r\n" + empty, true,
         ""},
        {"503, longer than a download waits", "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 100000\r\n" + empty,
         false, "Server busy for 27 h 47 min (503)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Raw).withRaw(c.reply));
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().dwMaxTries = 2;
        // The download's own wait, far longer than the server's.
        download->GetOptions().dwRetryDelay = 30000;
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait()) << run.watch.transcript();
        EXPECT_EQ(server.requests().size(), c.retried ? 2u : 1u) << run.watch.transcript();
        if (!c.retried) {
            EXPECT_EQ(u8(GetFailureReason(download->GetFailure())), c.ended);
            EXPECT_TRUE(run.watch.hasLine(LINE_ERROR, c.ended + " (100000 s): 503 Service Unavailable"))
                << run.watch.transcript();
            continue;
        }
        std::vector<std::chrono::steady_clock::time_point> tries;
        for (const auto& line : run.watch.lines())
            if (line.text == "Execute Download") tries.push_back(line.when);
        ASSERT_EQ(tries.size(), 2u) << run.watch.transcript();
        EXPECT_GE(tries[1] - tries[0], std::chrono::milliseconds(1900)) << run.watch.transcript();
        EXPECT_LT(tries[1] - tries[0], std::chrono::seconds(20)) << run.watch.transcript();
    }
}

// A split whose connection never gets an answer holds nothing up: the sections that transfer go on, and once the
// file is complete the job ends without waiting out that open's time-out.
TEST_F(EngineDownload, ASplitThatGetsNoAnswerHoldsNoSectionAndNotTheEnd) {
    const std::string source = numberedBytes(1024 * 1024, 53);
    FaultServer server;
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Trickle)
                     .withBody(source)
                     .inChunksOf(16 * 1024)
                     .every(50ms)
                     .honouringRanges()
                     .answeringConnectionsOnly(2));
    auto download = makeDownload(server.url("/f.bin"));
    download->GetOptions().nMaxSections = 3;
    // Longer than the run may take: only an open that is let go ends in time.
    download->GetOptions().dwTimeOut = 2 * static_cast<DWORD>(kJobLimit.count());
    DownloadRun run(*download);
    ASSERT_TRUE(run.startAndWait()) << run.watch.transcript();

    EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
    EXPECT_GE(server.requests().size(), 3u) << run.watch.transcript();
    EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
}

// Sections that end before the server's transfer does end it with ABOR; however the server's replies to that fall
// (the transfer cut, already complete, or not yet begun, or no reply at all), no section waits for a reply that
// never comes, and no section waits before a retry: the job ends within a second of the file's last byte, though
// a retry would wait the user's 5 s and a server's silence the 5 s an FTP connection gives an ABOR's replies.
TEST_F(EngineDownload, FourSectionFtpDownloadsBackToBackNeverStall) {
    struct Case {
        const char* name;
        bool answersAbort;
        // With all four sections held until they transfer together, 24 MiB is more than their sockets hold:
        // every section but the last ends its server's transfer early, with ABOR.
        size_t size;
        int heldUntilRunning;
        int runs;
    };
    const Case cases[] = {{"a server that answers ABOR", true, 4 * 1024 * 1024, 0, 10},
                          {"a server that never answers ABOR", false, 24 * 1024 * 1024, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FtpServer::Options options;
        options.answersAbort = c.answersAbort;
        testsupport::FtpServer ftp(options);
        if (!ftp.running() && ftp.missingTools()) GTEST_SKIP() << ftp.error();
        ASSERT_TRUE(ftp.running()) << ftp.error();
        const std::string source = numberedBytes(c.size, 31);
        ftp.writeFile("run.bin", source);
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(run);
            auto download = makeDownload("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/run.bin");
            download->GetSource().dwFtpFlags |= kFtpPassive;
            download->GetOptions().nMaxSections = 4;
            // A reply that never comes would now hold its section past the job's own limit: a stall fails the
            // wait.
            download->GetOptions().dwTimeOut = 2 * static_cast<DWORD>(kJobLimit.count());
            download->GetOptions().dwRetryDelay = 5000;
            DownloadRun watched(*download, c.heldUntilRunning);
            ASSERT_TRUE(watched.startAndWait()) << watched.watch.transcript() << ftp.log();
            const auto ended = std::chrono::steady_clock::now();
            EXPECT_EQ(download->GetFlags(), kJobComplete) << watched.watch.transcript();
            EXPECT_EQ(sha256(readFile(hostPathOf(download->GetLocalPath()))), sha256(source));
            EXPECT_EQ(watched.watch.countCode(SECTION_RETRY_WAIT), 0) << watched.watch.transcript() << ftp.log();
            ASSERT_TRUE(watched.allArrived().has_value()) << watched.watch.transcript();
            EXPECT_LT(ended - *watched.allArrived(), 1s) << watched.watch.transcript() << ftp.log();
        }
    }
}

namespace {

// Small files, fetched one download after another; each must arrive whole without a failed try.
void downloadEachInTurn(const std::vector<std::string>& addresses, const std::vector<std::string>& sources) {
    for (size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        auto download = makeDownload(addresses[i]);
        DownloadRun run(*download);
        ASSERT_TRUE(run.startAndWait());
        EXPECT_EQ(download->GetFlags(), kJobComplete) << run.watch.transcript();
        EXPECT_EQ(run.watch.countCode(SECTION_ERROR) + run.watch.countCode(FIRST_OPEN_FAILED), 0)
            << run.watch.transcript();
        EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), sources[i]);
    }
}

}  // namespace

TEST_F(EngineDownload, DownloadsOneAfterAnotherReuseTheConnectionTheLastOneLeftOpen) {
    testsupport::NginxServer nginx;
    std::vector<std::string> addresses, sources;
    for (uint32_t i = 0; i < 5; ++i) {
        sources.push_back(numberedBytes(10000, i + 1));
        nginx.writeFile("f" + std::to_string(i) + ".bin", sources.back());
        addresses.push_back(nginx.url("/f" + std::to_string(i) + ".bin"));
    }
    downloadEachInTurn(addresses, sources);
    const auto log = nginx.waitForAccessLog(addresses.size());
    ASSERT_EQ(log.size(), addresses.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].connection, log[0].connection) << log[i].requestLine;
        EXPECT_EQ(log[i].requestOnConnection, i + 1) << log[i].requestLine;
    }
}

TEST_F(EngineDownload, AServerThatHangsUpOnItsKeptConnectionsStillGivesEveryFileAtTheFirstTry) {
    FaultServer server;
    std::vector<std::string> addresses, sources;
    for (uint32_t i = 0; i < 5; ++i) {
        sources.push_back(numberedBytes(10000, i + 1));
        const std::string path = "/f" + std::to_string(i);
        // Reusable by its head (HTTP/1.1, a length, no "Connection: close"), yet closed after each answer.
        server.route(FaultServer::Route(path, FaultServer::Fault::Raw)
                         .withRaw("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + sources.back()));
        addresses.push_back(server.url(path));
    }
    downloadEachInTurn(addresses, sources);
    EXPECT_EQ(server.requests().size(), addresses.size());
    EXPECT_EQ(server.connectionCount(), addresses.size());
}
