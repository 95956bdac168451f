// "Proxy Settings": how downloads reach their servers. A selection may mix HTTP, HTTPS and FTP downloads, so the
// page keeps one proxy entry per protocol present and switches between them with its protocol list.
#include "DownloadSettingsPages.h"
#include "TextIds.h"

#include "Scaling.h"

#include "plat/Controls.h"
#include "plat/Input.h"
#include "plat/Text.h"

#include <cstdlib>
#include <string>

namespace {

// Third login state beside 0 (no login) and 1 (login): some downloads of the protocol have a proxy
// user and others do not.
constexpr int kLoginMixed = 2;
// Indexed by a source's dwProtocol, so the order must follow those values.
constexpr LPCTSTR kProtocolNames[] = {u"HTTP", u"HTTPS", u"FTP"};

}  // namespace

// Splits "proxy:8080" into "proxy" and 8080 and returns true. Without a port it returns false and
// leaves port untouched, so callers preset it. The host is set in every case.
bool SplitHostPort(const CString& text, CString& host, long long& port) {
    // Position of the colon that belongs to a scheme, recognised by the slash or backslash after
    // it. When both forms occur the earlier one counts; -1 means neither does.
    const int schemeColon = [&] {
        const int slash = text.Find(u":/");
        const int backslash = text.Find(u":\\");
        if (slash < 0) return backslash;
        return backslash < 0 || slash < backslash ? slash : backslash;
    }();
    int separator = text.Find(u':');
    if (separator >= 0 && separator == schemeColon) separator = text.Find(u':', separator + 1);
    if (separator < 0) {
        host = text;
        return false;
    }
    host = text.Left(separator);
    // For "proxy:" the host loses the colon although the result is false. OnAddressChanged depends
    // on this and compares the host with the text.
    if (separator == text.GetLength() - 1) return false;
    const std::string digits = plat::toUtf8(text.Mid(separator + 1).GetString());
    // Conversion stops at the first character that is no digit: "80a" gives 80 and "abc" gives 0.
    // The range is checked later, in StoreEntry.
    port = std::strtoll(digits.c_str(), nullptr, 10);
    return true;
}

BEGIN_MESSAGE_MAP(CDownloadsProxyDlg, CDownloadPropertyPage)
    ON_BN_CLICKED(IDC_PRX_PROXY, &CDownloadsProxyDlg::OnProxyClicked)
    ON_BN_CLICKED(IDC_PRX_PRECONFIGURED, &CDownloadsProxyDlg::OnDirectClicked)
    ON_BN_CLICKED(IDC_PRX_DIRECT, &CDownloadsProxyDlg::OnDirectClicked)
    ON_BN_CLICKED(IDC_PRX_LOGIN, &CDownloadsProxyDlg::OnLoginClicked)
    ON_EN_CHANGE(IDC_PRX_ADDRESS, &CDownloadsProxyDlg::OnAddressChanged)
    ON_EN_CHANGE(IDC_PRX_USER, &CDownloadsProxyDlg::OnUserChanged)
    ON_EN_CHANGE(IDC_PRX_PASSWORD, &CDownloadsProxyDlg::OnPasswordChanged)
    ON_CBN_SELCHANGE(IDC_PRX_PROTOCOL, &CDownloadsProxyDlg::OnProtocolChanged)
END_MESSAGE_MAP()

CDownloadsProxyDlg::CDownloadsProxyDlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_PROXY, downloads, pParentWnd) {}

CDownloadsProxyDlg::~CDownloadsProxyDlg() = default;

// Condenses the downloads of one protocol into the single entry the page edits. The list must not
// be empty, as its front supplies the values.
CDownloadsProxyDlg::ProxyEntry CDownloadsProxyDlg::MakeEntry(const HandleVector& downloads) const {
    ProxyEntry entry;
    const SourceInfo first = selection::sourceCopyOf(downloads.front());
    // A common address counts as edited from the start, so it is validated and written back. A
    // mixed one stays blank and unwritten until the user types.
    entry.addressEdited = AllSourcesEqual(downloads, &SourceInfo::strProxy);
    if (entry.addressEdited) entry.address = first.strProxy.ToCString();
    if (AllSourcesEqual(downloads, &SourceInfo::strProxyUser)) {
        entry.user = first.strProxyUser.ToCString();
        entry.login = entry.user.IsEmpty() ? 0 : 1;
    } else {
        // Different users can still agree on having a login: "ann" and "bob" give 1, while "ann"
        // and no user give kLoginMixed.
        const bool firstHasUser = !first.strProxyUser.IsEmpty();
        bool sameLogin = true;
        for (const CRefPtr& download : downloads)
            sameLogin = sameLogin && !selection::sourceCopyOf(download).strProxyUser.IsEmpty() == firstHasUser;
        entry.login = sameLogin ? (firstHasUser ? 1 : 0) : kLoginMixed;
    }
    // Unless the login is mixed, the user name is treated as edited, so StoreEntry reads it and
    // insists on one when login is 1.
    entry.userEdited = entry.login != kLoginMixed;
    // Notes only that a common password exists. The password itself is not copied into the entry.
    entry.passwordStored =
        AllSourcesEqual(downloads, &SourceInfo::strProxyPassword) && !first.strProxyPassword.IsEmpty();
    return entry;
}

