// The schedule wizard's four pages: the kind of task, the recurrent timing, the one-time date and time, and the
// confirmation countdown with what happens after the task ran.
#include "ScheduleWizard.h"
#include "TextIds.h"

#include "ResourceText.h"
#include "Scaling.h"
#include "Theme.h"

#include "plat/Controls.h"

namespace {

constexpr UINT kUnitTexts[] = {IDS_MINUTES, IDS_HOURS, IDS_DAYS};
// The order matters: OnEventChanged turns the position in the list into an occurrence by adding
// OCCURS_AT_START, and kFirstEventWithMinutes counts positions here too.
constexpr UINT kEventTexts[] = {IDS_ON_APP_STARTUP, IDS_WHEN_NO_DOWNLOADING, IDS_WHEN_LOW_SPEED, IDS_WHEN_NO_TRANSFER,
                                IDS_WHEN_DONE};
constexpr int kEverySuggested = 5;
constexpr LPCTSTR kTimeFormat = u"HH:mm";
constexpr int kMaxCount = 32767;
// Events from "When Low Speed" on last for some minutes.
constexpr int kFirstEventWithMinutes = 2;
// Between the count's arrows and the unit combo, in pixels at 96 dots per inch.
constexpr int kUnitGapAt96 = 3;

void setFont(CWnd* page, CFont& font, std::initializer_list<int> ids) {
    for (int id : ids)
        ::SendDlgItemMessage(page->m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), TRUE);
}

// Appends to what the combo already holds, so a list that is filled again has to be emptied first,
// as FillAfterExecution does.
void fillCombo(CWnd* page, int id, const UINT* texts, int count) {
    for (int i = 0; i < count; ++i) {
        const CString text = ResourceText(texts[i]);
        ::SendDlgItemMessage(page->m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LPCTSTR(text)));
    }
}

void showControls(CWnd* page, std::initializer_list<int> ids, int show) {
    for (int id : ids) ::ShowWindow(::GetDlgItem(page->m_hWnd, id), show);
}

void setSpinRange(CWnd* page, int id, int low, int high) {
    ::SendDlgItemMessage(page->m_hWnd, id, UDM_SETRANGE32, low, high);
}

// The control takes its row from past afterId up to the right edge of edgeId.
void fillRowBetween(HWND page, int afterId, int id, int edgeId) {
    const RECT after = DlgControlRect(page, afterId), edge = DlgControlRect(page, edgeId),
               own = DlgControlRect(page, id);
    // At 96 dots per inch, a left neighbour ending at 100 and an edge at 220 give a left of 103
    // and a width of 117. Top and height stay the control's own.
    const int left = after.right + ScaleX(kUnitGapAt96);
    ::MoveWindow(::GetDlgItem(page, id), left, own.top, edge.right - left, own.bottom - own.top, TRUE);
}

}  // namespace

// ---- kind of task

BEGIN_MESSAGE_MAP(CScheduleOccurence, CPropertyPage)
    ON_BN_CLICKED(IDC_ONE_TIME_TASK, &CScheduleOccurence::OnOneTime)
    ON_BN_CLICKED(IDC_RECURRENT_TASK, &CScheduleOccurence::OnRecurrent)
END_MESSAGE_MAP()

CScheduleOccurence::CScheduleOccurence(ScheduleTiming* task) : CPropertyPage(IDD_SCHEDULE_OCCURENCE), m_task(task) {}

BOOL CScheduleOccurence::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    setFont(this, g_Theme.fontBold, {IDC_TASK_TYPE_LABEL, IDC_ONE_TIME_TASK, IDC_RECURRENT_TASK});
    // Any occurrence other than OCCURS_ONCE counts as recurrent. The member is set here because
    // CheckRadioButton does not run the click handlers.
    m_oneTime = m_task->dwOccurrence == OCCURS_ONCE;
    ::CheckRadioButton(m_hWnd, IDC_ONE_TIME_TASK, IDC_RECURRENT_TASK, m_oneTime ? IDC_ONE_TIME_TASK : IDC_RECURRENT_TASK);
    return TRUE;
}

// ---- recurrent timing

