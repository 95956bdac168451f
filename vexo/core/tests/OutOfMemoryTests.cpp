#include "OutOfMemory.h"

#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

struct ChildResult {
    bool ended = false;
    int exitCode = -1;
    std::string report;
};

// Runs the prompt's test program and waits (generously) for its end.
ChildResult runChild(const char* mode) {
    testsupport::TempDeviceRoot root;
    std::string program = (testsupport::testBinaryDir() / "vexo_core_oom_child").string();
    std::string report = (root.device() / "report.txt").string();
    char* argv[] = {program.data(), report.data(), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    ChildResult result;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return result;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.ended = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(report);
    result.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

const std::string kBox =
    "box Out of memory: Out of memory! Please free up memory press Retry or Cancel to exit type 53 unowned\n";

TEST(OutOfMemoryPrompt, RetryReturnsAndCancelSavesAndEndsWithAFailureCode) {
    ChildResult child = runChild("save");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, static_cast<int>(kOutOfMemoryExitCode));
    EXPECT_EQ(child.report, kBox + "retried\n" + kBox + "saved\n");
}

TEST(OutOfMemoryPrompt, SaveThatNeverReturnsDoesNotKeepTheProgramAlive) {
    ChildResult child = runChild("hang");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, static_cast<int>(kOutOfMemoryExitCode));
    EXPECT_EQ(child.report, kBox + "retried\n" + kBox);
}

}  // namespace
