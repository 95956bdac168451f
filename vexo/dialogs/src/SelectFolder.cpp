// The folder chooser: the tree of device folders, read as items open, and its folder menu.
#include "SelectFolder.h"
#include "TextIds.h"

#include "AppLog.h"
#include "DialogSoftKeys.h"
#include "LocalFileName.h"
#include "ResourceText.h"
#include "Scaling.h"
#include "Theme.h"

#include "plat/AfxApp.h"
#include "plat/Controls.h"
#include "plat/Files.h"
#include "plat/Icons.h"
#include "plat/Input.h"
#include "plat/Menu.h"
#include "plat/MessageBox.h"
#include "plat/Shell.h"

#include <algorithm>

namespace {

// A storage card's folder carries the temporary attribute instead of the directory one.
constexpr DWORD kFolderAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
// The name a new folder starts with, before MakeUniqueName adds a number where it is taken.
constexpr LPCWSTR kNewFolder = u"New Folder";

// The mask limits the change to the child flag, so text and icons stay as they are. The flag lets
// the tree offer an item for opening before its children have been inserted.
void SetChildrenFlag(CTreeCtrl& tree, HTREEITEM item, bool children) {
    TVITEM info{};
    info.mask = TVIF_HANDLE | TVIF_CHILDREN;
    info.hItem = item;
    info.cChildren = children ? 1 : 0;
    tree.SetItem(&info);
}

// Takes the child flag from the caller, since the subfolders themselves are not inserted until the
// item opens. The const_cast is there because the tree structure also serves for reading text
// back; inserting does not write to it.
HTREEITEM InsertFolderItem(CTreeCtrl& tree, HTREEITEM parent, HTREEITEM after, LPCWSTR text, int image,
                           int selectedImage, bool children) {
    TVINSERTSTRUCT insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.cChildren = children ? 1 : 0;
    return tree.InsertItem(&insert);
}

}  // namespace

// The buffer must have room for kSelectFolderPathChars characters. A null text gives an empty
// string, and a longer text is cut so that the closing zero still fits: one of exactly
// kSelectFolderPathChars characters loses its last.
void CopyToFolderBuffer(LPWSTR buffer, LPCWSTR text) {
    const size_t length = std::min<size_t>(text ? std::char_traits<WCHAR>::length(text) : 0,
                                           static_cast<size_t>(kSelectFolderPathChars - 1));
    std::copy_n(text ? text : u"", length, buffer);
    buffer[length] = 0;
}

// --- the tree

BEGIN_MESSAGE_MAP(CTreeCtrlExt, CTreeCtrl)
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

bool CTreeCtrlExt::ArrowKey(UINT key) {
    // Reports both arrow keys as handled even when nothing is selected, so the tree's own handling
    // of them does not run as well.
    if (key != VK_LEFT && key != VK_RIGHT) return false;
    // An item without subfolders does not open.
    if (HTREEITEM selected = GetSelectedItem()) Expand(selected, key == VK_LEFT ? TVE_COLLAPSE : TVE_EXPAND);
    return true;
}

void CTreeCtrlExt::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (ArrowKey(key)) return;
    if (key == VK_RETURN) {
        // Return acts as the OK command of the dialog and ends up in CSelectFolder::OnOK.
        GetParent()->SendMessage(WM_COMMAND, IDOK, 0);
        return;
    }
    CTreeCtrl::OnKeyDown(key, repeat, flags);
}

void CTreeCtrlExt::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    // The key went down here and was handled then.
    if (key == VK_LEFT || key == VK_RIGHT) return;
    CTreeCtrl::OnKeyUp(key, repeat, flags);
}

void CTreeCtrlExt::OnLButtonDown(UINT flags, CPoint point) {
    // Tells a tap-and-hold from a plain tap. With SHRG_RETURNCMD the gesture comes back as the
    // result, so the menu can be opened here; a plain tap goes on to the tree, which selects or
    // opens the item.
    SHRGINFO gesture{sizeof gesture, m_hWnd, {point.x, point.y}, SHRG_RETURNCMD};
    if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
        ShowFolderMenu(point);
        return;
    }
    CTreeCtrl::OnLButtonDown(flags, point);
}

void CTreeCtrlExt::ShowFolderMenu(CPoint point) {
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenu(menu, MF_STRING, ID_FOLDER_NEW, ResourceText(IDS_ADD_FOLDER));
    ::AppendMenu(menu, MF_STRING, ID_FOLDER_RENAME, ResourceText(IDS_RENAME_FOLDER));
    ::AppendMenu(menu, MF_STRING, ID_FOLDER_DELETE, ResourceText(IDS_DELETE_FOLDER));
    // The tap is in client coordinates, while TrackPopupMenu expects screen coordinates.
    ClientToScreen(&point);
    // TPM_RETURNCMD hands back the chosen command instead of posting it, so the menu can be
    // destroyed before the command runs. Zero means that the menu was closed without a choice.
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, point.x, point.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    if (command) GetParent()->SendMessage(WM_COMMAND, command, 0);
}

