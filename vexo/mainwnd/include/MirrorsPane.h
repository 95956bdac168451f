// Sub-pane 3 of the Downloads page: the current download's mirrors with their relative speed and the sections
// each serves, selected with the stylus and the keys; rating and searching them run on worker threads.
#pragma once

#include "BaseObject.h"
#include "DetailSubPane.h"

#include "plat/AfxDC.h"
#include "plat/Types.h"

#include <atomic>

class CDownloadEngine;
class vxD;

class CMirrorsPane : public CBaseObject {
public:
    // Focus values of the header buttons, left to right.
    static constexpr int kFocusDetailButton = SubPaneButtonFocus(0);
    static constexpr int kFocusProgressButton = SubPaneButtonFocus(1);
    static constexpr int kFocusLogButton = SubPaneButtonFocus(2);

    CMirrorsPane() = default;
    // Asks running work to stop and waits a while for its threads.
    ~CMirrorsPane() override;

    void Layout(int top, int bottom);
    void OnPaint(CDC* dc, const RECT& rect);
    void OnPaintHeader(CDC* dc, const RECT& rect);
    int OnTap(int x, int y, UINT flags);
    int OnMouseMove(int x, int y);
    void OnContextMenu(int x, int y);
    int OnKey(UINT key);
    // Dragging selects rows only while the stylus is down.
    void EndDrag() { m_bDrag = 0; }

    // The main view's mirror commands.
    void StartSpeedTest();
    void StartMirrorSearch();
    void DeleteSelectedMirrors();

    // Leaving the pane: a running speed test or search takes this as the request to stop.
    void RequestStop() { m_bIdle.store(1); }
    bool IsIdle() const { return m_bIdle.load() != 0; }
    // Whether a test or search thread of this pane has not ended yet; waits up to the limit for them to end.
    bool HasRunningWork() const { return m_nLiveThreads.load() > 0; }
    bool WaitForWork(DWORD limitMs) const;

    CString FormatRate(CDownloadEngine* engine, int mirror);
    CString FormatStatus(CDownloadEngine* engine, int mirror);

    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }
    // How many mirrors carry the selection mark.
    int GetSelectedCount() const { return m_nSelected; }
    // Tap zones of the header buttons: detail, progress, log.
    const SubPaneButtonRects& GetButtonRects() const { return m_rcButtons; }
    // The left edge of the header's first button; the page host keeps its own header button left of it.
    int GetHeaderButtonRight() const { return m_nHeaderButtonRight; }
    // Tests: the pane behaves as while a speed test or search runs (busy), or as idle again.
    void SetBusyForTesting(bool busy) { m_bIdle.store(busy ? 0 : 1); }

private:
    struct Work;
    void StartWork(bool search);
    static DWORD WINAPI ControlProc(LPVOID work);
    static DWORD WINAPI WorkerProc(LPVOID work);

    void EnsureVisible();
    // 0 the summary row, 1 to n a mirror row, -1 none.
    int HitRow(int x, int y);
    bool GetRowPoint(int row, POINT& point);
    void SelectRow(int row);
    void ClearSelection();
    void ClickRow(int row);
    void DrawMirrorRow(CDC* dc, CDownloadEngine* engine, int mirror, const RECT& box);
    void DrawMirrorRows(CDC* dc, CDownloadEngine* engine);
    void DrawHeaderText(CDC* dc, const RECT& rect);
    void ShowMenuAt(int x, int y, int row);
    int RowsTop() const;

    // 1 while nothing of this pane runs; 0 while a speed test or search runs. Written by the window thread
    // (start, leaving) and by the workers (done).
    std::atomic<LONG> m_bIdle{1};
    int m_bDrag = 0;
    int m_nSelected = 0;
    int m_nFocus = -1;
    RECT m_rcPane{};
    RECT m_rcButtons[3]{};
    int m_nHeaderButtonRight = 0;
    std::atomic<int> m_nLiveThreads{0};  // test and search threads not yet ended
};

extern CMirrorsPane g_MirrorsPane;

// The engine of the download the list names as current, with a reference that keeps it alive; null for none.
CDownloadEngine* CurrentDownloadEngine(CRefPtr& hold);
