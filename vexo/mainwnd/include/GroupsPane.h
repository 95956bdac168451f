// The Groups page: "All Groups", then every download group in tree order, each with its number of downloads and
// its extension list; the current group (the one the Downloads page shows) carries the group icon. From here the
// user adds, edits and deletes groups, opens a group's folder, changes the root folder and picks the current
// group.
#pragma once

#include "DownloadEntry.h"
#include "RowPages.h"

#include "plat/AfxDC.h"

#include <memory>
#include <vector>

// Focus values of the Groups page besides its rows.
inline constexpr int kFocusGroupsHeader = -3;
inline constexpr int kFocusGroupsFolder = -2;  // the header's folder button, with the top bar only

struct GroupRow {
    std::unique_ptr<GroupItem> item;  // null for "All Groups"
    int shownCount = 0;               // the download count last put into the label
    CString label;
    int mark = 0;
    int depth = 0;  // 0 for "All Groups" and the groups at the top of the tree, one more per level below

    CDownloadGroup* GetGroup() const { return item ? item->m_group.As<CDownloadGroup>() : nullptr; }
};

class CGroupsPane {
public:
    // The rows again from the group store; the focus stays.
    void Rebuild();
    // The labels with the current download counts.
    void RefreshCounts();

    int GetHeaderHeight() const;
    bool IsHeaderFocused() const { return m_nFocus == kFocusGroupsHeader; }

    void Layout(const RECT& page);
    void PaintHeader(CDC* dc, const RECT& rect);
    void Paint(CDC* dc, const RECT& rect);
    int OnTap(int x, int y);
    void ShowContextMenu(int x, int y);
    int Move(int, int, UINT) { return 1; }
    int OnKeyDown(UINT key);

    // Commands of the Groups menu.
    void AddGroup();
    void EditGroup();
    void DeleteGroup();
    void SetCurrentGroup();
    // "All Groups" takes the focus and becomes the current group, as a tap on it would.
    void SetCurrentGroupToAll();
    void OpenGroupFolder();
    void OpenCurrentGroupFolder();

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    const GroupRow* GetRow(int index) const;
    const CRowWalk& GetRowWalk() const { return m_walk; }

    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }

private:
    // The row whose group is "Downloads.dwCurrentGroupID" ("All Groups" for every group); -1 when that group
    // no longer exists.
    int currentRow() const;
    bool isCurrentRow(int index) const;
    void drawRow(CDC* dc, const RECT& box, int index, bool separator, bool selected);
    void markOnly(int row);
    void scrollFocusIntoView();
    RECT folderArea() const;
    void openFolder(const CString& folder);

    int m_nFocus = -1;
    RECT m_header{};
    RECT m_folderButton{};
    RECT m_folderText{};
    RECT m_title{};
    RECT m_currentGroup{};
    RECT m_rowsRect{};
    int m_nShownTotal = 0;
    std::vector<GroupRow> m_rows;
    CRowWalk m_walk;
};

extern CGroupsPane g_GroupsPane;
