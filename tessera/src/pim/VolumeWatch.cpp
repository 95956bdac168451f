// The watch of the volume's folder: a change there that made, replaced or wrote the volume's file is a chance that
// it can now be opened, and once it is open, a change that put another file (or a folder) under its name, or wrote
// the file over, means what is open is no longer the volume. Other changes, among them what a failed open leaves
// beside the file and the database's journal beside it, try nothing.
#include "tessera/VolumeWatch.h"

#include "tessera/PimDatabase.h"

#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tessera {
namespace {

constexpr char16_t kVolumeFolder[] = u"\\";
// A folder made in the volume's place is a name change of a folder.
constexpr DWORD kVolumeChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kQuietMs = 250;

// What an open attempt saw of the volume's file: whether it was there, its size and a hash of what it held. Not
// its write time: that moves in clock ticks, so a volume repaired in the tick it was damaged in would look untouched.
struct VolumeState {
    bool present = false;
    uint64_t size = 0;
    size_t content = 0;
    bool operator==(const VolumeState&) const = default;
};

using VolumeIdentity = CVolumeWatch::Identity;

size_t contentHash() {
    HANDLE file = CreateFileW(kPimVolumeName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::string chunk(64 * 1024, '\0');
    size_t hash = 0;
    DWORD got = 0;
    while (ReadFile(file, chunk.data(), DWORD(chunk.size()), &got, nullptr) && got > 0)
        hash = hash * 1099511628211u ^ std::hash<std::string_view>{}(std::string_view(chunk.data(), got));
    CloseHandle(file);
    return hash;
}

VolumeState volumeState() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(kPimVolumeName, GetFileExInfoStandard, &data)) return {};
    return {true, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow, contentHash()};
}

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
    VolumeState tried;
    VolumeIdentity openedAs = self.m_openedAs;
    while (settled()) {
        if (opened && volumeIdentity() != openedAs) {
            if (self.m_replaced) self.m_replaced();
            opened = false;
            tryNow = true;
        }
        if (!opened) {
            const VolumeState now = volumeState();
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
