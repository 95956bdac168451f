// config.ini: loading with defaults, writing it whole, and the watcher that reloads it after a change.
#include "tessera/ConfigStore.h"

#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Sync.h"

#include <array>
#include <cstdio>

namespace {

// Each key with its default and the values that make sense for it; the tap keys give every value a meaning
// (values outside their list do nothing), so they take any.
struct DefaultSetting {
    const char16_t* key;
    int32_t value;
    uint32_t lowest;
    uint32_t highest;
};

constexpr uint32_t kSwitch = 1;             // 0 off, 1 on
constexpr uint32_t kMostDays = 366;         // a year ahead is the furthest a Today screen looks
constexpr uint32_t kAnyTap = 0xFFFFFFFFu;

constexpr std::array<DefaultSetting, 13> kDefaultSettings{{
    {u"Appointments_ShowPreview", 1, 0, kSwitch},
    {u"Appointments_IconTap", 6, 0, kAnyTap},
    {u"Appointments_SelectablePreview", 1, 0, kSwitch},
    {u"Appointments_PreviewTap", 1, 0, kAnyTap},
    {u"Appointments_ShowDays", 21, 0, kMostDays},
    {u"Tasks_ShowPreview", 1, 0, kSwitch},
    {u"Tasks_ShowCompleted", 0, 0, kSwitch},
    {u"Tasks_ShowOverdue", 1, 0, kSwitch},
    {u"Tasks_WarnMarking", 1, 0, kSwitch},
    {u"Tasks_IconTap", 2, 0, kAnyTap},
    {u"Tasks_SelectablePreview", 1, 0, kSwitch},
    {u"Tasks_PreviewTap", 2, 0, kAnyTap},
    {u"Tasks_ShowDays", 21, 0, kMostDays},
}};

constexpr DWORD kConfigWatchFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CEGETINFO;
// The settings applet holds the file without sharing while it writes; a failed reload is tried again this soon.
constexpr DWORD kReloadRetryMs = 250;

plat::wstring folderOf(const plat::wstring& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == plat::wstring::npos ? plat::wstring() : path.substr(0, slash);
}

plat::wstring fileNameOf(const plat::wstring& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == plat::wstring::npos ? path : path.substr(slash + 1);
}

// Whether any record kept by the notification names the file (ignoring case).
bool notificationNames(HANDLE change, plat::wstring_view fileName) {
    DWORD available = 0;
    if (!CeGetFileNotificationInfo(change, 0, nullptr, 0, nullptr, &available) || available == 0) return false;
    std::vector<DWORD> buffer((available + 3) / 4);
    DWORD returned = 0;
    if (!CeGetFileNotificationInfo(change, 0, buffer.data(), available, &returned, &available)) return false;
    const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
    const plat::wstring wanted = plat::lowerAscii(fileName);
    constexpr size_t kHead = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    bool named = false;
    for (size_t offset = 0; offset + kHead <= returned;) {
        const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + offset);
        if (offset + kHead + record->FileNameLength > returned) break;
        const plat::wstring name(record->FileName, record->FileNameLength / 2);
        named = named || plat::lowerAscii(fileNameOf(name)) == wanted;
        if (record->NextEntryOffset == 0) break;
        offset += record->NextEntryOffset;
    }
    return named;
}

}  // namespace

void ApplyDefaultSettings(CIniStore& store) {
    for (const auto& setting : kDefaultSettings) {
        DWORD size = 0;
        if (!store.GetValue(kSettingsSection, setting.key, nullptr, nullptr, &size))
            store.SetValue(kSettingsSection, setting.key, INI_TYPE_DWORD, &setting.value, sizeof setting.value);
    }
}

void BoundSettings(CIniStore& store) {
    for (const auto& setting : kDefaultSettings) {
        uint32_t value = 0;
        DWORD type = 0, size = sizeof value;
        if (!store.GetValue(kSettingsSection, setting.key, &type, &value, &size) || type != INI_TYPE_DWORD) continue;
        if (value >= setting.lowest && value <= setting.highest) continue;
        std::fprintf(stderr, "config.ini: %s=%d is outside %u..%u; using %d\n", plat::toUtf8(setting.key).c_str(),
                     int32_t(value), setting.lowest, setting.highest, setting.value);
        store.SetValue(kSettingsSection, setting.key, INI_TYPE_DWORD, &setting.value, sizeof setting.value);
    }
}

BOOL CConfigStore::LoadDocument(const CIniDocument& document) {
    CIniStore::LoadDocument(document);
    ApplyDefaultSettings(*this);
    BoundSettings(*this);
    return TRUE;
}

BOOL CConfigStore::Load(LPCWSTR name) {
    // Filled aside and swapped in whole, so that the threads reading the settings never see them half built.
    CConfigStore fresh;
    fresh.SetPathFromName(name);
    const plat::wstring path = fresh.Path();
    CIniDocument document;
    BOOL read = document.LoadFile(path.c_str());
    if (read) {
        fresh.LoadDocument(document);
    } else if (GetLastError() == ERROR_INVALID_DATA) {
        ApplyDefaultSettings(fresh);
        read = TRUE;
    }
    document.Clear();
    if (!read) {
        // The settings in use stay; only the file they belong to is noted.
        std::unique_lock lock(m_lock);
        m_path = path;
        m_folder = fresh.Folder();
        return FALSE;
    }
    fresh.SetLoaded(1);
    SwapContents(fresh);
    return TRUE;
}

BOOL CConfigStore::Save() {
    CIniDocument document;
    ToDocument(document);
    const BOOL saved = document.Save(Path().c_str());
    document.Clear();
    return saved;
}

BOOL OnConfigFileChanged(ConfigWatchContext& context) {
    if (!context.settings->Load(context.settings->Path().c_str())) {
        ApplyDefaultSettings(*context.settings);
        return FALSE;
    }
    EventModify(context.appointmentRefreshEvent, EVENT_SET);
    EventModify(context.taskRefreshEvent, EVENT_SET);
    return TRUE;
}

DWORD WINAPI ConfigWatchThread(LPVOID parameter) {
    auto& context = *static_cast<ConfigWatchContext*>(parameter);
    const plat::wstring path = context.settings->Path();
    const plat::wstring folder = folderOf(path);
    HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE, kConfigWatchFilter);
    if (change == nullptr || change == INVALID_HANDLE_VALUE) return 0;
    if (context.armedEvent) SetEvent(context.armedEvent);
    bool retryPending = false;
    for (;;) {
        const HANDLE handles[2] = {change, context.stopEvent};
        const DWORD waited = WaitForMultipleObjects(2, handles, FALSE, retryPending ? kReloadRetryMs : INFINITE);
        if (waited == WAIT_TIMEOUT) {
            retryPending = !OnConfigFileChanged(context);
            continue;
        }
        if (waited != WAIT_OBJECT_0) break;
        if (notificationNames(change, fileNameOf(path))) retryPending = !OnConfigFileChanged(context);
        FindNextChangeNotification(change);
    }
    FindCloseChangeNotification(change);
    return 0;
}
