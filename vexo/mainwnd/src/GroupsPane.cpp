// The Groups page: its rows and counts from the group store, their drawing, the header with the current group
// and its folder, taps, keys, the hold menu and the Groups menu's commands.
#include "GroupsPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadGroups.h"
#include "DownloadListPane.h"
#include "GroupDlg.h"
#include "ItemPane.h"
#include "ManagerUi.h"
#include "PageDrawing.h"
#include "PageHost.h"
#include "PageView.h"
#include "Scaling.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Input.h"
#include "plat/MessageBox.h"
#include "plat/Rect.h"

#include <algorithm>

// Keeps the group tree as a flat list of rows and draws, scrolls and edits it. Rebuild fills the
// list and has to run before the rest. Paint then brings the counts up to date and notes where the
// rows lie, PaintHeader does the same for the header's parts, and taps, keys and the hold menu are
// judged by those places. They leave their result in m_nFocus, a row index or a code for header,
// folder or nothing, from which the commands on a focused row take their group. Row 0 stands for
// all groups and has no group of its own, so a row without a group leads to the default folder.
CGroupsPane g_GroupsPane;

namespace {

constexpr int kGroupIcon = 21;
constexpr int kFolderIcon = 11;


// Units of the page: the row unit, a row, the small icon and the group icon.
int unitHeight() { return ScaleY(22); }
// One and a half units, room for the label and the smaller line of extensions below it: a unit of
// 22 gives a row of 33.
int rowHeight() { return 3 * unitHeight() / 2; }
int iconSize() { return GetScreenDpiX() < 129 ? 22 : 44; }
int groupIconSize() { return GetScreenDpiX() <= 128 ? 16 : 32; }
bool topBar() { return g_Settings.General.bShowTopBar.load() != 0; }

// A count of zero leaves the bare name; "Music" with 3 downloads becomes "Music (3)".
CString countedLabel(const CString& name, int count) {
    if (count == 0) return name;
    CString label;
    label.Format(u"%s (%d)", static_cast<LPCTSTR>(name), count);
    return label;
}

// The group with id 0 is shown under a text resource, and its stored name is ignored.
CString groupName(const CDownloadGroup& group) {
    return group.m_dwId == 0 ? LoadPlainText(IDS_GROUP_OTHER) : group.m_strName;
}

// Walks the tree depth first and adds each group before its children, so the flat list reads like
// the opened tree and a row's depth alone is enough to indent it. An empty list entry ends that
// level.
void collectRows(CGroupNode* node, int depth, std::vector<GroupRow>& rows) {
    const int count = node->m_children.GetCount();
    for (int i = 0; i < count; ++i) {
        auto* listed = node->m_children.GetAt(i);
        if (!listed) break;
        CGroupNode* child = listed->value;
        GroupRow row;
        row.item = std::make_unique<GroupItem>(GroupItem{child->m_group});
        if (CDownloadGroup* group = row.GetGroup()) {
            // The count is read once and kept beside the label made from it: RefreshCounts
            // compares against shownCount to tell whether the label is out of date.
            row.shownCount = group->m_nDownloadCount.load();
            row.label = countedLabel(groupName(*group), row.shownCount);
        }
        row.depth = depth;
        rows.push_back(std::move(row));
        collectRows(child, depth + 1, rows);
    }
}

// How far a row stands in for its level in the tree; deep trees stop short of squeezing the label out.
int rowIndent(int depth, const RECT& box) {
    // With 12 pixels a level in a box 240 wide, depth 6 is indented by 72, while depth 7 would
    // need 84 and is held at 80, a third of the box.
    return std::min(depth * ScaleX(12), (box.right - box.left) / 3);
}

// A text drawn opaque into its box, clipped to it.
void drawBoxedText(HDC dc, const RECT& box, int x, int y, const CString& text) {
    // ETO_OPAQUE fills the whole box with the background colour before the text, even in
    // transparent mode, so whatever was in the box is wiped.
    ExtTextOut(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &box, text, static_cast<UINT>(text.GetLength()), nullptr);
}

HWND viewWindow() {
    CWnd* view = GetPageView();
    return view ? view->m_hWnd : nullptr;
}

// The Group Properties dialog on a group, or on a new one under the parent; true when it stored the group.
bool runGroupDialog(CDownloadGroup* group, CDownloadGroup* parent) {
    CGroupDlg dialog{CRefPtr(group), CRefPtr(parent), GetPageView()};
    return dialog.DoModal() == IDOK;
}

// A row's second line runs to its bottom: the rows end above the current tab's raised icon.
RECT rowsArea(const RECT& page) {
    RECT rows = page;
    // The maximum keeps the bottom from rising above the top on a very low page; the area is then
    // empty rather than inverted.
    rows.bottom = std::max(rows.top, page.bottom - RaisedTabReach() - ScaleY(2));
    return rows;
}

}  // namespace

