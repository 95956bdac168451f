// What the Downloads list does with the stylus and the keys: taps and drags over rows, the top bar's controls, the
// tap-and-hold menus and the focus ring the arrow keys walk. Chosen menu commands go to the view.
#include "DownloadListPane.h"
#include "CommandIds.h"
#include "DetailPane.h"
#include "TextIds.h"

#include "DownloadsManager.h"
#include "ManagerUi.h"
#include "PageView.h"
#include "Scaling.h"
#include "Texts.h"

#include "plat/Input.h"
#include "plat/Menu.h"
#include "plat/Messages.h"
#include "plat/Rect.h"

namespace {


// Menu texts and commands.
struct MenuItem {
    // String table id, turned into text when the item is added to a menu.
    UINT text;
    // Id carried by the WM_COMMAND that the view gets when this item is chosen.
    UINT command;
};
constexpr MenuItem kDelete{IDS_DOWNLOAD_DELETE, ID_DOWNLOAD_DELETE};
constexpr MenuItem kStop{IDS_DOWNLOAD_STOP, ID_DOWNLOAD_STOP};
constexpr MenuItem kAddSection{IDS_ADD_SECTION, ID_ADD_SECTION};
constexpr MenuItem kStopSection{IDS_STOP_SECTION, ID_STOP_SECTION};
constexpr MenuItem kTopPriority{IDS_TOP_PRIORITY, ID_TOP_PRIORITY};
constexpr MenuItem kDeleteAndRestart{IDS_DELETE_AND_RESTART, ID_DELETE_AND_RESTART};
constexpr MenuItem kStart{IDS_DOWNLOAD_START, ID_DOWNLOAD_START};
constexpr MenuItem kForceStart{IDS_FORCE_START, ID_FORCE_START};
constexpr MenuItem kScheduleStart{IDS_CHOICE_START, ID_SCHEDULE_START};
constexpr MenuItem kScheduleStop{IDS_CHOICE_STOP, ID_SCHEDULE_STOP};
constexpr MenuItem kPosition[] = {{IDS_SHIFT_UP, ID_SHIFT_UP}, {IDS_SHIFT_DOWN, ID_SHIFT_DOWN}, {IDS_TO_TOP, ID_TO_TOP},
                                  {IDS_TO_BOTTOM, ID_TO_BOTTOM}};
constexpr MenuItem kChangeFolder{IDS_CHANGE_FOLDER, ID_CHANGE_FOLDER};
constexpr MenuItem kIntegrityCheck{IDS_SETTINGS_INTEGRITY, ID_INTEGRITY_CHECK};
constexpr MenuItem kDetail{IDS_DETAIL, ID_DETAIL};
constexpr MenuItem kFileExplorer{IDS_FILE_EXPLORER, ID_FILE_EXPLORER};
constexpr MenuItem kExecute{IDS_EXECUTE, ID_EXECUTE_FILE};

// Reads the string straight from the resources, without LoadText. An id with no string gives an
// empty text.
CString plainText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// The menu keeps its own copy of the text, so the temporary only has to last for the call.
void append(HMENU menu, const MenuItem& item) { AppendMenu(menu, MF_STRING, item.command, LoadText(item.text)); }
void appendSeparator(HMENU menu) { AppendMenu(menu, MF_SEPARATOR, 0, nullptr); }
// Once attached, the popup belongs to the parent menu, and destroying the parent destroys it too.
// Callers therefore never destroy a submenu themselves.
void appendPopup(HMENU menu, HMENU popup, const CString& text) {
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
}

// The high bit of the state means the key is down; the low bit is only the toggle state and is
// masked out. The answer matches the input message being handled, not the keyboard at this very
// instant.
bool keyHeld(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Opens a popup at a point of the view; the chosen command reaches the view as WM_COMMAND.
void trackAtViewPoint(HMENU menu, int x, int y) {
    // TrackPopupMenu needs a live owner window and screen coordinates, while callers pass client
    // coordinates. It returns only when the menu has closed, so callers can destroy the menu right
    // afterwards.
    CWnd* view = GetPageView();
    if (!view || !view->m_hWnd) return;
    POINT at{x, y};
    view->ClientToScreen(&at);
    TrackPopupMenu(menu, 0, at.x, at.y, 0, view->m_hWnd, nullptr);
}

// What the marked downloads allow.
struct MarkedState {
    // The any flags start false and are raised by one matching download; allWaiting starts true
    // and is lowered by one that is not waiting. For an empty selection allWaiting stays true,
    // which is harmless because it is read only when anyStartable is set.
    bool anyRunning = false;
    bool anyStartable = false;
    bool allWaiting = true;
    bool firstComplete = false;
};

// Folds the state of all marked downloads into one set of flags. For one running and one idle job,
// both anyRunning and anyStartable are set, so the menu offers Stop as well as Start.
MarkedState markedState(const std::vector<CRefPtr>& marked) {
    MarkedState state;
    for (const CRefPtr& download : marked) {
        CDownloadEntry* entry = EntryOf(download);
        CDownloadHandle* handle = entry->GetHandle();
        // A download without a handle or job counts as neither running, complete nor startable, so
        // by itself it brings up no Stop or Start items.
        const bool job = handle && handle->GetJob();
        const bool running = job && handle->IsRunning(), complete = job && handle->IsComplete();
        state.anyRunning |= running;
        state.anyStartable |= job && !running && !complete;
        state.allWaiting &= entry->m_dwWaiting.load() != 0;
        // Compares addresses, not values, to recognise the first element. The result matters to
        // the menu only when exactly one download is marked.
        if (&download == &marked.front()) state.firstComplete = complete;
    }
    return state;
}

}  // namespace

// ---- Row geometry ------------------------------------------------------------------------------------------------

// Both answer by the rows as the paint lays them out.
bool CDownloadListPane::HitTestRow(int x, int y, int& index) {
    // Left and top edges belong to a row, right and bottom edges do not, so a point on the border
    // of two adjoining rows hits just the lower one. On a miss, index is left as it was.
    if (x < m_rcPane.left || x >= m_rcPane.right) return false;
    bool found = false;
    // The callback returns true to go on to the next row and false to end the walk.
    walkShownRows(m_rcPane, [&](int row, const RECT& rect) {
        if (y < rect.top || y >= rect.bottom) return true;
        index = row;
        found = true;
        return false;
    });
    return found;
}

// Finds the middle of a row so that the keyboard can open a menu where a stylus would. A rectangle
// from 0 to 240 across and 40 to 80 down gives (120, 60). It returns false, with centre untouched,
// for a header focus or a row the walk does not reach.
bool CDownloadListPane::GetRowCenter(int index, POINT& centre) {
    bool found = false;
    walkShownRows(m_rcPane, [&](int row, const RECT& rect) {
        if (row != index) return true;
        centre = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        found = true;
        return false;
    });
    return found;
}

// ---- Stylus ---------------------------------------------------------------------------------------------------------

int CDownloadListPane::OnTap(int x, int y, UINT flags) {
    // Returns 1 when the tap was used and 0 when it fell outside the page on neither a header
    // control nor a row.
    const POINT point{x, y};
    // The first row's top lines lie above the page; the header's controls keep what they overlap there.
    const bool inPage = PtInRect(&m_rcPane, point) != FALSE;
    if (!inPage && OnHeaderTap(x, y)) return 1;
    int row = -1;
    if (HitTestRow(x, y, row)) {
        m_bDragging = 1;
        SelectRow(row);
        EnsureFocusVisible();
        // Tested after SelectRow, so the tapped row already has the focus when the detail opens.
        if (PtInRect(&m_rcDetailArrow, point)) {
            OpenDetail();
            return 1;
        }
    } else if (!inPage) {
        return 0;
    } else {
        // A tap on the page below the rows drops the marks but leaves m_nFocus where it was.
        ClearMarks();
        InvalidatePageView(TRUE);
    }
    if ((flags & MK_LBUTTON) && m_nMarked > 0) m_bDragging = 1;
    return 1;
}

// Applies a tap to the marks and the focus. Shift is tested first, so it wins when Ctrl is held
// too. In every branch the tapped row ends up with the focus, even if Ctrl has just unmarked it.
void CDownloadListPane::SelectRow(int index) {
    if (keyHeld(VK_SHIFT)) {
        // From no row (or a header control) the range starts at the first row.
        const int from = validRow(m_nFocus) ? m_nFocus : -1;
        // The old focus row is not marked again, and earlier marks stay. From focus 2, a tap on 5
        // marks 3, 4 and 5; from 5, a tap on 2 marks 2, 3 and 4; with no valid focus, a tap on 2
        // marks 0, 1 and 2. The focus then moves to the tapped row, so the next range starts
        // there.
        if (index > from)
            for (int row = from + 1; row <= index; ++row) MarkRow(row);
        else
            for (int row = index; row < from; ++row) MarkRow(row);
        m_nFocus = index;
    } else if (keyHeld(VK_CONTROL)) {
        m_nFocus = index;
        ToggleMark(index);
    } else {
        ClearMarks();
        m_nFocus = index;
        MarkRow(index);
    }
    EnsureFocusVisible();
}

int CDownloadListPane::OnMouseMove(int x, int y, UINT) {
    int row = -1;
    if (HitTestRow(x, y, row)) {
        // Rows are only added to the marks here, so moving back over them does not unmark them.
        // The focus stays on its row.
        MarkRow(row);
        InvalidatePageView(TRUE);
        return 1;
    }
    if (!m_bDragging) return 0;
    InvalidatePageView(TRUE);
    return 1;
}

// ---- The top bar ----------------------------------------------------------------------------------------------------

void CDownloadListPane::chooseStateFilter(int focus) {
    // The focus must be that of a state button. Its distance from kFocusStateAll is the filter
    // number, so the first button gives 0 and the fourth gives 3.
    m_nFocus = focus;
    m_nStateFilter = focus - kFocusStateAll;
    // Posted rather than sent, so the list is rebuilt after the current tap or key handler has
    // returned.
    if (CWnd* view = GetPageView(); view && view->m_hWnd)
        view->PostMessage(UM_VIEW_NOTIFY, NOTIFY_REBUILD_LIST, 0);
}

void CDownloadListPane::chooseGroup() {
    // Set before the message goes out, because SendMessage runs the view's handler to its end
    // before returning.
    m_nFocus = kFocusListNone;
    if (CWnd* view = GetPageView(); view && view->m_hWnd) view->SendMessage(WM_COMMAND, ID_VIEW_GROUPS, 0);
}

bool CDownloadListPane::OnHeaderTap(int x, int y) {
    const POINT point{x, y};
    // The button rectangles must stay in the same order as the state focus values, since the index
    // is added to kFocusStateAll.
    for (int filter = 0; filter < 5; ++filter) {
        if (!PtInRect(&m_rcStateButtons[filter], point)) continue;
        chooseStateFilter(kFocusStateAll + filter);
        return true;
    }
    if (PtInRect(&m_rcSortButton, point)) {
        ShowSortMenu(x);
        return true;
    }
    if (PtInRect(&m_rcGroupSelector, point)) {
        chooseGroup();
        return true;
    }
    return false;
}

void CDownloadListPane::ShowSortMenu(int x) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    // Column names need consecutive string ids in column order, and kSortCommands must follow that
    // order as well.
    for (int column = 0; column < kColumnCount; ++column)
        AppendMenu(menu, MF_STRING, kSortCommands[column], LoadText(IDS_COLUMN_NAME + static_cast<UINT>(column)));
    // Items are marked by position, which equals the column number only while the menu holds
    // nothing but the columns. A sort column out of range leaves every item unmarked.
    if (m_nSortColumn >= 0 && m_nSortColumn < kColumnCount)
        CheckMenuRadioItem(menu, 0, kColumnCount - 1, static_cast<UINT>(m_nSortColumn), MF_BYPOSITION);
    m_nFocus = kFocusSortButton;
    InvalidatePageView(TRUE);
    trackAtViewPoint(menu, x, m_rcSortButton.bottom);
    DestroyMenu(menu);
}

