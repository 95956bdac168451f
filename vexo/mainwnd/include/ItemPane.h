// The base of the pages that show a fixed set of tappable entries built from the program's texts (Home, Options,
// the download detail), and the entry record they own.
#pragma once

#include "BaseObject.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <memory>
#include <vector>

// Focus values every page keeps besides a row index.
inline constexpr int kFocusNone = -1;
inline constexpr int kFocusHeader = -2;
inline constexpr int kFocusSchedulerHeader = -3;

// Where the icon and the label sit in an entry's cell.
enum PageItemAlign { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

// The menu command of the one-entry hold menu: "Dummy", which no handler takes.

struct PageItem {
    PageItem(LPCTSTR label, LPCTSTR value, LPCTSTR description, void* data, int iconId, int alignment, UINT command)
        : strLabel(label), strValue(value), strDescription(description), pData(data), nIcon(iconId),
          nAlign(alignment), nCommand(command) {}

    CString strLabel;
    CString strValue;
    CString strDescription;  // shown only in the entry's hold menu
    void* pData;             // what the entry stands for, not owned
    int nIcon;
    int nAlign;
    int bSelected = 0;
    UINT nCommand;  // sent to the main view when the entry is activated; 0 none
};

class CItemPane : public CBaseObject {
public:
    CItemPane() = default;
    ~CItemPane() override;

    // The pane owns the entry from now on.
    void AddItem(PageItem* item);
    void RemoveAllItems();

    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // Null for an index out of range.
    PageItem* GetItem(int index) const;
    void ClearSelection();

    // The focused entry's index or a header marker.
    int GetFocus() const { return m_nFocus; }
    void SetFocus(int focus) { m_nFocus = focus; }

protected:
    int m_nFocus = kFocusNone;
    std::vector<std::unique_ptr<PageItem>> m_items;
};

// Sends the entry's command to the main view, synchronously, as its menu command would arrive.
void ActivateItem(const PageItem& item);
// The one-entry hold menu with the entry's description at a point of the view's client area.
void OpenItemHoldMenu(const PageItem& item, int x, int y);
