// Dialog data exchange and validation.
#include "plat/AfxDDX.h"
#include "plat/AfxMsgBox.h"
#include "plat/Input.h"
#include "plat/controls/Button.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/DialogCodes.h"
#include "plat/controls/Edit.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace {

// Ends an exchange from Fail() to UpdateData; it never leaves UpdateData.
struct ExchangeFailed {};

// Moves values between a window's controls and variables, checking them when they are saved.
// UpdateData calls DoDataExchange, whose overrides make the DDX_ and DDV_ calls;
// m_bSaveAndValidate gives the direction, true meaning from controls to variables. PrepareCtrl and
// PrepareEditCtrl record the control in hand, so a DDV_ check belongs right after the DDX_ call
// for its control. A bad value shows a message and calls Fail, which throws past the remaining
// calls back to UpdateData.
CString windowText(HWND hwnd) {
    CString text;
    CWnd::FromHandle(hwnd)->GetWindowText(text);
    return text;
}

// A whole number with optional blanks around it and an optional sign, in the range of T; nothing else.
template <class T>
std::optional<T> parseNumber(const CString& text) {
    std::string digits;
    for (TCHAR ch : text.str()) {
        // Refusing everything beyond ASCII keeps the narrowing cast below from turning another
        // character into a digit.
        if (ch > 0x7f) return std::nullopt;
        digits.push_back(static_cast<char>(ch));
    }
    const size_t first = digits.find_first_not_of(" \t");
    const size_t last = digits.find_last_not_of(" \t");
    // Empty or all-blank text is no number; it does not count as 0.
    if (first == std::string::npos) return std::nullopt;
    const char* begin = digits.data() + first;
    const char* end = digits.data() + last + 1;
    // from_chars takes a minus sign but no plus, so the plus is skipped here.
    if (*begin == '+') ++begin;
    long long value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    // Parsing must use up the whole trimmed text, so "12a" and "1 2" fail although they begin with
    // a number.
    if (error != std::errc() || stop != end) return std::nullopt;
    // Comparing as long long comes before the cast: "-1" for a UINT is refused here instead of
    // wrapping to 4294967295.
    if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
        value > static_cast<long long>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(value);
}

CString decimal(long long value) {
    const std::string digits = std::to_string(value);
    return CString(plat::wstring(digits.begin(), digits.end()));
}

void failWith(CDataExchange* pDX, UINT prompt) {
    AfxMessageBox(prompt, MB_ICONEXCLAMATION);
    pDX->Fail();
}

template <class T>
void exchangeNumber(CDataExchange* pDX, int nIDC, T& value, UINT prompt) {
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowText(control, decimal(value));
        return;
    }
    std::optional<T> parsed = parseNumber<T>(windowText(control));
    // failWith does not come back, since Fail throws. So parsed holds a number below, and bad
    // input leaves value unchanged.
    if (!parsed) failWith(pDX, prompt);
    value = *parsed;
}

template <class T>
void checkRange(CDataExchange* pDX, T value, T minVal, T maxVal) {
    // Both bounds are allowed values, and nothing is checked while the controls are being loaded.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CString prompt;
    AfxFormatString2(prompt, AFX_IDP_PARSE_INT_RANGE, decimal(minVal), decimal(maxVal));
    AfxMessageBox(prompt, MB_ICONEXCLAMATION, AFX_IDP_PARSE_INT_RANGE);
    pDX->Fail();
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int nIDC) {
    m_idLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    m_bEditLastControl = FALSE;
    return m_idLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND control = PrepareCtrl(nIDC);
    // Must follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = TRUE;
    return control;
}

void CDataExchange::Fail() {
    // Focus moves to the offending control only when saving; a failure while loading leaves it
    // alone.
    if (m_bSaveAndValidate && m_idLastControl) {
        ::SetFocus(m_idLastControl);
        // Selects the whole text, so that typing replaces the bad entry.
        if (m_bEditLastControl) ::SendMessage(m_idLastControl, EM_SETSEL, 0, -1);
    }
    throw ExchangeFailed{};
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeFailed&) {
        // Nothing is rolled back: variables stored before the failing call keep their new values.
        return FALSE;
    }
    return TRUE;
}

// Without an override there is nothing to exchange, and UpdateData succeeds.
void CWnd::DoDataExchange(CDataExchange*) {}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = windowText(control);
    else
        ::SetWindowText(control, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { exchangeNumber(pDX, nIDC, value, AFX_IDP_PARSE_INT); }
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) { exchangeNumber(pDX, nIDC, value, AFX_IDP_PARSE_INT); }
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { exchangeNumber(pDX, nIDC, value, AFX_IDP_PARSE_UINT); }

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// nIDC names the group's first button, and value is the checked button's position in the group.
// With radio buttons A, B and C, a label between A and B, and C checked, value becomes 2.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND first = pDX->PrepareCtrl(nIDC);
    // Stays -1 if no button in the group is checked.
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND button = first; button; button = ::GetWindow(button, GW_HWNDNEXT)) {
        // WS_GROUP on a later control starts the next group. The first button is exempt because it
        // normally carries that style itself.
        if (button != first && (::GetWindowLong(button, GWL_STYLE) & WS_GROUP)) break;
        // Controls other than radio buttons are passed over without using up an index.
        if (!(::SendMessage(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessage(button, BM_GETCHECK, 0, 0)) value = index;
        } else {
            ::SendMessage(button, BM_SETCHECK, index == value, 0);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND control = pDX->PrepareCtrl(nIDC);
    // An index of -1 stands for no selection in both directions.
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessage(control, CB_GETCURSEL, 0, 0));
    else
        ::SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// A drop-down list's text is its selected item's.
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    HWND control = pDX->PrepareCtrl(nIDC);
    if (!pDX->m_bSaveAndValidate) {
        // The search starts at the first item and accepts one that begins with the text, ignoring
        // case. If none does, the text goes into the control itself.
        if (::SendMessage(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
            CB_ERR)
            ::SetWindowText(control, value);
        return;
    }
    value = windowText(control);
    const LRESULT selection = ::SendMessage(control, CB_GETCURSEL, 0, 0);
    // The item's text is fetched only if the control's own text is empty and an item is selected.
    if (!value.IsEmpty() || selection == CB_ERR) return;
    // One extra character takes the terminating null; the assignment through c_str() drops it
    // again.
    plat::wstring item(static_cast<size_t>(::SendMessage(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0)) + 1, u'\0');
    ::SendMessage(control, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(item.data()));
    value = item.c_str();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // A control attached by an earlier exchange is left alone, so UpdateData can run repeatedly.
    if (rControl.m_hWnd) return;
    pDX->PrepareCtrl(nIDC);
    rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) { checkRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) { checkRange(pDX, value, minVal, maxVal); }
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) {
    checkRange(pDX, value, minVal, maxVal);
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (!pDX->m_bSaveAndValidate) {
        // When loading, the edit control itself is told to limit typing; this acts on the control
        // recorded by the preceding DDX_ call.
        if (pDX->m_idLastControl) ::SendMessage(pDX->m_idLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    // A text of exactly nChars characters passes.
    if (value.GetLength() <= nChars) return;
    CString prompt;
    AfxFormatString1(prompt, AFX_IDP_PARSE_STRING_SIZE, decimal(nChars));
    AfxMessageBox(prompt, MB_ICONEXCLAMATION, AFX_IDP_PARSE_STRING_SIZE);
    pDX->Fail();
}