// Does for the focused control what a tap would do. A false result tells the Return key to try the
// row's context menu instead.
bool CDownloadListPane::ActivateHeaderControl() {
    if (!m_bTopBar) return false;
    if (m_nFocus == kFocusGroupSelector) {
        chooseGroup();
    } else if (m_nFocus >= kFocusStateAll && m_nFocus <= kFocusStateScheduled) {
        chooseStateFilter(m_nFocus);
    } else if (m_nFocus == kFocusSortButton) {
        ShowSortMenu(m_rcSortButton.left);
    } else {
        return false;
    }
    return true;
}

// ---- The context menu -------------------------------------------------------------------------------------------------

void CDownloadListPane::ShowContextMenu(int x, int y) {
    const POINT point{x, y};
    if (!PtInRect(&m_rcPane, point)) return;
    // A single mark gives way to the row under the point, while a larger selection is kept and
    // that row joins it. With only row 3 marked, holding on 7 leaves 7; with 3 and 4 marked, it
    // leaves 3, 4 and 7.
    if (m_nMarked == 1) ClearMarks();
    int row = -1;
    if (HitTestRow(x, y, row)) {
        MarkRow(row);
        InvalidatePageView(TRUE);
        m_nFocus = row;
    }
    trackContextMenu(x, y);
}

