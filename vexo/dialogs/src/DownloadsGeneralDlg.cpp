// "General Download Settings": with one download its address and local file; with any number their group,
// comment and log-in.
#include "DownloadSettingsPages.h"
#include "TextIds.h"

#include "DownloadGroups.h"
#include "DownloadsManager.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "LocalFileName.h"
#include "ResourceText.h"
#include "ResultCodes.h"
#include "SaveAsName.h"
#include "Scaling.h"
#include "Url.h"

#include "plat/Controls.h"
#include "plat/LastError.h"

namespace {

// Edits the group, comment and log-in of the listed downloads, and for a single one its address
// and local path too. While the page fills its own fields m_filling is set, so the change handlers
// mark only what the user typed, and OnOK uses these marks to leave untouched values alone. With a
// single download OnOK checks address and path before it writes anything. It then applies address,
// local file, group, comment and log-in, in that order. A file that can't be renamed or moved is
// reported in a message that doesn't keep the page open.
constexpr DWORD kUrlChars = 20000;
constexpr int kFileScheme = 5;

// Builds the address from the stored parts. If that fails it gives an empty text, which also
// becomes m_strShownUrl, so the untouched field still counts as unchanged.
CString shownAddress(const SourceInfo& source) {
    WCHAR address[kUrlChars] = {};
    DWORD length = kUrlChars;
    CUrl url;
    if (url.Create(ProtocolToScheme(int(source.dwProtocol)), source.strHost.GetOrEmpty(), source.wPort, nullptr,
                   nullptr, source.strPath.GetOrEmpty(), address, &length) != 0)
        return CString();
    return ShownAddress(address);
}

// A folder may carry a drive ("c:"); no other character that a file system refuses.
bool isAllowedFolder(CString path) {
    // Works on a copy of the path, from which the drive's colon is taken out before the search:
    // "c:\a.zip" passes, while "c:\a:b" is refused for its second colon.
    if (path.GetLength() > 2 && path[1] == u':') path.Delete(1);
    for (int i = 0; i < path.GetLength(); ++i) {
        const WCHAR c = path[i];
        if (c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|') return false;
    }
    return true;
}

CString fileNameOf(const CString& path) {
    CString name;
    GetFileNamePart(path, name);
    return name;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDownloadsGeneralDlg, CDownloadPropertyPage)
    ON_BN_CLICKED(IDC_GEN_LOGIN, &CDownloadsGeneralDlg::OnLoginClicked)
    ON_EN_CHANGE(IDC_GEN_USER, &CDownloadsGeneralDlg::OnUserChanged)
    ON_EN_CHANGE(IDC_GEN_PASSWORD, &CDownloadsGeneralDlg::OnPasswordChanged)
    ON_EN_CHANGE(IDC_GEN_COMMENT, &CDownloadsGeneralDlg::OnCommentChanged)
END_MESSAGE_MAP()

CDownloadsGeneralDlg::CDownloadsGeneralDlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_GENERAL, downloads, pParentWnd) {}

CDownloadsGeneralDlg::~CDownloadsGeneralDlg() = default;

BOOL CDownloadsGeneralDlg::OnInitDialog() {
    // Set before the first control is touched, because setting a field's text raises the same
    // notification as typing. Without it a freshly opened page would count as edited.
    m_filling = true;
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    const HandleVector& all = *m_downloads;
    if (IsSingle(all)) {
        // Kept to compare with the field later: the address is parsed and set only if the text
        // differs from this one.
        m_strShownUrl = shownAddress(selection::sourceCopyOf(all.front()));
        ::SetDlgItemText(m_hWnd, IDC_GEN_URL, m_strShownUrl);
        ::SetDlgItemText(m_hWnd, IDC_GEN_SAVEAS, selection::downloadOf(all.front())->GetLocalPath());
    } else {
        EnableControls({IDC_GEN_URL, IDC_GEN_SAVEAS}, false);
    }
    // Selects a group only if all downloads share it. Otherwise the picker stays as it is after
    // embedding.
    SetUpGroupPicker();
    const CString comment = EntryOf(all.front())->GetComment();
    bool commentsEqual = true;
    for (const CRefPtr& entry : all) commentsEqual = commentsEqual && EntryOf(entry)->GetComment() == comment;
    ShowText(IDC_GEN_COMMENT, commentsEqual, comment);
    m_bCommentEdited = FALSE;
    ShowLogin();
    m_filling = false;
    return TRUE;
}

void CDownloadsGeneralDlg::SetUpGroupPicker() {
    m_picker.Embed(IDC_GEN_GROUP, this);
    const DWORD id = EntryOf(m_downloads->front())->GetGroupId();
    for (const CRefPtr& entry : *m_downloads)
        if (EntryOf(entry)->GetGroupId() != id) return;
    m_picker.SelectGroupById(id);
}

// Fills the log-in from the stored records and forgets earlier edits. It runs when the page opens
// and again from OnOK after a change of address, so it restores m_filling instead of clearing it:
// in the first case the page is still being filled.
void CDownloadsGeneralDlg::ShowLogin() {
    const HandleVector& all = *m_downloads;
    const SourceInfo first = selection::sourceCopyOf(all.front());
    const bool wasFilling = m_filling;
    m_filling = true;
    ShowText(IDC_GEN_USER, AllSourcesEqual(all, &SourceInfo::strUser), first.strUser.ToCString());
    // Downloads with different passwords get an empty field, not the mask, as do those without
    // one.
    ShowSecret(IDC_GEN_PASSWORD,
               AllSourcesEqual(all, &SourceInfo::strPassword) && !first.strPassword.IsEmpty());
    ShowCondition(IDC_GEN_LOGIN,
                  [](const CRefPtr& entry) { return !selection::sourceCopyOf(entry).strUser.IsEmpty(); });
    m_filling = wasFilling;
    m_bUserEdited = m_bPasswordEdited = FALSE;
    ShowLoginControls();
}

void CDownloadsGeneralDlg::ShowLoginControls() {
    const bool on = IsChecked(IDC_GEN_LOGIN);
    ShowControls({IDC_GEN_USER_LABEL, IDC_GEN_PASSWORD_LABEL, IDC_GEN_USER, IDC_GEN_PASSWORD}, on);
    EnableControls({IDC_GEN_USER, IDC_GEN_PASSWORD}, on);
}

void CDownloadsGeneralDlg::OnLoginClicked() { ShowLoginControls(); }

void CDownloadsGeneralDlg::OnUserChanged() {
    if (!m_filling) m_bUserEdited = TRUE;
}

void CDownloadsGeneralDlg::OnPasswordChanged() {
    if (!m_filling) m_bPasswordEdited = TRUE;
}

void CDownloadsGeneralDlg::OnCommentChanged() {
    if (!m_filling) m_bCommentEdited = TRUE;
}

// Fills both results from the fields before it checks them, so OnOK can use them after true. On
// false the user has been told and the focus is on the offending field.
bool CDownloadsGeneralDlg::CheckAddressAndPath(CString& address, CString& path) {
    address = ItemText(IDC_GEN_URL);
    path = ItemText(IDC_GEN_SAVEAS);
    if (!isAllowedFolder(path)) {
        Refuse(IDS_INVALID_FOLDER_NAME, MB_ICONSTOP, IDC_GEN_SAVEAS);
        return false;
    }
    // A new name must stay a file inside the folder the user typed.
    const bool pathChanged = path != selection::downloadOf(m_downloads->front())->GetLocalPath();
    if (pathChanged && !IsPlainFileName(fileNameOf(path))) {
        Refuse(IDS_INVALID_NAME, MB_ICONSTOP, IDC_GEN_SAVEAS);
        return false;
    }
    // The length check is also given the extension of the temporary file, which makes the name on
    // disk longer than the one typed.
    const CString tempExtension = selection::optionsCopyOf(m_downloads->front()).strTempExt.ToCString();
    if (pathChanged && !FitsPathLength(path, tempExtension)) {
        Refuse(IDS_NAME_TOO_LONG, MB_ICONSTOP, IDC_GEN_SAVEAS);
        return false;
    }
    if (address == m_strShownUrl) return true;
    CUrl url;
    const bool parsed = url.Parse(address, TRUE) == 0;
    // An address needs a host unless it has the file scheme, where the path alone can name the
    // source.
    if (!parsed || (url.GetScheme() != kFileScheme && !*url.GetHostName())) {
        Refuse(IDS_INVALID_URL, MB_ICONEXCLAMATION, IDC_GEN_URL);
        return false;
    }
    return true;
}

void CDownloadsGeneralDlg::MoveLocalFile(vxD* download, const CString& path) {
    if (path == download->GetLocalPath()) return;
    // Cleared first because a refusal without an error code is told apart by the 0; an old code
    // left on the thread would be reported as the reason.
    SetLastError(0);
    if (download->SetLocalPath(path)) {
        // SetLocalPath may settle on another name than the one asked for, so the path is read back
        // and compared.
        TellIfNumbered(download->GetLocalPath(), path);
        return;
    }
    // Without an error the download refused because it runs. A file error's text starts with "Error:" itself.
    const DWORD error = GetLastError();
    const CString reason = error == 0 ? ResourceText(IDS_RUNNING_RENAME) : GetFileErrorText(error);
    CString message;
    message.Format(u"%s\n\n%s", ResourceText(IDS_CANT_RENAME).GetString(), reason.GetString());
    RefuseText(message, MB_ICONSTOP, IDC_GEN_SAVEAS);
}

void CDownloadsGeneralDlg::TellIfNumbered(const CString& taken, const CString& wanted) {
    // A difference in case alone isn't worth a message.
    if (taken.CompareNoCase(wanted) == 0) return;
    CString message;
    message.Format(ResourceText(IDS_NAME_OF_ANOTHER).GetString(), fileNameOf(taken).GetString());
    MessageBox(message, u"Vexo", MB_OK | MB_ICONINFORMATION);
}

// The file goes first: a download whose file could not follow (its move not written down, the target refused) stays
// in its group, and the user learns why. A running download, which moves no file, changes its group alone.
void CDownloadsGeneralDlg::MoveToGroup(const CRefPtr& group) {
    CDownloadGroup* target = group.As<CDownloadGroup>();
    int stayed = 0;
    DWORD error = 0;
    for (const CRefPtr& entry : *m_downloads) {
        CDownloadEntry* download = EntryOf(entry);
        // Downloads already in the group are passed over, so that neither their file nor the
        // counts change.
        if (download->GetGroupId() == target->m_dwId) continue;
        SetLastError(0);
        if (!selection::downloadOf(entry)->ChangeFolder(target->m_strFolder) && GetLastError() != 0) {
            // Read at once, before another call can overwrite it. If several downloads fail, the
            // message names the last error and the number that stayed.
            error = GetLastError();
            ++stayed;
            continue;
        }
        // The old group loses one and the new one gains one only after the folder change went
        // through, which keeps both counts in step with the membership. The old group is read
        // before SetGroup replaces it.
        if (CDownloadGroup* old = download->GetGroupRef().As<CDownloadGroup>()) old->m_nDownloadCount.fetch_sub(1);
        download->SetGroup(group);
        target->m_nDownloadCount.fetch_add(1);
    }
    if (!stayed) return;
    CString message;
    message.Format(ResourceText(IDS_STAY_IN_GROUP).GetString(), stayed);
    message += u"\n\n" + GetFileErrorText(error);
    MessageBox(message, u"Vexo", MB_OK | MB_ICONSTOP);
}

void CDownloadsGeneralDlg::OnOK() {
    const HandleVector& all = *m_downloads;
    CString address, path;
    if (IsSingle(all) && !CheckAddressAndPath(address, path)) return;

    if (IsSingle(all)) {
        vxD* download = selection::downloadOf(all.front());
        if (address != m_strShownUrl) {
            const bool parsed = download->SetUrl(address, TRUE) == 0;
            // Called after a failed parse as well, since SetUrl has been run on the download
            // either way.
            g_DownloadsManager.OnSourceChanged(all.front());
            // The code below stores what the log-in controls say. If the download has a user after
            // the new address is set, they are filled again first, or a box still unchecked would
            // erase that user.
            if (parsed && !selection::sourceCopyOf(all.front()).strUser.IsEmpty()) ShowLogin();
        }
        MoveLocalFile(download, path);
    }
    // The top item leaves every download in its group: an OK that only edits the comment moves nobody.
    if (const CRefPtr group = m_picker.GetSelectedGroup()) MoveToGroup(group);
    // Without the mark, the blank shown for differing comments would overwrite all of them.
    if (m_bCommentEdited) {
        const CString comment = ItemText(IDC_GEN_COMMENT);
        for (auto it = all.rbegin(); it != all.rend(); ++it) EntryOf(*it)->SetComment(comment);
    }
    // A mixed box matches neither branch, so each download keeps its own user and password.
    const int login = ReadCheck(IDC_GEN_LOGIN);
    if (login == BST_UNCHECKED) {
        SetSourcesField(all, &SourceInfo::strUser, u"");
        SetSourcesField(all, &SourceInfo::strPassword, u"");
    } else if (login == BST_CHECKED) {
        const CString user = ItemText(IDC_GEN_USER);
        // An empty field counts only if edited. With users "a" and "b" it opens blank and, left
        // alone, changes nothing; a name deleted by the user is stored as empty.
        if (m_bUserEdited || !user.IsEmpty()) SetSourcesField(all, &SourceInfo::strUser, user);
        // A password is written only when typed: the field never holds the stored one.
        if (m_bPasswordEdited) SetSourcesField(all, &SourceInfo::strPassword, ItemText(IDC_GEN_PASSWORD));
    }
    EndDialog(IDOK);
}

void CDownloadsGeneralDlg::LayOut() {
    const struct {
        int label, field;
    } rows[] = {{IDC_GEN_URL_LABEL, IDC_GEN_URL},       {IDC_GEN_COMMENT_LABEL, IDC_GEN_COMMENT},
                {IDC_GEN_GROUP_LABEL, IDC_GEN_GROUP},   {IDC_GEN_SAVEAS_LABEL, IDC_GEN_SAVEAS},
                {IDC_GEN_USER_LABEL, IDC_GEN_USER},     {IDC_GEN_PASSWORD_LABEL, IDC_GEN_PASSWORD}};
    // Each field is placed beside its own label, so a longer translated label moves its field
    // along.
    for (const auto& row : rows) PlaceDlgControlRightOf(m_hWnd, row.label, row.field, FALSE);
    AlignDlgControls(m_hWnd, 0, IDC_GEN_URL_LABEL, {IDC_GEN_LOGIN});
}
