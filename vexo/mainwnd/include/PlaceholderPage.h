// Stand-ins for pages whose content is still to come: each shows its name in the page body and takes no input,
// while the page host already calls them as it will call the real ones.
#pragma once

#include "ItemPane.h"

#include "plat/AfxDC.h"

// Draws the page's name in the middle of the page body.
void PaintPageName(CDC* dc, const RECT& page, LPCTSTR name);

class CNamedPage {
public:
    explicit CNamedPage(LPCTSTR name) : m_name(name) {}

    void Layout(const RECT& page) {}
    void Paint(CDC* dc, const RECT& page) { PaintPageName(dc, page, m_name); }
    void Header(CDC* dc, const RECT& header) {}
    int Tap(int x, int y, UINT flags) { return 0; }
    void Menu(int x, int y) {}
    int Move(int x, int y, UINT flags) { return 0; }
    int Key(UINT key, UINT repeat, UINT flags) { return 0; }

    int m_nFocus = kFocusNone;
    // The right edge of the second header button as the sub-pane's header draws it; 0 before the first paint.
    int m_nHeaderButtonRight = 0;

private:
    LPCTSTR m_name;
};

// The Options page and the Downloads page's detail sub-pane: rows of property entries.
class CPropertyItemsPane : public CItemPane {
public:
    explicit CPropertyItemsPane(LPCTSTR name) : m_name(name) {}

    void Layout(const RECT& page) {}
    void Paint(CDC* dc, const RECT& page) { PaintPageName(dc, page, m_name); }
    void Header(CDC* dc, int left, int top, int right, int bottom) {}
    int Tap(int x, int y, UINT flags) { return 0; }
    void Menu(int x, int y) {}
    int Key(UINT key, UINT repeat, UINT flags) { return 0; }

    int m_nHeaderButtonRight = 0;

private:
    LPCTSTR m_name;
};
