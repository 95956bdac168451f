// The panel's input: the Today selection protocol, the walk over the skin's tab graph, keys inside the preview
// lists, taps, drags and the press made from the Enter and action keys.
#include "tessera/TodayPanel.h"

#include "plat/Input.h"
#include "plat/Shell.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Turns keys and stylus events into a selection, a highlight and, where one is due, an action.
// Arrow keys either move within a selected preview list or follow the skin's tab links until a
// selectable element or an exit is found. Stylus handlers choose their area at the press and keep
// it until the release; they store holds and actions in m_pendingInput, and RunPendingInput
// carries them out later. Enter and the action key reuse that stylus path through a simulated
// press, so both kinds of input end in ActionForSelection.
constexpr int kDragDistance = 11;

// The link names an element has in the skin, indexed by DirectionOf. An empty name means there is
// no link that way, which is also what a missing or mistyped record yields.
struct TabRecord {
    plat::wstring links[4];  // left, up, right, down
};

// None leaves the selection as it was, Target moves it to the element found, and Exit clears it
// and passes the key to the Today screen.
enum class WalkEnd { None, Target, Exit };

// Whether a point in the element's own coordinates hits it (hidden elements are never hit).
bool Hits(const CSkinElement& element, POINT point) {
    return element.HitTest(point);
}

// The arrow key codes are consecutive in the order left, up, right, down, so VK_LEFT gives 0 and
// VK_DOWN gives 3, matching TabRecord::links. Other keys give -1.
int DirectionOf(UINT key) { return key >= VK_LEFT && key <= VK_DOWN ? int(key - VK_LEFT) : -1; }

// Ignores case for the letters A to Z alone. The sizes are compared first because std::equal takes
// its length from the first text.
bool IsWord(const plat::wstring& text, plat::wstring_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char16_t a, char16_t b) {
               auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
               return lower(a) == lower(b);
           });
}

bool IsExitWord(const plat::wstring& text) {
    for (plat::wstring_view word : {u"EXIT_LEFT", u"EXIT_RIGHT", u"EXIT_TOP", u"EXIT_BOTTOM"})
        if (IsWord(text, word)) return true;
    return false;
}

plat::wstring ReadName(CThemeStore& skin, const char16_t* key) {
    WCHAR name[kTabOrderNameLength] = {};
    // One WCHAR is held back from the size offered to the store, so the zeroed last character
    // still ends a name that fills the buffer.
    DWORD type = 0, size = sizeof name - sizeof(WCHAR);
    if (!skin.GetSkinValue(key, &type, name, &size) || type != INI_TYPE_SZ) return {};
    return name;
}

TabRecord ReadTabRecord(CThemeStore& skin, const plat::wstring& name) {
    SkinTabOrder order{};
    DWORD type = 0, size = sizeof order;
    TabRecord record;
    if (name.empty() || !skin.GetSkinValue(name + u"_tab", &type, &order, &size) || type != SKIN_TYPE_TABORDER)
        return record;
    const WCHAR* links[4] = {order.left, order.up, order.right, order.down};
    // The search for the terminator stops at the array's end, so a name that fills all
    // kTabOrderNameLength characters is taken whole without reading beyond it.
    for (int i = 0; i < 4; ++i) record.links[i].assign(links[i], std::find(links[i], links[i] + kTabOrderNameLength, u'\0'));
    return record;
}

}  // namespace

HWND CTodayPanel::TodayScreenWindow() const { return m_window ? GetParent(GetParent(m_window)) : nullptr; }

// Arrival is handled as a navigation step: with nothing selected, an up or down key starts from
// the skin's entry names. Navigate takes the element lock again while it is held here, so the lock
// must be one that a thread can take repeatedly.
int CTodayPanel::OnReceivedSelection(UINT key, LPARAM lParam) {
    auto lock = LockElements();
    SetFocus(m_window);
    ChangeFocus(this);
    m_hasSelection = true;
    Navigate(key, lParam);
    return 1;
}