// ---- Rows and counts ---------------------------------------------------------------------------------------------

void CGroupsPane::Rebuild() {
    // All rows are replaced, so pointers from GetRow are invalid afterwards. The focus is left
    // alone and may point past the end of a shorter list; marks are not carried over.
    m_rows.clear();
    GroupRow all;
    all.label = LoadPlainText(IDS_ALL_GROUPS);
    m_rows.push_back(std::move(all));
    // The first label has just been made without a number. Zero matches that, so the next
    // RefreshCounts sees a difference and adds the total; an old total kept here could equal the
    // new one and leave the label bare.
    m_nShownTotal = 0;
    collectRows(g_GroupStore.GetRoot(), 0, m_rows);
}

// Rewrites just the labels whose count has changed and sums the counts for row 0: groups with 2
// and 3 downloads give a total of 5. Row 0 has no group, hence the start at 1.
void CGroupsPane::RefreshCounts() {
    int total = 0;
    try {
        for (size_t i = 1; i < m_rows.size(); ++i) {
            GroupRow& row = m_rows[i];
            const CDownloadGroup* group = row.GetGroup();
            if (!group) continue;
            const int count = group->m_nDownloadCount.load();
            total += count;
            if (count == row.shownCount) continue;
            row.label = countedLabel(groupName(*group), count);
            // Stored after the label is built: if building throws, the old count stays and the
            // next refresh tries this row again.
            row.shownCount = count;
        }
        if (total != m_nShownTotal && !m_rows.empty()) {
            m_rows[0].label = countedLabel(LoadPlainText(IDS_ALL_GROUPS), total);
            m_nShownTotal = total;
        }
    } catch (...) {
        // A label that cannot be built keeps its old text.
    }
}

// Null for an index outside the list, which also covers the focus codes below zero and a focus
// left over from a longer list.
const GroupRow* CGroupsPane::GetRow(int index) const {
    return index >= 0 && index < GetRowCount() ? &m_rows[static_cast<size_t>(index)] : nullptr;
}

// Looks the stored id up among the rows: 0 when all groups are chosen, -1 when no row has that id,
// for instance after the group was deleted. The 0 is returned without checking that the list has a
// row.
int CGroupsPane::currentRow() const {
    const DWORD current = g_Settings.Downloads.dwCurrentGroupID.load();
    if (current == kAllGroups) return 0;
    for (int i = 1; i < GetRowCount(); ++i)
        if (const CDownloadGroup* group = m_rows[static_cast<size_t>(i)].GetGroup(); group && group->m_dwId == current)
            return i;
    return -1;
}

// The test for a negative index keeps -1 from matching the -1 that currentRow returns for a lost
// group.
bool CGroupsPane::isCurrentRow(int index) const { return index >= 0 && index == currentRow(); }

int CGroupsPane::GetHeaderHeight() const { return unitHeight() * (topBar() ? 2 : 1); }

// ---- Drawing -----------------------------------------------------------------------------------------------------

void CGroupsPane::Layout(const RECT& page) {
    m_rowsRect = rowsArea(page);
    // The range counts one row fewer than the page holds: the rows above the icon still take every position.
    SetPageScrollRange(GetRowCount(), (page.bottom - page.top) / rowHeight() - 1);
}

