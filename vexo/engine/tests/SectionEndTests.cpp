// Whole downloads where a section's connection ends early or late: the last section stalled while every other
// has finished, and the first connection's request, opened before the file's size was known.
#include "DownloadEngine.h"
#include "DownloadHarness.h"
#include "Settings.h"

#include "testsupport/FaultServer.h"
#include "testsupport/FtpServer.h"
#include "testsupport/TempDeviceRoot.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <utility>

using namespace enginetest;
using testsupport::FaultServer;

namespace {

class SectionEnd : public ::testing::Test {
protected:
    void TearDown() override { plat::resetInternetStateForTesting(); }

    testsupport::TempDeviceRoot m_root;
};

// The offset each transfer the FTP server began started at: the last REST before its RETR (a probe's REST is
// followed by another), 0 without one.
std::vector<uint64_t> transferStarts(const std::string& log) {
    std::vector<uint64_t> starts;
    uint64_t restart = 0;
    const std::regex command(R"((<- REST (\d+))|<- RETR )");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), command); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            restart = std::stoull((*it)[2].str());
        } else {
            starts.push_back(restart);
            restart = 0;
        }
    }
    return starts;
}

// The first and last byte of a request's "Range: bytes=a-b" ("a-": the last is UINT64_MAX); 0 to UINT64_MAX
// without one.
std::pair<uint64_t, uint64_t> rangeOf(const FaultServer::Request& request) {
    const std::string range = request.header("range");
    if (range.empty()) return {0, UINT64_MAX};
    const size_t equals = range.find('=');
    const size_t dash = range.find('-', equals);
    const uint64_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : UINT64_MAX;
    return {std::stoull(range.substr(equals + 1)), last};
}

}  // namespace

// The connection of the first section stalls at a fixed offset, where a request starting at that offset is
// served whole. The other sections finish; the stalled one is then the only thing the download waits for, and it
// gets a fresh connection from the byte it holds within seconds, instead of after the read time-out and a retry
// wait. Nothing before the stall is fetched again.
TEST_F(SectionEnd, AStalledLastSectionReconnectsFromItsByteWithinSeconds) {
    constexpr size_t kSize = 2 * 1024 * 1024;
    constexpr size_t kStall = 300000;
    constexpr DWORD kReadTimeOutMs = 60000;
    const std::string source = numberedBytes(kSize, 61);

    FaultServer http;
    http.route(FaultServer::Route("/f.bin", FaultServer::Fault::StallAt).withBody(source).after(kStall).honouringRanges());
    testsupport::FtpServer::Options ftpOptions;
    ftpOptions.stallAt = kStall;
    testsupport::FtpServer ftp(ftpOptions);
    if (ftp.running()) ftp.writeFile("f.bin", source);

    struct Case {
        const char* name;
        std::string address;
    };
    const Case cases[] = {
        {"http", http.url("/f.bin")},
        {"ftp", "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == std::string("ftp") && !ftp.running()) {
            ASSERT_TRUE(ftp.missingTools()) << ftp.error();
            continue;
        }
        auto download = makeDownload(c.address);
        download->GetOptions().nMaxSections = 4;
        download->GetOptions().dwTimeOut = kReadTimeOutMs;
        download->GetOptions().dwRetryDelay = 5000;
        DownloadWatch watch;
        watch.attach(*download);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
        EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
        EXPECT_LT(took, std::chrono::milliseconds(kReadTimeOutMs / 4)) << watch.transcript();
        EXPECT_EQ(watch.countCode(SECTION_RETRY_WAIT), 0) << watch.transcript();

        // Exactly one request starts at the stall: the fresh connection. No byte before it is asked for twice:
        // over FTP only the first transfer starts before it, over HTTP the first section's requests follow one
        // another.
        std::vector<std::pair<uint64_t, uint64_t>> asked;
        if (c.name == std::string("http")) {
            for (const auto& request : http.requests()) asked.push_back(rangeOf(request));
        } else {
            for (const uint64_t start : transferStarts(ftp.log())) asked.emplace_back(start, UINT64_MAX);
        }
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [&](const auto& range) { return range.first == kStall; }),
                  1)
            << watch.transcript();
        std::vector<std::pair<uint64_t, uint64_t>> beforeStall;
        for (const auto& [first, last] : asked)
            if (first < kStall) beforeStall.emplace_back(first, std::min<uint64_t>(last, kStall - 1));
        std::sort(beforeStall.begin(), beforeStall.end());
        for (size_t i = 1; i < beforeStall.size(); ++i)
            EXPECT_GT(beforeStall[i].first, beforeStall[i - 1].second) << i << "\n" << watch.transcript();
        download->SetMessageCallback(nullptr, nullptr);
        download->SetEventCallback(nullptr, nullptr);
    }
}

