// The wake-up that lets InternetCloseHandle on one thread end a network wait on another.
#pragma once

#include <atomic>

namespace plat::inet {

// An eventfd that becomes readable, once and for good, when the owning handle is closed. Blocking socket calls
// poll it together with their socket. Most handles never wait (their answers are there when asked), so the
// eventfd is made at the first wait that asks for it.
class CancelToken {
public:
    CancelToken() = default;
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    // The eventfd to poll; -1 when none could be made.
    int fd() const;

private:
    static constexpr int kNotMade = -2;

    // kNotMade until the first fd(), then the eventfd or -1. With m_cancelled it is written before the other is
    // read, on both sides, so a cancel and a first fd() that cross still leave the eventfd readable.
    mutable std::atomic<int> m_fd{kNotMade};
    std::atomic<bool> m_cancelled{false};
};

}  // namespace plat::inet
