// What the row pages (Options, the Scheduler's task list and log, Sites) share: the walk that lays their rows
// out under the view's scroll position, hit tests on it, keeping the focused row in view, the hold menus they
// open on the view, and the shortening of texts that do not fit.
#pragma once

#include "PageView.h"

#include "plat/AfxDC.h"
#include "plat/AfxString.h"

#include <vector>

// The host's header row that the pages count from: 22 px, 44 px in large-row mode.
int PageRowHeight();

// The rows of a page as the last walk laid them out: rows before the scroll position take no place, then one
// under the other while a row's bottom stays within the page.
class CRowWalk {
public:
    // rowHeight in pixels; rowCount rows exist.
    void Walk(const RECT& page, int rowHeight, int rowCount);
    int GetFirst() const { return m_first; }
    int GetShownCount() const { return static_cast<int>(m_rects.size()); }
    // Empty when the row was not laid out.
    RECT GetRowRect(int row) const;
    bool IsShown(int row) const { return row >= m_first && row < m_first + GetShownCount(); }
    // The row under the point; -1 for none.
    int HitTest(int x, int y) const;

private:
    int m_first = 0;
    std::vector<RECT> m_rects;
};

// Scrolls so the row is on the page: above the first shown it becomes the first; beyond the last whole row it
// becomes the last. Then the view repaints. Nothing for a negative row.
void EnsureRowVisible(int row, const RECT& page, int rowHeight);

// A text at most maxWidth wide: while too wide, the first (length - 4) characters of the full text and "...",
// one character fewer each time; "..." alone when nothing is left.
CString ShortenToFit(HDC dc, const CString& text, int maxWidth);
// The same for a text that must stay narrower than width - 4 px.
CString ShortenText(HDC dc, const CString& text, int width);

// A plain string-table text (one not stored encoded).
CString LoadPlainText(UINT id);
// A text drawn opaque on a background colour, clipped to clip, in a colour, at (x, y).
void DrawOpaqueText(HDC dc, int x, int y, const RECT& clip, const CString& text, COLORREF colour,
                    COLORREF background);
bool IsInRect(const RECT& rect, int x, int y);

// A popup menu built for the occasion; opened on the view at a point of its client area, so the chosen command
// reaches the view as WM_COMMAND.
class CPagePopupMenu {
public:
    CPagePopupMenu();
    ~CPagePopupMenu();
    CPagePopupMenu(const CPagePopupMenu&) = delete;
    CPagePopupMenu& operator=(const CPagePopupMenu&) = delete;

    void Add(UINT command, const CString& text, bool checked = false);
    void AddSeparator();
    void Open(int x, int y);

private:
    HMENU m_menu;
};