// Builds the menu from the marked downloads, not from the point, which only places it. With
// nothing marked, the new-download item stands alone.
void CDownloadListPane::trackContextMenu(int x, int y) {
    std::vector<CRefPtr> marked;
    GetMarkedDownloads(marked);
    const MarkedState state = markedState(marked);
    const int count = static_cast<int>(marked.size());
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenu(menu, MF_STRING, ID_NEW_DOWNLOAD, plainText(IDS_NEW));
    if (count > 0) {
        appendSeparator(menu);
        append(menu, kDelete);
        if (state.anyRunning) {
            appendSeparator(menu);
            append(menu, kStop);
            HMENU sections = CreatePopupMenu();
            append(sections, kAddSection);
            append(sections, kStopSection);
            if (count == 1) append(sections, kTopPriority);
            appendPopup(menu, sections, LoadText(IDS_SECTION_MENU));
        } else {
            append(menu, kDeleteAndRestart);
        }
        if (state.anyStartable) {
            appendSeparator(menu);
            append(menu, kStart);
            append(menu, kForceStart);
            // A checked Force Start takes the downloads out of the queue again.
            if (state.allWaiting) CheckMenuItem(menu, kForceStart.command, MF_BYCOMMAND | MF_CHECKED);
            // Stored before the menu opens, so it is in place when the command arrives. With one
            // waiting and one not waiting download, the item is unchecked and the value is 1; when
            // all wait, it is checked and the value is 0.
            m_byForceStart = state.allWaiting ? 0 : 1;
        }
        appendSeparator(menu);
        HMENU properties = CreatePopupMenu();
        for (const PropertyCommand& item : kPropertyCommands) append(properties, {item.textId, item.command});
        appendPopup(menu, properties, LoadText(IDS_PROPERTIES));
        // Left out when no marked download is running or startable, for example when all are
        // complete.
        if (state.anyRunning || state.anyStartable) {
            HMENU schedule = CreatePopupMenu();
            AppendMenu(schedule, MF_STRING, kScheduleStart.command, plainText(kScheduleStart.text));
            AppendMenu(schedule, MF_STRING, kScheduleStop.command, plainText(kScheduleStop.text));
            appendPopup(menu, schedule, plainText(IDS_SCHEDULE));
        }
        HMENU position = CreatePopupMenu();
        for (const MenuItem& item : kPosition) append(position, item);
        appendPopup(menu, position, LoadText(IDS_POSITION));
        appendSeparator(menu);
        append(menu, kChangeFolder);
        append(menu, kIntegrityCheck);
    }
    if (count == 1) {
        appendSeparator(menu);
        append(menu, kDetail);
        append(menu, kFileExplorer);
        if (state.firstComplete) append(menu, kExecute);
    }
    trackAtViewPoint(menu, x, y);
    // Also frees the submenus attached above.
    DestroyMenu(menu);
}

