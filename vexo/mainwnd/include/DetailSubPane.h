// What the Downloads page's four detail sub-panes (progress, log, mirrors, properties) share: their units, the
// height of their header line, the current download's summary row at their top, the caption and buttons of their
// header, the switch between sub-panes and the first items of their menus.
#pragma once

#include "DetailFocus.h"
#include "PageView.h"

#include "DownloadEntry.h"
#include "RefPtr.h"

#include "plat/AfxDC.h"
#include "plat/Menu.h"

// The places of a sub-pane header's three buttons at the last paint, left to right.
using SubPaneButtonRects = RECT[3];

// Icons of the sub-pane buttons.
inline constexpr int kIconLogButton = 23;
inline constexpr int kIconDetailButton = 24;
inline constexpr int kIconProgressButton = 25;
inline constexpr int kIconMirrorsButton = 26;

// Units: the 22-pixel row unit scaled vertically, the summary row's height (one and a half units) and the size
// of the icons beside a row (22, or 44 on a high-resolution screen).
int RowUnit();
int SummaryRowHeight();
int RowSideIcon();
// A length written for 96 dots per inch, scaled horizontally or vertically.
int PxX(int at96);
int PxY(int at96);

// Whether the top bar shows: the header then has a second row with the sub-pane's title and its buttons.
bool ShowsTopBar();
// Two row units with the top bar, else one.
int GetDetailHeaderHeight();

// Where every detail sub-pane paints the current download's row, and where taps find it: its first line lies above
// the page, on the edge of the header band.
RECT SummaryRowRect(const RECT& page);
// The page or the summary row above its edge: where a sub-pane takes taps and holds.
bool IsInSubPane(const RECT& page, int x, int y);

// The current download's row: state icon, name and size, then speed and time left (or the date) and the amount
// downloaded, with the arrow icon at the right, whose place goes into arrowRect.
void DrawSummaryRow(RECT& arrowRect, CDC* dc, int x, int y, int right, int bottom, CDownloadEntry* entry,
                    bool focused);

// Shows sub-pane n of the Downloads page and has the page laid out again; for a detail sub-pane the list's
// focused download becomes the current one.
void ShowDownloadSubPane(int n);
// Back to the downloads list: the mirrors pane's work is asked to stop and the page is laid out again.
void ReturnToDownloadList();

// "Detail" in the header, and with the top bar the sub-pane's title below it; their places go into the rects.
void DrawDetailHeaderText(CDC* dc, const RECT& header, UINT titleId, RECT* captionRect, RECT* titleRect);

// The three buttons side by side from the header's middle (only with the top bar); the focused one framed.
// Returns the left edge of the first, which the page host's own header button must not reach.
int DrawSubPaneButtons(CDC* dc, const RECT& header, const SubPaneButton (&buttons)[3], int focus, RECT (&rects)[3]);
// The header with its caption and title and, with the top bar, its buttons (their places into rects). Returns the
// left edge of the first button (0 without the top bar).
int PaintDetailHeader(CDC* dc, const RECT& header, UINT titleId, const SubPaneButton (&buttons)[3], int focus,
                      RECT (&rects)[3], RECT* captionRect, RECT* titleRect);
// The index of the button under the point, or -1 (none without the top bar).
int HitSubPaneButton(const RECT (&rects)[3], int x, int y);
// A tap on one of the buttons shows its sub-pane: true; false when the tap is not on a button.
bool TapSubPaneButton(const RECT (&rects)[3], const SubPaneButton (&buttons)[3], int x, int y);

// A new popup menu; with startStop it begins with "Stop" when the current download runs, else "Start" when it
// is not complete, each followed by a separator. Null when no menu could be made.
HMENU BeginSubPaneMenu(bool startStop);
// Opens the popup at a point of the view's client area, owned by the view, and destroys it afterwards.
void TrackSubPaneMenu(HMENU menu, int x, int y);
