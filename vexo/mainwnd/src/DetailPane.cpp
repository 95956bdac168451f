// The detail sub-pane: the current download's property groups, each opening its property dialog.
#include "DetailPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadSelection.h"
#include "ManagedJob.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Scaling.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/Rect.h"
#include "plat/GdiText.h"
#include "plat/Messages.h"

#include <algorithm>

CDetailPane g_DetailPane;

namespace {

constexpr int kRowIcon = 20;
// "not checked", beside the integrity row of a download whose metalink gave no digest a check could use.

constexpr SubPaneButton kButtons[3] = {
    {kIconProgressButton, kSubPaneProgress},
    {kIconLogButton, kSubPaneLog},
    {kIconMirrorsButton, kSubPaneMirrors},
};

// Row icons: 16, or 32 from dpiX 129 on.
int rowIconSize() { return GetScreenDpiX() < 129 ? 16 : 32; }

// Until the user sets a check of their own.
bool digestNotChecked(const CRefPtr& download) {
    const CDownloadEntry* entry = EntryOf(download);
    if (!entry || !entry->HasFlag(kEntryDigestNotChecked)) return false;
    IManagedJob* job = entry->GetManagedJob();
    return job && job->GetOptionsInfo().checkHash == 0;
}

}  // namespace

void CDetailPane::BuildDetailItems() {
    RemoveAllItems();
    for (const PropertyCommand& row : kPropertyCommands)
        AddItem(new PageItem(LoadText(row.textId), u"", u"", nullptr, kRowIcon, kAlignLeft, row.command));
}

int CDetailPane::RowsTop() const { return SummaryRowRect(m_rcPage).bottom; }

void CDetailPane::Layout(int left, int top, int right, int bottom) {
    SetPageScrollRange(GetItemCount(), (bottom - top - SummaryRowHeight()) / RowUnit());
    (void)left;
    (void)right;
}

void CDetailPane::PaintHeader(CDC* dc, int left, int top, int right, int bottom) {
    m_nHeaderButtonRight = PaintDetailHeader(dc, RECT{left, top, right, bottom}, IDS_PROPERTIES, kButtons,
                                             m_nFocus, m_rcButtons, &m_rcCaption, &m_rcTitle);
}

void CDetailPane::Paint(CDC* dc, const RECT& rect) {
    m_rcPage = rect;
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    if (!current) return;
    RECT arrow{};
    const RECT summary = SummaryRowRect(rect);
    DrawSummaryRow(arrow, dc, summary.left, summary.top, summary.right, summary.bottom, EntryOf(current),
                   m_nFocus == 0);
    const bool unchecked = digestNotChecked(current);
    const int unit = RowUnit();
    int top = RowsTop();
    for (int k = std::max(0, GetPageScrollPosition()); k < GetItemCount() && top + unit <= rect.bottom; ++k) {
        const PageItem& item = *GetItem(k);
        const RECT row{rect.left, top, rect.right, top + unit};
        DrawItem(dc, item, row, m_nFocus == k + 1);
        if (unchecked && item.nCommand == ID_SETTINGS_INTEGRITY) {
            CString note;
            note.LoadString(IDS_NOT_CHECKED);
            DrawRowNote(dc, row, note);
        }
        top += unit;
    }
}

// A short note at the row's right end, in the colour of a warning.
void CDetailPane::DrawRowNote(CDC* dc, const RECT& row, const CString& note) {
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontItalic.m_hObject);
    const SIZE extent = MeasureText(hdc, note);
    const int right = m_rcPage.right - PxX(8);
    const int y = row.top + PxY(4);
    const RECT clip{right - extent.cx - PxX(2), y, right, y + extent.cy + PxY(2)};
    DrawClippedText(hdc, clip.left, clip.top, clip, note, g_Theme.clrRed);
    SelectObject(hdc, oldFont);
}

