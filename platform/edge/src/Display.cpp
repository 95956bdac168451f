// The flip goes through the window's DC, so the frame reaches the screen the way every other window's painting
// does and the display back-end presents it.
#include "plat/edge/Display.h"

#include "plat/Gdi.h"
#include "plat/gfx/Bitmap.h"

#include <algorithm>

namespace plat::edge {
namespace {

// The colour of each channel averaged over the source pixels [x0, x1) x [y0, y1).
gfx::Pixel average(const gfx::Surface& source, int x0, int x1, int y0, int y1) {
    unsigned sums[4] = {0, 0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const gfx::Pixel* row = source.row(y);
        for (int x = x0; x < x1; ++x)
            for (int channel = 0; channel < 4; ++channel) sums[channel] += (row[x] >> (8 * channel)) & 0xFF;
    }
    // Never zero as called here: copyResampled clamps x1 and y1 to at least one past x0 and y0.
    const unsigned count = unsigned((x1 - x0) * (y1 - y0));
    gfx::Pixel out = 0;
    // Adding half the count before dividing rounds to the nearest value: a sum of 5 over 2 pixels
    // gives (5 + 1) / 2 = 3, not 2.
    for (int channel = 0; channel < 4; ++channel) out |= gfx::Pixel((sums[channel] + count / 2) / count) << (8 * channel);
    return out;
}

}  // namespace

Display::~Display() {
    Close();
}

bool Display::Open(HWND window, int width, int height, int scale) {
    Close();
    // A failed Open has already dropped the previous window and bitmap, so the old picture is not
    // kept.
    if (scale < 1 || !m_backBuffer.Create(width, height)) return false;
    m_scale = scale;
    // The front bitmap has exactly this size, so the picture starts at its corner: 240x320 at
    // scale 2 gives {0, 0, 480, 640}.
    m_shown = RECT{0, 0, width * scale, height * scale};
    m_frontBitmap = gfx::createBitmapFromSurface(gfx::Surface(width * scale, height * scale));
    m_window = window;
    return m_frontBitmap != nullptr;
}

// Runs again on every Open and in the destructor. Setting the handle to null keeps a later run
// from deleting the same bitmap twice. The back buffer keeps its pixels.
void Display::Close() {
    if (m_frontBitmap) DeleteObject(m_frontBitmap);
    m_frontBitmap = nullptr;
    m_window = nullptr;
}

// Returns true only when a new front bitmap was put in place; it holds no picture until the next
// Flip. An unusable size, the present size or a failed creation returns false and changes nothing.
bool Display::FitInto(int windowWidth, int windowHeight) {
    const int width = Width(), height = Height();
    if (!m_window || windowWidth <= 0 || windowHeight <= 0 || width <= 0 || height <= 0) return false;
    if (const auto current = gfx::findBitmap(m_frontBitmap);
        current && current->surface.width == windowWidth && current->surface.height == windowHeight)
        return false;
    // Made before the old bitmap is deleted, so that a failure leaves m_frontBitmap, m_shown and
    // m_scale still matching each other.
    HBITMAP front = gfx::createBitmapFromSurface(gfx::Surface(windowWidth, windowHeight));
    if (!front) return false;
    if (m_frontBitmap) DeleteObject(m_frontBitmap);
    m_frontBitmap = front;
    // As wide as the window, or as high, whichever leaves the other side within it.
    int shownWidth = windowWidth, shownHeight = windowWidth * height / width;
    // A 240x320 display in a 480x480 window would be 480 * 320 / 240 = 640 high, so the height
    // becomes 480 and the width 480 * 240 / 320 = 360, with 60 pixels left free on each side.
    if (shownHeight > windowHeight) {
        shownHeight = windowHeight;
        shownWidth = windowHeight * width / height;
    }
    const int left = (windowWidth - shownWidth) / 2, top = (windowHeight - shownHeight) / 2;
    m_shown = RECT{left, top, left + shownWidth, top + shownHeight};
    const int factor = shownWidth / width;
    // Zero marks a picture that is not a whole multiple in both directions; Flip then resamples.
    // 480x640 for a 240x320 display gives 2, while 360x480 gives 0, since 360 is not 240 * 1.
    m_scale = factor >= 1 && shownWidth == width * factor && shownHeight == height * factor ? factor : 0;
    return true;
}

POINT Display::ToDisplay(int windowX, int windowY) const {
    // The lower bound of one keeps the division below from dividing by zero while m_shown is
    // empty.
    const LONG shownWidth = std::max<LONG>(1, m_shown.right - m_shown.left);
    const LONG shownHeight = std::max<LONG>(1, m_shown.bottom - m_shown.top);
    auto toDisplay = [](LONG at, LONG from, LONG shown, int size) {
        const LONG offset = at - from;
        // Rounded down for points left of or above the picture too, as a whole factor divides them.
        return LONG(offset >= 0 ? offset * size / shown : -((-offset * size + shown - 1) / shown));
    };
    // A point beside the picture gives a coordinate outside the display; it is not clamped. With
    // the picture 360 wide from 60 and a display 240 wide, window x 240 gives 180 * 240 / 360 =
    // 120, and x 59 gives -1.
    return POINT{toDisplay(windowX, m_shown.left, shownWidth, Width()),
                 toDisplay(windowY, m_shown.top, shownHeight, Height())};
}

RECT Display::shownPart(const RECT& part) const {
    const LONG shownWidth = m_shown.right - m_shown.left, shownHeight = m_shown.bottom - m_shown.top;
    // Left and top round down, right and bottom round up, so that window pixels touched only in
    // part are redrawn too. With 240 pixels shown as 360, columns [1, 2) become [360 / 240, (720 +
    // 239) / 240) = [1, 3).
    return RECT{m_shown.left + part.left * shownWidth / Width(),
                m_shown.top + part.top * shownHeight / Height(),
                m_shown.left + (part.right * shownWidth + Width() - 1) / Width(),
                m_shown.top + (part.bottom * shownHeight + Height() - 1) / Height()};
}

void Display::copyEnlarged(const RECT& part, gfx::Surface& front) const {
    const int k = m_scale;
    for (int y = part.top; y < part.bottom; ++y) {
        const gfx::Pixel* source = m_backBuffer.Pixels().row(y);
        for (int dy = 0; dy < k; ++dy) {
            // At scale 2, display pixel (3, 5) fills columns 6 and 7 of rows 10 and 11, counted
            // from the corner of m_shown. There is no bounds check here; Flip has clipped the
            // part.
            gfx::Pixel* target = front.row(m_shown.top + y * k + dy) + m_shown.left;
            for (int x = part.left; x < part.right; ++x) std::fill_n(target + x * k, k, source[x]);
        }
    }
}

// Each pixel of the window takes the average of the display's pixels it covers (one at least).
void Display::copyResampled(const RECT& shown, gfx::Surface& front) const {
    const LONG shownWidth = m_shown.right - m_shown.left, shownHeight = m_shown.bottom - m_shown.top;
    const int width = Width(), height = Height();
    for (LONG y = shown.top; y < shown.bottom; ++y) {
        const int y0 = int((y - m_shown.top) * height / shownHeight);
        const int y1 = std::clamp(int(((y - m_shown.top + 1) * height + shownHeight - 1) / shownHeight), y0 + 1, height);
        gfx::Pixel* target = front.row(int(y));
        for (LONG x = shown.left; x < shown.right; ++x) {
            const int x0 = int((x - m_shown.left) * width / shownWidth);
            // With 240 pixels shown as 160, column 1 reads from 240 / 160 = 1 up to (480 + 159) /
            // 160 = 3, so pixels 1 and 2. Each counts fully, even one covered only in part.
            const int x1 = std::clamp(int(((x - m_shown.left + 1) * width + shownWidth - 1) / shownWidth), x0 + 1, width);
            target[x] = average(m_backBuffer.Pixels(), x0, x1, y0, y1);
        }
    }
}

bool Display::ShownSmaller() const {
    // Comparing widths is enough, because FitInto derives both sides from the same proportion.
    return m_scale == 0 && m_shown.right - m_shown.left < Width();
}

// Edges rounded to the nearest pixel, so that places side by side in the display stay side by side, apart.
RECT Display::shownPlace(const RECT& place) const {
    const LONG shownWidth = m_shown.right - m_shown.left, shownHeight = m_shown.bottom - m_shown.top;
    // Doubling both terms adds the half needed for rounding without fractions: with 240 shown as
    // 160, position 100 gives (32000 + 240) / 480 = 67.
    auto across = [&](LONG at) { return m_shown.left + (2 * at * shownWidth + Width()) / (2 * Width()); };
    auto down = [&](LONG at) { return m_shown.top + (2 * at * shownHeight + Height()) / (2 * Height()); };
    return RECT{across(place.left), down(place.top), across(place.right), down(place.bottom)};
}

void Display::drawSharpPieces(const RECT& shown, gfx::Surface& front) const {
    for (const SharpPiece& piece : m_sharpPieces) {
        if (!piece.source) continue;
        // Drawing stays within the part copyResampled has just rewritten. Outside it the piece
        // from an earlier Flip is still there, and blending it again would thicken its
        // half-covered edges. Later pieces lie over earlier ones.
        BlitShrunkOnto(front, shown, shownPlace(piece.place), *piece.source, piece.part);
    }
}

void Display::Flip(const RECT* rect) {
    auto front = gfx::findBitmap(m_frontBitmap);
    if (!front || !m_window) return;
    RECT r = rect ? *rect : RECT{0, 0, Width(), Height()};
    // The copy loops index rows and columns unchecked, so the rectangle is cut to the display
    // here, and one with nothing left returns before a device context is taken.
    r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, Width()), r.bottom = std::min<LONG>(r.bottom, Height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    const RECT shown = shownPart(r);
    if (m_scale > 0) copyEnlarged(r, front->surface);
    else copyResampled(shown, front->surface);
    if (ShownSmaller()) drawSharpPieces(shown, front->surface);
    HDC windowDc = GetDC(m_window);
    HDC frameDc = CreateCompatibleDC(windowDc);
    HGDIOBJ old = SelectObject(frameDc, m_frontBitmap);
    // A whole frame shows the black around it too.
    const RECT copied = rect ? shown : RECT{0, 0, front->surface.width, front->surface.height};
    BitBlt(windowDc, copied.left, copied.top, copied.right - copied.left, copied.bottom - copied.top, frameDc,
           copied.left, copied.top, SRCCOPY);
    // The front bitmap must be out of the device context before Close or FitInto can delete it.
    SelectObjectHandle(frameDc, old);
    DeleteDC(frameDc);
    ReleaseDC(m_window, windowDc);
}

}  // namespace plat::edge
