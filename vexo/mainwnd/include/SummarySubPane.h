// The part the progress and log sub-panes share: a header with their title and three buttons over the current
// download's summary row, the focus on them, and where the last paint put each.
#pragma once

#include "BaseObject.h"
#include "DetailSubPane.h"

#include "plat/AfxDC.h"

class CSummarySubPane : public CBaseObject {
public:
    void PaintHeader(CDC* dc, const RECT& rect);

    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }
    // Tap zones of the header buttons, left to right.
    const SubPaneButtonRects& GetButtonRects() const { return m_rcButtons; }
    // The left edge of the header's first button; the page host keeps its own header button left of it.
    int GetHeaderButtonRight() const { return m_nHeaderButtonRight; }

protected:
    CSummarySubPane(UINT titleId, const SubPaneButton (&buttons)[3]) : m_titleId(titleId), m_buttons(buttons) {}

    // Keeps the page and paints the download's summary row at its top, its place into summary; false without a
    // download (nothing painted). The caller holds the download.
    bool PaintSummary(CDC* dc, const RECT& page, CDownloadEntry* entry, RECT& summary);
    // Whether a tap belongs to the sub-pane's page: false outside it, and a tap on a header button shows that
    // button's sub-pane and is taken (taken set).
    bool TakesTap(int x, int y, bool& taken);
    DetailKey TakeKey(UINT key, int rows) { return TakeDetailKey(key, m_nFocus, rows, m_buttons); }

    int m_nFocus = -1;
    RECT m_rcPage{};

private:
    const UINT m_titleId;
    const SubPaneButton (&m_buttons)[3];
    RECT m_rcButtons[3]{};
    RECT m_rcHeader{};
    RECT m_rcCaption{};
    RECT m_rcTitle{};
    RECT m_rcSummaryArrow{};
    int m_nHeaderButtonRight = 0;
};
