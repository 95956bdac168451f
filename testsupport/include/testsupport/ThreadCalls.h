// Lets a test act only once another thread really sleeps in a wait: the kernel shows which system call a thread
// is in, so no sleep has to guess.
#pragma once

#include "testsupport/Wait.h"

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testsupport {

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The system call the thread is in now, or -1 when it runs in user space (or has ended).
inline long currentCallOf(pid_t threadId) {
    std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    long number = -1;
    return in >> number ? number : -1;
}

// True once the thread sits in a futex wait (a lock or a condition), false when the limit passes first.
inline bool waitUntilInFutex(pid_t threadId, std::chrono::milliseconds limit = kPatience) {
    return waitUntil([&] { return currentCallOf(threadId) == SYS_futex; }, limit);
}

}  // namespace testsupport
