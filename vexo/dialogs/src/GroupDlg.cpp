// The Group Properties dialog: a new group under a parent, or the name, folder and extensions of one group.
#include "GroupDlg.h"

#include "DialogIconButton.h"
#include "DialogSoftKeys.h"
#include "DlgItemText.h"
#include "DownloadGroups.h"
#include "FileHelpers.h"
#include "History.h"
#include "LocalFileName.h"
#include "ResourceText.h"
#include "SaveAsName.h"
#include "Scaling.h"
#include "SelectFolder.h"
#include "Settings.h"
#include "TextIds.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Input.h"
#include "plat/Shell.h"

namespace {

// Runs the form that creates a group or edits an existing one; an empty m_group means a new group.
// OnInitDialog fills the controls and then sets m_bReady, which lets the name and parent handlers
// act. Those handlers rebuild the folder text from m_strParentFolder and the typed name. OnOK
// checks the fields, adds a new group to the store if needed, copies the fields into the group and
// saves. After IDOK the caller can read the new group and its parent from m_group and m_parent.
constexpr int kFolderIcon = 11;

// OnInitDialog tests the returned pointer to tell an existing group from a new one.
CDownloadGroup* GroupOf(const CRefPtr& group) { return group.As<CDownloadGroup>(); }

// The fields a group needs, in the form's order, each with the control that names it beside it.
struct RequiredField {
    int field;
    int label;
};
// The order decides which field is reported when several are empty. The folder is named by the
// text of its choose button.
constexpr RequiredField kRequiredFields[] = {
    {IDC_GROUP_NAME, IDC_GROUP_NAME_LABEL},
    {IDC_GROUP_FOLDER, IDC_GROUP_CHOOSE_FOLDER},
    {IDC_GROUP_EXTENSIONS, IDC_GROUP_EXTENSIONS_LABEL},
};

}  // namespace

BEGIN_MESSAGE_MAP(CGroupDlg, CDialog)
    ON_WM_SIZE()
    ON_EN_CHANGE(IDC_GROUP_NAME, &CGroupDlg::OnNameChanged)
    ON_CBN_SELENDOK(IDC_GROUP_PARENT, &CGroupDlg::OnParentChanged)
    ON_BN_CLICKED(IDC_GROUP_CHOOSE_FOLDER, &CGroupDlg::OnChooseFolder)
END_MESSAGE_MAP()

CGroupDlg::CGroupDlg(CRefPtr group, CRefPtr parentGroup, CWnd* parent)
    : CDialog(IDD_GROUP_PROPERTIES, parent), m_group(std::move(group)), m_parent(std::move(parentGroup)) {}