BOOL CDownloadsProxyDlg::OnInitDialog() {
    m_filling = true;
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    const HandleVector& all = *m_downloads;
    // Downloads with different access types leave all three buttons off, and OnOK then changes no
    // access type.
    if (AllSourcesEqual(all, &SourceInfo::dwAccessType)) {
        const DWORD access = selection::sourceCopyOf(all.front()).dwAccessType;
        const int button = access == ACCESS_DIRECT ? IDC_PRX_DIRECT
                           : access == ACCESS_PRECONFIGURED ? IDC_PRX_PRECONFIGURED
                           : access == ACCESS_PROXY ? IDC_PRX_PROXY
                                                    : 0;
        if (button) ::CheckRadioButton(m_hWnd, IDC_PRX_PRECONFIGURED, IDC_PRX_PROXY, button);
    }
    // Walks backwards, so the front of each group, from which MakeEntry takes its values, is the
    // last download of that protocol in the selection.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const DWORD protocol = selection::sourceCopyOf(*it).dwProtocol;
        // Downloads of other protocols join no group. The access type in OnOK still reaches them,
        // as it is written to the whole selection.
        if (protocol <= PROTOCOL_FTP) m_byProtocol[protocol].push_back(*it);
    }
    // Entries and list rows are added together, only for protocols present. With HTTP and FTP
    // alone, FTP is entry 1 and row 1; m_shown serves as index for both.
    for (int protocol = 0; protocol < 3; ++protocol) {
        if (m_byProtocol[protocol].empty()) continue;
        m_entries.push_back(MakeEntry(m_byProtocol[protocol]));
        ::SendDlgItemMessage(m_hWnd, IDC_PRX_PROTOCOL, CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(kProtocolNames[protocol]));
    }
    if (m_entries.empty()) {
        ::CheckRadioButton(m_hWnd, IDC_PRX_PRECONFIGURED, IDC_PRX_PROXY, IDC_PRX_DIRECT);
        EnableControls({IDC_PRX_PRECONFIGURED, IDC_PRX_DIRECT, IDC_PRX_PROXY}, false);
    }
    // Selecting from code sends no CBN_SELCHANGE, so m_shown is set by hand and ShowEntry is
    // called explicitly.
    SelectCombo(IDC_PRX_PROTOCOL, true, 0);
    m_shown = 0;
    m_filling = false;
    ShowEntry();
    return TRUE;
}

// Any login value but 0 shows the user fields, so a mixed login can be filled in as well.
void CDownloadsProxyDlg::ApplyVisibility(bool proxy, int login) {
    ShowControls({IDC_PRX_LOGIN, IDC_PRX_PORT_LABEL, IDC_PRX_ADDRESS_LABEL, IDC_PRX_ADDRESS, IDC_PRX_PORT,
                  IDC_PRX_PROTOCOL_LABEL, IDC_PRX_PROTOCOL},
                 proxy);
    ShowControls({IDC_PRX_USER_LABEL, IDC_PRX_PASSWORD_LABEL, IDC_PRX_USER, IDC_PRX_PASSWORD},
                 proxy && login != 0);
}

