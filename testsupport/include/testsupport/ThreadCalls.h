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

// The system call the thread is in now and its first four arguments; number -1 when the thread runs in user
// space (or has ended).
struct ThreadCall {
    long number = -1;
    unsigned long args[4] = {};
};

inline ThreadCall currentCallOf(pid_t threadId) {
    std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    ThreadCall call;
    if (!(in >> call.number)) return ThreadCall{};
    for (unsigned long& arg : call.args) in >> std::hex >> arg;
    return call;
}

// True once the thread sits in a futex wait without a time limit (an idle condition, or a lock), false when the
// limit passes first. A wait on a timer does not count.
inline bool waitUntilInUntimedFutexWait(pid_t threadId, std::chrono::milliseconds limit = kPatience) {
    return waitUntil(
        [&] {
            const ThreadCall call = currentCallOf(threadId);
            return call.number == SYS_futex && call.args[3] == 0;
        },
        limit);
}

// True once the thread sits in a network wait (poll, ppoll, select), false when the limit passes first.
inline bool waitUntilInNetworkWait(pid_t threadId, std::chrono::milliseconds limit = kPatience) {
    return waitUntil(
        [&] {
            const long number = currentCallOf(threadId).number;
#ifdef SYS_poll
            if (number == SYS_poll) return true;
#endif
#ifdef SYS_select
            if (number == SYS_select) return true;
#endif
            return number == SYS_ppoll || number == SYS_pselect6;
        },
        limit);
}

}  // namespace testsupport
