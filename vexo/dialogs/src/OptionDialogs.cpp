// The Speed (connection type), Mirror, History, Miscellaneous and Site Manager option dialogs.
#include "OptionDialogs.h"
#include "TextIds.h"

#include "ConnectionSpeedName.h"
#include "DialogSoftKeys.h"
#include "DlgItemText.h"
#include "History.h"
#include "ResourceText.h"
#include "Settings.h"
#include "Sites.h"
#include "Scaling.h"
#include "Theme.h"
#include "ValueWithUnit.h"

#include "plat/Controls.h"
#include "plat/controls/UpDown.h"
#include "plat/Errors.h"
#include "plat/Gui.h"
#include "plat/LastError.h"
#include "plat/Shell.h"
#include "plat/Strings.h"

#include <algorithm>

namespace {

// Edits groups of program settings, one modal dialog per group. Each OnInitDialog loads the
// controls from g_Settings, and in the dialogs with dependent fields showDependents hides those
// whose switch is off. Numbers are read through shared helpers that report a bad value and return
// the focus to its field, so OnOK can stop before it writes. A few choices do not wait for OK: the
// connection speed, the usage and the suggested mirror template take effect when clicked, as does
// deleting passwords.
constexpr int kMaxCount = 32767;
// Stored in place of a number when a limit is switched off. It is also the largest value a DWORD
// setting can hold.
constexpr DWORD kNoLimit = 0xFFFFFFFF;
// Milliseconds in a minute. The auto-save interval is stored in milliseconds, so the largest whole
// number of minutes is 4294967295 / 60000 = 71582.
constexpr DWORD kMinutes = 60000;
constexpr long long kFewestAutoSaveMinutes = 3;
// The most minutes whose milliseconds still fit the setting.
constexpr long long kMostAutoSaveMinutes = kNoLimit / kMinutes;
// The index of the Max usage, the last profile and the one without a speed limit.
constexpr int kMaxUsage = 2;
constexpr long long kMaxConnectionsPerServer = 20;
// In bytes, 100 KB; a smaller size entered in the Mirror dialog is raised to this.
constexpr DWORD kSmallestMirrorFileSize = 102400;
// Only fills the field while no limit is stored; it is saved only if the user switches the limit
// on.
constexpr DWORD kShownMirrorCount = 10;
// Shown when the stored interval is 0.
constexpr DWORD kDefaultMirrorMinutes = 60;

// The controls use the theme's font without owning it, so the theme has to outlive the dialogs.
void setFont(HWND dialog, CFont& font, std::initializer_list<int> ids) {
    for (int id : ids) ::SendDlgItemMessage(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), 0);
}

