// Invalidation and WM_PAINT bookkeeping. The update area of a window is a region in client coordinates; the
// drawing layer supplies the device contexts through plat::PaintProvider.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/gfx/Region.h"

#include <memory>

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// rect = NULL: the whole client area. hwnd = NULL: every window.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// The bounding box of the update region.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Copies the update region into region; gives its kind (NULLREGION when nothing waits), ERROR on failure.
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
// Sends WM_PAINT at once when the window has something to paint.
BOOL UpdateWindow(HWND hwnd);
// region = NULL: the whole client area.
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRgn(HWND hwnd, HRGN region);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// Takes the update area (the window counts as painted), sends WM_ERASEBKGND when an erase is pending.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

namespace plat {

// What the drawing layer plugs in: device contexts for painting and the class background for erasing.
class PaintProvider {
public:
    virtual ~PaintProvider() = default;
    // update: the area to paint, in client coordinates.
    virtual HDC beginPaint(HWND hwnd, const gfx::Region& update) = 0;
    virtual void endPaint(HWND hwnd, HDC hdc) = 0;
    // DefWindowProc(WM_ERASEBKGND): fill the client area with the brush; true when something was erased.
    virtual bool eraseBackground(HWND hwnd, HDC hdc, HBRUSH brush) = 0;
};
// Replaces the drawing layer's painting into the screen (tests); null puts it back.
void setPaintProvider(std::shared_ptr<PaintProvider> provider);
std::shared_ptr<PaintProvider> paintProvider();

}  // namespace plat
