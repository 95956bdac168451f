// The Home page: its entries, their grid, the keys that move the focus across it, and its scrolling.
#include "HomePane.h"

#include "CommandIds.h"
#include "IconSets.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Regions.h"
#include "Scaling.h"
#include "Settings.h"
#include "TextIds.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/Rect.h"
#include "plat/controls/ScrollBar.h"

#include <algorithm>

// Shows the program's main commands as a scrolling grid of icons with labels. RebuildItems makes
// the entries, Layout works out columns and scroll range from their number, and Paint stores the
// cell of each entry it draws; taps and holds are matched against those cells. The calls are
// needed in that order, and a tap before the first painting hits nothing. Focus and selection are
// separate: keys move the focus and clear the selection, and Paint then selects the focused entry.
CHomePane g_HomePane;

namespace {

constexpr int kCellWidth = 55;
constexpr int kCellHeight = 50;
constexpr int kIconBox = 32;
// The radius in page units; Paint doubles it because a round rectangle region takes the full width
// and height of the corner ellipse.
constexpr int kHighlightRadius = 6;

CString plainText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

int cellWidth() { return ScaleX(kCellWidth); }
int cellHeight() { return ScaleY(kCellHeight); }

// One row of the entry table: label and description ids (0: given otherwise), icon and command.
struct HomeEntry {
    UINT labelId;
    UINT descriptionId;
    int icon;
    UINT command;
};

// An entry that cannot be made is left out; the page shows the others.
void addEntry(CItemPane& pane, const CString& label, const CString& description, int icon, UINT command) {
    pane.AddItem(new (std::nothrow) PageItem(label, u"", description, nullptr, icon, kAlignCenter, command));
}

// The state is read while drawing, so after one of these switches is flipped a repaint is enough
// and the entries need not be rebuilt.
bool showsMarker(const PageItem& item) {
    switch (item.nCommand) {
        case ID_INTERCEPT_BROWSER: return g_Settings.Internet.bInterceptIE.load() != 0;
        case ID_WAKE_UP: return g_Settings.General.bAllowScheduledWakeup.load() != 0;
        case ID_PAUSE_ALL: return g_HomePane.IsPaused();
        default: return false;
    }
}

// The traffic entry's icon grows with the preset: 16, 22 or 32 pixels (twice that on high resolution).
int trafficIconSize() {
    const DWORD preset = g_Settings.Connections.dwCT.load();
    static const int sizes[2][3] = {{16, 22, 32}, {32, 44, 64}};
    // A stored preset above 2 uses the last size, so 5 on high resolution gives 64.
    // GetTrafficPresetName treats such values as the maximum too.
    return sizes[IsHighResolution() ? 1 : 0][std::min<DWORD>(preset, 2)];
}

}  // namespace

CString GetTrafficPresetName(DWORD preset) {
    return plainText(preset == 0 ? IDS_TRAFFIC_MIN : preset == 1 ? IDS_MODE_MEDIUM : IDS_TRAFFIC_MAX);
}

