// Draws Nonagrid's skin pictures into a folder: wallpapers, panels, buttons, switch, board, digits, the entry box,
// the menu wheel, the toolbar icons and the bitmap font. Sizes match the places the skin INI gives them.
//   nonagrid_art FOLDER
#include "Canvas.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace art;

namespace {

// One palette for every picture.
constexpr Rgb kInk = 0x14213D;
constexpr Rgb kPanelTop = 0x22345A, kPanelBottom = 0x131E36, kPanelEdge = 0x4A6A9C;
constexpr Rgb kAmber = 0xFFCC33;
constexpr Rgb kButtonTop = 0x4A8BE0, kButtonBottom = 0x1E4E9C, kButtonEdge = 0x0C2148;
constexpr Rgb kPressedTop = 0x1E4E9C, kPressedBottom = 0x2C64B8;
constexpr Rgb kPaper = 0xF8F5EC, kThinLine = 0xB4BCCB, kThickLine = 0x22345A;
constexpr Rgb kPlayerDigit = 0x1F5FBF, kWrongDigit = 0xD0342C, kPencil = 0x56627A;
constexpr Rgb kKey = 0xFF00FF;  // the colour key of plain pictures

std::string g_folder;

bool save(const Canvas& c, const char* name) {
    const std::string file = g_folder + "/" + name;
    const std::string n(name);
    return n.ends_with(".jpg") ? c.saveJpeg(file, 90) : c.savePng(file);
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A panel: a vertical gradient with a light edge, filling the whole picture.
Canvas panel(int w, int h) {
    Canvas c(w, h, false, kPanelBottom);
    c.verticalGradient(0, 0, w, h, kPanelTop, kPanelBottom);
    c.fill(ring(roundRect(0.5f, 0.5f, float(w) - 0.5f, float(h) - 0.5f, 5), 0.5f), {kPanelEdge, 0.9f});
    c.fill(ring(roundRect(1.5f, 1.5f, float(w) - 1.5f, float(h) - 1.5f, 4), 0.5f), {0x000000, 0.35f});
    return c;
}

// Six wallpapers: one gradient each, with soft discs and a faint board pattern.
bool wallpapers() {
    struct Scheme {
        const char* name;
        Rgb top, bottom, glow;
    };
    const Scheme schemes[] = {
        {"background.jpg", 0x1C4E8A, 0x0A1830, 0x5FA8FF},  {"background3.jpg", 0x106B6B, 0x062428, 0x5FE0C8},
        {"background4.jpg", 0x5A2D82, 0x170C2A, 0xC08CFF}, {"background5.jpg", 0x2F6B2A, 0x0B200C, 0xA8E070},
        {"background6.jpg", 0xB0522A, 0x2A0E0A, 0xFFC070}, {"background7.jpg", 0x46505E, 0x111418, 0xC8D4E4},
    };
    int index = 0;
    for (const Scheme& s : schemes) {
        Canvas c(240, 320, false);
        c.verticalGradient(0, 0, 240, 320, s.top, s.bottom);
        for (int i = 0; i < 7; ++i) {
            const float cx = float((i * 97 + index * 53) % 260) - 10, cy = float((i * 151 + index * 37) % 340) - 10;
            const float r = float(18 + (i * 29 + index * 11) % 46);
            c.fill(circle(cx, cy, r),
                   [&](float x, float y) { return mix(s.glow, s.top, std::hypot(x - cx, y - cy) / r); }, 0.16f);
        }
        // A tilted nine-by-nine board in the lower corner.
        for (int k = 0; k <= 9; ++k) {
            const float w = k % 3 == 0 ? 1.2f : 0.5f;
            const float t = float(k) * 16;
            c.fill(segment(120 + t, 180 + t * 0.3f, 120 + t - 48, 180 + t * 0.3f + 144, w), {s.glow, 0.10f});
            c.fill(segment(120 - t * 0.333f, 180 + t, 264 - t * 0.333f, 223 + t, w), {s.glow, 0.10f});
        }
        if (!save(c, s.name)) return false;
        ++index;
    }
    return true;
}

// The bitmap font: 16 cells a row for the characters 32 to 255, white with the ink's cover as alpha.
bool font() {
    constexpr int cellW = 12, cellH = 15;
    Canvas c(16 * cellW, 14 * cellH, true);
    for (int ch = 32; ch < 256; ++ch) {
        if (ch >= 127 && ch < 160) continue;
        Canvas glyph(cellW, cellH, true);
        glyph.text(std::u16string(1, char16_t(ch)), 0, 7.5f, 11, false, {0xFFFFFF, 1.0f}, 'l');
        const int i = ch - 32;
        c.place(glyph, (i % 16) * cellW, (i / 16) * cellH);
    }
    return save(c, "font.png");
}

// Buttons in three slices (left cap 0-4, centre 6-10, right cap 12-16) and the pressed look 18 columns on.
bool buttons() {
    constexpr int h = 27;
    Canvas c(36, h, false, kPanelBottom);
    auto face = [&](int offset, Rgb top, Rgb bottom) {
        c.rect(offset, 0, offset + 18, h, kPanelBottom);
        // Drawn as one wide button, then cut: the left end, a middle column and the right end.
        Canvas wide(40, h, false, kPanelBottom);
        wide.fill(roundRect(0.5f, 0.5f, 39.5f, float(h) - 0.5f, 5),
                  [&](float, float y) { return mix(top, bottom, y / float(h)); });
        wide.fill(ring(roundRect(0.5f, 0.5f, 39.5f, float(h) - 0.5f, 5), 0.6f), {kButtonEdge, 1.0f});
        wide.fill(segment(5, 2.2f, 35, 2.2f, 0.5f), {0xFFFFFF, 0.35f});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < 5; ++x) {
                c.blend(offset + x, y, wide.pixels().row(y)[x] & 0xFFFFFF, 1);
                c.blend(offset + 6 + x, y, wide.pixels().row(y)[18 + x] & 0xFFFFFF, 1);
                c.blend(offset + 12 + x, y, wide.pixels().row(y)[35 + x] & 0xFFFFFF, 1);
            }
        }
    };
    face(0, kButtonTop, kButtonBottom);
    face(18, kPressedTop, kPressedBottom);
    return save(c, "btns.png");
}

