// The header, summary row and focus that the progress and log sub-panes share.
#include "SummarySubPane.h"

void CSummarySubPane::PaintHeader(CDC* dc, const RECT& rect) {
    m_rcHeader = rect;
    m_nHeaderButtonRight =
        PaintDetailHeader(dc, rect, m_titleId, m_buttons, m_nFocus, m_rcButtons, &m_rcCaption, &m_rcTitle);
}

bool CSummarySubPane::PaintSummary(CDC* dc, const RECT& page, CDownloadEntry* entry, RECT& summary) {
    // Kept before the entry check, so that TakesTap tests against the page just painted even when
    // there is no entry to draw.
    m_rcPage = page;
    if (!entry) return false;
    summary = SummaryRowRect(page);
    DrawSummaryRow(m_rcSummaryArrow, dc, summary.left, summary.top, summary.right, summary.bottom, entry,
                   m_nFocus == 0);
    return true;
}

// A tap on the page beside the buttons returns true with taken false, leaving the caller to act on
// it.
bool CSummarySubPane::TakesTap(int x, int y, bool& taken) {
    taken = TapSubPaneButton(m_rcButtons, m_buttons, x, y);
    return taken || IsInSubPane(m_rcPage, x, y);
}