// The traffic and speed entries take their texts from the settings at this moment, so a change to
// either setting needs a new call to be seen. Pointers to earlier entries must not be used
// afterwards.
void CHomePane::RebuildItems() {
    RemoveAllItems();
    const DWORD preset = g_Settings.Connections.dwCT.load();
    const CString speed = GetConnectionSpeedName(static_cast<int>(g_Settings.Connections.dwCurType.load()));
    addEntry(*this, plainText(IDS_NEW), LoadText(IDS_NEW_DESCRIPTION), 9, ID_NEW_DOWNLOAD);
    const UINT usage = preset == 0   ? IDS_TRAFFIC_LIGHT_DESCRIPTION
                       : preset == 1 ? IDS_TRAFFIC_MEDIUM_DESCRIPTION
                                     : IDS_TRAFFIC_ALL_DESCRIPTION;
    addEntry(*this, GetTrafficPresetName(preset), LoadText(usage), 1, ID_TRAFFIC_USAGE);
    addEntry(*this, speed, LoadText(IDS_HOME_SPEED) + speed, 1, ID_SPEED_CLASS);
    static const HomeEntry fixed[] = {
        {IDS_HOME_SHOW_ALL, IDS_HOME_SHOW_ALL_DESCRIPTION, 17, ID_SHOW_ALL},
        {IDS_HOME_RUN_ALL, IDS_RUN_ALL_DESCRIPTION, 28, ID_START_ALL},
        {IDS_HOME_STOP_ALL, IDS_STOP_ALL_DESCRIPTION, 27, ID_STOP_ALL},
        {IDS_HOME_PAUSE_ALL, IDS_PAUSE_ALL_DESCRIPTION, 29, ID_PAUSE_ALL},
        {IDS_HOME_STORAGE, IDS_OPTION_STORAGE_DESCRIPTION, 30, ID_SET_STORAGE},
        {IDS_WAKE_UP, IDS_WAKE_UP_DESCRIPTION, 3, ID_WAKE_UP},
        {IDS_OPTION_POCKET_IE, IDS_OPTION_POCKET_IE_DESCRIPTION, 7, ID_INTERCEPT_BROWSER},
        {IDS_OPTION_HELP, IDS_OPTION_HELP_DESCRIPTION, 32, ID_HELP_CONTENTS},
    };
    for (const HomeEntry& entry : fixed)
        addEntry(*this, LoadText(entry.labelId), LoadText(entry.descriptionId), entry.icon, entry.command);
    addEntry(*this, u"About", LoadText(IDS_OPTION_ABOUT_DESCRIPTION), 9, ID_APP_ABOUT);
    // Counted from the list rather than the table, since an entry that could not be made is
    // missing. The cells start out empty and hit nothing until Paint fills them.
    m_nEntryCount = GetItemCount();
    m_cellRects.assign(static_cast<size_t>(m_nEntryCount), RECT{});
}

// A page 240 wide and 268 high with cells of 55 by 50 has 4 columns and 5 whole rows.
void CHomePane::Layout(const RECT& page) {
    m_nVisibleRows = (page.bottom - page.top) / cellHeight();
    m_nColumns = (page.right - page.left) / cellWidth();
    // A page narrower than one cell gets no grid: Paint draws nothing, and the division below is
    // not reached with zero.
    if (m_nColumns <= 0) {
        m_nColumns = 0;
        return;
    }
    // Rounded up so that a partly filled last row counts: 12 entries in 5 columns make (12 + 4) /
    // 5 = 3 rows.
    const int gridRows = (m_nEntryCount + m_nColumns - 1) / m_nColumns;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = gridRows;
    // The extra one makes up for the range running from 0 to gridRows inclusive. With 5 grid rows
    // and 3 visible, the last position is 5 - 4 + 1 = 2, which puts the last row at the bottom.
    info.nPage = static_cast<UINT>(m_nVisibleRows + 1);
    SetPageScrollInfo(info, TRUE);
}

RECT CHomePane::GetCellRect(int index) const {
    return index >= 0 && index < static_cast<int>(m_cellRects.size()) ? m_cellRects[static_cast<size_t>(index)]
                                                                       : RECT{};
}

