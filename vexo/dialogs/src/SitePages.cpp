// The site wizard's pages: the General page (address mask, default group, log-in) and the Advanced page
// (connection limit, protocols, sub-domains, FTP switches), each with the checks it makes before it writes.
#include "SiteWizard.h"
#include "TextIds.h"

#include "AppLog.h"
#include "DlgItemText.h"
#include "DownloadGroups.h"
#include "Helpers.h"
#include "History.h"
#include "IconSets.h"
#include "ResourceText.h"
#include "Scaling.h"
#include "Settings.h"
#include "SourceInfo.h"
#include "Theme.h"
#include "Url.h"

#include "plat/Controls.h"
#include "plat/Input.h"

namespace {

constexpr int kNewGroupIcon = 13;
// The group tree opens this much higher, over the picker, at 96 dots per inch.
constexpr int kGroupDropOverlapAt96 = 28;
constexpr int kMaxCount = 32767;
// Leaves out the sub-domains flag, which shares the same field of the record but is not a
// protocol.
constexpr DWORD kProtocolBits = kSiteHttp | kSiteHttps | kSiteFtp;

// Ties a check box to its bit in m_dwProtocols, so that showing and reading the boxes can loop
// over one table.
struct ProtocolBox {
    int id;
    DWORD bit;
};
// The sub-domains box is in the table for ShowProtocols; Apply skips it while it collects the
// protocols.
constexpr ProtocolBox kProtocolBoxes[] = {
    {IDC_SITE_HTTP, kSiteHttp}, {IDC_SITE_HTTPS, kSiteHttps}, {IDC_SITE_FTP, kSiteFtp}, {IDC_SITE_SUBDOMAINS, kSiteSubdomains}};

// The controls merely borrow the font, so the theme's font object has to stay alive as long as
// they use it.
void setFont(HWND page, CFont& font, std::initializer_list<int> ids) {
    for (int id : ids)
        ::SendDlgItemMessage(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), 0);
}

bool checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }
void check(HWND page, int id, bool on) { ::CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

// The focus moves after the message box has closed, so the user lands in the field to correct.
// Zero for the control leaves the focus alone.
void warn(HWND page, UINT text, int control) {
    ::MessageBox(page, ResourceText(text), u"Vexo", MB_OK | MB_ICONEXCLAMATION);
    if (control) ::SetFocus(::GetDlgItem(page, control));
}

}  // namespace

// ---- General

BEGIN_MESSAGE_MAP(CSitesGeneral, CPropertyPage)
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_SITE_LOGIN, &CSitesGeneral::OnDependentClicked)
    ON_BN_CLICKED(IDC_SITE_SET_GROUP, &CSitesGeneral::OnDependentClicked)
    ON_BN_CLICKED(IDC_SITE_NEW_GROUP, &CSitesGeneral::OnNewGroup)
END_MESSAGE_MAP()

CSitesGeneral::CSitesGeneral(CSiteRecord* record, int siteIndex, CSitesAdvanced* advanced)
    : CPropertyPage(IDD_SITE_GENERAL), m_record(record), m_nSiteIndex(siteIndex), m_advanced(advanced) {}

