// The cancel token: a close on one thread ends a wait on another, whichever of the two comes first and however
// closely they cross.
#include "CancelToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>

namespace {

using plat::inet::CancelToken;

// A wait as the socket calls make it: looks at the flag, then polls the eventfd. True when it ended because of
// the cancel; the bound only keeps a lost wake-up from hanging the test.
bool waitEndsByCancel(const CancelToken& token) {
    constexpr int kLostWakeUpMs = 10000;
    if (token.cancelled()) return true;
    pollfd wait{token.fd(), POLLIN, 0};
    return wait.fd >= 0 && ::poll(&wait, 1, kLostWakeUpMs) == 1 && (wait.revents & POLLIN) && token.cancelled();
}

TEST(CancelToken, AWaitAfterTheCancelEndsAtOnce) {
    CancelToken token;
    token.cancel();
    pollfd wait{token.fd(), POLLIN, 0};
    ASSERT_GE(wait.fd, 0);
    EXPECT_EQ(::poll(&wait, 1, 0), 1);
}

TEST(CancelToken, ACancelFromAnotherThreadEndsAWaitUnderWay) {
    CancelToken token;
    std::atomic<bool> ended{false};
    std::thread waiter([&] { ended = waitEndsByCancel(token); });
    token.cancel();
    waiter.join();
    EXPECT_TRUE(ended);
}

// The eventfd is made at the first wait: a cancel crossing that first wait must still end it.
TEST(CancelToken, ACancelCrossingTheFirstWaitIsNeverLost) {
    constexpr int kRounds = 2000;
    for (int round = 0; round < kRounds; ++round) {
        CancelToken token;
        std::atomic<bool> go{false};
        std::atomic<bool> ended{false};
        std::thread waiter([&] {
            while (!go.load()) {
            }
            ended = waitEndsByCancel(token);
        });
        go = true;
        token.cancel();
        waiter.join();
        ASSERT_TRUE(ended) << "round " << round;
    }
}

}  // namespace
