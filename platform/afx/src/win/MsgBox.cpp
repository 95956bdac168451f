// AfxMessageBox and the framework's prompt texts.
#include "plat/AfxApp.h"
#include "plat/AfxMsgBox.h"

namespace {

struct Prompt {
    UINT id;
    LPCTSTR text;
};

constexpr Prompt frameworkPrompts[] = {
    {AFX_IDP_PARSE_INT, u"Please enter an integer."},
    {AFX_IDP_PARSE_REAL, u"Please enter a number."},
    {AFX_IDP_PARSE_INT_RANGE, u"Please enter an integer between %1 and %2."},
    {AFX_IDP_PARSE_REAL_RANGE, u"Please enter a number between %1 and %2."},
    {AFX_IDP_PARSE_STRING_SIZE, u"Please enter no more than %1 characters."},
    {AFX_IDP_PARSE_RADIO_BUTTON, u"Please select a button."},
    {AFX_IDP_PARSE_UINT, u"Please enter a positive integer."},
};

CString loadPrompt(UINT id) {
    CString text;
    if (text.LoadString(AfxGetResourceHandle(), id)) return text;
    for (const Prompt& prompt : frameworkPrompts)
        if (prompt.id == id) return CString(prompt.text);
    return text;
}

// Replaces %1, %2 ... with the given texts.
CString substitute(const CString& pattern, std::initializer_list<LPCTSTR> values) {
    CString out;
    const plat::wstring& text = pattern.str();
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t index = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - u'1') : values.size();
        if (text[i] == u'%' && index < values.size()) {
            out += values.begin()[index];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
    CWinApp* app = AfxGetApp();
    CWnd* owner = AfxGetMainWnd();
    HWND ownerWnd = owner && ::IsWindow(owner->m_hWnd) ? owner->m_hWnd : nullptr;
    return ::MessageBox(ownerWnd, lpszText, app ? app->m_pszAppName : nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    return AfxMessageBox(loadPrompt(nIDPrompt), nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

void AfxFormatString1(CString& rString, UINT nIDS, LPCTSTR lpsz1) { rString = substitute(loadPrompt(nIDS), {lpsz1}); }

void AfxFormatString2(CString& rString, UINT nIDS, LPCTSTR lpsz1, LPCTSTR lpsz2) {
    rString = substitute(loadPrompt(nIDS), {lpsz1, lpsz2});
}
