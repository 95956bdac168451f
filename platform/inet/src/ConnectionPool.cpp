// The process's idle HTTP connections, bounded in number and in idle time.
#include "ConnectionPool.h"

#include "plat/Tick.h"

namespace plat::inet {

std::unique_ptr<HttpConnection> ConnectionPool::take(const ConnectionKey& key) {
    std::unique_ptr<HttpConnection> found;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dropExpired(tickCount64());
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
            if (it->connection->key() != key) continue;
            found = std::move(it->connection);
            m_idle.erase(std::next(it).base());
            break;
        }
    }
    // The server may have closed it meanwhile, or sent something no request asked for.
    if (!found || !found->idleAndOpen()) return nullptr;
    found->markReused();
    return found;
}

void ConnectionPool::keep(std::unique_ptr<HttpConnection> connection) {
    std::lock_guard<std::mutex> g(m_lock);
    const uint64_t now = tickCount64();
    dropExpired(now);
    if (m_idle.size() >= kMaxIdle) m_idle.pop_front();
    m_idle.push_back(Idle{std::move(connection), now});
}

void ConnectionPool::clear() {
    std::deque<Idle> dropped;
    std::lock_guard<std::mutex> g(m_lock);
    dropped.swap(m_idle);
}

void ConnectionPool::dropExpired(uint64_t nowMs) {
    while (!m_idle.empty() && nowMs - m_idle.front().sinceMs >= kIdleTimeoutMs) m_idle.pop_front();
}

ConnectionPool& idleConnections() {
    static ConnectionPool* pool = new ConnectionPool;  // used by request threads to the very end
    return *pool;
}

}  // namespace plat::inet