void CHomePane::Paint(CDC* dc, const RECT& page) {
    // Emptied before anything else, so entries scrolled out of view, or not drawn at all, cannot
    // be hit at their old places.
    std::fill(m_cellRects.begin(), m_cellRects.end(), RECT{});
    if (m_nColumns <= 0) return;
    SCROLLINFO info;
    // The scroll position counts grid rows. Without scroll information the grid starts at its
    // first row.
    int rowsToSkip = GetPageScrollInfo(info) ? info.nPos : 0;
    const int width = cellWidth(), height = cellHeight();
    int column = 0, y = 0;
    for (int k = 0; k < GetItemCount() && k < static_cast<int>(m_cellRects.size()); ++k) {
        PageItem& item = *GetItem(k);
        if (rowsToSkip <= 0) {
            const int left = page.left + width * column, top = page.top + y;
            RECT cell{left, top, left + width, top + height};
            // Only whole cells are drawn. Cells in a row share their bottom, so the first that
            // does not fit ends the page.
            if (cell.bottom > page.bottom) break;
            m_cellRects[static_cast<size_t>(k)] = cell;
            if (k == m_nFocus || item.bSelected) {
                HRGN region = CreateRoundRectRegion(cell.left, cell.top, cell.right, cell.bottom,
                                                    ScaleX(2 * kHighlightRadius), ScaleY(2 * kHighlightRadius));
                FillAndFrameRegion(dc->m_hDC, region, g_Theme.clrFaceWash, g_Theme.clrHighlight);
                if (region) DeleteObject(region);
                // Key clears the selection and relies on this to mark the new focus. It has to
                // come before drawEntry, which picks the label's colour by it.
                if (k == m_nFocus) item.bSelected = 1;
            }
            // The stored cell keeps its full size for taps; only the copy used for drawing
            // shrinks.
            InflateRect(&cell, -ScaleX(2), -ScaleY(2));
            drawEntry(dc, item, cell);
        }
        // A finished row either uses up one row to skip or moves the next one down. At position 1
        // with 4 columns, entries 0 to 3 are passed over and entry 4 is drawn at the top.
        if (++column == m_nColumns) {
            column = 0;
            if (rowsToSkip > 0)
                --rowsToSkip;
            else
                y += height;
        }
    }
}

void CHomePane::drawEntry(CDC* dc, const PageItem& item, const RECT& cell) {
    HDC hdc = dc->m_hDC;
    const int box = ScaleX(kIconBox);
    const int centre = (cell.left + cell.right) / 2;
    const int boxLeft = item.nAlign == kAlignLeft    ? cell.left + ScaleX(2)
                        : item.nAlign == kAlignRight ? cell.right - box
                                                     : centre - ScaleX(kIconBox / 2);
    const int boxTop = cell.top + ScaleY(2);
    if (item.nCommand == ID_TRAFFIC_USAGE) {
        const int size = trafficIconSize();
        // Centred across the icon box and standing on its bottom edge, so the sizes grow upwards:
        // 16 in a box of 32 is moved 8 right and 16 down.
        DrawStripIcon(hdc, size, item.nIcon, boxLeft + (box - size) / 2, boxTop + box - size);
    } else {
        DrawStripIcon(hdc, IsHighResolution() ? 64 : 32, item.nIcon, boxLeft, boxTop);
    }

    if (showsMarker(item)) {
        const int dpi = SizingDpi(GetScreenDpiX());
        // Whole-number scaling: a sizing dpi of 96 gives 3120 / 288 = 10 pixels, 192 gives 6192 /
        // 288 = 21.
        const int side = (32 * dpi + 48) / 288;
        const int left = cell.left + ScaleX(4), top = cell.top + ScaleY(10);
        DrawTriangleMarker(dc, left, top, left + side, top + side, g_Theme.clrBtnFace, 2, side);
    }

    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontNormal.m_hObject);
    const SIZE text = MeasureText(hdc, item.strLabel);
    const int x = item.nAlign == kAlignLeft    ? cell.left + ScaleX(2)
                  : item.nAlign == kAlignRight ? cell.right - ScaleX(2) - text.cx
                                               : centre - text.cx / 2;
    const int y = cell.top + box;
    const RECT clip{x, y, x + ScaleX(2) + text.cx, y + text.cy + ScaleY(2)};
    DrawClippedText(hdc, x, y, clip, item.strLabel, item.bSelected ? g_Theme.clrCaption : g_Theme.clrWindowText);
    SelectObject(hdc, oldFont);
}

