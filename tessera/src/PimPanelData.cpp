// The panel's data provider: the status watchers put their values into the panel's elements, the appointment and
// task lists become preview lines and icon states, and the selection and the context menu act on the records.
// Lock order: the element lock, then the lists' lock (the panel opens the databases under the element lock). The
// refreshes take the two one after the other, never nested: they copy the lines out of the lists before they take
// the element lock. The actions read the tapped line (its record's id and start) under the element lock and let
// it go before they ask or act, so a question on screen holds up no refresh.
#include "tessera/PimActions.h"
#include "tessera/StatusWatchers.h"
#include "tessera/VolumeWatch.h"
#include "tessera/TodayPanel.h"

#include "plat/LastError.h"
#include "plat/Sync.h"
#include "plat/Time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using tessera::LineBackground;

// A selected preview line's bar lies over its own background, so it stands out whatever that is, and under its
// text, which keeps its own colour: a translucent bar over the text would tint the text into the bar.
constexpr UINT kLineHighlightOrder = HIGHLIGHT_BEFORE_CONTENT;
constexpr DWORD kDefaultLineHeight = 25;
constexpr DWORD kMaxLineHeight = 1024;  // no screen shows a taller line

uint64_t AsNumber(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

uint64_t LocalNow() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    FILETIME time{};
    SystemTimeToFileTime(&local, &time);
    return AsNumber(time);
}

uint64_t UtcNow() {
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return AsNumber(time);
}

void ShowIconLit(CIconTextElement& icon, const std::u16string& text, bool lit) {
    icon.m_text.SetText(text.c_str(), true);
    const UINT alpha = lit ? 255 : 128;
    icon.m_image.SetAlpha(alpha);
    icon.m_text.SetAlpha(alpha);
    icon.Invalidate();
}

void ShowBar(CProgressBarElement& bar, const tessera::BarState& state) {
    bar.SetValue(state.value, true);
    bar.m_text.SetText(state.text.c_str(), true);
}

// A line on screen and what it shows: the record's full object-model id and, for appointments, the occurrence's
// start. An action takes these from the line the user saw, not from the lists, which a refresh on another thread
// may have rebuilt since the screen was drawn.
template <typename Element>
struct ShownLine {
    std::unique_ptr<Element> element;
    CEOID oid = 0;
    uint64_t start = 0;
};

// The selected line of a preview as read under the element lock.
struct TappedLine {
    bool selected = false;
    CEOID oid = 0;
    uint64_t start = 0;
    size_t lineCount = 0;
};

class CPimPanelData final : public ITodayPanelData, public tessera::IStatusSink {
public:
    void StartWorkers(CTodayPanel& panel) override {
        m_panel = &panel;
        m_watchers = std::make_unique<tessera::CStatusWatchers>(*this, panel.m_appointmentRefreshEvent,
                                                                panel.m_taskRefreshEvent);
        m_watchers->Start();
        if (panel.m_window)
            SetTimer(panel.m_window, CTodayPanel::kMemoryPollTimer, tessera::CStatusWatchers::kMemoryPollMs, nullptr);
    }
    void StopWorkers(CTodayPanel& panel) override {
        if (panel.m_window) KillTimer(panel.m_window, CTodayPanel::kMemoryPollTimer);
        if (m_watchers) m_watchers->Stop();
        m_volumeWatch.Stop();
    }
    void PollMemory(CTodayPanel&) override {
        if (m_watchers) m_watchers->PollMemory();
    }

    void OpenDatabases(CTodayPanel& panel) override { WatchVolume(panel); }
    void CloseDatabases(CTodayPanel& panel) override {
        ClearPreviews(panel);
        m_lists.Close();
    }
    void OnDbNotification(CTodayPanel& panel, WPARAM wParam, LPARAM lParam) override {
        m_lists.OnDbNotification(wParam, lParam, panel.m_appointmentRefreshEvent, panel.m_taskRefreshEvent);
    }
    void ShowFirstValues(CTodayPanel&) override {
        if (m_watchers) m_watchers->UpdateAll();
    }
    void ClearPreviews(CTodayPanel& panel) override {
        auto lock = panel.LockElements();
        TrimLines(panel.m_appointmentPreview, m_appointmentLines, 0);
        TrimLines(panel.m_taskPreview, m_taskLines, 0);
    }

