// The watch of the volume's folder: a change there that made, replaced or wrote the volume's file is a chance that
// it can now be opened. Other changes, among them what a failed open leaves beside the file, try nothing.
#include "tessera/VolumeWatch.h"

#include "tessera/PimDatabase.h"

#include "plat/Files.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include <functional>
#include <string>
#include <string_view>

namespace tessera {
namespace {

constexpr char16_t kVolumeFolder[] = u"\\";
constexpr DWORD kVolumeChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kQuietMs = 250;

// What an open attempt saw of the volume's file: whether it was there, its size and a hash of what it held. Not
// its write time: that moves in clock ticks, so a volume repaired in the tick it was damaged in would look untouched.
struct VolumeState {
    bool present = false;
    uint64_t size = 0;
    size_t content = 0;
    bool operator==(const VolumeState&) const = default;
};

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
    // A copy over the volume comes as several writes: opening it between them shows a part of it as the whole,
    // and nothing would read it again. Each try waits until the folder has been quiet for a moment.
    const HANDLE handles[2] = {change, self.m_stopEvent};
    const auto settled = [&] {
        DWORD waited = WAIT_OBJECT_0;
        while ((waited = WaitForMultipleObjects(2, handles, FALSE, kQuietMs)) == WAIT_OBJECT_0)
            FindNextChangeNotification(change);
        return waited == WAIT_TIMEOUT;
    };
    bool opened = false;
    VolumeState tried;
    if (settled()) {
        tried = volumeState();
        opened = self.m_tryOpen();
    }
    while (!opened) {
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        FindNextChangeNotification(change);
        if (!settled()) break;
        const VolumeState now = volumeState();
        if (now == tried) continue;
        tried = now;
        opened = self.m_tryOpen();
    }
    FindCloseChangeNotification(change);
    return 0;
}

}  // namespace tessera
