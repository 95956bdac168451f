// The manager's files written by its saver alone, in a program killed at moments of a run of several downloads
// (some finished, some running, some queued): each start after a kill lists every download it had confirmed,
// lists every finished one as complete and never asks the server for it again, and the files end whole.
#include "testsupport/ChildProcess.h"
#include "testsupport/NginxServer.h"
#include "testsupport/NumberedBytes.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::numberedBytes;

using Clock = std::chrono::system_clock;

// Rounds 0 to 5 end in a kill; round 6, where the index equals this value, runs to the end.
constexpr int kKilledRounds = 6;
constexpr int kLongestRunBeforeKillMs = 2500;
// Bounds the wait for one line, not for the whole start, and also the wait for the last child's
// exit.
constexpr int kLineWaitMs = 30000;
constexpr int kFinalRunMs = 60000;  // well inside the test's time-out, so that a hang reports itself

// Seconds since the epoch on the wall clock, so that a time noted here can be compared with the
// times in the server's access log.
double secondsOf(Clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// What the child said in one run.
struct RunLines {
    std::map<std::string, bool> listed;  // address -> complete
    bool ready = false;
    bool allFinished = false;
};

// Owns one start of the child and turns its output into the round's RunLines and the books that
// outlive the round.
class SavingChildRun {
public:
    SavingChildRun(const std::filesystem::path& root, const std::vector<std::string>& addresses) {
        std::vector<std::string> args{root.string()};
        args.insert(args.end(), addresses.begin(), addresses.end());
        m_child = std::make_unique<testsupport::ChildProcess>(
            testsupport::testBinaryDir() / "vexo_manager_saving_child", args);
    }

    // Reads lines until "ready" (or the end); the confirmations and completions go into the test's books.
    void readUntilReady(RunLines& run, std::set<std::string>& confirmed,
                        std::map<std::string, double>& finishedAt) {
        // A wait that yields no line leaves `ready` false, and the caller's assertion reports it.
        while (!run.ready) {
            const auto line = m_child->readLine(kLineWaitMs);
            if (!line) return;
            take(*line, run, confirmed, finishedAt);
        }
    }

    // Reads lines for at most limitMs, or until "all finished".
    void readFor(int limitMs, RunLines& run, std::set<std::string>& confirmed,
                 std::map<std::string, double>& finishedAt) {
        // The deadline is fixed once and each read gets what is left of it, so a child that prints
        // often can't stretch its run. With a limit of 0 nothing is read and the kill follows at
        // once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!run.allFinished) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            const auto line = m_child->readLine(static_cast<int>(left.count()));
            if (!line) return;
            take(*line, run, confirmed, finishedAt);
        }
    }

    testsupport::ChildProcess& child() { return *m_child; }

private:
    static void take(const std::string& line, RunLines& run, std::set<std::string>& confirmed,
                     std::map<std::string, double>& finishedAt) {
        std::istringstream words(line);
        std::string word, address;
        // A line of one word, such as "ready", leaves `address` empty. "all finished" is told by
        // its first word, with "finished" landing in `address`.
        words >> word >> address;
        if (word == "listed") {
            int complete = 0;
            words >> complete;
            run.listed[address] = complete != 0;
        } else if (word == "confirmed") {
            confirmed.insert(address);
        } else if (word == "finished") {
            // The time is taken when the line is read, after the child printed it, so the requests
            // that fetched the file began earlier. emplace keeps the first time if an address is
            // reported again.
            finishedAt.emplace(address, secondsOf(Clock::now()));
        } else if (word == "ready") {
            run.ready = true;
        } else if (word == "all") {
            run.allFinished = true;
        }
    }

    std::unique_ptr<testsupport::ChildProcess> m_child;
};

