// The watch of the volume's folder: each change there (a file made, renamed or written) is a chance that the
// volume now exists and can be opened.
#include "tessera/VolumeWatch.h"

#include "plat/Files.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

namespace tessera {
namespace {

constexpr char16_t kVolumeFolder[] = u"\\";
constexpr DWORD kVolumeChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

}  // namespace

void CVolumeWatch::Start(HANDLE stopEvent, std::function<bool()> tryOpen) {
    Stop();
    m_stopEvent = stopEvent;
    m_tryOpen = std::move(tryOpen);
    m_thread = CreateThread(nullptr, 0, WatchThread, this, 0, nullptr);
}

void CVolumeWatch::Stop() {
    if (!m_thread) return;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

DWORD WINAPI CVolumeWatch::WatchThread(LPVOID parameter) {
    auto& self = *static_cast<CVolumeWatch*>(parameter);
    HANDLE change = FindFirstChangeNotificationW(kVolumeFolder, FALSE, kVolumeChanges);
    if (change == nullptr || change == INVALID_HANDLE_VALUE) return 0;
    bool opened = self.m_tryOpen();
    while (!opened) {
        const HANDLE handles[2] = {change, self.m_stopEvent};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        FindNextChangeNotification(change);
        opened = self.m_tryOpen();
    }
    FindCloseChangeNotification(change);
    return 0;
}

}  // namespace tessera
