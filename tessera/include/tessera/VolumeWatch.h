// Waiting for the device's personal-information volume: when it did not exist as the item started, the item
// opens it as soon as it appears, so what is added later shows without a restart; and following it: a volume
// replaced under its name, or written over in place, is opened again.
#pragma once

#include "plat/Types.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tessera {

class CVolumeWatch {
public:
    CVolumeWatch() = default;
    ~CVolumeWatch();
    CVolumeWatch(const CVolumeWatch&) = delete;
    CVolumeWatch& operator=(const CVolumeWatch&) = delete;

    // Watches the folder of the volume and calls tryOpen on the watch's thread after every change of the volume's
    // file until it answers true. tryOpen is called once at the start, after the watch is in place, so a volume
    // made meanwhile is not missed. Every try waits until the folder has been quiet for a moment, so a volume still
    // being written is not opened half-way. Once it is open, the watch follows the file under the volume's name:
    // when another file or a folder takes its place (renamed there, copied after a delete), when it goes, or when
    // the file itself is written (a copy over it in place), replaced is called (on the watch's thread) and tryOpen
    // again as at the start. The database writes the file itself only when it moves its journal into it, which
    // changes nothing of what it holds: opening it again then costs a reload. The thread ends when stopEvent is
    // set. With openNow, the first try is made at once on the caller's thread, and what it opened is what the
    // watch follows.
    void Start(HANDLE stopEvent, std::function<bool()> tryOpen, std::function<void()> replaced = {},
               bool openNow = false);
    // The open volume was lost (it stopped reading): tryOpen is called again as at the start, then after every
    // change of its file.
    void TryAgain();
    // Waits for the thread; the caller sets the stop event first.
    void Stop();
    // How many times the watch has looked at the volume once its folder was quiet, and decided whether to try (the
    // try made, if any); any thread. What a look did not try waits for the next change.
    unsigned GetLookCount() const { return m_looks.load(); }

    // Which file the volume's name leads to, and when it was last written: another file renamed into place, or
    // copied after a delete, is another file though it may hold the same bytes; the same file written over is
    // another volume though it keeps its name and place. The change time moves with every write and with a write
    // time set back (a copy that keeps its source's times).
    struct Identity {
        bool present = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        uint32_t type = 0;
        uint64_t size = 0;
        int64_t modified = 0;  // ns
        int64_t changed = 0;   // ns
        bool operator==(const Identity&) const = default;
    };

private:
    static DWORD WINAPI WatchThread(LPVOID self);

    HANDLE m_stopEvent = nullptr;
    HANDLE m_tryAgainEvent = nullptr;
    std::function<bool()> m_tryOpen;
    std::function<void()> m_replaced;
    HANDLE m_thread = nullptr;
    std::atomic<unsigned> m_looks{0};
    // The first try's outcome when it was made by Start: the thread's own from then on.
    bool m_opened = false;
    Identity m_openedAs;
};

}  // namespace tessera
