// "Connection Settings": how downloads connect. The only page that pushes its values into running downloads.
#include "DownloadSettingsPages.h"

#include "Scaling.h"
#include "ValueWithUnit.h"

#include "plat/Controls.h"

#include <climits>
#include <limits>

namespace {

// Shows the connection values of a list of downloads and writes the edited ones back to all of
// them. OnInitDialog fills the fields from the first download and leaves blank or mixed what the
// list disagrees on. OnOK reads and checks everything into locals, then writes only fields that
// hold a number and boxes with a definite state, so a value left mixed stays as it is in each
// download. Running downloads are told last, when their options are complete. The retry delay and
// the time-out are seconds on the page and milliseconds in the options.
constexpr int kSpinMax = 32767;
constexpr int kMinTimeOutSeconds = 10;
constexpr DWORD kMillisecondsPerSecond = 1000;
// The rollback a checked box with 0 stands for, and the largest one kept.
constexpr WORD kDefaultRollback = 3000;
// Below 65535, the largest WORD, so the narrowing in OnOK keeps the value.
constexpr long long kMaxRollback = 65000;
constexpr long long kMaxDword = std::numeric_limits<DWORD>::max();
constexpr long long kMaxLong = std::numeric_limits<LONG>::max();

}  // namespace

BEGIN_MESSAGE_MAP(CDownloadsConnectionDlg, CDownloadPropertyPage)
    ON_BN_CLICKED(IDC_CON_IDLE, &CDownloadsConnectionDlg::ApplyEnabling)
    ON_BN_CLICKED(IDC_CON_MAX_TRIES, &CDownloadsConnectionDlg::ApplyEnabling)
    ON_BN_CLICKED(IDC_CON_ROLLBACK, &CDownloadsConnectionDlg::ApplyEnabling)
END_MESSAGE_MAP()

CDownloadsConnectionDlg::CDownloadsConnectionDlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_CONNECTION, downloads, pParentWnd) {}

BOOL CDownloadsConnectionDlg::OnInitDialog() {
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    for (LPCTSTR unit : {u"B", u"KB", u"MB"})
        ::SendDlgItemMessage(m_hWnd, IDC_CON_MIN_SECTION_UNIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));
    const struct {
        int spin, low;
    } spins[] = {{IDC_CON_SECTIONS_SPIN, 1}, {IDC_CON_IDLE_SPIN, 1}, {IDC_CON_RETRY_DELAY_SPIN, 1},
                 {IDC_CON_TRIES_SPIN, 1}, {IDC_CON_TIMEOUT_SPIN, kMinTimeOutSeconds}};
    // These ranges bound the arrows. Typed numbers are checked against the limits in OnOK, which
    // reach beyond kSpinMax.
    for (const auto& spin : spins) ::SendDlgItemMessage(m_hWnd, spin.spin, UDM_SETRANGE32, spin.low, kSpinMax);

    const HandleVector& all = *m_downloads;
    const DownloadOptions first = selection::optionsCopyOf(all.front());
    const SourceInfo source = selection::sourceCopyOf(all.front());
    ShowNumber(IDC_CON_SECTIONS, AllOptionsEqual(all, &DownloadOptions::nMaxSections), first.nMaxSections);
    // When the sizes differ, the number stays empty and only a unit is chosen, so that a size
    // typed later has one to go with.
    if (AllOptionsEqual(all, &DownloadOptions::dwSectMinSize))
        WriteValueWithUnit(m_hWnd, first.dwSectMinSize, IDC_CON_MIN_SECTION, IDC_CON_MIN_SECTION_UNIT);
    else
        SelectCombo(IDC_CON_MIN_SECTION_UNIT, true, 0);
    ShowNumber(IDC_CON_RETRY_DELAY, AllOptionsEqual(all, &DownloadOptions::dwRetryDelay),
               first.dwRetryDelay / kMillisecondsPerSecond);
    if (AllOptionsEqual(all, &DownloadOptions::dwMaxTries)) {
        // A stored -1 means no limit: the box is unchecked, and the field gets 1 as a valid start
        // should the user check it.
        ShowNumber(IDC_CON_TRIES, true, first.dwMaxTries == -1 ? 1 : first.dwMaxTries);
        ShowCheck(IDC_CON_MAX_TRIES, true, first.dwMaxTries != -1);
    } else {
        // The limits differ, so the number stays empty while the box shows the condition alone. An
        // empty number is not written in OnOK, and each download keeps its own limit.
        ShowCondition(IDC_CON_MAX_TRIES,
                      [](const CRefPtr& entry) { return selection::optionsCopyOf(entry).dwMaxTries != -1; });
    }
    ShowNumber(IDC_CON_TIMEOUT, AllOptionsEqual(all, &DownloadOptions::dwTimeOut),
               first.dwTimeOut / kMillisecondsPerSecond);
    // Only the slow-restart bit is compared; downloads that differ in other flags still give a
    // definite box.
    ShowCheck(IDC_CON_IDLE, AllSourceBitsEqual(all, &SourceInfo::dwSourceFlags, kSourceSlowRestart),
              (source.dwSourceFlags & kSourceSlowRestart) != 0);
    ShowNumber(IDC_CON_IDLE_MINUTES, AllSourcesEqual(all, &SourceInfo::wSlowMinutes), source.wSlowMinutes);
    const bool rollbackEqual = AllSourcesEqual(all, &SourceInfo::wRollback);
    ShowCheck(IDC_CON_ROLLBACK, rollbackEqual, source.wRollback != 0);
    // A stored 0 is the unchecked state, so the field offers 3000 instead, the value a checked box
    // gives anyway.
    ShowNumber(IDC_CON_ROLLBACK_SIZE, rollbackEqual, source.wRollback ? source.wRollback : kDefaultRollback);
    ApplyEnabling();
    return TRUE;
}

