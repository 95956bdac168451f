// Invalidation, WM_PAINT generation and BeginPaint/EndPaint bookkeeping.
#include "InputState.h"
#include "WindowTable.h"

#include "gfx/DcAccess.h"

#include "plat/Errors.h"
#include "plat/GdiRegion.h"
#include "plat/LastError.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Tick.h"

#include <optional>

namespace plat {
namespace {

// Gathers each window's stale area in an update region with flags for paint, erase and frame, and
// makes WM_PAINT from them on demand instead of queueing it. Invalidation changes that state under
// windowLock() and wakes the window's queue; takePaintMessage later searches the window tree for a
// window that waits. BeginPaint takes the gathered state and clears it, then sends the frame and
// erase messages and gets its DC from the current provider, to which EndPaint returns it. Where
// both locks are needed, windowLock() is taken before kernelMutex(), and messages and observer
// calls go out with neither held.
struct ProviderSlot {
    std::mutex lock;  // guards provider
    std::shared_ptr<PaintProvider> screen = gfx::makeWindowPaintProvider();
    std::shared_ptr<PaintProvider> provider = screen;
};
// The slot is allocated once and never deleted, so it can still be used while other static objects
// are destroyed at exit.
ProviderSlot& providerSlot() {
    static ProviderSlot* slot = new ProviderSlot;
    return *slot;
}

// Under windowLock(): the first window of the thread, parents before children, that waits for WM_PAINT.
Window* findPaintableLocked(Window* window, DWORD threadId, const MessageFilter& filter) {
    // A hidden window ends the search for its whole subtree, so its children get no WM_PAINT
    // either, whatever their own flags say.
    if (!(window->style & WS_VISIBLE) || window->stage != WindowStage::Alive) return nullptr;
    if (window->threadId == threadId && window->updatePending && filter.acceptsWindow(window->handle)) return window;
    // The children are searched even when this window belongs to another thread, since a child may
    // have a different thread from its parent.
    for (Window* child : window->children)
        if (Window* found = findPaintableLocked(child, threadId, filter)) return found;
    return nullptr;
}

// The area a region stands for, or nothing for the whole client area (also for an unknown region, after which
// painting everything is the safe answer).
std::optional<gfx::Region> regionArea(HRGN region) {
    if (!region) return std::nullopt;
    auto object = gfx::findRegion(region);
    if (!object) return std::nullopt;
    return object->region;
}

// Leaves the queue's paintPending alone: other windows of the thread may still wait, and
// takePaintMessage lowers it once a full search finds none.
void clearUpdateLocked(Window* w) {
    w->updatePending = w->erasePending = w->framePending = false;
    w->updateRgn = gfx::Region();
}

bool hasFrameLocked(const Window* w) {
    return w->inset.left > 0 || w->inset.top > 0 || w->inset.right > 0 || w->inset.bottom > 0;
}

// Expects windowLock() to be held and takes kernelMutex() inside it. A window without a queue
// still keeps its updatePending flag.
void wakeForPaintLocked(Window* window) {
    window->updatePending = true;
    if (!window->queue) return;
    std::lock_guard<std::mutex> g(kernelMutex());
    window->queue->paintPending = true;
    window->queue->arrived(QS_PAINT);
}

// Looser than findPaintableLocked, which wants the Alive stage: a window that is neither Alive nor
// Dead may gather updates, but is offered for WM_PAINT only once it is Alive.
bool canPaintLocked(const Window* window) {
    return !window->isDesktop && window->stage != WindowStage::Dead && isVisibleLocked(window);
}

void invalidateAll(bool erase) {
    std::lock_guard<std::mutex> g(windowLock());
    for (Window* top : topLevelsLocked()) invalidateLocked(top, nullptr, erase, true);
}

}  // namespace

// The area is in client coordinates, and null means the whole client area. Both cases are cut to
// the client rectangle, so the update region never grows beyond it here.
void invalidateLocked(Window* window, const gfx::Region* area, bool erase, bool withChildren) {
    if (!canPaintLocked(window)) return;
    const gfx::Region added = area ? area->intersected(clientRectLocked(window)) : gfx::Region(clientRectLocked(window));
    if (added.empty()) return;
    window->updateRgn = window->updateRgn.united(added);
    // An erase request sticks: a later invalidation with erase false does not withdraw it before
    // the next BeginPaint or validation.
    window->erasePending |= erase;
    wakeForPaintLocked(window);
    // Children share the area unless the parent clips them out.
    if (!withChildren && (window->style & WS_CLIPCHILDREN)) return;
    for (Window* child : window->children) {
        if (!added.intersects(child->rect)) continue;
        gfx::Region overlap = added.intersected(child->rect);
        // A child's rect lies in the parent's client coordinates, so the overlap is moved to the
        // child's own corner: with the child at 10,20 the parent's point 15,25 becomes 5,5.
        overlap.offset(-child->rect.left, -child->rect.top);
        invalidateWindowAreaLocked(child, std::move(overlap), erase, withChildren);
    }
}

// Here the area counts from the window's corner, frame included. With a width of 100 and insets of
// 2 on both sides, the client part runs from 2 to 98.
void invalidateWindowAreaLocked(Window* window, gfx::Region area, bool erase, bool withChildren) {
    const RECT& r = window->rect;
    const RECT client{window->inset.left, window->inset.top, r.right - r.left - window->inset.right,
                      r.bottom - r.top - window->inset.bottom};
    // Whatever is left after the client part is subtracted lies on the frame, so the frame must be
    // redrawn as well.
    if (hasFrameLocked(window) && !area.subtracted(gfx::Region(client)).empty()) invalidateFrameLocked(window);
    area.offset(-window->inset.left, -window->inset.top);
    invalidateLocked(window, &area, erase, withChildren);
}

// Sets updatePending through the wake-up but adds nothing to the update region, so a WM_PAINT can
// arrive with an empty region just to have BeginPaint send WM_NCPAINT.
void invalidateFrameLocked(Window* window) {
    if (!canPaintLocked(window)) return;
    window->framePending = true;
    wakeForPaintLocked(window);
}

bool takePaintMessage(MessageQueue& queue, const MessageFilter& filter, MSG& out) {
    if (!filter.acceptsNumber(WM_PAINT)) return false;
    {
        // A cheap test that spares the tree walk. The mutex is released again before windowLock()
        // is taken, as holding it would reverse the lock order used by wakeForPaintLocked.
        std::lock_guard<std::mutex> g(kernelMutex());
        if (!queue.paintPending) return false;
    }
    std::lock_guard<std::mutex> g(windowLock());
    for (Window* top : topLevelsLocked()) {
        if (Window* w = findPaintableLocked(top, queue.threadId, filter)) {
            // The window's flags stay set, so WM_PAINT keeps coming until BeginPaint or a
            // validation clears them.
            out = MSG{w->handle, WM_PAINT, 0, 0, GetTickCount(), inputStateLocked().cursor};
            return true;
        }
    }
    // A narrowed search that finds nothing proves nothing about the thread's other windows, so the
    // flag must stay up.
    if (filter.hwnd || filter.threadOnly) return false;
    // windowLock() is still held, so no invalidation can slip in between the fruitless search and
    // the reset and lose its wake-up.
    std::lock_guard<std::mutex> k(kernelMutex());
    queue.paintPending = false;
    return false;
}

void setPaintProvider(std::shared_ptr<PaintProvider> provider) {
    std::lock_guard<std::mutex> g(providerSlot().lock);
    providerSlot().provider = std::move(provider);
}

// A null provider means the built-in screen provider. The returned shared pointer keeps the
// provider alive for the caller even if it is replaced meanwhile.
std::shared_ptr<PaintProvider> paintProvider() {
    std::lock_guard<std::mutex> g(providerSlot().lock);
    return providerSlot().provider ? providerSlot().provider : providerSlot().screen;
}

}  // namespace plat

