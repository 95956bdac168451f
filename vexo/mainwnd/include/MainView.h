// The main view: the frame's only child, one custom-drawn surface that the page host fills, and the owner of
// Vexo's run-time state on the window thread.
#pragma once

#include "PageHost.h"
#include "plat/AfxWnd.h"

class CMainView : public CWnd {
public:
    CMainView();
    ~CMainView() override;

    CPageHost m_PageHost;
    // Set by Exit; download events are then ignored.
    volatile LONG m_bExiting = 0;
    // Sum of the running downloads' speeds, bytes per second, refreshed every second.
    int m_nTotalSpeed = 0;
};

// The one view, set by its constructor; pages and dialogs reach and repaint the view through it.
extern CMainView* g_MainView;
