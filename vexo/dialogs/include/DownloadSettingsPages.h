// The seven download settings pages. Each edits the downloads of one vector (one download, several, or a
// scratch download that carries the defaults); OK checks every field before it writes any.
#pragma once

#include "DownloadPropertyPage.h"
#include "GroupPicker.h"
#include "SettingsIds.h"

// "General Download Settings": address and local file of one download; group, comment and log-in of any number.
class CDownloadsGeneralDlg : public CDownloadPropertyPage {
public:
    CDownloadsGeneralDlg(HandleVector* downloads, CWnd* pParentWnd);
    ~CDownloadsGeneralDlg() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;

private:
    // The downloads' shared group is preselected; when they differ the top item stays, and OK moves nobody.
    void SetUpGroupPicker();
    void ShowLogin();
    void ShowLoginControls();
    // The address and local path of one download, read and checked; false (with its message) when refused.
    bool CheckAddressAndPath(CString& address, CString& path);
    void MoveLocalFile(vxD* download, const CString& path);
    // A name another download owns was numbered: the user learns the name the file took.
    void TellIfNumbered(const CString& taken, const CString& wanted);
    void MoveToGroup(const CRefPtr& group);
    void OnLoginClicked();
    void OnUserChanged();
    void OnPasswordChanged();
    void OnCommentChanged();

    BOOL m_bUserEdited = FALSE;
    BOOL m_bPasswordEdited = FALSE;
    BOOL m_bCommentEdited = FALSE;
    CGroupPicker m_picker;
    CString m_strShownUrl;

    DECLARE_MESSAGE_MAP()
};

// "Connection Settings": sections, section size, idle restart, retries, time-out, rollback; pushed into running
// downloads.
class CDownloadsConnectionDlg : public CDownloadPropertyPage {
public:
    CDownloadsConnectionDlg(HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;

private:
    void ApplyEnabling();

    DECLARE_MESSAGE_MAP()
};

// "Traffic Settings": speed limit and the reactions to servers that cannot resume, changed or missing files.
class CDownloadsTrafficsDlg : public CDownloadPropertyPage {
public:
    CDownloadsTrafficsDlg(HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;

private:
    void ApplyEnabling();

    DECLARE_MESSAGE_MAP()
};

// "Protocol Settings": the HTTP and FTP options of the primary source.
class CDownloadsProtocoldlg : public CDownloadPropertyPage {
public:
    CDownloadsProtocoldlg(HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;
};

// "Proxy Settings": the access type, and per protocol present a proxy address, port and log-in.
class CDownloadsProxyDlg : public CDownloadPropertyPage {
public:
    CDownloadsProxyDlg(HandleVector* downloads, CWnd* pParentWnd);
    ~CDownloadsProxyDlg() override;

    // One protocol's proxy as the page edits it.
    struct ProxyEntry {
        CString address;  // host, or host ":" port once stored
        int login = 0;    // 0, 1, or 2 mixed
        CString user;
        CString password;  // only what the user typed; a stored one is never read into the page
        bool passwordStored = false;
        BOOL addressEdited = FALSE;
        BOOL userEdited = FALSE;
        BOOL passwordEdited = FALSE;
    };

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;

private:
    ProxyEntry MakeEntry(const HandleVector& downloads) const;
    void ShowEntry();
    // The shown entry from the controls; false (with its message shown) when a field is refused.
    bool StoreEntry();
    void ApplyVisibility(bool proxy, int login);
    void ApplyEntry(const ProxyEntry& entry, const HandleVector& downloads);
    void OnProxyClicked();
    void OnDirectClicked();
    void OnLoginClicked();
    void OnAddressChanged();
    void OnUserChanged();
    void OnPasswordChanged();
    void OnProtocolChanged();

    int m_shown = 0;
    HandleVector m_byProtocol[3];  // HTTP, HTTPS, FTP downloads of the selection
    std::vector<ProxyEntry> m_entries;  // one per non-empty protocol vector, in that order

    DECLARE_MESSAGE_MAP()
};

// The host and port of a proxy address "host:port"; the colon of a leading "http:/" or "c:\" does not count.
// True, with port set, when a port follows the colon.
bool SplitHostPort(const CString& text, CString& host, long long& port);

// "Others": the local file: what to do when it exists, space, dates, hiding, running, extensions.
class CDownloadsOthersDlg : public CDownloadPropertyPage {
public:
    CDownloadsOthersDlg(HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;

private:
    // Extensions can change only while no download runs or has sections.
    bool ExtensionsAvailable() const;
    void ApplyEnabling();
    void OnAppendExtClicked();
    void OnTempExtClicked();
    void OnAppendExtChanged();
    void OnTempExtChanged();

    BOOL m_bExtensionsAvailable = TRUE;
    BOOL m_bTempExtEdited = FALSE;
    BOOL m_bAppendExtEdited = FALSE;

    DECLARE_MESSAGE_MAP()
};

// "Integrity Check Settings": whether a completed download must pass a digest check, and for one download the
// digest and its function.
class CDownloadsHashDlg : public CDownloadPropertyPage {
public:
    CDownloadsHashDlg(HandleVector* downloads, CWnd* pParentWnd);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayOut() override;
};

// The digest as stored: lower-case hexadecimal digits only.
CString NormalizeDigest(const CString& typed);
