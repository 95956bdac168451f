// The Sites page: its rows, marks, keys and hold menu. The download manager adds sites and counts connections
// from its threads, so each read of a site holds the site list's lock only for that read.
#include "SitesPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadGroups.h"
#include "ItemPane.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Scaling.h"
#include "Sites.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Input.h"
#include "plat/Rect.h"

// Shows the shared site list as scrolling two-line rows and lets the user mark them by tap, drag,
// hold or key. A row's mark is the record's own m_bSelected, so m_marks works directly on shared
// data and the handlers run its changes between Lock and Unlock. Paint sets out m_rows over the
// page, and Tap, Move and Menu turn a point into a row through that same layout, so a hit matches
// the rows last painted. m_nFocus holds a row index or a negative value for no row. A handler that
// takes effect asks for a repaint after it has released the lock.
CSitesPane g_SitesPane;

namespace {

constexpr int kRowHeight = 33;
constexpr COLORREF kPageBackground = RGB(255, 255, 255);


int rowHeight() { return ScaleY(kRowHeight); }

// Appends one piece for each bit that is set, in a fixed order, so http with subdomains gives "P:-
// http Sd:Yes" and no bits at all leave just "P:".
CString protocolText(DWORD protocols) {
    CString text = u"P:";
    if (protocols & kSiteHttp) text += u"- http";
    if (protocols & kSiteHttps) text += u"- https";
    if (protocols & kSiteFtp) text += u"- ftp";
    if (protocols & kSiteSubdomains) text += u" Sd:Yes";
    return text;
}

// The connections in use and, in brackets, the site's most; a site without a limit (-1) shows no bracket.
CString connectionsText(const CSiteRecord& site) {
    // The counter is read with load() because Format takes variable arguments and needs a plain
    // int. Three connections of at most eight give "3(8)".
    CString text;
    if (site.m_nMaxConnections < 0) text.Format(u"%i", site.m_nConnectionsInUse.load());
    else text.Format(u"%i(%i)", site.m_nConnectionsInUse.load(), site.m_nMaxConnections);
    return text;
}

}  // namespace

// A site in a named group reads like "G: Video Cs: 2(4) P:- http"; without a group, or with an
// unnamed one, it reads "Conns: 2(4) P:- http". The casts hand Format plain string pointers, and
// the temporary strings behind them live until the whole call ends.
CString FormatSiteDetail(const CSiteRecord& site) {
    const auto* group = site.m_group.As<CDownloadGroup>();
    CString text;
    if (group && !group->m_strName.IsEmpty())
        text.Format(u"G: %s Cs: %s %s", static_cast<LPCTSTR>(group->m_strName),
                    static_cast<LPCTSTR>(connectionsText(site)), static_cast<LPCTSTR>(protocolText(site.m_dwProtocols)));
    else
        text.Format(u"Conns: %s %s", static_cast<LPCTSTR>(connectionsText(site)),
                    static_cast<LPCTSTR>(protocolText(site.m_dwProtocols)));
    return text;
}

// The first callback returns a reference into the live record, so the lock has to be held while
// m_marks uses it. It doesn't test GetSite for null, so it may be asked only for a row that
// exists.
CSitesPane::CSitesPane()
    : m_marks([](int row) -> int& { return g_SiteList.GetSite(row)->m_bSelected; },
              [] { return g_SiteList.GetCount(); }) {}

// Drops the marks but leaves m_nFocus as it was.
void CSitesPane::Reset() {
    g_SiteList.Lock();
    m_marks.Clear();
    g_SiteList.Unlock();
}

// Hands out the list's own record, not a copy. The index is set even when it is negative, in which
// case the result is null.
CSiteRecord* CSitesPane::GetFocusedSite(int& index) {
    index = m_nFocus;
    return m_nFocus >= 0 ? g_SiteList.GetSite(m_nFocus) : nullptr;
}

// Takes the list's lock itself. Menu also calls it with the lock already held, so the lock must
// allow its owner to enter again.
int CSitesPane::markedCount() {
    int count = 0;
    g_SiteList.Lock();
    for (int i = 0; i < g_SiteList.GetCount(); ++i)
        if (g_SiteList.GetSite(i)->m_bSelected) ++count;
    g_SiteList.Unlock();
    return count;
}

void CSitesPane::Layout(const RECT& page) {
    m_page = page;
    // With 33-pixel rows, a 330-pixel page passes 330 / 33 - 1 = 9 as the second value.
    SetPageScrollRange(g_SiteList.GetCount(), (page.bottom - page.top) / rowHeight() - 1);
}

void CSitesPane::Paint(CDC* dc, const RECT& page) {
    m_page = page;
    m_rows.Walk(page, rowHeight(), g_SiteList.GetCount());
    for (int index = m_rows.GetFirst(); index < m_rows.GetFirst() + m_rows.GetShownCount(); ++index) {
        // A copy, so that no lock is held while drawing.
        CSiteRecord shown;
        g_SiteList.Lock();
        const CSiteRecord* site = g_SiteList.GetSite(index);
        if (site) shown = *site;
        g_SiteList.Unlock();
        // The list can shrink between the count given to Walk and this read, so a missing record
        // ends the painting. After the unlock the pointer is only tested, never followed.
        if (!site) break;
        drawSite(dc, shown, m_rows.GetRowRect(index));
    }
}

