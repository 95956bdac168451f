// "Integrity Check Settings": whether completed downloads must pass a digest check, what a failed check does,
// and for one download the expected digest and its hash function. The download manager runs the check.
#include "DownloadSettingsPages.h"
#include "TextIds.h"

#include "Scaling.h"

#include "plat/Controls.h"

namespace {

// The hash functions in list order: low word the family, high word the SHA-2 width.
const struct {
    LPCTSTR name;
    DWORD kind;
} kHashFunctions[] = {
    {u"MD5", HASH_MD5},
    {u"SHA-1", HASH_SHA1},
    {u"SHA-2 256", HASH_SHA2},
    {u"SHA-2 384", DWORD(HASH_SHA2_384) << 16 | HASH_SHA2},
    {u"SHA-2 512", DWORD(HASH_SHA2_512) << 16 | HASH_SHA2},
    {u"CRC 32", HASH_CRC32},
};

// Packs the two stored 16-bit fields the way kHashFunctions does, so one comparison finds a
// download's row. The SHA-2 rows share their low word and differ only in the high one, so both
// halves must match.
DWORD hashKindOf(const DownloadOptions& options) { return DWORD(options.wHashVariant) << 16 | options.wHashFunction; }

}  // namespace

// Keeps only hexadecimal digits, lowered to one case, and drops everything else without an error:
// "AB-12 G" becomes "ab12". Text with no such digit gives an empty digest.
CString NormalizeDigest(const CString& typed) {
    CString digest;
    for (int i = 0; i < typed.GetLength(); ++i) {
        WCHAR c = typed[i];
        if (c >= u'A' && c <= u'F') c = WCHAR(c - u'A' + u'a');
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) digest += c;
    }
    return digest;
}

CDownloadsHashDlg::CDownloadsHashDlg(HandleVector* downloads, CWnd* pParentWnd)
    : CDownloadPropertyPage(IDD_SETTINGS_INTEGRITY, downloads, pParentWnd) {}

BOOL CDownloadsHashDlg::OnInitDialog() {
    if (CDownloadPropertyPage::OnInitDialog() == -1) return -1;
    const HandleVector& all = *m_downloads;
    // The first download supplies the values to show, so the selection must not be empty here.
    const DownloadOptions first = selection::optionsCopyOf(all.front());
    ShowCheck(IDC_INT_REQUIRED, AllOptionsEqual(all, &DownloadOptions::bCheckHash), first.bCheckHash != 0);
    FillCombo(IDC_INT_ON_FAILURE, {IDS_CHOICE_ASK, IDS_CHOICE_RESTART, IDS_CHOICE_CONTINUE});
    // The row number is the stored value: row 1, restart, is written as 1 by OnOK. Reordering the
    // choices would change the meaning of saved options.
    SelectCombo(IDC_INT_ON_FAILURE, AllOptionsEqual(all, &DownloadOptions::dwHashFailAction),
                int(first.dwHashFailAction));
    // Stays -1 when the stored function matches no row. The list then has no selection, and OnOK
    // refuses until one is picked.
    int selected = -1;
    for (const auto& function : kHashFunctions) {
        // The returned index says where the row landed, so the item data and the selection follow
        // it instead of assuming insertion order.
        const LRESULT index = ::SendDlgItemMessage(m_hWnd, IDC_INT_FUNCTION, CB_ADDSTRING, 0,
                                                   reinterpret_cast<LPARAM>(function.name));
        ::SendDlgItemMessage(m_hWnd, IDC_INT_FUNCTION, CB_SETITEMDATA, WPARAM(index), LPARAM(function.kind));
        if (function.kind == hashKindOf(first)) selected = int(index);
    }
    if (IsSingle(all)) {
        SelectCombo(IDC_INT_FUNCTION, selected >= 0, selected);
        ::SetDlgItemText(m_hWnd, IDC_INT_DIGEST, first.strHashId.GetOrEmpty());
    } else {
        // A digest describes one file, so a larger selection hides these fields and OnOK leaves
        // them unwritten.
        ShowControls({IDC_INT_DIGEST_LABEL, IDC_INT_DIGEST, IDC_INT_FUNCTION_LABEL, IDC_INT_FUNCTION}, false);
    }
    return TRUE;
}

void CDownloadsHashDlg::OnOK() {
    const HandleVector& all = *m_downloads;
    const int function = ComboSelection(IDC_INT_FUNCTION);
    // Tested before the first write, so a refusal leaves the options as they were and the page
    // open.
    if (IsSingle(all) && function < 0) {
        Refuse(IDS_HASH_FUNCTION_ERROR, MB_ICONEXCLAMATION, IDC_INT_FUNCTION);
        return;
    }
    WriteCheckSwitch(IDC_INT_REQUIRED, &DownloadOptions::bCheckHash);
    const int onFailure = ComboSelection(IDC_INT_ON_FAILURE);
    // A negative index means nothing is selected: each download keeps its own action.
    if (onFailure >= 0) SetOptionsField(all, &DownloadOptions::dwHashFailAction, DWORD(onFailure));
    if (IsSingle(all)) {
        const DWORD kind = DWORD(::SendDlgItemMessage(m_hWnd, IDC_INT_FUNCTION, CB_GETITEMDATA, WPARAM(function), 0));
        const CString digest = NormalizeDigest(ItemText(IDC_INT_DIGEST));
        // Digest, family and width change in one call because a digest means nothing without its
        // function.
        selection::changeOptions(all.front(), [&](DownloadOptions& options) {
            options.strHashId.Assign(digest);
            options.wHashFunction = WORD(kind & 0xFFFF);
            options.wHashVariant = WORD(kind >> 16);
        });
    }
    EndDialog(IDOK);
}

void CDownloadsHashDlg::LayOut() {
    PlaceDlgControlRightOf(m_hWnd, IDC_INT_ON_FAILURE_LABEL, IDC_INT_ON_FAILURE, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_INT_FUNCTION_LABEL, IDC_INT_FUNCTION, FALSE);
    // A digest runs to 128 characters: its field takes a row of its own, the full width.
    AlignDlgControls(m_hWnd, 0, IDC_INT_FUNCTION_LABEL, {IDC_INT_DIGEST_LABEL, IDC_INT_DIGEST});
    StretchDlgControls(m_hWnd, {IDC_INT_DIGEST});
}
