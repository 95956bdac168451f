// The list and the disk after a kill at any moment of a user's change to a download's file: Delete with the file,
// killed at seeded moments after it began. After the next start every listed download that has bytes names a file
// that exists.
#include "testsupport/ChildProcess.h"
#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMomentsPerAction = 4;
constexpr int kLatestKillMs = 300;
constexpr int kLineWaitMs = 30000;

// One download of the list as a start reads it.
struct Listed {
    unsigned long long bytes = 0;
    bool complete = false;
    std::string path;  // device path
};

fs::path hostPath(const fs::path& root, std::string devicePath) {
    std::replace(devicePath.begin(), devicePath.end(), '\\', '/');
    return root / fs::path(devicePath).relative_path();
}

fs::path child() { return testsupport::testBinaryDir() / "vexo_manager_disk_child"; }

// A run of the child to its end; its listed downloads.
std::vector<Listed> runToEnd(const fs::path& root, const std::vector<std::string>& args) {
    std::vector<std::string> all{root.string()};
    all.insert(all.end(), args.begin(), args.end());
    const testsupport::ProgramRun run = testsupport::runToEnd(child(), all, kLineWaitMs);
    EXPECT_EQ(run.exitCode, 0) << args.front();
    std::vector<Listed> listed;
    for (const std::string& line : run.lines) {
        std::istringstream words(line);
        std::string word;
        Listed download;
        if (!(words >> word) || word != "listed") continue;
        words >> download.bytes >> download.complete >> std::ws;
        std::getline(words, download.path);
        listed.push_back(download);
    }
    return listed;
}

struct Action {
    const char* step;
    const char* prepared;  // "finished" or "unfinished"
};

TEST(DiskKill, EveryListedFileExistsAfterAKillAtAnyMoment) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("file.zip", testsupport::numberedBytes(150000, 1));
    nginx.writeFile("slow/part.zip", testsupport::numberedBytes(3000000, 2));

    const Action actions[] = {
        {"delete", "finished"},
        {"delete", "unfinished"},
    };
    std::mt19937 random(39);
    std::uniform_int_distribution<int> moment(1, kLatestKillMs);
    for (const Action& action : actions) {
        for (int m = 0; m < kMomentsPerAction; ++m) {
            const int killAfterMs = m == 0 ? 0 : moment(random);
            SCOPED_TRACE(std::string(action.step) + " of the " + action.prepared + " download, killed after " +
                         std::to_string(killAfterMs) + " ms");
            testsupport::TempDeviceRoot root;
            const bool finished = std::string(action.prepared) == "finished";
            const std::string address = finished ? nginx.url("/file.zip") : nginx.url("/slow/part.zip");
            runToEnd(root.device(), {action.prepared, address});

            testsupport::ChildProcess acting(child(), {root.device().string(), action.step});
            ASSERT_TRUE(acting.lineStartingWith("acting", kLineWaitMs)) << "the child never acted";
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));  // the moment of the kill
            acting.kill(SIGKILL);
            acting.wait();

            const std::vector<Listed> listed = runToEnd(root.device(), {"check"});
            for (const Listed& download : listed) {
                const fs::path file = hostPath(root.device(), download.path);
                if (download.complete || download.bytes > 0)
                    EXPECT_TRUE(fs::exists(file)) << download.path << " is listed with its bytes and does not exist";
            }
        }
    }
}

}  // namespace
