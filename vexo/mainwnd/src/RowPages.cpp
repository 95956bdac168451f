// The row walk, scrolling, hold menus and text shortening of the row pages.
#include "RowPages.h"

#include "PageView.h"
#include "Scaling.h"
#include "Settings.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Menu.h"
#include "plat/Rect.h"
#include "plat/controls/ScrollBar.h"

#include <algorithm>
#include <string_view>

namespace {

// Gives the row pages their shared handling of rows, scrolling, text and popup menus. Walk turns
// the scroll position into rectangles for the rows that fit; HitTest and GetRowRect answer from
// that last walk, so they hold only until the page scrolls or its rows change.
constexpr int kHeaderRow = 22;
constexpr LPCTSTR kEllipsis = u"...";

int textWidth(HDC dc, const CString& text) {
    SIZE size{0, 0};
    GetTextExtentPoint32(dc, text, text.GetLength(), &size);
    return size.cx;
}

}  // namespace

int PageRowHeight() { return ScaleY(kHeaderRow) * (g_Settings.General.bShowTopBar.load() ? 2 : 1); }

void CRowWalk::Walk(const RECT& page, int rowHeight, int rowCount) {
    m_rects.clear();
    // A position left past the end is held to rowCount, which yields no rows instead of a bad
    // index.
    m_first = std::clamp(GetPageScrollPosition(), 0, std::max(0, rowCount));
    if (rowHeight <= 0) return;
    int top = PageRowHeight() + ScaleY(2);
    for (int row = m_first; row < rowCount && top + rowHeight <= page.bottom; ++row, top += rowHeight)
        m_rects.push_back(RECT{page.left, top, page.right, top + rowHeight});
}

RECT CRowWalk::GetRowRect(int row) const {
    return IsShown(row) ? m_rects[static_cast<size_t>(row - m_first)] : RECT{};
}

// Gives -1 for a point on no shown row, which CRowMarks::Tap treats as a tap on empty space.
int CRowWalk::HitTest(int x, int y) const {
    const POINT point{x, y};
    for (size_t i = 0; i < m_rects.size(); ++i)
        if (PtInRect(&m_rects[i], point)) return m_first + static_cast<int>(i);
    return -1;
}

void EnsureRowVisible(int row, const RECT& page, int rowHeight) {
    if (row < 0 || rowHeight <= 0) return;
    // With a page of 100 and rows of 22 this is 4: at position 0, row 6 moves the position to 3,
    // where it is the fourth row.
    const int pageRows = (page.bottom - page.top) / rowHeight;
    SCROLLINFO info;
    if (GetPageScrollInfo(info)) {
        int position = info.nPos;
        if (row < position)
            position = row;
        else if (row > position + pageRows - 1)
            position = std::max(0, row - (pageRows - 1));
        if (position != info.nPos) {
            // Narrowed from SIF_ALL so that only the position is written back, not the range and
            // page size read with it.
            info.fMask = SIF_POS;
            info.nPos = position;
            SetPageScrollInfo(info, TRUE);
        }
    }
    InvalidatePageView(TRUE);
}

CString ShortenText(HDC dc, const CString& text, int width) { return ShortenToFit(dc, text, width - ScaleX(4)); }

CString ShortenToFit(HDC dc, const CString& text, int room) {
    if (textWidth(dc, text) <= room) return text;
    // Starts four characters down, so that three dots already make the text shorter: 8 characters
    // become 4 and the dots. Texts of up to 4 characters fall through to bare dots, even where
    // those are too wide.
    for (int keep = text.GetLength() - 4; keep > 0; --keep) {
        CString shortened = text.Left(keep) + kEllipsis;
        if (textWidth(dc, shortened) <= room) return shortened;
    }
    return kEllipsis;
}

CString LoadPlainText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

void DrawOpaqueText(HDC dc, int x, int y, const RECT& clip, const CString& text, COLORREF colour,
                    COLORREF background) {
    SetTextColor(dc, colour);
    SetBkColor(dc, background);
    ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, text, static_cast<UINT>(text.GetLength()), nullptr);
}

bool IsInRect(const RECT& rect, int x, int y) {
    const POINT point{x, y};
    return PtInRect(&rect, point) != FALSE;
}

CPagePopupMenu::CPagePopupMenu() : m_menu(::CreatePopupMenu()) {}

CPagePopupMenu::~CPagePopupMenu() {
    if (m_menu) ::DestroyMenu(m_menu);
}

void CPagePopupMenu::Add(UINT command, const CString& text, bool checked) {
    if (m_menu) ::AppendMenu(m_menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), command, text);
}

void CPagePopupMenu::AddSeparator() {
    if (m_menu) ::AppendMenu(m_menu, MF_SEPARATOR, 0, nullptr);
}

// Takes view coordinates; the chosen command reaches the view's window as WM_COMMAND.
void CPagePopupMenu::Open(int x, int y) {
    CWnd* view = GetPageView();
    if (!m_menu || !view || !view->m_hWnd) return;
    POINT at{x, y};
    view->ClientToScreen(&at);
    ::TrackPopupMenu(m_menu, 0, at.x, at.y, 0, view->m_hWnd, nullptr);
}
