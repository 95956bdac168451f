// The Groups page: its rows from the group store and the commands of the Groups menu. Issue 16 brings its
// drawing, input and the group dialogs.
#include "GroupsPane.h"

#include "DownloadGroups.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "ManagerUi.h"
#include "ManagerPages.h"
#include "PageView.h"
#include "Settings.h"

CGroupsPane g_GroupsPane;

namespace {

void collectRows(CGroupNode* node, std::vector<CRefPtr>& rows) {
    const int count = node->m_children.GetCount();
    for (int i = 0; i < count; ++i) {
        CGroupNode* child = node->m_children.GetAt(i)->value;
        rows.push_back(child->m_group);
        collectRows(child, rows);
    }
}

// The view's window for the page's notifications; null without one.
HWND viewWindow() {
    CWnd* view = GetPageView();
    return view ? view->m_hWnd : nullptr;
}

}  // namespace

void CGroupsPane::Layout(const RECT& page) {}
void CGroupsPane::Paint(CDC* dc, const RECT& page) { PaintPageName(dc, page, u"Groups"); }
void CGroupsPane::Header(CDC* dc, const RECT& header) {}
int CGroupsPane::Tap(int x, int y, UINT flags) { return 0; }
void CGroupsPane::Menu(int x, int y) {}
int CGroupsPane::Key(UINT key, UINT repeat, UINT flags) { return 0; }

void CGroupsPane::Rebuild() {
    m_rows.assign(1, CRefPtr());
    collectRows(g_DownloadsManager.Groups().GetRoot(), m_rows);
    if (m_nFocus >= GetRowCount()) m_nFocus = -1;
}

void CGroupsPane::Add() {}
void CGroupsPane::Edit() {}

void CGroupsPane::Delete() {
    if (m_nFocus <= 0 || m_nFocus >= GetRowCount()) return;
    if (HWND view = viewWindow())
        ::SendMessage(view, UM_VIEW_NOTIFY, NOTIFY_DELETE_GROUP,
                      reinterpret_cast<LPARAM>(m_rows[static_cast<size_t>(m_nFocus)].As<CDownloadGroup>()));
}

void CGroupsPane::SetAsDefault() {
    if (m_nFocus < 0 || m_nFocus >= GetRowCount()) return;
    const auto* group = m_rows[static_cast<size_t>(m_nFocus)].As<CDownloadGroup>();
    g_Settings.Downloads.dwCurrentGroupID.store(group ? group->m_dwId : kAllGroups);
}

void CGroupsPane::Explorer() {
    if (m_nFocus <= 0 || m_nFocus >= GetRowCount()) return;
    const auto* group = m_rows[static_cast<size_t>(m_nFocus)].As<CDownloadGroup>();
    HWND view = viewWindow();
    if (!group || !view) return;
    const CString folder = group->m_strFolder;
    ::SendMessage(view, UM_VIEW_NOTIFY, NOTIFY_OPEN_FOLDER, reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(folder)));
}