void CGroupsPane::Paint(CDC* dc, const RECT& page) {
    m_rowsRect = rowsArea(page);
    const RECT& rect = m_rowsRect;
    // The manager only asks for a repaint when counts change; they are read here, on the window thread.
    RefreshCounts();
    // The walk remembers which rows were placed and where. OnTap, ShowContextMenu and the Enter
    // key ask it later, so they go by what was last painted.
    m_walk.Walk(rect, rowHeight(), GetRowCount());
    const int last = m_walk.GetFirst() + m_walk.GetShownCount();
    for (int index = m_walk.GetFirst(); index < last; ++index) {
        const RECT box = m_walk.GetRowRect(index);
        // A separator is drawn only when a whole further row fits below. With rows of 33 and an
        // area ending at 200, a row ending at 165 gets one (198), a row ending at 170 does not
        // (203).
        const bool anotherFits = box.bottom + rowHeight() <= rect.bottom;
        drawRow(dc, box, index, anotherFits, m_rows[static_cast<size_t>(index)].mark != 0);
    }
}

// Draws the marker, the label and the extensions, in that order. The current group, the one stored
// in the settings, has an icon and the others a triangle; a selected row has its own font and
// colours, whether or not it is current.
void CGroupsPane::drawRow(CDC* dc, const RECT& box, int index, bool separator, bool selected) {
    HDC hdc = dc->m_hDC;
    const GroupRow& row = m_rows[static_cast<size_t>(index)];
    const RECT text{box.left + ScaleX(4) + rowIndent(row.depth, box), box.top + ScaleY(selected ? 2 : 4),
                    box.right - ScaleX(4), box.bottom - ScaleY(4)};
    const int middle = (text.top + text.bottom) / 2;
    const bool current = isCurrentRow(index);
    int start = 0;
    if (current) {
        DrawStripIcon(hdc, groupIconSize(), kGroupIcon, text.left, middle - groupIconSize() / 2);
        // The text is set off by iconSize although the icon is drawn at the smaller groupIconSize,
        // which leaves a gap between them: 22 against 16 on low resolution.
        start = text.left + ScaleX(4) + iconSize();
    } else {
        const int size = GetScreenDpiX() < 129 ? 7 : 14;
        const int left = text.left + ScaleX(4), top = middle - ScaleY(4);
        DrawTriangleMarker(dc, left, top, left + size, top + size,
                           selected ? g_Theme.clrCaptionText : g_Theme.clrBtnFace, 2, size);
        start = text.left + ScaleX(8) + (GetScreenDpiX() >= 129 ? 22 : 11);
    }

    const COLORREF colour = selected ? g_Theme.clrCaptionText : g_Theme.clrWindowText;
    const CFont& labelFont = selected ? g_Theme.fontBigBold : current ? g_Theme.fontBold : g_Theme.fontNormal;
    HGDIOBJ oldFont = SelectObject(hdc, labelFont.m_hObject);
    SetBkMode(hdc, TRANSPARENT);
    // This colour is what drawBoxedText fills its boxes with.
    SetBkColor(hdc, RGB(255, 255, 255));
    SetTextColor(hdc, colour);
    const int room = text.right - start;
    // The label gets at most seven tenths of the width, 140 of 200 pixels, while the extensions
    // below may use all of it.
    const CString label = ShortenToFit(hdc, row.label, room * 7 / 10);
    const int labelTop = text.top + ScaleY(2);
    const int labelHeight = MeasureText(hdc, label).cy;
    // The box reaches to the bottom of the row, so its fill also covers the second line. The
    // extensions therefore have to be drawn after the label.
    drawBoxedText(hdc, RECT{start, text.top, text.right, text.bottom}, start, labelTop, label);

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    const CDownloadGroup* group = row.GetGroup();
    // Row 0 has no group and gets an empty text here, which still passes through the same drawing.
    const CString extensions = ShortenToFit(hdc, group ? group->m_strExtensions : CString(), room);
    const int secondTop = labelTop + labelHeight;
    drawBoxedText(hdc, RECT{start, secondTop, text.right, text.bottom}, start, secondTop, extensions);
    // The font that was selected on entry goes back, so the device context does not keep holding a
    // theme font.
    SelectObject(hdc, oldFont);

    if (separator) DrawRowSeparator(dc, box.left, box.top, box.right, box.bottom);
}

