// The page operations of the Downloads page's detail sub-panes, by the sub-pane that shows.
#include "SubPanes.h"

#include "DownloadListPane.h"

namespace {

// Passes each page operation on to whichever detail sub-pane the download list pane names at that
// moment. Nothing is stored here, so a change of sub-pane takes effect with the next call. Each
// switch stands alone, so a new sub-pane needs its own case in every one of them; without it,
// painting and layout do nothing and the queries return their defaults.
int shown() { return g_DownloadListPane.GetSubPane(); }

}  // namespace

void DetailSubPaneLayout(const RECT& page) {
    switch (shown()) {
        case kSubPaneProgress: g_ProgressPane.Layout(page.left, page.top, page.right, page.bottom); break;
        case kSubPaneLog: g_DownloadLogPane.Layout(page.left, page.top, page.right, page.bottom); break;
        // The mirrors pane takes only the vertical limits, unlike the other three, which get all
        // four edges.
        case kSubPaneMirrors: g_MirrorsPane.Layout(page.top, page.bottom); break;
        case kSubPaneDetail: g_DetailPane.Layout(page.left, page.top, page.right, page.bottom); break;
    }
}

void DetailSubPanePaint(CDC* dc, const RECT& page) {
    switch (shown()) {
        case kSubPaneProgress: g_ProgressPane.Paint(dc, page); break;
        case kSubPaneLog: g_DownloadLogPane.Paint(dc, page); break;
        case kSubPaneMirrors: g_MirrorsPane.OnPaint(dc, page); break;
        case kSubPaneDetail: g_DetailPane.Paint(dc, page); break;
    }
}

void DetailSubPaneHeader(CDC* dc, const RECT& header) {
    switch (shown()) {
        case kSubPaneProgress: g_ProgressPane.PaintHeader(dc, header); break;
        case kSubPaneLog: g_DownloadLogPane.PaintHeader(dc, header); break;
        case kSubPaneMirrors: g_MirrorsPane.OnPaintHeader(dc, header); break;
        case kSubPaneDetail: g_DetailPane.PaintHeader(dc, header.left, header.top, header.right, header.bottom); break;
    }
}

// Three panes answer yes or no, which becomes 1 or 0 here. The mirrors pane also needs the flags,
// and its own int goes back unchanged. An unknown sub-pane gives 0, the same as a tap that wasn't
// handled.
int DetailSubPaneTap(int x, int y, UINT flags) {
    switch (shown()) {
        case kSubPaneProgress: return g_ProgressPane.OnTap(x, y) ? 1 : 0;
        case kSubPaneLog: return g_DownloadLogPane.OnTap(x, y) ? 1 : 0;
        case kSubPaneMirrors: return g_MirrorsPane.OnTap(x, y, flags);
        case kSubPaneDetail: return g_DetailPane.OnTap(x, y) ? 1 : 0;
        default: return 0;
    }
}

void DetailSubPaneMenu(int x, int y) {
    switch (shown()) {
        case kSubPaneProgress: g_ProgressPane.ShowContextMenu(x, y); break;
        case kSubPaneLog: g_DownloadLogPane.ShowContextMenu(x, y); break;
        case kSubPaneMirrors: g_MirrorsPane.OnContextMenu(x, y); break;
        case kSubPaneDetail: g_DetailPane.ShowContextMenu(x, y); break;
    }
}

// Only the mirrors pane follows pointer moves; for the others 0 reports the move as not handled.
int DetailSubPaneMove(int x, int y, UINT) { return shown() == kSubPaneMirrors ? g_MirrorsPane.OnMouseMove(x, y) : 0; }

// Results follow the same rule as for taps, with the mirrors pane's int passed through as it is.
int DetailSubPaneKey(UINT key) {
    switch (shown()) {
        case kSubPaneProgress: return g_ProgressPane.OnKeyDown(key) ? 1 : 0;
        case kSubPaneLog: return g_DownloadLogPane.OnKeyDown(key) ? 1 : 0;
        case kSubPaneMirrors: return g_MirrorsPane.OnKey(key);
        case kSubPaneDetail: return g_DetailPane.OnKeyDown(key) ? 1 : 0;
        default: return 0;
    }
}

// The fallback is kFocusNone and not 0, because 0 is a valid row index.
int DetailSubPaneFocus() {
    switch (shown()) {
        case kSubPaneProgress: return g_ProgressPane.GetFocus();
        case kSubPaneLog: return g_DownloadLogPane.GetFocus();
        case kSubPaneMirrors: return g_MirrorsPane.GetFocus();
        case kSubPaneDetail: return g_DetailPane.GetFocus();
        default: return kFocusNone;
    }
}

// Gives the right edge of the shown pane's header button. The top bar is checked first, so without
// it the answer is 0 whichever sub-pane shows.
int DetailSubPaneHeaderEdge() {
    if (!ShowsTopBar()) return 0;
    switch (shown()) {
        case kSubPaneProgress: return g_ProgressPane.GetHeaderButtonRight();
        case kSubPaneLog: return g_DownloadLogPane.GetHeaderButtonRight();
        case kSubPaneMirrors: return g_MirrorsPane.GetHeaderButtonRight();
        case kSubPaneDetail: return g_DetailPane.GetHeaderButtonRight();
        default: return 0;
    }
}
