// The Options page: one row per settings screen or general action; a row opens what the menu command of its id
// opens. The page changes no setting itself.
#pragma once

#include "ItemPane.h"
#include "RowPages.h"

class COptionsPane : public CItemPane {
public:
    // The thirteen entries, again from the string table.
    void BuildOptionItems();

    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    int Tap(int x, int y, UINT flags);
    void Menu(int x, int y);
    int Key(UINT key, UINT repeat, UINT flags);

    const CRowWalk& GetRows() const { return m_rows; }

private:
    void drawRow(CDC* dc, int index, const RECT& row);

    RECT m_page{};
    CRowWalk m_rows;
};