// Draws the title and, with the top bar on, the current group and its folder. The rectangles it
// stores are those OnTap and folderArea use, so hits in the header follow the last painting.
void CGroupsPane::PaintHeader(CDC* dc, const RECT& rect) {
    HDC hdc = dc->m_hDC;
    m_header = rect;
    const bool bar = topBar();
    const int icon = iconSize();
    // Cleared first because the branches for the top bar alone fill them; without this, places
    // from an earlier painting would remain after the bar is switched off.
    m_folderButton = m_folderText = m_currentGroup = RECT{};
    if (bar) {
        const int left = rect.left + ScaleX(8);
        DrawStripIcon(hdc, icon, kFolderIcon, left, rect.bottom - icon);
        m_folderButton = RECT{left, rect.bottom - icon, left + ScaleX(4) + icon, rect.bottom + ScaleY(4)};
    }

    HGDIOBJ oldFont = SelectObject(hdc, (bar ? g_Theme.fontBigBold : g_Theme.fontBold).m_hObject);
    const int x0 = rect.left + (GetScreenDpiX() >= 129 ? 66 : 33);
    const CString title = LoadText(IDS_DEFAULT_GROUP);
    const SIZE titleSize = MeasureText(hdc, title);
    // The title is drawn twice, first one unit to the right and down in the selection colour, then
    // in its own colour on top, which gives it a shadow.
    DrawClippedText(hdc, x0 + ScaleX(1), rect.top + ScaleY(4), rect, title, g_Theme.clrSelection);
    DrawClippedText(hdc, x0, rect.top + ScaleY(3), rect, title, g_Theme.clrHighlightText);
    m_title = RECT{x0, rect.top + ScaleY(3), x0 + titleSize.cx + ScaleX(4),
                   rect.top + ScaleY(3) + ScaleY(4) + titleSize.cy};

    if (bar) {
        SelectObject(hdc, g_Theme.fontBold.m_hObject);
        const int current = currentRow();
        // A current group that no longer exists shows as "All Groups", without a folder.
        const GroupRow* row = GetRow(current < 0 ? 0 : current);
        const int width = rect.right - rect.left;
        CString label = row ? row->label : CString();
        // The label has what the title and an icon's width leave over: 240 wide with a title area
        // of 100 and an icon of 22 leaves 118.
        label = ShortenToFit(hdc, label, width - (m_title.right - m_title.left) - icon);
        const SIZE labelSize = MeasureText(hdc, label);
        const int labelTop = m_title.top + ScaleY(4);
        // Set from the right edge by the width of the shortened text, so it has to be measured
        // after ShortenToFit.
        const int labelLeft = rect.right - ScaleX(8) - labelSize.cx;
        m_currentGroup = RECT{labelLeft, labelTop, rect.right, std::max(m_title.bottom, labelTop + labelSize.cy + ScaleY(4))};
        DrawClippedText(hdc, labelLeft, labelTop, m_currentGroup, label, g_Theme.clrWindowText);

        // Row 0 shows the default folder and a group its own; for a lost current group, where
        // currentRow gives -1, the text stays empty.
        CString folder;
        if (current == 0)
            folder = g_GroupStore.GetDefaultFolder();
        else if (const CDownloadGroup* group = row && current > 0 ? row->GetGroup() : nullptr)
            folder = group->m_strFolder;
        folder = ShortenToFit(hdc, folder, width - 2 * icon);
        // Measured on a fixed letter, since the folder may be empty and the line still needs its
        // height.
        const int textHeight = MeasureText(hdc, u"X").cy;
        m_folderText = RECT{m_folderButton.right + ScaleX(4), rect.bottom - ScaleY(4) - textHeight, rect.right,
                            rect.bottom + ScaleY(2)};
        DrawClippedText(hdc, m_folderText.left, m_folderText.top, m_folderText, folder, g_Theme.clrWindowText);
        if (m_nFocus == kFocusGroupsFolder) {
            const RECT area = folderArea();
            DrawFocusFrame(hdc, area.left, area.top, area.right, area.bottom, 0);
        }
    }
    SelectObject(hdc, oldFont);
}

// One area around the folder button and the path beside it, for both the tap and the focus frame.
// The top is that of whichever part reaches higher.
RECT CGroupsPane::folderArea() const {
    return RECT{m_folderButton.left, std::min(m_folderButton.top, m_folderText.top), m_folderText.right,
                m_folderText.bottom};
}

// ---- Input -------------------------------------------------------------------------------------------------------

void CGroupsPane::markOnly(int row) {
    // All marks are cleared before the range test, so an index outside the list, such as -1 or a
    // header code, leaves no row marked.
    for (GroupRow& each : m_rows) each.mark = 0;
    if (row >= 0 && row < GetRowCount()) m_rows[static_cast<size_t>(row)].mark = 1;
}