// The switch: on (left half) and off (right half).
bool switches() {
    constexpr int w = 48, h = 22;
    Canvas c(2 * w, h, true);
    for (int half = 0; half < 2; ++half) {
        const bool on = half == 0;
        const float x0 = float(half * w);
        const Shape track = roundRect(x0 + 1, 1, x0 + float(w) - 1, float(h) - 1, float(h) / 2 - 1);
        c.fill(track, {on ? Rgb(0x2E9E5A) : Rgb(0x3A4458), 1.0f});
        c.fill(ring(track, 0.6f), {0x0A1426, 0.9f});
        const float knob = on ? x0 + float(w) - 12 : x0 + 12;
        c.fill(circle(knob, float(h) / 2, 8.5f), [&](float, float y) { return mix(0xFFFFFF, 0xC8D0DC, y / float(h)); });
        c.fill(ring(circle(knob, float(h) / 2, 8.5f), 0.5f), {0x0A1426, 0.6f});
        c.text(on ? u"ON" : u"OFF", on ? x0 + 15 : x0 + 32, float(h) / 2, 9, true, {0xFFFFFF, 0.95f});
    }
    return save(c, "switch.png");
}

// Bars: the info bar at the top, the toolbar at the bottom; magenta is left undrawn.
bool bars() {
    Canvas info(240, 20, false, 0x101A2E);
    const Shape infoShape = roundRect(-10, -10, 250, 19.5f, 6);
    info.fill(infoShape, [](float, float y) { return mix(0x2A3F66, 0x101A2E, y / 20); });
    info.fill(segment(6, 19, 234, 19, 0.5f), {kPanelEdge, 1.0f});
    info.keyOutside(infoShape, kKey);
    if (!save(info, "infobar.png")) return false;
    Canvas bar(240, 36, false, 0x2A3F66);
    const Shape barShape = roundRect(-10, 0.5f, 250, 46, 6);
    bar.fill(barShape, [](float, float y) { return mix(0x2A3F66, 0x0E1728, y / 36); });
    bar.fill(segment(6, 1, 234, 1, 0.5f), {kPanelEdge, 1.0f});
    bar.keyOutside(barShape, kKey);
    return save(bar, "menubar.png");
}

