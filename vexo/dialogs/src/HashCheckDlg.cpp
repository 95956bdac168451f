// The hash check dialog: the valid id and hash function stored into the download's options, the digest computed
// on a worker thread with a progress bar, and a cancel that stops the hasher at its next step.
#include "HashDialogs.h"

#include "ClipboardText.h"
#include "DialogSoftKeys.h"
#include "DlgItemText.h"
#include "DownloadEntry.h"
#include "ResourceText.h"
#include "ResultCodes.h"
#include "Scaling.h"
#include "Settings.h"
#include "Theme.h"
#include "vxD.h"
#include "WorkThread.h"

#include "plat/Controls.h"
#include "plat/controls/ProgressBar.h"
#include "plat/Shell.h"
#include "plat/Sync.h"
#include "plat/Text.h"

namespace {

constexpr UINT kCheckDone = WM_APP + 0x162;
constexpr int kFirstVariantData = 1003;  // item data of the SHA-2 variants is the variant + 1003

struct HashChoice {
    LPCTSTR name;
    int itemData;
};
// The list's order; the names are those "Downloads.strHash" keeps.
constexpr HashChoice kFunctions[] = {{u"MD5", 1},          {u"SHA-1", 2},         {u"SHA-2 256", 3},
                                       {u"SHA-2 384", 1004}, {u"SHA-2 512", 1005}, {u"CRC 32", 0}};

bool isDigestCharacter(WCHAR c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u' ' || c == u'-';
}

DownloadOptions* optionsOf(const CRefPtr& entry) {
    CDownloadEntry* download = EntryOf(entry);
    CDownloadHandle* handle = download ? download->GetHandle() : nullptr;
    vxD* job = handle ? handle->GetDownload() : nullptr;
    return job ? &job->GetOptions() : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CHashCheckDlg, CDialog)
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_HASH_PASTE, &CHashCheckDlg::OnPasteClicked)
    ON_MESSAGE(kCheckDone, &CHashCheckDlg::OnCheckDone)
END_MESSAGE_MAP()

CHashCheckDlg::CHashCheckDlg(LPCTSTR filePath, CRefPtr entry, CWnd* parent)
    : CDialog(IDD_HASH_CHECK, parent), m_strFilePath(filePath ? filePath : u""), m_entry(std::move(entry)) {}

CHashCheckDlg::~CHashCheckDlg() { joinWorker(); }

int CHashCheckDlg::ItemDataOf(int kind, int variant) {
    return kind == HASH_SHA2 && variant != 0 ? variant + kFirstVariantData : kind;
}

void CHashCheckDlg::KindOf(int itemData, int& kind, int& variant) {
    if (itemData >= 1000) {
        kind = HASH_SHA2;
        variant = itemData - kFirstVariantData;
    } else {
        kind = itemData;
        variant = 0;
    }
}

CString CHashCheckDlg::NormalizedValidId(const CString& validId) {
    CString digits;
    for (int i = 0; i < validId.GetLength(); ++i) {
        WCHAR c = validId[i];
        if (c >= u'A' && c <= u'F') c = WCHAR(c - u'A' + u'a');
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) digits += c;
    }
    return digits;
}