bool checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void check(HWND dialog, int id, bool on) { ::CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
// Hidden fields keep their text, so switching an option off and on again brings the number back.
void show(HWND dialog, std::initializer_list<int> ids, bool on) {
    for (int id : ids) ::ShowWindow(::GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE);
}

void fullScreen(HWND dialog) {
    SHINITDLGINFO screen{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
}

void fillCombo(HWND dialog, int id, std::initializer_list<LPCTSTR> texts) {
    for (LPCTSTR text : texts) ::SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Bounds only what the arrows can reach. A typed number can be anything, which is why the OK
// handlers check the text again.
void setSpinRange(HWND dialog, std::initializer_list<int> ids) {
    for (int id : ids) ::SendDlgItemMessage(dialog, id, UDM_SETRANGE32, 1, kMaxCount);
}

// The message with its limit; the field then has the focus with its whole text selected and in view.
void refuse(HWND dialog, UINT textId, long long limit, int fieldId) {
    // The limit is narrowed to int for the format; the callers pass limits that fit, the largest
    // being 71582.
    CString message;
    message.Format(ResourceText(textId), static_cast<int>(limit));
    ::MessageBox(dialog, message, u"Vexo", MB_OK | MB_ICONEXCLAMATION);
    HWND field = ::GetDlgItem(dialog, fieldId);
    ::SetFocus(field);
    ::SendMessage(field, EM_SETSEL, 0, -1);
    ::SendMessage(field, EM_SCROLLCARET, 0, 0);
}

// The edit's number, read as the C library reads a decimal integer (no digits give 0), held within lowest and
// highest before it is narrowed: a number outside is refused and false returned.
bool readNumber(HWND dialog, int id, long long lowest, long long highest, DWORD& value) {
    // "12abc" reads as 12 and an empty field as 0. A number too long for the type is held at the
    // type's largest value and so still fails the upper check.
    const long long number = wcstoll(DlgItemText(dialog, id), nullptr, 10);
    if (number < lowest) {
        // The message is given the number just below the lowest allowed one: for a range starting
        // at 1 it names 0.
        refuse(dialog, IDS_NUMBER_TOO_SMALL, lowest - 1, id);
        return false;
    }
    if (number > highest) {
        refuse(dialog, IDS_NUMBER_TOO_LARGE, highest, id);
        return false;
    }
    // The value is written only on success, and the callers' upper bounds fit a DWORD.
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace

// ---- Speed: the connection type and the three usage profiles

BEGIN_MESSAGE_MAP(CConnectionTypeDlg, CDialog)
    ON_CBN_SELCHANGE(IDC_CT_SPEED, &CConnectionTypeDlg::OnSpeedChanged)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_CT_MIN, IDC_CT_MAX, &CConnectionTypeDlg::OnUsageClicked)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_CT_MAX_CONNECTIONS, IDC_CT_MAX_DOWNLOADS, &CConnectionTypeDlg::OnLimitClicked)
END_MESSAGE_MAP()

CConnectionTypeDlg::CConnectionTypeDlg(CWnd* parent) : CDialog(IDD_CONNECTION_TYPE, parent) {}

BOOL CConnectionTypeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold,
            {IDC_CT_SPEED_LABEL, IDC_CT_USAGE_LABEL, IDC_CT_CONNECTION_MANAGER, IDC_CT_MAX_CONNECTIONS,
             IDC_CT_MAX_PER_SERVER, IDC_CT_MAX_DOWNLOADS, IDC_CT_SPEED_LIMIT_LABEL});
    setFont(m_hWnd, g_Theme.fontNormal,
            {IDC_CT_SPEED, IDC_CT_MIN, IDC_CT_MEDIUM, IDC_CT_MAX, IDC_CT_CONNECTIONS, IDC_CT_PER_SERVER,
             IDC_CT_DOWNLOADS, IDC_CT_SPEED_LIMIT, IDC_CT_SPEED_UNIT});
    fillCombo(m_hWnd, IDC_CT_SPEED_UNIT, {u"B/s", u"KB/s", u"MB/s"});
    // The list index is used as the speed number, both for the selection below and when it is read
    // back.
    for (int speed = 0; speed < kConnectionSpeedCount; ++speed) {
        const CString name = GetConnectionSpeedName(speed);
        ::SendDlgItemMessage(m_hWnd, IDC_CT_SPEED, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    }
    ::SendDlgItemMessage(m_hWnd, IDC_CT_SPEED, CB_SETCURSEL, g_Settings.Connections.dwCurType.load(), 0);
    check(m_hWnd, IDC_CT_CONNECTION_MANAGER, g_Settings.General.bConnectionManager.load() != 0);
    ::CheckRadioButton(m_hWnd, IDC_CT_MIN, IDC_CT_MAX, IDC_CT_MIN + currentUsage());
    setSpinRange(m_hWnd, {IDC_CT_CONNECTIONS_SPIN, IDC_CT_PER_SERVER_SPIN, IDC_CT_DOWNLOADS_SPIN});
    // The dialog works on its own copy of the profiles; the fields reach the manager only through
    // OnOK.
    std::copy_n(g_DownloadsManager.GetProfiles(), kTrafficProfileCount, m_profiles);
    showProfile();
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

// The manager holds a stored usage above Max to Max; so does the dialog.
int CConnectionTypeDlg::currentUsage() const {
    return static_cast<int>(std::min<DWORD>(g_Settings.Connections.dwCT.load(), kMaxUsage));
}

// Loads the fields from the profile of the current usage, which comes from the setting rather than
// from the radio buttons.
void CConnectionTypeDlg::showProfile() {
    const int usage = currentUsage();
    const TrafficProfile& profile = m_profiles[usage];
    const struct {
        int checkId, editId;
        DWORD value;
    } limits[] = {{IDC_CT_MAX_CONNECTIONS, IDC_CT_CONNECTIONS, profile.dwConnections},
                  {IDC_CT_MAX_PER_SERVER, IDC_CT_PER_SERVER, profile.dwConnectionsPerSite},
                  {IDC_CT_MAX_DOWNLOADS, IDC_CT_DOWNLOADS, profile.dwDownloads}};
    // A field without a limit keeps its text, so that switching the limit on again offers the last number.
    for (const auto& limit : limits) {
        check(m_hWnd, limit.checkId, limit.value != kNoTrafficLimit);
        if (limit.value != kNoTrafficLimit) ::SetDlgItemInt(m_hWnd, limit.editId, limit.value, FALSE);
    }
    if (usage == kMaxUsage)
        ::SetDlgItemText(m_hWnd, IDC_CT_SPEED_LIMIT, ResourceText(IDS_NO_LIMIT));
    else
        WriteValueWithUnit(m_hWnd, profile.dwSpeedLimit, IDC_CT_SPEED_LIMIT, IDC_CT_SPEED_UNIT);
    // Has to come last, because it reads the check boxes set above.
    showDependents();
}

void CConnectionTypeDlg::showDependents() {
    show(m_hWnd, {IDC_CT_CONNECTIONS, IDC_CT_CONNECTIONS_SPIN}, checked(m_hWnd, IDC_CT_MAX_CONNECTIONS));
    show(m_hWnd, {IDC_CT_PER_SERVER, IDC_CT_PER_SERVER_SPIN}, checked(m_hWnd, IDC_CT_MAX_PER_SERVER));
    show(m_hWnd, {IDC_CT_DOWNLOADS, IDC_CT_DOWNLOADS_SPIN}, checked(m_hWnd, IDC_CT_MAX_DOWNLOADS));
    // The Max usage has no speed limit to edit, so its row disappears.
    show(m_hWnd, {IDC_CT_SPEED_LIMIT_LABEL, IDC_CT_SPEED_LIMIT, IDC_CT_SPEED_UNIT}, currentUsage() != kMaxUsage);
}

// Applies the preset at once. The manager's profiles change with it, so they are copied again
// before being shown.
void CConnectionTypeDlg::OnSpeedChanged() {
    const LRESULT speed = ::SendDlgItemMessage(m_hWnd, IDC_CT_SPEED, CB_GETCURSEL, 0, 0);
    // No selection gives -1.
    if (speed < 0) return;
    g_DownloadsManager.ApplyConnectionPreset(static_cast<DWORD>(speed));
    std::copy_n(g_DownloadsManager.GetProfiles(), kTrafficProfileCount, m_profiles);
    showProfile();
}

void CConnectionTypeDlg::OnUsageClicked(UINT id) {
    // Relies on consecutive ids for the radio buttons: the first gives 0 and the last, Max, gives
    // 2.
    const DWORD usage = id - IDC_CT_MIN;
    // Written before showProfile, which finds the profile to show through this setting.
    g_Settings.Connections.dwCT = usage;
    // The manager limits the downloads by the usage the setting names.
    g_DownloadsManager.SetTrafficMode(usage);
    showProfile();
}

// Unchecked: no limit. Checked: the number, 1 to highest.
bool CConnectionTypeDlg::readLimit(int checkId, int editId, long long highest, DWORD& value) {
    if (!checked(m_hWnd, checkId)) {
        // Switched off, the edit's text is not read at all, so a bad number left in a hidden field
        // cannot block OK.
        value = kNoTrafficLimit;
        return true;
    }
    return readNumber(m_hWnd, editId, 1, highest, value);
}

bool CConnectionTypeDlg::readProfile(TrafficProfile& profile) {
    // The first refusal ends the chain, so the user gets one message at a time.
    if (!readLimit(IDC_CT_MAX_CONNECTIONS, IDC_CT_CONNECTIONS, kMaxCount, profile.dwConnections) ||
        !readLimit(IDC_CT_MAX_PER_SERVER, IDC_CT_PER_SERVER, kMaxConnectionsPerServer, profile.dwConnectionsPerSite) ||
        !readLimit(IDC_CT_MAX_DOWNLOADS, IDC_CT_DOWNLOADS, kMaxCount, profile.dwDownloads))
        return false;
    // Max is the usage without a speed limit.
    if (currentUsage() == kMaxUsage) {
        profile.dwSpeedLimit = kNoTrafficLimit;
        return true;
    }
    ULONGLONG limit = 0;
    // All ones would mean no limit, so the largest limit is one below.
    if (!ReadValueWithUnit(m_hWnd, IDC_CT_SPEED_LIMIT, IDC_CT_SPEED_UNIT, &limit, kNoTrafficLimit - 1)) {
        // A missing unit or a count out of range was already reported.
        if (::GetLastError() != ERROR_INVALID_DATA) refuse(m_hWnd, IDS_NUMBER_TOO_SMALL, 0, IDC_CT_SPEED_LIMIT);
        return false;
    }
    // Zero is refused because a limit has to be at least 1; no limit is chosen through the Max
    // usage.
    if (limit == 0) {
        refuse(m_hWnd, IDS_NUMBER_TOO_SMALL, 0, IDC_CT_SPEED_LIMIT);
        return false;
    }
    // The reader was given an upper bound below the DWORD maximum, so nothing is cut off.
    profile.dwSpeedLimit = static_cast<DWORD>(limit);
    return true;
}

// Every field is checked before anything is applied, so that a refused OK changes nothing.
void CConnectionTypeDlg::OnOK() {
    // A separate profile collects the input; a refusal halfway leaves m_profiles as it was.
    TrafficProfile edited;
    if (!readProfile(edited)) return;
    const LRESULT speed = ::SendDlgItemMessage(m_hWnd, IDC_CT_SPEED, CB_GETCURSEL, 0, 0);
    // Must come before the loop below: applying a preset changes the manager's profiles, and the
    // edited ones then have to replace them.
    if (speed >= 0) g_DownloadsManager.ApplyConnectionPreset(static_cast<DWORD>(speed));
    // Only the profile of the current usage was on screen; the others keep what the copy holds.
    m_profiles[currentUsage()] = edited;
    TrafficProfile* managed = g_DownloadsManager.GetProfiles();
    ConnectionPreset presets[kConnectionPresetCount];
    for (int i = 0; i < kTrafficProfileCount; ++i) {
        managed[i] = m_profiles[i];
        // The settings store the same four numbers as the manager, so both agree after OK.
        presets[i] = ConnectionPreset{m_profiles[i].dwConnections, m_profiles[i].dwConnectionsPerSite,
                                      m_profiles[i].dwDownloads, m_profiles[i].dwSpeedLimit};
    }
    g_Settings.SetConnectionPresets(presets);
    g_Settings.General.bConnectionManager = checked(m_hWnd, IDC_CT_CONNECTION_MANAGER) ? 1 : 0;
    g_Settings.Save();
    EndDialog(IDOK);
}

// ---- Mirror

BEGIN_MESSAGE_MAP(CMirrorSettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_MS_SUGGEST, &CMirrorSettingsDlg::OnSuggest)
    ON_BN_CLICKED(IDC_MS_AUTO_SEARCH, &CMirrorSettingsDlg::OnSwitchClicked)
    ON_BN_CLICKED(IDC_MS_MAX_MIRRORS, &CMirrorSettingsDlg::OnSwitchClicked)
    ON_BN_CLICKED(IDC_MS_CHECK_SPEED, &CMirrorSettingsDlg::OnSwitchClicked)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CMirrorSettingsDlg::CMirrorSettingsDlg(CWnd* parent) : CDialog(IDD_MIRROR_SETTINGS, parent) {}

BOOL CMirrorSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold,
            {IDC_MS_SEARCH_LABEL, IDC_MS_SUGGEST, IDC_MS_AUTO_SEARCH, IDC_MS_CHECK_SPEED, IDC_MS_FILE_SIZE_LABEL,
             IDC_MS_MAX_MIRRORS, IDC_MS_EVERY_LABEL, IDC_MS_MINUTES_LABEL});
    setFont(m_hWnd, g_Theme.fontNormal,
            {IDC_MS_TEMPLATE, IDC_MS_FILE_SIZE, IDC_MS_MIRRORS, IDC_MS_MINUTES, IDC_MS_FILE_SIZE_UNIT});
    setSpinRange(m_hWnd, {IDC_MS_MIRRORS_SPIN, IDC_MS_MINUTES_SPIN});
    // The setting is 0 for the first template and anything else for the second; the member holds
    // the opposite sense.
    m_bShowingFirst = g_Settings.Downloads.dwSMirrorS.load() == 0 ? 1 : 0;
    showTemplate();
    check(m_hWnd, IDC_MS_AUTO_SEARCH, g_Settings.Mirrors.bAutoSearch.load() != 0);
    fillCombo(m_hWnd, IDC_MS_FILE_SIZE_UNIT, {u"B", u"KB", u"MB"});
    WriteValueWithUnit(m_hWnd, g_Settings.Mirrors.dwFileSize.load(), IDC_MS_FILE_SIZE, IDC_MS_FILE_SIZE_UNIT);
    const DWORD mirrors = g_Settings.Mirrors.dwMirrCount.load();
    // Without a limit the box is unchecked, but the hidden field still gets a usable number to
    // start from.
    check(m_hWnd, IDC_MS_MAX_MIRRORS, mirrors != kNoLimit);
    ::SetDlgItemInt(m_hWnd, IDC_MS_MIRRORS, mirrors != kNoLimit ? mirrors : kShownMirrorCount, FALSE);
    check(m_hWnd, IDC_MS_CHECK_SPEED, g_Settings.Mirrors.bSpeed.load() != 0);
    const DWORD minutes = g_Settings.Mirrors.dwTime.load();
    ::SetDlgItemInt(m_hWnd, IDC_MS_MINUTES, minutes ? minutes : kDefaultMirrorMinutes, FALSE);
    // Reads the check boxes, so it has to follow the lines that set them.
    showDependents();
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

// The search address takes the whole width of whatever screen the dialog has; Suggest keeps to its right end.
void CMirrorSettingsDlg::OnSize(UINT, int, int) {
    StretchDlgControls(m_hWnd, {IDC_MS_TEMPLATE});
    // Suggest is aligned to the template's right edge, so the template has to be stretched first.
    AlignDlgControls(m_hWnd, 1, IDC_MS_TEMPLATE, {IDC_MS_SUGGEST});
}

// Replaces the field's text with the stored template, so an edit that was not confirmed is lost.
void CMirrorSettingsDlg::showTemplate() {
    const CString shown = m_bShowingFirst ? g_Settings.Downloads.strMirrorServer1.Get()
                                          : g_Settings.Downloads.strMirrorServer2.Get();
    ::SetDlgItemText(m_hWnd, IDC_MS_TEMPLATE, shown);
}

// Each of the three switches controls its own row: the file size, the interval and the mirror
// count.
void CMirrorSettingsDlg::showDependents() {
    show(m_hWnd, {IDC_MS_FILE_SIZE_LABEL, IDC_MS_FILE_SIZE, IDC_MS_FILE_SIZE_UNIT},
         checked(m_hWnd, IDC_MS_AUTO_SEARCH));
    show(m_hWnd, {IDC_MS_MINUTES, IDC_MS_EVERY_LABEL, IDC_MS_MINUTES_SPIN, IDC_MS_MINUTES_LABEL},
         checked(m_hWnd, IDC_MS_CHECK_SPEED));
    show(m_hWnd, {IDC_MS_MIRRORS, IDC_MS_MIRRORS_SPIN}, checked(m_hWnd, IDC_MS_MAX_MIRRORS));
}

// The other template replaces whatever was typed; the choice is stored at once.
void CMirrorSettingsDlg::OnSuggest() {
    m_bShowingFirst = m_bShowingFirst ? 0 : 1;
    g_Settings.Downloads.dwSMirrorS = m_bShowingFirst ? 0 : 1;
    showTemplate();
}

// Every field is checked before any setting is written, so that a refused OK changes nothing.
void CMirrorSettingsDlg::OnOK() {
    ULONGLONG fileSize = 0;
    // The upper bound is the largest DWORD, so the conversion below keeps the whole number.
    if (!ReadValueWithUnit(m_hWnd, IDC_MS_FILE_SIZE, IDC_MS_FILE_SIZE_UNIT, &fileSize, kNoLimit)) return;
    const bool limitMirrors = checked(m_hWnd, IDC_MS_MAX_MIRRORS);
    // Stays at this value when the limit is off, and is then stored as "no limit".
    DWORD mirrors = kNoLimit;
    if (limitMirrors && !readNumber(m_hWnd, IDC_MS_MIRRORS, 1, kMaxCount, mirrors)) return;
    const bool checkSpeed = checked(m_hWnd, IDC_MS_CHECK_SPEED);
    DWORD minutes = 0;
    // Zero is accepted here; the dialog shows the default of 60 minutes the next time it opens.
    if (checkSpeed && !readNumber(m_hWnd, IDC_MS_MINUTES, 0, kMaxCount, minutes)) return;

    // 50 KB, or 51200 bytes, is stored as 102400, while 200 KB is kept as 204800.
    g_Settings.Mirrors.dwFileSize = std::max(static_cast<DWORD>(fileSize), kSmallestMirrorFileSize);
    g_Settings.Mirrors.bAutoSearch = checked(m_hWnd, IDC_MS_AUTO_SEARCH) ? 1 : 0;
    g_Settings.Mirrors.dwMirrCount = mirrors;
    g_Settings.Mirrors.bSpeed = checkSpeed ? 1 : 0;
    // With the check switched off the stored interval is left alone, so it returns when the check
    // is switched on again.
    if (checkSpeed) g_Settings.Mirrors.dwTime = minutes;
    g_Settings.Downloads.dwSMirrorS = m_bShowingFirst ? 0 : 1;
    // Only the template on screen is written back; the other one keeps its stored text.
    CSettingText& shown =
        m_bShowingFirst ? g_Settings.Downloads.strMirrorServer1 : g_Settings.Downloads.strMirrorServer2;
    shown = DlgItemText(m_hWnd, IDC_MS_TEMPLATE);
    // The manager takes its snapshot and applies it to the downloads, so the settings above have
    // to be complete by now.
    g_DownloadsManager.SnapshotSettings();
    g_DownloadsManager.ApplySettingsToAll();
    EndDialog(IDOK);
}

// ---- History

BEGIN_MESSAGE_MAP(CHistorySettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_HS_SAVE, &CHistorySettingsDlg::OnSaveClicked)
END_MESSAGE_MAP()

CHistorySettingsDlg::CHistorySettingsDlg(CWnd* parent) : CDialog(IDD_HISTORY_SETTINGS, parent) {}

BOOL CHistorySettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold, {IDC_HS_SAVE, IDC_HS_CLEAR, IDC_HS_LIMIT});
    setFont(m_hWnd, g_Theme.fontNormal, {IDC_HS_DAYS});
    setSpinRange(m_hWnd, {IDC_HS_DAYS_SPIN});
    check(m_hWnd, IDC_HS_SAVE, g_Settings.DRecords.bDRUse.load() != 0);
    const DWORD keep = g_Settings.DRecords.dwDRKeep.load();
    // Without a stored limit the box is not checked here and no number of days is filled in.
    if (keep != kNoLimit) {
        ::SetDlgItemInt(m_hWnd, IDC_HS_DAYS, keep, TRUE);
        check(m_hWnd, IDC_HS_LIMIT, true);
    }
    showDependents();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_HS_CLEAR), g_UrlHistory.GetCount() > 0 || g_FolderHistory.GetCount() > 0);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CHistorySettingsDlg::showDependents() {
    // The day limit matters only while history is saved, so the whole row follows that switch.
    show(m_hWnd, {IDC_HS_LIMIT, IDC_HS_DAYS, IDC_HS_DAYS_SPIN}, checked(m_hWnd, IDC_HS_SAVE));
}

