// The focus of the Downloads page's detail sub-panes: which part holds it (nothing, the header, one of the
// header's three buttons, the summary row or a row below it) and how the keys move it.
#pragma once

#include "plat/Types.h"

// Focus values besides nothing (kFocusNone), the header (kFocusSubPaneHeader), the summary row (0) and the rows
// (1 to n): the header's buttons, left to right.
inline constexpr int kFocusFirstButton = -4;
inline constexpr int kFocusLastButton = -2;
constexpr int SubPaneButtonFocus(int button) { return kFocusFirstButton + button; }

// One of the three buttons in a detail sub-pane's header: its icon and the sub-pane it shows. Its place in the
// header gives its focus value.
struct SubPaneButton {
    int icon;
    int subPane;
};

// The index of the button that has the focus, or -1.
int FocusedSubPaneButton(int focus);

// What a key did on a detail sub-pane.
enum class DetailKey {
    kRefused,  // Left or Right without focus: the page host's
    kOther,    // not a key of the focus ring; the sub-pane decides whether it takes it
    kMoved,    // Up, Down, Left or Right moved the focus, or Left on the summary row went back to the list
    kShown,    // Enter on a header button showed its sub-pane
    kEnter,    // Enter anywhere else: the sub-pane's own action
};

// Up and Down walk the ring: nothing, the header, its buttons (only with the top bar), the summary row and the
// rows 1 to rows. Left and Right move over the buttons; Left on the summary row returns to the list.
DetailKey TakeDetailKey(UINT key, int& focus, int rows, const SubPaneButton (&buttons)[3]);
