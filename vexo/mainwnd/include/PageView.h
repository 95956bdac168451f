// The window the page host and the pages draw into, scroll and send their commands to: the main view. Tests
// put a window of their own in its place.
#pragma once

#include "plat/AfxWnd.h"
#include "plat/controls/ScrollBar.h"

// Window thread only.
CWnd* GetPageView();
// Null goes back to the main view.
void SetPageView(CWnd* view);
// The main view registers its window while it exists (null when it goes); any thread.
void SetMainPageView(CWnd* view);
HWND GetMainPageViewWindow();

// The whole client area of the view, with or without erasing; nothing without a view window.
void InvalidatePageView(BOOL erase);
// A part of the client area, without erasing; window thread.
void InvalidatePageViewRect(const RECT& area);

// The main view keeps the page it last drew and draws again only where the page changed since (MemoryDC.h). So
// every change of what the page shows is noted here, before the view is invalidated for it (the two above do
// both); an invalidation that comes with no note, as when a window over the view goes, is answered from the kept
// page. Any thread. Null: everywhere.
void NotePageChanged(const RECT* area);
// What changed since the last take, within client (empty when nothing did); the view's paint, after BeginPaint,
// so that a change noted before an invalidation it has taken in is in it.
RECT TakePageChanges(const RECT& client);
// Sets a timer of the view window; any thread. False without a view window.
bool SetPageViewTimer(UINT_PTR id, UINT elapseMs);
// The view's vertical scroll information (all of it); false without a view window.
bool GetPageScrollInfo(SCROLLINFO& info);
void SetPageScrollInfo(const SCROLLINFO& info, BOOL redraw);
// The view's scroll range 0 .. max and its page size, leaving the position; the position (0 without a view).
void SetPageScrollRange(int max, int page);
int GetPageScrollPosition();
void SetPageScrollPosition(int position);
