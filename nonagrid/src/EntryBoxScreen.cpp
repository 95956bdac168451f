// The number entry box: a 3x3 pad over the board for one cell, a pencil-mode switch, an exit button, dragging by
// the stylus and a zoom when it opens. Every input answers whether the box stays open.
#include "nonagrid/GameApp.h"
#include "plat/Threads.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A press turns into a drag only when it moves more than this along one axis; smaller slips still
// count as a tap.
constexpr int kDragThreshold = 20;
constexpr int kDragLowestStart = 149;  // a press this far down the box (the switch row) never drags
constexpr int kSwitchSlack = 20;
constexpr int kZoomFrames = 10;

// The values are the positions of the three pad pictures side by side in the numbers image, as
// Draw multiplies them by the width of one picture.
enum PadPicture { kPlain = 0, kCurrent = 1, kMarked = 2 };

}  // namespace

int EntryBoxScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    SkinImages& images = app->Images();
    if (images.LoadSurface(m_nums, "ENTRY_BOX", "nums_img") != 0) return 1;
    if (images.LoadSurface(m_anim, "ENTRY_BOX", "anim_img") != 0) return 1;
    if (images.LoadAlphaSurface(m_alpha, "ENTRY_BOX", "alpha_img") != 0) return 1;
    if (images.LoadAlphaSurface(m_moveIcon, "ENTRY_BOX", "moveicon_img") != 0) return 1;
    m_nums->SetColorKey(kColorKey);
    m_anim->SetColorKey(kColorKey);
    m_switchPos = ini.GetPoint("ENTRY_BOX", "switch_pos");
    m_numpad = ini.GetRect("ENTRY_BOX", "numpad_pos");
    m_exitPos = ini.GetPoint("ENTRY_BOX", "exitbtn");
    // The right and bottom edges belong to the pad, hence the + 1: from 10 to 99 it is 90 wide and
    // a field 30.
    m_fieldW = (m_numpad.right - m_numpad.left + 1) / 3;
    m_fieldH = (m_numpad.bottom - m_numpad.top + 1) / 3;
    const plat::edge::Display& display = app->GetDisplay();
    // The box's home is centred a little right of and above the screen's middle.
    m_home = POINT{(display.Width() + 22) / 2 - m_alpha->Width() / 2,
                   (display.Height() - 36) / 2 - m_alpha->Height() / 2};
    m_box = m_home;
    m_pencil = m_pressed = m_dragging = false;
    m_pressedNumber = -1;
    return 0;
}

void EntryBoxScreen::Release() {
    m_nums.reset();
    m_anim.reset();
    m_alpha.reset();
    m_moveIcon.reset();
}

void EntryBoxScreen::goHome() {
    m_box = m_home;
    m_dragging = false;
}

// The body leaves out a strip as wide as the exit button at the right and all that lies above the
// button's top; the button itself is then added by onExit.
bool EntryBoxScreen::HitTest(int x, int y) const {
    const int exitW = m_moveIcon->Width();
    const bool body = x >= m_box.x && x < m_box.x + m_alpha->Width() - exitW && y >= m_box.y + m_exitPos.y &&
                      y < m_box.y + m_alpha->Height();
    return body || onExit(x, y);
}

bool EntryBoxScreen::onExit(int x, int y) const {
    const int left = m_box.x + m_exitPos.x, top = m_box.y + m_exitPos.y;
    return x >= left && x < left + m_moveIcon->Width() && y >= top && y < top + m_moveIcon->Height();
}

int EntryBoxScreen::numberAt(int x, int y) const {
    const int px = x - m_box.x - m_numpad.left, py = y - m_box.y - m_numpad.top;
    // Negative offsets are refused before dividing, because -1 / m_fieldW is 0 and would pass for
    // the first column. With fields of 30 by 30, the offset 65, 35 gives 1 * 3 + 2 + 1 = 6.
    if (px < 0 || py < 0 || px >= 3 * m_fieldW || py >= 3 * m_fieldH) return -1;
    return (py / m_fieldH) * 3 + px / m_fieldW + 1;
}