// A limit of 0 days would purge every record: the limit is a number of days from 1 up, checked before anything
// is cleared or written.
void CHistorySettingsDlg::OnOK() {
    const bool save = checked(m_hWnd, IDC_HS_SAVE);
    DWORD keepDays = kNoLimit;
    // The days are read only when both switches are on; otherwise the field is hidden or unused
    // and its text cannot block OK.
    if (save && checked(m_hWnd, IDC_HS_LIMIT) && !readNumber(m_hWnd, IDC_HS_DAYS, 1, kMaxCount, keepDays)) return;
    // Clearing does not depend on whether saving stays on, so history can be emptied and switched
    // off in one step.
    if (checked(m_hWnd, IDC_HS_CLEAR)) {
        g_UrlHistory.Clear();
        g_FolderHistory.Clear();
    }
    g_Settings.DRecords.bDRUse = save ? 1 : 0;
    // With saving on and the limit off this stores "no limit"; with saving off the earlier number
    // of days remains.
    if (save) g_Settings.DRecords.dwDRKeep = keepDays;
    EndDialog(IDOK);
}

// ---- Miscellaneous: the browser settings

BEGIN_MESSAGE_MAP(CPocketIESettingsDlg, CDialog)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CPocketIESettingsDlg::CPocketIESettingsDlg(CWnd* parent) : CDialog(IDD_POCKET_IE_SETTINGS, parent) {}

