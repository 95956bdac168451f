// The per-download log sub-pane.
#include "DownloadLogPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadHandle.h"
#include "DownloadListPane.h"
#include "Helpers.h"
#include "ItemPane.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/Rect.h"
#include "plat/GdiText.h"
#include "plat/Time.h"

#include <algorithm>

namespace {

// The focused line wraps where it must, inside a long address too, and shows '&' as it is.
constexpr UINT kWholeLineFormat = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

// Handed to the base class by the constructor below; each icon is paired with a sub-pane other
// than the log.
constexpr SubPaneButton kButtons[3] = {
    {kIconMirrorsButton, kSubPaneMirrors},
    {kIconDetailButton, kSubPaneDetail},
    {kIconProgressButton, kSubPaneProgress},
};

// An empty reference counts as zero lines, so callers needn't test for a download first.
int logLineCount(const CRefPtr& current) {
    CDownloadEntry* entry = EntryOf(current);
    return entry ? entry->m_log.GetCount() : 0;
}

// FileTimeToSystemTime applies no time zone, so the parts are those of the time as the entry
// stores it.
CString stampText(const FILETIME& time) {
    SYSTEMTIME local{};
    FileTimeToSystemTime(&time, &local);
    WCHAR date[kDateTimeTextChars] = {}, clock[kDateTimeTextChars] = {};
    FormatDateTime(local, date, clock, FALSE);
    CString stamp;
    stamp.Format(u"[%s - %s]", date, clock);
    return stamp;
}

}  // namespace

CDownloadLogPane::CDownloadLogPane() : CSummarySubPane(IDS_LOG, kButtons) {}

CDownloadLogPane g_DownloadLogPane;

int CDownloadLogPane::LinesTop() const { return SummaryRowRect(m_rcPage).bottom; }

// Only the height matters. The page size passed on is the whole rows below the summary, less one:
// a page 220 high with a summary and rows of 20 each gives (220 - 20) / 20 - 1 = 9. Without a
// current download the scroll range stays as it was.
void CDownloadLogPane::Layout(int left, int top, int right, int bottom) {
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    if (!current) return;
    SetPageScrollRange(logLineCount(current), (bottom - top - SummaryRowHeight()) / RowUnit() - 1);
    (void)left;
    (void)right;
}

void CDownloadLogPane::Paint(CDC* dc, const RECT& rect) {
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    CDownloadEntry* entry = EntryOf(current);
    RECT summary{};
    // The entry can be null here; it is dereferenced only once PaintSummary has returned true, so
    // that result must imply an entry.
    if (PaintSummary(dc, rect, entry, summary)) PaintLines(dc, summary.bottom, entry->m_log);
}

void CDownloadLogPane::PaintLines(CDC* dc, int top, CEventEntryList& log) {
    const int unit = RowUnit();
    EventEntry line;
    // Worked out before the first line is placed, and kept: hit testing and scrolling use this
    // count until the next paint. m_nFocus is 0 for the summary and n for log line n - 1, hence
    // the shift by one.
    m_focusRows = 1;
    if (m_nFocus > 0 && log.CopyAt(m_nFocus - 1, line)) m_focusRows = FocusedLineRows(dc, line);
    // CopyAt failing past the end stops the loop, so no count is read beforehand. A line that
    // doesn't fit whole is left out.
    for (int i = std::max(0, GetPageScrollPosition()); log.CopyAt(i, line); ++i) {
        const int height = unit * RowsOf(i + 1);
        if (top + height > m_rcPage.bottom) break;
        DrawLine(dc, RECT{m_rcPage.left, top, m_rcPage.right, top + height}, line, m_nFocus == i + 1);
        top += height;
    }
}

// The focused line shows its whole text, over as many rows as it needs within the page; the others keep one.
int CDownloadLogPane::RowsOf(int index) const { return index == m_nFocus ? m_focusRows : 1; }