// --- the dialog

BEGIN_MESSAGE_MAP(CSelectFolder, CDialog)
    ON_WM_SIZE()
    ON_WM_SETTINGCHANGE()
    ON_NOTIFY(TVN_ITEMEXPANDING, IDC_FOLDER_TREE, &CSelectFolder::OnItemExpanding)
    ON_NOTIFY(TVN_ITEMEXPANDED, IDC_FOLDER_TREE, &CSelectFolder::OnItemExpanded)
    ON_NOTIFY(TVN_BEGINLABELEDIT, IDC_FOLDER_TREE, &CSelectFolder::OnBeginLabelEdit)
    ON_NOTIFY(TVN_ENDLABELEDIT, IDC_FOLDER_TREE, &CSelectFolder::OnEndLabelEdit)
    ON_COMMAND(ID_FOLDER_NEW, &CSelectFolder::OnNewFolder)
    ON_COMMAND(ID_FOLDER_RENAME, &CSelectFolder::OnRenameFolder)
    ON_COMMAND(ID_FOLDER_DELETE, &CSelectFolder::OnDeleteFolder)
END_MESSAGE_MAP()

CSelectFolder::CSelectFolder(LPWSTR path, CWnd* parent) : CDialog(IDD_SELECT_FOLDER, parent), m_pPath(path) {}

// SHGFI_USEFILEATTRIBUTES makes the shell go by the given attribute and not look at the disk, so a
// bare folder name is enough. The result is an index into the system image list that OnInitDialog
// gives to the tree.
int CSelectFolder::IconOf(LPCWSTR name) const {
    SHFILEINFO info{};
    ::SHGetFileInfo(name, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                    SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    return info.iIcon;
}

BOOL CSelectFolder::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    // Holds back Layout for size messages that arrive while the tree is still being filled; the
    // call at the end does the work once.
    m_bLayoutReady = FALSE;
    m_tree.SubclassDlgItem(IDC_FOLDER_TREE, this);

    SHFILEINFO info{};
    // With SHGFI_SYSICONINDEX the return value is the system image list itself. The file name is a
    // mere carrier for the call and need not exist.
    const auto icons = ::SHGetFileInfo(u"\\MyText.txt", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    m_tree.SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(icons));
    m_tree.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontNormal.GetSafeHandle()), TRUE);
    ::SendDlgItemMessage(m_hWnd, IDC_FOLDER_LABEL, WM_SETFONT,
                         reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), TRUE);

    HCURSOR previous = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // The root is marked as having children although none are inserted yet; otherwise it could not
    // be opened, and opening it is what makes OnItemExpanding read the first level.
    HTREEITEM root = InsertFolderItem(m_tree, TVI_ROOT, TVI_SORT, ResourceText(IDS_MY_DEVICE), IconOf(u"\\"), 0, true);
    m_tree.Expand(root, TVE_EXPAND);
    // Opens the tree down to the folder the caller passed in, reading each level on the way, which
    // is why the wait cursor is still showing.
    SelectPath(m_tree, m_pPath);
    ::SetCursor(previous);
    m_bLayoutReady = TRUE;
    Layout();

    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return FALSE;
    return TRUE;
}

void CSelectFolder::Layout() {
    // Does nothing during start-up or while a label is being edited.
    if (!m_bLayoutReady) return;
    AlignDlgControls(m_hWnd, 0, IDC_FOLDER_LABEL, {IDC_FOLDER_TREE});
    StretchDlgControls(m_hWnd, {IDC_FOLDER_LABEL, IDC_FOLDER_TREE});
    StretchDlgControlToBottom(m_hWnd, IDC_FOLDER_TREE);
}

void CSelectFolder::OnSize(UINT, int, int) { Layout(); }

void CSelectFolder::OnSettingChange(UINT, LPCTSTR) {
    // The default handling goes first. Layout is then switched on again even if a label edit had
    // switched it off, so the controls follow the new settings at once.
    Default();
    m_bLayoutReady = TRUE;
    Layout();
}

// Climbs to the root first and adds the names on the way back. The root has no parent and adds
// nothing, so the device gives an empty path and folder B in folder A gives \A\B.
void CSelectFolder::GetItemPath(CTreeCtrl& tree, HTREEITEM item, CString& path) {
    path.Empty();
    if (!item) return;
    HTREEITEM parent = tree.GetParentItem(item);
    if (!parent) return;
    GetItemPath(tree, parent, path);
    path += u"\\";
    path += tree.GetItemText(item);
}

