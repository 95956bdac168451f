// The text calls of the GDI: they find the DC, take its font and text state, and hand the work to the layout and
// the text runs.
#include "TextRun.h"

#include "../gfx/DcAccess.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/gfx/TextRecorder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

namespace {

using plat::wstring_view;
using plat::gfx::DeviceContext;
using plat::gfx::DrawAccess;
using plat::gfx::Painter;
using plat::text::FontObject;

// The painter of a DC, cut further by rect (logical coordinates) when one is given. Text ignores SetROP2.
Painter clippedPainter(DrawAccess& access, const RECT* clipRect) {
    // The DC's own painter is left as it is: the result is a new Painter built from its target,
    // clip and origin alone, so the extra cut lasts for one call and other painter settings do not
    // reach the text.
    Painter& painter = access.painter();
    if (!clipRect) return Painter(painter.target(), painter.clip(), painter.origin());
    const POINT origin = painter.origin();
    // The clip is kept in surface coordinates, so rect is shifted by the origin before the two are
    // intersected. With origin (10, 20), a rect of 0,0,50,16 becomes 10,20,60,36.
    const RECT onSurface{clipRect->left + origin.x, clipRect->top + origin.y, clipRect->right + origin.x,
                         clipRect->bottom + origin.y};
    return Painter(painter.target(), painter.clip().intersected(onSurface), origin);
}

// Turns the DC's background mode into the run's fill flag, so only OPAQUE paints the cell behind
// the glyphs.
plat::text::RunColors runColors(const DeviceContext& dc) {
    return {dc.state.textColor, dc.state.bkMode == OPAQUE, dc.state.bkColor};
}

// Checks the text and count pair of DrawText. Any negative count takes the length from the string
// itself, which needs a non-null pointer. Null with count 0 is an empty text, while null with any
// other count gives nullopt, which the caller reports as an invalid parameter.
std::optional<wstring_view> textOf(LPCWSTR text, int count) {
    if (count < 0 && text) return plat::view(text);
    if (count < 0 || (!text && count > 0)) return std::nullopt;
    return wstring_view(text ? text : u"", std::size_t(count));
}

// Where a run whose width is given starts, by the DC's TA_* alignment of (x, y).
POINT alignedRunOrigin(const DeviceContext& dc, const FontObject& font, int x, int y, int width) {
    // The TA_* values share bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
    // contains TA_BOTTOM (8). The wider value must therefore be compared whole and tested first,
    // or centred text would be taken for right-aligned. For a width of 50 at x = 100, centre
    // starts the run at 75 and right at 50.
    const UINT align = dc.state.textAlign;
    if ((align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (align & TA_RIGHT)
        x -= width;
    // The result is the top of the cell, which is what drawTextRun expects, so a baseline y moves
    // up by the ascent and a bottom y by the full height.
    if ((align & TA_BASELINE) == TA_BASELINE)
        y -= font.metrics.ascent;
    else if (align & TA_BOTTOM)
        y -= font.metrics.height();
    return {x, y};
}

// DrawText's lines in rect, with their prefix underlines, clipped to rect unless DT_NOCLIP.
void drawLines(DrawAccess& access, const plat::text::TextLayout& layout, const RECT& rect, UINT format) {
    DeviceContext& dc = access.dc();
    const auto font = plat::text::selectedFont(dc);
    Painter painter = clippedPainter(access, (format & DT_NOCLIP) ? nullptr : &rect);
    for (const auto& line : layout.lines) {
        // The layout counts from the rectangle's corner, so its offsets are added to rect here.
        const int x = rect.left + line.x, y = rect.top + line.y;
        plat::text::drawTextRun(painter, *font, x, y, line.text, nullptr, runColors(dc));
        // The underline offsets count from the line's own x: with x = 20, a prefixed character at
        // [6, 12) is underlined from 26 to 32. y stays the top of the cell because drawUnderline
        // adds the ascent itself.
        for (auto [from, to] : line.underlines)
            plat::text::drawUnderline(painter, *font, x + from, x + to, y, dc.state.textColor);
    }
}

// Runs f on the DC behind hdc, or returns failure when there is none. Result is deduced from
// failure, which is why callers cast constants such as CLR_INVALID to their own return type.
template <class Result, class F>
Result withDc(HDC hdc, Result failure, F&& f) {
    auto dc = plat::gfx::findDc(hdc);
    return dc ? f(*dc) : failure;
}

}  // namespace

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
    // Null text is accepted with count 0, so a call can fill the rectangle without drawing any
    // characters.
    if (count > 0 && !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DrawAccess access(hdc);
    if (!access) return FALSE;
    DeviceContext& dc = access.dc();
    const auto font = plat::text::selectedFont(dc);
    const wstring_view run(text ? text : u"", count);
    Painter painter = clippedPainter(access, (options & ETO_CLIPPED) ? rect : nullptr);
    // This fill depends on ETO_OPAQUE alone, not on the background mode, and must come before the
    // run or it would cover the glyphs. The rectangle is in logical coordinates, like x and y.
    if ((options & ETO_OPAQUE) && rect) painter.fillRect(*rect, dc.state.bkColor);
    // Alignment needs the width first, and it must come from the same dx that drawTextRun gets, or
    // centred and right-aligned runs would be misplaced.
    const POINT at = alignedRunOrigin(dc, *font, x, y, plat::text::runWidth(*font, run, dx));
    plat::text::drawTextRun(painter, *font, at.x, at.y, run, dx, runColors(dc));
    // Asking first avoids copying the string on each call when nobody records. The recorder gets x
    // and y as the caller passed them, before alignment.
    if (plat::gfx::anyTextOutRecorder())
        plat::gfx::recordTextOut(hdc, {x, y, options, rect != nullptr, rect ? *rect : RECT{},
                                       std::u16string(run), dc.state.textColor});
    return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count) {
    // A negative count must be refused before the cast below, where -1 would become 4294967295
    // units.
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOut(hdc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    const auto source = textOf(text, count);
    if (!source || !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Laying out needs only the DC's font, so DT_CALCRECT can be answered without opening draw
    // access. An empty optional means that hdc names no DC.
    const auto layout = withDc(hdc, std::optional<plat::text::TextLayout>(), [&](DeviceContext& dc) {
        return std::optional(plat::text::layoutText(*source, format, rect->right - rect->left,
                                                    rect->bottom - rect->top,
                                                    plat::text::FontMeasurer(*plat::text::selectedFont(dc))));
    });
    if (!layout) return 0;
    // Only right and bottom change. The rectangle's old width has already served as the wrapping
    // width, and nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + layout->width;
        rect->bottom = rect->top + layout->height;
        return layout->height;
    }
    DrawAccess access(hdc);
    if (access) drawLines(access, *layout, *rect, format);
    // For a single line placed by DT_VCENTER or DT_BOTTOM the result is the distance from rect's
    // top to the line's bottom. In a rectangle 40 high, a centred line of height 16 has y = 12 and
    // gives 28. A single-line layout holds exactly one line, so front() exists.
    const bool placed = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM));
    return placed ? layout->lines.front().y + layout->height : layout->height;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    // With fit null, the maxExtent of 0 is never looked at.
    return GetTextExtentExPoint(hdc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
    if (count < 0 || (count > 0 && !text) || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(hdc, FALSE, [&](DeviceContext& dc) {
        const auto font = plat::text::selectedFont(dc);
        std::vector<int> extents;
        plat::text::FontMeasurer(*font).advances(wstring_view(text ? text : u"", std::size_t(count)), extents);
        // Turns the advances into running totals, one per UTF-16 unit: 5, 7, 0, 6 becomes 5, 12,
        // 12, 18. dx must have room for count values, as all of them are copied whatever maxExtent
        // is.
        std::partial_sum(extents.begin(), extents.end(), extents.begin());
        if (dx) std::copy(extents.begin(), extents.end(), dx);
        // A pair's second unit adds nothing, so it fits exactly when its first does.
        if (fit) *fit = int(std::upper_bound(extents.begin(), extents.end(), maxExtent) - extents.begin());
        // The size covers the whole text, not just the part that fits.
        size->cx = extents.empty() ? 0 : extents.back();
        size->cy = font->metrics.height();
        return TRUE;
    });
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRICW* metrics) {
    if (!metrics) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withDc(hdc, FALSE, [&](DeviceContext& dc) {
        const auto font = plat::text::selectedFont(dc);
        const auto& m = font->metrics;
        const auto& lf = font->logFont;
        const bool fixedPitch = font->key.face.family == plat::text::FontFamily::Mono;
        *metrics = TEXTMETRICW{};
        metrics->tmHeight = m.height();
        metrics->tmAscent = m.ascent;
        metrics->tmDescent = m.descent;
        // The part of the cell height beyond the font's pixel size, held at 0 when the cell is the
        // smaller of the two.
        metrics->tmInternalLeading = std::max(0, m.height() - font->key.pixelSize);
        metrics->tmAveCharWidth = m.averageWidth;
        metrics->tmMaxCharWidth = m.maxWidth;
        metrics->tmWeight = lf.lfWeight != FW_DONTCARE ? lf.lfWeight : FW_NORMAL;
        metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = plat::text::fontDpi();
        metrics->tmFirstChar = u' ';
        metrics->tmLastChar = 0xFFFC;
        metrics->tmDefaultChar = u'?';
        metrics->tmBreakChar = u' ';
        metrics->tmItalic = lf.lfItalic;
        metrics->tmUnderlined = lf.lfUnderline;
        metrics->tmStruckOut = lf.lfStrikeOut;
        // TMPF_FIXED_PITCH means the opposite of its name in the Windows API: the bit is set for a
        // variable-pitch font, so the Mono family leaves it clear.
        metrics->tmPitchAndFamily = BYTE(TMPF_VECTOR | TMPF_TRUETYPE | (fixedPitch ? 0 : TMPF_FIXED_PITCH));
        metrics->tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
        return TRUE;
    });
}

int GetTextFace(HDC hdc, int count, LPWSTR faceName) {
    return withDc(hdc, 0, [&](DeviceContext& dc) {
        const auto font = plat::text::selectedFont(dc);
        wstring_view name = plat::view(font->logFont.lfFaceName);
        if (name.empty()) name = u"Tahoma";  // the device's face when a program names none
        // A null buffer asks for the size needed, terminator included: 7 for Tahoma.
        if (!faceName) return int(name.size()) + 1;
        if (count <= 0) return 0;
        // One unit is kept for the terminator, so a long name is cut: Tahoma with count 4 stores
        // "Tah" and a zero, and returns 4.
        const std::size_t copied = std::min(name.size(), std::size_t(count - 1));
        std::copy_n(name.begin(), copied, faceName);
        faceName[copied] = 0;
        return int(copied) + 1;
    });
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return withDc(hdc, COLORREF(CLR_INVALID), [&](DeviceContext& dc) { return std::exchange(dc.state.textColor, color); });
}

COLORREF GetTextColor(HDC hdc) {
    return withDc(hdc, COLORREF(CLR_INVALID), [](DeviceContext& dc) { return dc.state.textColor; });
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return withDc(hdc, COLORREF(CLR_INVALID), [&](DeviceContext& dc) { return std::exchange(dc.state.bkColor, color); });
}

COLORREF GetBkColor(HDC hdc) {
    return withDc(hdc, COLORREF(CLR_INVALID), [](DeviceContext& dc) { return dc.state.bkColor; });
}

int SetBkMode(HDC hdc, int mode) {
    // Neither valid mode is 0, so a return of 0 can only mean failure.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return withDc(hdc, 0, [&](DeviceContext& dc) { return std::exchange(dc.state.bkMode, mode); });
}

int GetBkMode(HDC hdc) {
    return withDc(hdc, 0, [](DeviceContext& dc) { return dc.state.bkMode; });
}

UINT SetTextAlign(HDC hdc, UINT align) {
    // Failure is GDI_ERROR rather than 0, because 0 is a real alignment: left and top.
    return withDc(hdc, UINT(GDI_ERROR), [&](DeviceContext& dc) { return std::exchange(dc.state.textAlign, align); });
}

UINT GetTextAlign(HDC hdc) {
    return withDc(hdc, UINT(GDI_ERROR), [](DeviceContext& dc) { return dc.state.textAlign; });
}
