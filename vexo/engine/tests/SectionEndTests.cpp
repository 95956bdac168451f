// Whole downloads where a section's connection ends early or late: the last section stalled while every other
// has finished, and the first connection's request, opened before the file's size was known.
#include "DownloadHarness.h"

#include "testsupport/FaultServer.h"
#include "testsupport/FtpServer.h"
#include "testsupport/TempDeviceRoot.h"

#include "plat/WinInet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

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

// The start of a request's "Range: bytes=a-b", or 0 without one.
uint64_t rangeStart(const FaultServer::Request& request) {
    const std::string range = request.header("range");
    return range.empty() ? 0 : std::stoull(range.substr(range.find('=') + 1));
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

        // Only the first request starts before the stall; exactly one starts at it: the fresh connection.
        std::vector<uint64_t> starts;
        if (c.name == std::string("http")) {
            for (const auto& request : http.requests()) starts.push_back(rangeStart(request));
        } else {
            starts = transferStarts(ftp.log());
        }
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(std::count(starts.begin(), starts.end(), uint64_t{kStall}), 1) << watch.transcript();
        for (size_t i = 0; i < starts.size(); ++i) {
            if (starts[i] == 0) continue;
            EXPECT_GE(starts[i], kStall) << i << "\n" << watch.transcript();
        }
        EXPECT_LE(std::count(starts.begin(), starts.end(), uint64_t{0}), 1);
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