// Stops at the first subfolder, because the tree needs just a yes or no for the child flag. A
// folder that cannot be searched counts as having none.
int CSelectFolder::HasSubfolders(LPCWSTR parentPath, LPCWSTR name) {
    const CString pattern = CString(parentPath) + u"\\" + name + u"\\*.*";
    WIN32_FIND_DATA found{};
    HANDLE search = ::FindFirstFile(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int result = 0;
    // FindFirstFile has already delivered an entry, so the test comes before the first
    // FindNextFile.
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) result = 1;
    } while (!result && ::FindNextFile(search, &found));
    ::FindClose(search);
    return result;
}

// Inserts one level only and asks HasSubfolders about the level below. An empty path stands for
// the device, whose search pattern becomes \*.*.
int CSelectFolder::AddSubfolders(CTreeCtrl& tree, HTREEITEM item, LPCWSTR path) {
    int added = 0;
    WIN32_FIND_DATA found{};
    HANDLE search = ::FindFirstFile(CString(path) + u"\\*.*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // In a do loop, continue goes to the condition, so the search still moves on to the
            // next entry.
            if ((found.dwFileAttributes & kFolderAttributes) == 0) continue;
            const int icon = IconOf(found.cFileName);
            InsertFolderItem(tree, item, TVI_SORT, found.cFileName, icon, icon,
                             HasSubfolders(path, found.cFileName) == 1);
            ++added;
        } while (::FindNextFile(search, &found));
        ::FindClose(search);
    }
    // Corrects the flag now that the true count is known: a folder found to be empty no longer
    // offers to open.
    SetChildrenFlag(tree, item, added > 0);
    tree.SortChildren(item);
    return added;
}

void CSelectFolder::OnItemExpanding(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<NMTREEVIEW*>(header);
    // The notification also comes for closing, which OnItemExpanded deals with; reading the folder
    // then would be wasted work.
    if ((change->action & TVE_EXPAND) == 0) return;
    HTREEITEM item = change->itemNew.hItem;
    // Every opening reads the folder afresh.
    while (HTREEITEM child = m_tree.GetChildItem(item)) m_tree.DeleteItem(child);
    CString path;
    GetItemPath(m_tree, item, path);
    AddSubfolders(m_tree, item, path);
    m_tree.Invalidate();
}

void CSelectFolder::OnItemExpanded(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<NMTREEVIEW*>(header);
    // Once a folder has closed, its items are dropped, so a closed branch holds no stale entries
    // and its next opening starts from the disk.
    if ((change->action & TVE_COLLAPSE) == 0) return;
    HTREEITEM item = change->itemNew.hItem;
    while (HTREEITEM child = m_tree.GetChildItem(item)) m_tree.DeleteItem(child);
    m_tree.Invalidate();
}

// Looks at direct children already in the tree and compares with case, so the parent has to be
// open and the text must match the label exactly.
HTREEITEM CSelectFolder::FindChild(HTREEITEM parent, const CString& text) {
    for (HTREEITEM child = m_tree.GetChildItem(parent); child; child = m_tree.GetNextSiblingItem(child))
        if (m_tree.GetItemText(child) == text) return child;
    return nullptr;
}

// Walks down one name at a time. For \A\B the names are A and then B; a path without a backslash
// selects the root. Where a name is not found the walk ends, and the deepest folder reached is
// selected.
void CSelectFolder::SelectPath(CTreeCtrl& tree, LPCWSTR path) {
    HTREEITEM current = tree.GetRootItem();
    if (!current) return;
    tree.Expand(current, TVE_EXPAND);
    CString rest = path ? path : u"";
    const int first = rest.Find(u'\\');
    if (first >= 0) {
        rest = rest.Mid(first + 1);
        while (true) {
            const int next = rest.Find(u'\\');
            const CString component = next >= 0 ? rest.Left(next) : rest;
            HTREEITEM child = FindChild(current, component);
            if (!child) break;
            // Opening the item inserts its children, so this has to happen before FindChild can
            // look for the next name.
            tree.Expand(child, TVE_EXPAND);
            current = child;
            if (next < 0) break;
            rest = rest.Mid(next + 1);
        }
    }
    tree.SelectItem(current);
}

// Writes into the caller's buffer, which must outlive the dialog. Selecting the device writes an
// empty path; with nothing selected the buffer keeps its old contents.
void CSelectFolder::OnOK() {
    if (HTREEITEM selected = m_tree.GetSelectedItem()) {
        CString path;
        GetItemPath(m_tree, selected, path);
        CopyToFolderBuffer(m_pPath, path);
    }
    EndDialog(IDOK);
}

