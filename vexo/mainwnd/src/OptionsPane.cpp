// The Options page: its entries, their rows, and the taps and keys that open them.
#include "OptionsPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "PageDrawing.h"
#include "PageView.h"
#include "Scaling.h"
#include "SettingsIds.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/Rect.h"

// Lists the option entries as rows with an icon and a label, and starts an entry's command when it
// is tapped or chosen with Enter. BuildOptionItems turns the fixed table into page items whose
// order is the row order. Paint lays out the rows in m_rows, and taps and held menus are matched
// against that layout, so a paint has to come before them. The focus is a row index or one of two
// special values, for the header and for none.
COptionsPane g_OptionsPane;

namespace {

constexpr int kRowHeight = 22;
constexpr int kEntryIcon = 18;
constexpr int kFocusedIcon = 20;

struct OptionEntry {
    UINT labelId;
    UINT descriptionId;
    UINT command;
};

constexpr OptionEntry kOptionEntries[] = {
    {IDS_OPTION_ABOUT, IDS_OPTION_ABOUT_DESCRIPTION, ID_APP_ABOUT},
    {IDS_OPTION_HELP, IDS_OPTION_HELP_DESCRIPTION, ID_HELP_CONTENTS},
    {IDS_OPTION_STORAGE, IDS_OPTION_STORAGE_DESCRIPTION, ID_SET_STORAGE},
    {IDS_OPTION_CONNECTIONS, IDS_OPTION_CONNECTIONS_DESCRIPTION, ID_DEFAULTS_CONNECTION},
    {IDS_OPTION_TRAFFICS, IDS_OPTION_TRAFFICS_DESCRIPTION, ID_DEFAULTS_TRAFFICS},
    {IDS_OPTION_PROTOCOL, IDS_OPTION_PROTOCOL_DESCRIPTION, ID_DEFAULTS_PROTOCOL},
    {IDS_OPTION_PROXY, IDS_OPTION_PROXY_DESCRIPTION, ID_DEFAULTS_PROXY},
    {IDS_OPTION_OTHERS, IDS_OPTION_OTHERS_DESCRIPTION, ID_DEFAULTS_OTHERS},
    {IDS_OPTION_SITE_MANAGER, IDS_OPTION_SITE_MANAGER_DESCRIPTION, ID_OPTIONS_SITE_MANAGER},
    {IDS_OPTION_SPEED, IDS_OPTION_SPEED_DESCRIPTION, ID_OPTIONS_SPEED},
    {IDS_OPTION_MIRROR, IDS_OPTION_MIRROR_DESCRIPTION, ID_OPTIONS_MIRROR},
    {IDS_OPTION_HISTORY, IDS_OPTION_HISTORY_DESCRIPTION, ID_OPTIONS_HISTORY},
    {IDS_OPTION_MISCELLANEOUS, IDS_OPTION_MISCELLANEOUS_DESCRIPTION, ID_OPTIONS_MISCELLANEOUS},
};

int rowHeight() { return ScaleY(kRowHeight); }

}  // namespace

void COptionsPane::BuildOptionItems() {
    // The old items go first, so building again does not list the entries twice.
    RemoveAllItems();
    for (const OptionEntry& entry : kOptionEntries)
        AddItem(new (std::nothrow) PageItem(LoadText(entry.labelId), u"", LoadText(entry.descriptionId), nullptr,
                                            kEntryIcon, kAlignLeft, entry.command));
}

void COptionsPane::Layout(const RECT& page) {
    m_page = page;
    // The second argument is the number of whole rows that fit: a page 250 high with rows of 22
    // gives 11.
    SetPageScrollRange(GetItemCount(), (page.bottom - page.top) / rowHeight());
}

void COptionsPane::Paint(CDC* dc, const RECT& page) {
    m_page = page;
    m_rows.Walk(page, rowHeight(), GetItemCount());
    for (int index = m_rows.GetFirst(); index < m_rows.GetFirst() + m_rows.GetShownCount(); ++index)
        drawRow(dc, index, m_rows.GetRowRect(index));
}

