// The Add Download dialog: fields, site look-up, size query and the OK road.
#include "AddNewDownload.h"

#include "ClipboardText.h"
#include "DialogIconButton.h"
#include "DialogSoftKeys.h"
#include "DlgItemText.h"
#include "DownloadGroups.h"
#include "DownloadEntry.h"
#include "DownloadEngine.h"
#include "DownloadSettings.h"
#include "DuplicateCheck.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "History.h"
#include "LocalFileName.h"
#include "MessagePump.h"
#include "ResultCodes.h"
#include "SaveAsName.h"
#include "ScheduleWizard.h"
#include "Scaling.h"
#include "SelectFolder.h"
#include "Settings.h"
#include "Sites.h"
#include "SourceInfo.h"
#include "TextIds.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"
#include "WorkThread.h"

#include "plat/AfxCmdUI.h"
#include "plat/Controls.h"
#include "plat/AfxApp.h"
#include "plat/Input.h"
#include "plat/KernelObject.h"
#include "plat/Shell.h"
#include "plat/Time.h"

#include <mutex>

namespace {

// Posted by the Get Size thread once its query has ended. The message carries no values:
// OnSizeQueryDone reads the outcome from m_sizeQuery under its lock.
constexpr UINT kSizeQueryDone = WM_APP + 0x101;
constexpr DWORD kUrlChars = 10000;
constexpr int kFolderIcon = 11;
constexpr int kGroupIcon = 13;
// With this "Downloads.dwDefaultGroupOption" the folder chosen for a download becomes its group's folder.
constexpr DWORD kGroupTakesFolder = 2;
constexpr int kSchemeFtp = 1;

// The size label's text for a size the server gave.
CString SizeLabelText(ULONGLONG size) {
    CString text;
    // All bits set stands for a size the server did not tell; it has to be caught before the
    // formatting below, which would print it as a number.
    if (size == ~0ULL) {
        text = u"size : Unknown";
    } else if (g_Settings.General.bBytes) {
        text.Format(u"size : %s", static_cast<LPCTSTR>(FormatByteCount(size)));
    } else {
        LPCTSTR unit = u"";
        const float scaled = ScaleSize(size, &unit);
        // Three significant digits normally, so 12.345 reads 12.3. Above 1000 a fourth is needed,
        // because %g with three would turn 1023 into 1.02e+03.
        text.Format(u"size : %.*g %s", scaled > 1000.0f ? 4 : 3, static_cast<double>(scaled), unit);
    }
    return text;
}

}  // namespace

// The dialog clears `dialog` when it goes; the thread posts its result only while it is set, so a query that
// ends after Cancel touches nothing of the dialog.
struct CAddNewDownload::SizeQuery {
    // Guards the fields that both the dialog and the thread touch after the start. It is held only
    // for short moments, not while the server is being asked.
    std::mutex lock;
    HWND dialog = nullptr;
    // Set by OnOK and OnDestroy. It stops the thread from posting and makes OnSizeQueryDone drop a
    // message that was already in the queue.
    bool cancel = false;
    // True from before the thread starts until it has stored its outcome; result and size mean
    // something only once this is false again.
    bool running = false;
    InetResult result = 0;
    ULONGLONG size = 0;
    CRefPtr entry;  // keeps the download alive while the thread queries it
};

