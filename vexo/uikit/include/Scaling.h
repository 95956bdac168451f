// Screen scaling: every pixel size in the program is written for 96 dots per inch and scaled where it is used,
// and the full-screen dialogs lay their controls out again against the client area whenever it changes size.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Types.h"

#include <initializer_list>

// |value| x multiplier / divisor with halves going up, given the sign of value.
int MulDivRound(int value, int multiplier, int divisor);

// The screen's dots per inch, asked once and kept; -1 when the screen has no device context.
int GetScreenDpiX();
int GetScreenDpiY();

// More than 128 dots per inch across: icon and row pictures double.
bool IsHighResolution();

// The density sizes are worked out for: the screen's, or 96 when the screen could not be asked (-1).
inline int SizingDpi(int screenDpi) { return screenDpi > 0 ? screenDpi : 96; }

// A size written for 96 dots per inch on a screen of dpi dots per inch: (size x dpi + 48) / 96.
int ScaleByDpi(int size, int dpi);
inline int ScaleX(int size) { return ScaleByDpi(size, SizingDpi(GetScreenDpiX())); }
inline int ScaleY(int size) { return ScaleByDpi(size, SizingDpi(GetScreenDpiY())); }

// The margin between controls and the dialog's edges: 7 pixels at 96 dots per inch.
int DlgMargin();

// Dialog layout against the dialog's client area; controls are named by their dialog item ids.
// mode: 0 left edges, 1 right edges, 2 top edges, 3 bottom edges aligned with the anchor's.
void AlignDlgControls(HWND dialog, int mode, int anchorId, std::initializer_list<int> ids);
void StretchDlgControls(HWND dialog, std::initializer_list<int> ids);
void StretchDlgControlToBottom(HWND dialog, int id);
void StretchDlgControlsFrom(HWND dialog, int x0, std::initializer_list<int> ids);
void PlaceDlgControlRightOf(HWND dialog, int leftId, int rightId, BOOL stretchDown);
// Every control that reaches past the client's right edge (a narrow screen, the dialog's own scroll bar) ends there.
void KeepAllDlgControlsInside(HWND dialog);
// A control's rectangle in its dialog's client coordinates; empty when the dialog has no such control.
RECT DlgControlRect(HWND dialog, int id);
