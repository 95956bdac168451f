// What the simple controls share: their state kept in the window's extra bytes, the font they draw with, the
// colours the parent chooses through WM_CTLCOLOR*, sizes scaled by the screen's density, and notifications.
#pragma once

#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/Gui.h"

#include <memory>
#include <optional>

namespace plat::controls {

// Each control class reserves one pointer of extra bytes for its state object.
constexpr int kStateSlot = 0;
constexpr int kStateBytes = static_cast<int>(sizeof(LONG_PTR));

template <typename State>
State* stateOf(HWND hwnd) {
    return reinterpret_cast<State*>(GetWindowLong(hwnd, kStateSlot));
}

// Creates the state on WM_NCCREATE and frees it on WM_NCDESTROY; returns the state, or null before creation.
template <typename State>
State* trackState(HWND hwnd, UINT message) {
    if (message == WM_NCCREATE) {
        auto state = std::make_unique<State>();
        SetWindowLong(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(state.get()));
        return state.release();
    }
    State* state = stateOf<State>(hwnd);
    if (message == WM_NCDESTROY && state) {
        SetWindowLong(hwnd, kStateSlot, 0);
        delete state;
        return nullptr;
    }
    return state;
}

// A window class with the state slot, the arrow cursor and no background brush (the controls erase themselves).
void registerControlClass(LPCWSTR name, WNDPROC proc, UINT classStyle = CS_DBLCLKS);

// A length given in pixels at 96 dots per inch, for the screen's density.
int scaled(int pixelsAt96);

// The font a control draws with: the one given by WM_SETFONT, else the system font.
HFONT fontOrSystem(HFONT font);

// Asks the parent for the colours of a control (WM_CTLCOLOR*); the parent's brush, else the given system colour's.
HBRUSH parentColors(HWND hwnd, HDC dc, UINT ctlColorMessage, int defaultBackground, int defaultText = COLOR_WINDOWTEXT);

// What every simple control answers alike: its font (WM_SETFONT/WM_GETFONT), no erasing (it paints its whole
// client), and a repaint after its text or enabled state changed. Nothing for the other messages.
std::optional<LRESULT> commonMessage(HWND hwnd, HFONT& font, UINT message, WPARAM wParam, LPARAM lParam);

// The window procedure of a control: its state's life, the common messages, then the control's own handler.
template <typename State, LRESULT (*handle)(HWND, State&, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State* state = trackState<State>(hwnd, message);
    if (!state) return DefWindowProc(hwnd, message, wParam, lParam);
    const bool ownText = requires { State::kKeepsText; } && message == WM_SETTEXT;
    if (!ownText)
        if (auto answer = commonMessage(hwnd, state->font, message, wParam, lParam)) return *answer;
    return handle(hwnd, *state, message, wParam, lParam);
}

// WM_COMMAND with the control's id and a notification code to its parent.
void notifyParent(HWND hwnd, WORD code);

// A paint DC with the control's font and transparent text selected, the client area first filled with background
// when one is given; ends the paint on destruction.
class ControlPaint {
public:
    ControlPaint(HWND hwnd, HFONT font, HBRUSH background = nullptr);
    ~ControlPaint();
    ControlPaint(const ControlPaint&) = delete;
    ControlPaint& operator=(const ControlPaint&) = delete;
    HDC dc() const { return m_dc; }
    const RECT& client() const { return m_client; }

private:
    HWND m_hwnd;
    PAINTSTRUCT m_paint{};
    HDC m_dc;
    HGDIOBJ m_oldFont;
    RECT m_client{};
};

}  // namespace plat::controls
