// "Others": how downloads treat their local file.
#include "DownloadSettingsPages.h"
#include "TextIds.h"

#include "LocalFileName.h"
#include "Scaling.h"

#include "plat/Controls.h"
#include "plat/Files.h"

namespace {

// Sets or clears the hidden attribute of a partial file; false when it cannot.
bool setHidden(const CString& path, bool hidden) {
    const DWORD attributes = ::GetFileAttributes(path);
    // SetFileAttributes replaces the whole set, so the current attributes are read first and only
    // the hidden bit is altered. Read-only or archive bits survive.
    const DWORD changed = hidden ? attributes | FILE_ATTRIBUTE_HIDDEN : attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN);
    return ::SetFileAttributes(path, changed) != FALSE;
}

// The partial file of a download that is not complete yet; empty when there is none.
CString partialFileOf(vxD* download) {
    const CString path = download->GetLocalPath();
    // A finished download counts as having no partial file, so the hidden switch in OnOK leaves
    // its file alone.
    if (path.IsEmpty() || download->IsComplete()) return CString();
    const DWORD attributes = ::GetFileAttributes(path);
    // A path that does not exist yet, or that names a directory, is treated like no file. OnOK
    // then records the flag without touching the disk.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return CString();
    return path;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDownloadsOthersDlg, CDownloadPropertyPage)
    ON_BN_CLICKED(IDC_OTH_APPEND_EXT, &CDownloadsOthersDlg::OnAppendExtClicked)
    ON_BN_CLICKED(IDC_OTH_TEMP_EXT, &CDownloadsOthersDlg::OnTempExtClicked)
    ON_EN_CHANGE(IDC_OTH_APPEND_EXT_TEXT, &CDownloadsOthersDlg::OnAppendExtChanged)
    ON_EN_CHANGE(IDC_OTH_TEMP_EXT_TEXT, &CDownloadsOthersDlg::OnTempExtChanged)
END_MESSAGE_MAP()

CDownloadsOthersDlg::CDownloadsOthersDlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_OTHERS, downloads, pParentWnd) {}

// One download that is running or already has sections rules out extension changes for the whole
// selection. OnInitDialog asks this to enable the fields, and OnOK asks again before it writes.
bool CDownloadsOthersDlg::ExtensionsAvailable() const {
    for (const CRefPtr& entry : *m_downloads) {
        vxD* download = selection::downloadOf(entry);
        if (download->IsRunning() || download->GetEngineView()->GetSectionCount() > 0) return false;
    }
    return true;
}

BOOL CDownloadsOthersDlg::OnInitDialog() {
    // Raised before the first control is filled: setting an edit's text sends EN_CHANGE, and the
    // handlers would take that for typing.
    m_filling = true;
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    const HandleVector& all = *m_downloads;
    const DownloadOptions first = selection::optionsCopyOf(all.front());
    FillCombo(IDC_OTH_EXISTS, {IDS_CHOICE_ASK, IDS_CHOICE_OVERWRITE, IDS_CHOICE_RENAME, IDS_CHOICE_RENAME_AT_RESTART,
                               IDS_CHOICE_RESUME, IDS_CHOICE_STOP});
    SelectCombo(IDC_OTH_EXISTS, AllOptionsEqual(all, &DownloadOptions::dwIfExists), int(first.dwIfExists));
    ShowCheck(IDC_OTH_RESERVE, AllOptionsEqual(all, &DownloadOptions::bReserveSpace), first.bReserveSpace != 0);
    // Ties each check box to its text field and its option, so both extensions go through the same
    // steps. OnOK builds a matching table with the edited marks added.
    const struct {
        int check, text;
        COwnedString DownloadOptions::*field;
    } extensions[] = {{IDC_OTH_TEMP_EXT, IDC_OTH_TEMP_EXT_TEXT, &DownloadOptions::strTempExt},
                      {IDC_OTH_APPEND_EXT, IDC_OTH_APPEND_EXT_TEXT, &DownloadOptions::strDefaultExt}};
    for (const auto& extension : extensions) {
        const bool allEqual = AllOptionsEqual(all, extension.field);
        ShowText(extension.text, allEqual, (first.*extension.field).ToCString());
        // Asks only whether an extension is set, not which. Downloads with "a" and "b" agree here
        // although their texts differ, so the box and the text can be in different states.
        ShowCondition(extension.check, [&](const CRefPtr& entry) {
            return !(selection::optionsCopyOf(entry).*extension.field).IsEmpty();
        });
    }
    const struct {
        int id;
        DWORD bit;
    } bits[] = {{IDC_OTH_HIDDEN, kOptionHiddenWhileDownloading},
                {IDC_OTH_EXECUTE, kOptionExecuteOnComplete},
                {IDC_OTH_SERVER_DATE, kOptionServerDate}};
    // The three switches share dwFlags, so each bit is compared by itself: a difference in one
    // does not make the others look mixed.
    for (const auto& bit : bits)
        ShowCheck(bit.id, AllOptionBitsEqual(all, &DownloadOptions::dwFlags, bit.bit), (first.dwFlags & bit.bit) != 0);
    m_bExtensionsAvailable = ExtensionsAvailable();
    // Runs after the check boxes are filled, because it reads them to decide which text fields to
    // show.
    ApplyEnabling();
    // Cleared last, so only what the user does from here on counts as an edit.
    m_bTempExtEdited = m_bAppendExtEdited = FALSE;
    m_filling = false;
    return TRUE;
}