// The walk passes over whatever this refuses. A preview needs at least one line and its setting
// switched on, otherwise selecting it would leave no line to move to.
bool CTodayPanel::IsSelectable(CSkinElement* candidate) const {
    if (!candidate->m_visible) return false;
    if (candidate == &m_appointmentPreview)
        return m_appointmentPreview.ItemCount() && Setting(u"Appointments_SelectablePreview", 1);
    if (candidate == &m_taskPreview) return m_taskPreview.ItemCount() && Setting(u"Tasks_SelectablePreview", 1);
    return true;
}

// The list's own selected index is kept; only the highlights and m_selected go. Hiding a preview
// is what resets the index.
void CTodayPanel::ClearSelection() {
    if (!m_selected) return;
    m_selected->SetHighlighted(false);
    if (auto* list = dynamic_cast<CListElement*>(m_selected))
        if (CSkinElement* item = list->SelectedItem()) item->SetHighlighted(false);
    m_selected = nullptr;
}

void CTodayPanel::Select(CSkinElement* element) {
    if (auto* list = dynamic_cast<CListElement*>(element))
        list->SetSelectedItem(list->SelectedItem() ? list->m_selected : 0, true);
    element->SetHighlighted(true);
    m_selected = element;
}

// Returns 0 when the selection has left the panel through an exit, and 1 otherwise, even if
// nothing moved.
int CTodayPanel::Navigate(UINT key, LPARAM lParam) {
    if (key == 0) return 1;
    auto lock = LockElements();
    // Up and down stay inside a selected preview, even at its first or last line; left and right
    // go on to the tab graph.
    if (m_selected == &m_appointmentPreview && (key == VK_UP || key == VK_DOWN)) {
        MoveInAppointmentPreview(key, lParam);
    } else if (m_selected == &m_taskPreview && (key == VK_UP || key == VK_DOWN)) {
        MoveInTaskPreview(key, lParam);
    } else if (const int direction = DirectionOf(key); direction >= 0) {
        const auto selectedName = m_selected ? m_elementMap.find(m_selected) : m_elementMap.end();
        // With no selection, or a selected element without a name in the skin, the walk starts
        // from an empty record.
        TabRecord record = selectedName != m_elementMap.end() ? ReadTabRecord(m_skin, selectedName->second) : TabRecord{};
        const plat::wstring entryTop = m_selected ? plat::wstring() : ReadName(m_skin, u"ENTRY_TOP");
        const plat::wstring entryBottom = m_selected ? plat::wstring() : ReadName(m_skin, u"ENTRY_BOTTOM");
        WalkEnd end = WalkEnd::None;
        CSkinElement* target = nullptr;
        // The skin may link passed-over elements in a circle: each element is passed over once at most.
        std::unordered_set<CSkinElement*> passedOver;
        for (;;) {
            plat::wstring link = record.links[direction];
            // With nothing selected, down enters at ENTRY_TOP and up at ENTRY_BOTTOM, while left
            // and right have no entry. The entry name is also used when a passed-over element has
            // no link onward; that leads back to the first element passed over, and the check on
            // passedOver then ends the walk.
            if (link.empty() && !m_selected && (key == VK_UP || key == VK_DOWN))
                link = key == VK_UP ? entryBottom : entryTop;
            if (link.empty() || IsWord(link, u"NULL")) break;
            if (IsExitWord(link)) {
                end = WalkEnd::Exit;
                break;
            }
            const auto named = m_nameMap.find(link);
            if (named == m_nameMap.end()) break;
            CSkinElement* candidate = named->second;
            if (IsSelectable(candidate)) {
                end = WalkEnd::Target, target = candidate;
                break;
            }
            if (!passedOver.insert(candidate).second) break;
            // The walk goes on in the same direction from the element passed over. For VK_RIGHT
            // the direction is 2, so links[2] is read from each record in turn.
            record = ReadTabRecord(m_skin, m_elementMap[candidate]);
        }
        // A walk that ended at a missing link, an unknown name or a circle leaves the selection
        // and its highlights untouched.
        if (end != WalkEnd::None) {
            if (m_selected && m_selected != target) {
                if (auto* list = dynamic_cast<CListElement*>(m_selected))
                    if (CSkinElement* item = list->SelectedItem()) item->SetHighlighted(false);
            }
            if (m_selected) m_selected->SetHighlighted(false);
            m_selected = nullptr;
            if (target) Select(target);
        }
        if (end == WalkEnd::Exit) {
            // With m_selected already null, this closes both previews before the panel gives up
            // the focus.
            UpdatePreviewsForSelection(true);
            m_hasSelection = false;
            SetFocus(TodayScreenWindow());
            // The same key is posted so that the Today screen can carry on from it. Posting
            // returns at once, whereas a send would wait for the screen while the element lock is
            // held.
            if (HWND screen = TodayScreenWindow()) PostMessage(screen, WM_KEYDOWN, key, lParam);
            return 0;
        }
    }
    UpdatePreviewsForSelection(true);
    m_hasSelection = true;
    return 1;
}