// Looks through the cells of the last painting. Cells not drawn are empty and contain no point.
// Tap and Menu pass the -1 for a miss on to GetItem and rely on getting null for it.
int CHomePane::hitTest(int x, int y) const {
    const POINT point{x, y};
    for (size_t k = 0; k < m_cellRects.size(); ++k)
        if (PtInRect(&m_cellRects[k], point)) return static_cast<int>(k);
    return -1;
}

void CHomePane::selectOnly(int index) {
    ClearSelection();
    if (PageItem* item = GetItem(index)) item->bSelected = 1;
}

int CHomePane::Tap(int x, int y) {
    const int hit = hitTest(x, y);
    PageItem* item = GetItem(hit);
    if (!item) return 0;
    m_nFocus = hit;
    selectOnly(hit);
    InvalidatePageView(FALSE);
    // Comes last because a command may rebuild the entries, as the traffic and speed commands do,
    // and the item must not be used after that.
    ActivateItem(*item);
    return 1;
}

void CHomePane::Menu(int x, int y) {
    const int hit = hitTest(x, y);
    PageItem* item = GetItem(hit);
    if (!item) return;
    m_nFocus = hit;
    selectOnly(hit);
    InvalidatePageView(FALSE);
    OpenItemHoldMenu(*item, x, y);
}

// Returns 1 for a key it has used and 0 for one it leaves, which includes Left and Right without a
// focus and Enter without a focused entry.
int CHomePane::Key(UINT key) {
    const int count = GetItemCount();
    const int columns = m_nColumns;
    const int focus = m_nFocus;
    switch (key) {
        case VK_RETURN: {
            PageItem* item = focus >= 0 ? GetItem(focus) : nullptr;
            if (!item) return 0;
            selectOnly(focus);
            InvalidatePageView(FALSE);
            ActivateItem(*item);
            return 1;
        }
        case VK_LEFT:
            if (focus == kFocusNone) return 0;
            // Left and Right stop at the first and last entry instead of wrapping round, but they
            // do pass from one grid row to the next.
            m_nFocus = std::max(0, focus - 1);
            break;
        case VK_RIGHT:
            if (focus == kFocusNone) return 0;
            m_nFocus = std::min(count - 1, focus + 1);
            break;
        case VK_UP:
            if (focus == kFocusNone)
                m_nFocus = count - 1;
            else if (focus == kFocusHeader)
                m_nFocus = kFocusNone;
            else
                m_nFocus = focus - columns < 0 ? kFocusHeader : focus - columns;
            break;
        case VK_DOWN:
            if (focus == kFocusNone)
                m_nFocus = kFocusHeader;
            else if (focus == kFocusHeader)
                m_nFocus = 0;
            else if (focus == count - 1)
                m_nFocus = kFocusNone;
            else
                m_nFocus = focus + columns >= count ? kFocusNone : focus + columns;
            break;
        default: return 0;
    }
    ClearSelection();
    scrollToFocus();
    return 1;
}

// Moves the view by at most one row per call, towards the focused row, and does nothing when that
// row is comfortably in view.
void CHomePane::scrollToFocus() {
    const int row = m_nColumns > 0 ? m_nFocus / m_nColumns : 0;
    SCROLLINFO info;
    if (!GetPageScrollInfo(info)) return;
    const int first = info.nPos;
    // The last visible row does not count as in view, so the grid moves on before the focus
    // reaches the edge. With 5 visible rows from row 0, rows 0 to 3 stay put and row 4 scrolls to
    // position 1.
    if (row >= first && row <= first + m_nVisibleRows - 2) return;
    // The furthest position the range allows, matching the range and page size that Layout sets.
    const int last = info.nMax - static_cast<int>(info.nPage) + 1;
    const int wanted = std::max(0, std::min(row < first ? first - 1 : first + 1, last));
    if (wanted == info.nPos) return;
    // Only the position is to be written; range and page size stay as Layout set them.
    info.fMask = SIF_POS;
    info.nPos = wanted;
    SetPageScrollInfo(info, TRUE);
    InvalidatePageView(TRUE);
}

void CHomePane::VScroll(UINT code, int position) { ScrollPositionBy(code, position); }
