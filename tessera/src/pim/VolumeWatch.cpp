// The watch of the volume's folder: a change there that made, replaced or wrote the volume's file is a chance that
// it can now be opened, and once it is open, a change that put another file (or a folder) under its name, or wrote
// the file over, means what is open is no longer the volume. Other changes, among them what a failed open leaves
// beside the file and the database's journal beside it, try nothing. The file is only looked at, never opened
// here: closing a descriptor of it would let go of the locks the database holds on it in this process, and another
// process could then take its journal away under an open connection.
#include "tessera/VolumeWatch.h"

#include "tessera/PimDatabase.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include <functional>
#include <sys/stat.h>

namespace tessera {
namespace {

constexpr char16_t kVolumeFolder[] = u"\\";
// A folder made in the volume's place is a name change of a folder.
constexpr DWORD kVolumeChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kQuietMs = 250;

using VolumeIdentity = CVolumeWatch::Identity;

VolumeIdentity volumeIdentity() {
    std::filesystem::path host;
    struct stat st {};
    if (plat::mapPath(kPimVolumeName, host) != ERROR_SUCCESS || ::stat(host.c_str(), &st) != 0) return {};
    const auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {true,          uint64_t(st.st_dev), uint64_t(st.st_ino), uint32_t(st.st_mode & S_IFMT),
            uint64_t(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

void CVolumeWatch::Start(HANDLE stopEvent, std::function<bool()> tryOpen, std::function<void()> replaced,
                         bool openNow) {
    Stop();
    m_stopEvent = stopEvent;
    m_tryOpen = std::move(tryOpen);
    m_replaced = std::move(replaced);
    if (!m_tryAgainEvent) m_tryAgainEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_opened = false;
    if (openNow) {
        m_openedAs = volumeIdentity();
        m_opened = m_tryOpen();
    }
    m_thread = CreateThread(nullptr, 0, WatchThread, this, 0, nullptr);
}

void CVolumeWatch::TryAgain() {
    if (m_tryAgainEvent) SetEvent(m_tryAgainEvent);
}

void CVolumeWatch::Stop() {
    if (!m_thread) return;
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

CVolumeWatch::~CVolumeWatch() {
    Stop();
    if (m_tryAgainEvent) CloseHandle(m_tryAgainEvent);
}

DWORD WINAPI CVolumeWatch::WatchThread(LPVOID parameter) {
    auto& self = *static_cast<CVolumeWatch*>(parameter);
    HANDLE change = FindFirstChangeNotificationW(kVolumeFolder, FALSE, kVolumeChanges);
    if (change == nullptr || change == INVALID_HANDLE_VALUE) return 0;
    // A copy over the volume comes as several writes: opening it between them shows a part of it as the whole,
    // and nothing would read it again. Each look waits until the folder has been quiet for a moment.
    const HANDLE handles[3] = {change, self.m_stopEvent, self.m_tryAgainEvent};
    const auto settled = [&] {
        DWORD waited = WAIT_OBJECT_0;
        while ((waited = WaitForMultipleObjects(2, handles, FALSE, kQuietMs)) == WAIT_OBJECT_0)
            FindNextChangeNotification(change);
        return waited == WAIT_TIMEOUT;
    };
    bool opened = self.m_opened;
    bool tryNow = true;  // at the start, and when the open volume was lost: tried whatever it looks like
    VolumeIdentity tried;
    VolumeIdentity openedAs = self.m_openedAs;
    while (settled()) {
        if (opened && volumeIdentity() != openedAs) {
            if (self.m_replaced) self.m_replaced();
            opened = false;
            tryNow = true;
        }
        if (!opened) {
            const VolumeIdentity now = volumeIdentity();
            if (tryNow || now != tried) {
                tried = now;
                tryNow = false;
                openedAs = volumeIdentity();
                opened = self.m_tryOpen();
                // Replaced while it was being opened: what is open may be the file that went.
                if (opened && volumeIdentity() != openedAs) continue;
            }
        }
        ++self.m_looks;
        const DWORD woke = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) FindNextChangeNotification(change);
        else if (woke == WAIT_OBJECT_0 + 2) opened = false, tryNow = true;
        else break;
    }
    FindCloseChangeNotification(change);
    return 0;
}

}  // namespace tessera
