// The Downloads menu's commands that run a dialog on the marked or the current download: Change Folder,
// Integrity Check, Schedule Start/Stop, and the Mirrors sub-pane's Add.
#include "MainView.h"

void CMainView::OnChangeFolder() { OnNotYetAvailable(0); }

void CMainView::OnIntegrityCheck() { OnNotYetAvailable(0); }

void CMainView::OnScheduleDownloads(UINT id) { OnNotYetAvailable(id); }

void CMainView::OnAddMirror() { OnNotYetAvailable(0); }