// Toolbar icons, 40 wide each, drawn in the left 26 pixels: save, restore, info, back, hint, options, undo,
// home, validate, change bar.
bool toolbarIcons() {
    Canvas c(400, 36, true);
    const Paint ink{0xFFFFFF, 1.0f};
    auto at = [](int index) { return float(index * 40 + 13); };
    const float cy = 18;
    // 0 save: an arrow down into a tray.
    float x = at(0);
    c.fill(segment(x, cy - 10, x, cy + 2, 1.6f), ink);
    c.fill(triangle(x - 6, cy - 1, x + 6, cy - 1, x, cy + 6), ink);
    c.fill(ring(roundRect(x - 10, cy + 2, x + 10, cy + 10, 2), 1.2f), ink);
    // 1 restore: an arrow up out of a tray.
    x = at(1);
    c.fill(segment(x, cy - 3, x, cy + 6, 1.6f), ink);
    c.fill(triangle(x - 6, cy - 3, x + 6, cy - 3, x, cy - 10), ink);
    c.fill(ring(roundRect(x - 10, cy + 2, x + 10, cy + 10, 2), 1.2f), ink);
    // 2 info: "i" in a ring.
    x = at(2);
    c.fill(ring(circle(x, cy, 10), 1.3f), ink);
    c.fill(circle(x, cy - 5, 1.8f), ink);
    c.fill(segment(x, cy - 1, x, cy + 6, 1.6f), ink);
    // 3 back: an arrow to the left.
    x = at(3);
    c.fill(segment(x - 4, cy, x + 10, cy, 1.7f), ink);
    c.fill(triangle(x - 11, cy, x - 2, cy - 8, x - 2, cy + 8), ink);
    // 4 hint: a light bulb.
    x = at(4);
    c.fill(circle(x, cy - 3, 7.5f), {kAmber, 1.0f});
    c.fill(roundRect(x - 4, cy + 2, x + 4, cy + 8, 1.5f), {kAmber, 1.0f});
    c.fill(segment(x - 3.5f, cy + 9.5f, x + 3.5f, cy + 9.5f, 1.1f), ink);
    c.fill(segment(x - 2, cy - 3, x, cy + 3, 0.8f), {0x7A5A00, 1.0f});
    c.fill(segment(x + 2, cy - 3, x, cy + 3, 0.8f), {0x7A5A00, 1.0f});
    // 5 options: three sliders.
    x = at(5);
    for (int k = 0; k < 3; ++k) {
        const float y = cy - 7 + float(k) * 7;
        c.fill(segment(x - 10, y, x + 10, y, 1.0f), ink);
        c.fill(circle(x - 5 + float((k * 7) % 11), y, 2.8f), ink);
    }
    // 6 undo: a curved arrow turning back.
    x = at(6);
    c.fill(subtract(ring(circle(x + 1, cy + 1, 7), 1.5f), roundRect(x - 12, cy - 12, x + 1, cy + 1, 0)), ink);
    c.fill(segment(x - 6, cy + 8, x + 1, cy + 8, 1.5f), ink);
    c.fill(triangle(x - 2, cy - 11, x - 2, cy - 1, x - 9, cy - 6), ink);
    // 7 home: a house.
    x = at(7);
    c.fill(triangle(x - 12, cy - 1, x + 12, cy - 1, x, cy - 11), ink);
    c.fill(subtract(roundRect(x - 8, cy - 2, x + 8, cy + 10, 1), roundRect(x - 2.5f, cy + 3, x + 2.5f, cy + 11, 0)),
           ink);
    // 8 validate: a check mark.
    x = at(8);
    c.fill(segment(x - 9, cy, x - 3, cy + 7, 2.0f), {0x7CE08A, 1.0f});
    c.fill(segment(x - 3, cy + 7, x + 10, cy - 8, 2.0f), {0x7CE08A, 1.0f});
    // 9 change bar: two opposed arrows. The skin puts it 25 pixels from the screen's right edge, so it is drawn
    // narrower and further left, clear of that edge.
    x = at(9) - 2;
    c.fill(segment(x - 6, cy - 4, x + 4, cy - 4, 1.3f), ink);
    c.fill(triangle(x + 8, cy - 4, x + 3, cy - 9, x + 3, cy + 1), ink);
    c.fill(segment(x - 4, cy + 5, x + 6, cy + 5, 1.3f), ink);
    c.fill(triangle(x - 8, cy + 5, x - 3, cy, x - 3, cy + 10), ink);
    return save(c, "toolbaricons.png");
}