BEGIN_MESSAGE_MAP(CAddNewDownload, CDialog)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_ADD_LOGIN, &CAddNewDownload::OnLoginClicked)
    ON_CONTROL(CBN_EDITCHANGE, IDC_ADD_URL, &CAddNewDownload::OnAddressTyped)
    ON_CONTROL(CBN_SELCHANGE, IDC_ADD_URL, &CAddNewDownload::OnAddressPicked)
    ON_COMMAND(ID_ADD_GET_SIZE, &CAddNewDownload::OnGetSize)
    ON_UPDATE_COMMAND_UI(ID_ADD_GET_SIZE, &CAddNewDownload::OnUpdateGetSize)
    ON_COMMAND(ID_ADD_SCHEDULER, &CAddNewDownload::OnScheduler)
    // The settings pages one by one: a range by number would also take other dialogs' ids numbered inside it.
    ON_COMMAND_RANGE(ID_SETTINGS_PROTOCOL, ID_SETTINGS_PROTOCOL, &CAddNewDownload::OnProperties)
    ON_COMMAND_RANGE(ID_SETTINGS_PROXY, ID_SETTINGS_PROXY, &CAddNewDownload::OnProperties)
    ON_COMMAND_RANGE(ID_SETTINGS_OTHERS, ID_SETTINGS_OTHERS, &CAddNewDownload::OnProperties)
    ON_COMMAND_RANGE(ID_SETTINGS_CONNECTION, ID_SETTINGS_CONNECTION, &CAddNewDownload::OnProperties)
    ON_COMMAND_RANGE(ID_SETTINGS_TRAFFICS, ID_SETTINGS_TRAFFICS, &CAddNewDownload::OnProperties)
    ON_COMMAND_RANGE(ID_SETTINGS_GENERAL, ID_SETTINGS_GENERAL, &CAddNewDownload::OnProperties)
    ON_COMMAND_RANGE(ID_SETTINGS_INTEGRITY, ID_SETTINGS_INTEGRITY, &CAddNewDownload::OnProperties)
    ON_BN_CLICKED(IDC_ADD_NEW_GROUP, &CAddNewDownload::OnAddGroup)
    ON_BN_CLICKED(IDC_ADD_CHOOSE_FOLDER, &CAddNewDownload::OnChooseFolder)
    ON_CBN_SELENDOK(IDC_ADD_GROUP, &CAddNewDownload::OnGroupPicked)
    ON_MESSAGE(kSizeQueryDone, &CAddNewDownload::OnSizeQueryDone)
END_MESSAGE_MAP()

CAddNewDownload::CAddNewDownload(CRefPtr entry, LPCTSTR url, LPCTSTR comment, LPCTSTR referer, CWnd* parent)
    : CDialog(IDD_ADD_DOWNLOAD, parent),
      m_entry(std::move(entry)),
      m_strUrl(url ? url : u""),
      m_strComment(comment ? comment : u""),
      m_strReferer(referer ? referer : u"") {}

CAddNewDownload::~CAddNewDownload() = default;

// Null when the entry, its handle or the download behind it is absent. ApplyAddressAndLogin
// returns false in that case, so the code that runs after it (the rest of OnOK, OfferSiteLogin,
// the size thread) uses the pointer without testing it again.
vxD* CAddNewDownload::Download() const {
    CDownloadEntry* entry = EntryOf(m_entry);
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    return handle ? handle->GetDownload() : nullptr;
}

