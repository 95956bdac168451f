// The watch of the volume's folder: a change there that made, replaced or wrote the volume's file is a chance that
// it can now be opened. Other changes, among them what a failed open leaves beside the file, try nothing.
#include "tessera/VolumeWatch.h"

#include "tessera/PimDatabase.h"

#include "plat/Files.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

namespace tessera {
namespace {

constexpr char16_t kVolumeFolder[] = u"\\";
constexpr DWORD kVolumeChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// What an open attempt saw of the volume's file: whether it was there, its size and when it was written.
struct VolumeState {
    bool present = false;
    uint64_t size = 0;
    uint64_t written = 0;
    bool operator==(const VolumeState&) const = default;
};

VolumeState volumeState() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(kPimVolumeName, GetFileExInfoStandard, &data)) return {};
    return {true, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
            (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime};
}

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
    VolumeState tried = volumeState();
    bool opened = self.m_tryOpen();
    while (!opened) {
        const HANDLE handles[2] = {change, self.m_stopEvent};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        FindNextChangeNotification(change);
        const VolumeState now = volumeState();
        if (now == tried) continue;
        tried = now;
        opened = self.m_tryOpen();
    }
    FindCloseChangeNotification(change);
    return 0;
}

}  // namespace tessera
