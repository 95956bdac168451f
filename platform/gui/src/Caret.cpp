// The thread's caret.
#include "plat/Caret.h"

#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Window.h"

namespace plat {
namespace {

struct Caret {
    HWND owner = nullptr;
    RECT rect{};
    int hideCount = 1;  // created hidden
};

thread_local Caret t_caret;

// Invalidates the caret's rectangle, but only while the caret shows. Callers that hide, move or
// destroy it call this before they change the state, or the old place would not be invalidated.
void repaintCaret() {
    if (t_caret.owner && t_caret.hideCount == 0) InvalidateRect(t_caret.owner, &t_caret.rect, FALSE);
}

// A null window stands for whichever window owns this thread's caret.
bool ownedBy(HWND hwnd) { return t_caret.owner && (!hwnd || hwnd == t_caret.owner); }

}  // namespace

bool caretRect(HWND hwnd, RECT& out) {
    if (t_caret.owner != hwnd || !hwnd || t_caret.hideCount != 0) return false;
    out = t_caret.rect;
    return true;
}

}  // namespace plat

using plat::t_caret;

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    if (!IsWindow(hwnd)) return FALSE;
    DestroyCaret();
    t_caret = {hwnd, RECT{0, 0, width > 0 ? width : 1, height > 0 ? height : 1}, 1};
    return TRUE;
}

BOOL DestroyCaret() {
    if (!t_caret.owner) return FALSE;
    plat::repaintCaret();
    t_caret = {};
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    if (!plat::ownedBy(hwnd) || t_caret.hideCount == 0) return FALSE;
    // Hides add up: a new caret has count 1 and one ShowCaret shows it, but after one more
    // HideCaret it takes two.
    if (--t_caret.hideCount == 0) plat::repaintCaret();
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    if (!plat::ownedBy(hwnd)) return FALSE;
    plat::repaintCaret();
    ++t_caret.hideCount;
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (!t_caret.owner) return FALSE;
    plat::repaintCaret();
    // Shifts by the difference, so the size stays: a caret at (10, 5) sent to (30, 5) moves by
    // (20, 0).
    OffsetRect(&t_caret.rect, x - t_caret.rect.left, y - t_caret.rect.top);
    plat::repaintCaret();
    return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
    if (!t_caret.owner || !point) return FALSE;
    *point = {t_caret.rect.left, t_caret.rect.top};
    return TRUE;
}