// A preview may stay open while its icon or the preview itself is selected, and closes when the
// selection is elsewhere. Selecting the icon opens it for tap settings 3 to 6 for appointments,
// and 1 or 2 for tasks.
void CTodayPanel::UpdatePreviewsForSelection(bool) {
    if (m_selected == &m_appointment || m_selected == &m_appointmentPreview) {
        const DWORD tap = Setting(u"Appointments_IconTap", 6);
        if (m_selected == &m_appointment && tap >= 3 && tap <= 6) ShowAppointmentPreview(true);
    } else {
        ShowAppointmentPreview(false);
    }
    if (m_selected == &m_task || m_selected == &m_taskPreview) {
        const DWORD tap = Setting(u"Tasks_IconTap", 2);
        if (m_selected == &m_task && (tap == 1 || tap == 2)) ShowTaskPreview(true);
    } else {
        ShowTaskPreview(false);
    }
}

int CTodayPanel::MoveInPreview(CListElement& list, UINT key) {
    if (!list.SelectedItem()) {
        if (list.ItemCount()) list.SetSelectedItem(0, true);
        return 1;
    }
    const bool down = key == VK_DOWN;
    // The bounds are tested before the index changes, so the step below cannot run past either
    // end.
    if (down ? list.m_selected + 1 >= list.ItemCount() : list.m_selected == 0) return 1;
    list.SetSelectedItem(down ? list.m_selected + 1 : list.m_selected - 1, true);
    const CSkinElement& item = *list.SelectedItem();
    const int top = item.m_position.y, bottom = top + item.m_size.cy;
    int& scroll = list.m_container.m_scroll.y;
    const int windowEnd = scroll + list.m_position.y + list.m_size.cy;
    const bool inside = top >= scroll && bottom >= scroll && top <= windowEnd && bottom <= windowEnd;
    if (!inside) {
        // Scrolls just far enough: moving down puts the line's bottom at the list's lower edge,
        // moving up puts its top at the upper edge. In a list 100 high at y 0, a line from 100 to
        // 125 reached by moving down gives a scroll of 25.
        scroll = down ? std::max(0, int(bottom - list.m_size.cy)) : top;
        list.m_container.Invalidate();
    }
    return 1;
}

int CTodayPanel::MoveInAppointmentPreview(UINT key, LPARAM) { return MoveInPreview(m_appointmentPreview, key); }
int CTodayPanel::MoveInTaskPreview(UINT key, LPARAM) { return MoveInPreview(m_taskPreview, key); }

void CTodayPanel::ShowPreview(CListElement& list, bool show) {
    // Repeated calls with the same state must change nothing, since OnIconTap calls this on every
    // stylus move; otherwise the scroll and the selected line would be reset each time.
    if (list.m_visible == show) return;
    list.SetVisible(show);
    list.m_container.m_scroll = {0, 0};
    list.m_container.Invalidate();
    // The highlight is removed while the list still knows its selected item, before the index is
    // reset.
    if (CSkinElement* item = list.SelectedItem()) item->SetHighlighted(false);
    list.m_selected = CListElement::kNone;
    list.Invalidate();
}

