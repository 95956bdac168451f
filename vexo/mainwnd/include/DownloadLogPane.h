// Sub-pane 2 of the Downloads page: the current download's summary row and its log lines, oldest first, each
// with an optional date and time stamp.
#pragma once

#include "EventList.h"
#include "SummarySubPane.h"

#include "plat/AfxDC.h"

class CDownloadLogPane : public CSummarySubPane {
public:
    CDownloadLogPane();

    // Focus values of the header buttons, left to right.
    static constexpr int kFocusMirrorsButton = SubPaneButtonFocus(0);
    static constexpr int kFocusDetailButton = SubPaneButtonFocus(1);
    static constexpr int kFocusProgressButton = SubPaneButtonFocus(2);

    void Layout(int left, int top, int right, int bottom);
    void Paint(CDC* dc, const RECT& rect);
    bool OnTap(int x, int y);
    void ShowContextMenu(int x, int y);
    bool OnKeyDown(UINT key);

    // Window thread: the shown download got new log lines. The focus moves to the last line, the page is laid out
    // again and, with autoscroll, scrolled to it.
    void Refresh();
    void EnsureFocusVisible();
    // 0 for the summary row, else the 1-based line under the point; false for nothing.
    bool HitTestLine(int x, int y, int& index) const;
    // The centre of the summary row (0) or of a line that is on the screen.
    bool GetLinePoint(int index, POINT& point) const;

private:
    void PaintLines(CDC* dc, int top, CEventEntryList& log);
    void DrawLine(CDC* dc, const RECT& line, const EventEntry& entry, bool focused);
    int RowsOf(int index) const;
    int FocusedLineRows(CDC* dc, const EventEntry& entry) const;
    void ShowMenuAt(int x, int y, bool onSummary);
    int LinesTop() const;

    int m_focusRows = 1;  // the rows the focused line took at the last paint; window thread
};

extern CDownloadLogPane g_DownloadLogPane;