// ---- Keys ---------------------------------------------------------------------------------------------------------------

void CDownloadListPane::tidyAfterKey() {
    ClearMarks();
    if (validRow(m_nFocus)) {
        MarkRow(m_nFocus);
        EnsureFocusVisible();
    }
    InvalidatePageView(TRUE);
}

int CDownloadListPane::OnKeyDown(UINT key, UINT, UINT) {
    // A focus left past the end by a rebuild counts as the last row.
    if (m_nFocus >= GetRowCount()) m_nFocus = GetRowCount() - 1;
    GetHeaderHeight();
    return m_bTopBar ? keyWithTopBar(key) : keyWithoutTopBar(key);
}

int CDownloadListPane::keyWithTopBar(UINT key) {
    const int last = GetRowCount() - 1;
    // A reference, so each step below moves the pane's focus at once and OpenDetail or
    // ActivateHeaderControl sees the new value.
    int& f = m_nFocus;
    switch (key) {
        case VK_RETURN: {
            if (ActivateHeaderControl()) return 1;
            POINT centre;
            if (GetRowCenter(f, centre)) ShowContextMenu(centre.x, centre.y);
            break;
        }
        // Returning 0 leaves the key to the caller. Rows return 1 directly and so skip
        // tidyAfterKey, which would reduce a larger selection to the focus row.
        case VK_LEFT:
            if (f == kFocusListNone) return 0;
            if (f >= -5 && f <= kFocusSortButton)
                --f;
            else if (f == kFocusGroupSelector)
                f = kFocusListHeader;
            else if (f != kFocusListHeader && f != kFocusStateAll)
                return 1;  // rows and "Done": nothing further left
            break;
        case VK_UP:
            // Upwards, the first row leads to the sort button and that to the group selector. From
            // kFocusListNone the walk enters at the last row, or at the sort button when the list
            // is empty.
            if (f == 0) f = kFocusSortButton;
            else if (f == kFocusListHeader) f = kFocusListNone;
            else if (f >= -6 && f <= kFocusStateScheduled) f = kFocusStateAll;
            else if (f == kFocusSortButton) f = kFocusGroupSelector;
            else if (f == kFocusListNone) f = last >= 0 ? last : kFocusSortButton;
            else if (f == kFocusStateAll) f = kFocusListHeader;
            else --f;
            break;
        case VK_RIGHT:
            if (f == kFocusListNone) return 0;
            if (f >= -6 && f <= kFocusStateScheduled) {
                ++f;
            } else if (f == kFocusListHeader) {
                f = kFocusGroupSelector;
                return 1;
            } else if (f >= 0) {
                // Returns without tidying, so several marked rows stay marked while the detail
                // opens.
                OpenDetail();
                return 1;
            } else if (f == kFocusGroupSelector) {
                return 1;
            }
            break;
        case VK_DOWN:
            // With three rows, Down from row 2 leaves for kFocusListNone. From a button in the bar
            // it goes to row 0, or to kFocusListNone if there are no rows.
            if (f == kFocusListNone) f = kFocusListHeader;
            else if (f == last) f = kFocusListNone;
            else if (f == kFocusListHeader) f = kFocusStateAll;
            else if (f == kFocusGroupSelector) f = kFocusSortButton;
            else if (f >= -6 && f <= kFocusSortButton) f = last >= 0 ? 0 : kFocusListNone;
            else ++f;
            break;
        default: return 0;
    }
    tidyAfterKey();
    return 1;
}

