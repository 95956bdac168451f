// Internal: the kinds of DC and the table that hands out their handles.
#pragma once

#include "plat/gfx/Bitmap.h"
#include "plat/Paint.h"
#include "plat/gfx/DeviceContext.h"


namespace plat::gfx {

// A memory DC: draws on the bitmap selected into it.
class MemoryDc : public DeviceContext {
public:
    Surface* surface() override;
    BitmapObject* bitmap() const;
};

// A DC on the device screen: the whole screen, a window, or a window's client area while it paints.
class ScreenDc : public DeviceContext {
public:
    Surface* surface() override;
    HWND window = nullptr;
    bool painting = false;  // made by BeginPaint: EndPaint ends it
    bool touched = false;   // something was drawn: the screen shows it once the DC is released
};

HDC registerDc(std::shared_ptr<DeviceContext> dc);
// A DC on a window's client area (clientOnly) or whole rectangle, or on the whole screen for hwnd = NULL.
std::shared_ptr<ScreenDc> makeScreenDc(HWND hwnd, bool clientOnly);
std::shared_ptr<DeviceContext> takeDc(HDC hdc);  // removes it from the table

// Sets (or, relative, moves) one of a DC's points, giving the previous value: the viewport, brush origin, pen.
BOOL setStatePoint(HDC hdc, POINT DcState::*field, POINT value, bool relative, LPPOINT previous);

// The screen area a window DC may touch, in screen coordinates: the client area (or the whole window) cut by
// the parents, the siblings in front and, with WS_CLIPCHILDREN, the children. Empty for a hidden window.
Region visibleScreenRegion(HWND hwnd, bool clientOnly, POINT& origin);

// The painting of windows into the screen surface, which BeginPaint and EndPaint use unless a test puts
// another in its place.
std::shared_ptr<PaintProvider> makeWindowPaintProvider();

// The colour a brush paints, or nothing for the null brush; a system colour index plus one passes as a brush.
std::optional<COLORREF> brushColor(HBRUSH handle);
// The colour of the brush selected into the DC, or nothing for the null brush.
std::optional<COLORREF> selectedBrushColor(DeviceContext& dc);

// The present hook is told about a finished change of the screen (never under screenLock).
void presentScreen(const RECT& changed);

}  // namespace plat::gfx
