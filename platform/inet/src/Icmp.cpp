// ICMP echo over a ping socket (SOCK_DGRAM, IPPROTO_ICMP) or, failing that, a raw socket.
#include "plat/Icmp.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Module.h"
#include "plat/Tick.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace plat {
namespace {

constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kMaxPacket = 65536;

class IcmpHandle final : public KernelObject {
public:
    IcmpHandle(int fd, bool raw, int wakeFd, uint16_t identifier)
        : m_fd(fd), m_raw(raw), m_wakeFd(wakeFd), m_identifier(identifier) {}
    ~IcmpHandle() override {
        ::close(m_fd);
        ::close(m_wakeFd);
    }
    IcmpHandle(const IcmpHandle&) = delete;
    IcmpHandle& operator=(const IcmpHandle&) = delete;

    void onHandleClosed(bool) override {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }

    DWORD sendEcho(IPAddr destination, const void* data, WORD size, const IP_OPTION_INFORMATION* options,
                   void* reply, DWORD replySize, DWORD timeoutMs);

private:
    // The echo reply's ICMP message and sender, or false after the time-out or a close.
    bool receiveReply(uint16_t sequence, uint64_t deadline, std::vector<unsigned char>& message, IPAddr& from,
                      UCHAR& ttl, DWORD& error);

    const int m_fd;
    const bool m_raw;  // raw sockets see the IP header and every ICMP message of the host
    const int m_wakeFd;
    const uint16_t m_identifier;
    std::atomic<uint16_t> m_nextSequence{1};
};

uint16_t checksum(const unsigned char* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
    if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void putBigEndian16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

uint16_t bigEndian16(const unsigned char* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

bool IcmpHandle::receiveReply(uint16_t sequence, uint64_t deadline, std::vector<unsigned char>& message,
                              IPAddr& from, UCHAR& ttl, DWORD& error) {
    std::vector<unsigned char> packet(kMaxPacket);
    for (;;) {
        uint64_t now = tickCount64();
        if (now >= deadline) {
            error = IP_REQ_TIMED_OUT;
            return false;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents) {
            error = ERROR_OPERATION_ABORTED;
            return false;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t n = ::recvfrom(m_fd, packet.data(), packet.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0) continue;
        const unsigned char* icmp = packet.data();
        size_t size = static_cast<size_t>(n);
        ttl = 0;
        if (m_raw) {
            if (size < sizeof(iphdr)) continue;
            size_t headerSize = static_cast<size_t>(packet[0] & 0x0F) * 4;
            if (headerSize < sizeof(iphdr) || headerSize > size) continue;
            ttl = packet[8];
            icmp += headerSize;
            size -= headerSize;
        }
        if (size < kIcmpHeaderSize || icmp[0] != ICMP_ECHOREPLY || bigEndian16(icmp + 6) != sequence) continue;
        // A ping socket gets only its own replies; a raw socket must pick them out by identifier.
        if (m_raw && bigEndian16(icmp + 4) != m_identifier) continue;
        message.assign(icmp, icmp + size);
        from = sender.sin_addr.s_addr;
        return true;
    }
}

DWORD IcmpHandle::sendEcho(IPAddr destination, const void* data, WORD size, const IP_OPTION_INFORMATION* options,
                           void* reply, DWORD replySize, DWORD timeoutMs) {
    if (options && options->Ttl) {
        int ttl = options->Ttl;
        ::setsockopt(m_fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    if (options && options->Tos) {
        int tos = options->Tos;
        ::setsockopt(m_fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    }
    uint16_t sequence = m_nextSequence.fetch_add(1);
    std::vector<unsigned char> request(kIcmpHeaderSize + size);
    request[0] = ICMP_ECHO;
    putBigEndian16(&request[4], m_identifier);
    putBigEndian16(&request[6], sequence);
    if (size) std::memcpy(&request[kIcmpHeaderSize], data, size);
    putBigEndian16(&request[2], checksum(request.data(), request.size()));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    uint64_t sentAt = tickCount64();
    if (::sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        SetLastError(errno == ENETUNREACH ? IP_DEST_NET_UNREACHABLE : IP_GENERAL_FAILURE);
        return 0;
    }
    std::vector<unsigned char> message;
    IPAddr from = 0;
    UCHAR ttl = 0;
    DWORD error = 0;
    if (!receiveReply(sequence, sentAt + timeoutMs, message, from, ttl, error)) {
        SetLastError(error);
        return 0;
    }
    auto* record = static_cast<ICMP_ECHO_REPLY*>(reply);
    *record = ICMP_ECHO_REPLY{};
    record->Address = from;
    record->Status = IP_SUCCESS;
    record->RoundTripTime = static_cast<ULONG>(tickCount64() - sentAt);
    size_t echoed = std::min<size_t>(message.size() - kIcmpHeaderSize, replySize - sizeof(ICMP_ECHO_REPLY));
    record->DataSize = static_cast<USHORT>(echoed);
    record->Data = record + 1;
    std::memcpy(record->Data, message.data() + kIcmpHeaderSize, echoed);
    record->Options.Ttl = ttl;
    return 1;
}

// A ping socket where the system allows one, else a raw socket; -1 when neither.
int openIcmpSocket(bool& raw) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = false;
    if (fd >= 0) return fd;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = fd >= 0;
    return fd;
}

std::atomic<uint16_t> g_nextIdentifier{static_cast<uint16_t>(::getpid() * 31)};

}  // namespace

void registerIphlpapiModule() {
    registerBuiltinModule(u"iphlpapi.dll", {{"IcmpCreateFile", 0, reinterpret_cast<FARPROC>(&IcmpCreateFile)},
                                            {"IcmpCloseHandle", 0, reinterpret_cast<FARPROC>(&IcmpCloseHandle)},
                                            {"IcmpSendEcho", 0, reinterpret_cast<FARPROC>(&IcmpSendEcho)}});
}

}  // namespace plat

HANDLE IcmpCreateFile() {
    bool raw = false;
    int fd = plat::openIcmpSocket(raw);
    if (fd < 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<plat::IcmpHandle>(fd, raw, wakeFd, plat::g_nextIdentifier.fetch_add(1));
    HANDLE handle = plat::insertHandle(object);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

BOOL IcmpCloseHandle(HANDLE icmp) {
    if (!plat::lookupHandleAs<plat::IcmpHandle>(icmp)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(icmp);
}

DWORD IcmpSendEcho(HANDLE icmp, IPAddr destination, LPVOID requestData, WORD requestSize,
                   PIP_OPTION_INFORMATION options, LPVOID replyBuffer, DWORD replySize, DWORD timeoutMs) {
    auto object = plat::lookupHandleAs<plat::IcmpHandle>(icmp);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if ((!requestData && requestSize) || !replyBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (replySize < sizeof(ICMP_ECHO_REPLY) + requestSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return object->sendEcho(destination, requestData, requestSize, options, replyBuffer, replySize, timeoutMs);
}