// A split opens while the section it cuts gets to the cut: the server holds the split's reply until the section
// either waits at the cut or asks for bytes past it (which the split's connection has already asked for). The
// section waits; the split then takes the bytes after the cut, or gives them back when its open fails or never
// gets an answer, and the server sends every byte of the file once. The section waits for as long as the test
// wants: the split's open is over when the test says so, not when a clock runs out. Requests are told apart by
// their ranges: an idle connection goes to whichever request to the server comes next, so the split may well ask
// on the first section's connection.
TEST_F(SectionEnd, ASectionAtTheCutOfAnOpeningSplitWaitsForIt) {
    constexpr uint64_t kSize = 1024 * 1024;
    const std::string source = numberedBytes(kSize, 73);
    enum SplitReply { kOpens, kFails, kNever };
    struct Case {
        const char* name;
        SplitReply reply;  // to the split's request, once the section waits at the cut
    };
    const Case cases[] = {
        {"the split opens", kOpens}, {"the split's open fails", kFails}, {"the split gets no answer", kNever}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Stage {
            std::mutex lock;  // guards everything below
            std::condition_variable changed;
            bool splitAsked = false;
            uint64_t splitStart = UINT64_MAX;
            uint64_t firstNext = 0;  // where the first section's next request starts
            bool released = false;
            bool reachedIntoSplit = false;  // the first connection asked for the split's bytes while it was held
            bool over = false;
            std::vector<std::pair<uint64_t, uint64_t>> served;  // first and last byte of each part sent
        } stage;
        FaultServer server;
        // Lets every held request go before the server waits for its threads.
        struct Release {
            Stage& stage;
            ~Release() {
                std::lock_guard hold(stage.lock);
                stage.over = true;
                stage.changed.notify_all();
            }
        } release{stage};
        server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                         .answeredBy([&](const FaultServer::Request& request, size_t) -> std::string {
                             const auto [first, last] = rangeOf(request);
                             std::unique_lock hold(stage.lock);
                             const bool firstSection = first == stage.firstNext;
                             if (firstSection) stage.firstNext = std::min<uint64_t>(last, kSize - 1) + 1;
                             if (!firstSection && !stage.splitAsked) {
                                 stage.splitAsked = true;
                                 stage.splitStart = first;
                                 stage.changed.notify_all();
                                 stage.changed.wait(hold, [&] { return stage.released || stage.over; });
                                 if (c.reply == kNever) return std::string();
                                 if (c.reply == kFails)
                                     return "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n";
                             } else if (firstSection && first > 0) {
                                 // The first section's later requests run while the split opens.
                                 stage.changed.wait(hold, [&] { return stage.splitAsked || stage.over; });
                                 if (last >= stage.splitStart && !stage.released) {
                                     stage.reachedIntoSplit = true;
                                     stage.released = true;
                                     stage.changed.notify_all();
                                 }
                             }
                             stage.served.emplace_back(first, std::min<uint64_t>(last, kSize - 1));
                             hold.unlock();
                             return replyForRange(source, request.header("range"), "Accept-Ranges: bytes\r\n");
                         }));
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().nMaxSections = 2;
        // Only the section's patience ends an open that gets no answer.
        download->GetOptions().dwTimeOut = 600000;
        download->GetEngine()->SetSplitOpenPatience(INFINITE);
        DownloadWatch watch;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        // Once the first section waits at the cut (or has asked past it), the split's reply goes, or, when it
        // never gets one, the section's patience runs out.
        bool waited = false;
        const bool released = testsupport::waitUntil([&] {
            SectionInfo first;
            waited = download->GetEngine()->GetSectionInfo(0, first) && first.waitsAtCut;
            if (waited && c.reply == kNever) download->GetEngine()->SetSplitOpenPatience(0);
            std::lock_guard hold(stage.lock);
            if (waited && c.reply != kNever) {
                stage.released = true;
                stage.changed.notify_all();
            }
            return waited || stage.released;
        });
        ASSERT_TRUE(released) << watch.transcript();
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();

        EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
        EXPECT_TRUE(readFile(hostPathOf(download->GetLocalPath())) == source);
        std::lock_guard hold(stage.lock);
        EXPECT_TRUE(waited) << watch.transcript();
        // Past the cut only once the split's open was ended.
        EXPECT_EQ(stage.reachedIntoSplit, c.reply == kNever);
        std::vector<std::pair<uint64_t, uint64_t>> parts = stage.served;
        std::sort(parts.begin(), parts.end());
        uint64_t next = 0;
        for (const auto& [first, last] : parts) {
            EXPECT_EQ(first, next) << "bytes sent twice or never";
            next = last + 1;
        }
        EXPECT_EQ(next, kSize);
        download->SetMessageCallback(nullptr, nullptr);
        download->SetEventCallback(nullptr, nullptr);
    }
}