BOOL CGroupDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    for (int id : {IDC_GROUP_NAME_LABEL, IDC_GROUP_PARENT_LABEL, IDC_GROUP_EXTENSIONS_LABEL, IDC_GROUP_HEADING,
                   IDC_GROUP_CHOOSE_FOLDER})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    for (int id : {IDC_GROUP_NAME, IDC_GROUP_FOLDER, IDC_GROUP_EXTENSIONS})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontNormal.GetSafeHandle()),
                             0);

    // Embed fills the tree, so it has to come before the selection.
    m_picker.Embed(IDC_GROUP_PARENT, this);
    // Without a parent the id is 0xFFFFFFFF; when the store has no group with that id, the picker
    // selects "All Groups".
    m_picker.SelectGroupById(m_parent ? GroupOf(m_parent)->m_dwId : static_cast<DWORD>(-1));

    for (int i = 0; i < g_FolderHistory.GetCount(); ++i)
        ::SendDlgItemMessage(m_hWnd, IDC_GROUP_FOLDER, CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(g_FolderHistory.GetAt(i)));

    // A group without a parent starts from the store's default folder.
    m_strParentFolder = m_parent ? GroupOf(m_parent)->m_strFolder : g_GroupStore.GetDefaultFolder();
    CString folder = m_strParentFolder;
    if (CDownloadGroup* group = GroupOf(m_group)) {
        // An existing group has a folder of its own, so typing in its name leaves the folder alone
        // until a parent is picked.
        m_bFolderFollowsName = FALSE;
        ::SetDlgItemText(m_hWnd, IDC_GROUP_HEADING, ResourceText(IDS_GROUP_PROPERTIES));
        folder = group->m_strFolder;
        ::SetDlgItemText(m_hWnd, IDC_GROUP_EXTENSIONS, group->m_strExtensions);
        if (group->m_dwId == 0) {
            // The default group keeps its name and claims no extensions; only its folder can change.
            ::SendDlgItemMessage(m_hWnd, IDC_GROUP_NAME, EM_SETREADONLY, TRUE, 0);
            ::SendDlgItemMessage(m_hWnd, IDC_GROUP_EXTENSIONS, EM_SETREADONLY, TRUE, 0);
            // The folder box is disabled below as well, which leaves the choose button as the way
            // to change this group's folder.
            m_picker.EnableWindow(FALSE);
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_GROUP_FOLDER), FALSE);
        }
        ::SetDlgItemText(m_hWnd, IDC_GROUP_NAME, group->m_strName);
    } else {
        // A new group's folder is the parent's folder plus the name, rebuilt as the name is typed.
        m_bFolderFollowsName = TRUE;
        ::SetDlgItemText(m_hWnd, IDC_GROUP_HEADING, ResourceText(IDS_NEW_GROUP));
    }
    ShowFolder(folder);
    BindDialogIconButton(m_folderButton, this, IDC_GROUP_CHOOSE_FOLDER, kFolderIcon);
    // Set only after the controls are filled, because setting the name's text can itself raise a
    // change notification.
    m_bReady = TRUE;

    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CGroupDlg::ShowFolder(const CString& folder) { ::SetDlgItemText(m_hWnd, IDC_GROUP_FOLDER, folder); }

void CGroupDlg::OnSize(UINT, int, int) {
    PlaceDlgControlRightOf(m_hWnd, IDC_GROUP_NAME_LABEL, IDC_GROUP_NAME, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_GROUP_PARENT_LABEL, IDC_GROUP_PARENT, FALSE);
    // The choose button stands where the other rows have a label.
    PlaceDlgControlRightOf(m_hWnd, IDC_GROUP_CHOOSE_FOLDER, IDC_GROUP_FOLDER, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_GROUP_EXTENSIONS_LABEL, IDC_GROUP_EXTENSIONS, FALSE);
}

// With a parent folder of "\Storage" and the name "Music" typed, the folder becomes
// "\Storage\Music".
void CGroupDlg::OnNameChanged() {
    if (!m_bReady || !m_bFolderFollowsName) return;
    ShowFolder(m_strParentFolder + u"\\" + DlgItemText(m_hWnd, IDC_GROUP_NAME));
}

void CGroupDlg::OnParentChanged() {
    // The picker's own selections while the dialog starts up are not the user's choice.
    if (!m_bReady) return;
    CRefPtr parent = m_picker.GetSelectedGroup();
    // "All Groups" yields no group, so the default group, id 0, lends its folder.
    if (!parent) parent = g_GroupStore.FindGroupById(0);
    m_strParentFolder = parent ? GroupOf(parent)->m_strFolder : CString();
    ShowFolder(m_strParentFolder + u"\\" + DlgItemText(m_hWnd, IDC_GROUP_NAME));
    // From here on the folder follows the name for an existing group too.
    m_bFolderFollowsName = TRUE;
}

// Browsing starts at the download folder from the settings, not at the folder shown in the form.
void CGroupDlg::OnChooseFolder() {
    const CString start = g_Settings.Downloads.Download.Get();
    // The same buffer carries the start folder into the chooser and the chosen path back out, so
    // it must outlive the chooser.
    std::vector<WCHAR> path(kSelectFolderPathChars, 0);
    CopyToFolderBuffer(path.data(), start);
    CSelectFolder chooser(path.data(), this);
    // An accepted but empty path falls back to the start folder.
    if (chooser.DoModal() == IDOK) ShowFolder(path[0] ? CString(path.data()) : start);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_GROUP_FOLDER));
}