// Reads the boxes themselves, so it must run after ShowCheck has set them as well as on each
// click.
void CDownloadsConnectionDlg::ApplyEnabling() {
    ShowControls({IDC_CON_TRIES, IDC_CON_TRIES_SPIN}, IsChecked(IDC_CON_MAX_TRIES));
    ShowControls({IDC_CON_IDLE_MINUTES, IDC_CON_IDLE_SPIN, IDC_CON_IDLE_UNIT}, IsChecked(IDC_CON_IDLE));
    ShowControls({IDC_CON_ROLLBACK_SIZE, IDC_CON_ROLLBACK_UNIT}, IsChecked(IDC_CON_ROLLBACK));
}

void CDownloadsConnectionDlg::OnOK() {
    // Every field is read and checked first; nothing is written unless all pass.
    long long retryDelay = 0, timeOut = 0, tries = 0, sections = 0, idleMinutes = 0, rollback = 0;
    ULONGLONG sectionSize = 0;
    // Keeps the later multiplication within a DWORD: 4294967295 / 1000 gives 4294967 seconds,
    // which becomes 4294967000 milliseconds.
    const long long maxSeconds = kMaxDword / kMillisecondsPerSecond;
    const NumberField retryField = ReadNumber(IDC_CON_RETRY_DELAY, 1, maxSeconds, &retryDelay);
    if (retryField == NumberField::Refused) return;
    const NumberField timeOutField = ReadNumber(IDC_CON_TIMEOUT, kMinTimeOutSeconds, maxSeconds, &timeOut);
    if (timeOutField == NumberField::Refused) return;
    const int triesCheck = ReadCheck(IDC_CON_MAX_TRIES);
    NumberField triesField = NumberField::Empty;
    // The number is read only when its box is checked. Otherwise the field may be hidden, and a
    // bad entry in it would refuse the OK over something the user can't see.
    if (triesCheck == BST_CHECKED) {
        triesField = ReadNumber(IDC_CON_TRIES, 1, kMaxLong, &tries);
        if (triesField == NumberField::Refused) return;
    }
    const BOOL sectionSizeRead =
        ReadValueWithUnit(m_hWnd, IDC_CON_MIN_SECTION, IDC_CON_MIN_SECTION_UNIT, &sectionSize, kMaxDword);
    // A failed read with no error code means there is no size to write; with an error code it
    // stops the OK.
    if (!sectionSizeRead && GetLastError() != 0) return;
    const NumberField sectionsField = ReadNumber(IDC_CON_SECTIONS, 1, kMaxLong, &sections);
    if (sectionsField == NumberField::Refused) return;
    const int idleCheck = ReadCheck(IDC_CON_IDLE);
    NumberField idleField = NumberField::Empty;
    if (idleCheck == BST_CHECKED) {
        idleField = ReadNumber(IDC_CON_IDLE_MINUTES, 0, USHRT_MAX, &idleMinutes);
        if (idleField == NumberField::Refused) return;
    }
    const int rollbackCheck = ReadCheck(IDC_CON_ROLLBACK);
    if (rollbackCheck == BST_CHECKED) {
        // Limited before it is narrowed, so that a large number never wraps to a small rollback.
        if (ReadNumber(IDC_CON_ROLLBACK_SIZE, 0, LLONG_MAX, &rollback) == NumberField::Refused) return;
        // An empty field also arrives here as 0, since ReadNumber leaves the variable alone. So
        // empty gives 3000, 500 stays 500, and 70000 becomes 65000.
        if (rollback == 0) rollback = kDefaultRollback;
        if (rollback > kMaxRollback) rollback = kMaxRollback;
    }

    const HandleVector& all = *m_downloads;
    if (retryField == NumberField::Value)
        SetOptionsField(all, &DownloadOptions::dwRetryDelay, DWORD(retryDelay * kMillisecondsPerSecond));
    if (timeOutField == NumberField::Value)
        SetOptionsField(all, &DownloadOptions::dwTimeOut, DWORD(timeOut * kMillisecondsPerSecond));
    if (triesField == NumberField::Value) SetOptionsField(all, &DownloadOptions::dwMaxTries, LONG(tries));
    // The box decides between a number and -1. In its mixed state neither line writes, and each
    // download keeps its limit.
    if (triesCheck == BST_UNCHECKED) SetOptionsField(all, &DownloadOptions::dwMaxTries, LONG(-1));
    if (sectionSizeRead) SetOptionsField(all, &DownloadOptions::dwSectMinSize, DWORD(sectionSize));
    if (sectionsField == NumberField::Value) SetOptionsField(all, &DownloadOptions::nMaxSections, LONG(sections));
    if (idleCheck == BST_CHECKED) {
        SetSourceBits(all, &SourceInfo::dwSourceFlags, kSourceSlowRestart);
        // 0 minutes passes the check but isn't stored: the restart is switched on and the minutes
        // of each download stay as they were.
        if (idleField == NumberField::Value && idleMinutes != 0)
            SetSourcesField(all, &SourceInfo::wSlowMinutes, WORD(idleMinutes));
    }
    if (idleCheck == BST_UNCHECKED) ClearSourceBits(all, &SourceInfo::dwSourceFlags, kSourceSlowRestart);
    if (rollbackCheck == BST_CHECKED) SetSourcesField(all, &SourceInfo::wRollback, WORD(rollback));
    if (rollbackCheck == BST_UNCHECKED) SetSourcesField(all, &SourceInfo::wRollback, WORD(0));
    // Runs after the last field is written, so that a running download takes over the complete set
    // at once and not a mixture of old and new values.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        vxD* download = selection::downloadOf(*it);
        if (download->IsRunning()) download->ApplyOptions();
    }
    EndDialog(IDOK);
}

// Lines up the labels and boxes on the first label, and the fields on the sections field.
void CDownloadsConnectionDlg::LayOut() {
    AlignDlgControls(m_hWnd, 0, IDC_CON_SECTIONS_LABEL,
                     {IDC_CON_MIN_SECTION_LABEL, IDC_CON_IDLE, IDC_CON_RETRY_DELAY_LABEL, IDC_CON_MAX_TRIES,
                      IDC_CON_TIMEOUT_LABEL, IDC_CON_ROLLBACK});
    AlignDlgControls(m_hWnd, 0, IDC_CON_SECTIONS,
                     {IDC_CON_MIN_SECTION, IDC_CON_IDLE_MINUTES, IDC_CON_RETRY_DELAY, IDC_CON_TRIES,
                      IDC_CON_TIMEOUT, IDC_CON_ROLLBACK_SIZE});
}
