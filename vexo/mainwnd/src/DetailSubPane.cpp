// The parts every detail sub-pane of the Downloads page shares: the summary row of the current download, the
// header's caption and buttons, the switch between sub-panes and the start of their menus.
#include "DetailSubPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadHandle.h"
#include "DownloadListPane.h"
#include "ItemPane.h"
#include "MainView.h"
#include "MirrorsPane.h"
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

namespace {

constexpr int kSummaryArrowIcon = 16;

// Row text: clipped to the box with its left edge at the text, the area filled first.
void boxText(HDC dc, int x, int y, const RECT& box, const CString& text) {
    const RECT clip{x, box.top, box.right, box.bottom};
    ExtTextOut(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &clip, text, static_cast<UINT>(text.GetLength()), nullptr);
}

}  // namespace

int RowUnit() { return ScaleY(22); }
int SummaryRowHeight() { return 3 * RowUnit() / 2; }
int RowSideIcon() { return IsHighResolution() ? 44 : 22; }
int PxX(int at96) { return ScaleX(at96); }
int PxY(int at96) { return ScaleY(at96); }

bool ShowsTopBar() { return g_Settings.General.bShowTopBar.load() != 0; }

int GetDetailHeaderHeight() { return ShowsTopBar() ? 2 * RowUnit() : RowUnit(); }

RECT SummaryRowRect(const RECT& page) {
    const int top = GetDetailHeaderHeight() + PxY(2);
    return RECT{page.left, top, page.right, top + SummaryRowHeight()};
}

bool IsInSubPane(const RECT& page, int x, int y) {
    const POINT point{x, y};
    const RECT summary = SummaryRowRect(page);
    return PtInRect(&page, point) || PtInRect(&summary, point);
}

void DrawSummaryRow(RECT& arrowRect, CDC* dc, int x, int y, int right, int bottom, CDownloadEntry* entry,
                    bool focused) {
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    if (!handle || !handle->GetJob()) return;
    HDC hdc = dc->m_hDC;
    const int side = RowSideIcon(), rowHeight = SummaryRowHeight();
    RECT box{x + PxX(4), y + PxY(2), right - PxX(4), y + PxY(4) + rowHeight};
    DrawDownloadStatusIcon(dc, box.left, box.top, box.right, box.bottom, entry);
    box.left += PxX(4) + side;

    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, focused ? g_Theme.clrCaptionText : g_Theme.clrWindowText);
    HGDIOBJ oldFont = SelectObject(hdc, (focused ? g_Theme.fontBigBold : g_Theme.fontNormal).m_hObject);
    const int width = box.right - box.left;
    const CString name = ShortenToWidth(hdc, GetColumnText(entry, kColumnName), static_cast<int>(0.7 * width) - side);
    const int nameHeight = MeasureText(hdc, name.IsEmpty() ? CString(u" ") : name).cy;
    boxText(hdc, box.left, box.top + PxY(2), box, name);
    boxText(hdc, static_cast<int>(box.right - 0.3 * width) - side, box.top + PxY(2), box,
            GetColumnText(entry, kColumnSize));

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    RECT line = box;
    line.top = box.top + nameHeight + PxY(2);
    const bool running = handle->HasRunningSection();
    const CString speed = running ? GetColumnText(entry, kColumnSpeed) : CString();
    const int previousX = x + PxX(4) + PxX(4) + (running ? MeasureText(hdc, speed).cx : side);
    const CString downloaded = GetColumnText(entry, kColumnDownloaded);
    int downloadedX = static_cast<int>(box.right - 0.4 * (box.right - previousX)) - side;
    if (running) {
        boxText(hdc, x + PxX(4), line.top, line, speed);
        boxText(hdc, previousX, line.top, line, GetColumnText(entry, kColumnTimeRemain));
    } else {
        // The date shows whole where the row has room for it: the amount moves right for it, as far as the arrow
        // lets it; only then is the date cut, to end before the amount.
        const CString date = GetIdleLineText(entry);
        const int latestX = right - side - PxX(4) - MeasureText(hdc, downloaded).cx;
        const int wantedX = previousX + MeasureText(hdc, date).cx + PxX(4);
        if (wantedX > downloadedX) downloadedX = std::max(downloadedX, std::min(wantedX, latestX));
        boxText(hdc, previousX, line.top, line, ShortenToWidth(hdc, date, downloadedX - PxX(4) - previousX));
    }
    boxText(hdc, downloadedX, line.top, line, downloaded);
    SelectObject(hdc, oldFont);

    DrawRowSeparator(dc, x, y, right, y + rowHeight);
    const int arrowTop = y + rowHeight / 2 - side / 2;
    DrawStripIcon(hdc, side, kSummaryArrowIcon, right - side, arrowTop);
    arrowRect = RECT{right - side, arrowTop, right, arrowTop + side};
    (void)bottom;
}

