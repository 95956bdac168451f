// "Traffic Settings": the speed limit of downloads and how they react when the server cannot resume, the file on
// the server changed, or it cannot be found or accessed. Writes the records only; running downloads are not told.
#include "DownloadSettingsPages.h"
#include "TextIds.h"

#include "Scaling.h"
#include "ValueWithUnit.h"

#include "plat/Controls.h"

#include <limits>

namespace {

// The dwSpeedLimit value that stands for "no limit"; OnOK stores it when the limit box is
// unchecked.
constexpr LONG kNoLimit = -1;
// The limit is stored as a LONG. A larger number would turn negative in the cast, and -1 already
// means no limit.
constexpr ULONGLONG kMaxLimit = std::numeric_limits<LONG>::max();

}  // namespace

BEGIN_MESSAGE_MAP(CDownloadsTrafficsDlg, CDownloadPropertyPage)
    ON_BN_CLICKED(IDC_TRF_FULL_SPEED, &CDownloadsTrafficsDlg::ApplyEnabling)
    ON_BN_CLICKED(IDC_TRF_SET_LIMIT, &CDownloadsTrafficsDlg::ApplyEnabling)
END_MESSAGE_MAP()

CDownloadsTrafficsDlg::CDownloadsTrafficsDlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_TRAFFIC, downloads, pParentWnd) {}

BOOL CDownloadsTrafficsDlg::OnInitDialog() {
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    for (LPCTSTR unit : {u"B/s", u"KB/s", u"MB/s"})
        ::SendDlgItemMessage(m_hWnd, IDC_TRF_LIMIT_UNIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));
    // Selects B/s first, so a unit is chosen even when no common limit is written into the fields
    // below.
    SelectCombo(IDC_TRF_LIMIT_UNIT, true, 0);

    const HandleVector& all = *m_downloads;
    const DownloadOptions first = selection::optionsCopyOf(all.front());
    // Asks whether a limit exists, not how high it is: downloads limited to 100 and 200 agree
    // here, while the number stays blank because the next test fails.
    ShowCondition(IDC_TRF_SET_LIMIT,
                  [](const CRefPtr& entry) { return selection::optionsCopyOf(entry).dwSpeedLimit != kNoLimit; });
    if (AllOptionsEqual(all, &DownloadOptions::dwSpeedLimit) && first.dwSpeedLimit != kNoLimit)
        WriteValueWithUnit(m_hWnd, ULONGLONG(first.dwSpeedLimit), IDC_TRF_LIMIT, IDC_TRF_LIMIT_UNIT);
    ShowCheck(IDC_TRF_FULL_SPEED, AllOptionsEqual(all, &DownloadOptions::bFullSpeed), first.bFullSpeed != 0);
    ShowCheck(IDC_TRF_ALLOW_RESTART,
              AllOptionBitsEqual(all, &DownloadOptions::dwFlags, kOptionNoRestartWithoutResume),
              (first.dwFlags & kOptionNoRestartWithoutResume) == 0);
    FillCombo(IDC_TRF_MODIFIED, {IDS_CHOICE_ASK, IDS_CHOICE_RESTART, IDS_CHOICE_ADJUST, IDS_CHOICE_STOP});
    SelectCombo(IDC_TRF_MODIFIED, AllOptionsEqual(all, &DownloadOptions::dwIfModified), int(first.dwIfModified));
    // Inverted: a retry value of 0 means stop, so 0 shows as a checked box. The access box below
    // works the same way.
    ShowCheck(IDC_TRF_STOP_NOT_FOUND, AllOptionsEqual(all, &DownloadOptions::dwRetryNotFound),
              first.dwRetryNotFound == 0);
    ShowCheck(IDC_TRF_STOP_NO_ACCESS, AllOptionsEqual(all, &DownloadOptions::dwRetryDenied),
              first.dwRetryDenied == 0);
    // Needs the two speed boxes filled first, as it reads both.
    ApplyEnabling();
    return TRUE;
}