BOOL CSitesGeneral::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    setFont(m_hWnd, g_Theme.fontBold,
            {IDC_SITE_URL_LABEL, IDC_SITE_SET_GROUP, IDC_SITE_LOGIN, IDC_SITE_USER_LABEL, IDC_SITE_PASSWORD_LABEL});
    setFont(m_hWnd, g_Theme.fontNormal, {IDC_SITE_URL, IDC_SITE_USER, IDC_SITE_PASSWORD});

    m_newGroupButton.SubclassDlgItem(IDC_SITE_NEW_GROUP, this);
    const int iconSize = IsHighResolution() ? 44 : 22;
    if (HICON icon = g_IconSets.GetIcon(CIconSets::GetIconIndex(iconSize, kNewGroupIcon), iconSize))
        m_newGroupButton.SetIcons(icon, iconSize, iconSize);
    m_newGroupButton.SetColor(0, g_Theme.clrWindow, FALSE);
    m_newGroupButton.SetColor(2, g_Theme.clrWindow, FALSE);
    m_newGroupButton.SetColor(4, g_Theme.clrBtnFace, FALSE);
    m_newGroupButton.SetColor(5, g_Theme.clrBtnFace, FALSE);
    m_newGroupButton.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    setUpGroupPicker();

    AppLog().Log(LOG_DEBUG, u"History URL...");
    for (int i = 0; i < g_UrlHistory.GetCount(); ++i)
        ::SendDlgItemMessage(m_hWnd, IDC_SITE_URL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_UrlHistory.GetAt(i)));
    AppLog().Log(LOG_DEBUG, u"ok.");

    if (!m_record->m_strAddressMask.IsEmpty()) ::SetDlgItemText(m_hWnd, IDC_SITE_URL, m_record->m_strAddressMask);
    // A stored user name is what marks a site as having a log-in. Without one the box stays clear,
    // and the password is not shown either.
    if (!m_record->m_strUser.IsEmpty()) {
        check(m_hWnd, IDC_SITE_LOGIN, true);
        ::SetDlgItemText(m_hWnd, IDC_SITE_USER, m_record->m_strUser);
        ::SetDlgItemText(m_hWnd, IDC_SITE_PASSWORD, m_record->m_strPassword);
    }
    if (const CDownloadGroup* group = m_record->m_group.As<CDownloadGroup>()) {
        check(m_hWnd, IDC_SITE_SET_GROUP, true);
        m_picker.SelectGroupById(group->m_dwId);
    } else {
        // The picker gets the default group as a starting point, but the box stays unticked, so
        // Apply stores no group unless the user ticks it.
        m_picker.SelectGroupById(g_Settings.Downloads.dwNewGroupID.load());
    }
    // Comes last because it reads the check boxes that were set above.
    updateDependentControls();
    return TRUE;
}

void CSitesGeneral::setUpGroupPicker() {
    m_picker.Embed(IDC_SITE_GROUP, this);
    // Scales to the screen; adding 48, half of 96, rounds to the nearest pixel. At 130 dots per
    // inch this gives 3688 / 96 = 38, where plain division would give 37.
    m_picker.SetDropOverlap((kGroupDropOverlapAt96 * GetScreenDpiY() + 48) / 96);
}

void CSitesGeneral::OnNewGroup() {
    m_picker.AddNewGroup(m_picker.GetSelectedGroup());
}

// Derives what is visible from the two check boxes, so it has to run after any change to them. The
// log-in fields are disabled as well as hidden, which keeps the focus out of them.
void CSitesGeneral::updateDependentControls() {
    const bool login = checked(m_hWnd, IDC_SITE_LOGIN);
    for (int id : {IDC_SITE_USER_LABEL, IDC_SITE_PASSWORD_LABEL, IDC_SITE_USER, IDC_SITE_PASSWORD})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), login ? SW_SHOW : SW_HIDE);
    for (int id : {IDC_SITE_USER, IDC_SITE_PASSWORD}) ::EnableWindow(::GetDlgItem(m_hWnd, id), login);
    const bool group = checked(m_hWnd, IDC_SITE_SET_GROUP);
    for (int id : {IDC_SITE_GROUP, IDC_SITE_NEW_GROUP}) ::ShowWindow(::GetDlgItem(m_hWnd, id), group ? SW_SHOW : SW_HIDE);
}