BOOL CPocketIESettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold,
            {IDC_IE_INTERCEPT, IDC_IE_WAKE_UP, IDC_IE_AUTO_SAVE_LABEL, IDC_IE_MINUTES_LABEL, IDC_IE_EXCLUDE,
             IDC_IE_AUTO_SAVE});
    setFont(m_hWnd, g_Theme.fontSmallBold, {IDC_IE_EXCLUDE_LABEL});
    check(m_hWnd, IDC_IE_INTERCEPT, g_Settings.Internet.bInterceptIE.load() != 0);
    check(m_hWnd, IDC_IE_WAKE_UP, g_Settings.General.bAllowScheduledWakeup.load() != 0);
    ::SetDlgItemText(m_hWnd, IDC_IE_EXCLUDE, g_Settings.Internet.strExcExt.Get());
    ::SetDlgItemInt(m_hWnd, IDC_IE_AUTO_SAVE, g_Settings.Downloads.dwAI.load() / kMinutes, FALSE);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

// Fewer auto-save minutes than the floor are raised to it; more than the milliseconds can hold are refused before
// anything is written.
void CPocketIESettingsDlg::OnOK() {
    // An empty field reads as 0 and a negative number is accepted as well; both are raised to the
    // floor when the setting is written.
    const long long minutes = wcstoll(DlgItemText(m_hWnd, IDC_IE_AUTO_SAVE), nullptr, 10);
    // 71582 minutes still fit, while 71583 would be 4294980000 milliseconds, more than a DWORD
    // holds.
    if (minutes > kMostAutoSaveMinutes) {
        refuse(m_hWnd, IDS_NUMBER_TOO_LARGE, kMostAutoSaveMinutes, IDC_IE_AUTO_SAVE);
        return;
    }
    g_Settings.Internet.bInterceptIE = checked(m_hWnd, IDC_IE_INTERCEPT) ? 1 : 0;
    g_Settings.General.bAllowScheduledWakeup = checked(m_hWnd, IDC_IE_WAKE_UP) ? 1 : 0;
    g_Settings.Internet.strExcExt = DlgItemText(m_hWnd, IDC_IE_EXCLUDE);
    // The floor is applied before the conversion: 1 minute becomes 3 and is stored as 180000, and
    // 10 minutes are stored as 600000.
    g_Settings.Downloads.dwAI = static_cast<DWORD>(std::max(minutes, kFewestAutoSaveMinutes) * kMinutes);
    g_Settings.Save();
    EndDialog(IDOK);
}