void CDownloadsProxyDlg::ShowEntry() {
    if (m_entries.empty()) {
        ApplyVisibility(false, 0);
        return;
    }
    const ProxyEntry& entry = m_entries[size_t(m_shown)];
    // Each text set below sends EN_CHANGE. Without the flag the entry would be marked as edited
    // just by being displayed.
    m_filling = true;
    CString host;
    long long port = 0;
    // The stored "host:port" goes into two fields; an address without a port leaves the port field
    // blank.
    const bool hasPort = SplitHostPort(entry.address, host, port);
    CString portText;
    if (hasPort) portText.Format(u"%I64d", port);
    ::SetDlgItemText(m_hWnd, IDC_PRX_PORT, portText);
    ::SetDlgItemText(m_hWnd, IDC_PRX_ADDRESS, host);
    ShowCheck(IDC_PRX_LOGIN, entry.login != kLoginMixed, entry.login == 1);
    ::SetDlgItemText(m_hWnd, IDC_PRX_USER, entry.user);
    // A password typed earlier on this page is put back when its protocol is shown again.
    // Otherwise ShowSecret learns only whether one is stored.
    if (entry.passwordEdited)
        ::SetDlgItemText(m_hWnd, IDC_PRX_PASSWORD, entry.password);
    else
        ShowSecret(IDC_PRX_PASSWORD, entry.passwordStored);
    m_filling = false;
    ApplyVisibility(IsChecked(IDC_PRX_PROXY), entry.login);
}

// Reads the fields into the entry at m_shown, then shows the entry the protocol list points to.
// Called on a protocol change and by OnOK; false means a field was refused and the same entry
// stays.
bool CDownloadsProxyDlg::StoreEntry() {
    if (m_entries.empty()) return true;
    ProxyEntry& entry = m_entries[size_t(m_shown)];
    const auto fail = [&](UINT text, int focusId) {
        // The list may already be on the new protocol. It is set back so that it matches the
        // fields still on screen.
        SelectCombo(IDC_PRX_PROTOCOL, true, m_shown);
        Refuse(text, MB_ICONEXCLAMATION, focusId);
        return false;
    };
    // An address left mixed and untouched is not required to be valid, since it will not be
    // written.
    if (entry.addressEdited) {
        const CString host = ItemText(IDC_PRX_ADDRESS);
        if (host.IsEmpty()) return fail(IDS_PROXY_ADDRESS_ERROR, IDC_PRX_ADDRESS);
        const std::string portText = plat::toUtf8(ItemText(IDC_PRX_PORT).GetString());
        char* end = nullptr;
        // end is set only when there is text, which is why the test below checks for empty text
        // before it looks at *end. "8080x" fails on the leftover character, "70000" on the range.
        const unsigned long long port = portText.empty() ? 0 : std::strtoull(portText.c_str(), &end, 10);
        // Checked whole before it becomes a 16-bit port.
        if (portText.empty() || *end != '\0' || port < 1 || port > 65535)
            return fail(IDS_PROXY_PORT_ERROR, IDC_PRX_PORT);
        entry.address.Format(u"%s:%d", host.GetString(), int(port));
    }
    // With login 0 or mixed, the user and password fields are not read.
    if (entry.login == 1) {
        if (entry.userEdited) {
            const CString user = ItemText(IDC_PRX_USER);
            if (user.IsEmpty()) return fail(IDS_PROXY_USER_ERROR, IDC_PRX_USER);
            entry.user = user;
        }
        if (entry.passwordEdited) entry.password = ItemText(IDC_PRX_PASSWORD);
    }
    // Must come after the fields were read: until ShowEntry runs they still belong to the old
    // entry.
    m_shown = ComboSelection(IDC_PRX_PROTOCOL);
    ShowEntry();
    return true;
}

// Writes only the edited parts, so downloads that disagree keep their own values. Login 0 is the
// exception: it erases user and password whatever the edited marks say.
void CDownloadsProxyDlg::ApplyEntry(const ProxyEntry& entry, const HandleVector& downloads) {
    if (entry.addressEdited) SetSourcesField(downloads, &SourceInfo::strProxy, entry.address);
    if (entry.login == 0) {
        SetSourcesField(downloads, &SourceInfo::strProxyUser, u"");
        SetSourcesField(downloads, &SourceInfo::strProxyPassword, u"");
        return;
    }
    if (entry.userEdited) SetSourcesField(downloads, &SourceInfo::strProxyUser, entry.user);
    if (entry.passwordEdited) SetSourcesField(downloads, &SourceInfo::strProxyPassword, entry.password);
}