void CDownloadsTrafficsDlg::ApplyEnabling() {
    // Full speed only sets the limit aside: the stored one comes back when full speed goes off.
    const bool fullSpeed = IsChecked(IDC_TRF_FULL_SPEED);
    EnableControls({IDC_TRF_SET_LIMIT}, !fullSpeed);
    // The number and its unit show only when the limit box is checked and full speed is off.
    ShowControls({IDC_TRF_LIMIT, IDC_TRF_LIMIT_UNIT}, !fullSpeed && IsChecked(IDC_TRF_SET_LIMIT));
}

void CDownloadsTrafficsDlg::OnOK() {
    const bool fullSpeed = IsChecked(IDC_TRF_FULL_SPEED);
    const int setLimit = ReadCheck(IDC_TRF_SET_LIMIT);
    ULONGLONG limit = 0;
    BOOL limitRead = FALSE;
    // A mixed limit box goes this way too, so a number entered for it can apply to all downloads.
    // Reading happens before any write.
    if (!fullSpeed && setLimit != BST_UNCHECKED) {
        limitRead = ReadValueWithUnit(m_hWnd, IDC_TRF_LIMIT, IDC_TRF_LIMIT_UNIT, &limit, kMaxLimit);
        // Two kinds of failure: with an error code set, the page stays open and nothing is
        // written; with code 0, the other settings are saved and the limits stay.
        if (!limitRead && GetLastError() != 0) return;
    }

    const HandleVector& all = *m_downloads;
    const int action = ComboSelection(IDC_TRF_MODIFIED);
    if (action >= 0) SetOptionsField(all, &DownloadOptions::dwIfModified, DWORD(action));
    // Skipped under full speed, so the limit survives until full speed is switched off again.
    if (!fullSpeed && setLimit == BST_UNCHECKED) SetOptionsField(all, &DownloadOptions::dwSpeedLimit, kNoLimit);
    if (limitRead) SetOptionsField(all, &DownloadOptions::dwSpeedLimit, LONG(limit));
    WriteCheckSwitch(IDC_TRF_FULL_SPEED, &DownloadOptions::bFullSpeed);
    // Checked allows the restart: the bit forbids it.
    const int allowRestart = ReadCheck(IDC_TRF_ALLOW_RESTART);
    // Neither this nor the next line applies to a mixed box, so each download then keeps its own
    // bit.
    if (allowRestart == BST_CHECKED) ClearOptionBits(all, &DownloadOptions::dwFlags, kOptionNoRestartWithoutResume);
    if (allowRestart == BST_UNCHECKED) SetOptionBits(all, &DownloadOptions::dwFlags, kOptionNoRestartWithoutResume);
    const int stopNotFound = ReadCheck(IDC_TRF_STOP_NOT_FOUND);
    // Checked stores 0 and unchecked 1, the reverse of the box, matching how OnInitDialog shows
    // it. Mixed writes nothing.
    if (stopNotFound != kMixedCheck)
        SetOptionsField(all, &DownloadOptions::dwRetryNotFound, DWORD(stopNotFound == BST_CHECKED ? 0 : 1));
    const int stopNoAccess = ReadCheck(IDC_TRF_STOP_NO_ACCESS);
    // Same inverted rule for denied access, kept in a field of its own so the two cases can
    // differ.
    if (stopNoAccess != kMixedCheck)
        SetOptionsField(all, &DownloadOptions::dwRetryDenied, DWORD(stopNoAccess == BST_CHECKED ? 0 : 1));
    EndDialog(IDOK);
}

void CDownloadsTrafficsDlg::LayOut() {
    StretchDlgControls(m_hWnd, {IDC_TRF_FULL_SPEED, IDC_TRF_ALLOW_RESTART, IDC_TRF_MODIFIED_LABEL, IDC_TRF_MODIFIED,
                                IDC_TRF_STOP_NO_ACCESS, IDC_TRF_STOP_NOT_FOUND});
}
