// The kernel's word that a power supply changed: its "power_supply" uevents, so that the layer looks at the
// supplies when one changed rather than every few seconds.
#pragma once

#include <cstddef>

namespace plat {

class PowerSupplyEvents {
public:
    // Listens to the kernel's uevents; fd() is -1 when the system refuses (no netlink in a sandbox).
    PowerSupplyEvents();
    ~PowerSupplyEvents();
    PowerSupplyEvents(const PowerSupplyEvents&) = delete;
    PowerSupplyEvents& operator=(const PowerSupplyEvents&) = delete;

    int fd() const { return m_fd; }
    // Reads every pending event without waiting; true when one of them was about a power supply.
    bool takeSupplyChanges();

private:
    int m_fd = -1;
};

// Whether one uevent message ("ACTION@DEVPATH", then NUL-separated KEY=VALUE lines) is about a power supply.
bool isPowerSupplyEvent(const char* message, size_t length);

}  // namespace plat