ULONGLONG NewDownloadTaskDueTime(const SYSTEMTIME& now) {
    SYSTEMTIME due = now;
    due.wHour = static_cast<WORD>((now.wHour + 1) % 24);
    due.wMinute = 0;
    due.wMilliseconds = 0;
    FILETIME time{};
    SystemTimeToFileTime(&due, &time);
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void SetNewTaskDefaults(ScheduleTask& task) {
    task.dwOccurrence = OCCURS_ONCE;
    task.lastRun = kUnsetTime;
    // The task is active from the start, but that alone schedules nothing: m_bScheduled, set when
    // the schedule wizard ends with OK, tells whether the user asked for it.
    task.dwFlags = TASK_ACTIVE;
    task.dwCountdown = 0;
    // Local time, and it goes into nextRun without conversion, so the task's times must be
    // compared with local time, not UTC.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    task.nextRun = NewDownloadTaskDueTime(now);
}

// Embed fills the tree, so it has to come before the selection. The remembered group is only a
// first choice: LookUpSite picks another by the address as soon as that parses.
void CAddNewDownload::SetUpGroupPicker() {
    m_picker.Embed(IDC_ADD_GROUP, this);
    m_picker.SelectGroupById(g_Settings.Downloads.dwNewGroupID);
}

BOOL CAddNewDownload::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    SetNewTaskDefaults(m_task);

    for (int id : {IDC_ADD_URL_LABEL, IDC_ADD_SAVEAS_LABEL, IDC_ADD_COMMENT_LABEL, IDC_ADD_USER_LABEL,
                   IDC_ADD_PASSWORD_LABEL, IDC_ADD_SIZE, IDC_ADD_LOGIN, IDC_ADD_NEW_GROUP, IDC_ADD_CHOOSE_FOLDER})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    for (int id : {IDC_ADD_URL, IDC_ADD_COMMENT, IDC_ADD_SAVEAS, IDC_ADD_GROUP, IDC_ADD_FOLDER, IDC_ADD_USER,
                   IDC_ADD_PASSWORD})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontNormal.GetSafeHandle()),
                             0);
    CString waiting;
    waiting.LoadString(IDS_WAITING);
    ::SetDlgItemText(m_hWnd, IDC_ADD_SIZE, waiting);
    SetUpGroupPicker();

    for (int i = 0; i < g_FolderHistory.GetCount(); ++i)
        ::SendDlgItemMessage(m_hWnd, IDC_ADD_FOLDER, CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(g_FolderHistory.GetAt(i)));
    for (int i = 0; i < g_UrlHistory.GetCount(); ++i)
        ::SendDlgItemMessage(m_hWnd, IDC_ADD_URL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_UrlHistory.GetAt(i)));

    if (m_strUrl.IsEmpty()) {
        LPCTSTR clip = g_ClipboardText.GetText();
        CUrl parsed;
        if (clip && *clip && parsed.Parse(clip, TRUE) == 0 && parsed.GetHostName() && *parsed.GetHostName())
            m_strUrl = clip;
    }
    if (m_strUrl.IsEmpty()) m_strUrl = u"http://";
    BindDialogIconButton(m_folderButton, this, IDC_ADD_CHOOSE_FOLDER, kFolderIcon);
    BindDialogIconButton(m_groupButton, this, IDC_ADD_NEW_GROUP, kGroupIcon);

    BOOL login = FALSE;
    vxD* download = Download();
    if (CDownloadEntry* entry = EntryOf(m_entry)) entry->m_dwWaiting = 1;
    if (download) {
        if (download->SetUrl(m_strUrl, TRUE) != 0 && m_strUrl != u"http://") {
            m_strUrl = u"http://";
            download->SetUrl(m_strUrl, TRUE);
        }
        if (!m_strReferer.IsEmpty()) download->GetSource().strReferer.Assign(m_strReferer);
    }
    CUrl parsed;
    if (parsed.Parse(m_strUrl, TRUE) == 0 && parsed.GetHostName() && *parsed.GetHostName()) {
        // The address is shown without its log-in (the log-in goes to the check box and the edits) and with its
        // letters as the user gave them.
        WCHAR rebuilt[kUrlChars];
        DWORD length = kUrlChars;
        if (parsed.Create(parsed.GetScheme(), parsed.GetHostName(), parsed.GetPort(), nullptr, nullptr,
                          parsed.GetUrlPath(), rebuilt, &length) == 0)
            m_strUrl = ShownAddress(rebuilt);
    }
    if (download) {
        // The log-in is read from the download's source, which was given the whole address by
        // SetUrl above; m_strUrl may have lost it in the rebuilding.
        const SourceInfo& source = download->GetSource();
        login = source.strUser.GetLength() > 0;
        ::SetDlgItemText(m_hWnd, IDC_ADD_USER, source.strUser.GetOrEmpty());
        ::SetDlgItemText(m_hWnd, IDC_ADD_PASSWORD, source.strPassword.GetOrEmpty());
    }
    ::CheckDlgButton(m_hWnd, IDC_ADD_LOGIN, login ? BST_CHECKED : BST_UNCHECKED);
    if (m_strUrl.CompareNoCase(u"http://url/") == 0) m_strUrl = u"http://";

    // The folder of the last download, or the general one if there is none. It is filled in before
    // LookUpSite runs, so that a group picked there can still put its own folder in its place.
    CString folder = g_Settings.Downloads.LastDownload.Get();
    if (folder.IsEmpty()) folder = g_Settings.GetDownloadFolder();
    ::SetDlgItemText(m_hWnd, IDC_ADD_FOLDER, folder);
    ::SetDlgItemText(m_hWnd, IDC_ADD_COMMENT, m_strComment);
    // The field tells of the new text as if it were typed; the site is looked up once, here.
    m_settingAddress = true;
    ::SetDlgItemText(m_hWnd, IDC_ADD_URL, m_strUrl);
    m_settingAddress = false;
    LookUpSite();
    ::SendDlgItemMessage(m_hWnd, IDC_ADD_URL, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_ADD_URL));

    if (!CreateDialogSoftKeys(m_hWnd, IDR_ADD_DOWNLOAD_SOFTKEYS)) return -1;
    // FALSE tells the dialog manager that the focus was already set, here to the address field;
    // TRUE would move it to the first control.
    return FALSE;
}