// Measures with the font, width and format DrawLine uses for the focused line; a change to one
// must be made in both, or the text is cut off.
int CDownloadLogPane::FocusedLineRows(CDC* dc, const EventEntry& entry) const {
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontBold.m_hObject);
    const LPCWSTR text = entry.GetText();
    RECT box{0, 0, std::max(1, int(m_rcPage.right - m_rcPage.left) - 2 * PxX(4)), 0};
    DrawText(hdc, text ? text : u"", -1, &box, kWholeLineFormat | DT_CALCRECT);
    SelectObject(hdc, oldFont);
    const int unit = RowUnit();
    const int pageRows = (m_rcPage.bottom - m_rcPage.top - SummaryRowHeight()) / unit;
    // Rounds up to whole rows: text 50 high plus a margin of 4, in rows of 20, gives (50 + 4 + 19)
    // / 20 = 3. The inner max keeps the upper bound from falling below 1, which clamp requires.
    return std::clamp((box.bottom + PxY(4) + unit - 1) / unit, 1, std::max(1, pageRows - 1));
}

void CDownloadLogPane::DrawLine(CDC* dc, const RECT& line, const EventEntry& entry, bool focused) {
    HDC hdc = dc->m_hDC;
    const RECT box{line.left + PxX(4), line.top + PxY(2), line.right - PxX(4), line.bottom};
    HGDIOBJ oldFont = SelectObject(hdc, (focused ? g_Theme.fontBold : g_Theme.fontNormal).m_hObject);
    SetTextColor(hdc, focused ? g_Theme.clrCaptionText : entry.textColor);
    SetBkMode(hdc, TRANSPARENT);
    // ETO_OPAQUE fills from x to the right edge, whatever the background mode, so pieces must be
    // drawn left to right: a stamp drawn after the message would wipe it.
    auto draw = [&](int x, const CString& text) {
        const RECT clip{x, box.top, box.right, box.bottom};
        ExtTextOut(hdc, x, box.top + PxY(2), ETO_CLIPPED | ETO_OPAQUE, &clip, text,
                   static_cast<UINT>(text.GetLength()), nullptr);
    };
    int x = box.left;
    // The focused line goes without its stamp, leaving the full width that FocusedLineRows
    // measured.
    if (g_Settings.General.bShowTimeStamp.load() && !focused) {
        const CString stamp = stampText(entry.time);
        draw(x, stamp);
        x += MeasureText(hdc, stamp).cx + PxX(4);
    }
    const LPCWSTR text = entry.GetText();
    if (focused) {
        RECT whole{x, box.top + PxY(2), box.right, box.bottom};
        DrawText(hdc, text ? text : u"", -1, &whole, kWholeLineFormat);
    } else {
        draw(x, ShortenToWidth(hdc, CString(text ? text : u""), box.right - x));
    }
    SelectObject(hdc, oldFont);
}

void CDownloadLogPane::Refresh() {
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    if (!current) return;
    // The count is also the index of the last line, or of the summary when the log is empty. The
    // range is then laid out before scrolling, so that it already covers new lines.
    m_nFocus = logLineCount(current);
    Layout(m_rcPage.left, m_rcPage.top, m_rcPage.right, m_rcPage.bottom);
    if (g_Settings.General.bAutoScroll.load()) EnsureFocusVisible();
}

void CDownloadLogPane::EnsureFocusVisible() {
    if (m_nFocus < 0) return;
    const int visible = (m_rcPage.bottom - m_rcPage.top - SummaryRowHeight()) / RowUnit() - (m_focusRows - 1);
    const int first = GetPageScrollPosition();
    if (m_nFocus - 1 < first)
        SetPageScrollPosition(std::max(0, m_nFocus - 1));
    else if (m_nFocus > first + visible - 1)
        SetPageScrollPosition(std::max(0, m_nFocus - (visible - 1)));
    InvalidatePageView(TRUE);
}