void CGroupsPane::scrollFocusIntoView() {
    if (m_nFocus < 0) return;
    EnsureRowVisible(m_nFocus, m_rowsRect, rowHeight());
}

// Returns 1 when the point lay in the rows or the header, otherwise 0. A tap below the last row
// clears the marks but keeps the focus.
int CGroupsPane::OnTap(int x, int y) {
    const POINT point{x, y};
    if (PtInRect(&m_rowsRect, point)) {
        const int hit = m_walk.HitTest(x, y);
        markOnly(hit);
        if (hit >= 0) {
            m_nFocus = hit;
            scrollFocusIntoView();
        } else {
            InvalidatePageView(TRUE);
        }
        return 1;
    }
    if (PtInRect(&m_header, point)) {
        m_nFocus = kFocusNone;
        // The header is one target that leads to the downloads, except for the folder area inside
        // it, which is tested first and counts only with the top bar on.
        const RECT area = folderArea();
        if (topBar() && PtInRect(&area, point))
            OpenCurrentGroupFolder();
        else if (HWND view = viewWindow())
            ::SendMessage(view, WM_COMMAND, ID_VIEW_DOWNLOADS, 0);
        return 1;
    }
    return 0;
}

// A hold on a row moves mark and focus there first, because the menu's entries are chosen by
// m_nFocus. A hold on the empty space below the rows keeps the earlier focus, and the menu opens
// for that.
void CGroupsPane::ShowContextMenu(int x, int y) {
    const POINT point{x, y};
    if (!PtInRect(&m_rowsRect, point)) return;
    const int hit = m_walk.HitTest(x, y);
    if (hit >= 0) {
        markOnly(hit);
        m_nFocus = hit;
        InvalidatePageView(TRUE);
    }
    CPagePopupMenu menu;
    menu.Add(ID_GROUP_ADD, LoadText(IDS_GROUP_ADD));
    // Offered from the third row on: row 0 is no group, and row 1 is the first group under the
    // root.
    if (m_nFocus >= 2) menu.Add(ID_GROUP_DELETE, LoadText(IDS_GROUP_DELETE));
    // Row 0 has no properties; for it EditGroup opens the storage settings, and the text says so.
    menu.Add(ID_GROUP_EDIT, LoadText(m_nFocus < 1 ? IDS_CHANGE_ROOT_FOLDER : IDS_GROUP_PROPERTIES_MENU));
    menu.AddSeparator();
    menu.Add(ID_GROUP_EXPLORER, LoadText(IDS_FILE_EXPLORER));
    menu.Add(ID_GROUP_SET_DEFAULT, LoadText(IDS_GROUP_SET_DEFAULT));
    menu.Open(x, y);
}

// Up and Down move round a ring: nothing, header, folder if the top bar is on, the rows, and
// nothing again. Header and folder are reached from each other by adding or subtracting one, so
// their codes must stay neighbours with the folder one above the header.
int CGroupsPane::OnKeyDown(UINT key) {
    const int count = GetRowCount();
    const bool bar = topBar();
    // A focus past the last row (after a rebuild with fewer rows) moves as from the last row.
    const int focus = m_nFocus >= count ? count - 1 : m_nFocus;
    switch (key) {
        case VK_RETURN:
            if (bar && focus == kFocusGroupsHeader) {
                if (HWND view = viewWindow()) ::SendMessage(view, WM_COMMAND, ID_VIEW_DOWNLOADS, 0);
                return 1;
            }
            if (bar && focus == kFocusGroupsFolder) {
                OpenCurrentGroupFolder();
                return 1;
            }
            // Only a row placed by the last painting has a rectangle. Its middle is passed on, so
            // ShowContextMenu finds the same row again by its hit test.
            if (m_walk.IsShown(focus)) {
                const RECT row = m_walk.GetRowRect(focus);
                ShowContextMenu((row.left + row.right) / 2, (row.top + row.bottom) / 2);
            }
            break;
        case VK_LEFT:
        case VK_RIGHT: return m_nFocus == kFocusNone ? 0 : 1;
        case VK_UP:
            if (focus == kFocusNone)
                m_nFocus = count - 1;
            else if (focus == kFocusGroupsHeader)
                m_nFocus = kFocusNone;
            else if (focus == 0)
                m_nFocus = bar ? kFocusGroupsFolder : kFocusGroupsHeader;
            else
                m_nFocus = focus - 1;
            break;
        case VK_DOWN:
            if ((bar && focus == kFocusGroupsFolder) || (!bar && focus == kFocusGroupsHeader))
                m_nFocus = 0;
            else if (focus == kFocusNone)
                m_nFocus = kFocusGroupsHeader;
            else if (focus == count - 1)
                m_nFocus = kFocusNone;
            else
                m_nFocus = focus + 1;
            break;
        default: break;
    }
    markOnly(m_nFocus);
    scrollFocusIntoView();
    InvalidatePageView(TRUE);
    return 1;
}

