// Internal: the kinds of DC, the table that hands out their handles, and the access a GDI call takes to draw on
// one (the screen's lock, a converted DIB section's bits brought in and written back).
#pragma once

#include "plat/gfx/Bitmap.h"
#include "plat/Paint.h"
#include "plat/gfx/DeviceContext.h"

#include <mutex>
#include <optional>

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

// Everything a GDI call needs to draw on a DC, held for the length of the call.
class DrawAccess {
public:
    // other: an access the same call already holds (the destination of a blit), whose screen lock is shared.
    explicit DrawAccess(HDC hdc, bool writes = true, const DrawAccess* other = nullptr);
    ~DrawAccess();
    DrawAccess(const DrawAccess&) = delete;
    DrawAccess& operator=(const DrawAccess&) = delete;

    explicit operator bool() const { return m_surface != nullptr; }
    DeviceContext& dc() { return *m_dc; }
    Surface& surface() { return *m_surface; }
    // Logical coordinates, the DC's clip and SetROP2's mix.
    Painter& painter();
    // A point or rectangle in logical coordinates moved to the surface's.
    POINT toSurface(int x, int y) const;

private:
    std::shared_ptr<DeviceContext> m_dc;
    Surface* m_surface = nullptr;
    BitmapObject* m_converted = nullptr;
    bool m_writes = false;
    bool m_onScreen = false;
    std::unique_lock<std::mutex> m_screenLock;
    std::optional<Painter> m_painter;
};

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
