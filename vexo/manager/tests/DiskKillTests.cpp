// The list and the disk after a kill at any moment of a user's change to a download's file: a rename, a move to
// another group's folder, Change Folder and Delete with the file, each killed at seeded moments after it began.
// After the next start every listed download that has bytes names a file that exists, and no file a move left is
// unlisted.
#include "DiskChildRun.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace disk_child;

constexpr int kMomentsPerAction = 4;
constexpr int kLatestKillMs = 300;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A run to its end that must succeed; its listed downloads.
std::vector<Listed> runToEnd(const fs::path& root, const std::vector<std::string>& args) {
    const ChildRun ran = run(root, args);
    EXPECT_EQ(ran.exitCode, 0) << args.front();
    return ran.listed;
}

// The files below the download folders, as lower-case host paths.
std::set<std::string> filesOnDisk(const fs::path& root) {
    std::set<std::string> files;
    for (const char* folder : {"Downloads", "Elsewhere"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
            if (entry.is_regular_file()) files.insert(lower(entry.path().string()));
    }
    return files;
}

struct Action {
    const char* step;
    const char* prepared;  // "finished" or "unfinished"
    bool movesTheFile;     // every file left must be listed
};

TEST(DiskKill, EveryListedFileExistsAndNoMovedFileIsUnlistedAfterAKillAtAnyMoment) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("file.zip", testsupport::numberedBytes(150000, 1));
    nginx.writeFile("slow/part.zip", testsupport::numberedBytes(3000000, 2));

    const Action actions[] = {
        {"rename", "finished", true},
        {"group", "finished", true},
        {"folder", "finished", true},
        {"delete", "finished", false},
        {"delete", "unfinished", false},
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

            testsupport::ChildProcess acting(program(), {root.device().string(), action.step});
            ASSERT_TRUE(acting.lineStartingWith("acting", kLineWaitMs)) << "the child never acted";
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));  // the moment of the kill
            acting.kill(SIGKILL);
            acting.wait();

            const std::vector<Listed> listed = runToEnd(root.device(), {"check"});
            std::set<std::string> listedFiles;
            for (const Listed& download : listed) {
                const fs::path file = hostPath(root.device(), download.path);
                listedFiles.insert(lower(file.string()));
                if (download.complete || download.bytes > 0)
                    EXPECT_TRUE(fs::exists(file)) << download.path << " is listed with its bytes and does not exist";
            }
            if (!action.movesTheFile) continue;
            for (const std::string& file : filesOnDisk(root.device()))
                EXPECT_TRUE(listedFiles.count(file)) << file << " is on disk and listed nowhere";
        }
    }
}

// Killed the moment its log says "Download Complete": the file is closed and whole, and the next start must never
// fetch it again.
TEST(DiskKill, ADownloadKilledAsItCompletesIsListedComplete) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxServer nginx;
    const std::string bytes = testsupport::numberedBytes(150000, 3);
    nginx.writeFile("whole.bin", bytes);
    testsupport::TempDeviceRoot root;

    testsupport::ChildProcess killed(program(), {root.device().string(), "killed", nginx.url("/whole.bin")});
    ASSERT_EQ(killed.wait(kLineWaitMs), -SIGKILL) << "the child did not reach the completion";

    const std::vector<Listed> listed = runToEnd(root.device(), {"check"});
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].complete) << "listed with " << listed[0].bytes << " bytes: the next start fetches it again";
    std::ifstream in(hostPath(root.device(), listed[0].path), std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == bytes);
}

// Killed the moment a job is let start, before it touches its file: whether the start was written first or the list
// on disk held the download so already, the next start finds it listed, not complete, and claiming no byte its file
// lacks (a restart from the first byte has deleted the file).
TEST(DiskKill, ADownloadKilledAsItsJobStartsIsListedIncompleteWithTheBytesItsFileHolds) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.extraServerConfig = "location /slow/ { limit_rate 100k; }";
    testsupport::NginxServer nginx(options);
    nginx.writeFile("file.zip", testsupport::numberedBytes(150000, 4));
    nginx.writeFile("slow/part.zip", testsupport::numberedBytes(3000000, 5));
    struct Case {
        const char* prepared;  // "queued", "unfinished" or "finished"
        const char* start;     // "startkilled" or "restartkilled"
    };
    const Case cases[] = {
        {"queued", "startkilled"},
        {"unfinished", "startkilled"},
        {"unfinished", "restartkilled"},
        {"finished", "restartkilled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " after " + c.prepared);
        testsupport::TempDeviceRoot root;
        const std::string address =
            std::string(c.prepared) == "unfinished" ? nginx.url("/slow/part.zip") : nginx.url("/file.zip");
        runToEnd(root.device(), {c.prepared, address});
        EXPECT_EQ(run(root.device(), {c.start}).exitCode, -SIGKILL) << "the child did not reach the start";

        const std::vector<Listed> listed = runToEnd(root.device(), {"check"});
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_FALSE(listed[0].complete);
        if (listed[0].bytes == 0) continue;
        const fs::path file = hostPath(root.device(), listed[0].path);
        EXPECT_TRUE(fs::is_regular_file(file) && fs::file_size(file) >= listed[0].bytes)
            << listed[0].path << " is listed with " << listed[0].bytes << " bytes that it does not hold";
    }
}

}  // namespace