BEGIN_MESSAGE_MAP(CScheduleTimeR, CPropertyPage)
    ON_BN_CLICKED(IDC_RUN_DAY, &CScheduleTimeR::OnDay)
    ON_BN_CLICKED(IDC_RUN_EVERY, &CScheduleTimeR::OnEvery)
    ON_BN_CLICKED(IDC_RUN_ON_EVENT, &CScheduleTimeR::OnOnEvent)
    ON_CBN_SELCHANGE(IDC_EVENT, &CScheduleTimeR::OnEventChanged)
    ON_CBN_SELCHANGE(IDC_WEEKDAY, &CScheduleTimeR::OnChanged)
    ON_CBN_SELCHANGE(IDC_EVERY_UNIT, &CScheduleTimeR::OnChanged)
    ON_EN_CHANGE(IDC_EVERY_COUNT, &CScheduleTimeR::OnChanged)
    ON_EN_CHANGE(IDC_EVENT_MINUTES, &CScheduleTimeR::OnChanged)
    ON_NOTIFY(DTN_DATETIMECHANGE, IDC_TASK_TIME, &CScheduleTimeR::OnTimeChanged)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CScheduleTimeR::CScheduleTimeR(ScheduleTiming*, CScheduleWizard* wizard)
    : CPropertyPage(IDD_SCHEDULE_TIME_R), m_wizard(wizard) {}

BOOL CScheduleTimeR::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    setFont(this, g_Theme.fontBold,
            {IDC_TIME_LABEL, IDC_HOW_TO_RUN_LABEL, IDC_RUN_DAY, IDC_RUN_EVERY, IDC_RUN_ON_EVENT, IDC_FOR_LABEL,
             IDC_MINUTES_LABEL});
    setFont(this, g_Theme.fontNormal, {IDC_WEEKDAY, IDC_EVERY_UNIT, IDC_EVENT, IDC_TASK_TIME});
    UINT weekdays[7];
    // Relies on the seven weekday text ids being consecutive from IDS_SUNDAY, so index 0 is Sunday
    // and index 6 is IDS_SUNDAY + 6.
    for (int i = 0; i < 7; ++i) weekdays[i] = IDS_SUNDAY + i;
    fillCombo(this, IDC_WEEKDAY, weekdays, 7);
    fillCombo(this, IDC_EVERY_UNIT, kUnitTexts, 3);
    fillCombo(this, IDC_EVENT, kEventTexts, 5);
    ::SendDlgItemMessage(m_hWnd, IDC_TASK_TIME, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(kTimeFormat));
    setSpinRange(this, IDC_EVERY_SPIN, 1, kMaxCount);
    // No kind is chosen yet, so all detail fields stay hidden until one of the radio buttons is
    // clicked.
    showDetails({});
    m_weekday = 0;
    m_count = 0;
    m_minutes = 0;
    UpdateData(FALSE);
    // Cleared last, so that nothing done while setting up the page counts as a change.
    m_changed = FALSE;
    return TRUE;
}

void CScheduleTimeR::DoDataExchange(CDataExchange* pDX) {
    DDX_CBIndex(pDX, IDC_WEEKDAY, m_weekday);
    // Only the chosen kind's fields are read, so a hidden field cannot hold the page up.
    if (!pDX->m_bSaveAndValidate || m_every) {
        DDX_Text(pDX, IDC_EVERY_COUNT, m_count);
        // The count is still 0 when OnInitDialog first writes the fields, which is below the
        // minimum; the range therefore applies only once "every" is the chosen kind, and OnEvery
        // has put a valid count in by then.
        if (m_every) DDV_MinMaxInt(pDX, m_count, 1, kMaxCount);
    }
    // Position 2, "When Low Speed", gives OCCURS_AT_START + 2 and has its minutes read; at
    // position 1 the difference is below the limit and m_minutes keeps its value.
    if (!pDX->m_bSaveAndValidate || (m_onEvent && m_eventOccurrence - OCCURS_AT_START >= kFirstEventWithMinutes))
        DDX_Text(pDX, IDC_EVENT_MINUTES, m_minutes);
}

// Hides the details of every kind before showing the given ones, so a caller names only its own
// controls and need not know which kind was chosen before.
void CScheduleTimeR::showDetails(std::initializer_list<int> ids) {
    showControls(this,
                 {IDC_WEEKDAY, IDC_EVENT, IDC_EVERY_COUNT, IDC_EVERY_UNIT, IDC_EVERY_SPIN, IDC_FOR_LABEL,
                  IDC_EVENT_MINUTES, IDC_MINUTES_LABEL},
                 SW_HIDE);
    showControls(this, ids, SW_SHOW);
}