void CDetailPane::DrawItem(CDC* dc, const PageItem& item, const RECT& row, bool focused) {
    HDC hdc = dc->m_hDC;
    const int size = rowIconSize();
    int x = m_rcPage.left + PxX(32);
    if (item.nAlign == kAlignCenter) x = (m_rcPage.left + m_rcPage.right) / 2 - PxX(16);
    if (item.nAlign == kAlignRight) x = m_rcPage.right - PxX(32);
    const int y = row.top + PxY(4);
    DrawStripIcon(hdc, size, item.nIcon, x, y);
    HGDIOBJ oldFont = SelectObject(hdc, (focused ? g_Theme.fontBold : g_Theme.fontNormal).m_hObject);
    const SIZE extent = MeasureText(hdc, item.strLabel);
    const int left = x + size + PxX(4);
    const RECT clip{left, y, left + extent.cx + PxX(2), y + extent.cy + PxY(2)};
    DrawClippedText(hdc, clip.left, clip.top, clip, item.strLabel,
                    focused ? g_Theme.clrCaptionText : g_Theme.clrWindowText);
    SelectObject(hdc, oldFont);
    if (row.bottom + RowUnit() < m_rcPage.bottom) DrawRowSeparator(dc, row.left, row.top, row.right, row.bottom);
}

bool CDetailPane::HitTest(int x, int y, int& index, PageItem*& item) const {
    if (x < m_rcPage.left || x >= m_rcPage.right) return false;
    item = nullptr;
    const RECT summary = SummaryRowRect(m_rcPage);
    if (y >= summary.top && y < summary.bottom) {
        index = 0;
        return true;
    }
    const int unit = RowUnit();
    int top = RowsTop();
    for (int k = std::max(0, GetPageScrollPosition()); k < GetItemCount() && top + unit <= m_rcPage.bottom; ++k) {
        if (y >= top && y < top + unit) {
            index = k + 1;
            item = GetItem(k);
            return true;
        }
        top += unit;
    }
    return false;
}

void CDetailPane::RunRowCommand(int row) {
    const PageItem* item = GetItem(row - 1);
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    CWnd* view = GetPageView();
    if (!item || item->nCommand == 0 || !current || !view || !view->m_hWnd) return;
    // Sent, so the view only borrows the list for the call; it goes when this returns.
    HandleVector downloads{current};
    view->SendMessage(WM_COMMAND, item->nCommand, reinterpret_cast<LPARAM>(&downloads));
}

bool CDetailPane::OnTap(int x, int y) {
    if (TapSubPaneButton(m_rcButtons, kButtons, x, y)) return true;
    if (!IsInSubPane(m_rcPage, x, y)) return false;
    int index = -1;
    PageItem* item = nullptr;
    if (!HitTest(x, y, index, item)) return true;
    if (index == 0) {
        ReturnToDownloadList();
        m_nFocus = 0;
        return true;
    }
    m_nFocus = index;
    RunRowCommand(index);
    InvalidatePageView(TRUE);
    return true;
}

void CDetailPane::ShowContextMenu(int x, int y) {
    if (!IsInSubPane(m_rcPage, x, y)) return;
    int index = -1;
    PageItem* item = nullptr;
    const bool onSummary = HitTest(x, y, index, item) && index == 0;
    if (onSummary) m_nFocus = 0;
    ShowMenuAt(x, y, onSummary);
}

void CDetailPane::ShowMenuAt(int x, int y, bool onSummary) {
    HMENU menu = BeginSubPaneMenu(onSummary);
    if (!menu) return;
    AppendMenu(menu, MF_STRING, ID_CLOSE_DETAIL, LoadText(IDS_CLOSE_DETAIL));
    TrackSubPaneMenu(menu, x, y);
}

// Keys outside the focus ring are taken too.
bool CDetailPane::OnKeyDown(UINT key) {
    const DetailKey taken = TakeDetailKey(key, m_nFocus, GetItemCount(), kButtons);
    if (taken == DetailKey::kRefused) return false;
    if (taken == DetailKey::kEnter) {
        if (m_nFocus == 0)
            ShowMenuAt((m_rcPage.left + m_rcPage.right) / 2, SummaryRowRect(m_rcPage).top + 3 * RowUnit() / 4,
                       true);
        else if (m_nFocus >= 1 && m_nFocus <= GetItemCount())
            RunRowCommand(m_nFocus);
    }
    EnsureFocusVisible();
    return true;
}

void CDetailPane::EnsureFocusVisible() {
    const int visible = (m_rcPage.bottom - m_rcPage.top - SummaryRowHeight()) / RowUnit();
    const int first = GetPageScrollPosition();
    // Row F sits at F - 1 - first among the shown rows: above the first one it needs the position F - 1.
    if (m_nFocus >= 1 && m_nFocus - 1 < first)
        SetPageScrollPosition(m_nFocus - 1);
    else if (m_nFocus > first + visible)
        SetPageScrollPosition(std::max(0, m_nFocus - visible));
    InvalidatePageView(TRUE);
}