// The reverse of numberAt: the middle of the field of n, which must be from 1 to 9.
POINT EntryBoxScreen::NumberPoint(int n) const {
    return POINT{m_box.x + m_numpad.left + ((n - 1) % 3) * m_fieldW + m_fieldW / 2,
                 m_box.y + m_numpad.top + ((n - 1) / 3) * m_fieldH + m_fieldH / 2};
}

POINT EntryBoxScreen::SwitchPoint() const {
    return POINT{m_box.x + m_switchPos.x + m_app->SwitchHalfWidth() / 2,
                 m_box.y + m_switchPos.y + m_app->SwitchHeight() / 2};
}

POINT EntryBoxScreen::ExitPoint() const {
    return POINT{m_box.x + m_exitPos.x + m_moveIcon->Width() / 2, m_box.y + m_exitPos.y + m_moveIcon->Height() / 2};
}

void EntryBoxScreen::Open(int cellX, int cellY, int fromX, int fromY) {
    m_cellX = cellX, m_cellY = cellY;
    m_pressedNumber = -1;
    m_pressed = false;
    goHome();
    Surface& back = m_app->BackBuffer();
    // The picture without the box is kept and put back after each flip, so that frames do not pile
    // up and the back buffer ends as it began.
    const Surface saved = back;
    const int boxCx = m_box.x + m_alpha->Width() / 2, boxCy = m_box.y + m_alpha->Height() / 2;
    for (int i = 0; i < kZoomFrames; ++i) {
        // The scale is in parts of 65536. It starts at 7000, about a tenth, and reaches 7000 +
        // 55785 = 62785 in the last frame, just short of full size.
        const int scale = std::min(65536, 7000 + i * i * 1000000 / 1452);
        const int w = m_anim->Width() * scale / 65536, h = m_anim->Height() * scale / 65536;
        // The centre moves with the square of the frame, slowly at first: 25 percent of the way at
        // frame 5 and 81 percent at frame 9.
        const int cx = fromX + (boxCx - fromX) * i * i / 100, cy = fromY + (boxCy - fromY) * i * i / 100;
        back.BlitStretched(RECT{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h}, *m_anim);
        m_app->Flip();
        Sleep(1);
        back.Blit(0, 0, saved);
    }
}

RECT EntryBoxScreen::BoxRect() const {
    return RECT{m_box.x, m_box.y, m_box.x + m_alpha->Width(), m_box.y + m_alpha->Height()};
}

int EntryBoxScreen::Draw(Surface& surface) {
    surface.Blit(m_box.x, m_box.y, *m_alpha);
    if (m_dragging) surface.Blit(m_box.x + m_exitPos.x, m_box.y + m_exitPos.y, *m_moveIcon);
    m_app->DrawSwitch(surface, m_box.x + m_switchPos.x, m_box.y + m_switchPos.y, m_pencil);
    GameSession& session = m_app->Session();
    int flags = 0;
    const int digit = session.GetCellFlags(m_cellX, m_cellY, &flags);
    int marks = session.GetMark(cellIndex());
    // Shows the mark as it would be after choosing the number, before anything is stored.
    if (m_pressedNumber > 0 && m_markPending) marks ^= 1 << m_pressedNumber;
    const int current = m_pressedNumber > 0 ? m_pressedNumber : digit;
    const int pictureW = m_numpad.right - m_numpad.left + 1;
    for (int n = 1; n <= 9; ++n) {
        // In pencil mode every marked number is lit; otherwise only the pressed number or, without
        // one, the cell's digit.
        const int picture = m_pencil ? ((marks & (1 << n)) ? kMarked : kPlain) : (n == current ? kCurrent : kPlain);
        const int fx = ((n - 1) % 3) * m_fieldW, fy = ((n - 1) / 3) * m_fieldH;
        const RECT field{picture * pictureW + fx, fy, picture * pictureW + fx + m_fieldW, fy + m_fieldH};
        surface.Blit(m_box.x + m_numpad.left + fx, m_box.y + m_numpad.top + fy, *m_nums, &field);
    }
    return 0;
}

// Also leaves pencil mode, so the next opening starts with digits. The 0 tells the caller that the
// box is closed.
int EntryBoxScreen::close() {
    m_pencil = false;
    m_pressed = false;
    m_pressedNumber = -1;
    goHome();
    return 0;
}

