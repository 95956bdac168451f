// Byte counts edited as a number and a unit (1024 to the power of the unit's index).
#include "ValueWithUnit.h"

#include "plat/AfxString.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Dialogs.h"
#include "plat/Window.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/Edit.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>

namespace {

constexpr UINT kUnitSelectionError = 6273;
constexpr double kUnitStep = 1024.0;

// The number as the C library reads a decimal integer: leading blanks, a sign, digits up to the first other
// character; no digits give 0. Held within the range of a long long.
long long readDecimal(const CString& text) {
    const LPCTSTR s = text;
    size_t i = 0;
    while (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r' || s[i] == u'\v' || s[i] == u'\f') ++i;
    bool negative = false;
    if (s[i] == u'+' || s[i] == u'-') negative = s[i++] == u'-';
    long long value = 0;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    for (; s[i] >= u'0' && s[i] <= u'9'; ++i) {
        const int digit = s[i] - u'0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

// An edit that is refused gets its whole text selected, as every refused field does.
void refuse(HWND dialog, int focusId, bool selectText) {
    CString text;
    text.LoadString(kUnitSelectionError);
    MessageBox(dialog, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    HWND field = GetDlgItem(dialog, focusId);
    SetFocus(field);
    if (selectText) {
        SendMessage(field, EM_SETSEL, 0, -1);
        SendMessage(field, EM_SCROLLCARET, 0, 0);
    }
    SetLastError(ERROR_INVALID_DATA);
}

}  // namespace

int ReadValueWithUnit(HWND dialog, int editId, int unitComboId, ULONGLONG* value, ULONGLONG limit) {
    WCHAR buffer[64] = {};
    GetDlgItemText(dialog, editId, buffer, static_cast<int>(std::size(buffer)));
    const CString text = buffer;
    if (text.IsEmpty()) {
        SetLastError(0);
        return 0;
    }
    const LRESULT unit = SendDlgItemMessage(dialog, unitComboId, CB_GETCURSEL, 0, 0);
    if (unit < 0) {
        refuse(dialog, unitComboId, false);
        return 0;
    }
    double bytes = static_cast<double>(readDecimal(text));
    for (LRESULT n = 0; n < unit; ++n) bytes *= kUnitStep;
    // A count the field cannot hold is refused rather than stored wrapped.
    if (bytes < 0.0 || bytes > static_cast<double>(limit) || !std::isfinite(bytes)) {
        refuse(dialog, editId, true);
        return 0;
    }
    *value = static_cast<ULONGLONG>(bytes);
    return 1;
}

void WriteValueWithUnit(HWND dialog, ULONGLONG value, int editId, int unitComboId) {
    double shown = static_cast<double>(value);
    int unit = 0;
    while (shown > 9999.0) {
        shown *= 0.0009765625;
        ++unit;
    }
    CString text;
    text.Format(u"%.*g", shown > 999.0 ? 4 : 3, shown);
    SetDlgItemText(dialog, editId, text);
    SendDlgItemMessage(dialog, unitComboId, CB_SETCURSEL, static_cast<WPARAM>(unit), 0);
}
