// "Protocol Settings": the HTTP and FTP options of the downloads' primary source.
#include "DownloadSettingsPages.h"

#include "Scaling.h"
#include "Theme.h"

#include "plat/Controls.h"

CDownloadsProtocoldlg::CDownloadsProtocoldlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_PROTOCOL, downloads, pParentWnd) {}

BOOL CDownloadsProtocoldlg::OnInitDialog() {
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    ::SendDlgItemMessage(m_hWnd, IDC_PRO_AGENT_LABEL, WM_SETFONT,
                         reinterpret_cast<WPARAM>(g_Theme.fontSmallBold.GetSafeHandle()), TRUE);
    const HandleVector& all = *m_downloads;
    // Only the first download's source is copied. Its values are shown where the comparisons below
    // find that all downloads agree.
    const SourceInfo first = selection::sourceCopyOf(all.front());
    // A text on which the downloads disagree shows empty and stays as each download has it.
    ShowText(IDC_PRO_AGENT, AllSourcesEqual(all, &SourceInfo::strUserAgent), first.strUserAgent.ToCString());
    ShowText(IDC_PRO_REFERER, AllSourcesEqual(all, &SourceInfo::strReferer), first.strReferer.ToCString());
    ShowCheck(IDC_PRO_HTTP1, AllSourcesEqual(all, &SourceInfo::bHttp11), first.bHttp11 != 0);
    ShowCheck(IDC_PRO_COOKIE, AllSourcesEqual(all, &SourceInfo::bCookies), first.bCookies != 0);
    // Passive mode and the next option are bits of the same dwFtpFlags, so each is compared alone
    // and can be mixed while the other is not.
    ShowCheck(IDC_PRO_PASSIVE, AllSourceBitsEqual(all, &SourceInfo::dwFtpFlags, kFtpPassive),
              (first.dwFtpFlags & kFtpPassive) != 0);
    // This box stands for the kFtpSizeFirst bit; OnOK writes the same bit back.
    ShowCheck(IDC_PRO_IGNORE_DATE, AllSourceBitsEqual(all, &SourceInfo::dwFtpFlags, kFtpSizeFirst),
              (first.dwFtpFlags & kFtpSizeFirst) != 0);
    // When the types differ, no radio button is set. OnOK then finds none checked and leaves every
    // dwFtpType as it was.
    if (AllSourcesEqual(all, &SourceInfo::dwFtpType)) {
        // A type that is neither binary nor text falls through to the automatic button, which OnOK
        // stores as FTP_TYPE_BY_EXTENSION.
        const int type = first.dwFtpType == FTP_TYPE_BINARY ? IDC_PRO_BINARY
                         : first.dwFtpType == FTP_TYPE_TEXT ? IDC_PRO_ASCII
                                                            : IDC_PRO_AUTO;
        ::CheckRadioButton(m_hWnd, IDC_PRO_BINARY, IDC_PRO_AUTO, type);
    }
    // Filled whatever the transfer type is, so the list is there when the user switches to
    // automatic.
    ShowText(IDC_PRO_EXTS, AllSourcesEqual(all, &SourceInfo::strTextExts), first.strTextExts.ToCString());
    return TRUE;
}

void CDownloadsProtocoldlg::OnOK() {
    const HandleVector& all = *m_downloads;
    const CString agent = ItemText(IDC_PRO_AGENT);
    // Blank means "leave as it is", because a field on which the downloads disagree is blank too.
    // Clearing the text therefore keeps the stored agent.
    if (!agent.IsEmpty()) SetSourcesField(all, &SourceInfo::strUserAgent, agent);
    const CString referer = ItemText(IDC_PRO_REFERER);
    // Same rule as for the agent: a blank referer keeps what each download has.
    if (!referer.IsEmpty()) SetSourcesField(all, &SourceInfo::strReferer, referer);
    WriteCheckSwitch(IDC_PRO_HTTP1, &SourceInfo::bHttp11);
    WriteCheckSwitch(IDC_PRO_COOKIE, &SourceInfo::bCookies);
    WriteCheckBit(IDC_PRO_PASSIVE, &SourceInfo::dwFtpFlags, kFtpPassive);
    WriteCheckBit(IDC_PRO_IGNORE_DATE, &SourceInfo::dwFtpFlags, kFtpSizeFirst);
    // At most one branch runs; with no button checked, the type and the extension list both stay.
    if (IsChecked(IDC_PRO_BINARY)) {
        SetSourcesField(all, &SourceInfo::dwFtpType, DWORD(FTP_TYPE_BINARY));
    } else if (IsChecked(IDC_PRO_ASCII)) {
        SetSourcesField(all, &SourceInfo::dwFtpType, DWORD(FTP_TYPE_TEXT));
    } else if (IsChecked(IDC_PRO_AUTO)) {
        SetSourcesField(all, &SourceInfo::dwFtpType, DWORD(FTP_TYPE_BY_EXTENSION));
        // The extension list matters only to the automatic type, so it is read and written in this
        // branch alone. A blank list changes nothing.
        const CString extensions = ItemText(IDC_PRO_EXTS);
        if (!extensions.IsEmpty()) SetSourcesField(all, &SourceInfo::strTextExts, extensions);
    }
    EndDialog(IDOK);
}

void CDownloadsProtocoldlg::LayOut() {
    PlaceDlgControlRightOf(m_hWnd, IDC_PRO_AGENT_LABEL, IDC_PRO_AGENT, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_PRO_REFERER_LABEL, IDC_PRO_REFERER, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_PRO_EXTS_LABEL, IDC_PRO_EXTS, FALSE);
    // The rows line up with the agent label, which the calls above use as the anchor for its
    // field.
    AlignDlgControls(m_hWnd, 0, IDC_PRO_AGENT_LABEL,
                     {IDC_PRO_HTTP_LABEL, IDC_PRO_HTTP1, IDC_PRO_FTP_LABEL, IDC_PRO_PASSIVE, IDC_PRO_BINARY});
    AlignDlgControls(m_hWnd, 0, IDC_PRO_COOKIE, {IDC_PRO_IGNORE_DATE});
}
