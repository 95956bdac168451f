// The service that speaks first: one connection, its banner, then silence.
#include "testsupport/SpeakingService.h"

#include "LoopbackListener.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {
namespace {

// Serves one client on a loopback port: a thread accepts it, sends the banner and then holds the
// connection open in silence until the destructor signals the eventfd or the wait runs out. A
// promise hands the connection's descriptor, or -1 on failure, from that thread to
// waitDelivered().
constexpr int kWaitMs = 30000;

}  // namespace

SpeakingService::SpeakingService(std::string banner)
    : m_banner(std::move(banner)), m_sent(m_sentPromise.get_future().share()) {
    m_listenFd = listenOnLoopback(4, &m_port);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_listenFd < 0 || m_stopFd < 0) {
        // No thread will run to set the promise, so it is set here and waitDelivered() fails at
        // once.
        m_sentPromise.set_value(-1);
        return;
    }
    m_thread = std::thread([this] { serve(); });
}

SpeakingService::~SpeakingService() {
    if (m_stopFd >= 0) {
        uint64_t one = 1;
        // Wakes whichever poll serve() is in. The descriptors are closed only after the join,
        // since the thread still uses them.
        [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_stopFd >= 0) ::close(m_stopFd);
}

// The port travels as two bytes, high one first: 50000 gives "195,80", as 195 * 256 + 80 = 50000.
std::string SpeakingService::pasvReply() const {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(m_port / 256) + "," +
           std::to_string(m_port % 256) + ").\r\n";
}

std::string SpeakingService::epsvReply() const {
    return "229 Entering Extended Passive Mode (|||" + std::to_string(m_port) + "|).\r\n";
}

bool SpeakingService::waitDelivered() const {
    if (m_sent.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready || m_sent.get() < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        int unacknowledged = 0;
        // Counts the bytes the peer has not acknowledged. Zero means its kernel has the whole
        // banner, not that the program has read it.
        if (::ioctl(m_sent.get(), SIOCOUTQ, &unacknowledged) != 0) return false;
        if (unacknowledged == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SpeakingService::serve() {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    const bool called = ::poll(fds, 2, kWaitMs) > 0 && !fds[1].revents && fds[0].revents;
    const int connection = called ? ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    const bool sent = connection >= 0 &&
                      ::send(connection, m_banner.data(), m_banner.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(m_banner.size());
    m_sentPromise.set_value(sent ? connection : -1);
    if (connection < 0) return;
    pollfd stop = {m_stopFd, POLLIN, 0};
    ::poll(&stop, 1, kWaitMs);
    ::close(connection);
}

}  // namespace testsupport
