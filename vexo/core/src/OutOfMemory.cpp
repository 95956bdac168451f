// The out-of-memory prompt and the allocations that go through it.
#include "OutOfMemory.h"

#include "AppLog.h"
#include "AppServices.h"
#include "WorkThread.h"

#include "plat/KernelObject.h"
#include "plat/MessageBox.h"
#include "plat/Process.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Set once the user chose to end the program.
std::atomic<bool> g_ending{false};
std::atomic<DWORD> g_saveLimitMs{kFatalExitSaveLimitMs};  // changed only by tests
// True on the thread that saves before the end: an allocation failing there ends the program at once.
thread_local bool t_savingForExit = false;

struct SaveDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;  // under mutex
};

// Runs the save on a thread of its own, so a save that needs a lock this thread's caller holds cannot keep the
// program from ending: after the time limit it ends regardless. Without a thread the program ends without the
// save: run here, that same lock could keep it from ending at all.
void saveWithinLimit(const std::function<void()>& save) {
    auto state = std::make_shared<SaveDone>();
    HANDLE thread = StartWorkThread([save, state] {
        t_savingForExit = true;
        save();
        std::lock_guard<std::mutex> hold(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    if (!thread) {
        AppLog().Log(LOG_ERROR, u"Out of memory: no thread for the save; the program ends without it");
        return;
    }
    CloseHandle(thread);
    std::unique_lock<std::mutex> hold(state->mutex);
    state->changed.wait_for(hold, std::chrono::milliseconds(g_saveLimitMs.load()), [&] { return state->done; });
}

[[noreturn]] void waitForTheEnd() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void SetFatalExitSaveLimitForTesting(DWORD limitMs) {
    g_saveLimitMs.store(limitMs ? limitMs : kFatalExitSaveLimitMs);
}

void OutOfMemoryPrompt() {
    if (g_ending.load()) {
        if (t_savingForExit) ExitProcess(kOutOfMemoryExitCode);
        waitForTheEnd();  // the thread that is ending the program does so within its time limit
    }
    int answer = MessageBox(nullptr, u"Out of memory! Please free up memory press Retry or Cancel to exit",
                            u"Out of memory", MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDRETRY) return;
    if (g_ending.exchange(true)) waitForTheEnd();
    AppLog().Log(LOG_ERROR, u"Out of memory: the program ends at the user's request");
    auto services = GetAppServices();
    if (services->saveBeforeFatalExit) saveWithinLimit(services->saveBeforeFatalExit);
    ExitProcess(kOutOfMemoryExitCode);
}

void* AllocWithRetry(size_t bytes) {
    for (;;) {
        if (void* block = malloc(bytes ? bytes : 1)) return block;
        OutOfMemoryPrompt();
    }
}