void CAddNewDownload::OnSize(UINT, int, int) {
    const struct {
        int label, field;
    } rows[] = {{IDC_ADD_URL_LABEL, IDC_ADD_URL},       {IDC_ADD_COMMENT_LABEL, IDC_ADD_COMMENT},
                {IDC_ADD_SAVEAS_LABEL, IDC_ADD_SAVEAS}, {IDC_ADD_NEW_GROUP, IDC_ADD_GROUP},
                {IDC_ADD_CHOOSE_FOLDER, IDC_ADD_FOLDER}, {IDC_ADD_USER_LABEL, IDC_ADD_USER},
                {IDC_ADD_PASSWORD_LABEL, IDC_ADD_PASSWORD}};
    for (const auto& row : rows) PlaceDlgControlRightOf(m_hWnd, row.label, row.field, FALSE);
    AlignDlgControls(m_hWnd, 0, IDC_ADD_URL_LABEL, {IDC_ADD_LOGIN});
    // The size label is aligned to the comment field, which the loop above moves, so this has to
    // come after the loop.
    AlignDlgControls(m_hWnd, 1, IDC_ADD_COMMENT, {IDC_ADD_SIZE});
}

void CAddNewDownload::OnDestroy() {
    if (m_sizeQuery) {
        // The lock settles the race with the thread's post: either the thread has posted already,
        // and the message finds the window going, or it takes the lock later, sees the null handle
        // and posts nothing.
        std::lock_guard<std::mutex> guard(m_sizeQuery->lock);
        m_sizeQuery->dialog = nullptr;
        m_sizeQuery->cancel = true;
        // Cancel does not wait: the query ends soon, and its thread keeps what it needs alive by itself.
        if (m_sizeQuery->running)
            if (vxD* download = Download()) download->CancelQuery();
    }
    CDialog::OnDestroy();
}

// Unticking only hides and disables the fields and keeps their texts. ApplyAddressAndLogin reads
// them only while the box is checked, so ticking it again brings the same log-in back.
void CAddNewDownload::ShowLoginControls() {
    const bool on = ::IsDlgButtonChecked(m_hWnd, IDC_ADD_LOGIN) == BST_CHECKED;
    for (int id : {IDC_ADD_USER, IDC_ADD_PASSWORD}) ::EnableWindow(::GetDlgItem(m_hWnd, id), on);
    for (int id : {IDC_ADD_USER, IDC_ADD_PASSWORD, IDC_ADD_USER_LABEL, IDC_ADD_PASSWORD_LABEL})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), on ? SW_SHOW : SW_HIDE);
}

void CAddNewDownload::OnLoginClicked() { ShowLoginControls(); }

// Comes with each change of the text, so the group can change while an address is typed: at
// "file.zi" the look-up asks for "zi", one key later for "zip".
void CAddNewDownload::OnAddressTyped() {
    m_strUrl = DlgItemText(m_hWnd, IDC_ADD_URL);
    if (!m_settingAddress) LookUpSite();
}

void CAddNewDownload::OnAddressPicked() {
    // When CBN_SELCHANGE arrives the edit part still shows the old text, so the new address is
    // read from the list. The length excludes the terminator, hence the extra character in the
    // buffer; a negative index means no selection and leaves m_strUrl alone.
    const LRESULT index = ::SendDlgItemMessage(m_hWnd, IDC_ADD_URL, CB_GETCURSEL, 0, 0);
    if (index >= 0) {
        const LRESULT length = ::SendDlgItemMessage(m_hWnd, IDC_ADD_URL, CB_GETLBTEXTLEN, index, 0);
        CString text;
        ::SendDlgItemMessage(m_hWnd, IDC_ADD_URL, CB_GETLBTEXT, index,
                             reinterpret_cast<LPARAM>(text.GetBuffer(static_cast<int>(length) + 1)));
        text.ReleaseBuffer();
        m_strUrl = text;
    }
    LookUpSite();
}

