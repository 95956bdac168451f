// Focus and the dispatch of keys and stylus events down the element tree.
#include "tessera/SkinElement.h"

namespace {

// The first child (head to tail) on the current press path.
CSkinElement* PressedChild(CSkinElement* element) {
    // Children are tried from head to tail, and the first one carrying m_stylusDown is the next
    // step of the press path.
    for (CSkinElement* child : element->m_children)
        if (child->m_stylusDown) return child;
    return nullptr;
}

// The right and bottom edges lie outside: with a width of 100, x = 99 is inside and x = 100 is
// not.
bool Inside(const CSkinElement& e, POINT p) { return p.x >= 0 && p.y >= 0 && p.x < e.m_size.cx && p.y < e.m_size.cy; }

// Walks the press path from the root to its target, taking the point into each element's coordinates.
CSkinElement* PressTarget(CSkinElement* root, POINT& point, bool clearFlags) {
    CSkinElement* element = root;
    for (;;) {
        CSkinElement* next = PressedChild(element);
        if (clearFlags) element->m_stylusDown = element->m_stylusToChild = false;
        // A child that was disabled after the press ends the walk at its parent, which then gets
        // the event in its own coordinates.
        if (!next || !next->m_enabled) return element;
        point = element->ToChild(*next, point);
        element = next;
    }
}

}  // namespace

// Focus is kept as links: the focused element links to itself and each of its ancestors links to
// it. An element that already has the focus is left alone, so callers may ask again freely.
void CSkinElement::ChangeFocus(CSkinElement* element) {
    if (!element || element->m_hasFocus) return;
    // The handler runs before any flag or link changes, so inside it the element does not count as
    // focused yet.
    element->OnSetFocus(element->m_focusLink, 0);
    CSkinElement* previous = element->m_focusLink;
    element->m_hasFocus = true;
    element->m_focusLink = element;
    // The old holder is found on the way up: the last value left in previous is the root's old
    // link. If A under P has the focus and B under Q takes it, B and Q give nothing and the common
    // root gives A.
    for (CSkinElement* a = element->m_parent; a; a = a->m_parent) {
        previous = a->m_focusLink;
        a->m_focusLink = element;
    }
    if (!previous || previous == element) return;
    previous->OnKillFocus(element, 0);
    previous->m_keyDown = false;
    if (previous->m_focusLink == previous) previous->m_focusLink = nullptr;
    previous->m_hasFocus = false;
    // Only links that still name the loser are cleared. Ancestors shared with the new holder were
    // already pointed at it above and must stay.
    for (CSkinElement* a = previous->m_parent; a; a = a->m_parent)
        if (a->m_focusLink == previous) a->m_focusLink = nullptr;
}

void CSkinElement::ClearStylusPath(CSkinElement* element) {
    while (element) {
        CSkinElement* next = PressedChild(element);
        element->m_stylusDown = element->m_stylusToChild = false;
        element = next;
    }
}

namespace {

// Keys go to the root itself when it has the focus, otherwise to the element it links to; a
// disabled target gets none.
CSkinElement* KeyTarget(CSkinElement* root) {
    if (!root) return nullptr;
    CSkinElement* target = root->m_hasFocus ? root : root->m_focusLink;
    return target && target->m_enabled ? target : nullptr;
}

}  // namespace

int DispatchKeyDown(CSkinElement* root, UINT key, int, LPARAM lParam) {
    CSkinElement* target = KeyTarget(root);
    if (!target) return 0;
    // Set before the handler runs. It is cleared by the key up, or by ChangeFocus when the element
    // loses the focus first.
    target->m_keyDown = true;
    return target->OnKeyDown(key, 0, lParam);
}

int DispatchKeyUp(CSkinElement* root, UINT key, int, LPARAM lParam) {
    CSkinElement* target = KeyTarget(root);
    if (!target) return 0;
    target->m_keyDown = false;
    return target->OnKeyUp(key, 0, lParam);
}

int DispatchStylusDown(CSkinElement* root, int x, int y) {
    POINT point{x, y};
    POINT probe = point;
    if (!root || !root->HitTest(probe)) return 0;
    CSkinElement* element = root;
    for (;;) {
        // Marks left by a press that never saw its up are removed from here down, so that only one
        // path is followed later.
        if (element->m_stylusDown || element->m_stylusToChild) CSkinElement::ClearStylusPath(element);
        element->m_stylusDown = true;
        CSkinElement* hit = nullptr;
        // The first child hit wins. If it is disabled, the siblings after it are not tried and the
        // press stays with the parent.
        for (CSkinElement* child : element->m_children) {
            POINT inChild = element->ToChild(*child, point);
            if (child->HitTest(inChild)) {
                hit = child;
                break;
            }
        }
        if (!hit || !hit->m_enabled) break;
        element->m_stylusToChild = true;
        point = element->ToChild(*hit, point);
        element = hit;
    }
    element->m_stylusToChild = false;
    element->ChangeFocus(element);
    return element->OnStylusDown(point.x, point.y);
}

int DispatchStylusMove(CSkinElement* root, int x, int y) {
    if (!root) return 0;
    POINT point{x, y};
    // Moves follow the path marked by the press, not the element now under the stylus; with no
    // press the target is the root.
    CSkinElement* target = PressTarget(root, point, false);
    const int result = target->OnStylusMove(point.x, point.y);
    // A target that has the focus stays highlighted even when the stylus slides off it.
    if (!Inside(*target, point) && !target->m_hasFocus)
        target->SetHighlighted(false);
    else
        target->SetHighlighted(true);
    return result;
}

int DispatchStylusUp(CSkinElement* root, int x, int y) {
    if (!root) return 0;
    POINT point{x, y};
    CSkinElement* target = PressTarget(root, point, true);
    target->m_stylusToChild = false;
    target->ChangeFocus(target);
    target->OnStylusUp(point.x, point.y);
    // The result is that of OnClick, which runs only if the stylus is lifted inside the target;
    // lifting it outside cancels the click.
    return Inside(*target, point) ? target->OnClick() : 0;
}