void CTodayPanel::ShowAppointmentPreview(bool show) {
    // Actions made by ActionForSelection call this after that method has let its lock go, while
    // Navigate calls it with the lock held, so it takes the lock itself.
    auto lock = LockElements();
    ShowPreview(m_appointmentPreview, show);
}

void CTodayPanel::ShowTaskPreview(bool show) {
    auto lock = LockElements();
    ShowPreview(m_taskPreview, show);
}

int CTodayPanel::OnLostSelection(WPARAM, LPARAM) {
    auto lock = LockElements();
    m_hasSelection = false;
    // Focus is moved only if the Today screen is the active window, so it is not pulled away from
    // another program.
    if (HWND screen = TodayScreenWindow(); screen && GetActiveWindow() == screen) SetFocus(screen);
    // While a question box is up, the selection and previews are kept, because the provider takes
    // the Today selection back once it is answered.
    if (m_modalBoxOpen || !m_selected) return 1;
    for (CListElement* list : {&m_appointmentPreview, &m_taskPreview}) {
        list->SetVisible(false);
        list->m_container.m_scroll = {0, 0};
        list->m_container.Invalidate();
        if (CSkinElement* item = list->SelectedItem()) item->m_highlighted = false;
        list->m_selected = CListElement::kNone;
        list->Invalidate();
    }
    m_selected->SetHighlighted(false);
    m_selected = nullptr;
    return 1;
}

int CTodayPanel::OnAction() {
    LaunchForSelection();
    return 1;
}

void CTodayPanel::LaunchForSelection() {
    // The action is chosen under the element lock and run after it is released. An empty function
    // means there is nothing to do for this selection.
    if (auto action = m_data->ActionForSelection(*this)) action();
}

void CTodayPanel::RunPendingInput() {
    // Loops because a menu command or an action may leave new input pending while it runs.
    while (m_pendingInput.holdAt || m_pendingInput.action) {
        // The members are emptied before anything is run, so a nested call does not carry out the
        // same input twice.
        const PendingInput pending = std::exchange(m_pendingInput, {});
        if (pending.holdAt) {
            SHRGINFO gesture{sizeof(SHRGINFO), m_window, *pending.holdAt, SHRG_RETURNCMD};
            if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) ShowContextMenu(pending.holdAt->x, pending.holdAt->y);
        }
        if (pending.action) pending.action();
    }
}

int CTodayPanel::OnKeyDown(UINT key, int, LPARAM lParam) {
    if (key == VK_RETURN) {
        // Enter is only noted here; its press and release are both made when the key comes up.
        m_actionKeyDown = true;
    } else if (key >= VK_LEFT && key <= VK_DOWN) {
        m_hasSelection = Navigate(key, lParam) != 0;
        if (!m_hasSelection) SetFocus(TodayScreenWindow());
    } else if (key == VK_ACTION && !m_simulatedPress) {
        // The m_simulatedPress test in the condition above keeps the repeated key downs of a held
        // key from starting a second press.
        m_actionKeyDown = true;
        if (m_selected) {
            SimulatePress();
            m_simulatedPress = m_simulatedTarget != nullptr;
        }
    }
    return 0;
}

int CTodayPanel::OnKeyUp(UINT key, int, LPARAM) {
    if (key == VK_RETURN) {
        if (m_simulatedPress) {
            EndSimulatedPress();
        } else if (m_actionKeyDown && m_selected) {
            // A release of Enter counts only if its key down was seen here too, so one begun in
            // another window does nothing.
            SimulatePress();
            EndSimulatedPress();
        }
        m_actionKeyDown = false;
    } else if (key >= VK_LEFT && key <= VK_DOWN) {
        if (!m_hasSelection) SetFocus(TodayScreenWindow());
    } else if (key == VK_ACTION) {
        if (m_simulatedPress)
            EndSimulatedPress();
        else
            m_actionKeyDown = false;
    }
    return 0;
}