void CAddNewDownload::LookUpSite() {
    // Set before the parsing, so that an address that does not parse is also read again, and
    // refused, by ApplyAddressAndLogin.
    m_bAddressChanged = TRUE;
    CUrl parsed;
    if (parsed.Parse(m_strUrl, TRUE) != 0) return;
    // The choice by file type comes first and the site's own group last, so the site's group wins
    // when both exist.
    SelectGroupForAddress(parsed);
    const DWORD protocol = ProtocolToFlag(SchemeToProtocol(parsed.GetScheme()));
    const CSiteRecord* site = g_SiteList.FindSite(parsed.GetHostName(), protocol, TRUE);
    if (!site) return;
    const bool addressHasUser = parsed.GetUserName() && *parsed.GetUserName();
    // A stored log-in is only offered where none was given: a ticked box or a user name in the
    // address keeps the site's from overwriting it.
    if (!site->m_strUser.IsEmpty() && ::IsDlgButtonChecked(m_hWnd, IDC_ADD_LOGIN) != BST_CHECKED &&
        !addressHasUser) {
        ::CheckDlgButton(m_hWnd, IDC_ADD_LOGIN, BST_CHECKED);
        ::SetDlgItemText(m_hWnd, IDC_ADD_USER, site->m_strUser);
        if (!site->m_strPassword.IsEmpty()) ::SetDlgItemText(m_hWnd, IDC_ADD_PASSWORD, site->m_strPassword);
    }
    // A group picked tells the dialog (CBN_SELENDOK), which takes its folder then.
    if (site->m_group) m_picker.SelectGroup(site->m_group);
}

// The group that claims the address's file type, else the default group.
void CAddNewDownload::SelectGroupForAddress(const CUrl& address) {
    // For FTP the path is taken whole and not decoded; for the other schemes the name comes out
    // decoded.
    const CString file = UrlFileNameOf(address.GetUrlPath(), address.GetScheme() == kSchemeFtp);
    const int dot = file.ReverseFind(u'.');
    CRefPtr group;
    // Only a dot with text on both sides starts an extension. "photo.tar.gz" has its last dot at 9
    // of 12 characters and gives "gz"; ".profile" (dot at 0), "name." (dot at the end) and a name
    // without a dot (-1) go to the default group.
    if (dot > 0 && dot < file.GetLength() - 1) group = g_GroupStore.FindGroupForFile(file.Mid(dot + 1));
    if (!group) group = g_GroupStore.FindGroupById(0);
    m_picker.SelectGroup(group);
}

// Runs on each CBN_SELENDOK, including those that come from a selection made by LookUpSite, and
// replaces whatever the folder field holds. No group, that is "All Groups", means the general
// download folder.
void CAddNewDownload::TakeGroupFolder() {
    const CRefPtr group = m_picker.GetSelectedGroup();
    const CString folder = group ? group.As<CDownloadGroup>()->m_strFolder : g_Settings.GetDownloadFolder();
    ::SetDlgItemText(m_hWnd, IDC_ADD_FOLDER, folder);
}

void CAddNewDownload::OnGroupPicked() { TakeGroupFolder(); }

void CAddNewDownload::OnAddGroup() { m_picker.AddNewGroup(m_picker.GetSelectedGroup()); }

void CAddNewDownload::OnChooseFolder() {
    // The chooser writes its answer into this buffer, so it must have the full
    // kSelectFolderPathChars and outlive the dialog; at 10000 characters it is kept off the stack.
    std::vector<WCHAR> path(kSelectFolderPathChars, 0);
    CopyToFolderBuffer(path.data(), g_Settings.Downloads.Download.Get());
    CSelectFolder chooser(path.data(), this);
    // An empty answer is "My Device", the root. It is shown as a single backslash, which OnOK
    // turns back into an empty folder.
    if (chooser.DoModal() == IDOK) ::SetDlgItemText(m_hWnd, IDC_ADD_FOLDER, path[0] ? path.data() : u"\\");
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_ADD_CHOOSE_FOLDER));
}

