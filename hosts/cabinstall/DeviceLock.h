// One install or removal at a time on a device: two at once would each put places on record that the other wrote.
#pragma once

namespace cabinstall {

// The device's install lock, held from take until the object goes (or the process ends, however it ends).
class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Waits while another install or removal holds the lock, saying so once; false, with the reason said, when the
    // lock cannot be had at all.
    bool take();

private:
    int m_fd = -1;
};

}  // namespace cabinstall
