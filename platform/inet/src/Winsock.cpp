// Windows Sockets over Linux sockets: a table of socket objects, each a non-blocking descriptor plus an eventfd
// that closesocket fires, so a call blocked in poll on another thread wakes up. A descriptor is closed only when
// the last call using it has returned, so its number cannot be reused under a running call.
#include "plat/Winsock.h"

// This file implements the Winsock forms; below, socket() and gethostbyname() are the C library's.
#undef socket
#undef gethostbyname

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Tick.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
namespace {

// Gives the Winsock calls their blocking behaviour: accept, recv and send try the Linux call at
// once, wait in waitFor if it would block, and try again. SOCKET values are keys into one
// process-wide table guarded by a lock; find hands out a shared_ptr, so the calls themselves run
// outside that lock. WSAStartup has to come first, because sockets can be neither made nor found
// while the start count is zero. Linux error numbers go through wsaErrorFromErrno before they are
// stored as the last error.
class WinSocket {
public:
    // Takes ownership of both descriptors; the destructor closes them.
    WinSocket(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd) {}
    ~WinSocket() {
        ::close(m_fd);
        ::close(m_wakeFd);
    }
    // A copy would close the same two descriptors a second time.
    WinSocket(const WinSocket&) = delete;
    WinSocket& operator=(const WinSocket&) = delete;

    int fd() const { return m_fd; }
    // Only marks the socket and signals the waiters. The descriptors stay open until the last
    // shared_ptr to this object is gone.
    void close() {
        // The flag stops a call that has not reached poll yet; the eventfd wakes one that is
        // already there.
        m_closed.store(true);
        uint64_t one = 1;
        // An eventfd takes exactly eight bytes. Its counter is not read back, so it stays readable
        // and wakes every waiter, not just one.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    // Waits until the descriptor is ready for events: 0, WSAEINTR after closesocket, WSAETIMEDOUT.
    int waitFor(short events, DWORD timeoutMs) const {
        // A timeout of 0 means no limit. The deadline is fixed once, so rounds repeated after a
        // signal do not lengthen the wait.
        uint64_t deadline = timeoutMs ? tickCount64() + timeoutMs : UINT64_MAX;
        for (;;) {
            if (m_closed.load()) return WSAEINTR;
            int wait = -1;
            if (deadline != UINT64_MAX) {
                uint64_t now = tickCount64();
                if (now >= deadline) return WSAETIMEDOUT;
                // poll takes an int, while a DWORD of milliseconds can be about twice as large; a
                // longer wait is cut here and continued in the next round.
                wait = static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX));
            }
            pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
            int ready = ::poll(fds, 2, wait);
            if (ready < 0 && errno != EINTR) return wsaErrorFromErrno(errno);
            // Checked before the socket's own events, so a closed socket gives WSAEINTR even when
            // data has arrived as well.
            if (fds[1].revents) return WSAEINTR;
            // poll reports errors and hang-ups without being asked. They count as ready here, and
            // the caller's next socket call finds out what happened.
            if (ready > 0 && fds[0].revents) return 0;
        }
    }

    // Set by setsockopt and read by calls on other threads, hence atomic. Both are in
    // milliseconds, and 0 waits without limit.
    std::atomic<DWORD> receiveTimeoutMs{0};
    std::atomic<DWORD> sendTimeoutMs{0};

private:
    const int m_fd;
    const int m_wakeFd;
    std::atomic<bool> m_closed{false};
};

// Maps SOCKET numbers to their objects. The table holds one reference to each open socket, and
// running calls hold their own.
struct SocketTable {
    std::mutex lock;
    std::map<UINT_PTR, std::shared_ptr<WinSocket>> open;  // under lock
    UINT_PTR nextId = 0x100;                              // under lock; numbers are never given twice
    int startups = 0;                                     // under lock
};

// A local static is constructed on first use, and the language makes that safe across threads.
SocketTable& table() {
    static SocketTable instance;
    return instance;
}