// The list of excluded extensions can be long, so it gets the full width at every size change.
void CPocketIESettingsDlg::OnSize(UINT, int, int) { StretchDlgControls(m_hWnd, {IDC_IE_EXCLUDE}); }

// ---- Site Manager

BEGIN_MESSAGE_MAP(CSiteMgrSettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_SM_MANAGE, &CSiteMgrSettingsDlg::OnManageClicked)
    ON_COMMAND(ID_DELETE_ALL_PASSWORDS, &CSiteMgrSettingsDlg::OnDeleteAllPasswords)
END_MESSAGE_MAP()

CSiteMgrSettingsDlg::CSiteMgrSettingsDlg(CWnd* parent) : CDialog(IDD_SITE_MANAGER_SETTINGS, parent) {}

BOOL CSiteMgrSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold, {IDC_SM_MANAGE, IDC_SM_ASK, IDC_SM_DONT_ASK, IDC_SM_CLEAR_ON_EXIT});
    check(m_hWnd, IDC_SM_MANAGE, g_Settings.Sr.bKeepPassword.load() != 0);
    ::CheckRadioButton(m_hWnd, IDC_SM_ASK, IDC_SM_DONT_ASK, g_Settings.Sr.bManual.load() ? IDC_SM_DONT_ASK : IDC_SM_ASK);
    // The box has the opposite sense of the setting: it is checked when passwords are not to be
    // saved.
    check(m_hWnd, IDC_SM_CLEAR_ON_EXIT, g_Settings.Sr.bSavePassword.load() == 0);
    showDependents();
    if (!CreateDialogSoftKeys(m_hWnd, IDR_SITE_MANAGER_SOFTKEYS)) return -1;
    return TRUE;
}

