// The Scheduler page: the task list with its marks and commands, the schedule log, and their shared header and
// keys. The scheduler's thread runs and deletes tasks meanwhile, so every read of a task holds the scheduler's
// lock only for that read, and an index that is gone ends a walk.
#include "SchedulerPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "Helpers.h"
#include "ItemPane.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Scaling.h"
#include "ScheduleWizard.h"
#include "Scheduler.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Input.h"
#include "plat/MessageBox.h"
#include "plat/Rect.h"

#include <algorithm>
#include <functional>

// Shows the scheduler's tasks in one pane and its event log in another, with one header and one
// key handler serving both and a switch button leading from each to the other. Header stores the
// button's rectangle and Paint walks the rows; taps, menus and keys are then resolved against
// those. Marks live in the tasks themselves, which the scheduler's thread shares, so taps, drags
// and keys change them under its lock. Commands collect the marked tasks first and then work on
// each. The log pane copies events out one at a time and follows the newest when it is laid out.
CSchedulerPane g_SchedulerPane;
CScheduleLogPane g_ScheduleLogPane;

namespace {

constexpr int kTaskRowHeight = 33;
constexpr int kLogRowHeight = 22;
// Below zero because 0 and up are rows, which is how Properties tells that no row has the focus.
// It must also differ from kFocusNone and kFocusSchedulerHeader, its fellow cases in
// nextSchedulerFocus.
constexpr int kFocusSwitch = -2;  // the header's switch button

int taskRowHeight() { return ScaleY(kTaskRowHeight); }
int logRowHeight() { return ScaleY(kLogRowHeight); }
// The same setting doubles PageRowHeight, which gives the header room for its second line.
bool largeRows() { return g_Settings.General.bShowTopBar.load() != 0; }

// Measures with the font that is selected at the call, so the caller has to select it first.
void drawRightAligned(HDC dc, const RECT& header, int top, const CString& text) {
    const SIZE size = MeasureText(dc, text);
    const RECT rect{header.right - ScaleX(4) - size.cx, top, header.right, top + ScaleY(8) + size.cy};
    DrawClippedText(dc, rect.left, rect.top, rect, text, g_Theme.clrWindowText);
}

// The header of both variants: the title, and in large-row mode the variant's name, the wake-up state, the row
// count and the switch button, whose rectangle it returns (empty outside large-row mode).
RECT drawSchedulerHeader(CDC* dc, const RECT& hr, UINT nameId, int count, int switchIcon, bool switchFocused) {
    HDC hdc = dc->m_hDC;
    const int x0 = hr.left + (IsHighResolution() ? 66 : 33);
    HGDIOBJ oldFont = SelectObject(hdc, (largeRows() ? g_Theme.fontBigBold : g_Theme.fontBold).m_hObject);
    const CString title = LoadText(IDS_DETAIL);
    DrawClippedText(hdc, x0 + ScaleX(1), hr.top + ScaleY(4), hr, title, g_Theme.clrSelection);
    DrawClippedText(hdc, x0, hr.top + ScaleY(3), hr, title, g_Theme.clrHighlightText);
    if (!largeRows()) {
        SelectObject(hdc, oldFont);
        return RECT{};
    }

    SelectObject(hdc, g_Theme.fontBold.m_hObject);
    const CString name = LoadText(nameId);
    const SIZE nameSize = MeasureText(hdc, name);
    const int nameTop = hr.top + ScaleY(22) + ScaleY(3);
    DrawClippedText(hdc, x0, nameTop,
                    RECT{x0, nameTop, x0 + nameSize.cx + ScaleX(4), nameTop + nameSize.cy + ScaleY(4)}, name,
                    g_Theme.clrWindowText);

    SelectObject(hdc, g_Theme.fontSmallBold.m_hObject);
    const CString wakeUp =
        LoadText(IDS_WAKE_UP) + (g_Settings.General.bAllowScheduledWakeup.load() ? u" Active" : u" Inactive");
    drawRightAligned(hdc, hr, hr.top + ScaleY(8), wakeUp);

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    CString items;
    // The loaded text is itself the format, so it must take exactly one int.
    items.Format(LoadPlainText(IDS_ITEM_COUNT), count);
    drawRightAligned(hdc, hr, nameTop, items);
    SelectObject(hdc, oldFont);

    // The button is the icon plus a scaled margin. At scale 1, with a header 200 wide and 44 high
    // starting at 0, it spans 100 to 126 across and 9 to 35 down, with the icon's top at 11.
    const int size = IsHighResolution() ? 44 : 22;
    RECT button;
    button.left = (hr.left + hr.right) / 2;
    button.right = button.left + ScaleX(4) + size;
    button.top = (hr.top + hr.bottom) / 2 - ScaleY(2) - size / 2;
    button.bottom = button.top + ScaleY(4) + size;
    if (switchFocused) DrawFocusFrame(hdc, button.left, button.top, button.right, button.bottom, 0);
    DrawStripIcon(hdc, size, switchIcon, button.left, button.top + ScaleY(2));
    return button;
}

// The focus after Up or Down on either variant, with rows rows.
int nextSchedulerFocus(UINT key, int focus, int rows) {
    // Down runs none, header, switch, row 0 to the last row, and none again; Up runs the same ring
    // backwards. Without large rows the header has no switch, so the ring leaves it out.
    const bool large = largeRows();
    if (key == VK_DOWN) {
        switch (focus) {
            case kFocusNone: return kFocusSchedulerHeader;
            case kFocusSchedulerHeader: return large ? kFocusSwitch : (rows > 0 ? 0 : kFocusNone);
            case kFocusSwitch: return large && rows > 0 ? 0 : kFocusNone;
            // The focus may lie beyond the rows once tasks are gone: with 5 rows left and focus 9,
            // Down gives none and Up, by the limit further down, row 4.
            default: return focus + 1 >= rows ? kFocusNone : focus + 1;
        }
    }
    switch (focus) {
        case kFocusNone: return rows > 0 ? rows - 1 : (large ? kFocusSwitch : kFocusSchedulerHeader);
        case kFocusSchedulerHeader: return kFocusNone;
        case kFocusSwitch: return kFocusSchedulerHeader;
        case 0: return large ? kFocusSwitch : kFocusSchedulerHeader;
        default: return std::min(focus - 1, rows - 1);
    }
}

RECT centreOf(const RECT& rect) {
    const int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
    return RECT{x, y, x, y};
}

// NotTaken and Flipped end the caller's handling with 0 and 1. Moved lets it go on to scroll and
// repaint, and stands for keys that changed nothing as well.
enum class HalfKey { NotTaken, Flipped, Moved };

// The keys both halves of the page answer alike: Enter on the switch shows the other half, on a shown row opens
// the row's menu at its centre; Up and Down move the focus over `count` rows.
HalfKey keyOnHalf(UINT key, int& focus, const CRowWalk& rows, int count, const std::function<void(int, int)>& menu,
                  const std::function<void()>& flip) {
    switch (key) {
        case VK_RETURN:
            if (focus == kFocusSwitch) {
                flip();
                InvalidatePageView(TRUE);
                return HalfKey::Flipped;
            }
            // A focused row that is scrolled out of view has no rectangle to open the menu on, so
            // Enter opens none.
            if (rows.IsShown(focus)) {
                const RECT centre = centreOf(rows.GetRowRect(focus));
                menu(centre.left, centre.top);
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
            // Left and Right are handed back only when nothing has the focus; otherwise they are
            // swallowed and leave the focus as it is.
            if (focus == kFocusNone) return HalfKey::NotTaken;
            break;
        case VK_UP:
        case VK_DOWN: focus = nextSchedulerFocus(key, focus, count); break;
        default: break;
    }
    return HalfKey::Moved;
}

}  // namespace

// ---- The task list -----------------------------------------------------------------------------------------------

CSchedulerPane::CSchedulerPane()
    : m_marks([this](int row) -> int& { return m_pScheduler->GetTask(row)->bSelected; },
              [this] { return taskCount(); }) {}

// Gives 0 without a scheduler, which keeps the row loops and the mark functions from reaching
// through a null m_pScheduler.
int CSchedulerPane::taskCount() const { return m_pScheduler ? m_pScheduler->GetTaskCount() : 0; }

int CSchedulerPane::EnableTask(ScheduleTask& task) {
    if (!m_pScheduler) return -1;
    m_pScheduler->RearmTask(task);
    task.dwFlags |= TASK_ACTIVE;
    return m_pScheduler->AddTask(task);
}

// The shared pointers keep the tasks alive after Unlock, even if the scheduler's thread drops them
// from its list; their fields still need the lock. The result is empty without a scheduler, which
// is why SetActive and SetInactive can use m_pScheduler inside their loops unchecked.
std::vector<std::shared_ptr<ScheduleTask>> CSchedulerPane::GetMarkedTasks() {
    std::vector<std::shared_ptr<ScheduleTask>> marked;
    if (!m_pScheduler) return marked;
    m_pScheduler->Lock();
    for (int i = 0; i < m_pScheduler->GetTaskCount(); ++i)
        if (auto task = m_pScheduler->GetTask(i); task && task->bSelected) marked.push_back(std::move(task));
    m_pScheduler->Unlock();
    return marked;
}

void CSchedulerPane::SetActive() {
    for (const auto& task : GetMarkedTasks()) {
        // Locked for each task and released before NotifyTaskChanged, so that the notification
        // does not run under this lock.
        m_pScheduler->Lock();
        task->dwFlags |= TASK_ACTIVE;
        m_pScheduler->Rearm(*task);
        m_pScheduler->Unlock();
        m_pScheduler->NotifyTaskChanged(task.get());
    }
}

void CSchedulerPane::SetInactive() {
    for (const auto& task : GetMarkedTasks()) {
        m_pScheduler->Lock();
        task->dwFlags &= ~TASK_ACTIVE;
        m_pScheduler->Unlock();
        m_pScheduler->NotifyTaskChanged(task.get());
    }
}

void CSchedulerPane::Delete() {
    CWnd* view = GetPageView();
    if (::MessageBox(view ? view->m_hWnd : nullptr, LoadPlainText(IDS_ARE_YOU_SURE), u"Vexo",
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Deleting by task rather than by index: the scheduler's thread may delete tasks meanwhile.
    const auto marked = GetMarkedTasks();
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) m_pScheduler->DeleteTask(it->get());
    m_marks.Clear();
    InvalidatePageView(TRUE);
}

void CSchedulerPane::Properties() {
    // Works on the focused row, not on the marks; Menu gives a held row both, so the two agree
    // there.
    if (!m_pScheduler || m_nFocus < 0) return;
    const std::shared_ptr<ScheduleTask> task = m_pScheduler->GetTask(m_nFocus);
    if (!task) return;
    // The wizard edits a copy. The scheduler's thread may delete the task while the wizard is open; the copy goes
    // back only into a task that is still listed, under the scheduler's lock.
    ScheduleTask copy;
    m_pScheduler->Lock();
    // The action goes along for the wizard, but only the timing is written back afterwards.
    ScheduleTiming::Of(*task).WriteTo(copy);
    copy.dwAction = task->dwAction;
    m_pScheduler->Unlock();
    CScheduleWizard wizard(IDS_SCHEDULE_WIZARD, 0, &copy, GetPageView(), nullptr);
    const INT_PTR result = wizard.DoModal();
    m_pScheduler->Lock();
    // Asked under the same lock as the write, so that the task can't leave the list between the
    // two.
    const bool listed = m_pScheduler->FindTaskIndex(task.get()) >= 0;
    if (listed && result == IDOK) ScheduleTiming::Of(copy).WriteTo(*task);
    m_pScheduler->Unlock();
    if (listed) m_pScheduler->NotifyTaskChanged(task.get());
}

void CSchedulerPane::Layout(const RECT& page) {
    m_page = page;
    // Windows ends the position at max minus page plus 1: 20 tasks on a page of 330 with rows of
    // 33 give a page of 9 and a last position of 12, so tasks 12 to 19 stand above some spare
    // room.
    SetPageScrollRange(taskCount(), (page.bottom - page.top) / taskRowHeight() - 1);
}

// Keeps the button's rectangle for Tap; outside large-row mode it is empty and no tap hits it.
void CSchedulerPane::Header(CDC* dc, const RECT& header) {
    m_switchButton = drawSchedulerHeader(dc, header, IDS_LIST, taskCount(), 23, m_nFocus == kFocusSwitch);
}

void CSchedulerPane::Paint(CDC* dc, const RECT& page) {
    m_page = page;
    m_rows.Walk(page, taskRowHeight(), taskCount());
    for (int index = m_rows.GetFirst(); index < m_rows.GetFirst() + m_rows.GetShownCount(); ++index) {
        // A copy of what the row shows, so that no lock is held while drawing.
        ScheduleTask shown;
        {
            // Locked anew for each row, so that the scheduler's thread waits for one copy at most
            // and not for the whole painting.
            m_pScheduler->Lock();
            const std::shared_ptr<ScheduleTask> task = m_pScheduler->GetTask(index);
            if (task) {
                // Whatever drawTask and its formatting calls read has to be copied here; a field
                // left out would be drawn from a blank task.
                ScheduleTiming::Of(*task).WriteTo(shown);
                shown.dwAction = task->dwAction;
                shown.program = task->program;
                shown.arguments = task->arguments;
                shown.dwActionValue = task->dwActionValue;
                shown.lastRun = task->lastRun;
                shown.bSelected = task->bSelected;
            }
            m_pScheduler->Unlock();
            if (!task) break;
        }
        drawTask(dc, shown, m_rows.GetRowRect(index));
    }
}

void CSchedulerPane::drawTask(CDC* dc, const ScheduleTask& task, const RECT& row) {
    HDC hdc = dc->m_hDC;
    const bool hiRes = IsHighResolution();
    const int side = hiRes ? 14 : 7;
    const COLORREF marker = task.IsActive() ? g_Theme.clrWindowText : g_Theme.clrHighlightHalf;
    const int markerLeft = row.left + ScaleX(8);
    const int markerTop = row.top + (row.bottom - row.top) / 2 - (hiRes ? 7 : 3);
    DrawTriangleMarker(dc, markerLeft, markerTop, markerLeft + side, markerTop + side, marker, 2, side);

    const bool marked = task.bSelected != 0;
    const RECT area{markerLeft + side + ScaleX(4), row.top + ScaleY(marked ? 2 : 4), row.right - ScaleX(4),
                    row.bottom - ScaleY(4)};
    const COLORREF colour = marked ? g_Theme.clrCaptionText : marker;
    const COLORREF background = RGB(255, 255, 255);
    SetBkMode(hdc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(hdc, (marked ? g_Theme.fontBigBold : g_Theme.fontNormal).m_hObject);
    CString first;
    first.Format(u"%s (%s)", static_cast<LPCTSTR>(FormatTaskAction(task)),
                 static_cast<LPCTSTR>(FormatTaskOccurrence(task)));
    const int firstHeight = MeasureText(hdc, first).cy;
    DrawOpaqueText(hdc, area.left, area.top, area, ShortenText(hdc, first, area.right - area.left), colour,
                   background);

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    const CString next = FormatTaskNextRun(task);
    CString second;
    if (next.IsEmpty())
        second.Format(u"last: %s", static_cast<LPCTSTR>(FormatTaskLastRun(task)));
    else
        second.Format(u"start : %s last : %s", static_cast<LPCTSTR>(next),
                      static_cast<LPCTSTR>(FormatTaskLastRun(task)));
    const int secondTop = area.top + firstHeight;
    DrawOpaqueText(hdc, area.left, secondTop + ScaleY(2), RECT{area.left, secondTop, area.right, area.bottom},
                   ShortenText(hdc, second, area.right - area.left), colour, background);
    SelectObject(hdc, oldFont);
    DrawRowSeparator(dc, area.left, area.top, area.right, area.bottom);
}

int CSchedulerPane::Tap(int x, int y, UINT flags) {
    if (IsInRect(m_switchButton, x, y)) {
        m_bShowLog = 1;
        InvalidatePageView(TRUE);
        return 1;
    }
    if (!IsInRect(m_page, x, y)) return 0;
    if (m_pScheduler) {
        // The lock spans the whole tap because m_marks works through references into the tasks,
        // which must not be deleted meanwhile.
        m_pScheduler->Lock();
        // Below the last row HitTest gives -1, which clears the marks and leaves the focus alone.
        m_marks.Tap(m_rows.HitTest(x, y), flags, m_nFocus);
        m_pScheduler->Unlock();
    }
    EnsureRowVisible(m_nFocus, m_page, taskRowHeight());
    InvalidatePageView(TRUE);
    return 1;
}

int CSchedulerPane::Move(int x, int y, UINT) {
    // Moves count only once a Tap has begun a drag; 0 leaves the others to the caller.
    if (!m_pScheduler || !m_marks.IsDragging()) return 0;
    m_pScheduler->Lock();
    m_marks.Move(m_rows.HitTest(x, y));
    m_pScheduler->Unlock();
    InvalidatePageView(TRUE);
    return 1;
}

void CSchedulerPane::Menu(int x, int y) {
    if (!IsInRect(m_page, x, y)) return;
    const int held = m_rows.HitTest(x, y);
    if (m_pScheduler) {
        m_pScheduler->Lock();
        // A single mark follows the held row, while several stay: mark 2 with row 5 held becomes 5
        // alone, marks 2 and 3 become 2, 3 and 5. GetMarkedTasks locks again inside this lock, so
        // the lock must let the same thread in twice.
        if (static_cast<int>(GetMarkedTasks().size()) == 1) m_marks.Clear();
        if (held >= 0) {
            m_marks.Mark(held);
            m_nFocus = held;
        }
        m_pScheduler->Unlock();
    }
    InvalidatePageView(TRUE);

    // Counted again because the marks have just changed, and after Unlock because the menu waits
    // for the user, too long to hold the scheduler up.
    const size_t marked = GetMarkedTasks().size();
    CPagePopupMenu menu;
    if (marked >= 1) {
        menu.Add(ID_SCHEDULE_SET_ACTIVE, LoadText(IDS_SCHEDULE_SET_ACTIVE));
        menu.Add(ID_SCHEDULE_SET_INACTIVE, LoadText(IDS_SCHEDULE_SET_INACTIVE));
        menu.Add(ID_SCHEDULE_DELETE, LoadText(IDS_SCHEDULE_DELETE));
    }
    if (marked == 1) {
        menu.AddSeparator();
        menu.Add(ID_SCHEDULE_PROPERTIES, LoadText(IDS_SCHEDULE_PROPERTIES));
    }
    menu.AddSeparator();
    menu.Add(ID_SCHEDULE_SHOW_LOG, LoadText(IDS_SCHEDULE_SHOW_LOG));
    menu.Add(ID_WAKE_UP, LoadText(IDS_WAKE_UP));
    menu.Open(x, y);
}

// With the focus on no row Mark does nothing, so moving to the header or the switch leaves no task
// marked.
void CSchedulerPane::markFocusOnly() {
    if (!m_pScheduler) return;
    m_pScheduler->Lock();
    m_marks.Clear();
    m_marks.Mark(m_nFocus);
    m_pScheduler->Unlock();
}

int CSchedulerPane::Key(UINT key, UINT, UINT) {
    const HalfKey taken = keyOnHalf(key, m_nFocus, m_rows, taskCount(), [this](int x, int y) { Menu(x, y); },
                                    [this] { m_bShowLog = 1; });
    if (taken != HalfKey::Moved) return taken == HalfKey::Flipped;
    // Keys mark as they go: marks made by taps give way to the focused row alone, even on a key
    // that left the focus in place.
    markFocusOnly();
    EnsureRowVisible(m_nFocus, m_page, taskRowHeight());
    InvalidatePageView(TRUE);
    return 1;
}

// ---- The schedule log --------------------------------------------------------------------------------------------

int CScheduleLogPane::eventCount() const { return m_pEvents ? m_pEvents->GetCount() : 0; }

// Only leaves a note; the focus and the scroll range wait for the next Layout or FollowNewEvent.
void CScheduleLogPane::OnEventAdded() { m_eventAdded = true; }

void CScheduleLogPane::FollowNewEvent() {
    // Cleared before Layout, which calls back here while it is set and would recurse without end.
    m_eventAdded = false;
    m_nFocus = eventCount() - 1;
    // Sets the scroll range to the new count first, or scrolling to the last line could stop short
    // at the old end.
    Layout(m_page);
    if (g_Settings.General.bAutoScroll.load()) EnsureRowVisible(m_nFocus, m_page, logRowHeight());
}

void CScheduleLogPane::Layout(const RECT& page) {
    m_page = page;
    SetPageScrollRange(eventCount(), (page.bottom - page.top) / logRowHeight() - 1);
    // Every way of showing the log lays it out: the lines that came while it was hidden are followed then.
    if (m_eventAdded) FollowNewEvent();
}

void CScheduleLogPane::Header(CDC* dc, const RECT& header) {
    m_switchButton = drawSchedulerHeader(dc, header, IDS_LOG, eventCount(), 12, m_nFocus == kFocusSwitch);
}

void CScheduleLogPane::Paint(CDC* dc, const RECT& page) {
    m_page = page;
    m_rows.Walk(page, logRowHeight(), eventCount());
    for (int index = m_rows.GetFirst(); index < m_rows.GetFirst() + m_rows.GetShownCount(); ++index) {
        EventEntry event;
        // The log may have shrunk since it was counted; a failed copy ends the painting.
        if (!m_pEvents->CopyAt(index, event)) break;
        drawEvent(dc, index, event, m_rows.GetRowRect(index));
    }
}

void CScheduleLogPane::drawEvent(CDC* dc, int index, const EventEntry& event, const RECT& row) {
    HDC hdc = dc->m_hDC;
    const bool focused = index == m_nFocus;
    const RECT text{row.left + ScaleX(4), row.top + ScaleY(2), row.right - ScaleX(4), row.top + ScaleY(22)};
    const COLORREF colour = focused ? g_Theme.clrCaptionText : event.textColor;
    HGDIOBJ oldFont = SelectObject(hdc, (focused ? g_Theme.fontBold : g_Theme.fontNormal).m_hObject);
    SetBkMode(hdc, TRANSPARENT);
    int x = text.left;
    if (g_Settings.General.bShowTimeStamp.load() && !focused) {
        WCHAR date[kDateTimeTextChars] = {};
        WCHAR clock[kDateTimeTextChars] = {};
        FormatFileTime(event.time, date, clock, FALSE);
        CString stamp;
        stamp.Format(u"[%s - %s]", date, clock);
        DrawOpaqueText(hdc, x, text.top + ScaleY(2), text, stamp, colour, event.bgColor);
        x += MeasureText(hdc, stamp).cx + ScaleX(4);
    }
    // An event without text becomes an empty line, whose background still fills the row.
    const CString line = event.GetText() ? CString(event.GetText()) : CString();
    const RECT rest{x, text.top, text.right, text.bottom};
    // Measured to row.right because ShortenText takes off ScaleX(4) itself: the text then ends by
    // text.right, the edge of rest.
    DrawOpaqueText(hdc, x, text.top + ScaleY(2), rest, ShortenText(hdc, line, row.right - x), colour,
                   event.bgColor);
    SelectObject(hdc, oldFont);
}

int CScheduleLogPane::Tap(int x, int y, UINT) {
    if (IsInRect(m_switchButton, x, y)) {
        g_SchedulerPane.ShowLog(false);
        InvalidatePageView(TRUE);
        return 1;
    }
    if (!IsInRect(m_page, x, y)) return 0;
    const int hit = m_rows.HitTest(x, y);
    if (hit >= 0) m_nFocus = hit;
    InvalidatePageView(TRUE);
    return 1;
}

void CScheduleLogPane::Menu(int x, int y) {
    if (!IsInRect(m_page, x, y)) return;
    CPagePopupMenu menu;
    if (eventCount() > 0) {
        menu.Add(ID_SCHEDULE_CLEAR_LOG, LoadText(IDS_SCHEDULE_CLEAR_LOG));
        menu.AddSeparator();
    }
    menu.Add(ID_SCHEDULE_SHOW_LIST, LoadText(IDS_SCHEDULE_SHOW_LIST));
    menu.Open(x, y);
}

int CScheduleLogPane::Key(UINT key, UINT, UINT) {
    const HalfKey taken = keyOnHalf(key, m_nFocus, m_rows, eventCount(), [this](int x, int y) { Menu(x, y); },
                                    [] { g_SchedulerPane.ShowLog(false); });
    if (taken != HalfKey::Moved) return taken == HalfKey::Flipped;
    EnsureRowVisible(m_nFocus, m_page, logRowHeight());
    InvalidatePageView(TRUE);
    return 1;
}