// ---- Commands ----------------------------------------------------------------------------------------------------

void CGroupsPane::AddGroup() {
    // With the focus outside the rows, row 0 is taken. It has no group, so the dialog then gets no
    // parent.
    if (m_nFocus < 0) m_nFocus = 0;
    const GroupRow* row = GetRow(m_nFocus);
    runGroupDialog(nullptr, row ? row->GetGroup() : nullptr);
}

void CGroupsPane::EditGroup() {
    if (m_nFocus < 0) return;
    if (m_nFocus == 0) {
        if (HWND view = viewWindow()) ::SendMessage(view, WM_COMMAND, ID_SET_STORAGE, 0);
        return;
    }
    // A renamed group's row shows its new name.
    if (const GroupRow* row = GetRow(m_nFocus); row && runGroupDialog(row->GetGroup(), nullptr)) Rebuild();
}

// Row 0 and a focus outside the list give no group and nothing happens. The group itself is handed
// to the view window, which is told to delete it.
void CGroupsPane::DeleteGroup() {
    const GroupRow* row = m_nFocus >= 1 ? GetRow(m_nFocus) : nullptr;
    CDownloadGroup* group = row ? row->GetGroup() : nullptr;
    HWND view = viewWindow();
    if (!group || !view) return;
    ::SendMessage(view, UM_VIEW_NOTIFY, NOTIFY_DELETE_GROUP, reinterpret_cast<LPARAM>(group));
    // The message has been handled by now, and neither row nor group may be used after this call.
    Rebuild();
    // Rebuild leaves the first row without a number; this puts the total back at once.
    RefreshCounts();
}

void CGroupsPane::SetCurrentGroup() {
    const GroupRow* row = m_nFocus >= 0 ? GetRow(m_nFocus) : nullptr;
    if (!row) return;
    const CDownloadGroup* group = row->GetGroup();
    // Row 0 has no group and is stored as kAllGroups, the value currentRow turns back into 0.
    g_Settings.Downloads.dwCurrentGroupID.store(group ? group->m_dwId : kAllGroups);
}

void CGroupsPane::SetCurrentGroupToAll() {
    // SetCurrentGroup takes its row from the focus, so the focus has to move first.
    m_nFocus = 0;
    SetCurrentGroup();
}

// Passes a bare pointer to the text. That works because SendMessage returns only after the handler
// has run, while the string still exists; a posted message could arrive after it is gone.
void CGroupsPane::openFolder(const CString& folder) {
    if (HWND view = viewWindow())
        ::SendMessage(view, UM_VIEW_NOTIFY, NOTIFY_OPEN_FOLDER, reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(folder)));
}

void CGroupsPane::OpenGroupFolder() {
    // A focus left past the end would otherwise count as no group and open the default folder,
    // which is meant for row 0 and for a focus outside the rows.
    if (m_nFocus >= GetRowCount()) return;
    const GroupRow* row = m_nFocus >= 1 ? GetRow(m_nFocus) : nullptr;
    const CDownloadGroup* group = row ? row->GetGroup() : nullptr;
    openFolder(group ? group->m_strFolder : g_GroupStore.GetDefaultFolder());
}

// Goes by the group stored in the settings, not by the focus. A stored id without a row opens
// nothing. The list must have been built, since row 0 is reported without a look at it.
void CGroupsPane::OpenCurrentGroupFolder() {
    const int current = currentRow();
    if (current < 0) return;
    const CDownloadGroup* group = m_rows[static_cast<size_t>(current)].GetGroup();
    openFolder(group ? group->m_strFolder : g_GroupStore.GetDefaultFolder());
}
