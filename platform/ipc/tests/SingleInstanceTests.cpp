// One instance per device: a start while the instance runs shows it and ends; a start while it ends, or right after
// it died, becomes the instance; one that is held but does not answer is said to be so.
#include "IpcTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using ipctest::ChildProcess;
using ipctest::helperProgram;

std::unique_ptr<ChildProcess> startInstance(const std::string& waitMs = "20000") {
    return std::make_unique<ChildProcess>(helperProgram(), std::vector<std::string>{"instance", "Solo", waitMs});
}

TEST(SingleInstance, ASecondStartShowsALiveInstanceAndTakesTheClaimOfOneThatEnds) {
    testsupport::TempDeviceRoot root;
    enum class First { Staying, EndingSlowly, Killed, Stopped };
    struct Case {
        const char* what;
        First first;
        const char* waitMs;
        const char* claim;
    };
    const Case cases[] = {
        {"running", First::Staying, "20000", "claim shown"},
        {"ending while asked, then gone", First::EndingSlowly, "20000", "claim ours"},
        {"killed just before", First::Killed, "20000", "claim ours"},
        {"stopped: holds the claim, does not answer", First::Stopped, "200", "claim unreachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = startInstance();
        ASSERT_EQ(first->readLine(), std::optional<std::string>("claim ours"));
        ASSERT_EQ(first->lineStartingWith("ready"), std::optional<std::string>("ready"));
        switch (c.first) {
            case First::Staying: break;
            case First::EndingSlowly:
                first->writeLine("end");
                ASSERT_TRUE(first->lineStartingWith("ending"));
                break;
            case First::Killed:
                first->kill(SIGKILL);
                break;
            case First::Stopped:
                first->kill(SIGSTOP);
                break;
        }
        auto second = startInstance(c.waitMs);
        if (c.first == First::EndingSlowly) {
            // The second asks the ending one, which says it is ending, and waits for its claim.
            ASSERT_TRUE(first->lineStartingWith("asked"));
            first->writeLine("go");
            EXPECT_EQ(first->wait(), 0);
        }
        EXPECT_EQ(second->readLine(30000), std::optional<std::string>(c.claim));
        if (c.first == First::Staying) {
            EXPECT_TRUE(first->lineStartingWith("asked"));
            EXPECT_EQ(second->wait(), 0);
        }
        if (std::string(c.claim) == "claim ours") {
            EXPECT_EQ(second->lineStartingWith("ready"), std::optional<std::string>("ready"));
            // Now the instance: a third start shows it.
            auto third = startInstance();
            EXPECT_EQ(third->readLine(), std::optional<std::string>("claim shown"));
            EXPECT_EQ(third->wait(), 0);
        }
        if (c.first == First::Stopped) first->kill(SIGCONT);
        for (auto* child : {first.get(), second.get()}) {
            child->kill(SIGKILL);
            child->wait();
        }
    }
}

}  // namespace
