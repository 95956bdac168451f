// The game's display: a back buffer the game draws the whole frame into, and a flip that puts it on the window.
#pragma once

#include "plat/edge/Surface.h"
#include "plat/GuiTypes.h"

namespace plat::edge {

class Display {
public:
    Display() = default;
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // A back buffer of that size for the window, shown enlarged by a whole factor (a game made for a smaller
    // screen fills a denser one); false when the buffer cannot be made.
    bool Open(HWND window, int width, int height, int scale = 1);
    void Close();

    int Width() const { return m_backBuffer.Width(); }
    int Height() const { return m_backBuffer.Height(); }
    int Scale() const { return m_scale; }
    Surface& BackBuffer() { return m_backBuffer; }
    // Copies the back buffer (or the part rect of it) to the window, which shows it at once.
    void Flip(const RECT* rect = nullptr);

private:
    HWND m_window = nullptr;
    Surface m_backBuffer;
    int m_scale = 1;
    HBITMAP m_frontBitmap = nullptr;  // the window's copy of the frame, blitted to its DC
};

}  // namespace plat::edge