void CAddNewDownload::OfferSiteLogin() {
    const SourceInfo& source = Download()->GetSource();
    if (source.strUser.IsEmpty() || !g_Settings.Sr.bKeepPassword || g_Settings.Sr.bManual) return;
    const DWORD protocol = ProtocolToFlag(static_cast<int>(source.dwProtocol));
    {
            const CSiteRecord* site = g_SiteList.FindSite(source.strHost.GetOrEmpty(), protocol, TRUE);
        // The site already has exactly this log-in, so there is nothing to ask.
        if (site && site->m_strUser == source.strUser.GetOrEmpty() &&
            site->m_strPassword == source.strPassword.GetOrEmpty())
            return;
    }
    CString question;
    question.LoadString(IDS_SAVE_SITE_LOGIN);
    if (MessageBox(question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Looked up again instead of keeping the pointer from above: the message box runs a message
    // loop, and the list may change while the question is open.
    if (CSiteRecord* site = g_SiteList.FindSite(source.strHost.GetOrEmpty(), protocol, TRUE)) {
        site->m_strUser = source.strUser.GetOrEmpty();
        site->m_strPassword = source.strPassword.GetOrEmpty();
        site->m_dwAutomatic = 0;
        g_SiteList.NotifyChanged(site);
        return;
    }
    CSiteRecord record;
    record.m_strAddressMask = source.strHost.GetOrEmpty();
    record.m_strUser = source.strUser.GetOrEmpty();
    record.m_strPassword = source.strPassword.GetOrEmpty();
    // The new site covers only the protocol of this download, with the subdomain switch held in
    // the same value.
    record.m_dwProtocols = protocol | kSiteSubdomains;
    // OnOK has called SetGroup before it comes here, so this is the group the user just chose.
    record.m_group = EntryOf(m_entry)->GetGroupRef();
    record.m_dwSourceSwitches = source.dwFtpFlags & (kSitePassiveMode | kSiteIgnoreDate);
    const int index = g_SiteList.AddSite(record);
    g_SiteList.NotifyChanged(g_SiteList.GetSite(index));
}

void CAddNewDownload::Refuse(UINT text, UINT icon, int control) {
    CString message;
    message.LoadString(text);
    MessageBox(message, u"Vexo", MB_OK | icon);
    // The address and folder fields are combo boxes, the others plain edits. Both messages select
    // the whole text with 0 and -1, but CB_SETEDITSEL wants the two packed into lParam, while
    // EM_SETSEL takes them as wParam and lParam.
    HWND field = ::GetDlgItem(m_hWnd, control);
    ::SetFocus(field);
    ::SendMessage(field, control == IDC_ADD_URL || control == IDC_ADD_FOLDER ? CB_SETEDITSEL : EM_SETSEL, 0,
                  control == IDC_ADD_URL || control == IDC_ADD_FOLDER ? MAKELPARAM(0, -1) : -1);
}

// Brings the address and log-in fields into the download, for both OK and Get Size. False means
// the user was told and the field has the focus, or that there is no download. m_bAddressChanged
// is cleared only at the very end, so after a refusal the next try applies the address again.
bool CAddNewDownload::ApplyAddressAndLogin() {
    vxD* download = Download();
    if (!download) return false;
    if (m_bAddressChanged) {
        // Progress recorded for the former address does not belong to the new one, so it goes
        // before the source changes.
        download->GetEngine()->ResetProgress();
        m_strUrl = DlgItemText(m_hWnd, IDC_ADD_URL);
        CUrl parsed;
        if (parsed.Parse(m_strUrl, TRUE) != 0 || download->GetSource().SetFromUrl(m_strUrl) != 0) {
            Refuse(IDS_INVALID_URL, MB_ICONEXCLAMATION, IDC_ADD_URL);
            return false;
        }
    }
    if (::IsDlgButtonChecked(m_hWnd, IDC_ADD_LOGIN) == BST_CHECKED) {
        const CString user = DlgItemText(m_hWnd, IDC_ADD_USER);
        if (user.IsEmpty()) {
            Refuse(IDS_INVALID_USER_NAME, MB_ICONEXCLAMATION, IDC_ADD_USER);
            return false;
        }
        // Comes after SetFromUrl, so the log-in fields have the last word over a log-in written in
        // the address.
        download->GetSource().SetLogin(user, DlgItemText(m_hWnd, IDC_ADD_PASSWORD));
    }
    m_bAddressChanged = FALSE;
    return true;
}

bool CAddNewDownload::CheckFolderControl() {
    if (IsAllowedFolderText(DlgItemText(m_hWnd, IDC_ADD_FOLDER))) return true;
    Refuse(IDS_INVALID_FOLDER_NAME, MB_ICONSTOP, IDC_ADD_FOLDER);
    return false;
}

// Whatever can be refused for its form (log-in, address, folder, name, path length) is tested
// first, before the histories, the group and the settings are touched. The duplicate check
// follows, then the entry is filled, a running size query is stopped, and only then may the dialog
// close.
void CAddNewDownload::OnOK() {
    const bool login = ::IsDlgButtonChecked(m_hWnd, IDC_ADD_LOGIN) == BST_CHECKED;
    // The log-in belongs to this download (and, on request, to its site); it is not made the default of others.
    if (login && DlgItemText(m_hWnd, IDC_ADD_USER).IsEmpty()) {
        Refuse(IDS_USER_NAME_EMPTY, MB_ICONEXCLAMATION, IDC_ADD_USER);
        return;
    }
    if (!ApplyAddressAndLogin()) return;
    if (!CheckFolderControl()) return;
    vxD* download = Download();

    CString folder = DlgItemText(m_hWnd, IDC_ADD_FOLDER);
    // The root becomes an empty folder because the path below adds its own backslash: "" and
    // "a.zip" give "\a.zip", "\Storage" and "a.zip" give "\Storage\a.zip".
    if (folder.CompareNoCase(u"\\") == 0) folder.Empty();
    CString name = DlgItemText(m_hWnd, IDC_ADD_SAVEAS);
    name.Trim();
    if (name.IsEmpty()) {
        name = SaveAsNameFromAddress(download->GetSource().strPath.GetOrEmpty());
        ::SetDlgItemText(m_hWnd, IDC_ADD_SAVEAS, name);
    }
    // A typed name and one proposed from the address pass the same test. It looks at the name
    // alone, before the joining, since afterwards a separator in it could not be told from those
    // of the folder.
    if (!IsPlainFileName(name)) {
        Refuse(IDS_INVALID_NAME, MB_ICONSTOP, IDC_ADD_SAVEAS);
        return;
    }
    SlashesToBackslashes(folder);
    CString localPath;
    localPath.Format(u"%s\\%s", static_cast<LPCTSTR>(folder), static_cast<LPCTSTR>(name));
    if (!FitsPathLength(localPath, download->GetOptions().strTempExt.ToCString())) {
        Refuse(IDS_NAME_TOO_LONG, MB_ICONSTOP, IDC_ADD_SAVEAS);
        return;
    }

    // These entries, and the group's folder below, stay even when the duplicate check sends the
    // user back to the dialog.
    g_FolderHistory.Add(folder);
    g_UrlHistory.Add(m_strUrl);
    if (g_Settings.Downloads.dwDefaultGroupOption == kGroupTakesFolder) GiveFolderToGroup(folder);

    // The check below receives only the entry, so the local path must already be in it; both
    // outcomes that do not add the download take the path out again.
    download->AssignLocalPath(localPath);

    // 0 goes on with adding. 1 closes the dialog with a result of its own, by which the caller can
    // tell it from a plain OK. Otherwise the dialog stays open, so that the user can change the
    // fields.
    switch (CheckDuplicateDownload(m_entry, 0, TRUE)) {
    case 0:
        break;
    case 1:
        download->AssignLocalPath(nullptr);
        EndDialog(kAddDownloadHandledAsDuplicate);
        return;
    default:
        download->AssignLocalPath(nullptr);
        return;
    }
    // Written both ways, so a flag the download already carried does not outlast the setting.
    if (g_Settings.Downloads.bZipPreview)
        download->GetOptions().dwFlags |= 0x2;
    else
        download->GetOptions().dwFlags &= ~0x2u;
    CDownloadEntry* entry = EntryOf(m_entry);
    entry->SetComment(DlgItemText(m_hWnd, IDC_ADD_COMMENT));
    CRefPtr group = m_picker.GetSelectedGroup();
    // "All Groups" is not a group a download can be filed under, so an empty choice becomes the
    // default group, id 0.
    entry->SetGroup(group ? group : g_GroupStore.FindGroupById(0));
    g_Settings.Downloads.LastDownload = folder;
    // Stores the group the picker last gave out, so it has to follow GetSelectedGroup.
    m_picker.StoreNewDownloadGroup();
    // Replaces the 1 that OnInitDialog put there; only now is it known whether the user set a
    // schedule.
    entry->m_dwWaiting = m_bScheduled ? 0 : 1;

    if (m_sizeQuery) {
        {
            // The lock is released before the waiting starts, because the thread needs it to clear
            // running.
            std::lock_guard<std::mutex> guard(m_sizeQuery->lock);
            m_sizeQuery->cancel = true;
        }
        download->CancelQuery();
        // The download goes back to the caller, so the thread must have finished with it first.
        // Messages are handled meanwhile to keep the window alive; a size message already queued
        // is dropped by OnSizeQueryDone because cancel is set.
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m_sizeQuery->lock);
                if (!m_sizeQuery->running) break;
            }
            // No handle is waited for, so the thread's end does not wake this; the 20 ms limit
            // makes the loop look at running again even without input.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            DispatchMessagesWhileWaiting();
        }
    }
    OfferSiteLogin();
    EndDialog(IDOK);
}