BOOL CHashCheckDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    if (const DownloadOptions* options = optionsOf(m_entry)) {
        m_strValidId = options->strHashId.GetOrEmpty();
        m_nKind = options->wHashFunction;
        m_nVariant = options->wHashVariant;
    }
    for (int id : {IDC_HASH_VALID_ID_LABEL, IDC_HASH_FUNCTION_LABEL, IDC_HASH_HINT, IDC_HASH_PASTE})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    for (int id : {IDC_HASH_VALID_ID, IDC_HASH_FUNCTION})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontNormal.GetSafeHandle()), 0);

    const CString lastName = g_Settings.Downloads.strHash.Get();
    int selected = 0;
    for (const HashChoice& function : kFunctions) {
        const LRESULT index =
            ::SendDlgItemMessage(m_hWnd, IDC_HASH_FUNCTION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(function.name));
        ::SendDlgItemMessage(m_hWnd, IDC_HASH_FUNCTION, CB_SETITEMDATA, index, function.itemData);
        if (lastName.CompareNoCase(function.name) == 0) selected = static_cast<int>(index);
    }
    if (!m_strValidId.IsEmpty()) {
        ::SetDlgItemText(m_hWnd, IDC_HASH_VALID_ID, m_strValidId);
        const int wanted = ItemDataOf(m_nKind, m_nVariant);
        for (int i = 0; i < static_cast<int>(std::size(kFunctions)); ++i)
            if (kFunctions[i].itemData == wanted) selected = i;
    } else {
        PasteValidId(TRUE);
    }
    ::SendDlgItemMessage(m_hWnd, IDC_HASH_FUNCTION, CB_SETCURSEL, selected, 0);
    ::SendDlgItemMessage(m_hWnd, IDC_HASH_PROGRESS, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessage(m_hWnd, IDC_HASH_VALID_ID, EM_SETSEL, 0, -1);
    ::SendDlgItemMessage(m_hWnd, IDC_HASH_VALID_ID, EM_SCROLLCARET, 0, 0);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CHashCheckDlg::PasteValidId(BOOL filter) {
    LPCTSTR text = g_ClipboardText.GetText();
    if (!text) return;
    if (filter)
        for (LPCTSTR c = text; *c; ++c)
            if (!isDigestCharacter(*c)) return;
    ::SetDlgItemText(m_hWnd, IDC_HASH_VALID_ID, text);
}

void CHashCheckDlg::OnOK() {
    // One check at a time.
    if (m_hWorker) return;
    const LRESULT index = ::SendDlgItemMessage(m_hWnd, IDC_HASH_FUNCTION, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    KindOf(static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_HASH_FUNCTION, CB_GETITEMDATA, index, 0)), m_nKind,
           m_nVariant);
    m_strValidId = DlgItemText(m_hWnd, IDC_HASH_VALID_ID);
    if (m_strValidId.IsEmpty()) return;
    g_Settings.Downloads.strHash = DlgItemText(m_hWnd, IDC_HASH_FUNCTION);
    if (DownloadOptions* options = optionsOf(m_entry)) {
        options->strHashId.Assign(m_strValidId);
        options->wHashFunction = static_cast<WORD>(m_nKind);
        options->wHashVariant = static_cast<WORD>(m_nVariant);
    }
    m_nWorkerKind = m_nKind;
    m_nWorkerVariant = m_nVariant;
    m_nWorkerPosition = -1;
    m_bAbort = false;
    m_bMatch = false;
    m_hWorker = StartWorkThread([this] { CheckWorker(); });
    if (m_hWorker) return;
    // Hashing a large file here would freeze the dialog without its progress or Cancel: the user is told, and the
    // dialog stays for another try.
    MessageBox(GetFileErrorText(), u"Error", MB_OK | MB_ICONSTOP);
}

void CHashCheckDlg::CheckWorker() {
    CFileHasher hasher;
    hasher.m_pProgress = this;
    hasher.SetSha2Variant(m_nWorkerVariant);
    m_strComputedId = plat::fromUtf8(hasher.HashFile(m_strFilePath, m_nWorkerKind)).c_str();
    if (m_bAbort) {
        ::PostMessage(m_hWnd, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // A file that could not be read gives no digest, which matches nothing, not even an id without digits.
    m_bMatch = !m_strComputedId.IsEmpty() && m_strComputedId == NormalizedValidId(m_strValidId);
    ::PostMessage(m_hWnd, kCheckDone, 0, 0);
}

int CHashCheckDlg::OnProgress(double percent) {
    // Posted, not sent: the window thread may be waiting for this thread to end. Only whole steps move the bar.
    const int position = static_cast<int>(percent);
    if (position != m_nWorkerPosition) {
        m_nWorkerPosition = position;
        ::PostMessage(::GetDlgItem(m_hWnd, IDC_HASH_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
    return m_bAbort ? 0 : 1;
}

LRESULT CHashCheckDlg::OnCheckDone(WPARAM, LPARAM) {
    joinWorker();
    EndDialog(IDOK);
    return 0;
}

void CHashCheckDlg::OnCancel() {
    if (!m_hWorker) {
        EndDialog(IDCANCEL);
        return;
    }
    if (m_bAbort.exchange(true)) {
        // The worker already posted its own cancel, which ends the dialog once it arrives.
        joinWorker();
        EndDialog(IDCANCEL);
    }
}

void CHashCheckDlg::joinWorker() {
    if (!m_hWorker) return;
    m_bAbort = true;
    WaitForSingleObject(m_hWorker, INFINITE);
    CloseHandle(m_hWorker);
    m_hWorker = nullptr;
}

void CHashCheckDlg::OnDestroy() {
    joinWorker();
    CDialog::OnDestroy();
}

void CHashCheckDlg::OnSize(UINT, int, int) {
    PlaceDlgControlRightOf(m_hWnd, IDC_HASH_FUNCTION_LABEL, IDC_HASH_FUNCTION, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_HASH_VALID_ID_LABEL, IDC_HASH_VALID_ID, FALSE);
    // The button's text is too long for the column beside the labels: it takes the whole row.
    StretchDlgControls(m_hWnd, {IDC_HASH_PASTE, IDC_HASH_HINT, IDC_HASH_PROGRESS});
}