bool TapSubPaneButton(const RECT (&rects)[3], const SubPaneButton (&buttons)[3], int x, int y) {
    const int button = HitSubPaneButton(rects, x, y);
    if (button < 0) return false;
    ShowDownloadSubPane(buttons[button].subPane);
    return true;
}

void ShowDownloadSubPane(int n) {
    if (n == kSubPaneList) {
        ReturnToDownloadList();
        return;
    }
    g_DownloadListPane.SetSubPane(n);
    if (CWnd* view = GetPageView()) view->SendMessage(WM_SIZE, kLayoutOnlySize, 0);
    g_DownloadListPane.OpenDetail();
}

void ReturnToDownloadList() {
    g_DownloadListPane.SetSubPane(kSubPaneList);
    g_MirrorsPane.RequestStop();
    if (CWnd* view = GetPageView()) view->SendMessage(WM_SIZE, kLayoutOnlySize, 0);
}

void DrawDetailHeaderText(CDC* dc, const RECT& header, UINT titleId, RECT* captionRect, RECT* titleRect) {
    HDC hdc = dc->m_hDC;
    const int x0 = header.left + (GetScreenDpiX() >= 129 ? 66 : 33);
    HGDIOBJ oldFont = SelectObject(hdc, (ShowsTopBar() ? g_Theme.fontBigBold : g_Theme.fontBold).m_hObject);
    const CString caption = LoadText(IDS_DETAIL);
    const SIZE captionSize = MeasureText(hdc, caption);
    DrawHeaderCaption(hdc, x0, header.top + PxY(3), header, caption);
    if (captionRect) *captionRect = RECT{x0, header.top, x0 + captionSize.cx, header.top + captionSize.cy};
    if (ShowsTopBar()) {
        SelectObject(hdc, g_Theme.fontBold.m_hObject);
        const CString title = LoadText(titleId);
        const SIZE titleSize = MeasureText(hdc, title);
        const int top = header.top + RowUnit() + PxY(3);
        DrawClippedText(hdc, x0, top, header, title, g_Theme.clrWindowText);
        if (titleRect) *titleRect = RECT{x0, top, x0 + titleSize.cx + PxX(4), top + PxY(4) + titleSize.cy};
    }
    SelectObject(hdc, oldFont);
}

int DrawSubPaneButtons(CDC* dc, const RECT& header, const SubPaneButton (&buttons)[3], int focus, RECT (&rects)[3]) {
    const int side = RowSideIcon(), square = PxX(4) + side;
    int left = header.left + (header.right - header.left) / 2;
    const int firstLeft = left;
    const int top = header.top + (header.bottom - header.top) / 2 - PxY(2) - side / 2;
    for (int i = 0; i < 3; ++i) {
        rects[i] = RECT{left, top, left + square, top + square};
        DrawStripIcon(dc->m_hDC, side, buttons[i].icon, left, top + PxY(2));
        if (focus == SubPaneButtonFocus(i)) DrawFocusFrame(dc->m_hDC, left, top, left + square, top + square, 0);
        left += square + PxX(4);
    }
    return firstLeft;
}

int PaintDetailHeader(CDC* dc, const RECT& header, UINT titleId, const SubPaneButton (&buttons)[3], int focus,
                      RECT (&rects)[3], RECT* captionRect, RECT* titleRect) {
    DrawDetailHeaderText(dc, header, titleId, captionRect, titleRect);
    return ShowsTopBar() ? DrawSubPaneButtons(dc, header, buttons, focus, rects) : 0;
}

int HitSubPaneButton(const RECT (&rects)[3], int x, int y) {
    if (!ShowsTopBar()) return -1;
    const POINT point{x, y};
    for (int i = 0; i < 3; ++i)
        if (PtInRect(&rects[i], point)) return i;
    return -1;
}

HMENU BeginSubPaneMenu(bool startStop) {
    HMENU menu = CreatePopupMenu();
    if (!menu || !startStop) return menu;
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    CDownloadEntry* entry = EntryOf(current);
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    if (!handle || !handle->GetJob()) return menu;
    if (handle->IsRunning())
        AppendMenu(menu, MF_STRING, ID_DOWNLOAD_STOP, LoadText(IDS_DOWNLOAD_STOP));
    else if (!handle->IsComplete())
        AppendMenu(menu, MF_STRING, ID_DOWNLOAD_START, LoadText(IDS_DOWNLOAD_START));
    else
        return menu;
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    return menu;
}

void TrackSubPaneMenu(HMENU menu, int x, int y) {
    CWnd* view = GetPageView();
    if (view && view->m_hWnd) {
        POINT at{x, y};
        view->ClientToScreen(&at);
        TrackPopupMenu(menu, 0, at.x, at.y, 0, view->m_hWnd, nullptr);
    }
    DestroyMenu(menu);
}