int EntryBoxScreen::select() {
    GameSession& session = m_app->Session();
    // Having no number chosen counts as leaving the box without a change.
    if (m_pressedNumber <= 0) return close();
    if (m_pencil) {
        // The number stays where it is, so the keys go on from it; its mark is now shown as it is.
        session.SetMark(cellIndex(), session.GetMark(cellIndex()) ^ (1 << m_pressedNumber));
        m_markPending = false;
        return 1;
    }
    int flags = 0;
    const int digit = session.GetCellFlags(m_cellX, m_cellY, &flags);
    // Choosing the digit the cell already holds clears the cell.
    session.EnterDigit(m_cellX, m_cellY, m_pressedNumber == digit ? 0 : m_pressedNumber);
    m_pressedNumber = -1;
    m_pressed = false;
    goHome();
    return 0;
}

int EntryBoxScreen::OnKeyDown(int key, const KeyMap& keys) {
    // The first key only brings up the choice, on the cell's digit or on 1, without moving it. A
    // select key at this point closes the box.
    if (m_pressedNumber < 0) {
        if (IsSelectKey(key, keys)) return close();
        int flags = 0;
        const int digit = m_app->Session().GetCellFlags(m_cellX, m_cellY, &flags);
        m_pressedNumber = digit > 0 ? digit : 1;
        m_markPending = true;
        return 1;
    }
    // After select has stored a mark the preview is off; any other key turns it on again for the
    // number it leads to.
    if (!IsSelectKey(key, keys)) m_markPending = true;
    const int column = (m_pressedNumber - 1) % 3, row = (m_pressedNumber - 1) / 3;
    // Moves stop at the edges of the pad: right on 6 or down on 8 changes nothing.
    if (key == keys.left && column > 0) --m_pressedNumber;
    else if (key == keys.right && column < 2) ++m_pressedNumber;
    else if (key == keys.up && row > 0) m_pressedNumber -= 3;
    else if (key == keys.down && row < 2) m_pressedNumber += 3;
    else if (IsSelectKey(key, keys)) return select();
    return 1;
}

int EntryBoxScreen::OnStylusDown(int x, int y) {
    // A press outside changes nothing yet; it is the release that closes the box.
    if (!HitTest(x, y)) return 1;
    m_pressed = true;
    // Where in the box the stylus took hold, so that a drag keeps that point under it.
    m_dragOffset = POINT{x - m_box.x, y - m_box.y};
    m_pressPoint = POINT{x, y};
    m_pressedNumber = numberAt(x, y);
    m_markPending = true;
    // The switch can be hit a little to either side, and it flips on the press, not on the
    // release.
    const int switchLeft = m_box.x + m_switchPos.x - kSwitchSlack;
    const int switchRight = m_box.x + m_switchPos.x + m_app->SwitchHalfWidth() + kSwitchSlack;
    const int switchTop = m_box.y + m_switchPos.y;
    if (x >= switchLeft && x < switchRight && y >= switchTop && y < switchTop + m_app->SwitchHeight())
        m_pencil = !m_pencil;
    return 1;
}

int EntryBoxScreen::OnStylusMove(int x, int y) {
    if (!m_pressed) return 1;
    if (!m_dragging && m_dragOffset.y < kDragLowestStart &&
        (std::abs(x - m_pressPoint.x) > kDragThreshold || std::abs(y - m_pressPoint.y) > kDragThreshold)) {
        m_dragging = true;
        // A drag gives up the pressed number, so that letting go cannot enter it.
        m_pressedNumber = -1;
    }
    if (m_dragging) m_box = POINT{x - m_dragOffset.x, y - m_dragOffset.y};
    return 1;
}

int EntryBoxScreen::OnStylusUp(int x, int y) {
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (m_dragging) {
        // The box only moves aside while it is held: it springs back on release and stays open.
        goHome();
        m_pressedNumber = -1;
        return 1;
    }
    // The number counts only if the stylus is lifted on the field it was pressed on; sliding to
    // another field cancels it.
    if (wasPressed && m_pressedNumber > 0 && numberAt(x, y) == m_pressedNumber) return select();
    m_pressedNumber = -1;
    if (onExit(x, y) || !HitTest(x, y)) return close();
    return 1;
}