// The click handlers call this last, so the wizard is told when the kind flags and the visible
// fields are already set. A page without a wizard just records the change.
void CScheduleTimeR::kindChosen() {
    m_changed = TRUE;
    if (m_wizard) m_wizard->KindChosen();
}

void CScheduleTimeR::OnDay() {
    // Exactly one of the three flags is set after a click; DoDataExchange decides by them which
    // fields to read, so each handler has to write all three.
    m_day = 1, m_every = 0, m_onEvent = 0;
    showDetails({IDC_WEEKDAY});
    // A weekday already selected is kept when the user comes back to this kind; Sunday is filled
    // in only if CB_GETCURSEL reports no selection, which is negative.
    if (::SendDlgItemMessage(m_hWnd, IDC_WEEKDAY, CB_GETCURSEL, 0, 0) < 0)
        ::SendDlgItemMessage(m_hWnd, IDC_WEEKDAY, CB_SETCURSEL, 0, 0);
    kindChosen();
}

void CScheduleTimeR::OnEvery() {
    m_day = 0, m_every = 1, m_onEvent = 0;
    showDetails({IDC_EVERY_COUNT, IDC_EVERY_SPIN, IDC_EVERY_UNIT});
    // Each click starts again from 5 minutes, replacing an earlier count and unit. Member and edit
    // field are set together, as no UpdateData runs here.
    m_count = kEverySuggested;
    ::SetDlgItemInt(m_hWnd, IDC_EVERY_COUNT, m_count, TRUE);
    ::SendDlgItemMessage(m_hWnd, IDC_EVERY_UNIT, CB_SETCURSEL, 0, 0);
    kindChosen();
}

void CScheduleTimeR::OnOnEvent() {
    m_day = 0, m_every = 0, m_onEvent = 1;
    showDetails({IDC_EVENT});
    ::SendDlgItemMessage(m_hWnd, IDC_EVENT, CB_SETCURSEL, 0, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the handler is called directly; without it the
    // occurrence would not be set for the preselected first event.
    OnEventChanged();
    kindChosen();
}

void CScheduleTimeR::OnEventChanged() {
    const int index = static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_EVENT, CB_GETCURSEL, 0, 0));
    showControls(this, {IDC_FOR_LABEL, IDC_EVENT_MINUTES, IDC_MINUTES_LABEL},
                 index >= kFirstEventWithMinutes ? SW_SHOW : SW_HIDE);
    // The third entry, index 2, becomes OCCURS_AT_START + 2, so the occurrence constants must
    // follow the order of kEventTexts without gaps.
    m_eventOccurrence = index + OCCURS_AT_START;
    m_changed = TRUE;
}

void CScheduleTimeR::OnTimeChanged(NMHDR*, LRESULT* result) {
    m_changed = TRUE;
    *result = 0;
}

void CScheduleTimeR::OnSize(UINT, int, int) {
    Default();
    PlaceDlgControlRightOf(m_hWnd, IDC_TIME_LABEL, IDC_TASK_TIME, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_RUN_ON_EVENT, IDC_EVENT, FALSE);
    // The weekday combo has to be in place before fillRowBetween below takes its right edge as the
    // limit for the unit combo.
    PlaceDlgControlRightOf(m_hWnd, IDC_RUN_DAY, IDC_WEEKDAY, FALSE);
    AlignDlgControls(m_hWnd, 0, IDC_RUN_DAY, {IDC_RUN_EVERY});
    // "Minutes" needs the width the other combos have left of their right edge.
    fillRowBetween(m_hWnd, IDC_EVERY_SPIN, IDC_EVERY_UNIT, IDC_WEEKDAY);
}

// ---- one-time date and time

BEGIN_MESSAGE_MAP(CScheduleTimeST, CPropertyPage)
    ON_NOTIFY(DTN_DATETIMECHANGE, IDC_TASK_TIME, &CScheduleTimeST::OnTimeChanged)
    ON_NOTIFY(DTN_DATETIMECHANGE, IDC_TASK_DATE, &CScheduleTimeST::OnTimeChanged)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CScheduleTimeST::CScheduleTimeST(ScheduleTiming* task) : CPropertyPage(IDD_SCHEDULE_TIME_ST), m_task(task) {}