// One server, one device root and two books, `confirmed` and `finishedAt`, span all the rounds.
// Each start is checked against the books as soon as it is ready; the access log and the files are
// judged after the last round.
TEST(SavingKill, KilledAtAnyMomentLosesNoConfirmedDownloadAndFetchesNoFinishedOneAgain) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    // The slow files run for seconds, so that kills find them running and the others queued.
    options.extraServerConfig = "location /slow/ { limit_rate 300k; }";
    testsupport::NginxServer nginx(options);
    testsupport::TempDeviceRoot root;

    struct File {
        std::string path;
        std::string bytes;
    };
    std::vector<File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back({"/fast/f" + std::to_string(i) + ".bin", numberedBytes(150000 + 1000 * i, i + 1)});
    // At 300k, which nginx reads as 307200 bytes a second, 900000 bytes take about 2.9 seconds
    // over one connection, longer than the longest run before a kill.
    for (int i = 0; i < 3; ++i)
        files.push_back({"/slow/s" + std::to_string(i) + ".bin", numberedBytes(900000 + 1000 * i, i + 11)});
    std::vector<std::string> addresses;
    for (const File& file : files) {
        nginx.writeFile(file.path.substr(1), file.bytes);
        addresses.push_back(nginx.url(file.path));
    }

    std::set<std::string> confirmed;
    std::map<std::string, double> finishedAt;
    // The fixed seed gives the same sequence of run lengths at each run of the test, with 0 and
    // 2500 ms both possible.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> runMs(0, kLongestRunBeforeKillMs);
    bool allFinished = false;
    // A child that finishes everything before its kill ends the loop early.
    for (int round = 0; round <= kKilledRounds && !allFinished; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SavingChildRun run(root.device(), addresses);
        ASSERT_TRUE(run.child().started());
        RunLines lines;
        run.readUntilReady(lines, confirmed, finishedAt);
        ASSERT_TRUE(lines.ready) << "the child never got ready";
        for (const std::string& address : confirmed) {
            // In round 0 the child listed its empty device before it confirmed anything, so the
            // addresses in `confirmed` can't be in `listed` yet. From round 1 on they come from
            // files written before a kill.
            if (round == 0) break;
            ASSERT_TRUE(lines.listed.count(address)) << address << " was confirmed and is not listed";
            if (finishedAt.count(address)) EXPECT_TRUE(lines.listed[address]) << address << " finished, listed incomplete";
        }
        const bool last = round == kKilledRounds;
        run.readFor(last ? kFinalRunMs : runMs(random), lines, confirmed, finishedAt);
        if (last) {
            ASSERT_TRUE(lines.allFinished) << "the downloads never ended";
            EXPECT_EQ(run.child().wait(kLineWaitMs), 0);
        } else {
            run.child().kill(SIGKILL);
            // The next round opens the same device root, so the killed child has to be gone first.
            run.child().wait();
        }
        allFinished = lines.allFinished;
    }

    // The child confirms just the addresses it did not find listed, so the full set is reached in
    // round 0 and must not grow.
    EXPECT_EQ(confirmed.size(), files.size());
    for (const auto& entry : nginx.accessLog()) {
        for (const File& file : files) {
            // The spaces on both sides match the whole path in a request line such as "GET
            // /fast/f0.bin HTTP/1.1".
            if (entry.requestLine.find(" " + file.path + " ") == std::string::npos) continue;
            const auto finished = finishedAt.find(nginx.url(file.path));
            // A file whose "finished" line was not read before a kill has no time to compare with.
            if (finished == finishedAt.end()) continue;
            // The end less the duration is when the request began. A request begun before the
            // finish was noted passes, even if it ended later.
            EXPECT_LT(entry.endSeconds - entry.durationSeconds, finished->second)
                << file.path << " was asked for again after it finished";
        }
    }
    for (const File& file : files) {
        // The folder part of the path is dropped, which is why the fast and slow files have
        // different names. A file that can't be opened reads as empty and fails the comparison.
        std::ifstream in(root.device() / "Downloads" / std::filesystem::path(file.path).filename(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(bytes == file.bytes) << file.path << " is not whole";
    }
}

}  // namespace
