// The panel's data provider: the status watchers put their values into the panel's elements, the appointment and
// task lists become preview lines and icon states, and the selection and the context menu act on the records.
// Lock order: the element lock, then the lists' lock. The actions read the selection under the element lock before
// they take the lists' lock, and the refreshes copy the lines out of the lists before they take the element lock.
#include "tessera/PimActions.h"
#include "tessera/StatusWatchers.h"
#include "tessera/TodayPanel.h"

#include "plat/Time.h"

#include <memory>
#include <vector>

namespace {

using tessera::LineBackground;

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

class CPimPanelData final : public ITodayPanelData, public tessera::IStatusSink {
public:
    void StartWorkers(CTodayPanel& panel) override {
        m_panel = &panel;
        m_watchers = std::make_unique<tessera::CStatusWatchers>(*this, panel.m_appointmentRefreshEvent,
                                                                panel.m_taskRefreshEvent);
        m_watchers->Start();
    }
    void StopWorkers(CTodayPanel&) override {
        if (m_watchers) m_watchers->Stop();
    }

    void OpenDatabases(CTodayPanel& panel) override { m_lists.Open(panel.m_window); }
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

    void LaunchForSelection(CTodayPanel& panel) override {
        CSkinElement* selected = nullptr;
        {
            auto lock = panel.LockElements();
            selected = panel.m_selected;
        }
        if (selected == &panel.m_appointmentPreview) {
            const DWORD tap = panel.Setting(u"Appointments_PreviewTap", 1);
            if (tap == 0) return panel.ShowAppointmentPreview(false);
            if (tap != 1) return;
            OpenCalendarDay(panel, 3);
            return;
        }
        if (selected == &panel.m_taskPreview) {
            const DWORD tap = panel.Setting(u"Tasks_PreviewTap", 2);
            if (tap == 0) return panel.ShowTaskPreview(false);
            if (tap == 1) return tessera::OpenTasksView();
            if (tap == 2) {
                if (SelectedPosition(panel, panel.m_taskPreview) == CListElement::kNone &&
                    LineCount(panel, panel.m_taskPreview) == 0)
                    return tessera::OpenTasksView();
                ToggleTaskComplete(panel);
            }
            return;
        }
        if (selected == &panel.m_appointment) {
            const DWORD tap = panel.Setting(u"Appointments_IconTap", 6);
            if (tap >= 3 && tap <= 6 && !panel.m_appointmentPreviewShownAtPress) return panel.ShowAppointmentPreview(true);
            if (tap == 6) return panel.ShowAppointmentPreview(false);
            if (tap <= 5) OpenCalendarDay(panel, int(tap % 3));
            return;
        }
        if (selected == &panel.m_task) {
            const DWORD tap = panel.Setting(u"Tasks_IconTap", 2);
            if ((tap == 1 || tap == 2) && !panel.m_taskPreviewShownAtPress) return panel.ShowTaskPreview(true);
            if (tap == 2) return panel.ShowTaskPreview(false);
            return tessera::OpenTaskList();
        }
        if (selected == &panel.m_timeHolder) return tessera::OpenClock();
        if (selected == &panel.m_email) return tessera::OpenMail();
        if (selected == &panel.m_sms)
            return m_watchers ? tessera::OpenMessaging(m_watchers->SmsCount(), m_watchers->MmsCount())
                              : tessera::OpenMessaging(0, 0);
        if (selected == &panel.m_misscall) return tessera::OpenCallLog();
    }

    void OpenCalendarDay(CTodayPanel& panel, int mode) override {
        uint64_t start = 0;
        bool haveLine = false;
        const size_t at = SelectedPosition(panel, panel.m_appointmentPreview);
        {
            auto listLock = m_lists.Lock();
            if (at < m_lists.AppointmentLines().size()) {
                start = m_lists.AppointmentLines()[at].start;
                haveLine = true;
            }
        }
        const uint64_t now = LocalNow();
        if (!tessera::OpenCalendarDay(m_lists, mode, haveLine ? &start : nullptr, now) && mode == 3 &&
            LineCount(panel, panel.m_appointmentPreview) == 0)
            tessera::OpenCalendarDay(m_lists, 0, nullptr, now);
    }

    void DeleteAppointment(CTodayPanel& panel) override {
        BOOL deleted = FALSE;
        const size_t at = SelectedPosition(panel, panel.m_appointmentPreview);
        {
            auto listLock = m_lists.Lock();
            const auto& lines = m_lists.AppointmentLines();
            if (at < lines.size() && lines[at].record) deleted = tessera::DeleteAppointment(*lines[at].record, Ask(panel));
        }
        if (deleted) RefreshAppointments(TRUE);
    }
    void DeleteTask(CTodayPanel& panel) override {
        BOOL deleted = FALSE;
        const size_t at = SelectedPosition(panel, panel.m_taskPreview);
        {
            auto listLock = m_lists.Lock();
            const auto& lines = m_lists.TaskLines();
            if (at < lines.size() && lines[at].record) deleted = tessera::DeleteTask(*lines[at].record, Ask(panel));
        }
        if (deleted) RefreshTasks(TRUE);
    }
    void ToggleTaskComplete(CTodayPanel& panel) override {
        BOOL changed = FALSE;
        const BOOL warn = panel.Setting(u"Tasks_WarnMarking", 1) != 0;
        const size_t at = SelectedPosition(panel, panel.m_taskPreview);
        {
            auto listLock = m_lists.Lock();
            const auto& lines = m_lists.TaskLines();
            if (at < lines.size() && lines[at].record)
                changed = tessera::ToggleTaskComplete(*lines[at].record, warn, Ask(panel));
        }
        if (changed) RefreshTasks(TRUE);
    }