// A section asked for while another reconnects is declined, as any add that cannot be made now: the download's
// log tells no failure of it, and the download completes.
TEST_F(SectionEnd, AnAddDeclinedWhileASectionReconnectsIsNoFailure) {
    const std::string source = numberedBytes(1024 * 1024, 67);
    FaultServer server;
    server.route(FaultServer::Route("/f.bin", FaultServer::Fault::ResetAfter).withBody(source).after(200000));
    auto download = makeDownload(server.url("/f.bin"));
    download->GetOptions().nMaxSections = 1;
    download->GetOptions().dwRetryDelay = 2000;
    DownloadWatch watch;
    watch.attach(*download);
    std::atomic<bool> asked{false};
    watch.setAnswer([&](DWORD code, DWORD_PTR) {
        // The section waits for its next try: the reconnection is under way for the whole wait.
        if (code == SECTION_RETRY_WAIT && !asked.exchange(true)) {
            server.route(FaultServer::Route("/f.bin").withBody(source).honouringRanges());
            EXPECT_EQ(download->RequestSection(), 0);
        }
        return 1;
    });
    ASSERT_EQ(download->Start(), 0);
    ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();

    EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
    EXPECT_EQ(readFile(hostPathOf(download->GetLocalPath())), source);
    EXPECT_TRUE(asked);
    EXPECT_GE(watch.countLines("New Section"), 1) << watch.transcript();
    EXPECT_EQ(watch.countLines("Internet operation: Unknown Error"), 0) << watch.transcript();
    download->SetMessageCallback(nullptr, nullptr);
    download->SetEventCallback(nullptr, nullptr);
}

