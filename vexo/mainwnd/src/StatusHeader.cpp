// The status header of the Home, Log, Sites and Options pages: the title, and in large-row mode the switches,
// the running count, the traffic preset with the connection speed, and the total speed.
#include "HomePane.h"
#include "TextIds.h"

#include "DownloadsManager.h"
#include "Helpers.h"
#include "PageDrawing.h"
#include "Scaling.h"
#include "Settings.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Gdi.h"

namespace {

// A text whose rectangle ends 16 pixels before the header's right edge.
void drawRightAligned(HDC dc, const RECT& header, int top, int bottom, LPCTSTR text) {
    // The caller must have selected the font already, since the width is measured with it. At a
    // scale of one, a 60-pixel text in a header ending at 480 starts at 480 - 16 - 60 = 404.
    const SIZE size = MeasureText(dc, text);
    const RECT rect{header.right - ScaleX(16) - size.cx, top, header.right, bottom};
    DrawClippedText(dc, rect.left, rect.top, rect, text, g_Theme.clrWindowText);
}

}  // namespace

// Without large rows only the title is drawn. Each text is measured with the font it is drawn in,
// so every SelectObject has to stay ahead of the measuring that follows it.
void DrawStatusHeader(CDC* dc, const RECT& header) {
    HDC hdc = dc->m_hDC;
    const bool largeRows = g_Settings.General.bShowTopBar.load() != 0;
    const int x0 = header.left + (IsHighResolution() ? 66 : 33);
    HGDIOBJ oldFont = SelectObject(hdc, (largeRows ? g_Theme.fontBigBold : g_Theme.fontBold).m_hObject);
    const CString title = LoadText(IDS_STATUS);
    DrawHeaderCaption(hdc, x0, header.top + ScaleY(3), header, title);
    const int titleHeight = MeasureText(hdc, title).cy;

    if (largeRows) {
        SelectObject(hdc, g_Theme.fontSmallBold.m_hObject);
        const int bottom = header.top + titleHeight + ScaleY(2);
        // Places the first marker so that it ends one gap before the header's middle. With a
        // header from 0 to 480, a 24-pixel "PIE" and a gap of 4, it starts at 212 and the next
        // marker starts at 240.
        int left = header.left + (header.right - header.left) / 2 - ScaleX(4) - MeasureText(hdc, u"PIE").cx;
        int top = bottom;
        const struct {
            LPCTSTR text;
            bool shown;
        } markers[] = {
            {u"PIE", g_Settings.Internet.bInterceptIE.load() != 0},
            {u"WU", g_Settings.General.bAllowScheduledWakeup.load() != 0},
            {u"PA", g_HomePane.IsPaused()},
        };
        // A marker that is off still takes up its width, so the others keep their places as
        // switches change. The loop also leaves in top the upper edge that the running count uses.
        for (const auto& marker : markers) {
            const SIZE size = MeasureText(hdc, marker.text);
            const RECT rect{left, bottom - size.cy, left + size.cx, bottom};
            top = rect.top;
            if (marker.shown) DrawClippedText(hdc, rect.left, rect.top, rect, marker.text, g_Theme.clrWindowText);
            left = rect.right + ScaleX(4);
        }

        SelectObject(hdc, g_Theme.fontBold.m_hObject);
        CString running;
        running.Format(u"Run: %i", g_DownloadsManager.CountRunning());
        drawRightAligned(hdc, header, top, bottom, running);

        SelectObject(hdc, g_Theme.fontNormal.m_hObject);
        const CString preset = GetTrafficPresetName(g_Settings.Connections.dwCT.load()) + u" : " +
                               GetConnectionSpeedName(static_cast<int>(g_Settings.Connections.dwCurType.load()));
        const int lineTop = header.top + ScaleY(22) + ScaleY(3);
        // This height also sets the bottom of the speed text, which keeps both on one line.
        const SIZE presetSize = MeasureText(hdc, preset);
        const RECT presetRect{x0, lineTop, x0 + presetSize.cx + ScaleX(4), lineTop + presetSize.cy + ScaleY(4)};
        DrawClippedText(hdc, x0, lineTop, presetRect, preset, g_Theme.clrWindowText);

        SelectObject(hdc, g_Theme.fontBold.m_hObject);
        CString speed;
        // The clamp comes before the cast because a negative speed would turn into a huge unsigned
        // number.
        speed.Format(u"DL: %s/s", static_cast<LPCTSTR>(FormatSizeText(static_cast<ULONGLONG>(
                                      std::max(0, g_HomePane.GetTotalSpeed())))));
        drawRightAligned(hdc, header, lineTop, lineTop + presetSize.cy + ScaleY(4), speed);
    }
    // Puts back the caller's font, so no theme font stays selected in the device context.
    SelectObject(hdc, oldFont);
}
