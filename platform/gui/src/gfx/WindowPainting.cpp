// Windows painting into the screen surface: the area of the screen a window may touch, the DCs of BeginPaint
// and EndPaint, erasing with the class brush, the desktop showing where no window is, and rendering a window
// for a screenshot.
#include "plat/Gdi.h"
#include "plat/GdiRegion.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/gfx/Screen.h"

#include "../MessageQueue.h"
#include "../WindowTable.h"
#include "DcAccess.h"

#include <map>

namespace plat::gfx {
namespace {

// Under windowLock().
RECT screenRectLocked(const Window* w) {
    const POINT origin = windowOriginOnScreenLocked(w);
    return RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left), origin.y + (w->rect.bottom - w->rect.top)};
}

RECT clientScreenRectLocked(const Window* w) {
    const POINT origin = clientOriginOnScreenLocked(w);
    const RECT client = clientRectLocked(w);
    return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

bool showsLocked(const Window* w) { return (w->style & WS_VISIBLE) && w->stage == WindowStage::Alive; }

// Takes away from visible what the visible windows in front of w among its siblings cover. A transparent
// sibling (a group box around other controls) covers nothing.
void cutSiblingsInFront(Region& visible, Window* w) {
    for (Window* sibling : siblingsLocked(w)) {
        if (sibling == w) break;
        if (showsLocked(sibling) && !(sibling->exStyle & WS_EX_TRANSPARENT)) visible = visible.subtracted(Region(screenRectLocked(sibling)));
    }
}

// What the screen shows where no window is.
void paintDesktop(const Region& area) {
    if (area.empty()) return;
    {
        std::lock_guard<std::mutex> g(screenLock());
        Surface& screen = screenSurface();
        Painter(screen, Region(screen.bounds())).fillRegion(area, GetSysColor(COLOR_BACKGROUND));
    }
    presentScreen(area.bounds());
}

// The top-level windows' last rectangles on screen, so that what a window leaves when it goes or moves is
// painted again by the windows below it or by the desktop.
class Desktop {
public:
    Desktop() {
        addWindowObserver([this](WindowEvent event, HWND hwnd) { changed(event, hwnd); });
    }

private:
    void changed(WindowEvent event, HWND hwnd) {
        // A window's place on the screen and whether it shows change only by the other events; these come by the
        // hundred a dialog (every invalidation and retitling).
        if (event == WindowEvent::Invalidated || event == WindowEvent::TextChanged || event == WindowEvent::Activated)
            return;
        Region exposed;
        {
            std::lock_guard<std::mutex> g(windowLock());
            Window* w = findLocked(hwnd);
            const bool topLevel = w && !w->isChild() && !w->isDesktop;
            auto known = m_rects.find(hwnd);
            if (known != m_rects.end() && event != WindowEvent::Shown && event != WindowEvent::Created) {
                exposed = Region(known->second);
                if (topLevel && showsLocked(w)) exposed = exposed.subtracted(Region(screenRectLocked(w)));
            }
            if (topLevel && showsLocked(w)) m_rects[hwnd] = screenRectLocked(w);
            else m_rects.erase(hwnd);
            // A window raised or lowered among overlapping ones: each shows a different part now.
            if (event == WindowEvent::ZOrderChanged && topLevel && showsLocked(w)) invalidateOverlapsLocked(w);
            exposed = invalidateBelowLocked(exposed);
        }
        paintDesktop(exposed);
    }

    // Asks every top-level window under area to paint its part again; gives back what no window covers.
    static Region invalidateBelowLocked(Region area) {
        for (Window* top : topLevelsLocked()) {
            if (area.empty()) break;
            if (!showsLocked(top)) continue;
            const RECT r = screenRectLocked(top);
            if (!area.intersects(r)) continue;
            Region part = area.intersected(r);
            part.offset(-r.left, -r.top);
            invalidateWindowAreaLocked(top, std::move(part), true, true);
            area = area.subtracted(Region(r));
        }
        return area;
    }

    static void invalidateOverlapsLocked(Window* moved) {
        const RECT area = screenRectLocked(moved);
        for (Window* top : topLevelsLocked()) {
            const RECT r = screenRectLocked(top);
            if (!showsLocked(top) || !Region(r).intersects(area)) continue;
            Region part = Region(area).intersected(r);
            part.offset(-r.left, -r.top);
            invalidateWindowAreaLocked(top, std::move(part), true, true);
        }
    }

    std::map<HWND, RECT> m_rects;  // under windowLock()
};

class WindowPaintProvider : public PaintProvider {
public:
    HDC beginPaint(HWND hwnd, const Region& update) override {
        auto dc = makeScreenDc(hwnd, true);
        dc->visibleRgn = dc->visibleRgn.intersected(update);
        dc->painting = true;
        return registerDc(std::move(dc));
    }

    void endPaint(HWND hwnd, HDC hdc) override {
        auto dc = takeDc(hdc);
        if (!dc) return;
        RECT changed = dc->visibleRgn.bounds();
        OffsetRect(&changed, dc->surfaceOrigin.x, dc->surfaceOrigin.y);
        presentScreen(changed);
    }

    bool eraseBackground(HWND hwnd, HDC hdc, HBRUSH brush) override {
        RECT client;
        return GetClientRect(hwnd, &client) && FillRect(hdc, &client, brush);
    }

private:
    Desktop m_desktop;
};

}  // namespace

