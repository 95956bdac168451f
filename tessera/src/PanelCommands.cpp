// The panel's context menu on tap-and-hold and the commands of its items.
#include "tessera/TodayPanel.h"

#include "plat/Menu.h"
#include "plat/Process.h"
#include "plat/Resources.h"
#include "plat/Ipc.h"

namespace {

// Picks the context menu that fits the current selection, shows it, and carries out the chosen
// command. The selection is read under the element lock, the menu is tracked with no lock held,
// and the returned id goes straight to OnCommand. Commands on records and views are handed to
// m_data, which reads the selected line itself, so no record travels with the id.
constexpr char16_t kOutlook[] = u"\\windows\\poutlook.exe";

}  // namespace

// Called with no lock held: the menu waits for the user.
void CTodayPanel::ShowContextMenu(int x, int y) {
    // This default serves every selection other than the two icons and their previews, and also no
    // selection.
    UINT menuId = IDM_ITEM_MENU;
    int submenu = 0;
    {
        auto lock = LockElements();
        // With the flag down, a release that arrives after the menu finds no press in OnStylusUp
        // and queues no tap action.
        m_stylusIsDown = false;
        if (m_selected == &m_appointmentPreview)
            menuId = IDM_APPOINTMENT_MENU, submenu = m_appointmentPreview.SelectedItem() ? 1 : 0;
        else if (m_selected == &m_taskPreview)
            menuId = IDM_TASK_MENU, submenu = m_taskPreview.SelectedItem() ? 1 : 0;
        else if (m_selected == &m_appointment)
            menuId = IDM_APPOINTMENT_MENU;
        else if (m_selected == &m_task)
            menuId = IDM_TASK_MENU;
    }
    HMENU menu = LoadMenuW(m_module, MAKEINTRESOURCE(menuId));
    if (!menu) return;
    POINT at{x, y};
    ClientToScreen(at);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting it; 0 means nothing was
    // chosen.
    const UINT command = UINT(TrackPopupMenuEx(GetSubMenu(menu, submenu), TPM_RETURNCMD, at.x, at.y, m_window, nullptr));
    if (m_simulatedPress) {
        auto lock = LockElements();
        EndSimulatedPress();
    }
    OnCommand(command);
    // Destroying the loaded menu also destroys the submenu taken from it.
    DestroyMenu(menu);
}

void CTodayPanel::OnCommand(UINT command) {
    switch (command) {
        case ID_NEW_APPOINTMENT: return m_data->ShellOpen(kOutlook, u"calendar -new");
        case ID_NEW_TASK: return m_data->ShellOpen(kOutlook, u"tasks -new");
        case ID_OPEN_TASKS: return m_data->ShellOpen(kOutlook, u"tasks");
        case ID_MARK_TASK: return m_data->ToggleTaskComplete(*this);
        case ID_OPEN_APPOINTMENT_TODAY: return m_data->OpenCalendarDay(*this, 0);
        case ID_OPEN_APPOINTMENT_CURRENT: return m_data->OpenCalendarDay(*this, 1);
        case ID_OPEN_APPOINTMENT_NEXT: return m_data->OpenCalendarDay(*this, 2);
        // Mode 3 goes by the selected line; if that opens nothing and the preview has no lines,
        // the provider falls back to mode 0.
        case ID_OPEN_APPOINTMENT: return m_data->OpenCalendarDay(*this, 3);
        case ID_OPEN: return LaunchForSelection();
        case ID_DELETE_TASK: return m_data->DeleteTask(*this);
        case ID_DELETE_APPOINTMENT: return m_data->DeleteAppointment(*this);
        case ID_OPTIONS: {
            SHELLEXECUTEINFO info{};
            info.cbSize = sizeof info;
            info.lpFile = u"ctlpnl.exe";
            info.lpParameters = u"TesseraTodayCP.cpl,0";
            info.nShow = SW_SHOW;
            ShellExecuteEx(&info);
            if (HWND settings = FindWindowW(u"Dialog", u"Settings")) {
                ShowWindow(settings, SW_SHOW);
                BringWindowToTop(settings);
                SetForegroundWindow(settings);
                SetActiveWindow(settings);
            }
            return;
        }
        default: return;
    }
}
