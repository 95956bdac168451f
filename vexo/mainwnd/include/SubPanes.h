// The Downloads page's sub-panes besides the list: section progress, the download's log, its mirrors and its
// detail, and the page operations the page host calls on whichever of them shows.
#pragma once

#include "DetailPane.h"
#include "DownloadLogPane.h"
#include "MirrorsPane.h"
#include "ProgressPane.h"

#include "plat/AfxDC.h"

// Each goes to the sub-pane the Downloads page shows (1 progress, 2 log, 3 mirrors, 4 detail).
void DetailSubPaneLayout(const RECT& page);
void DetailSubPanePaint(CDC* dc, const RECT& page);
void DetailSubPaneHeader(CDC* dc, const RECT& header);
int DetailSubPaneTap(int x, int y, UINT flags);
void DetailSubPaneMenu(int x, int y);
// Only the mirrors sub-pane takes drags.
int DetailSubPaneMove(int x, int y, UINT flags);
int DetailSubPaneKey(UINT key);
int DetailSubPaneFocus();
// Where the page host's own header button must end so that it leaves the sub-pane's buttons alone; 0 unknown.
int DetailSubPaneHeaderEdge();
