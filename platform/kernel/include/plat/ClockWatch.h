// Word that the wall clock was set: a descriptor that becomes readable when the system's clock is set (or a test
// installs another wall clock, plat::TestWallClock), so that a thread sleeping until a wall-clock time can wait on
// it beside its own descriptors and work its sleep out again.
#pragma once

namespace plat {

class ClockSetWatch {
public:
    // fd() is -1 when the system offers no such word.
    ClockSetWatch();
    ~ClockSetWatch();
    ClockSetWatch(const ClockSetWatch&) = delete;
    ClockSetWatch& operator=(const ClockSetWatch&) = delete;

    int fd() const { return m_poll; }
    // Reads the word without waiting and watches on; true when the clock was set since the last call.
    bool takeClockSet();

private:
    bool armSystemWatch();

    int m_poll = -1;         // epoll over the two below
    int m_systemSet = -1;    // a timerfd that the kernel cancels when the clock is set
    int m_testSet = -1;      // an eventfd that a test clock's change writes
    int m_testListener = -1;
};

}  // namespace plat