// Address, group and log-in reach the record at the very end, after the checks here have passed.
// The protocol bits are set earlier, because the search for an existing site needs them.
BOOL CSitesGeneral::Apply() {
    CString mask = DlgItemText(m_hWnd, IDC_SITE_URL);
    if (mask.IsEmpty()) {
        warn(m_hWnd, IDS_INVALID_URL, IDC_SITE_URL);
        return FALSE;
    }
    CUrl address;
    // Zero means that the text parsed as an address; the mask is then cut down to the host name.
    // Text that does not parse is kept as typed.
    if (address.Parse(mask, TRUE) == 0) {
        mask = address.GetHostName();
        ::SetDlgItemText(m_hWnd, IDC_SITE_URL, mask);
        // The log-in part of the address goes into the controls and not into the record, because
        // the code further down reads the controls back.
        if (address.GetUserName() && *address.GetUserName()) {
            check(m_hWnd, IDC_SITE_LOGIN, true);
            ::SetDlgItemText(m_hWnd, IDC_SITE_USER, address.GetUserName());
            if (address.GetPassword() && *address.GetPassword())
                ::SetDlgItemText(m_hWnd, IDC_SITE_PASSWORD, address.GetPassword());
        }
        // The scheme of the address picks the protocol only as long as m_bProtocolsTouched is not
        // set. The sub-domains flag is kept, since kProtocolBits does not cover it.
        if (!m_advanced->m_bProtocolsTouched) {
            m_record->m_dwProtocols =
                (m_record->m_dwProtocols & ~kProtocolBits) | ProtocolToFlag(SchemeToProtocol(address.GetScheme()));
            // The boxes must show the new protocol before the Advanced page's Apply runs below, or
            // that would read the old ticks and write them back. Before its OnInitDialog that page
            // has no controls to update.
            if (m_advanced->m_bInitialised) m_advanced->ShowProtocols();
        }
        updateDependentControls();
    }
    if (m_advanced->m_bInitialised) m_advanced->Apply();
    // A site is looked up by mask and protocols together, without the sub-domains flag. Finding
    // the entry that is being edited is no clash, hence the comparison with m_nSiteIndex.
    const int existing = g_SiteList.FindIndex(mask, m_record->m_dwProtocols & kProtocolBits, FALSE);
    if (existing >= 0 && existing != m_nSiteIndex) {
        warn(m_hWnd, IDS_SITE_EXISTS, IDC_SITE_URL);
        return FALSE;
    }
    // Both stay empty when the log-in box is clear, so unticking it erases a stored log-in. With
    // the box ticked a user name is required, while the password may be empty.
    CString user, password;
    if (checked(m_hWnd, IDC_SITE_LOGIN)) {
        user = DlgItemText(m_hWnd, IDC_SITE_USER);
        password = DlgItemText(m_hWnd, IDC_SITE_PASSWORD);
        if (user.IsEmpty()) {
            warn(m_hWnd, IDS_INVALID_USER_NAME, IDC_SITE_USER);
            return FALSE;
        }
    }
    m_record->m_strAddressMask = mask;
    // An empty reference removes the group from the record when the box is clear.
    m_record->m_group = checked(m_hWnd, IDC_SITE_SET_GROUP) ? m_picker.GetSelectedGroup() : CRefPtr();
    m_record->m_strUser = user;
    m_record->m_strPassword = password;
    return TRUE;
}

void CSitesGeneral::OnSize(UINT, int, int) {
    // The default handling runs first, and the fields are then fitted beside their labels. In the
    // group row the new-group button takes the place of the label.
    Default();
    const struct {
        int label, field;
    } rows[] = {{IDC_SITE_URL_LABEL, IDC_SITE_URL},
                {IDC_SITE_NEW_GROUP, IDC_SITE_GROUP},
                {IDC_SITE_USER_LABEL, IDC_SITE_USER},
                {IDC_SITE_PASSWORD_LABEL, IDC_SITE_PASSWORD}};
    for (const auto& row : rows) PlaceDlgControlRightOf(m_hWnd, row.label, row.field, FALSE);
}

// ---- Advanced

BEGIN_MESSAGE_MAP(CSitesAdvanced, CPropertyPage)
    ON_BN_CLICKED(IDC_SITE_MAX_CONNECTIONS, &CSitesAdvanced::OnMaxConnectionsClicked)
    ON_BN_CLICKED(IDC_SITE_HTTP, &CSitesAdvanced::OnProtocolClicked)
    ON_BN_CLICKED(IDC_SITE_HTTPS, &CSitesAdvanced::OnProtocolClicked)
    ON_BN_CLICKED(IDC_SITE_FTP, &CSitesAdvanced::OnProtocolClicked)
END_MESSAGE_MAP()

CSitesAdvanced::CSitesAdvanced(CSiteRecord* record, int siteIndex)
    : CPropertyPage(IDD_SITE_ADVANCED), m_record(record), m_nSiteIndex(siteIndex) {}