// The board: cells of 23 with a thin line on their right and bottom, blocks of 71 with a 2-pixel gap.
bool board() {
    constexpr int size = 211, block = 71, cell = 23;
    Canvas c(size, size, false, kThickLine);
    for (int by = 0; by < 3; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            const int left = bx * block, top = by * block;
            const Rgb paper = (bx + by) % 2 == 0 ? kPaper : 0xEEF1F7;
            c.rect(left, top, left + 3 * cell, top + 3 * cell, paper);
            for (int k = 1; k < 3; ++k) {
                c.rect(left + k * cell - 1, top, left + k * cell, top + 3 * cell, kThinLine);
                c.rect(left, top + k * cell - 1, left + 3 * cell, top + k * cell, kThinLine);
            }
        }
    return save(c, "grid.png");
}

// Glyphs of 23x23: the digits in three columns (given, player's, wrong), then pencil marks, selection and hint.
bool elements() {
    constexpr int g = 23;
    Canvas c(3 * g, 10 * g, true);
    const Rgb colours[] = {kInk, kPlayerDigit, kWrongDigit};
    for (int column = 0; column < 3; ++column)
        for (int d = 1; d <= 9; ++d)
            c.text(u16(std::to_string(d)), float(column * g) + 11.5f, float((d - 1) * g) + 11.5f, 18, column != 1,
                   {colours[column], 1.0f}, 'c', false);
    const int row = 9 * g;
    for (int d = 1; d <= 9; ++d)
        c.text(u16(std::to_string(d)), float(((d - 1) % 3) * 7) + 4.0f, float(row + ((d - 1) / 3) * 7) + 4.0f, 8, true,
               {kPencil, 1.0f}, 'c', true);
    c.fill(roundRect(float(g) + 1, float(row) + 1, float(2 * g) - 2, float(row + g) - 2, 3), {kAmber, 0.85f});
    c.fill(ring(roundRect(float(g) + 1, float(row) + 1, float(2 * g) - 2, float(row + g) - 2, 3), 0.8f),
           {0xC07800, 1.0f});
    c.fill(roundRect(float(2 * g) + 1, float(row) + 1, float(3 * g) - 2, float(row + g) - 2, 3), {0x2EC46A, 1.0f});
    return save(c, "elements.png");
}

// The entry box (144x190): a panel with a title, the pad's well, the exit button and the pencil caption.
bool entryBox() {
    constexpr int w = 144, h = 190;
    Canvas box(w, h, true);
    box.fill(roundRect(3, 4, float(w), float(h), 8), {0x000000, 0.35f});
    const Shape body = roundRect(0.5f, 0.5f, float(w) - 3, float(h) - 3, 8);
    box.fill(body, [](float, float y) { return mix(kPanelTop, kPanelBottom, y / 190); });
    box.fill(ring(body, 0.7f), {kPanelEdge, 1.0f});
    box.text(u"Choose a digit", 12, 20, 11, true, {0xFFFFFF, 1.0f}, 'l');
    box.fill(roundRect(11, 34, 128, 151, 4), {0x0A1222, 0.8f});
    const Shape exit = circle(131, 19, 8);
    box.fill(exit, {0xC8403A, 1.0f});
    box.fill(segment(127.5f, 15.5f, 134.5f, 22.5f, 1.3f), {0xFFFFFF, 1.0f});
    box.fill(segment(134.5f, 15.5f, 127.5f, 22.5f, 1.3f), {0xFFFFFF, 1.0f});
    box.text(u"Notes", 96, 168, 11, true, {0xFFFFFF, 1.0f}, 'l');
    if (!save(box, "entrybox.png")) return false;

    Canvas zoom(w, h, false, kPanelEdge);
    const Shape zoomShape = roundRect(0.5f, 0.5f, float(w) - 3, float(h) - 3, 8);
    zoom.fill(zoomShape, {kPanelTop, 1.0f});
    zoom.fill(ring(zoomShape, 0.7f), {kPanelEdge, 1.0f});
    zoom.keyOutside(zoomShape, kKey);
    if (!save(zoom, "entrybox_basic.png")) return false;

    Canvas move(18, 18, true);
    move.fill(circle(9, 9, 8.5f), {0x2E9E5A, 1.0f});
    move.fill(segment(4, 9, 14, 9, 0.9f), {0xFFFFFF, 1.0f});
    move.fill(segment(9, 4, 9, 14, 0.9f), {0xFFFFFF, 1.0f});
    move.fill(triangle(2.5f, 9, 5.5f, 6.5f, 5.5f, 11.5f), {0xFFFFFF, 1.0f});
    move.fill(triangle(15.5f, 9, 12.5f, 6.5f, 12.5f, 11.5f), {0xFFFFFF, 1.0f});
    move.fill(triangle(9, 2.5f, 6.5f, 5.5f, 11.5f, 5.5f), {0xFFFFFF, 1.0f});
    move.fill(triangle(9, 15.5f, 6.5f, 12.5f, 11.5f, 12.5f), {0xFFFFFF, 1.0f});
    return save(move, "move_icon.png");
}