using namespace plat;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        invalidateAll(erase != FALSE);
        return TRUE;
    }
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w) return FALSE;
        if (w->isDesktop) {
            for (Window* top : topLevelsLocked()) invalidateLocked(top, nullptr, erase != FALSE, true);
        } else {
            const std::optional<gfx::Region> area = rect ? std::optional<gfx::Region>(gfx::Region(*rect)) : std::nullopt;
            invalidateLocked(w, area ? &*area : nullptr, erase != FALSE, false);
        }
    }
    notifyObservers(WindowEvent::Invalidated, hwnd);
    return TRUE;
}

namespace {

// No area means everything: the region and all three flags go. A partial validation does the same
// once it leaves the region empty.
BOOL validate(HWND hwnd, const std::optional<gfx::Region>& area) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findOrFailLocked(hwnd);
    if (!w) return FALSE;
    if (area) w->updateRgn = w->updateRgn.subtracted(*area);
    if (!area || w->updateRgn.empty()) clearUpdateLocked(w);
    return TRUE;
}

// Under windowLock(): the window's update region, or null with the error set.
const gfx::Region* updateRegionLocked(HWND hwnd) {
    Window* w = findOrFailLocked(hwnd);
    if (!w) return nullptr;
    // Points into the window itself, so callers must finish reading before they release
    // windowLock().
    return &w->updateRgn;
}

}  // namespace

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    return validate(hwnd, rect ? std::optional<gfx::Region>(gfx::Region(*rect)) : std::nullopt);
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    std::lock_guard<std::mutex> g(windowLock());
    const gfx::Region* update = updateRegionLocked(hwnd);
    if (!update) return FALSE;
    if (rect) *rect = update->bounds();
    return update->empty() ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL) {
    auto object = gfx::findRegion(region);
    if (!object) return ERROR;
    std::lock_guard<std::mutex> g(windowLock());
    const gfx::Region* update = updateRegionLocked(hwnd);
    if (!update) return ERROR;
    object->region = *update;
    return update->kind();
}

