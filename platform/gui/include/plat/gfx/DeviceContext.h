// What stands behind an HDC: the surface it draws on, where its (0,0) lies there, the area it may touch, and the
// state a program changes with SelectObject, SetTextColor, SaveDC and the like.
#pragma once

#include "plat/gfx/GdiObjects.h"
#include "plat/gfx/Painter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace plat::gfx {

// The state SaveDC keeps and RestoreDC gives back.
struct DcState {
    POINT viewportOrg{0, 0};  // SetViewportOrgEx: added to every logical coordinate
    POINT brushOrg{0, 0};
    POINT currentPos{0, 0};   // MoveToEx/LineTo, logical
    std::shared_ptr<GdiObject> pen, brush, font, bitmap;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
    UINT textAlign = 0;
    int rop2 = 13;   // R2_COPYPEN
    int stretchMode = 3;
    std::optional<Region> clipRgn;  // SelectClipRgn, device coordinates; none = no clip of the program's own
};

class DeviceContext {
public:
    virtual ~DeviceContext() = default;

    // The surface drawn on; null for a memory DC with no bitmap selected.
    virtual Surface* surface() = 0;
    // Where the DC's device (0,0) lies on the surface (a window's client area in the back buffer).
    POINT surfaceOrigin{0, 0};
    // The part of the surface the DC may touch, in device coordinates (a window's visible client area).
    Region visibleRgn;
    DcState state;
    std::vector<DcState> saved;
    HDC handle = nullptr;

    // visibleRgn cut by the program's clip region, in device coordinates.
    Region effectiveClip() const {
        return state.clipRgn ? visibleRgn.intersected(*state.clipRgn) : visibleRgn;
    }
    // A painter whose coordinates are the DC's logical ones.
    Painter painter() {
        Region clip = effectiveClip();
        clip.offset(surfaceOrigin.x, surfaceOrigin.y);
        return Painter(*surface(), clip,
                       POINT{surfaceOrigin.x + state.viewportOrg.x, surfaceOrigin.y + state.viewportOrg.y});
    }
};

struct BitmapObject;

// Everything a GDI call needs to draw on a DC, held for the length of the call: the screen's lock for a DC on the
// screen (and the mark that makes ReleaseDC show what was drawn), a DIB section's own bits brought into its
// surface before and written back after. Every drawing call of the layer draws through one.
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

// The DC behind a handle; null (and ERROR_INVALID_HANDLE) for an unknown one.
std::shared_ptr<DeviceContext> findDc(HDC hdc);

// The stock fonts (SYSTEM_FONT 13, DEFAULT_GUI_FONT 17 ...), made by the text module; a new DC selects
// stockFont(13).
std::shared_ptr<GdiObject> stockFont(int index);

}  // namespace plat::gfx
