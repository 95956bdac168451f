// The program `vexo` killed with SIGKILL in the middle of its work, then started again: its list on disk, read as
// the next start reads it, holds every download the user added, a finished one is never asked for again, and a
// running one resumes where it was and ends byte for byte.
#include "DownloadingVexo.h"

#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"

#include <csignal>

namespace {

using testsupport::numberedBytes;

namespace fs = std::filesystem;
using vexotest::platctl;
using vexotest::readFile;

constexpr int kExitCommand = 32784;

class KilledVexo : public vexotest::DownloadingVexo {};

TEST_F(KilledVexo, KeepsEveryDownloadFetchesNoFinishedFileAgainAndResumesTheRunningOne) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    const std::string done = numberedBytes(200000, 1);
    const std::string running = numberedBytes(6000000, 2);
    nginx.writeFile("done.bin", done);
    nginx.writeFile("slow/running.bin", running);
    const std::string doneAddress = nginx.url("/done.bin");
    const std::string runningAddress = nginx.url("/slow/running.bin");

    std::string window;
    auto vexo = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window";
    addThroughTheDialog(doneAddress);
    ASSERT_TRUE(waitFor([&] { return saved(doneAddress) && saved(doneAddress)->complete; }))
        << "the finished download is not saved finished";
    addThroughTheDialog(runningAddress);
    ASSERT_TRUE(waitFor([&] { return saved(runningAddress) && saved(runningAddress)->bytes > 0; }))
        << "the running download's progress is not saved";
    vexo->kill(SIGKILL);
    vexo->wait();
    const double killedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_FALSE(saved(runningAddress)->complete) << "the download ended before the kill: nothing to resume";

    auto again = start(window);
    ASSERT_FALSE(window.empty()) << "no Vexo window after the kill";
    ASSERT_TRUE(saved(doneAddress).has_value());
    ASSERT_TRUE(waitFor([&] { return saved(runningAddress) && saved(runningAddress)->complete; }))
        << "the running download did not end after the restart";
    ASSERT_EQ(platctl({"command", window, std::to_string(kExitCommand)}).exitCode, 0);
    EXPECT_EQ(again->wait(30000), 0);

    EXPECT_TRUE(readFile(downloaded("done.bin")) == done) << "done.bin differs";
    EXPECT_TRUE(readFile(downloaded("running.bin")) == running) << "running.bin differs";
    int doneFetches = 0;
    int resumedRequests = 0;
    for (const auto& entry : nginx.accessLog()) {
        if (entry.requestLine.find(" /done.bin ") != std::string::npos) ++doneFetches;
        if (entry.requestLine.find(" /slow/running.bin ") == std::string::npos) continue;
        if (entry.endSeconds - entry.durationSeconds < killedAt) continue;
        ++resumedRequests;
        EXPECT_TRUE(entry.range.rfind("bytes=", 0) == 0 && entry.range.rfind("bytes=0-", 0) != 0)
            << "after the restart the running download asked for " << (entry.range.empty() ? "the whole file" : entry.range);
    }
    EXPECT_EQ(doneFetches, 1) << "the finished file was asked for again";
    EXPECT_GT(resumedRequests, 0);
}

}  // namespace
