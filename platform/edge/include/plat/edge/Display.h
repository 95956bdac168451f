// The game's display: a back buffer the game draws the whole frame into, and a flip that puts it on the window.
#pragma once

#include "plat/edge/Surface.h"
#include "plat/GuiTypes.h"

#include <vector>

namespace plat::edge {

// A small picture that a shrunk frame would turn into a smudge (a pencil digit): while the frame is shown smaller
// than the display, it is left out of the frame and drawn over it at the window's own pixels, shrunk on its own
// into where its place in the display is shown (places side by side stay apart), its strokes as dark as drawn.
struct SharpPiece {
    const Surface* source = nullptr;
    RECT part{};   // of the source
    RECT place{};  // in the display's pixels
};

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
    // The window took a new size (the screen turned): the back buffer keeps its size and what it holds, and the
    // frame is shown as large as the window holds it, in the middle, black around it. False when the window had
    // that size already, or it cannot be done.
    bool FitInto(int windowWidth, int windowHeight);

    int Width() const { return m_backBuffer.Width(); }
    int Height() const { return m_backBuffer.Height(); }
    // The whole factor the frame is enlarged by; 0 while it is shown at another size.
    int Scale() const { return m_scale; }
    // A point of the window in the display's pixels.
    POINT ToDisplay(int windowX, int windowY) const;
    Surface& BackBuffer() { return m_backBuffer; }
    // Whether the frame is shown smaller than the display (a portrait game on a turned screen).
    bool ShownSmaller() const;
    // The pieces every flip draws over the frame while it is shown smaller; the game gives what its frame holds
    // now. The sources must live until the next call.
    void SetSharpPieces(std::vector<SharpPiece> pieces) { m_sharpPieces = std::move(pieces); }
    // Copies the back buffer (or the part rect of it) to the window, which shows it at once.
    void Flip(const RECT* rect = nullptr);

private:
    // The part of the window, in its pixels, that the display's part covers.
    RECT shownPart(const RECT& part) const;
    void copyEnlarged(const RECT& part, gfx::Surface& front) const;
    void copyResampled(const RECT& shown, gfx::Surface& front) const;
    // Where a place of the display is shown, for a piece drawn at the window's pixels.
    RECT shownPlace(const RECT& place) const;
    void drawSharpPieces(const RECT& shown, gfx::Surface& front) const;

    HWND m_window = nullptr;
    Surface m_backBuffer;
    int m_scale = 1;
    RECT m_shown{};                   // where the whole frame lies in the window
    HBITMAP m_frontBitmap = nullptr;  // the window's copy of the frame, blitted to its DC
    std::vector<SharpPiece> m_sharpPieces;
};

}  // namespace plat::edge