// Walks the lines as PaintLines does, so both must place them alike. Below the last whole line it
// returns false and leaves index alone.
bool CDownloadLogPane::HitTestLine(int x, int y, int& index) const {
    const RECT summary = SummaryRowRect(m_rcPage);
    if (y >= summary.top && y < summary.bottom) {
        index = 0;
        return true;
    }
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    const int count = logLineCount(current);
    const int unit = RowUnit();
    int top = LinesTop();
    for (int line = std::max(0, GetPageScrollPosition()); line < count; ++line) {
        const int height = unit * RowsOf(line + 1);
        if (top + height > m_rcPage.bottom) break;
        if (y >= top && y < top + height) {
            index = line + 1;
            return true;
        }
        top += height;
    }
    (void)x;
    return false;
}

bool CDownloadLogPane::GetLinePoint(int index, POINT& point) const {
    const int middle = (m_rcPage.left + m_rcPage.right) / 2;
    if (index == 0) {
        const RECT summary = SummaryRowRect(m_rcPage);
        point = POINT{middle, (summary.top + summary.bottom) / 2};
        return true;
    }
    const int first = GetPageScrollPosition();
    if (index <= first) return false;
    int top = LinesTop();
    for (int line = first + 1; line < index; ++line) top += RowUnit() * RowsOf(line);
    const int height = RowUnit() * RowsOf(index);
    if (top + height > m_rcPage.bottom) return false;
    point = POINT{middle, top + height / 2};
    return true;
}

bool CDownloadLogPane::OnTap(int x, int y) {
    bool taken = false;
    if (!TakesTap(x, y, taken)) return false;
    if (taken) return true;
    int line = -1;
    // A tap on the blank area still counts as handled.
    if (!HitTestLine(x, y, line)) return true;
    if (line == 0) {
        ReturnToDownloadList();
        m_nFocus = 0;
    } else {
        m_nFocus = line;
        InvalidatePageView(FALSE);
    }
    return true;
}

void CDownloadLogPane::ShowContextMenu(int x, int y) {
    if (!IsInSubPane(m_rcPage, x, y)) return;
    int line = -1;
    const bool onSummary = HitTestLine(x, y, line) && line == 0;
    // A log line under the point doesn't take the focus; only the summary does.
    if (onSummary) m_nFocus = 0;
    ShowMenuAt(x, y, onSummary);
}

void CDownloadLogPane::ShowMenuAt(int x, int y, bool onSummary) {
    HMENU menu = BeginSubPaneMenu(onSummary);
    if (!menu) return;
    auto checked = [](bool on) { return MF_STRING | (on ? MF_CHECKED : 0u); };
    AppendMenu(menu, checked(g_Settings.General.bShowTimeStamp.load() != 0), ID_SHOW_TIME_STAMP,
               LoadText(IDS_LOG_TIME_STAMP));
    AppendMenu(menu, checked(g_Settings.General.bAutoScroll.load() != 0), ID_LOG_AUTOSCROLL,
               LoadText(IDS_LOG_AUTOSCROLL));
    AppendMenu(menu, MF_STRING, ID_LOG_CLEAR, LoadText(IDS_LOG_CLEAR));
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, ID_CLOSE_DETAIL, LoadText(IDS_CLOSE_DETAIL));
    TrackSubPaneMenu(menu, x, y);
}

bool CDownloadLogPane::OnKeyDown(UINT key) {
    const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
    if (!current) return false;
    const DetailKey taken = TakeKey(key, logLineCount(current));
    if (taken == DetailKey::kRefused || taken == DetailKey::kOther) return false;
    if (taken == DetailKey::kEnter) {
        // The page's centre stands in when GetLinePoint fails, since it then leaves the point
        // unchanged.
        POINT at{(m_rcPage.left + m_rcPage.right) / 2, (m_rcPage.top + m_rcPage.bottom) / 2};
        GetLinePoint(m_nFocus, at);
        ShowMenuAt(at.x, at.y, m_nFocus == 0);
    }
    EnsureFocusVisible();
    return true;
}
