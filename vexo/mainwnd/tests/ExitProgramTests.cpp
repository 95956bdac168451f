// The program `vexo` ended from outside while a download runs, by each road another program, the system or the
// terminal has: it stops the download, saves the list and ends cleanly, as Exit does, without waiting out the
// download.
#include "DownloadingVexo.h"

#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"

#include <csignal>

namespace {

using vexotest::platctl;

constexpr UINT kClose = 0x0010;
// The download runs for a minute; the exit gives its threads half that before it frees what they use.
constexpr int kCleanExitMs = 20000;

class EndedVexo : public vexotest::DownloadingVexo {};

}  // namespace

TEST_F(EndedVexo, EachRoadFromOutsideStopsTheDownloadsSavesTheListAndEndsCleanly) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    struct Road {
        const char* name;
        const char* file;
        std::function<void(testsupport::ChildProcess&, const std::string& window)> end;
    };
    const Road roads[] = {
        {"a close from another program", "running-1.bin",
         [](testsupport::ChildProcess&, const std::string& window) {
             EXPECT_EQ(platctl({"post", window, std::to_string(kClose), "0", "0"}).exitCode, 0);
         }},
        {"the system's SIGTERM", "running-2.bin",
         [](testsupport::ChildProcess& vexo, const std::string&) { vexo.kill(SIGTERM); }},
        {"the terminal's interrupt, SIGINT", "running-3.bin",
         [](testsupport::ChildProcess& vexo, const std::string&) { vexo.kill(SIGINT); }},
        {"the terminal's hang-up, SIGHUP", "running-4.bin",
         [](testsupport::ChildProcess& vexo, const std::string&) { vexo.kill(SIGHUP); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        nginx.writeFile(std::string("slow/") + road.file, testsupport::numberedBytes(6000000, 3));
        const std::string address = nginx.url(std::string("/slow/") + road.file);
        std::string window;
        auto vexo = start(window);
        ASSERT_FALSE(window.empty()) << "no Vexo window";
        addThroughTheDialog(address);
        ULONGLONG before = 0;
        ASSERT_TRUE(waitFor([&] {
            const auto progress = saved(address);
            before = progress ? progress->bytes : 0;
            return before > 0;
        })) << "the download's progress is not saved";

        road.end(*vexo, window);
        ASSERT_EQ(vexo->wait(kCleanExitMs), 0) << "no clean end in time";
        const auto kept = saved(address);
        ASSERT_TRUE(kept.has_value()) << "the download is not in the saved list";
        EXPECT_FALSE(kept->complete);
        EXPECT_GE(kept->bytes, before) << "the list saved at the end has less than an earlier save";
    }
}