// The first required field left empty, or 0; the default group claims no extensions and its field is read-only.
int CGroupDlg::FirstEmptyField() const {
    // A new group has no m_group yet and so counts as an ordinary one: all of its required fields
    // are checked.
    const bool isDefault = m_group && GroupOf(m_group)->m_dwId == 0;
    for (const RequiredField& required : kRequiredFields) {
        if (isDefault && required.field == IDC_GROUP_EXTENSIONS) continue;
        if (DlgItemText(m_hWnd, required.field).IsEmpty()) return required.field;
    }
    // Zero lets OnOK use the result directly as a condition.
    return 0;
}

// The box hides the form, so it names the field the user has to fill in, as the form labels it.
void CGroupDlg::RefuseEmptyField(int control) {
    CString label;
    for (const RequiredField& required : kRequiredFields)
        if (required.field == control) label = DlgItemText(m_hWnd, required.label);
    // Strips the leading run of stars and spaces, so "* Name" is quoted as "Name".
    label.TrimLeft(u"* ");
    CString missing;
    missing.Format(ResourceText(IDS_FILL_IN_FIELD), static_cast<LPCTSTR>(label));
    Refuse(ResourceText(IDS_DATA_INCOMPLETE) + u"\n" + missing, control);
}

void CGroupDlg::Refuse(UINT text, int control) { Refuse(ResourceText(text), control); }

// The focus is set after the box closes, and the whole text is selected so that typing replaces
// it.
void CGroupDlg::Refuse(const CString& text, int control) {
    MessageBox(text, u"Vexo", MB_OK | MB_ICONSTOP);
    HWND field = ::GetDlgItem(m_hWnd, control);
    ::SetFocus(field);
    // The folder is a combo box, which takes both ends of the selection packed into one parameter;
    // an edit takes them separately. 0 to -1 selects everything.
    if (control == IDC_GROUP_FOLDER)
        ::SendMessage(field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    else
        ::SendMessage(field, EM_SETSEL, 0, -1);
}

void CGroupDlg::OnOK() {
    const CString name = DlgItemText(m_hWnd, IDC_GROUP_NAME);
    const CString extensions = DlgItemText(m_hWnd, IDC_GROUP_EXTENSIONS);
    CString folder = DlgItemText(m_hWnd, IDC_GROUP_FOLDER);
    // This check also guarantees that the folder has a last character to look at further down.
    if (const int empty = FirstEmptyField()) {
        RefuseEmptyField(empty);
        return;
    }
    // The name becomes a folder's name under its parent's folder.
    if (!IsPlainFileName(name)) {
        Refuse(IDS_INVALID_NAME, IDC_GROUP_NAME);
        return;
    }
    if (!IsAllowedFolderText(folder)) {
        Refuse(IDS_INVALID_FOLDER_NAME, IDC_GROUP_FOLDER);
        return;
    }
    // The group is created only after the checks have passed, so a refused form leaves nothing
    // behind in the store.
    if (!m_group) {
        m_group.CreateGroup();
        // The user may have picked another parent than the one passed in;
        // CGroupPicker::AddNewGroup reads this member to place the new item.
        m_parent = m_picker.GetSelectedGroup();
        g_GroupStore.AddGroup(m_group, m_parent, FALSE);
    }
    // Drops one trailing separator: "\Storage\Music\" has 15 characters, last is 14, and the first
    // 14 are kept.
    const int last = folder.GetLength() - 1;
    if (folder[last] == u'\\' || folder[last] == u'/') folder = folder.Left(last);
    SlashesToBackslashes(folder);
    CDownloadGroup* group = GroupOf(m_group);
    group->m_strName = name;
    group->m_strFolder = folder;
    group->m_strExtensions = extensions;
    // The history receives the path after its separators were made uniform.
    g_FolderHistory.Add(folder);
    // Saving has to follow the assignments above, since a new group was added to the store before
    // its fields were filled.
    g_GroupStore.Save();
    EndDialog(IDOK);
}
