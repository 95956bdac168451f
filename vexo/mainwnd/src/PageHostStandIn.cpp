// A minimal page host so that the program links and shows its window until the real page host lands; it draws
// an empty page with the current page's name. Delete this file (and its line in app.cmake) when the page host
// arrives.
#include "DownloadEntry.h"
#include "MainView.h"
#include "PageHost.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/SystemMetrics.h"

namespace {

const LPCTSTR kPageNames[kPageCount] = {u"Home", u"Downloads", u"Groups", u"Scheduler",
                                        u"Log", u"Sites", u"Options"};

}  // namespace

CPageHost::CPageHost() = default;
CPageHost::~CPageHost() = default;

void CPageHost::Layout() {
    if (g_MainView && g_MainView->m_hWnd) ::GetClientRect(g_MainView->m_hWnd, &m_pageRect);
}

void CPageHost::Paint(CDC* dc, const RECT& client) {
    HBRUSH window = ::GetSysColorBrush(COLOR_WINDOW);
    ::FillRect(dc->m_hDC, &client, window);
    RECT text = client;
    ::SetBkMode(dc->m_hDC, TRANSPARENT);
    ::SetTextColor(dc->m_hDC, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawText(dc->m_hDC, kPageNames[m_currentTab], -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CPageHost::SetPage(int page) {
    if (page >= 0 && page < kPageCount) m_currentTab = page;
}

int CPageHost::GetCurrentPage() const { return m_currentTab; }

void CPageHost::InvalidateDownload(CDownloadEntry* entry) {
    if (g_MainView && g_MainView->m_hWnd) ::InvalidateRect(g_MainView->m_hWnd, nullptr, FALSE);
    if (entry) entry->Release();
}

void CPageHost::RebuildDownloadList() {}
void CPageHost::OnLButtonDown(UINT, POINT) {}
void CPageHost::OnLButtonUp(UINT, POINT) {}
int CPageHost::OnMouseMove(int, int, UINT) { return 0; }
int CPageHost::OnKeyDown(UINT, UINT, UINT) { return 0; }
void CPageHost::OnVScroll(UINT, int) {}
