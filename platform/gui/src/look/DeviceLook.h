// What the layer's own windows (menus, message boxes, the shell's bars) share of the device's look: lengths
// at the screen's density, flat fills and frames in system colours, and text measured in the system font.
#pragma once

#include "plat/Errors.h"
#include "plat/Gdi.h"
#include "plat/GdiText.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "plat/Window.h"
#include "plat/gfx/Screen.h"

#include <algorithm>

namespace plat::look {

// Registers one of the layer's own window classes; true when it exists (a second call finds it there).
inline bool registerLayerClass(LPCWSTR name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    return RegisterClass(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Pixels at the screen's density for a length at 96 dots per inch.
inline int scaled(int length96) { return std::max(1, (length96 * gfx::screenMode().dpi + 48) / 96); }

inline void fill(HDC dc, const RECT& r, int sysColor) { FillRect(dc, &r, GetSysColorBrush(sysColor)); }

// A frame of thickness pixels inside r.
inline void frame(HDC dc, RECT r, int sysColor, int thickness = 1) {
    for (int i = 0; i < thickness; ++i) {
        fill(dc, {r.left, r.top, r.right, r.top + 1}, sysColor);
        fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, sysColor);
        fill(dc, {r.left, r.top, r.left + 1, r.bottom}, sysColor);
        fill(dc, {r.right - 1, r.top, r.right, r.bottom}, sysColor);
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
}

// Measures text in the system font on the screen's DC.
class Measure {
public:
    Measure() : m_dc(GetDC(nullptr)) { m_old = SelectObject(m_dc, GetStockObject(DEFAULT_GUI_FONT)); }
    ~Measure() {
        SelectObject(m_dc, m_old);
        ReleaseDC(nullptr, m_dc);
    }
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

    // width 0: one line as long as it needs.
    SIZE text(wstring_view text, int width = 0, UINT format = DT_SINGLELINE) const {
        RECT r{0, 0, width, 0};
        DrawText(m_dc, text.data(), int(text.size()), &r, format | DT_CALCRECT);
        return {r.right, r.bottom};
    }
    int lineHeight() const {
        TEXTMETRICW tm{};
        GetTextMetrics(m_dc, &tm);
        return tm.tmHeight;
    }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

}  // namespace plat::look
