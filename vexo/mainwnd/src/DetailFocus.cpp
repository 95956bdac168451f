// The focus ring of the detail sub-panes and what Enter on a header button does.
#include "DetailFocus.h"

#include "DetailSubPane.h"
#include "DownloadListPane.h"
#include "ItemPane.h"

#include "plat/Input.h"

namespace {

bool onButton(int focus) { return focus >= kFocusFirstButton && focus <= kFocusLastButton; }

// True when the focus was on the summary row: Left there leaves the sub-pane.
bool stepLeft(int& focus) {
    if (focus == 0) return true;
    if (focus > kFocusFirstButton && focus <= kFocusLastButton) --focus;
    return false;
}

void stepRight(int& focus) {
    if (focus >= kFocusFirstButton && focus < kFocusLastButton) ++focus;
}

void stepUp(int& focus, int rows) {
    if (focus == kFocusSubPaneHeader) focus = kFocusNone;
    else if (focus == kFocusNone) focus = rows;
    else if (onButton(focus)) focus = kFocusSubPaneHeader;
    else if (focus == 0) focus = ShowsTopBar() ? kFocusLastButton : kFocusSubPaneHeader;
    else if (focus > 0) --focus;
}

void stepDown(int& focus, int rows) {
    if (focus == kFocusNone) focus = kFocusSubPaneHeader;
    else if (focus == kFocusSubPaneHeader) focus = ShowsTopBar() ? kFocusFirstButton : 0;
    else if (onButton(focus)) focus = 0;
    else if (focus == rows) focus = kFocusNone;
    else if (focus >= 0) ++focus;
}

DetailKey enter(int focus, const SubPaneButton (&buttons)[3]) {
    const int button = FocusedSubPaneButton(focus);
    if (button < 0) return DetailKey::kEnter;
    ShowDownloadSubPane(buttons[button].subPane);
    return DetailKey::kShown;
}

}  // namespace

int FocusedSubPaneButton(int focus) { return onButton(focus) ? focus - kFocusFirstButton : -1; }

DetailKey TakeDetailKey(UINT key, int& focus, int rows, const SubPaneButton (&buttons)[3]) {
    switch (key) {
        case VK_RETURN: return enter(focus, buttons);
        case VK_LEFT:
            if (focus == kFocusNone) return DetailKey::kRefused;
            if (stepLeft(focus)) ReturnToDownloadList();
            return DetailKey::kMoved;
        case VK_RIGHT:
            if (focus == kFocusNone) return DetailKey::kRefused;
            stepRight(focus);
            return DetailKey::kMoved;
        case VK_UP: stepUp(focus, rows); return DetailKey::kMoved;
        case VK_DOWN: stepDown(focus, rows); return DetailKey::kMoved;
        default: return DetailKey::kOther;
    }
}