// The press a key makes is dispatched inside the element tree at the centre of the selection, as the stylus
// would give it, never as input for whatever window lies at that place of the screen.
void CTodayPanel::SimulatePress() {
    CSkinElement* target = m_selected;
    if (auto* list = dynamic_cast<CListElement*>(m_selected))
        if (CSkinElement* item = list->SelectedItem()) target = item;
    if (!target) return;
    // Must be set before the dispatch: OnStylusDown tests it and then records no hold, as there is
    // no real stylus for the gesture recognizer to follow.
    m_simulatedTarget = target;
    const POINT at = target->OriginInRoot();
    // The centre uses whole-number halves: a target at (10, 40) sized 100 by 25 is pressed at (60,
    // 52).
    DispatchStylusDown(this, at.x + target->m_size.cx / 2, at.y + target->m_size.cy / 2);
}

void CTodayPanel::EndSimulatedPress() {
    m_simulatedPress = false;
    CSkinElement* target = m_simulatedTarget;
    // Both members are cleared before the release is dispatched, so a further call during it finds
    // no target and returns.
    m_simulatedTarget = nullptr;
    if (!target) return;
    // The origin is asked for again so that the release follows a target that has moved or
    // scrolled since the press.
    const POINT at = target->OriginInRoot();
    DispatchStylusUp(this, at.x + target->m_size.cx / 2, at.y + target->m_size.cy / 2);
}

int CTodayPanel::OnStylusDown(int x, int y) {
    if (!m_hasSelection && m_window)
        SendMessage(GetParent(m_window), TODAYM_TOOKSELECTION, reinterpret_cast<WPARAM>(m_window), 0);
    // Capture keeps moves and the release coming to this window when the stylus leaves it.
    if (m_window) SetCapture(m_window);
    // Recorded before the press handler runs, because that handler may itself open the preview.
    // With an icon tap setting of 6 and a hidden preview, the press opens it and the release sees
    // false and leaves it open; at the next tap the value is true and the release closes it.
    m_appointmentPreviewShownAtPress = m_appointmentPreview.m_visible;
    m_taskPreviewShownAtPress = m_taskPreview.m_visible;
    m_stylusIsDown = true;
    m_selectionAtPress = m_selected;
    const POINT p{x, y};
    if (Hits(m_appointmentPreview, ToChild(m_appointmentPreview, p)))
        m_pressArea = PRESS_APPOINTMENT_PREVIEW;
    else if (Hits(m_taskPreview, ToChild(m_taskPreview, p)))
        m_pressArea = PRESS_TASK_PREVIEW;
    else
        m_pressArea = PRESS_ICONS;
    // The codes are 1 for press, 2 for move and 3 for release. The area chosen above holds for all
    // three, wherever the stylus goes.
    RunPressHandler(1, x, y);
    if (!m_simulatedTarget && m_window) m_pendingInput.holdAt = p;
    return 1;
}

void CTodayPanel::RunPressHandler(int code, int x, int y) {
    const POINT p{x, y};
    switch (m_pressArea) {
        case PRESS_APPOINTMENT_PREVIEW: {
            const POINT in = ToChild(m_appointmentPreview, p);
            return OnAppointmentPreviewTap(code, in.x, in.y);
        }
        case PRESS_TASK_PREVIEW: {
            const POINT in = ToChild(m_taskPreview, p);
            return OnTaskPreviewTap(code, in.x, in.y);
        }
        case PRESS_ICONS: return OnIconTap(code, x, y);
        default: return;
    }
}

int CTodayPanel::OnStylusMove(int x, int y) {
    if (!m_stylusIsDown) return 0;
    RunPressHandler(2, x, y);
    return 1;
}

int CTodayPanel::OnStylusUp(int x, int y) {
    ReleaseCapture();
    // False when the context menu has already taken over the press.
    if (m_stylusIsDown) {
        RunPressHandler(3, x, y);
        m_stylusIsDown = false;
    }
    m_pressArea = PRESS_NONE;
    return 1;
}

