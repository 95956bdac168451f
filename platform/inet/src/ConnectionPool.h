// The process's idle HTTP connections: a request to a server reuses one that an earlier request to the same
// server (scheme, host, port, proxy and TLS checks alike) left open, whichever session or handle it came from.
#pragma once

#include "HttpConnection.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace plat::inet {

class ConnectionPool {
public:
    // Idle connections kept for all servers together; a new one beyond this drops the oldest.
    static constexpr size_t kMaxIdle = 16;
    // A connection idle this long is closed rather than reused: servers drop quiet connections on their own.
    static constexpr uint64_t kIdleTimeoutMs = 15000;

    // The most recently kept idle connection with this key that is still open and quiet, or null.
    std::unique_ptr<HttpConnection> take(const ConnectionKey& key);
    // Keeps a connection whose last response was read to its end.
    void keep(std::unique_ptr<HttpConnection> connection);
    void clear();

private:
    struct Idle {
        std::unique_ptr<HttpConnection> connection;
        uint64_t sinceMs = 0;  // tickCount64() when it was kept
    };
    void dropExpired(uint64_t nowMs);

    std::mutex m_lock;  // guards m_idle
    std::deque<Idle> m_idle;  // oldest first
};

ConnectionPool& idleConnections();

}  // namespace plat::inet
