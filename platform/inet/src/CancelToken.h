// The wake-up that lets InternetCloseHandle on one thread end a network wait on another.
#pragma once

#include <atomic>

namespace plat::inet {

// An eventfd that becomes readable, once and for good, when the owning handle is closed. Blocking socket calls
// poll it together with their socket.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;                       // set once in the constructor
    std::atomic<bool> m_cancelled{false};
};

}  // namespace plat::inet