// The number pad three times: plain numbers, the current number, marked numbers (114x114 each, fields of 38).
bool numberPads() {
    constexpr int pad = 114, field = 38;
    // The keys stand on the pad's dark well, so their edges blend into its colour.
    Canvas c(3 * pad, pad, false, 0x0E1729);
    struct Look {
        Rgb top, bottom, digit;
    };
    const Look looks[] = {{0x34507E, 0x1C2E50, 0xFFFFFF}, {0xFFE08A, 0xF0B020, kInk}, {0x4CC0A0, 0x1F7A64, 0xFFFFFF}};
    for (int picture = 0; picture < 3; ++picture)
        for (int n = 1; n <= 9; ++n) {
            const float left = float(picture * pad + ((n - 1) % 3) * field) + 2;
            const float top = float(((n - 1) / 3) * field) + 2;
            const Shape key = roundRect(left, top, left + field - 4, top + field - 4, 5);
            const Look& look = looks[picture];
            c.fill(key, [&](float, float y) { return mix(look.top, look.bottom, (y - top) / float(field)); });
            c.fill(ring(key, 0.6f), {0x0A1426, 1.0f});
            c.text(u16(std::to_string(n)), left + float(field - 4) / 2, top + float(field - 4) / 2, 20, true,
                   {look.digit, 1.0f}, 'c', false);
        }
    return save(c, "entrybox_numbers.png");
}

// The main menu's pictures: the panel behind it, the wheel, the selector and the title.
bool menu() {
    if (!save(panel(220, 176), "workspace_bkg.png")) return false;
    if (!save(panel(218, 218), "bkg_options.png")) return false;
    Canvas info = panel(218, 218);
    info.fill(segment(14, 104, 204, 104, 0.5f), {kPanelEdge, 0.8f});
    if (!save(info, "info.png")) return false;

    Canvas wheel(129, 89, false);
    for (int y = 0; y < 89; ++y) {
        const float t = std::fabs(float(y) - 44) / 44;
        const Rgb shade = mix(0x2C4470, 0x070C18, t * t);
        for (int x = 0; x < 129; ++x) wheel.blend(x, y, shade, 1);
    }
    wheel.fill(ring(roundRect(0.5f, 0.5f, 128.5f, 88.5f, 3), 0.6f), {0x0A1426, 1.0f});
    if (!save(wheel, "scrollwheel.png")) return false;

    Canvas selector(125, 26, false, kAmber);
    selector.verticalGradient(0, 0, 125, 26, 0xFFE08A, 0xE8A818);
    selector.fill(ring(roundRect(0.5f, 0.5f, 124.5f, 25.5f, 2), 0.6f), {0xFFF4C8, 1.0f});
    if (!save(selector, "selector.png")) return false;

    Canvas title(150, 32, true);
    for (int k = 0; k < 9; ++k) {
        const float x = 4 + float(k % 3) * 9, y = 3 + float(k / 3) * 9;
        title.fill(roundRect(x, y, x + 8, y + 8, 1.5f), {k == 4 ? kAmber : 0xFFFFFF, k == 4 ? 1.0f : 0.9f});
    }
    title.text(u"Nonagrid", 37, 16.5f, 24, true, {0x000000, 0.5f}, 'l', true);
    title.text(u"Nonagrid", 36, 15.5f, 24, true, {0xFFFFFF, 1.0f}, 'l', true);
    return save(title, "title.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nonagrid_art FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    const bool ok = wallpapers() && font() && buttons() && switches() && bars() && toolbarIcons() && board() &&
                    elements() && entryBox() && numberPads() && menu();
    return ok ? 0 : 1;
}
