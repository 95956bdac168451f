// Dialog units: a template's coordinates are quarters of the font's average Latin letter width and eighths of
// its character height.
#include "plat/Dialogs.h"

#include "DialogState.h"
#include "plat/Gdi.h"
#include "plat/GdiText.h"

#include <cstdint>

namespace plat {
namespace {

constexpr int kHorizontalDivisor = 4;
constexpr int kVerticalDivisor = 8;
constexpr std::u16string_view kLatinLetters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// a * b / c rounded half away from zero.
int mulDivRounded(int a, int b, int c) {
    const std::int64_t product = std::int64_t(a) * b;
    const std::int64_t half = c / 2;
    return int(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogBaseUnits dialogBaseUnitsOf(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    SIZE letters{};
    GetTextMetrics(dc, &metrics);
    GetTextExtentPoint32(dc, kLatinLetters.data(), int(kLatinLetters.size()), &letters);
    SelectObject(dc, previous);
    DeleteDC(dc);
    // The average over 26 letters rounded to the nearest pixel, as the width of two cases' letters halved.
    return DialogBaseUnits{(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

RECT dialogUnitsToPixels(const RECT& units, DialogBaseUnits base) {
    return RECT{mulDivRounded(units.left, base.cx, kHorizontalDivisor),
                mulDivRounded(units.top, base.cy, kVerticalDivisor),
                mulDivRounded(units.right, base.cx, kHorizontalDivisor),
                mulDivRounded(units.bottom, base.cy, kVerticalDivisor)};
}

}  // namespace plat

LONG GetDialogBaseUnits() {
    const auto units = plat::dialogBaseUnitsOf(reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    return MAKELONG(units.cx, units.cy);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    auto state = plat::dialog::dialogState(dialog);
    if (!state || !rect) return FALSE;
    *rect = plat::dialogUnitsToPixels(*rect, state->units);
    return TRUE;
}
