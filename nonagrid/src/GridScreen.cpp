// The board: the grid picture, then per cell the hint, the selection, the row and column tint, and the digit or
// the pencil marks; the stylus and the arrow keys move the selection.
#include "nonagrid/GameApp.h"

namespace {

// Turns skin measurements into a nine by nine layout, maps stylus points and arrow keys to a
// selected cell, and paints the board from one sheet of elements. Init has to succeed first,
// because the hit test divides by the block and cell sizes worked out there. GlyphOrigin is the
// common base of all cell positions, for Draw and for markPlace. Pencil marks take one of two
// paths, chosen by MarkShownSharp: Draw blits those it declines, and SharpMarks returns the others
// as pieces with their places.
constexpr int kHintOpacity = 128;
constexpr int kSelectedGivenOpacity = 64;
constexpr int kAllPlacedOpacity = 144;
constexpr int kCellFlagGiven = 1, kCellFlagWrong = 2, kCellFlagAllPlaced = 4;

}  // namespace

int GridScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    SkinImages& images = app->Images();
    if (images.LoadSurface(m_grid, "GAME", "grid_img") != 0) return 1;
    m_grid->SetColorKey(kColorKey);
    if (images.LoadAlphaSurface(m_elements, "GAME", "elements_img") != 0) return 1;
    m_gridPos = ini.GetPoint("GAME", "grid_pos");
    m_gridPad = ini.GetRect("GAME", "grid_pad");
    m_blockPad = ini.GetRect("GAME", "block_pad");
    m_cellPad = ini.GetRect("GAME", "cell_pad");
    m_nums = ini.GetRect("GAME", "el_nums");
    m_pm = ini.GetPoint("GAME", "el_pm");
    m_sel = ini.GetPoint("GAME", "el_sel");
    m_hint = ini.GetPoint("GAME", "el_hint");
    m_selectionColor = KitColor(ini.GetColor("GAME", "selection_clr"));
    m_selectionOpacity = ini.GetInt("GAME", "selection_opacity");
    m_rect = RECT{m_gridPos.x, m_gridPos.y, m_gridPos.x + m_grid->Width() + m_blockPad.right,
                  m_gridPos.y + m_grid->Height() + m_blockPad.bottom};
    // One right block pad is added to the picture's width so that three equal blocks, each with
    // its own pad, fill the sum: a picture 200 wide with grid pads of 1 and a right block pad of 3
    // gives (200 + 3 - 1 - 1) / 3 = 67.
    m_blockW = (m_grid->Width() + m_blockPad.right - m_gridPad.left - m_gridPad.right) / 3;
    m_blockH = (m_grid->Height() + m_blockPad.bottom - m_gridPad.top - m_gridPad.bottom) / 3;
    m_cellW = (m_blockW - m_blockPad.left - m_blockPad.right) / 3;
    m_cellH = (m_blockH - m_blockPad.top - m_blockPad.bottom) / 3;
    m_glyphW = (m_nums.right - m_nums.left) / 3;
    m_glyphH = (m_nums.bottom - m_nums.top) / 9;
    // Glyph corner of cell 0, 0, centred in what the cell pads leave: a cell 21 wide with pads of
    // 1 and a glyph of 13 adds (21 - 2 - 13) / 2 = 3 pixels.
    m_glyphBase = POINT{
        m_gridPos.x + m_gridPad.left + m_blockPad.left + m_cellPad.left +
            (m_cellW - m_cellPad.left - m_cellPad.right - m_glyphW) / 2,
        m_gridPos.y + m_gridPad.top + m_blockPad.top + m_cellPad.top +
            (m_cellH - m_cellPad.top - m_cellPad.bottom - m_glyphH) / 2};
    // CellAt divides by these four, so a skin that makes one of them zero or negative is refused
    // here.
    if (m_blockW <= 0 || m_blockH <= 0 || m_cellW <= 0 || m_cellH <= 0) return 1;
    ResetSelection();
    return 0;
}

void GridScreen::Release() {
    m_grid.reset();
    m_elements.reset();
}

// Whole blocks and cells within the block are counted apart because block pads make the spacing
// uneven: column 7 lies two block widths and one cell width from the base.
POINT GridScreen::GlyphOrigin(int cellX, int cellY) const {
    return POINT{m_glyphBase.x + (cellX % 3) * m_cellW + (cellX / 3) * m_blockW,
                 m_glyphBase.y + (cellY % 3) * m_cellH + (cellY / 3) * m_blockH};
}

// Leaves cellX and cellY untouched when the point is outside the grid or in a pad between blocks.
// With blocks 67 wide, a left pad of 1 and cells of 21, gx = 90 is block 1, 22 pixels in, so
// column 1 * 3 + 1 = 4.
bool GridScreen::CellAt(int x, int y, int& cellX, int& cellY) const {
    const int gx = x - m_gridPos.x - m_gridPad.left, gy = y - m_gridPos.y - m_gridPad.top;
    if (gx < 0 || gy < 0 || gx >= 3 * m_blockW || gy >= 3 * m_blockH) return false;
    const int inBlockX = gx % m_blockW - m_blockPad.left, inBlockY = gy % m_blockH - m_blockPad.top;
    // Tested before the division, which rounds towards zero and would turn -1 into cell 0.
    if (inBlockX < 0 || inBlockY < 0) return false;
    const int cx = inBlockX / m_cellW, cy = inBlockY / m_cellH;
    if (cx > 2 || cy > 2) return false;
    cellX = (gx / m_blockW) * 3 + cx;
    cellY = (gy / m_blockH) * 3 + cy;
    return true;
}