void CDownloadsProxyDlg::OnOK() {
    const HandleVector& all = *m_downloads;
    // Used for both choices without a proxy of their own. Address, user and password are emptied
    // along with the access type, so no old login stays in the records.
    const auto clearProxy = [&](DWORD access) {
        SetSourcesField(all, &SourceInfo::dwAccessType, access);
        for (COwnedString SourceInfo::*text :
             {&SourceInfo::strProxy, &SourceInfo::strProxyUser, &SourceInfo::strProxyPassword})
            SetSourcesField(all, text, u"");
    };
    if (IsChecked(IDC_PRX_PRECONFIGURED)) {
        clearProxy(ACCESS_PRECONFIGURED);
    } else if (IsChecked(IDC_PRX_PROXY)) {
        // Other protocols were stored when the user left them; the one on screen is stored here. A
        // refusal returns before any download is changed.
        if (!StoreEntry()) return;
        SetSourcesField(all, &SourceInfo::dwAccessType, DWORD(ACCESS_PROXY));
        // Counts only the groups that have downloads, as OnInitDialog did when it built m_entries,
        // so each group meets its own entry.
        size_t rank = 0;
        for (const HandleVector& downloads : m_byProtocol)
            if (!downloads.empty()) ApplyEntry(m_entries[rank++], downloads);
    } else if (IsChecked(IDC_PRX_DIRECT)) {
        clearProxy(ACCESS_DIRECT);
    }
    EndDialog(IDOK);
}

void CDownloadsProxyDlg::OnProxyClicked() {
    ApplyVisibility(true, m_entries.empty() ? 0 : m_entries[size_t(m_shown)].login);
}

void CDownloadsProxyDlg::OnDirectClicked() { ApplyVisibility(false, 0); }

void CDownloadsProxyDlg::OnLoginClicked() {
    if (m_entries.empty()) return;
    ProxyEntry& entry = m_entries[size_t(m_shown)];
    // A click settles a mixed login for all downloads of the protocol: checked gives 1, anything
    // else 0.
    entry.login = IsChecked(IDC_PRX_LOGIN) ? 1 : 0;
    ApplyVisibility(true, entry.login);
}

void CDownloadsProxyDlg::OnAddressChanged() {
    if (m_filling || m_entries.empty()) return;
    m_entries[size_t(m_shown)].addressEdited = TRUE;
    const CString text = ItemText(IDC_PRX_ADDRESS);
    // The colon of a scheme being typed would otherwise count as the port separator and send the
    // focus to the port field.
    if (text == u"http:" || text == u"ftp:" || text == u"https:") return;
    CString host;
    long long port = 0;
    // Setting the address below triggers this handler again; the flag makes that inner call return
    // at once.
    m_filling = true;
    if (SplitHostPort(text, host, port)) {
        CString portText;
        portText.Format(u"%I64d", port);
        ::SetDlgItemText(m_hWnd, IDC_PRX_PORT, portText);
    }
    if (host != text) {
        // A typed colon moves what follows into the port field.
        ::SetDlgItemText(m_hWnd, IDC_PRX_ADDRESS, host);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_PRX_PORT));
    }
    m_filling = false;
}

void CDownloadsProxyDlg::OnUserChanged() {
    if (!m_filling && !m_entries.empty()) m_entries[size_t(m_shown)].userEdited = TRUE;
}

void CDownloadsProxyDlg::OnPasswordChanged() {
    if (!m_filling && !m_entries.empty()) m_entries[size_t(m_shown)].passwordEdited = TRUE;
}

void CDownloadsProxyDlg::OnProtocolChanged() {
    // Choosing the row already shown does nothing. A failed StoreEntry resets the list itself, so
    // its result is not needed here.
    if (ComboSelection(IDC_PRX_PROTOCOL) != m_shown) StoreEntry();
}

void CDownloadsProxyDlg::LayOut() {
    PlaceDlgControlRightOf(m_hWnd, IDC_PRX_ADDRESS_LABEL, IDC_PRX_ADDRESS, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_PRX_USER_LABEL, IDC_PRX_USER, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_PRX_PASSWORD_LABEL, IDC_PRX_PASSWORD, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_PRX_PROTOCOL_LABEL, IDC_PRX_PROTOCOL, FALSE);
    AlignDlgControls(m_hWnd, 0, IDC_PRX_ADDRESS_LABEL,
                     {IDC_PRX_PRECONFIGURED, IDC_PRX_DIRECT, IDC_PRX_PROXY, IDC_PRX_PORT_LABEL, IDC_PRX_LOGIN});
    AlignDlgControls(m_hWnd, 0, IDC_PRX_ADDRESS, {IDC_PRX_PORT});
}