bool started() {
    std::lock_guard<std::mutex> hold(table().lock);
    return table().startups > 0;
}

// Returns SOCKET_ERROR so that a caller can set the error and leave in one statement.
int fail(int error) {
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

// Clears the last error, so a value left by an earlier call is not taken for this one's.
int succeed(int result) {
    SetLastError(0);
    return result;
}

// The socket behind s, or null with the last error set.
std::shared_ptr<WinSocket> find(SOCKET s) {
    std::lock_guard<std::mutex> hold(table().lock);
    if (table().startups == 0) {
        SetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    auto found = table().open.find(static_cast<UINT_PTR>(s));
    if (found == table().open.end()) {
        SetLastError(WSAENOTSOCK);
        return nullptr;
    }
    // The copy is made under the lock. From then on the caller's reference keeps the descriptor
    // open, even if closesocket removes the entry meanwhile.
    return found->second;
}

// Takes over fd in every case: it ends up owned by the new object, or is closed here when no
// eventfd can be had.
SOCKET insert(int fd) {
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        SetLastError(WSAEMFILE);
        return INVALID_SOCKET;
    }
    auto object = std::make_shared<WinSocket>(fd, wakeFd);
    std::lock_guard<std::mutex> hold(table().lock);
    UINT_PTR id = table().nextId;
    // Numbers go up in steps of four: 0x100, 0x104, 0x108.
    table().nextId += 4;
    table().open.emplace(id, std::move(object));
    return static_cast<SOCKET>(id);
}

// The sign is tested before the cast, which would turn a negative length into a huge one.
bool lengthFits(int length, size_t needed) { return length >= 0 && static_cast<size_t>(length) >= needed; }

// Per-thread storage for gethostbyname, as Winsock keeps one hostent per thread.
struct HostEntry {
    // Its pointers lead into the other members, so a result holds only until the next lookup on
    // the same thread.
    hostent entry{};
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> addressList;
    // An empty list: just the terminating null.
    char* aliases[1] = {nullptr};
};
thread_local HostEntry t_host;

}  // namespace

// Several Linux errors may share one Winsock number, so the mapping cannot be reversed. Numbers
// not listed become WSAEINVAL.
int wsaErrorFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
    }
}

SOCKET winsockSocket(int addressFamily, int type, int protocol) {
    if (!started()) {
        SetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    // The descriptor must be non-blocking: all waiting is done in waitFor, where closesocket can
    // interrupt it. A blocking Linux call would not notice the eventfd.
    int fd = ::socket(addressFamily, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(wsaErrorFromErrno(errno)));
        return INVALID_SOCKET;
    }
    return insert(fd);
}