BOOL CScheduleTimeST::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    setFont(this, g_Theme.fontBold, {IDC_START_AT_LABEL, IDC_TASK_TIME, IDC_TASK_DATE});
    ::SendDlgItemMessage(m_hWnd, IDC_TASK_TIME, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(kTimeFormat));
    // For a task with no time set, the pickers keep the current date and time they start with.
    if (m_task->nextRun != kUnsetTime) {
        // Low half first: a nextRun of 0x0000000100000002 gives a low part of 2 and a high part of
        // 1. No time zone is applied, so the pickers show the hour as stored.
        const FILETIME fileTime{DWORD(m_task->nextRun), DWORD(m_task->nextRun >> 32)};
        SYSTEMTIME time{};
        if (::FileTimeToSystemTime(&fileTime, &time)) {
            // Both pickers get the whole date and time, though each displays only its part.
            for (int id : {IDC_TASK_TIME, IDC_TASK_DATE})
                ::SendDlgItemMessage(m_hWnd, id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
        }
    }
    m_changed = FALSE;
    return TRUE;
}

void CScheduleTimeST::OnTimeChanged(NMHDR*, LRESULT* result) {
    m_changed = TRUE;
    *result = 0;
}

void CScheduleTimeST::OnSize(UINT, int, int) {
    Default();
    PlaceDlgControlRightOf(m_hWnd, IDC_START_AT_LABEL, IDC_TASK_TIME, FALSE);
    StretchDlgControls(m_hWnd, {IDC_TASK_DATE});
}

// ---- confirmation and after execution

BEGIN_MESSAGE_MAP(CScheduleConfirmation, CPropertyPage)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CScheduleConfirmation::CScheduleConfirmation(ScheduleTiming* task)
    : CPropertyPage(IDD_SCHEDULE_CONFIRMATION), m_task(task) {}

BOOL CScheduleConfirmation::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    setFont(this, g_Theme.fontBold, {IDC_CONFIRM_LABEL, IDC_SECONDS_LABEL, IDC_AFTER_EXECUTION_LABEL});
    setFont(this, g_Theme.fontNormal, {IDC_CONFIRM_SECONDS, IDC_AFTER_EXECUTION});
    setSpinRange(this, IDC_CONFIRM_SPIN, 0, kMaxCount);
    // Must be set before FillAfterExecution, whose UpdateData writes the seconds field as well as
    // the combo.
    m_seconds = m_task->dwCountdown;
    FillAfterExecution(FALSE);
    return TRUE;
}

void CScheduleConfirmation::DoDataExchange(CDataExchange* pDX) {
    DDX_CBIndex(pDX, IDC_AFTER_EXECUTION, m_afterExecution);
    DDX_Text(pDX, IDC_CONFIRM_SECONDS, m_seconds);
}

// The two lists give the same index different meanings: 1 is Delete for a one-time task but
// Disable for a recurrent one. Whoever reads m_afterExecution has to look at m_oneTimeList too.
void CScheduleConfirmation::FillAfterExecution(BOOL oneTime) {
    m_oneTimeList = oneTime;
    ::SendDlgItemMessage(m_hWnd, IDC_AFTER_EXECUTION, CB_RESETCONTENT, 0, 0);
    if (oneTime) {
        const UINT texts[] = {IDS_KEEP, IDS_DELETE};
        fillCombo(this, IDC_AFTER_EXECUTION, texts, 2);
    } else {
        const UINT texts[] = {IDS_KEEP, IDS_DISABLE, IDS_DELETE};
        fillCombo(this, IDC_AFTER_EXECUTION, texts, 3);
    }
    // Deletion wins if both flags are set. A one-time task has no Disable entry, so with only
    // TASK_INACTIVE_AFTER_RUN set it falls through to Keep, index 0.
    if (m_task->dwFlags & TASK_DELETE_AFTER_RUN) m_afterExecution = oneTime ? 1 : 2;
    else if ((m_task->dwFlags & TASK_INACTIVE_AFTER_RUN) && !oneTime) m_afterExecution = 1;
    else m_afterExecution = 0;
    // Also rewrites the seconds from m_seconds, so a number typed but not yet read into the member
    // is replaced.
    UpdateData(FALSE);
}

void CScheduleConfirmation::OnSize(UINT, int, int) {
    Default();
    PlaceDlgControlRightOf(m_hWnd, IDC_AFTER_EXECUTION_LABEL, IDC_AFTER_EXECUTION, FALSE);
}
