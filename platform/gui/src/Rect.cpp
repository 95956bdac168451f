// Rectangle and point helpers.
#include "plat/Rect.h"

#include <algorithm>

// Plain arithmetic on rectangles whose left and top edges are inside and whose right and bottom
// edges are outside. A null pointer gives FALSE, except in IsRectEmpty, which counts it as empty.
// The combining functions work out their result before writing it, so the destination may be one
// of the sources.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// Compares edges, not areas: two empty rectangles with different edges are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
    if (!a || !b) return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* rect, POINT pt) {
    if (!rect) return FALSE;
    return pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

// Negative amounts shrink, with no stop at zero: 0 to 4 shrunk by 3 becomes 3 to 1, which
// IsRectEmpty reports as empty.
BOOL InflateRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch do not intersect: 0 to 10 and 10 to 20 give 10 to 10.
    if (IsRectEmpty(&r)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    // An empty rectangle must not stretch the union towards its position, so it is left out.
    const bool aEmpty = IsRectEmpty(a);
    const bool bEmpty = IsRectEmpty(b);
    if (aEmpty && bEmpty) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (aEmpty) {
        *dst = *b;
    } else if (bEmpty) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

// Only a cut that leaves a rectangle is made; otherwise the first rectangle is kept whole.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b) return FALSE;
    RECT result = *a;
    RECT overlap;
    if (IntersectRect(&overlap, a, b)) {
        const bool fullWidth = overlap.left <= a->left && overlap.right >= a->right;
        const bool fullHeight = overlap.top <= a->top && overlap.bottom >= a->bottom;
        if (fullWidth && fullHeight) {
            result = RECT{0, 0, 0, 0};
        } else if (fullWidth) {
            // With rows 0 to 10 and a cut over 0 to 4, the top becomes 4. A cut over 3 to 6
            // touches neither edge and changes nothing.
            if (overlap.top <= a->top) result.top = overlap.bottom;
            else if (overlap.bottom >= a->bottom) result.bottom = overlap.top;
        } else if (fullHeight) {
            if (overlap.left <= a->left) result.left = overlap.right;
            else if (overlap.right >= a->right) result.right = overlap.left;
        }
    }
    *dst = result;
    return !IsRectEmpty(&result);
}