// Expects path to end in name and changes both in step. The number is added to the original each
// time, not to the last attempt: if New Folder and New Folder1 exist, the result is New Folder2.
void CSelectFolder::MakeUniqueName(CString& path, CString& name) {
    const CString basePath = path;
    const CString baseName = name;
    for (int counter = 1; ::GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; ++counter) {
        CString number;
        number.Format(u"%d", counter);
        path = basePath + number;
        name = baseName + number;
    }
}

void CSelectFolder::EditLabel(HTREEITEM item) {
    // The tree must have the focus before it accepts a label edit. The whole name is then selected
    // so that typing replaces it.
    m_tree.SetFocus();
    if (HWND edit = m_tree.EditLabel(item)) {
        ::SendMessage(edit, EM_SETSEL, 0, -1);
        ::SendMessage(edit, EM_SCROLLCARET, 0, 0);
    }
    SHSipPreference(m_hWnd, SIP_UP);
}

void CSelectFolder::OnNewFolder() {
    HTREEITEM parent = m_tree.GetSelectedItem();
    if (!parent) return;
    CString path;
    GetItemPath(m_tree, parent, path);
    path += u"\\";
    path += kNewFolder;
    CString name = kNewFolder;
    MakeUniqueName(path, name);
    // The disk comes first: if the folder cannot be created, the tree is left as it was.
    if (!::CreateDirectory(path, nullptr)) return;
    // A closed parent reads the new folder as it opens; an open one is not read again, so the item is added.
    SetChildrenFlag(m_tree, parent, true);
    m_tree.Expand(parent, TVE_EXPAND);
    // If the opening just read the new folder from disk, its item is already there, and inserting
    // another would show the folder twice.
    HTREEITEM item = FindChild(parent, name);
    if (!item) item = InsertFolderItem(m_tree, parent, TVI_LAST, name, 0, 0, false);
    m_tree.SelectItem(item);
    EditLabel(item);
}

void CSelectFolder::OnRenameFolder() {
    if (HTREEITEM selected = m_tree.GetSelectedItem()) EditLabel(selected);
}

void CSelectFolder::OnDeleteFolder() {
    HTREEITEM selected = m_tree.GetSelectedItem();
    if (!selected) return;
    if (MessageBox(ResourceText(IDS_ARE_YOU_SURE), u"", MB_YESNO | MB_ICONSTOP) != IDYES) return;
    CString path;
    GetItemPath(m_tree, selected, path);
    // Only an empty folder goes; the device itself is no folder to remove.
    if (path.IsEmpty() || !::RemoveDirectory(path)) return;
    // The parent is fetched before the deletion, since the handle of a deleted item can no longer
    // be used.
    HTREEITEM parent = m_tree.GetParentItem(selected);
    m_tree.DeleteItem(selected);
    if (parent) m_tree.SelectItem(parent);
}

void CSelectFolder::OnBeginLabelEdit(NMHDR*, LRESULT* result) {
    // Keeps the controls in place while the label is edited and the input panel comes up;
    // OnEndLabelEdit switches layout on again.
    m_bLayoutReady = FALSE;
    // The old name is kept because RenameFolder needs it for the source path, after the edit is
    // over.
    if (HTREEITEM selected = m_tree.GetSelectedItem()) m_strOldLabel = m_tree.GetItemText(selected);
    SHSipPreference(m_hWnd, SIP_UP);
    *result = 0;
}

void CSelectFolder::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
    // The tree keeps a new label only through a rename that worked.
    *result = FALSE;
    const auto* info = reinterpret_cast<NMTVDISPINFO*>(header);
    // A null text means that the edit was cancelled; the old label then stays and just the layout
    // and the input panel are restored.
    if (const LPCWSTR text = info->item.pszText) {
        // An unchanged name is skipped below, because MakeUniqueName would find the folder itself
        // on disk and add a number to it.
        if (!IsPlainFileName(text))
            AppLog().LogResource(LOG_INFO, IDS_ERROR_FOLDER_NAME);
        else if (m_strOldLabel != text)
            RenameFolder(info->item.hItem, text);
    }
    m_bLayoutReady = TRUE;
    SHSipPreference(m_hWnd, SIP_DOWN);
    Layout();
}

// The root has no parent, so the label of the device cannot be changed.
void CSelectFolder::RenameFolder(HTREEITEM item, LPCWSTR text) {
    HTREEITEM parent = m_tree.GetParentItem(item);
    if (!parent) return;
    CString parentPath;
    GetItemPath(m_tree, parent, parentPath);
    parentPath += u"\\";
    CString path = parentPath + text;
    CString name = text;
    MakeUniqueName(path, name);
    // OnEndLabelEdit refused the tree's own label change, so the label is set here once the move
    // has worked. It shows name and not text: renaming A to B where B exists gives B1.
    if (::MoveFile(parentPath + m_strOldLabel, path)) m_tree.SetItemText(item, name);
}
