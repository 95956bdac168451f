// Frames over Unix-domain sockets.
#include "Wire.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::ipc {
namespace {

constexpr int kListenBacklog = 64;

std::atomic<bool (*)(ListenStep)> g_listenStepHook{nullptr};

bool reachedStep(ListenStep step) {
    auto hook = g_listenStepHook.load();
    if (!hook || hook(step)) return true;
    errno = EIO;
    return false;
}

bool waitFor(int fd, short events, uint64_t deadlineMs) {
    for (;;) {
        const uint64_t now = nowMs();
        if (now >= deadlineMs) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadlineMs - now, 60'000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Runs fn with a socket address for path; long paths go through /proc/self/fd/<folder>/<name>.
template <class Fn>
int withAddress(const std::filesystem::path& path, Fn fn) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = path.string();
    int folder = -1;
    if (name.size() >= sizeof address.sun_path) {
        folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return -1;
        name = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
        if (name.size() >= sizeof address.sun_path) {
            ::close(folder);
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int r = fn(reinterpret_cast<const sockaddr*>(&address), static_cast<socklen_t>(sizeof address));
    const int saved = errno;
    if (folder >= 0) ::close(folder);
    errno = saved;
    return r;
}

}  // namespace

std::string Reader::blob() {
    const uint64_t size = u64();
    if (!m_ok || size > static_cast<uint64_t>(m_end - m_at)) {
        m_ok = false;
        return {};
    }
    std::string out(m_at, static_cast<size_t>(size));
    m_at += size;
    return out;
}

wstring Reader::text() {
    const std::string bytes = blob();
    if (bytes.size() % sizeof(char16_t)) {
        m_ok = false;
        return {};
    }
    wstring out(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

bool Reader::take(void* out, size_t size) {
    if (!m_ok || static_cast<size_t>(m_end - m_at) < size) {
        m_ok = false;
        return false;
    }
    std::memcpy(out, m_at, size);
    m_at += size;
    return true;
}

uint64_t nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Socket::~Socket() {
    if (m_fd >= 0) ::close(m_fd);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

Socket connectTo(const std::filesystem::path& socketPath) {
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return s;
    const int r = withAddress(socketPath, [&](const sockaddr* a, socklen_t n) { return ::connect(s.fd(), a, n); });
    if (r != 0) return Socket();
    return s;
}

std::filesystem::path listeningName(const std::filesystem::path& socketPath) {
    std::string name = ".";
    name += socketPath.filename().string();
    name += ".new";
    return socketPath.parent_path() / name;
}

void setListenStepHook(bool (*hook)(ListenStep)) { g_listenStepHook.store(hook); }

Socket listenAt(const std::filesystem::path& socketPath) {
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return s;
    const std::filesystem::path privateName = listeningName(socketPath);
    ::unlink(privateName.c_str());
    auto failed = [&] {
        const int saved = errno;
        ::unlink(privateName.c_str());
        errno = saved;
        return Socket();
    };
    if (withAddress(privateName, [&](const sockaddr* a, socklen_t n) { return ::bind(s.fd(), a, n); }) != 0)
        return failed();
    if (!reachedStep(ListenStep::Bound)) return failed();
    // The folder is private to the user; the socket itself is too.
    if (::chmod(privateName.c_str(), 0600) != 0 || !reachedStep(ListenStep::ModeSet)) return failed();
    if (::listen(s.fd(), kListenBacklog) != 0 || !reachedStep(ListenStep::Listening)) return failed();
    // Published only now: a peer that finds the socket can always connect to it.
    if (!reachedStep(ListenStep::Publishing) || ::rename(privateName.c_str(), socketPath.c_str()) != 0)
        return failed();
    return s;
}

bool peerIsSameUser(int fd, pid_t* pid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    if (pid) *pid = credentials.pid;
    return credentials.uid == ::getuid();
}

bool writeFrame(int fd, Op op, const std::string& payload, uint64_t deadlineMs) {
    std::string frame;
    const uint32_t length = static_cast<uint32_t>(payload.size() + 1);
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame.push_back(static_cast<char>(op));
    frame += payload;
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadlineMs)) return false;
            continue;
        }
        return false;
    }
    return true;
}

ReadStatus readFrame(int fd, uint64_t deadlineMs, Op& op, std::string& payload) {
    auto readExactly = [&](char* out, size_t size) -> ReadStatus {
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd, out + got, size - got, MSG_DONTWAIT);
            if (n > 0) {
                got += static_cast<size_t>(n);
                continue;
            }
            if (n == 0) return ReadStatus::Closed;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                if (!waitFor(fd, POLLIN, deadlineMs)) return ReadStatus::Timeout;
                continue;
            }
            return ReadStatus::Closed;
        }
        return ReadStatus::Ok;
    };
    uint32_t length = 0;
    if (auto s = readExactly(reinterpret_cast<char*>(&length), sizeof length); s != ReadStatus::Ok) return s;
    if (length == 0 || length > kMaxFrameBytes) return ReadStatus::Bad;
    std::string body(length, '\0');
    if (auto s = readExactly(body.data(), length); s != ReadStatus::Ok) return s == ReadStatus::Timeout ? ReadStatus::Bad : s;
    op = static_cast<Op>(static_cast<uint8_t>(body[0]));
    payload.assign(body, 1);
    return ReadStatus::Ok;
}

FrameAssembler::State FrameAssembler::readFrom(int fd) {
    constexpr size_t kPiece = 64 * 1024;
    for (;;) {
        char* into;
        size_t want;
        if (m_headGot < sizeof m_head) {
            into = m_head + m_headGot;
            want = sizeof m_head - m_headGot;
        } else {
            const size_t got = m_body.size();
            want = std::min<size_t>(m_length - got, kPiece);
            m_body.resize(got + want);
            into = m_body.data() + got;
        }
        const ssize_t n = ::recv(fd, into, want, MSG_DONTWAIT);
        if (m_headGot == sizeof m_head) m_body.resize(m_body.size() - want + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n == 0) return State::Closed;
        if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? State::Partial : State::Closed;
        if (m_headGot < sizeof m_head) {
            m_headGot += static_cast<size_t>(n);
            if (m_headGot < sizeof m_head) continue;
            std::memcpy(&m_length, m_head, sizeof m_length);
            if (m_length == 0 || m_length > kMaxFrameBytes) return State::Bad;
            // The caller decides whether it takes a frame that long before any of it is read.
            return State::Partial;
        }
        if (m_body.size() == m_length) return State::Complete;
    }
}

}  // namespace plat::ipc
