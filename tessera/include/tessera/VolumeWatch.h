// Waiting for the device's personal-information volume: when it did not exist as the item started, the item
// opens it as soon as it appears, so what is added later shows without a restart.
#pragma once

#include "plat/Types.h"

#include <functional>

namespace tessera {

class CVolumeWatch {
public:
    CVolumeWatch() = default;
    ~CVolumeWatch() { Stop(); }
    CVolumeWatch(const CVolumeWatch&) = delete;
    CVolumeWatch& operator=(const CVolumeWatch&) = delete;

    // Watches the folder of the volume and calls tryOpen on the watch's thread after every change of the volume's
    // file until it answers true; the thread also ends when stopEvent is set. tryOpen is called once at the start,
    // after the watch is in place, so a volume made meanwhile is not missed. Every try waits until the folder has
    // been quiet for a moment, so a volume still being written is not opened half-way.
    void Start(HANDLE stopEvent, std::function<bool()> tryOpen);
    // Waits for the thread; the caller sets the stop event first.
    void Stop();

private:
    static DWORD WINAPI WatchThread(LPVOID self);

    HANDLE m_stopEvent = nullptr;
    std::function<bool()> m_tryOpen;
    HANDLE m_thread = nullptr;
};

}  // namespace tessera