BOOL CSitesAdvanced::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Tells the General page that the controls exist now. A property page gets its window when it
    // is first shown, so until then its Apply and ShowProtocols must not be called.
    m_bInitialised = TRUE;
    setFont(m_hWnd, g_Theme.fontBold,
            {IDC_SITE_MAX_CONNECTIONS, IDC_SITE_SUPPORT_LABEL, IDC_SITE_HTTP, IDC_SITE_HTTPS, IDC_SITE_FTP,
             IDC_SITE_IGNORE_DATE, IDC_SITE_SUBDOMAINS, IDC_SITE_PASSIVE});
    setFont(m_hWnd, g_Theme.fontNormal, {IDC_SITE_CONNECTIONS});
    ::SendDlgItemMessage(m_hWnd, IDC_SITE_CONNECTIONS_SPIN, UDM_SETRANGE32, 1, kMaxCount);
    // kSiteNoLimit is a marker and not a number to show; in that case the hidden field is given 1
    // as its starting value.
    const bool limited = m_record->m_nMaxConnections != kSiteNoLimit;
    check(m_hWnd, IDC_SITE_MAX_CONNECTIONS, limited);
    ::SetDlgItemInt(m_hWnd, IDC_SITE_CONNECTIONS, limited ? m_record->m_nMaxConnections : 1, TRUE);
    check(m_hWnd, IDC_SITE_PASSIVE, m_record->m_dwSourceSwitches & kSitePassiveMode);
    check(m_hWnd, IDC_SITE_IGNORE_DATE, m_record->m_dwSourceSwitches & kSiteIgnoreDate);
    showConnections();
    ShowProtocols();
    return TRUE;
}

// Shows the record's bits, both at start-up and after the General page has taken a protocol from
// an address. Setting a tick from code sends no click, so OnProtocolClicked does not run.
void CSitesAdvanced::ShowProtocols() {
    for (const ProtocolBox& box : kProtocolBoxes) check(m_hWnd, box.id, m_record->m_dwProtocols & box.bit);
}

// Reads the tick of the limit box, so OnInitDialog sets that box before it calls this.
void CSitesAdvanced::showConnections() {
    const int show = checked(m_hWnd, IDC_SITE_MAX_CONNECTIONS) ? SW_SHOW : SW_HIDE;
    for (int id : {IDC_SITE_CONNECTIONS, IDC_SITE_CONNECTIONS_SPIN}) ::ShowWindow(::GetDlgItem(m_hWnd, id), show);
}

BOOL CSitesAdvanced::Apply() {
    LONG maxConnections = kSiteNoLimit;
    if (checked(m_hWnd, IDC_SITE_MAX_CONNECTIONS)) {
        // An empty field or one without a number reads as 0, and the signed reading keeps a minus
        // sign, so the single test below catches all of these.
        maxConnections = static_cast<LONG>(::GetDlgItemInt(m_hWnd, IDC_SITE_CONNECTIONS, nullptr, TRUE));
        if (maxConnections <= 0) {
            warn(m_hWnd, IDS_MAX_CONNECTIONS_ERROR, IDC_SITE_CONNECTIONS);
            return FALSE;
        }
    }
    m_record->m_nMaxConnections = maxConnections;
    m_record->m_dwSourceSwitches = (checked(m_hWnd, IDC_SITE_PASSIVE) ? kSitePassiveMode : 0) |
                                   (checked(m_hWnd, IDC_SITE_IGNORE_DATE) ? kSiteIgnoreDate : 0);
    // Sub-domains alone do not make a usable site: with just that box ticked the bits stay 0 and
    // the warning follows.
    DWORD bits = 0;
    for (const ProtocolBox& box : kProtocolBoxes)
        if (box.bit != kSiteSubdomains && checked(m_hWnd, box.id)) bits |= box.bit;
    if (!bits) {
        warn(m_hWnd, IDS_NO_PROTOCOL, IDC_SITE_HTTP);
        return FALSE;
    }
    const int existing = g_SiteList.FindIndex(m_record->m_strAddressMask, bits, FALSE);
    if (existing >= 0 && existing != m_nSiteIndex) {
        // The address field belongs to the General page, so there is no control here to move the
        // focus to.
        warn(m_hWnd, IDS_SITE_EXISTS, 0);
        return FALSE;
    }
    // The sub-domains flag joins after the search, which compares protocols alone.
    m_record->m_dwProtocols = bits | (checked(m_hWnd, IDC_SITE_SUBDOMAINS) ? kSiteSubdomains : 0);
    return TRUE;
}