hostent* winsockGetHostByName(const char* name) {
    if (!started()) {
        SetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    addrinfo hints{};
    // IPv4 only, as the entry built below carries in_addr values.
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from repeating each address for every type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(name, nullptr, &hints, &found);
    if (status != 0) {
        // Only a temporary failure and an unrecoverable one are told apart; every other status
        // reads as host not found.
        int error = status == EAI_AGAIN ? WSATRY_AGAIN : status == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND;
        SetLastError(static_cast<DWORD>(error));
        return nullptr;
    }
    HostEntry& host = t_host;
    // The name is copied because the list it belongs to is freed below. Without a canonical name
    // the requested one is used.
    host.name = found->ai_canonname ? found->ai_canonname : name;
    host.addresses.clear();
    for (addrinfo* a = found; a; a = a->ai_next) {
        in_addr address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
        bool seen = false;
        // Drops repeated addresses but keeps the order in which the resolver gave them.
        for (const in_addr& known : host.addresses) seen = seen || known.s_addr == address.s_addr;
        if (!seen) host.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    host.addressList.clear();
    // Pointers are taken only now that addresses is complete; a push_back could move its elements
    // and leave earlier pointers dangling.
    for (in_addr& address : host.addresses) host.addressList.push_back(reinterpret_cast<char*>(&address));
    // Callers walk h_addr_list until they meet this null.
    host.addressList.push_back(nullptr);
    host.entry.h_name = host.name.data();
    host.entry.h_aliases = host.aliases;
    host.entry.h_addrtype = AF_INET;
    host.entry.h_length = sizeof(in_addr);
    host.entry.h_addr_list = host.addressList.data();
    SetLastError(0);
    // The storage belongs to the thread, so the caller must not free it and should copy what it
    // needs before the next lookup.
    return &host.entry;
}

}  // namespace plat

using plat::WinSocket;

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    // Failures come back as the return value here; the last error is not set.
    if (!data) return WSAEFAULT;
    // The major version is in the low byte, so version 1.1 is 0x0101 and version 2.2 is 0x0202.
    BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
    if (major < 1) return WSAVERNOTSUPPORTED;
    WORD highest = MAKEWORD(2, 2);
    *data = WSADATA{};
    // Requests above 2.2 are brought down to it and others are granted as asked: 3.0 gives 2.2,
    // 1.1 stays 1.1.
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? highest : versionRequested;
    data->wHighVersion = highest;
    std::strcpy(data->szDescription, "Windows Sockets on Linux sockets");
    std::strcpy(data->szSystemStatus, "Running");
    // Counted last, so a refused request needs no matching WSACleanup.
    std::lock_guard<std::mutex> hold(plat::table().lock);
    ++plat::table().startups;
    return 0;
}

int WSACleanup() {
    // Declared outside the locked block so that the sockets are signalled, and their references
    // dropped, after the lock is released.
    std::vector<std::shared_ptr<WinSocket>> closing;
    {
        std::lock_guard<std::mutex> hold(plat::table().lock);
        if (plat::table().startups == 0) return plat::fail(WSANOTINITIALISED);
        // Only the call that matches the first WSAStartup closes sockets: after two startups, the
        // first cleanup just lowers the count to 1.
        if (--plat::table().startups == 0) {
            for (auto& [id, object] : plat::table().open) closing.push_back(std::move(object));
            plat::table().open.clear();
        }
    }
    for (auto& object : closing) object->close();
    return 0;
}

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

int closesocket(SOCKET s) {
    std::shared_ptr<WinSocket> object;
    {
        std::lock_guard<std::mutex> hold(plat::table().lock);
        if (plat::table().startups == 0) return plat::fail(WSANOTINITIALISED);
        auto found = plat::table().open.find(static_cast<UINT_PTR>(s));
        if (found == plat::table().open.end()) return plat::fail(WSAENOTSOCK);
        object = std::move(found->second);
        // Once the entry is gone, new calls on s fail with WSAENOTSOCK, and so does a second
        // closesocket.
        plat::table().open.erase(found);
    }
    // Wakes calls still waiting on this socket with WSAEINTR. The descriptor is closed when the
    // last of them lets go of its reference.
    object->close();
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (!name || nameLength < 0) return plat::fail(WSAEFAULT);
    if (::bind(object->fd(), name, static_cast<socklen_t>(nameLength)) != 0) {
        return plat::fail(plat::wsaErrorFromErrno(errno));
    }
    return 0;
}