// The server sends the file's bytes and no more, however the download is cut into sections: the first request is
// bounded before the size is known, and no split cuts into bytes a request has asked for. A reply that carries
// less than was asked, or a connection the server closes after each reply, is gone on from without a failed try.
TEST_F(SectionEnd, TheServerSendsNoMoreThanTheFile) {
    constexpr size_t kSize = 3 * 1024 * 1024;
    const std::string source = numberedBytes(kSize, 71);
    using Route = FaultServer::Route;
    using Fault = FaultServer::Fault;
    struct Case {
        const char* name;
        Route route;
        LONG sections;
        size_t extra;         // bytes the server may send beyond the file
        bool split;           // the download has more than one section at its end
        bool fewConnections;  // about one connection a section
        // A server without ranges: its log says why the download keeps to one section.
        bool noRanges = false;
    };
    // Slow enough per connection that the download is cut into its sections while requests run.
    const auto trickle = [&] { return Route("/f.bin", Fault::Trickle).withBody(source).inChunksOf(32 * 1024); };
    const Case cases[] = {
        {"one section", trickle().honouringRanges(), 1, 0, false, true},
        {"four sections", trickle().honouringRanges(), 4, 0, true, true},
        {"eight sections", trickle().honouringRanges(), 8, 0, true, true},
        // Sections end at different times, and the ones that end first split those still running.
        {"eight sections from a slower server", trickle().honouringRanges().inChunksOf(8 * 1024), 8, 0, true, true},
        {"a server that ignores ranges", trickle(), 4, 0, false, true, true},
        {"replies shorter than asked", trickle().honouringRanges().rangesOfAtMost(40000), 4, 0, true, true},
        {"a server that closes after each reply", trickle().honouringRanges().closingAfterEachReply(), 4, 0, true,
         false},
        // Its first range, which names no size, is asked for again whole.
        {"ranges that name no size", trickle().honouringRanges().withoutSizeInRanges(), 4,
         CDownloadEngine::kFirstRequestBytes, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultServer server;
        server.route(c.route);
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().nMaxSections = c.sections;
        DownloadWatch watch;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();

        EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
        EXPECT_TRUE(readFile(hostPathOf(download->GetLocalPath())) == source);
        EXPECT_GE(server.bodyBytesSent(), kSize);
        EXPECT_LE(server.bodyBytesSent(), kSize + c.extra) << watch.transcript();
        EXPECT_EQ(download->GetEngine()->GetSectionCount() > 1, c.split) << watch.transcript();
        EXPECT_EQ(watch.countCode(SECTION_ERROR) + watch.countCode(SECTION_CONNECT_FAILED), 0) << watch.transcript();
        EXPECT_EQ(watch.countCode(SECTION_RETRY_WAIT), 0) << watch.transcript();
        const auto lines = watch.lines();
        for (const auto& line : lines) {
            if (line.kind != LINE_ERROR) continue;
            EXPECT_TRUE(c.noRanges && line.text == "Internet operation: Range not available") << watch.transcript();
        }
        if (c.fewConnections)
            EXPECT_LE(server.connectionCount(), static_cast<uint64_t>(c.sections) + 2) << watch.transcript();
        download->SetMessageCallback(nullptr, nullptr);
        download->SetEventCallback(nullptr, nullptr);
    }
}

// Reads land whole wherever they land, the section's write buffer or, without one (no cache: every read goes
// straight to the file), the room of the thread that reads: a first reply of a few bytes and later ones of whole
// reads, a tail longer than a whole read, and sections reading at once on their threads.
TEST_F(SectionEnd, EveryReadLandsWholeWithOrWithoutAWriteBuffer) {
    struct Case {
        const char* name;
        size_t firstReply;  // the first request's reply carries this many bytes; 0: what it asked for
        DWORD cache;
        size_t size;
        LONG sections;
    };
    const size_t tail = 1000 + 65536 + 99;  // after a first reply of 1000, one read of more than 64 KiB takes the rest
    const Case cases[] = {
        {"a first reply of one byte", 1, 0, 300 * 1024, 1},
        {"a first reply of 1000 bytes", 1000, 0, 300 * 1024, 1},
        {"a first reply of a page", 4096, 0, 300 * 1024, 1},
        {"a first reply of 1000 bytes, with a buffer", 1000, 1048576, 300 * 1024, 1},
        {"a tail longer than a read", 1000, 0, tail, 1},
        {"a tail longer than a read, with a buffer", 1000, 1048576, tail, 1},
        {"four sections at once", 0, 0, 3 * 1024 * 1024, 4},
    };
    const DWORD savedCache = g_Settings.General.Cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Settings.General.Cache = c.cache;
        const std::string source = numberedBytes(c.size, 23);
        FaultServer server;
        if (c.sections > 1) {
            // Slow enough per connection that the sections read at the same time.
            server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Trickle)
                             .withBody(source)
                             .inChunksOf(32 * 1024)
                             .honouringRanges());
        } else {
            server.route(FaultServer::Route("/f.bin", FaultServer::Fault::Handler)
                             .answeredBy([&](const FaultServer::Request& request, size_t hit) {
                                 const std::string range = hit == 0 && c.firstReply
                                                               ? "bytes=0-" + std::to_string(c.firstReply - 1)
                                                               : request.header("range");
                                 return replyForRange(source, range, "Accept-Ranges: bytes\r\n");
                             }));
        }
        DownloadWatch watch;
        auto download = makeDownload(server.url("/f.bin"));
        download->GetOptions().nMaxSections = c.sections;
        watch.attach(*download);
        ASSERT_EQ(download->Start(), 0);
        ASSERT_TRUE(watch.waitForJobEnd()) << watch.transcript();
        EXPECT_EQ(download->GetFlags(), kJobComplete) << watch.transcript();
        EXPECT_TRUE(readFile(hostPathOf(download->GetLocalPath())) == source);
        EXPECT_EQ(download->GetEngine()->GetSectionCount() > 1, c.sections > 1) << watch.transcript();
        download->SetMessageCallback(nullptr, nullptr);
        download->SetEventCallback(nullptr, nullptr);
    }
    g_Settings.General.Cache = savedCache;
}