// The three options apply only while the site manager is on, so they are hidden with it.
void CSiteMgrSettingsDlg::showDependents() {
    show(m_hWnd, {IDC_SM_ASK, IDC_SM_DONT_ASK, IDC_SM_CLEAR_ON_EXIT}, checked(m_hWnd, IDC_SM_MANAGE));
}

void CSiteMgrSettingsDlg::OnOK() {
    // The detailed options are written only while the manager is on. Switching it off leaves them
    // stored, and they show again when it is switched back on.
    if (checked(m_hWnd, IDC_SM_MANAGE)) {
        g_Settings.Sr.bManual = checked(m_hWnd, IDC_SM_ASK) ? 0 : 1;
        g_Settings.Sr.bSavePassword = checked(m_hWnd, IDC_SM_CLEAR_ON_EXIT) ? 0 : 1;
        g_Settings.Sr.bKeepPassword = 1;
    } else {
        g_Settings.Sr.bKeepPassword = 0;
    }
    EndDialog(IDOK);
}

// Acts as soon as the question is answered; leaving the dialog with Cancel afterwards does not
// bring the passwords back.
void CSiteMgrSettingsDlg::OnDeleteAllPasswords() {
    if (MessageBox(ResourceText(IDS_ARE_YOU_SURE), u"Vexo", MB_YESNO | MB_ICONQUESTION) == IDNO) return;
    g_SiteList.ClearPasswords();
}