    std::function<void()> ActionForSelection(CTodayPanel& panel) override {
        auto lock = panel.LockElements();
        CSkinElement* const selected = panel.m_selected;
        if (selected == &panel.m_appointmentPreview) {
            const DWORD tap = panel.Setting(u"Appointments_PreviewTap", 1);
            if (tap == 0) return [&panel] { panel.ShowAppointmentPreview(false); };
            if (tap != 1) return {};
            const TappedLine line = Tapped(panel, panel.m_appointmentPreview, m_appointmentLines);
            return [this, line] { OpenCalendarAt(line, 3); };
        }
        if (selected == &panel.m_taskPreview) {
            const DWORD tap = panel.Setting(u"Tasks_PreviewTap", 2);
            if (tap == 0) return [&panel] { panel.ShowTaskPreview(false); };
            if (tap == 1) return tessera::OpenTasksView;
            if (tap != 2) return {};
            const TappedLine line = Tapped(panel, panel.m_taskPreview, m_taskLines);
            if (!line.selected && line.lineCount == 0) return tessera::OpenTasksView;
            return [this, &panel, line] { MarkTask(panel, line); };
        }
        if (selected == &panel.m_appointment) {
            const DWORD tap = panel.Setting(u"Appointments_IconTap", 6);
            if (tap >= 3 && tap <= 6 && !panel.m_appointmentPreviewShownAtPress)
                return [&panel] { panel.ShowAppointmentPreview(true); };
            if (tap == 6) return [&panel] { panel.ShowAppointmentPreview(false); };
            if (tap > 5) return {};
            return [this, &panel, tap] { OpenCalendarDay(panel, int(tap % 3)); };
        }
        if (selected == &panel.m_task) {
            const DWORD tap = panel.Setting(u"Tasks_IconTap", 2);
            if ((tap == 1 || tap == 2) && !panel.m_taskPreviewShownAtPress)
                return [&panel] { panel.ShowTaskPreview(true); };
            if (tap == 2) return [&panel] { panel.ShowTaskPreview(false); };
            return tessera::OpenTaskList;
        }
        if (selected == &panel.m_timeHolder) return tessera::OpenClock;
        if (selected == &panel.m_email) return tessera::OpenMail;
        if (selected == &panel.m_sms) {
            const DWORD sms = m_watchers ? m_watchers->SmsCount() : 0, mms = m_watchers ? m_watchers->MmsCount() : 0;
            return [sms, mms] { tessera::OpenMessaging(sms, mms); };
        }
        if (selected == &panel.m_misscall) return tessera::OpenCallLog;
        return {};
    }

    void OpenCalendarDay(CTodayPanel& panel, int mode) override {
        OpenCalendarAt(Tapped(panel, panel.m_appointmentPreview, m_appointmentLines), mode);
    }

    void DeleteAppointment(CTodayPanel& panel) override {
        const TappedLine line = Tapped(panel, panel.m_appointmentPreview, m_appointmentLines);
        if (line.selected && tessera::DeleteAppointment(line.oid, Ask(panel))) RefreshAppointments(TRUE);
    }
    void DeleteTask(CTodayPanel& panel) override {
        const TappedLine line = Tapped(panel, panel.m_taskPreview, m_taskLines);
        if (line.selected && tessera::DeleteTask(line.oid, Ask(panel))) RefreshTasks(TRUE);
    }
    void ToggleTaskComplete(CTodayPanel& panel) override { MarkTask(panel, Tapped(panel, panel.m_taskPreview, m_taskLines)); }

    void ShellOpen(LPCWSTR program, LPCWSTR parameters) override { tessera::ShellOpen(program, parameters); }
    void DisableTodayItem() override { tessera::DisableTodayItem(); }

private:
    // What the previews say of the store in place of "nothing pending".
    enum StoreState : int { kStoreFine, kStoreUnreadable, kStoreGone };

    // Opens the lists. A store that is there but cannot be read is said in the previews, and on stderr once, until
    // it opens or goes; a store that was there and went is said in the previews until one opens. A device that
    // never had one has nothing pending.
    bool OpenLists(CTodayPanel& panel, bool again = false) {
        const bool opened = (again ? m_lists.Reopen(panel.m_window) : m_lists.Open(panel.m_window)) != FALSE;
        const DWORD error = opened ? ERROR_SUCCESS : GetLastError();
        const bool missing = !opened && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
        if (!missing) m_storeSeen = true;
        const int state = opened ? kStoreFine : !missing ? kStoreUnreadable : m_storeSeen ? kStoreGone : kStoreFine;
        if (m_storeState.exchange(state) == state) return opened;
        if (state == kStoreUnreadable) SayStoreUnreadable(panel, error);
        else panel.ShowStoreProblem(state == kStoreGone ? IDS_STORE_GONE : 0);
        return opened;
    }

