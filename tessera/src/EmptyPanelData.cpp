// The panel's data provider while the appointment and task databases are not there: no watcher threads, no
// databases, empty lists; the launches and the switch-off of the item are real.
#include "tessera/TodayPanel.h"

#include "plat/Process.h"
#include "plat/Registry.h"
#include "plat/Sync.h"

namespace {

class CEmptyPanelData final : public ITodayPanelData {
public:
    LPTHREAD_START_ROUTINE WorkerBody(PanelWorker) override { return nullptr; }
    void OpenDatabases(CTodayPanel&) override {}
    void CloseDatabases(CTodayPanel&) override {}
    void OnDbNotification(CTodayPanel& panel, WPARAM, LPARAM) override {
        if (panel.m_appointmentRefreshEvent) SetEvent(panel.m_appointmentRefreshEvent);
        if (panel.m_taskRefreshEvent) SetEvent(panel.m_taskRefreshEvent);
    }
    // Both lists are empty: each preview shows its empty text.
    void ShowFirstValues(CTodayPanel& panel) override {
        auto lock = panel.LockElements();
        panel.m_emptyAppointmentText.SetVisible(true);
        panel.m_emptyTaskText.SetVisible(true);
    }
    void ClearPreviews(CTodayPanel&) override {}
    void LaunchForSelection(CTodayPanel&) override {}
    void OpenCalendarDay(CTodayPanel&, int) override {}
    void DeleteAppointment(CTodayPanel&) override {}
    void DeleteTask(CTodayPanel&) override {}
    void ToggleTaskComplete(CTodayPanel&) override {}

    void ShellOpen(LPCWSTR program, LPCWSTR parameters) override {
        SHELLEXECUTEINFO info{};
        info.cbSize = sizeof info;
        info.lpFile = program;
        info.lpParameters = parameters;
        info.nShow = SW_SHOW;
        ShellExecuteEx(&info);
    }

    void DisableTodayItem() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTodayItemKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            const DWORD enabled = 0;
            RegSetValueExW(key, u"enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
            RegCloseKey(key);
        }
        SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0xF2, 0);
    }
};

}  // namespace

std::unique_ptr<ITodayPanelData> CreateTodayPanelData() { return std::make_unique<CEmptyPanelData>(); }
