// Invalidation, WM_PAINT generation and BeginPaint/EndPaint bookkeeping.
#include "InputState.h"
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Tick.h"

#include <optional>

namespace plat {
namespace {

struct ProviderSlot {
    std::mutex lock;  // guards provider
    std::shared_ptr<PaintProvider> provider;
};
ProviderSlot& providerSlot() {
    static ProviderSlot* slot = new ProviderSlot;
    return *slot;
}

// Under windowLock(): the first window of the thread, parents before children, that waits for WM_PAINT.
Window* findPaintableLocked(Window* window, DWORD threadId, const MessageFilter& filter) {
    if (!(window->style & WS_VISIBLE) || window->stage != WindowStage::Alive) return nullptr;
    if (window->threadId == threadId && window->updatePending && filter.acceptsWindow(window->handle)) return window;
    for (Window* child : window->children)
        if (Window* found = findPaintableLocked(child, threadId, filter)) return found;
    return nullptr;
}

// The area a region stands for, or nothing for the whole client area.
std::optional<RECT> regionArea(HRGN region) {
    RECT box;
    auto provider = paintProvider();
    if (region && provider && provider->regionBox(region, box)) return box;
    return std::nullopt;
}

void invalidateAll(bool erase) {
    std::lock_guard<std::mutex> g(windowLock());
    for (Window* top : topLevelsLocked()) invalidateLocked(top, nullptr, erase, true);
}

}  // namespace

void invalidateLocked(Window* window, const RECT* clientRect, bool erase, bool withChildren) {
    if (window->isDesktop || window->stage == WindowStage::Dead || !isVisibleLocked(window)) return;
    const RECT client = clientRectLocked(window);
    RECT area = client;
    if (clientRect && !IntersectRect(&area, clientRect, &client)) return;
    if (IsRectEmpty(&area)) return;
    UnionRect(&window->updateRect, window->updatePending ? &window->updateRect : &area, &area);
    window->updatePending = true;
    window->erasePending |= erase;
    if (window->queue) {
        std::lock_guard<std::mutex> g(kernelMutex());
        window->queue->paintPending = true;
        window->queue->arrived(QS_PAINT);
    }
    // Children share the area unless the parent clips them out.
    if (!withChildren && (window->style & WS_CLIPCHILDREN)) return;
    for (Window* child : window->children) {
        RECT overlap;
        if (!IntersectRect(&overlap, &area, &child->rect)) continue;
        OffsetRect(&overlap, -(child->rect.left + child->inset.left), -(child->rect.top + child->inset.top));
        invalidateLocked(child, &overlap, erase, withChildren);
    }
}

bool takePaintMessage(MessageQueue& queue, const MessageFilter& filter, MSG& out) {
    if (!filter.acceptsNumber(WM_PAINT)) return false;
    {
        std::lock_guard<std::mutex> g(kernelMutex());
        if (!queue.paintPending) return false;
    }
    std::lock_guard<std::mutex> g(windowLock());
    for (Window* top : topLevelsLocked()) {
        if (Window* w = findPaintableLocked(top, queue.threadId, filter)) {
            out = MSG{w->handle, WM_PAINT, 0, 0, GetTickCount(), inputStateLocked().cursor};
            return true;
        }
    }
    if (filter.hwnd || filter.threadOnly) return false;
    std::lock_guard<std::mutex> k(kernelMutex());
    queue.paintPending = false;
    return false;
}

void setPaintProvider(std::shared_ptr<PaintProvider> provider) {
    std::lock_guard<std::mutex> g(providerSlot().lock);
    providerSlot().provider = std::move(provider);
}

std::shared_ptr<PaintProvider> paintProvider() {
    std::lock_guard<std::mutex> g(providerSlot().lock);
    return providerSlot().provider;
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
        Window* w = findLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->isDesktop) {
            for (Window* top : topLevelsLocked()) invalidateLocked(top, nullptr, erase != FALSE, true);
        } else {
            invalidateLocked(w, rect, erase != FALSE, false);
        }
    }
    notifyObservers(WindowEvent::Invalidated, hwnd);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The update area is one rectangle: it is cleared when the given one covers it, or cut when a side goes.
    RECT remaining{0, 0, 0, 0};
    if (rect && w->updatePending && SubtractRect(&remaining, &w->updateRect, rect)) {
        w->updateRect = remaining;
        return TRUE;
    }
    w->updatePending = false;
    w->erasePending = false;
    w->updateRect = RECT{0, 0, 0, 0};
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    std::lock_guard<std::mutex> g(windowLock());
    Window* w = findLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect) *rect = w->updatePending ? w->updateRect : RECT{0, 0, 0, 0};
    return w->updatePending ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool pending;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        pending = w->updatePending && isVisibleLocked(w);
    }
    if (pending) SendMessage(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    const auto area = regionArea(region);
    return InvalidateRect(hwnd, area ? &*area : nullptr, erase);
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    const auto area = regionArea(region);
    return ValidateRect(hwnd, area ? &*area : nullptr);
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    if (!hwnd) hwnd = GetDesktopWindow();
    const auto area = rect ? std::nullopt : regionArea(region);
    if (area) rect = &*area;
    std::vector<HWND> toUpdate;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        std::vector<Window*> targets;
        if (w->isDesktop) targets = topLevelsLocked();
        else targets.push_back(w);
        for (Window* t : targets) {
            if (flags & RDW_INVALIDATE)
                invalidateLocked(t, w->isDesktop ? nullptr : rect, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0);
            if (flags & RDW_VALIDATE) {
                std::vector<Window*> tree;
                if (flags & RDW_ALLCHILDREN) collectSubtreeLocked(t, tree);
                else tree.push_back(t);
                for (Window* v : tree) v->updatePending = v->erasePending = false;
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
    bool erase;
    {
        std::lock_guard<std::mutex> g(windowLock());
        Window* w = findLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        paint->rcPaint = w->updatePending ? w->updateRect : RECT{0, 0, 0, 0};
        erase = w->erasePending;
        w->updatePending = w->erasePending = false;
        w->updateRect = RECT{0, 0, 0, 0};
    }
    auto provider = paintProvider();
    paint->hdc = provider ? provider->beginPaint(hwnd, paint->rcPaint) : nullptr;
    paint->fErase = erase ? (SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0) : FALSE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    if (auto provider = paintProvider()) provider->endPaint(hwnd, paint->hdc);
    return TRUE;
}
