// The Home page: a grid of large icon buttons for the program's global actions, and the status header that the
// Home, Log, Sites and Options pages show.
#pragma once

#include "ConnectionSpeedName.h"
#include "ItemPane.h"

#include "plat/AfxDC.h"

#include <vector>

class CHomePane : public CItemPane {
public:
    CHomePane() = default;

    // The twelve entries again from the current settings.
    void RebuildItems();

    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    int Tap(int x, int y);
    void Menu(int x, int y);
    int Key(UINT key);
    void VScroll(UINT code, int position);

    // The cell the last paint gave an entry; empty when it was not laid out.
    RECT GetCellRect(int index) const;
    int GetColumns() const { return m_nColumns; }
    int GetVisibleRows() const { return m_nVisibleRows; }

    // Sum of the running downloads' speeds in bytes per second; written by the view every second.
    int GetTotalSpeed() const { return m_nTotalSpeed; }
    void SetTotalSpeed(int bytesPerSecond) { m_nTotalSpeed = bytesPerSecond; }
    // Set by Pause All; shown as "PA" in the status header and as a marker on the Pause All button.
    bool IsPaused() const { return m_bPaused != 0; }
    void SetPaused(bool paused) { m_bPaused = paused ? 1 : 0; }

private:
    int hitTest(int x, int y) const;
    void selectOnly(int index);
    void scrollToFocus();
    void drawEntry(CDC* dc, const PageItem& item, const RECT& cell);

    int m_nTotalSpeed = 0;
    int m_bPaused = 0;
    std::vector<RECT> m_cellRects;
    int m_nEntryCount = 0;
    int m_nColumns = 0;
    int m_nVisibleRows = 0;
};

extern CHomePane g_HomePane;

// The header line of the Home, Log, Sites and Options pages.
void DrawStatusHeader(CDC* dc, const RECT& header);
// The name of a traffic preset: 0 "Min", 1 "Medium", any other "Max".
CString GetTrafficPresetName(DWORD preset);
