#include "CallbackSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Receiver = int (*)(int value, void* context);
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);

// Runs work on a thread of its own; whether it returned within the patience. A thread that never returns is left
// behind, so that the test fails instead of hanging.
template <class Work>
bool returnsInTime(Work work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work, done] {
        work();
        done->store(true);
    }).detach();
    const auto deadline = Clock::now() + kPatience;
    while (!done->load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done->load();
}

// A receiver that changes its own slot's receiver, as a download's owner does when an event removes it: the change
// must not wait for the very call it is made from, on one slot or with the same slot entered twice.
TEST(CallbackSlot, AReceiverChangesItsOwnSlotWithoutWaitingForItself) {
    struct Case {
        const char* name;
        bool nested;  // the receiver calls its slot again first, and changes it from the inner call
    };
    for (const Case& c : {Case{"one call", false}, Case{"nested calls", true}}) {
        SCOPED_TRACE(c.name);
        struct State {
            CCallbackSlot<Receiver> slot;
            bool nested;
            int calls = 0;
        };
        auto state = std::make_shared<State>();
        state->nested = c.nested;
        state->slot.Set(
            [](int depth, void* context) {
                auto* s = static_cast<State*>(context);
                ++s->calls;
                if (s->nested && depth == 0) return s->slot.Call(-1, 1);
                s->slot.Set([](int, void*) { return 2; }, nullptr);
                return 1;
            },
            state.get());
        int answer = 0;
        ASSERT_TRUE(returnsInTime([state, &answer] { answer = state->slot.Call(-1, 0); }))
            << "the change waited for the call it was made from";
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(state->calls, c.nested ? 2 : 1);
        EXPECT_EQ(state->slot.Call(-1, 0), 2) << "the next call goes to the new receiver";
    }
}

// Another thread inside the old receiver holds the change until it has left; calls to other slots do not.
TEST(CallbackSlot, AChangeReturnsOnlyOnceAnotherThreadHasLeftTheOldReceiver) {
    struct Held {
        std::mutex lock;
        std::condition_variable changed;
        bool inside = false;
        bool letGo = false;
        std::atomic<bool> replaced{false};
        bool replacedWhileInside = false;
    } held;
    CCallbackSlot<Receiver> slot;
    CCallbackSlot<Receiver> other;
    other.Set([](int, void*) { return 5; }, nullptr);
    slot.Set(
        [](int, void* context) {
            auto* h = static_cast<Held*>(context);
            std::unique_lock guard(h->lock);
            h->inside = true;
            h->changed.notify_all();
            h->changed.wait_for(guard, kPatience, [&] { return h->letGo; });
            h->replacedWhileInside = h->replaced.load();
            return 1;
        },
        &held);
    std::thread caller([&] { slot.Call(-1, 0); });
    {
        std::unique_lock guard(held.lock);
        ASSERT_TRUE(held.changed.wait_for(guard, kPatience, [&] { return held.inside; }));
    }
    EXPECT_TRUE(returnsInTime([&] { other.Set([](int, void*) { return 6; }, nullptr); }))
        << "a change of another slot waited for this one's call";
    std::thread replacing([&] {
        slot.Set(nullptr, nullptr);
        held.replaced = true;
    });
    // Time enough for a change that does not wait to be over.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard guard(held.lock);
        held.letGo = true;
        held.changed.notify_all();
    }
    caller.join();
    replacing.join();
    EXPECT_FALSE(held.replacedWhileInside) << "the change returned while another thread was inside the old receiver";
    EXPECT_EQ(slot.Call(-1, 0), -1);
}

}  // namespace