int listen(SOCKET s, int backlog) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (::listen(object->fd(), backlog) != 0) return plat::fail(plat::wsaErrorFromErrno(errno));
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    auto object = plat::find(s);
    if (!object) return INVALID_SOCKET;
    if (address && (!addressLength || *addressLength < 0)) {
        SetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    for (;;) {
        // Taken afresh in each round from the caller's size, which is not changed until a
        // connection has been accepted.
        socklen_t length = addressLength ? static_cast<socklen_t>(*addressLength) : 0;
        int fd = ::accept4(object->fd(), address, address ? &length : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (addressLength) *addressLength = static_cast<int>(length);
            SOCKET accepted = plat::insert(fd);
            if (accepted != INVALID_SOCKET) SetLastError(0);
            return accepted;
        }
        // ECONNABORTED means a peer gave up before it was accepted; that is no fault of the
        // listening socket, so the wait goes on.
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            SetLastError(static_cast<DWORD>(plat::wsaErrorFromErrno(errno)));
            return INVALID_SOCKET;
        }
        // No time limit: the receive timeout is not applied to accept, and only closesocket or an
        // error ends the wait.
        if (int error = object->waitFor(POLLIN, 0)) {
            SetLastError(static_cast<DWORD>(error));
            return INVALID_SOCKET;
        }
    }
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (!name || nameLength < 0) return plat::fail(WSAEFAULT);
    if (::connect(object->fd(), name, static_cast<socklen_t>(nameLength)) == 0) return plat::succeed(0);
    // Both errors leave the connection attempt running in the kernel, so it is waited for and not
    // started again.
    if (errno != EINPROGRESS && errno != EINTR) return plat::fail(plat::wsaErrorFromErrno(errno));
    if (int error = object->waitFor(POLLOUT, 0)) return plat::fail(error);
    int result = 0;
    socklen_t length = sizeof result;
    // A writable socket only means that the attempt is over. SO_ERROR tells how it ended, with 0
    // for connected.
    if (::getsockopt(object->fd(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
    return result ? plat::fail(plat::wsaErrorFromErrno(result)) : plat::succeed(0);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return plat::fail(WSAEFAULT);
    for (;;) {
        ssize_t n = ::recv(object->fd(), buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
        // Zero is a success too: for a stream it means the peer has finished sending.
        if (n >= 0) return plat::succeed(static_cast<int>(n));
        if (errno != EAGAIN && errno != EINTR) return plat::fail(plat::wsaErrorFromErrno(errno));
        // The receive timeout covers one wait; when waitFor returns 0, the read is tried again.
        if (int error = object->waitFor(POLLIN, object->receiveTimeoutMs.load())) return plat::fail(error);
    }
}

int send(SOCKET s, const char* buffer, int length, int flags) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (length < 0 || (!buffer && length > 0)) return plat::fail(WSAEFAULT);
    int sent = 0;
    // Goes on until everything is handed to the kernel, as a blocking send does: if 1000 bytes are
    // asked for and 600 are taken, the next round offers 400. A length of 0 succeeds without a
    // Linux call.
    while (sent < length) {
        // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE, which ends the
        // process by default. With it the call fails with EPIPE, reported as WSAECONNRESET.
        ssize_t n = ::send(object->fd(), buffer + sent, static_cast<size_t>(length - sent),
                           flags | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno != EAGAIN && errno != EINTR) return plat::fail(plat::wsaErrorFromErrno(errno));
        // The send timeout starts anew for each wait, so a long transfer that keeps making
        // progress may take longer than that in total.
        if (int error = object->waitFor(POLLOUT, object->sendTimeoutMs.load())) return plat::fail(error);
    }
    return plat::succeed(sent);
}

int shutdown(SOCKET s, int how) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    // Any other value becomes -1 and is refused below with WSAEINVAL.
    int linuxHow = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : how == SD_BOTH ? SHUT_RDWR : -1;
    if (linuxHow < 0) return plat::fail(WSAEINVAL);
    if (::shutdown(object->fd(), linuxHow) != 0) return plat::fail(plat::wsaErrorFromErrno(errno));
    return 0;
}

int ioctlsocket(SOCKET s, long command, u_long* argument) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (!argument) return plat::fail(WSAEFAULT);
    // Asking how many bytes are waiting is the only command supported; others, FIONBIO among them,
    // get WSAEINVAL.
    if (command != static_cast<long>(FIONREAD)) return plat::fail(WSAEINVAL);
    // Linux writes an int, while u_long may be wider, so the count goes through a local variable.
    int waiting = 0;
    if (::ioctl(object->fd(), FIONREAD, &waiting) != 0) return plat::fail(plat::wsaErrorFromErrno(errno));
    *argument = static_cast<u_long>(waiting);
    return plat::succeed(0);
}

