// The clip calls: a DC's own clip region, in device coordinates, on top of the area the DC may touch at all.
#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/GdiRegion.h"
#include "plat/LastError.h"
#include "plat/Rect.h"

#include "DcAccess.h"

namespace plat::gfx {
namespace {

// The clip a program's change starts from: its own region, or all the DC may touch.
Region currentClip(const DeviceContext& dc) { return dc.state.clipRgn ? *dc.state.clipRgn : dc.visibleRgn; }

// Stores the new clip, or removes it when given nullopt. The kind returned is that of
// effectiveClip, not of the region just stored, so callers learn what is left to draw in.
int setClip(DeviceContext& dc, std::optional<Region> clip) {
    dc.state.clipRgn = std::move(clip);
    return dc.effectiveClip().kind();
}

// Shifts logical coordinates by the viewport origin to match the clip, which is kept in device
// coordinates: left 10 with an origin of 5 becomes 15.
RECT deviceRect(const DeviceContext& dc, int left, int top, int right, int bottom) {
    const POINT o = dc.state.viewportOrg;
    return RECT{left + o.x, top + o.y, right + o.x, bottom + o.y};
}

}  // namespace
}  // namespace plat::gfx

using namespace plat::gfx;

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
    auto dc = findDc(hdc);
    if (!dc) return ERROR;
    if (!region) {
        // No region means no clip, which makes sense only for a copy; the combining modes need an
        // operand.
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        return setClip(*dc, std::nullopt);
    }
    auto object = findRegion(region);
    if (!object) return ERROR;
    // Taken as device coordinates already, so the viewport origin is not added, unlike in the
    // rectangle calls below.
    const Region& given = object->region;
    switch (mode) {
        case RGN_COPY: return setClip(*dc, given);
        case RGN_AND: return setClip(*dc, currentClip(*dc).intersected(given));
        case RGN_OR: return setClip(*dc, currentClip(*dc).united(given));
        case RGN_XOR: return setClip(*dc, currentClip(*dc).xored(given));
        case RGN_DIFF: return setClip(*dc, currentClip(*dc).subtracted(given));
        default: SetLastError(ERROR_INVALID_PARAMETER); return ERROR;
    }
}

int GetClipRgn(HDC hdc, HRGN region) {
    auto dc = findDc(hdc);
    auto object = findRegion(region);
    if (!dc || !object) return -1;
    // With no clip of its own the DC reports 0 and leaves the caller's region unchanged; failure
    // is -1.
    if (!dc->state.clipRgn) return 0;
    object->region = *dc->state.clipRgn;
    return 1;
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = findDc(hdc);
    if (!dc || !rect) return ERROR;
    const Region clip = dc->effectiveClip();
    *rect = clip.bounds();
    // Turns the box back into logical coordinates, the reverse of deviceRect. An empty clip's
    // bounds are not shifted.
    if (!clip.empty()) OffsetRect(rect, -dc->state.viewportOrg.x, -dc->state.viewportOrg.y);
    return clip.kind();
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = findDc(hdc);
    if (!dc) return ERROR;
    // On a DC without a clip this starts from visibleRgn and stores the result as the DC's own
    // clip, so later calls narrow that stored region.
    return setClip(*dc, currentClip(*dc).intersected(deviceRect(*dc, left, top, right, bottom)));
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = findDc(hdc);
    if (!dc) return ERROR;
    // Can leave a region that is no longer one rectangle, for instance when the hole lies in the
    // middle.
    return setClip(*dc, currentClip(*dc).subtracted(Region(deviceRect(*dc, left, top, right, bottom))));
}