Region visibleScreenRegion(HWND hwnd, bool clientOnly, POINT& origin) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    origin = POINT{0, 0};
    if (!w) return Region();
    if (w->isDesktop) return Region(screenBounds());
    const RECT area = clientOnly ? clientScreenRectLocked(w) : screenRectLocked(w);
    origin = POINT{area.left, area.top};
    if (!isVisibleLocked(w) || w->stage != WindowStage::Alive) return Region();
    Region visible(area);
    for (Window* level = w; level; level = level->parent) {
        if (level->parent) visible = visible.intersected(Region(clientScreenRectLocked(level->parent)));
        cutSiblingsInFront(visible, level);
    }
    if (w->style & WS_CLIPCHILDREN)
        for (Window* child : w->children)
            if (showsLocked(child)) visible = visible.subtracted(Region(screenRectLocked(child)));
    return visible.intersected(screenBounds());
}

std::shared_ptr<PaintProvider> makeWindowPaintProvider() { return std::make_shared<WindowPaintProvider>(); }

namespace {

// Runs on the window's thread, between its messages, so no paint of it is half done.
bool composeWindow(HWND hwnd, Surface& out) {
    std::vector<HWND> owned;
    RECT area;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || w->isDesktop || !isVisibleLocked(w)) return false;
        area = screenRectLocked(w);
        // Popups the window owns (menus, message boxes) belong in its picture, also where they reach outside it.
        for (Window* top : topLevelsLocked()) {
            if (top->owner != w || !showsLocked(top)) continue;
            owned.push_back(top->handle);
            const RECT popup = screenRectLocked(top);
            UnionRect(&area, &area, &popup);
        }
    }
    // Everything is painted again, frames included, so the picture never depends on what was drawn before.
    // Painting happens on each window's own thread: UpdateWindow sends WM_PAINT there.
    constexpr UINT kWhole = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW;
    RedrawWindow(hwnd, nullptr, nullptr, kWhole);
    for (HWND popup : owned) RedrawWindow(popup, nullptr, nullptr, kWhole);
    std::lock_guard<std::mutex> g(screenLock());
    const Surface& screen = screenSurface();
    out.allocate(area.right - area.left, area.bottom - area.top);
    Painter(out, Region(out.bounds())).blit(RECT{0, 0, out.width, out.height}, screen, area, kRopSrcCopy);
    return true;
}

}  // namespace

bool renderWindow(HWND hwnd, Surface& out, DWORD timeoutMs) {
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        if (!w || !w->queue) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        queue = w->queue;
    }
    // The picture is owned by the call, which may still run after a time-out.
    auto picture = std::make_shared<Surface>();
    LRESULT composed = FALSE;
    if (!callOnThread(queue, [hwnd, picture] { return LRESULT(composeWindow(hwnd, *picture)); }, composed, timeoutMs))
        return false;
    if (!composed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    out = std::move(*picture);
    return true;
}

}  // namespace plat::gfx