// A text field shows only while extensions may change and its box is checked. Hiding it does not
// erase its text, so checking the box again brings the text back.
void CDownloadsOthersDlg::ApplyEnabling() {
    const bool available = m_bExtensionsAvailable != FALSE;
    EnableControls({IDC_OTH_APPEND_EXT, IDC_OTH_TEMP_EXT}, available);
    ShowControls({IDC_OTH_APPEND_EXT_TEXT, IDC_OTH_APPEND_EXT_LABEL}, available && IsChecked(IDC_OTH_APPEND_EXT));
    ShowControls({IDC_OTH_TEMP_EXT_TEXT, IDC_OTH_TEMP_EXT_LABEL}, available && IsChecked(IDC_OTH_TEMP_EXT));
}

// The click itself counts as an edit. Checking the box makes OnOK validate and write the text even
// if no key was pressed in it.
void CDownloadsOthersDlg::OnAppendExtClicked() {
    ApplyEnabling();
    m_bAppendExtEdited = TRUE;
}

void CDownloadsOthersDlg::OnTempExtClicked() {
    ApplyEnabling();
    m_bTempExtEdited = TRUE;
}

// Notifications caused by OnInitDialog filling the field are ignored; those from typing are not.
void CDownloadsOthersDlg::OnAppendExtChanged() {
    if (!m_filling) m_bAppendExtEdited = TRUE;
}

void CDownloadsOthersDlg::OnTempExtChanged() {
    if (!m_filling) m_bTempExtEdited = TRUE;
}

// Works in two passes: the extensions are validated first, then the options are written. A refusal
// therefore returns before any download has changed.
void CDownloadsOthersDlg::OnOK() {
    // A download may have started since the page opened: its running job reads these texts.
    const bool extensions = m_bExtensionsAvailable && ExtensionsAvailable();
    const struct {
        int check, text;
        BOOL edited;
        COwnedString DownloadOptions::*field;
    } extensionFields[] = {
        {IDC_OTH_TEMP_EXT, IDC_OTH_TEMP_EXT_TEXT, m_bTempExtEdited, &DownloadOptions::strTempExt},
        {IDC_OTH_APPEND_EXT, IDC_OTH_APPEND_EXT_TEXT, m_bAppendExtEdited, &DownloadOptions::strDefaultExt}};
    if (extensions) {
        // An unedited text is skipped because it may be blank only since the downloads disagree,
        // and that must not block the other settings.
        for (const auto& field : extensionFields) {
            // An extension becomes part of a file name: it must not lead anywhere else.
            if (IsChecked(field.check) && field.edited && !IsPlainFileName(ItemText(field.text))) {
                Refuse(IDS_EXTENSION_ERROR, MB_ICONEXCLAMATION, field.text);
                return;
            }
        }
    }

    const HandleVector& all = *m_downloads;
    const int mode = ComboSelection(IDC_OTH_EXISTS);
    // Without a selection the downloads keep their separate modes.
    if (mode >= 0) SetOptionsField(all, &DownloadOptions::dwIfExists, DWORD(mode));
    WriteCheckSwitch(IDC_OTH_RESERVE, &DownloadOptions::bReserveSpace);
    if (extensions) {
        for (const auto& field : extensionFields) {
            const int state = ReadCheck(field.check);
            // A checked box writes the text to all downloads, but only after an edit. Checked and
            // unedited, or mixed, leaves each download its own extension.
            if (state == BST_CHECKED && field.edited) SetOptionsField(all, field.field, ItemText(field.text));
            // Unchecking is stored as an empty text, the same state that OnInitDialog shows as an
            // unchecked box.
            if (state == BST_UNCHECKED) SetOptionsField(all, field.field, u"");
        }
    }
    const int hidden = ReadCheck(IDC_OTH_HIDDEN);
    // A mixed box means no decision was made, so neither files nor flags are touched.
    if (hidden != kMixedCheck) {
        const bool on = hidden == BST_CHECKED;
        // Goes download by download, file first and flag second, since one file can refuse the
        // change while the rest accept it.
        for (const CRefPtr& entry : all) {
            // An empty path is no failure: the flag is still set for a download whose file does
            // not exist yet.
            const CString partial = partialFileOf(selection::downloadOf(entry));
            // A partial file that keeps its attribute keeps the flag that matches it.
            if (!partial.IsEmpty() && !setHidden(partial, on)) continue;
            selection::changeOptions(entry, [&](DownloadOptions& options) {
                options.dwFlags = selection::withBits(options.dwFlags, kOptionHiddenWhileDownloading, on);
            });
        }
    }
    WriteCheckBit(IDC_OTH_SERVER_DATE, &DownloadOptions::dwFlags, kOptionServerDate);
    WriteCheckBit(IDC_OTH_EXECUTE, &DownloadOptions::dwFlags, kOptionExecuteOnComplete);
    EndDialog(IDOK);
}

void CDownloadsOthersDlg::LayOut() {
    // The list is placed beside its label before the remaining rows are lined up with that same
    // label.
    PlaceDlgControlRightOf(m_hWnd, IDC_OTH_EXISTS_LABEL, IDC_OTH_EXISTS, FALSE);
    AlignDlgControls(m_hWnd, 0, IDC_OTH_EXISTS_LABEL,
                     {IDC_OTH_RESERVE, IDC_OTH_SERVER_DATE, IDC_OTH_HIDDEN, IDC_OTH_EXECUTE, IDC_OTH_APPEND_EXT,
                      IDC_OTH_APPEND_EXT_LABEL, IDC_OTH_TEMP_EXT_LABEL, IDC_OTH_TEMP_EXT});
}
