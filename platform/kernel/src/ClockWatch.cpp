// The wall clock's "set" word: a real-time timerfd armed far ahead with TFD_TIMER_CANCEL_ON_SET, which the kernel
// cancels (and so makes readable) whenever the clock is set, and the test clock's changes, both under one epoll.
#include "plat/ClockWatch.h"

#include "plat/Tick.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace plat {
namespace {

// Far enough ahead never to expire, near enough for every time_t.
constexpr time_t kFarAheadSeconds = time_t{1} << 40;

bool watchIn(int poll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void closeIfOpen(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

ClockSetWatch::ClockSetWatch() {
    m_poll = ::epoll_create1(EPOLL_CLOEXEC);
    m_systemSet = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    m_testSet = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_poll < 0 || m_systemSet < 0 || m_testSet < 0 || !armSystemWatch() || !watchIn(m_poll, m_systemSet) ||
        !watchIn(m_poll, m_testSet)) {
        closeIfOpen(m_poll);
        m_poll = -1;
        return;
    }
    const int testSet = m_testSet;
    m_testListener = TestClock::addListener([testSet] {
        const uint64_t one = 1;
        (void)!::write(testSet, &one, sizeof one);
    });
}

ClockSetWatch::~ClockSetWatch() {
    if (m_testListener >= 0) TestClock::removeListener(m_testListener);
    closeIfOpen(m_poll);
    closeIfOpen(m_systemSet);
    closeIfOpen(m_testSet);
}

bool ClockSetWatch::armSystemWatch() {
    itimerspec far{};
    far.it_value.tv_sec = kFarAheadSeconds;
    return ::timerfd_settime(m_systemSet, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

bool ClockSetWatch::takeClockSet() {
    if (m_poll < 0) return false;
    uint64_t count = 0;
    bool set = ::read(m_testSet, &count, sizeof count) > 0;
    // A cancelled timer stays readable until it is armed again.
    if (::read(m_systemSet, &count, sizeof count) < 0 && errno == ECANCELED) {
        armSystemWatch();
        set = true;
    }
    return set;
}

}  // namespace plat