void COptionsPane::drawRow(CDC* dc, int index, const RECT& row) {
    const PageItem* item = GetItem(index);
    if (!item) return;
    HDC hdc = dc->m_hDC;
    const bool focused = index == m_nFocus;
    const int iconSize = IsHighResolution() ? 32 : 16;
    const int iconLeft = item->nAlign == kAlignLeft     ? row.left + ScaleX(16)
                         : item->nAlign == kAlignCenter ? (row.left + row.right) / 2 - ScaleX(16)
                                                        : row.right - ScaleX(16);
    // The focused row shows the focus icon in place of its own.
    DrawStripIcon(hdc, iconSize, focused ? kFocusedIcon : item->nIcon, iconLeft, row.top + ScaleY(4));

    HGDIOBJ oldFont = SelectObject(hdc, (focused ? g_Theme.fontBold : g_Theme.fontNormal).m_hObject);
    // Measured after the font is selected, since the focused row's bold label needs a wider clip
    // box than the normal one.
    const SIZE size = MeasureText(hdc, item->strLabel);
    const int x = iconLeft + iconSize + ScaleX(4), y = row.top + ScaleY(4);
    const RECT clip{x, y, x + ScaleX(2) + size.cx, y + size.cy + ScaleY(2)};
    DrawClippedText(hdc, x, y, clip, item->strLabel, focused ? g_Theme.clrCaptionText : g_Theme.clrWindowText);
    SelectObject(hdc, oldFont);

    // Drawn only if another whole row fits below with room to spare, which leaves the lowest row
    // without a line.
    if (row.bottom + rowHeight() < m_page.bottom) DrawRowSeparator(dc, row.left, row.top, row.right, row.bottom);
}

// A tap inside the page counts as handled even when it hits no row; the focus then stays where it
// was. On a row, the focus moves before the command is run.
int COptionsPane::Tap(int x, int y, UINT) {
    const POINT point{x, y};
    if (!PtInRect(&m_page, point)) return 0;
    const int hit = m_rows.HitTest(x, y);
    if (PageItem* item = GetItem(hit)) {
        m_nFocus = hit;
        InvalidatePageView(TRUE);
        ActivateItem(*item);
    }
    return 1;
}

void COptionsPane::Menu(int x, int y) {
    const POINT point{x, y};
    // A point outside the page becomes -1 and is looked up like a miss, so both end at the null
    // test.
    const int hit = PtInRect(&m_page, point) ? m_rows.HitTest(x, y) : -1;
    PageItem* item = GetItem(hit);
    if (!item) return;
    m_nFocus = hit;
    InvalidatePageView(TRUE);
    OpenItemHoldMenu(*item, x, y);
}

int COptionsPane::Key(UINT key, UINT, UINT) {
    const int count = GetItemCount();
    const int focus = m_nFocus;
    switch (key) {
        case VK_RETURN:
            // With the focus on the header or nowhere there is no entry to open, and the key is
            // handed back as not handled.
            if (focus < 0) return 0;
            if (PageItem* item = GetItem(focus)) ActivateItem(*item);
            break;
        case VK_LEFT:
        case VK_RIGHT:
            // Left and right never move the focus here; they are taken while something has it and
            // handed back otherwise.
            if (focus == kFocusNone) return 0;
            break;
        case VK_UP:
            // Up and Down run through one ring: none, header, first row to last row, and none
            // again. With 13 entries, Up from none goes to 12 and Up from 0 goes to the header,
            // while Down from 12 goes to none because 12 + 1 reaches the count.
            m_nFocus = focus == kFocusHeader ? kFocusNone
                       : focus == kFocusNone ? count - 1
                       : focus == 0          ? kFocusHeader
                                             : focus - 1;
            break;
        case VK_DOWN:
            m_nFocus = focus == kFocusNone     ? kFocusHeader
                       : focus == kFocusHeader ? 0
                       : focus + 1 >= count    ? kFocusNone
                                               : focus + 1;
            break;
        default: break;
    }
    EnsureRowVisible(m_nFocus, m_page, rowHeight());
    InvalidatePageView(TRUE);
    return 1;
}
