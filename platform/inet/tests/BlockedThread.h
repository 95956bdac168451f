// Lets a test act only once another thread is really blocked in a wait: the kernel shows which system call a
// thread is in, so no sleep has to guess.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testhelp {

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

inline bool isWaitCall(long number) {
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
#ifdef SYS_select
    if (number == SYS_select) return true;
#endif
    return number == SYS_ppoll || number == SYS_pselect6;
}

// True once the thread sits in poll/ppoll (or another blocking wait); false after timeoutMs.
inline bool waitUntilBlockedInPoll(pid_t threadId, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string path = "/proc/self/task/" + std::to_string(threadId) + "/syscall";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        long number = -1;
        if (in >> number) {
            if (isWaitCall(number)) return true;
        }
        std::this_thread::yield();
    }
    return false;
}

}  // namespace testhelp
