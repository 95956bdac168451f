// The message walk: posts in settled batches, then sends with a time limit, several senders at once, watching the
// receiver's process.
#include "testsupport/MessageWalk.h"

#include "plat/LastError.h"
#include "plat/WindowControl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {
namespace {

// The receiving queue holds 10000; a batch leaves room for what the messages post in turn.
constexpr size_t kBatch = 2000;
constexpr size_t kSenders = 8;
constexpr DWORD kSettleMs = 30000;

struct Call {
    UINT message;
    MessageParameters parameters;
};

// Running, and not a child that has ended and waits for its parent to hear of it.
bool processRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] != 'Z';
}

// Asked of the window's own process: the window lookup of other processes knows top-level windows only.
bool isWindowOf(HWND window) {
    plat::wstring ignored;
    return plat::control::windowText(window, ignored);
}

bool isTopLevel(HWND window) {
    const auto tops = plat::control::topLevelWindows();
    return std::any_of(tops.begin(), tops.end(),
                       [&](const plat::control::WindowInfo& top) { return top.hwnd == window; });
}

std::string describe(const Call& call) {
    char text[96];
    std::snprintf(text, sizeof text, "0x%04X (wParam 0x%llX, lParam 0x%llX)", call.message,
                  static_cast<unsigned long long>(call.parameters.wParam),
                  static_cast<unsigned long long>(call.parameters.lParam));
    return text;
}

bool wholeWalk() {
    const char* walk = std::getenv("VEXO_MESSAGE_WALK");
    return walk && std::strcmp(walk, "full") == 0;
}

// The posts take turn 0, the sends turn 1: a walk of one pair an id gives each id another pair sent than posted.
std::vector<Call> callsOf(const WalkPlan& plan, size_t turn) {
    std::vector<Call> calls;
    const size_t pairs = plan.parameters.size();
    for (const MessageRange& range : plan.ranges)
        for (UINT message = range.first; message <= range.last; ++message) {
            if (std::find(plan.skipped.begin(), plan.skipped.end(), message) != plan.skipped.end()) continue;
            if (!plan.everyPairAtEveryId) {
                calls.push_back({message, plan.parameters[(message + turn) % pairs]});
                continue;
            }
            for (const MessageParameters& p : plan.parameters) calls.push_back({message, p});
        }
    return calls;
}

// Makes calls [from, to) on several threads at once.
template <class Make>
void concurrently(const std::vector<Call>& calls, size_t from, size_t to, Make make) {
    std::atomic<size_t> next{from};
    std::vector<std::thread> senders;
    for (size_t i = 0; i < kSenders; ++i)
        senders.emplace_back([&] {
            for (size_t at = next++; at < to; at = next++) make(calls[at]);
        });
    for (auto& sender : senders) sender.join();
}

::testing::AssertionResult walkBatches(pid_t pid, HWND window, const std::vector<Call>& calls, const char* how,
                                       void (*make)(HWND, const Call&, DWORD), DWORD sendTimeoutMs) {
    for (size_t from = 0; from < calls.size(); from += kBatch) {
        const size_t to = std::min(calls.size(), from + kBatch);
        concurrently(calls, from, to, [&](const Call& call) { make(window, call, sendTimeoutMs); });
        // A window that went with what it was given is no failure; its process ending is.
        if (processRuns(pid) && !isWindowOf(window)) return ::testing::AssertionSuccess();
        if (auto settled = runsAndSettles(pid, window); !settled)
            return settled << " after the " << how << "s from " << describe(calls[from]) << " to "
                           << describe(calls[to - 1]);
    }
    return ::testing::AssertionSuccess();
}

void post(HWND window, const Call& call, DWORD) {
    plat::control::postTo(window, call.message, call.parameters.wParam, call.parameters.lParam);
}

void send(HWND window, const Call& call, DWORD timeoutMs) {
    LRESULT ignored = 0;
    plat::control::sendTo(window, call.message, call.parameters.wParam, call.parameters.lParam, ignored, timeoutMs);
}

}  // namespace

WalkPlan walkPlan(std::vector<UINT> skipped) {
    WalkPlan plan;
    plan.skipped = std::move(skipped);
    if (wholeWalk()) {
        plan.ranges = {{0, 0xFFFF}};
        plan.parameters = {
            {0, 0},
            {1, 1},
            {2, 0x00020002},
            {0xFFFF, 0xFFFF},
            {static_cast<WPARAM>(-1), -1},
            {0x10000, 0x7FFF0000},
            {0x4141414141, 0x4141414141},
            {0x7F0000001000, 0x7F0000001000},
        };
        return plan;
    }
    // The system's messages with its controls' below WM_USER; the controls' from WM_USER (tool and menu bars,
    // progress, up-down, property sheets; date, tree and tab controls); the programs' own from WM_APP; the
    // framework's reflected notifications (its base, 0xBC00, plus the system's ids up to its scroll and colour
    // messages); the first registered ones.
    plan.ranges = {{0, 0x4FF},       {0x1000, 0x113F}, {0x1300, 0x133F}, {0x8000, 0x81FF},
                   {0x8380, 0x83FF}, {0xBC00, 0xBD3F}, {0xC000, 0xC01F}};
    plan.parameters = {{0, 0}, {static_cast<WPARAM>(-1), -1}, {0x4141414141, 0x4141414141}};
    plan.everyPairAtEveryId = false;
    plan.sendsToControls = false;
    return plan;
}

std::vector<HWND> windowsToWalk(pid_t pid, WalkedWindows* walked) {
    std::vector<plat::control::WindowInfo> windows;
    for (const auto& top : plat::control::topLevelWindows()) {
        if (top.processId != static_cast<DWORD>(pid)) continue;
        windows.push_back(top);
        std::vector<plat::control::WindowInfo> descendants;
        if (plat::control::children(top.hwnd, descendants))
            windows.insert(windows.end(), descendants.begin(), descendants.end());
    }
    WalkedWindows none;
    WalkedWindows& before = walked ? *walked : none;
    std::vector<HWND> out;
    for (const auto& window : windows) {
        if (!before.windows.insert(window.hwnd).second) continue;
        if (wholeWalk() || before.classes.insert(window.className).second) out.push_back(window.hwnd);
    }
    return out;
}

::testing::AssertionResult runsAndSettles(pid_t pid, HWND window) {
    if (!processRuns(pid)) return ::testing::AssertionFailure() << "the process has ended";
    if (!plat::control::settle(window, kSettleMs))
        return ::testing::AssertionFailure() << "the window's thread did not settle (error " << GetLastError() << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult walkMessages(pid_t pid, HWND window, const WalkPlan& plan) {
    const std::vector<Call> posts = callsOf(plan, 0), sends = callsOf(plan, 1);
    if (auto posted = walkBatches(pid, window, posts, "post", post, 0); !posted || !isWindowOf(window)) return posted;
    if (!plan.sendsToControls && !isTopLevel(window)) return ::testing::AssertionSuccess();
    return walkBatches(pid, window, sends, "send", send, plan.sendTimeoutMs);
}

}  // namespace testsupport