void CSitesPane::drawSite(CDC* dc, const CSiteRecord& site, const RECT& row) {
    HDC hdc = dc->m_hDC;
    const bool hiRes = IsHighResolution();
    const int side = hiRes ? 14 : 7;
    const int markerLeft = row.left + ScaleX(8);
    // Half the marker's side is taken from the row's middle, 7 of 14 or 3 of 7, which centres the
    // triangle vertically.
    const int markerTop = row.top + (row.bottom - row.top) / 2 - (hiRes ? 7 : 3);
    DrawTriangleMarker(dc, markerLeft, markerTop, markerLeft + side, markerTop + side, g_Theme.clrWindowText, 2, side);

    const bool marked = site.m_bSelected != 0;
    const RECT area{markerLeft + side + ScaleX(4), row.top + ScaleY(marked ? 2 : 4), row.right - ScaleX(4),
                    row.bottom - ScaleY(4)};
    const COLORREF colour = marked ? g_Theme.clrCaptionText : g_Theme.clrWindowText;
    SetBkMode(hdc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(hdc, (marked ? g_Theme.fontBigBold : g_Theme.fontNormal).m_hObject);
    // Has to be measured while the first line's font is still selected, because this height places
    // the second line.
    const int firstHeight = MeasureText(hdc, site.m_strAddressMask).cy;
    DrawOpaqueText(hdc, area.left, area.top, area, ShortenText(hdc, site.m_strAddressMask, area.right - area.left),
                   colour, kPageBackground);

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    // A marked row has a larger first line, so its second line moves up a little to stay inside
    // the row.
    const int secondTop = area.top + firstHeight - (marked ? ScaleY(2) : 0);
    DrawOpaqueText(hdc, area.left, secondTop + ScaleY(2), RECT{area.left, secondTop, area.right, area.bottom},
                   ShortenText(hdc, FormatSiteDetail(site), area.right - area.left), colour, kPageBackground);
    SelectObject(hdc, oldFont);
    // The separator is left out when no full row fits below with room to spare. On a page ending
    // at 330 with 33-pixel rows, a row ending at 264 gets one and a row ending at 297 doesn't.
    if (row.bottom + rowHeight() < m_page.bottom) DrawRowSeparator(dc, area.left, area.top, area.right, area.bottom);
}

int CSitesPane::Tap(int x, int y, UINT flags) {
    if (!IsInRect(m_page, x, y)) return 0;
    g_SiteList.Lock();
    m_marks.Tap(m_rows.HitTest(x, y), flags, m_nFocus);
    g_SiteList.Unlock();
    EnsureRowVisible(m_nFocus, m_page, rowHeight());
    InvalidatePageView(TRUE);
    return 1;
}

int CSitesPane::Move(int x, int y, UINT) {
    // Moves count only during a drag that m_marks has under way; otherwise 0 tells the caller that
    // nothing was done.
    if (!m_marks.IsDragging()) return 0;
    g_SiteList.Lock();
    m_marks.Move(m_rows.HitTest(x, y));
    g_SiteList.Unlock();
    InvalidatePageView(TRUE);
    return 1;
}

void CSitesPane::Menu(int x, int y) {
    if (!IsInRect(m_page, x, y)) return;
    const int held = m_rows.HitTest(x, y);
    g_SiteList.Lock();
    // A single mark gives way to the held row, while a larger selection is kept and the held row
    // joins it. With row 2 marked, holding row 5 leaves only 5; with 2 and 3 marked, it leaves 2,
    // 3 and 5.
    if (markedCount() == 1) m_marks.Clear();
    if (held >= 0) {
        m_marks.Mark(held);
        m_nFocus = held;
    }
    g_SiteList.Unlock();
    EnsureRowVisible(held, m_page, rowHeight());
    InvalidatePageView(TRUE);

    // Counted again because the marks have just changed. Holding the empty space with one row
    // marked leaves none, so the menu offers only the add command.
    const int marked = markedCount();
    CPagePopupMenu menu;
    menu.Add(ID_SITE_ADD, LoadText(IDS_SITE_ADD));
    if (marked >= 1) menu.Add(ID_SITE_DELETE, LoadText(IDS_SITE_DELETE));
    if (marked == 1) menu.Add(ID_SITE_PROPERTIES, LoadText(IDS_SITE_PROPERTIES));
    menu.Open(x, y);
}

int CSitesPane::Key(UINT key, UINT, UINT) {
    const int count = g_SiteList.GetCount();
    const int focus = m_nFocus;
    switch (key) {
        case VK_RETURN:
            if (focus < 0) return 0;
            // Only a row in the current layout has a rectangle to open the menu on. Its centre is
            // passed so that Menu's own hit test finds the same row.
            if (m_rows.IsShown(focus)) {
                const RECT row = m_rows.GetRowRect(focus);
                Menu((row.left + row.right) / 2, (row.top + row.bottom) / 2);
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
            if (focus == kFocusNone) return 0;
            break;
        case VK_UP:
            // Up and Down go round a ring of no focus, the header and the rows; an empty list
            // skips the rows. The min covers a list that has shrunk: from row 9 with 4 sites left,
            // Up goes to row 3.
            m_nFocus = focus == kFocusNone     ? (count > 0 ? count - 1 : kFocusHeader)
                       : focus == kFocusHeader ? kFocusNone
                       : focus == 0            ? kFocusHeader
                                               : std::min(focus - 1, count - 1);
            break;
        case VK_DOWN:
            m_nFocus = focus == kFocusNone     ? kFocusHeader
                       : focus == kFocusHeader ? (count > 0 ? 0 : kFocusNone)
                       : focus + 1 >= count    ? kFocusNone
                                               : focus + 1;
            break;
        default: break;
    }
    g_SiteList.Lock();
    m_marks.Clear();
    m_marks.Mark(m_nFocus);
    g_SiteList.Unlock();
    EnsureRowVisible(m_nFocus, m_page, rowHeight());
    InvalidatePageView(TRUE);
    return 1;
}
