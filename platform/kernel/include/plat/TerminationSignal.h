// SIGTERM, the system's way to close a program, turned into a call on a thread of its own: the signal handler only
// writes a byte into a pipe, and a watcher thread reads it and calls back, so the callback may do what a signal
// handler may not (take locks, post window messages). The game kit's loop and the framework's message loop each
// hold one while they run.
#pragma once

#include <csignal>
#include <functional>
#include <thread>

namespace plat {

class TerminationSignal {
public:
    // onTerminate runs on the watcher thread, once for each SIGTERM, from construction to destruction.
    explicit TerminationSignal(std::function<void()> onTerminate);
    // The disposition from before comes back.
    ~TerminationSignal();
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    void watch();

    std::function<void()> m_onTerminate;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_previous {};
    bool m_installed = false;
    std::thread m_watcher;
};

}  // namespace plat