BOOL UpdateWindow(HWND hwnd) {
    bool pending;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w) return FALSE;
        pending = w->updatePending && isVisibleLocked(w);
    }
    // Sent straight to the window procedure, past the queue, and after the lock is released,
    // because BeginPaint takes the same non-recursive mutex.
    if (pending) SendMessage(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    const auto area = regionArea(region);
    if (!area) return InvalidateRect(hwnd, nullptr, erase);
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w) return FALSE;
        invalidateLocked(w, &*area, erase != FALSE, false);
    }
    notifyObservers(WindowEvent::Invalidated, hwnd);
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region) { return validate(hwnd, regionArea(region)); }

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    if (!hwnd) hwnd = GetDesktopWindow();
    const auto area = rect ? std::optional<gfx::Region>(gfx::Region(*rect)) : regionArea(region);
    // Handles are collected rather than pointers, since a window may be gone by the time the lock
    // is released and UpdateWindow looks it up again.
    std::vector<HWND> toUpdate;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w) return FALSE;
        std::vector<Window*> targets;
        if (w->isDesktop) targets = topLevelsLocked();
        else targets.push_back(w);
        for (Window* t : targets) {
            if ((flags & RDW_INVALIDATE) && (flags & RDW_FRAME)) invalidateFrameLocked(t);
            if (flags & RDW_INVALIDATE)
                invalidateLocked(t, w->isDesktop || !area ? nullptr : &*area, (flags & RDW_ERASE) != 0,
                                 (flags & RDW_ALLCHILDREN) != 0);
            if (flags & RDW_VALIDATE) {
                std::vector<Window*> tree;
                if (flags & RDW_ALLCHILDREN) collectSubtreeLocked(t, tree);
                else tree.push_back(t);
                for (Window* v : tree) clearUpdateLocked(v);
            }
            if (flags & RDW_UPDATENOW) {
                std::vector<Window*> tree;
                if (flags & RDW_ALLCHILDREN) collectSubtreeLocked(t, tree);
                else tree.push_back(t);
                for (Window* v : tree) toUpdate.push_back(v->handle);
            }
        }
    }
    for (HWND h : toUpdate) UpdateWindow(h);
    if (flags & RDW_INVALIDATE) notifyObservers(WindowEvent::Invalidated, hwnd);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase, frame;
    gfx::Region update;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findOrFailLocked(hwnd);
        if (!w) return nullptr;
        update = std::move(w->updateRgn);
        paint->rcPaint = update.bounds();
        erase = w->erasePending;
        frame = w->framePending && hasFrameLocked(w);
        // Cleared before any message is sent, so an invalidation made while the frame or
        // background is drawn starts a new update instead of being wiped out.
        clearUpdateLocked(w);
    }
    if (frame) SendMessage(hwnd, WM_NCPAINT, 1, 0);
    auto provider = paintProvider();
    paint->hdc = provider->beginPaint(hwnd, update);
    // TRUE only if an erase was due and the procedure answered 0, which leaves the background to
    // the painting code.
    paint->fErase = erase ? (SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0) : FALSE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    paintProvider()->endPaint(hwnd, paint->hdc);
    return TRUE;
}
