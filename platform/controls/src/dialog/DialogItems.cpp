// The dialog item calls: texts, numbers and button states of a dialog's controls found by their ids.
#include "DialogState.h"

#include "plat/Format.h"
#include "plat/controls/Button.h"

#include <climits>
#include <cstdint>
#include <optional>

namespace plat::dialog {
namespace {

// Large enough for either format SetDlgItemInt uses: the longest result, "-2147483648", takes 11
// characters and a terminator.
constexpr int kNumberTextSize = 16;  // "-2147483648" and its end

bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// Leading and trailing blanks are allowed; anything else but the digits (and a minus when signed) is not.
std::optional<std::int64_t> parseNumber(std::u16string_view text, bool isSigned) {
    // The number is what lies in [i, end) once both ends are trimmed: for " -5 " i stops at 1 and
    // end at 3.
    std::size_t i = 0, end = text.size();
    while (i < end && isSpace(text[i])) ++i;
    while (end > i && isSpace(text[end - 1])) --end;
    bool negative = false;
    if (isSigned && i < end && text[i] == u'-') {
        negative = true;
        ++i;
    }
    // Catches empty text, blanks alone and a lone minus, which would otherwise come out as a valid
    // 0.
    if (i == end) return std::nullopt;
    std::int64_t value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        value = value * 10 + (text[i] - u'0');
        // Tested after each digit, so value stays below ten times UINT_MAX plus ten and a long row
        // of digits cannot overflow the 64 bits.
        if (value > std::int64_t(UINT_MAX)) return std::nullopt;
    }
    value = negative ? -value : value;
    // The loop lets "2147483648" through as it fits a UINT; as a signed number it is refused here,
    // while "-2147483648" passes.
    if (isSigned && (value < INT_MIN || value > INT_MAX)) return std::nullopt;
    return value;
}

}  // namespace
}  // namespace plat::dialog

using namespace plat::dialog;

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    // A missing control answers 0, which callers cannot tell from a control that answered 0.
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // With no control to fill it, the buffer still becomes an empty string, so the caller does
        // not read old contents.
        if (buffer && maxCount > 0) buffer[0] = 0;
        return 0;
    }
    return UINT(SendMessage(item, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    WCHAR text[kNumberTextSize];
    if (isSigned) wsprintf(text, u"%d", int(value));
    else wsprintf(text, u"%u", value);
    return SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Cleared first so that each early return below reports failure; the returned 0 alone could
    // also be a real number.
    if (translated) *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    // The length leaves out the terminator, hence one more character for the call and the resize
    // to what was copied.
    plat::wstring text(size_t(GetWindowTextLength(item)) + 1, u'\0');
    text.resize(size_t(GetWindowText(item, text.data(), int(text.size()))));
    auto value = parseNumber(text, isSigned);
    if (!value) return 0;
    if (translated) *translated = TRUE;
    // A negative number travels as its bit pattern: -1 returns 0xFFFFFFFF, and the caller casts it
    // back to int.
    return UINT(*value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0)); }

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    if (!IsWindow(dialog)) return FALSE;
    // Ids in the range without a control are passed over, and a checkId outside the range leaves
    // the whole range unchecked.
    for (int id = firstId; id <= lastId; ++id) SendDlgItemMessage(dialog, id, BM_SETCHECK, id == checkId, 0);
    return TRUE;
}