    void ShellOpen(LPCWSTR program, LPCWSTR parameters) override { tessera::ShellOpen(program, parameters); }
    void DisableTodayItem() override { tessera::DisableTodayItem(); }

private:
    // Both read the list under the element lock, before any action takes the lists' lock.
    static size_t SelectedPosition(CTodayPanel& panel, CListElement& list) {
        auto lock = panel.LockElements();
        return list.SelectedItem() ? list.m_selected : CListElement::kNone;
    }
    static size_t LineCount(CTodayPanel& panel, CListElement& list) {
        auto lock = panel.LockElements();
        return list.ItemCount();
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

    template <typename Line>
    static void TrimLines(CListElement& list, std::vector<std::unique_ptr<Line>>& lines, size_t keep) {
        while (lines.size() > keep) {
            list.RemoveLastItem(true);
            lines.pop_back();
        }
    }

    template <typename T>
    T SkinValue(CTodayPanel& panel, const char16_t* key, T fallback) {
        T value = fallback;
        DWORD type = 0, size = sizeof value;
        if (!panel.m_skin.GetSkinValue(key, &type, &value, &size) || size != sizeof value) value = fallback;
        return value;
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
        const int height = int(SkinValue<DWORD>(panel, u"appointmentpreview_itemheight", 25));
        line->AttachLine(nullptr, height);
        SetTextLook(panel, line->m_first, u"appointmentpreview_lineone");
        SetTextLook(panel, line->m_second, u"appointmentpreview_linetwo");
        const SkinPadding padding = SkinValue<SkinPadding>(panel, u"appointmentpreview_padding", SkinPadding{});
        SetPaddingOf(line->m_first, padding);
        SetPaddingOf(line->m_second, padding);
        line->m_highlightFill = SkinValue<DWORD>(panel, u"taskpreview_background_highlight_color", 0);
        panel.m_appointmentPreview.AppendItem(line.get(), true);
        m_appointmentLines.push_back(std::move(line));
        return *m_appointmentLines.back();
    }

    CPreviewLineElement& NewTaskLine(CTodayPanel& panel) {
        auto line = std::make_unique<CPreviewLineElement>();
        line->SetSize(0, int(SkinValue<DWORD>(panel, u"taskpreview_itemheight", 25)), false);
        SetTextLook(panel, *line, u"taskpreview_lineone");
        line->m_format |= 0x28020;
        SetPaddingOf(*line, SkinValue<SkinPadding>(panel, u"taskpreview_padding", SkinPadding{}));
        line->m_highlightFill = SkinValue<DWORD>(panel, u"taskpreview_background_highlight_color", 0);
        panel.m_taskPreview.AppendItem(line.get(), true);
        m_taskLines.push_back(std::move(line));
        return *m_taskLines.back();
    }

    // Under the element lock.
    void DrawAppointmentPreview(CTodayPanel& panel, const std::vector<tessera::AppointmentLine>& lines) {
        const DWORD nowColor = SkinValue<DWORD>(panel, u"appointmentpreview_background_now_color", 0);
        size_t filled = 0;
        for (const tessera::AppointmentLine& data : lines) {
            if (filled == tessera::kMaxPreviewLines) break;
            CTwoLineTextElement& line =
                filled < m_appointmentLines.size() ? *m_appointmentLines[filled] : NewAppointmentLine(panel);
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
        panel.m_emptyAppointmentText.SetVisible(filled == 0);
        panel.m_appointmentPreview.LayoutItems(true);
    }

    void DrawTaskPreview(CTodayPanel& panel, const std::vector<tessera::TaskLine>& lines) {
        const DWORD nowColor = SkinValue<DWORD>(panel, u"taskpreview_background_now_color", 0);
        const DWORD overdueColor = SkinValue<DWORD>(panel, u"taskpreview_background_overdue_color", 0);
        size_t filled = 0;
        for (const tessera::TaskLine& data : lines) {
            if (filled == tessera::kMaxPreviewLines) break;
            CPreviewLineElement& line = filled < m_taskLines.size() ? *m_taskLines[filled] : NewTaskLine(panel);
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

    void RefreshAppointments(BOOL reload) override {
        const tessera::AppointmentIconState icon = m_lists.RefreshAppointments(reload, Settings(), LocalNow());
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
    // The preview lines in list order; this provider owns them and takes each out of its list before deleting it.
    tessera::CPimLists m_lists;
    std::unique_ptr<tessera::CStatusWatchers> m_watchers;
    std::vector<std::unique_ptr<CTwoLineTextElement>> m_appointmentLines;
    std::vector<std::unique_ptr<CPreviewLineElement>> m_taskLines;
};

}  // namespace

std::unique_ptr<ITodayPanelData> CreateTodayPanelData() { return std::make_unique<CPimPanelData>(); }