// A miss keeps the old selection, so dragging across a pad or off the grid loses nothing.
bool GridScreen::selectAt(int x, int y) {
    int cx = 0, cy = 0;
    if (!CellAt(x, y, cx, cy)) return false;
    m_selX = cx, m_selY = cy;
    return true;
}

int GridScreen::OnStylusDown(int x, int y) { return selectAt(x, y) ? 1 : 0; }
int GridScreen::OnStylusMove(int x, int y) { return selectAt(x, y) ? 1 : 0; }
int GridScreen::OnStylusUp(int x, int y) { return selectAt(x, y) ? 1 : 0; }

int GridScreen::OnKeyDown(int key, const KeyMap& keys) {
    // With nothing selected, the first key of any kind just puts the selection on the centre cell
    // and is used up by that.
    if (m_selX < 0) {
        m_selX = m_selY = 4;
        return 0;
    }
    if (key == keys.left && m_selX > 0) --m_selX;
    else if (key == keys.right && m_selX < 8) ++m_selX;
    else if (key == keys.up && m_selY > 0) --m_selY;
    else if (key == keys.down && m_selY < 8) ++m_selY;
    return IsSelectKey(key, keys) ? 1 : 0;
}

// Source rectangle in the elements sheet for mark k, 1 to 9, laid out three by three: k = 6 is the
// third piece of the second row.
RECT GridScreen::markPart(int k) const {
    const int pieceW = m_glyphW / 3, pieceH = m_glyphH / 3;
    const int px = ((k - 1) % 3) * pieceW, py = ((k - 1) / 3) * pieceH;
    return RECT{m_pm.x + px, m_pm.y + py, m_pm.x + px + pieceW, m_pm.y + py + pieceH};
}

// Adds the workspace corner to the position, which Draw leaves out because it paints on a surface
// that starts at that corner.
RECT GridScreen::markPlace(int cellX, int cellY, int k) const {
    const RECT part = markPart(k);
    const RECT& area = m_app->GetWorkspace().Area();
    const POINT at = GlyphOrigin(cellX, cellY);
    const int x = area.left + at.x + part.left - m_pm.x, y = area.top + at.y + part.top - m_pm.y;
    return RECT{x, y, x + part.right - part.left, y + part.bottom - part.top};
}

// The pieces hold a plain pointer to m_elements, so they must not be used after Release.
std::vector<plat::edge::SharpPiece> GridScreen::SharpMarks() const {
    std::vector<plat::edge::SharpPiece> pieces;
    GameSession& session = m_app->Session();
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            int flags = 0;
            if (session.GetCellFlags(x, y, &flags) != 0) continue;
            const int marks = session.GetMark(y * 9 + x);
            for (int k = 1; k <= 9; ++k) {
                // Bit k stands for digit k and bit 0 is not read: a mark for 5 is the value 32.
                if (!(marks & (1 << k))) continue;
                const RECT place = markPlace(x, y, k);
                if (m_app->MarkShownSharp(place)) pieces.push_back({m_elements.get(), markPart(k), place});
            }
        }
    }
    return pieces;
}

int GridScreen::Draw(Surface& surface) {
    surface.Blit(m_gridPos.x, m_gridPos.y, *m_grid);
    GameSession& session = m_app->Session();
    const bool hintShown = session.hintStep == 1 || session.hintStep == 2;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const POINT at = GlyphOrigin(x, y);
            int flags = 0;
            const int digit = session.GetCellFlags(x, y, &flags);
            if (hintShown && session.IsHintHighlight(x, y)) {
                const RECT hint{m_hint.x, m_hint.y, m_hint.x + m_glyphW, m_hint.y + m_glyphH};
                surface.Blit(at.x, at.y, *m_elements, &hint, kHintOpacity);
            }
            if (x == m_selX && y == m_selY) {
                const RECT sel{m_sel.x, m_sel.y, m_sel.x + m_glyphW, m_sel.y + m_glyphH};
                surface.Blit(at.x, at.y, *m_elements, &sel,
                             (flags & kCellFlagGiven) ? kSelectedGivenOpacity : plat::edge::kOpaque);
            }
            // One test for both directions, so the selected cell is tinted once, not twice where
            // its row and column cross.
            if (x == m_selX || y == m_selY) {
                const RECT tint{at.x, at.y, at.x + m_glyphW, at.y + m_glyphH};
                surface.Fill(m_selectionColor, &tint, m_selectionOpacity);
            }
            if (digit == 0) {
                const int marks = session.GetMark(y * 9 + x);
                for (int k = 1; k <= 9; ++k) {
                    // Must ask about the same rectangle as SharpMarks, or a mark could be drawn
                    // twice or not at all.
                    if (!(marks & (1 << k)) || m_app->MarkShownSharp(markPlace(x, y, k))) continue;
                    const RECT piece = markPart(k);
                    surface.Blit(at.x + piece.left - m_pm.x, at.y + piece.top - m_pm.y, *m_elements, &piece);
                }
                continue;
            }
            // Given outranks wrong: a given digit keeps column 0 whatever the other flag says. A
            // wrong 7 that is not given comes from column 2, row 6.
            const int column = (flags & kCellFlagGiven) ? 0 : (flags & kCellFlagWrong) ? 2 : 1;
            const RECT glyph{m_nums.left + column * m_glyphW, m_nums.top + (digit - 1) * m_glyphH,
                             m_nums.left + (column + 1) * m_glyphW, m_nums.top + digit * m_glyphH};
            surface.Blit(at.x, at.y, *m_elements, &glyph,
                         (flags & kCellFlagAllPlaced) ? kAllPlacedOpacity : plat::edge::kOpaque);
        }
    }
    return 0;
}