// The group the download goes to takes its folder; without one, the group last chosen for a new download.
void CAddNewDownload::GiveFolderToGroup(const CString& folder) {
    CRefPtr group = m_picker.GetSelectedGroup();
    // OnOK calls this before StoreNewDownloadGroup, so the id is still the one remembered from an
    // earlier download.
    if (!group) group = g_GroupStore.FindGroupById(g_Settings.Downloads.dwNewGroupID);
    if (group) group.As<CDownloadGroup>()->m_strFolder = folder;
}

void CAddNewDownload::OnCancel() { EndDialog(IDCANCEL); }

void CAddNewDownload::OnUpdateGetSize(CCmdUI* cmdUI) {
    bool running = false;
    if (m_sizeQuery) {
        std::lock_guard<std::mutex> guard(m_sizeQuery->lock);
        running = m_sizeQuery->running;
    }
    cmdUI->Enable(!running);
}

void CAddNewDownload::OnGetSize() {
    // Besides filling in a stored log-in for the query, this marks the address as changed, so
    // ApplyAddressAndLogin reads the field afresh.
    LookUpSite();
    if (m_sizeQuery) {
        std::lock_guard<std::mutex> guard(m_sizeQuery->lock);
        if (m_sizeQuery->running) return;
    }
    if (!ApplyAddressAndLogin()) return;
    // Each query gets its own state. The thread holds a second reference to it, so it outlives the
    // dialog if need be.
    auto query = std::make_shared<SizeQuery>();
    query->dialog = m_hWnd;
    // Must be set before the thread starts: set afterwards, it could overwrite the false of a
    // thread that had already ended, and OnOK would wait for ever.
    query->running = true;
    query->entry = m_entry;
    m_sizeQuery = query;
    HANDLE thread = StartWorkThread([query] {
        vxD* download = EntryOf(query->entry)->GetHandle()->GetDownload();
        // Asked without the lock; otherwise the dialog's handlers that take it would stand still
        // until the server answered.
        const InetResult result = download->QueryInfo(FALSE);
        const ULONGLONG size = result == 0 ? download->GetEngine()->GetServerSize() : 0;
        std::lock_guard<std::mutex> guard(query->lock);
        query->result = result;
        query->size = size;
        query->running = false;
        // Posted while the lock is held, so OnDestroy cannot clear the handle between the test and
        // the post. PostMessage does not wait for the dialog, so this cannot block the two against
        // each other.
        if (query->dialog && !query->cancel) ::PostMessage(query->dialog, kSizeQueryDone, 0, 0);
    });
    if (thread) {
        // Closing the handle does not stop the thread; its end is seen through running instead.
        CloseHandle(thread);
        return;
    }
    // The query would hold the dialog for as long as the server takes: without a thread for it the user is told,
    // and Get Size can be tried again.
    const CString reason = GetFileErrorText();
    // Its running is still true and no thread will clear it, so keeping it would leave Get Size
    // disabled and make OnOK wait without end.
    m_sizeQuery.reset();
    MessageBox(reason, u"Error", MB_OK | MB_ICONSTOP);
}

