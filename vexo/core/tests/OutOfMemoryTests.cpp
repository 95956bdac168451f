#include "OutOfMemory.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

struct ChildResult {
    bool ended = false;
    int exitCode = -1;
    std::string report;
};

// Runs the prompt's test program and waits (generously) for its end.
ChildResult runChild(const char* mode) {
    testsupport::TempDeviceRoot root;
    const std::string report = (root.device() / "report.txt").string();
    testsupport::ChildProcess child(testsupport::testBinaryDir() / "vexo_core_oom_child", {report, mode});
    ChildResult result;
    if (!child.started()) return result;
    result.exitCode = child.wait(60000);
    result.ended = result.exitCode >= 0;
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

// The save runs on a thread of its own; with none to be had the program still ends, without the save, rather than
// run it where a lock of its caller could hold it for good.
TEST(OutOfMemoryPrompt, WithoutAThreadForTheSaveTheProgramEndsWithoutIt) {
    ChildResult child = runChild("nothread");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, static_cast<int>(kOutOfMemoryExitCode));
    EXPECT_EQ(child.report, kBox + "retried\n" + kBox);
}

}  // namespace
