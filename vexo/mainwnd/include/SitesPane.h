// The Sites page: the per-site settings of the site list, one row per site with its address mask, connections
// in use and allowed, group and protocols. The user marks sites and adds, deletes or edits them through the hold
// menu, whose commands the view carries out.
#pragma once

#include "RowMarks.h"
#include "RowPages.h"

class CSiteRecord;

// The second line of a site's row: group, connections in use and allowed, protocols.
CString FormatSiteDetail(const CSiteRecord& site);

class CSitesPane {
public:
    CSitesPane();

    // No site marked.
    void Reset();
    // The site at the focus and its index; null when the focus is on no site.
    CSiteRecord* GetFocusedSite(int& index);

    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    int Tap(int x, int y, UINT flags);
    void Menu(int x, int y);
    int Move(int x, int y, UINT flags);
    int Key(UINT key, UINT repeat, UINT flags);

    const CRowWalk& GetRows() const { return m_rows; }

    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }
    // The lift of the stylus ends drag-marking.
    void EndDrag() { m_marks.EndDrag(); }
    bool IsDragging() const { return m_marks.IsDragging(); }
    // Tests: the marks as they are, to put rows into a state without the taps that lead there.
    CRowMarks& GetMarksForTesting() { return m_marks; }

private:
    void drawSite(CDC* dc, const CSiteRecord& site, const RECT& row);
    int markedCount();

    int m_nFocus = -1;
    // Marks live in the site records; every use holds the site list's lock.
    CRowMarks m_marks;
    RECT m_page{};
    CRowWalk m_rows;
};

extern CSitesPane g_SitesPane;
