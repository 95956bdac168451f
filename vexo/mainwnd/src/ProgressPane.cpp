// The section progress sub-pane: a grid of cells over the current download's bytes.
#include "ProgressPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadHandle.h"
#include "DownloadListPane.h"
#include "ItemPane.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Regions.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/Rect.h"

#include <vector>

namespace {

// Draws how much of the current download has arrived as a grid of cells, each standing for an
// equal share of its bytes. Layout stores the grid's size, from which DrawSections counts the
// cells and DrawRangeCells wraps its rows, so it has to run before Paint. Without a known size, a
// line of text takes the grid's place. Taps and keys pass through the shared sub-pane handling
// first; what is left over returns to the list or opens the menu.
constexpr ULONGLONG kUnknownSize = ~0ULL;
// Cells are not scaled: 6 by 6 pixels on a pitch of 7.
constexpr int kCellSize = 6;
constexpr int kCellPitch = 7;

constexpr SubPaneButton kButtons[3] = {
    {kIconLogButton, kSubPaneLog},
    {kIconMirrorsButton, kSubPaneMirrors},
    {kIconDetailButton, kSubPaneDetail},
};

// Takes over the region and deletes it along with the brush, so callers pass a freshly made one; a
// region that failed to be made is skipped.
void fillCell(HDC dc, HRGN cell, COLORREF colour) {
    if (!cell) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRgn(dc, cell, brush);
    DeleteObject(brush);
    DeleteObject(cell);
}

}  // namespace

CProgressPane::CProgressPane() : CSummarySubPane(IDS_PROGRESS, kButtons) {}

CProgressPane g_ProgressPane;

void CProgressPane::Layout(int left, int top, int right, int bottom) {
    m_nCellAreaWidth = right - PxX(4) - left;
    m_nCellAreaHeight = bottom - top - SummaryRowHeight() - PxY(20);
    SetPageScrollRange(0, 0);
}

void CProgressPane::Paint(CDC* dc, const RECT& rect) {
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    CDownloadEntry* entry = EntryOf(current);
    RECT summary{};
    if (PaintSummary(dc, rect, entry, summary)) DrawSections(dc, rect.left, summary.bottom, entry);
}

void CProgressPane::DrawSections(CDC* dc, int x0, int y0, CDownloadEntry* entry) {
    CDownloadHandle* handle = entry->GetHandle();
    if (!handle || !handle->GetJob()) return;
    const ULONGLONG total = handle->GetTotalSize();
    if (total == 0 || total == kUnknownSize) {
        // No size to lay the sections out on: what arrived so far and how fast, rather than an empty pane.
        if (handle->IsRunning()) drawUnsizedProgress(dc, x0, y0, entry);
        return;
    }
    std::vector<SectionRange> ranges;
    handle->GetSectionRanges(ranges);
    // Whole rows times columns: a height of 71 gives 10 rows, and with 13 columns that makes 130
    // cells.
    const double cells =
        static_cast<double>(((m_nCellAreaHeight - 1) / kCellPitch) * drawnColumns(cellsLeft(x0)));
    const double size = static_cast<double>(total);
    for (const SectionRange& range : ranges)
        DrawRangeCells(dc->m_hDC, x0, y0, static_cast<double>(range.start) / size * cells,
                       static_cast<double>(range.end) / size * cells, static_cast<double>(range.current) / size * cells);
}

void CProgressPane::drawUnsizedProgress(CDC* dc, int x0, int y0, CDownloadEntry* entry) {
    CString text = GetColumnText(entry, kColumnDownloaded);
    const CString speed = GetColumnText(entry, kColumnSpeed);
    if (!speed.IsEmpty()) text += CString(u"   ") + speed;
    HGDIOBJ oldFont = SelectObject(dc->m_hDC, g_Theme.fontNormal.m_hObject);
    const int left = cellsLeft(x0), top = y0 + PxY(8);
    const RECT line{left, top, left + m_nCellAreaWidth, top + MeasureText(dc->m_hDC, text).cy};
    DrawClippedText(dc->m_hDC, line.left, line.top, line, text, g_Theme.clrWindowText);
    SelectObject(dc->m_hDC, oldFont);
}

int CProgressPane::cellsLeft(int x0) { return x0 + PxX(4) + 1; }

// As many as DrawRangeCells puts on a row before it wraps.
int CProgressPane::drawnColumns(int left) const {
    // With left 5 and an area width of 100, cx runs through 5, 12 and on to 82, which gives 13
    // columns.
    int columns = 1;
    for (int cx = left; cx + 2 * kCellPitch < m_nCellAreaWidth; cx += kCellPitch) ++columns;
    return columns;
}

// first, last and done are cell numbers with fractions. On 130 cells, a range over the first half
// of the file with a quarter of the file arrived has last 65 and done 32.5: cells 0 to 32 become
// squares, 33 to 64 ellipses.
void CProgressPane::DrawRangeCells(HDC dc, int x0, int y0, double first, double last, double done) {
    const int left = cellsLeft(x0);
    int cx = left, cy = y0 + PxY(8) + 1;
    // Counts from 0 rather than from first, because a cell's place is found by stepping and
    // wrapping through the skipped ones too.
    for (int k = 0; k < last; ++k) {
        if (k >= first) {
            if (k >= done)
                fillCell(dc, CreateEllipticRegion(cx, cy, cx + kCellSize, cy + kCellSize), g_Theme.clrFaceTint);
            else
                fillCell(dc, CreateRectRgn(cx, cy, cx + kCellSize, cy + kCellSize), g_Theme.clrSelection);
        }
        if (cx + 2 * kCellPitch < m_nCellAreaWidth) {
            cx += kCellPitch;
        } else {
            cx = left;
            cy += kCellPitch;
        }
    }
}

bool CProgressPane::OnTap(int x, int y) {
    bool taken = false;
    // False means the tap is not this pane's; taken means the shared part has dealt with it. Only
    // a tap left over goes back to the list.
    if (!TakesTap(x, y, taken)) return false;
    if (taken) return true;
    ReturnToDownloadList();
    m_nFocus = 0;
    InvalidatePageView(TRUE);
    return true;
}

void CProgressPane::ShowContextMenu(int x, int y) {
    if (IsInSubPane(m_rcPage, x, y)) ShowMenuAt(x, y);
}

void CProgressPane::ShowMenuAt(int x, int y) {
    HMENU menu = BeginSubPaneMenu(true);
    if (!menu) return;
    AppendMenu(menu, MF_STRING, ID_CLOSE_DETAIL, LoadText(IDS_CLOSE_DETAIL));
    TrackSubPaneMenu(menu, x, y);
}

// Keys outside the focus ring are taken too, and change nothing.
bool CProgressPane::OnKeyDown(UINT key) {
    const DetailKey taken = TakeKey(key, 0);
    if (taken == DetailKey::kEnter) {
        // The menu opens over the summary row when that has the focus, otherwise at the middle of
        // the page.
        const int y = m_nFocus == 0 ? m_rcPage.top + SummaryRowHeight() / 2 : (m_rcPage.top + m_rcPage.bottom) / 2;
        ShowMenuAt((m_rcPage.left + m_rcPage.right) / 2, y);
    }
    return taken != DetailKey::kRefused;
}
