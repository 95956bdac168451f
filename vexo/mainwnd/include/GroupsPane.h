// The Groups page: the group tree with an "All Groups" row first; choosing a row filters the Downloads list.
#pragma once

#include "RefPtr.h"

#include "plat/AfxDC.h"

#include <vector>

class CGroupsPane {
public:
    // Page operations.
    void Layout(const RECT& page);
    void Paint(CDC* dc, const RECT& page);
    void Header(CDC* dc, const RECT& header);
    int Tap(int x, int y, UINT flags);
    void Menu(int x, int y);
    int Move(int x, int y, UINT flags) { return 1; }
    int Key(UINT key, UINT repeat, UINT flags);
    bool IsFocusOnHeader() const { return m_nFocus == -3; }

    // The rows again from the group store: "All Groups", then the groups in tree order.
    void Rebuild();
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }

    // Commands of the Groups menu.
    void Add();
    void Edit();
    void Delete();
    // The focused row becomes the Downloads list's group ("All Groups": every group).
    void SetAsDefault();
    void Explorer();

    int m_nFocus = -1;

private:
    // The group of a row; empty for "All Groups".
    std::vector<CRefPtr> m_rows;
};

extern CGroupsPane g_GroupsPane;