    static void SayStoreUnreadable(CTodayPanel& panel, DWORD error) {
        std::fprintf(stderr, "tessera: the appointment and task store cannot be read (error %u)\n", unsigned(error));
        panel.ShowStoreProblem(IDS_STORE_DAMAGED);
    }

    // The lists opened at once; with no volume yet (a new device), or one that cannot be read, once its file is
    // made or changed, then both filled. A volume replaced under its name while open (a new file renamed there, a
    // copy after a delete or over it in place, a folder) or gone is let go, so nothing of what went stays, and
    // opened again as at start, in one step with the letting go: no refresh finds the lists closed in between and
    // shows a moment of nothing. Both lists are filled after it, from the new one or with nothing.
    void WatchVolume(CTodayPanel& panel) {
        const auto refreshBoth = [&panel] {
            SetEvent(panel.m_appointmentRefreshEvent);
            SetEvent(panel.m_taskRefreshEvent);
        };
        m_volumeWatch.Start(
            panel.m_stopEvent,
            [this, &panel, refreshBoth] {
                const bool letGo = m_listsLetGo.exchange(false);
                const bool opened = OpenLists(panel, letGo);
                if (opened || letGo) refreshBoth();
                return opened;
            },
            [this] { m_listsLetGo = true; },
            true);
    }

    // A store that stops reading while it is shown is told as at start, and once: the lists close, so nothing of
    // what they held stays on screen, the previews say that the store cannot be read, and the volume watch opens
    // it again once its file changes. Any refresh may find it, on any thread; the first one tells it.
    void LoseStore(CTodayPanel& panel, DWORD error) {
        if (m_storeState.exchange(kStoreUnreadable) == kStoreUnreadable) return;
        m_lists.Close();
        SayStoreUnreadable(panel, error);
        // Both lists show what they hold now, nothing, whichever of them found the loss.
        SetEvent(panel.m_appointmentRefreshEvent);
        SetEvent(panel.m_taskRefreshEvent);
        m_volumeWatch.TryAgain();
    }

    // What the user sees selected in a preview, read under the element lock; the lock is let go before any
    // question is asked.
    template <typename Element>
    static TappedLine Tapped(CTodayPanel& panel, CListElement& list, const std::vector<ShownLine<Element>>& lines) {
        auto lock = panel.LockElements();
        TappedLine tapped;
        tapped.lineCount = list.ItemCount();
        if (list.SelectedItem() && list.m_selected < lines.size()) {
            tapped.selected = true;
            tapped.oid = lines[list.m_selected].oid;
            tapped.start = lines[list.m_selected].start;
        }
        return tapped;
    }

    void OpenCalendarAt(const TappedLine& line, int mode) {
        const uint64_t now = LocalNow();
        if (!tessera::OpenCalendarDay(m_lists, mode, line.selected ? &line.start : nullptr, now) && mode == 3 &&
            line.lineCount == 0)
            tessera::OpenCalendarDay(m_lists, 0, nullptr, now);
    }

    void MarkTask(CTodayPanel& panel, const TappedLine& line) {
        if (!line.selected) return;
        const BOOL warn = panel.Setting(u"Tasks_WarnMarking", 1) != 0;
        if (tessera::ToggleTaskComplete(line.oid, warn, Ask(panel))) RefreshTasks(TRUE);
    }

    // The question box of the deletions and the marking: the prompt flag is up while it shows, and the item takes
    // the Today selection back and its focus afterwards.
    static tessera::AskUser Ask(CTodayPanel& panel) {
        return [&panel](const std::u16string& text, const std::u16string& caption) {
            panel.m_modalBoxOpen = true;
            const int answer = MessageBoxW(panel.m_window, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING);
            panel.m_modalBoxOpen = false;
            if (panel.m_window) {
                SendMessage(GetParent(panel.m_window), TODAYM_TOOKSELECTION,
                            reinterpret_cast<WPARAM>(panel.m_window), 0);
                SetFocus(panel.m_window);
            }
            return answer;
        };
    }

    template <typename Element>
    static void TrimLines(CListElement& list, std::vector<ShownLine<Element>>& lines, size_t keep) {
        while (lines.size() > keep) {
            list.RemoveLastItem(true);
            lines.pop_back();
        }
    }

