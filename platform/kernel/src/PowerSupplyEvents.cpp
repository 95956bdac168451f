// The power supplies' uevents over a kernel netlink socket (the kernel's own group, which needs no privilege).
#include "PowerSupplyEvents.h"

#include <cstring>
#include <string_view>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {
namespace {

// Opens a non-blocking netlink socket on the kernel's uevent group and drains it on request. The
// caller learns only whether one of the drained messages carried the power supply subsystem line,
// not which supply changed.
constexpr unsigned kKernelEventGroup = 1;
constexpr std::string_view kSupplySubsystem = "SUBSYSTEM=power_supply";

}  // namespace

PowerSupplyEvents::PowerSupplyEvents() {
    m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (m_fd < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelEventGroup;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

PowerSupplyEvents::~PowerSupplyEvents() {
    if (m_fd >= 0) ::close(m_fd);
}

bool PowerSupplyEvents::takeSupplyChanges() {
    bool supply = false;
    char message[8192];
    // Ends on an empty queue (EAGAIN) or on an error, which includes a socket that never opened,
    // so the call does not wait.
    for (ssize_t got; (got = ::recv(m_fd, message, sizeof message, 0)) > 0;)
        supply = isPowerSupplyEvent(message, static_cast<size_t>(got)) || supply;
    return supply;
}

bool isPowerSupplyEvent(const char* message, size_t length) {
    for (size_t at = 0; at < length;) {
        const void* end = std::memchr(message + at, '\0', length - at);
        const size_t lineLength = end ? static_cast<const char*>(end) - (message + at) : length - at;
        if (std::string_view(message + at, lineLength) == kSupplySubsystem) return true;
        // Steps over the line and its NUL. A last line without a NUL puts at one past length,
        // which ends the loop too.
        at += lineLength + 1;
    }
    return false;
}

}  // namespace plat