// Same contract as keyWithTopBar, but the ring holds only kFocusListNone, kFocusListHeader and the
// rows. With two rows, Down goes none, header, 0, 1, none, and Up runs the same way back.
int CDownloadListPane::keyWithoutTopBar(UINT key) {
    const int last = GetRowCount() - 1;
    int& f = m_nFocus;
    switch (key) {
        case VK_RETURN: {
            POINT centre;
            if (GetRowCenter(f, centre)) ShowContextMenu(centre.x, centre.y);
            break;
        }
        case VK_LEFT: return f == kFocusListNone ? 0 : 1;
        case VK_UP:
            if (f == kFocusListHeader) f = kFocusListNone;
            else if (f == kFocusListNone) f = last >= 0 ? last : kFocusListHeader;
            else if (f == 0) f = kFocusListHeader;
            else --f;
            break;
        case VK_RIGHT:
            if (f == kFocusListNone) return 0;
            // On the list header the key is used up without any effect.
            if (f >= 0) OpenDetail();
            return 1;
        case VK_DOWN:
            if (f == kFocusListHeader) f = last >= 0 ? 0 : kFocusListNone;
            else if (f == kFocusListNone) f = kFocusListHeader;
            else if (f == last) f = kFocusListNone;
            else ++f;
            break;
        default: return 0;
    }
    tidyAfterKey();
    return 1;
}