LRESULT CAddNewDownload::OnSizeQueryDone(WPARAM, LPARAM) {
    if (!m_sizeQuery) return 0;
    // Copied out under the lock, so that the message box below is not shown while it is held.
    InetResult result;
    ULONGLONG size;
    {
        std::lock_guard<std::mutex> guard(m_sizeQuery->lock);
        if (m_sizeQuery->cancel) return 0;
        result = m_sizeQuery->result;
        size = m_sizeQuery->size;
    }
    if (result != 0)
        MessageBox(GetResultText(result), u"Error", MB_OK | MB_ICONSTOP);
    else
        ::SetDlgItemText(m_hWnd, IDC_ADD_SIZE, SizeLabelText(size));
    return 0;
}

void CAddNewDownload::OnScheduler() {
    // The task belongs to nobody's scheduler until the caller adds it with the download.
    CScheduleWizard wizard(IDS_SCHEDULE_WIZARD, 0, &m_task, this, nullptr);
    // Cancel leaves m_bScheduled as it was, so a schedule confirmed earlier stays in force.
    if (wizard.DoModal() == IDOK) m_bScheduled = TRUE;
}

void CAddNewDownload::OnProperties(UINT id) {
    // The settings editor works on a list of downloads; here that list holds just this one, and id
    // selects the page.
    HandleVector download{m_entry};
    EditDownloadSettings(id, &download);
}
