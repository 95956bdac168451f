// Byte counts edited as a number and a unit (1024 to the power of the unit's index). A count is shown only in a
// unit that shows it exactly, and a typed decimal is read as a decimal, so that an OK that touched nothing stores
// what the field was given.
#include "ValueWithUnit.h"

#include "TextIds.h"

#include "plat/AfxString.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Dialogs.h"
#include "plat/Window.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/Edit.h"

#include <limits>

namespace {

constexpr int kUnitShift = 10;          // 1024 per unit step
constexpr int kMostUnits = 6;           // 1024^6 still fits 64 bits
constexpr double kLargestShortNumber = 9999.0;
constexpr double kLargestThreeDigitNumber = 999.0;
// Digits after the point beyond these cannot change a count of whole bytes in any unit.
constexpr int kFractionDigits = 18;
constexpr ULONGLONG kMaxCount = std::numeric_limits<ULONGLONG>::max();

using Wide = unsigned __int128;

// The number as typed: leading blanks, a sign, digits, a point and more digits, up to the first other character.
// No digits give 0.
struct TypedNumber {
    bool negative = false;
    Wide whole = 0;  // held at a value beyond any 64-bit count
    ULONGLONG fraction = 0;
    ULONGLONG fractionScale = 1;  // 10 to the number of fraction digits kept
};

TypedNumber readTyped(LPCTSTR s) {
    TypedNumber number;
    size_t i = 0;
    while (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r' || s[i] == u'\v' || s[i] == u'\f') ++i;
    if (s[i] == u'+' || s[i] == u'-') number.negative = s[i++] == u'-';
    const Wide wholeCap = Wide(kMaxCount) * 2;
    for (; s[i] >= u'0' && s[i] <= u'9'; ++i) number.whole = std::min(number.whole * 10 + (s[i] - u'0'), wholeCap);
    if (s[i] != u'.') return number;
    for (int kept = 0; s[++i] >= u'0' && s[i] <= u'9';) {
        if (kept == kFractionDigits) continue;
        ++kept;
        number.fraction = number.fraction * 10 + (s[i] - u'0');
        number.fractionScale *= 10;
    }
    return number;
}

bool isZero(const TypedNumber& number) { return number.whole == 0 && number.fraction == 0; }

// The typed number times 1024^unit, rounded to whole bytes once; false when that is past 64 bits.
bool toBytes(const TypedNumber& number, int unit, ULONGLONG& bytes) {
    const Wide factor = Wide(1) << (kUnitShift * unit);
    const Wide fractionBytes = (Wide(number.fraction) * factor + number.fractionScale / 2) / number.fractionScale;
    const Wide total = number.whole * factor + fractionBytes;
    if (total > kMaxCount) return false;
    bytes = static_cast<ULONGLONG>(total);
    return true;
}

// The range message with its limit; the limit is printed in full, whatever its size.
CString rangeMessage(UINT textId, const CString& limit) {
    CString text;
    text.LoadString(textId);
    text.Replace(u"%i", limit);
    return text;
}

// The message, then the focus to the field; a refused edit gets its whole text selected, as every refused field.
void refuse(HWND dialog, const CString& message, int focusId, bool selectText) {
    MessageBox(dialog, message, u"Vexo", MB_OK | MB_ICONEXCLAMATION);
    HWND field = GetDlgItem(dialog, focusId);
    SetFocus(field);
    if (selectText) {
        SendMessage(field, EM_SETSEL, 0, -1);
        SendMessage(field, EM_SCROLLCARET, 0, 0);
    }
    SetLastError(ERROR_INVALID_DATA);
}

void refuseTooLarge(HWND dialog, int editId, ULONGLONG limit, int unit) {
    CString largest;
    largest.Format(u"%I64u", limit >> (kUnitShift * unit));
    refuse(dialog, rangeMessage(IDS_NUMBER_TOO_LARGE, largest), editId, true);
}

// The value in the unit as a short number; a whole count of the unit as all its digits.
CString textInUnit(ULONGLONG value, int unit) {
    CString text;
    const int shift = kUnitShift * unit;
    if (unit == 0 || (value & ((1ULL << shift) - 1)) == 0) {
        text.Format(u"%I64u", value >> shift);
        return text;
    }
    const double shown = static_cast<double>(value) / static_cast<double>(1ULL << shift);
    text.Format(u"%.*g", shown > kLargestThreeDigitNumber ? 4 : 3, shown);
    return text;
}

bool showsExactly(const CString& text, int unit, ULONGLONG value) {
    ULONGLONG bytes = 0;
    return toBytes(readTyped(text), unit, bytes) && bytes == value;
}

// The largest unit that keeps the number at 9999 or below, no larger than the combo offers.
int shortestUnit(ULONGLONG value, int unitCount) {
    double shown = static_cast<double>(value);
    int unit = 0;
    while (shown > kLargestShortNumber && unit + 1 < unitCount) {
        shown /= static_cast<double>(1 << kUnitShift);
        ++unit;
    }
    return unit;
}

}  // namespace

int ReadValueWithUnit(HWND dialog, int editId, int unitComboId, ULONGLONG* value, ULONGLONG limit) {
    WCHAR buffer[64] = {};
    GetDlgItemText(dialog, editId, buffer, static_cast<int>(std::size(buffer)));
    if (!buffer[0]) {
        SetLastError(0);
        return 0;
    }
    const LRESULT unit = SendDlgItemMessage(dialog, unitComboId, CB_GETCURSEL, 0, 0);
    if (unit < 0 || unit > kMostUnits) {
        CString text;
        text.LoadString(IDS_UNIT_SELECTION_ERROR);
        refuse(dialog, text, unitComboId, false);
        return 0;
    }
    const TypedNumber typed = readTyped(buffer);
    // Checked before it is stored, so that nothing wraps.
    if (typed.negative && !isZero(typed)) {
        refuse(dialog, rangeMessage(IDS_NUMBER_TOO_SMALL, u"-1"), editId, true);
        return 0;
    }
    ULONGLONG bytes = 0;
    if (!toBytes(typed, static_cast<int>(unit), bytes) || bytes > limit) {
        refuseTooLarge(dialog, editId, limit, static_cast<int>(unit));
        return 0;
    }
    *value = bytes;
    return 1;
}

void WriteValueWithUnit(HWND dialog, ULONGLONG value, int editId, int unitComboId) {
    const LRESULT offered = SendDlgItemMessage(dialog, unitComboId, CB_GETCOUNT, 0, 0);
    const int unitCount = offered > 0 ? static_cast<int>(std::min<LRESULT>(offered, kMostUnits + 1)) : 1;
    int unit = shortestUnit(value, unitCount);
    CString text = textInUnit(value, unit);
    // A unit that cannot show the value exactly gives way to the smaller one.
    while (unit > 0 && !showsExactly(text, unit, value)) text = textInUnit(value, --unit);
    SetDlgItemText(dialog, editId, text);
    SendDlgItemMessage(dialog, unitComboId, CB_SETCURSEL, static_cast<WPARAM>(unit), 0);
}
