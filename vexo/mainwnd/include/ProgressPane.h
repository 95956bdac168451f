// Sub-pane 1 of the Downloads page: the current download's summary row and its file drawn as a grid of cells,
// a square for each share of bytes already downloaded and a small disc for each still to come.
#pragma once

#include "SummarySubPane.h"

#include "plat/AfxDC.h"

class CProgressPane : public CSummarySubPane {
public:
    CProgressPane();

    // Focus values of the header buttons, left to right.
    static constexpr int kFocusLogButton = SubPaneButtonFocus(0);
    static constexpr int kFocusMirrorsButton = SubPaneButtonFocus(1);
    static constexpr int kFocusDetailButton = SubPaneButtonFocus(2);

    void Layout(int left, int top, int right, int bottom);
    void Paint(CDC* dc, const RECT& rect);
    bool OnTap(int x, int y);
    void ShowContextMenu(int x, int y);
    bool OnKeyDown(UINT key);

    // The cells of the download's sections from the origin (x0, y0).
    void DrawSections(CDC* dc, int x0, int y0, CDownloadEntry* entry);

    // The area the last layout gave the cell grid.
    int GetCellAreaWidth() const { return m_nCellAreaWidth; }
    int GetCellAreaHeight() const { return m_nCellAreaHeight; }

private:
    // The cells of one range, walking the grid from its first cell so a cell lands in the same place whichever
    // range draws it.
    void DrawRangeCells(HDC dc, int x0, int y0, double first, double last, double done);
    static int cellsLeft(int x0);
    // A running download without a known size: its amount so far and its speed on one line.
    void drawUnsizedProgress(CDC* dc, int x0, int y0, CDownloadEntry* entry);
    // The cells on one row of the grid, counted as they are drawn, so that the grid's cells fill its rows.
    int drawnColumns(int left) const;
    void ShowMenuAt(int x, int y);

    int m_nCellAreaWidth = 0;
    int m_nCellAreaHeight = 0;
};

extern CProgressPane g_ProgressPane;