// Runs for press, move and release alike, so sliding the stylus moves the selection from icon to
// icon. A point that hits nothing clears the selection and closes both previews.
void CTodayPanel::OnIconTap(int code, int x, int y) {
    const POINT p{x, y};
    CSkinElement* target = nullptr;
    if (Hits(m_appointmentPreview, ToChild(m_appointmentPreview, p))) target = &m_appointmentPreview;
    else if (Hits(m_taskPreview, ToChild(m_taskPreview, p))) target = &m_taskPreview;
    else {
        // The icons are children of the mainboard, so the point is converted twice: to the board's
        // coordinates, then to the icon's.
        const POINT onBoard = ToChild(m_mainboard, p);
        for (CSkinElement* icon : std::initializer_list<CSkinElement*>{&m_appointment, &m_task, &m_email, &m_sms,
                                                                        &m_misscall, &m_timeHolder})
            if (Hits(*icon, m_mainboard.ToChild(*icon, onBoard))) {
                target = icon;
                break;
            }
    }
    ClearSelection();
    if (target) {
        target->SetHighlighted(true);
        m_selected = target;
    }
    const DWORD appointmentTap = Setting(u"Appointments_IconTap", 6);
    ShowAppointmentPreview(m_selected == &m_appointment && appointmentTap >= 3 && appointmentTap <= 6);
    const DWORD taskTap = Setting(u"Tasks_IconTap", 2);
    ShowTaskPreview(m_selected == &m_task && (taskTap == 1 || taskTap == 2));
    // The action is fixed by the selection at the release but waits for RunPendingInput to run it.
    if (code == 3) m_pendingInput.action = m_data->ActionForSelection(*this);
}

void CTodayPanel::OnPreviewTap(CListElement& list, PreviewPress& press, int code, int x, int y) {
    if (code == 1) {
        if (m_selected) m_selected->SetHighlighted(false);
        m_selected = &list;
        list.SetHighlighted(true);
        press.down = press.last = {x, y};
        press.scrollAtPress = list.m_container.m_scroll.y;
        press.dragged = false;
        press.pressed = list.ItemAt(x, y);
        if (press.pressed != CListElement::kNone) {
            list.SetSelectedItem(press.pressed, true);
        } else {
            // Pressing below the lines or on an empty list leaves the preview selected with no
            // line.
            if (CSkinElement* item = list.SelectedItem()) item->m_highlighted = false;
            list.m_selected = CListElement::kNone;
            list.Invalidate();
        }
    } else if (code == 2) {
        // A shift of 10 on both axes is still a tap and 11 on either is a drag. The flag stays set
        // even if the stylus comes back, so the release then runs no action.
        if (std::abs(x - press.down.x) >= kDragDistance || std::abs(y - press.down.y) >= kDragDistance)
            press.dragged = true;
        if (list.ItemCount()) {
            const int lastTop = list.Item(list.ItemCount() - 1)->m_position.y;
            // Dragging up scrolls down: from a scroll of 20, a move from y 80 to y 65 asks for 35.
            const int wanted = press.scrollAtPress + (press.last.y - y);
            // The last line can be scrolled up to the list's top edge but no further. The inner
            // max keeps the upper limit from falling below 0, which std::clamp requires.
            list.m_container.m_scroll.y = std::clamp(wanted, 0, std::max(0, lastTop));
            list.m_container.Invalidate();
            // The limited value becomes the base for the next move, so dragging past an end builds
            // up no distance that must first be dragged back.
            press.scrollAtPress = list.m_container.m_scroll.y;
            press.last = {x, y};
        }
    } else if (code == 3 && !press.dragged) {
        const RECT whole{0, 0, list.m_size.cx, list.m_size.cy};
        const CListElement::Position under = list.ItemAt(x, y);
        // The release does not change the selected line, so the action applies to the one chosen
        // at the press even if the stylus lifts over another line of the list.
        if ((under != CListElement::kNone && under == press.pressed) || PtInRect(&whole, POINT{x, y}))
            m_pendingInput.action = m_data->ActionForSelection(*this);
    }
}

void CTodayPanel::OnAppointmentPreviewTap(int code, int x, int y) {
    OnPreviewTap(m_appointmentPreview, m_appointmentPress, code, x, y);
}

void CTodayPanel::OnTaskPreviewTap(int code, int x, int y) { OnPreviewTap(m_taskPreview, m_taskPress, code, x, y); }