    // The record (and occurrence) of the selected line, read before a refill so that the selection follows it.
    template <typename Element>
    static std::optional<std::pair<CEOID, uint64_t>> SelectedRecord(const CListElement& list,
                                                                    const std::vector<ShownLine<Element>>& lines) {
        if (list.m_selected >= lines.size()) return std::nullopt;
        return std::make_pair(lines[list.m_selected].oid, lines[list.m_selected].start);
    }

    // After a refill: the selection goes to the line of the same record, or nowhere when it is gone, so that a
    // command never acts on a record the user did not pick.
    template <typename Element>
    static void FollowRecord(CListElement& list, const std::vector<ShownLine<Element>>& lines,
                             const std::optional<std::pair<CEOID, uint64_t>>& record) {
        if (!record) return;
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const ShownLine<Element>& line) {
            return line.oid == record->first && line.start == record->second;
        });
        list.SetSelectedItem(same == lines.end() ? CListElement::kNone : CListElement::Position(same - lines.begin()),
                             true);
    }

    template <typename T>
    T SkinValue(CTodayPanel& panel, const char16_t* key, T fallback) {
        T value = fallback;
        DWORD type = 0, size = sizeof value;
        if (!panel.m_skin.GetSkinValue(key, &type, &value, &size) || size != sizeof value) value = fallback;
        return value;
    }

    // A preview line's height from the skin; one no list could show is logged and the default taken.
    int LineHeight(CTodayPanel& panel, const char16_t* key) {
        const DWORD height = SkinValue<DWORD>(panel, key, kDefaultLineHeight);
        if (height >= 1 && height <= kMaxLineHeight) return int(height);
        std::fprintf(stderr, "theme.ini: %s=%u is out of range; using %u\n", plat::toUtf8(key).c_str(), unsigned(height),
                     unsigned(kDefaultLineHeight));
        return int(kDefaultLineHeight);
    }

    void SetTextLook(CTodayPanel& panel, CTextElement& text, const char16_t* prefix) {
        const plat::wstring p(prefix);
        text.SetBackgroundColor(SkinValue<DWORD>(panel, (p + u"_background_color").c_str(), 0));
        text.SetBackgroundMode(SkinValue<DWORD>(panel, (p + u"_background_mode").c_str(), 2));
        text.m_textAlignment = int(SkinValue<DWORD>(panel, (p + u"_alignment").c_str(), 3));
        text.SetFont(SkinValue<LOGFONTW>(panel, (p + u"_font").c_str(), LOGFONTW{}));
        text.SetTextColor(SkinValue<DWORD>(panel, (p + u"_font_color").c_str(), 0xFFFFFFFF));
    }

    static void SetPaddingOf(CTextElement& text, const SkinPadding& padding) {
        text.m_textPadding = {padding.left, padding.top, padding.right, padding.bottom};
    }

    CTwoLineTextElement& NewAppointmentLine(CTodayPanel& panel) {
        auto line = std::make_unique<CTwoLineTextElement>();
        const int height = LineHeight(panel, u"appointmentpreview_itemheight");
        line->AttachLine(nullptr, height);
        SetTextLook(panel, line->m_first, u"appointmentpreview_lineone");
        SetTextLook(panel, line->m_second, u"appointmentpreview_linetwo");
        const SkinPadding padding = SkinValue<SkinPadding>(panel, u"appointmentpreview_padding", SkinPadding{});
        SetPaddingOf(line->m_first, padding);
        SetPaddingOf(line->m_second, padding);
        // Each text has one row of the line: a long one ends in "..." there instead of wrapping into the other.
        for (CTextElement* text : {&line->m_first, &line->m_second})
            text->m_format = (text->m_format & ~UINT(DT_WORDBREAK)) | DT_SINGLELINE | DT_END_ELLIPSIS;
        line->m_highlightFill = SkinValue<DWORD>(panel, u"taskpreview_background_highlight_color", 0);
        line->m_highlightOrder = kLineHighlightOrder;
        panel.m_appointmentPreview.AppendItem(line.get(), true);
        m_appointmentLines.push_back({std::move(line)});
        return *m_appointmentLines.back().element;
    }

    CPreviewLineElement& NewTaskLine(CTodayPanel& panel) {
        auto line = std::make_unique<CPreviewLineElement>();
        line->SetSize(0, LineHeight(panel, u"taskpreview_itemheight"), false);
        SetTextLook(panel, *line, u"taskpreview_lineone");
        line->m_format |= 0x28020;
        SetPaddingOf(*line, SkinValue<SkinPadding>(panel, u"taskpreview_padding", SkinPadding{}));
        line->m_highlightFill = SkinValue<DWORD>(panel, u"taskpreview_background_highlight_color", 0);
        line->m_highlightOrder = kLineHighlightOrder;
        panel.m_taskPreview.AppendItem(line.get(), true);
        m_taskLines.push_back({std::move(line)});
        return *m_taskLines.back().element;
    }

    // Under the element lock.
    void DrawAppointmentPreview(CTodayPanel& panel, const std::vector<tessera::AppointmentLine>& lines) {
        const DWORD nowColor = SkinValue<DWORD>(panel, u"appointmentpreview_background_now_color", 0);
        const auto selected = SelectedRecord(panel.m_appointmentPreview, m_appointmentLines);
        size_t filled = 0;
        for (const tessera::AppointmentLine& data : lines) {
            if (filled == tessera::kMaxPreviewLines) break;
            CTwoLineTextElement& line =
                filled < m_appointmentLines.size() ? *m_appointmentLines[filled].element : NewAppointmentLine(panel);
            m_appointmentLines[filled].oid = data.oid;
            m_appointmentLines[filled].start = data.start;
            ++filled;
            line.m_first.SetText(data.lineOne.c_str(), true);
            line.m_second.SetText(data.lineTwo.c_str(), true);
            if (data.background == LineBackground::Now) {
                line.SetBackgroundColor(nowColor);
                line.SetBackgroundMode(BACKGROUND_COLOR);
            } else {
                line.SetBackgroundMode(BACKGROUND_NONE);
            }
            line.Invalidate();
        }
        TrimLines(panel.m_appointmentPreview, m_appointmentLines, filled);
        FollowRecord(panel.m_appointmentPreview, m_appointmentLines, selected);
        panel.m_emptyAppointmentText.SetVisible(filled == 0);
        panel.m_appointmentPreview.LayoutItems(true);
    }

    void DrawTaskPreview(CTodayPanel& panel, const std::vector<tessera::TaskLine>& lines) {
        const DWORD nowColor = SkinValue<DWORD>(panel, u"taskpreview_background_now_color", 0);
        const DWORD overdueColor = SkinValue<DWORD>(panel, u"taskpreview_background_overdue_color", 0);
        const auto selected = SelectedRecord(panel.m_taskPreview, m_taskLines);
        size_t filled = 0;
        for (const tessera::TaskLine& data : lines) {
            if (filled == tessera::kMaxPreviewLines) break;
            CPreviewLineElement& line = filled < m_taskLines.size() ? *m_taskLines[filled].element : NewTaskLine(panel);
            m_taskLines[filled].oid = data.oid;
            ++filled;
            if (data.completionKnown) {
                const char16_t* font = data.completed ? u"taskpreview_lineone_completed_font" : u"taskpreview_lineone_font";
                const char16_t* color =
                    data.completed ? u"taskpreview_lineone_completed_font_color" : u"taskpreview_lineone_font_color";
                line.SetFont(SkinValue<LOGFONTW>(panel, font, LOGFONTW{}));
                line.SetTextColor(SkinValue<DWORD>(panel, color, 0xFFFFFFFF));
            }
            line.SetText(data.text.c_str(), true);
            if (data.background == LineBackground::None) {
                line.SetBackgroundMode(BACKGROUND_NONE);
            } else {
                line.SetBackgroundColor(data.background == LineBackground::Now ? nowColor : overdueColor);
                line.SetBackgroundMode(BACKGROUND_COLOR);
            }
            line.Invalidate();
        }
        TrimLines(panel.m_taskPreview, m_taskLines, filled);
        FollowRecord(panel.m_taskPreview, m_taskLines, selected);
        panel.m_emptyTaskText.SetVisible(filled == 0);
        panel.m_taskPreview.LayoutItems(true);
    }

    tessera::PimSettings Settings() const {
        tessera::PimSettings settings;
        settings.appointmentsShowDays = m_panel->Setting(u"Appointments_ShowDays", 21);
        settings.tasksShowDays = m_panel->Setting(u"Tasks_ShowDays", 21);
        settings.tasksShowCompleted = m_panel->Setting(u"Tasks_ShowCompleted", 0);
        settings.tasksShowOverdue = m_panel->Setting(u"Tasks_ShowOverdue", 1);
        return settings;
    }

    // The status values, from the watcher threads and once from the panel's start.
    void ShowClock(const tessera::ClockTexts& texts) override {
        auto lock = m_panel->LockElements();
        m_panel->m_timeTime.SetText(texts.time.c_str(), true);
        m_panel->m_timeAmPm.SetText(texts.ampm.c_str(), true);
        m_panel->m_timeDate.SetText(texts.date.c_str(), true);
    }
    void ShowAlarm(bool set) override {
        auto lock = m_panel->LockElements();
        if (m_panel->m_timeAlarm.m_visible == set) return;
        m_panel->m_timeAlarm.SetVisible(set);
        m_panel->m_timeAlarm.Invalidate();
    }
    void ShowMessageCounts(const tessera::MessageCounts& counts) override {
        auto lock = m_panel->LockElements();
        ShowIconLit(m_panel->m_email, counts.emailText, counts.emailLit);
        ShowIconLit(m_panel->m_sms, counts.smsText, counts.smsLit);
        ShowIconLit(m_panel->m_misscall, counts.missedText, counts.missedLit);
    }
    void ShowBattery(const tessera::BarState& bar) override {
        auto lock = m_panel->LockElements();
        ShowBar(m_panel->m_batteryBar, bar);
    }
    void ShowProgramMemory(const tessera::BarState& bar) override {
        auto lock = m_panel->LockElements();
        ShowBar(m_panel->m_memoryBar, bar);
    }
    void ShowStorage(const tessera::BarState& programs, const tessera::BarState& storageCard) override {
        auto lock = m_panel->LockElements();
        ShowBar(m_panel->m_programsBar, programs);
        ShowBar(m_panel->m_sdBar, storageCard);
    }

    // The element lock is taken first, as the panel does: the lists' lock and the stores' come after it.
    void AsOneChange(const std::function<void()>& work) override {
        auto lock = m_panel->LockElements();
        work();
    }
    void RefreshAppointments(BOOL reload) override {
        const tessera::AppointmentIconState icon = m_lists.RefreshAppointments(reload, Settings(), LocalNow());
        if (icon.storeError != ERROR_SUCCESS) LoseStore(*m_panel, icon.storeError);
        std::vector<tessera::AppointmentLine> lines;
        {
            auto listLock = m_lists.Lock();
            lines = m_lists.AppointmentLines();
        }
        auto lock = m_panel->LockElements();
        CIconTextElement& element = m_panel->m_appointment;
        element.SetBackgroundColor(icon.tint);
        element.SetBackgroundMode(icon.backgroundMode);
        element.m_image.SetAlpha(icon.childAlpha);
        element.m_text.SetAlpha(icon.childAlpha);
        element.m_text.SetText(icon.text.c_str(), true);
        element.Invalidate();
        DrawAppointmentPreview(*m_panel, lines);
    }
    void RefreshTasks(BOOL reload) override {
        const tessera::TaskIconState icon = m_lists.RefreshTasks(reload, Settings(), UtcNow(), LocalNow());
        if (icon.storeError != ERROR_SUCCESS) LoseStore(*m_panel, icon.storeError);
        std::vector<tessera::TaskLine> lines;
        {
            auto listLock = m_lists.Lock();
            lines = m_lists.TaskLines();
        }
        auto lock = m_panel->LockElements();
        ShowIconLit(m_panel->m_task, icon.text, icon.childAlpha == 255);
        DrawTaskPreview(*m_panel, lines);
    }

    CTodayPanel* m_panel = nullptr;
    tessera::CPimLists m_lists;
    std::unique_ptr<tessera::CStatusWatchers> m_watchers;
    tessera::CVolumeWatch m_volumeWatch;
    // What was last found of the store: set by whichever thread opens the lists (Init's, then the volume
    // watch's) or finds the store lost (a refresh's); the one that changes it tells the change.
    std::atomic<int> m_storeState{kStoreFine};
    // Whether a store was ever found (opened, or there and unreadable): one missing after that went.
    std::atomic<bool> m_storeSeen{false};
    // The volume watch let go of the store: its next try closes the lists and opens them again.
    std::atomic<bool> m_listsLetGo{false};
    // The preview lines in list order, under the element lock; this provider owns them and takes each out of its
    // list before deleting it.
    std::vector<ShownLine<CTwoLineTextElement>> m_appointmentLines;
    std::vector<ShownLine<CPreviewLineElement>> m_taskLines;
};

}  // namespace

std::unique_ptr<ITodayPanelData> CreateTodayPanelData() { return std::make_unique<CPimPanelData>(); }