namespace {

// The shared body of getpeername and getsockname, which differ only in the Linux function passed
// as call. nameLength holds the buffer size on entry and the address size on success.
int addressCall(SOCKET s, sockaddr* name, int* nameLength, int (*call)(int, sockaddr*, socklen_t*)) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (!name || !nameLength || *nameLength < 0) return plat::fail(WSAEFAULT);
    socklen_t length = static_cast<socklen_t>(*nameLength);
    if (call(object->fd(), name, &length) != 0) return plat::fail(plat::wsaErrorFromErrno(errno));
    *nameLength = static_cast<int>(length);
    return 0;
}

}  // namespace

int getpeername(SOCKET s, sockaddr* name, int* nameLength) { return addressCall(s, name, nameLength, ::getpeername); }

int getsockname(SOCKET s, sockaddr* name, int* nameLength) { return addressCall(s, name, nameLength, ::getsockname); }

int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (!value || valueLength < 0) return plat::fail(WSAEFAULT);
    // Timeouts stay in the object and do not reach Linux: Winsock gives them as a DWORD of
    // milliseconds, Linux expects a timeval, and waitFor is what applies them.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (!plat::lengthFits(valueLength, sizeof(DWORD))) return plat::fail(WSAEFAULT);
        DWORD ms;
        // Copied bytewise, since a char pointer need not be aligned for a DWORD.
        std::memcpy(&ms, value, sizeof ms);
        (name == SO_RCVTIMEO ? object->receiveTimeoutMs : object->sendTimeoutMs).store(ms);
        return 0;
    }
    // Windows BOOL options may be given as a single byte; Linux wants an int.
    int number = 0;
    if (plat::lengthFits(valueLength, sizeof(int))) {
        std::memcpy(&number, value, sizeof number);
    } else if (valueLength >= 1) {
        // Values shorter than an int count by their first byte, read as unsigned: a single byte
        // 0xFF gives 255, not -1.
        number = static_cast<unsigned char>(value[0]);
    }
    // Values up to the size of an int are passed as the int built above; longer ones go to Linux
    // as the caller's own bytes.
    const void* linuxValue = value;
    socklen_t linuxLength = static_cast<socklen_t>(valueLength);
    if (valueLength <= static_cast<int>(sizeof(int))) {
        linuxValue = &number;
        linuxLength = sizeof number;
    }
    if (::setsockopt(object->fd(), level, name, linuxValue, linuxLength) != 0) {
        return plat::fail(plat::wsaErrorFromErrno(errno));
    }
    return 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength) {
    auto object = plat::find(s);
    if (!object) return SOCKET_ERROR;
    if (!value || !valueLength || *valueLength < 0) return plat::fail(WSAEFAULT);
    // Answered from the object, where setsockopt stored them; the Linux descriptor does not know
    // these values.
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (!plat::lengthFits(*valueLength, sizeof(DWORD))) return plat::fail(WSAEFAULT);
        DWORD ms = (name == SO_RCVTIMEO ? object->receiveTimeoutMs : object->sendTimeoutMs).load();
        std::memcpy(value, &ms, sizeof ms);
        *valueLength = sizeof ms;
        return 0;
    }
    socklen_t length = static_cast<socklen_t>(*valueLength);
    if (::getsockopt(object->fd(), level, name, value, &length) != 0) {
        return plat::fail(plat::wsaErrorFromErrno(errno));
    }
    // This option's value is itself an error number, so it is translated like any errno: a pending
    // ECONNREFUSED reads as WSAECONNREFUSED, and 0 stays 0.
    if (level == SOL_SOCKET && name == SO_ERROR && length == sizeof(int)) {
        int error;
        std::memcpy(&error, value, sizeof error);
        error = plat::wsaErrorFromErrno(error);
        std::memcpy(value, &error, sizeof error);
    }
    *valueLength = static_cast<int>(length);
    return 0;
}
