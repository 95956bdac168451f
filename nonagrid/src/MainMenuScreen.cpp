// The main menu: a wheel of seven entries that glides to the nearest entry, and the Go, About and Exit buttons.
#include "nonagrid/GameApp.h"

#include <algorithm>

namespace {

// Runs the wheel from a single pixel offset, m_offset, which is added to the position of all
// entries. Keys and the stylus change it and set m_moving; from then on each Draw paints, moves
// the wheel by at most one pixel through StepWheel and returns 1, until an entry boundary is
// reached. The buttons work separately: a press marks one as held, and the release turns it into a
// command.
constexpr plat::edge::Color kGreyedEntry = 0x808080;

}  // namespace

int MainMenuScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    SkinImages& images = app->Images();
    if (images.LoadSurface(m_buttons, "MAIN_MENU", "btns_img") != 0) return 1;
    if (images.LoadAlphaSurface(m_title, "MAIN_MENU", "title_img") != 0) return 1;
    if (images.LoadSurface(m_background, "WORKSPACE", "bkg_img") != 0) return 1;
    if (images.LoadSurface(m_wheel, "MAIN_MENU", "scrl_img") != 0) return 1;
    if (images.LoadSurface(m_selector, "MAIN_MENU", "sel_img") != 0) return 1;
    m_backgroundPos = ini.GetPoint("WORKSPACE", "bkgsm_pos");
    m_titlePos = ini.GetPoint("MAIN_MENU", "title_pos");
    m_selectorPos = ini.GetPoint("MAIN_MENU", "sel_pos");
    m_selectorOpacity = ini.GetInt("MAIN_MENU", "sel_opacity");
    m_wheelArea = ini.GetRect("MAIN_MENU", "scrl_area");
    m_textY = ini.GetInt("MAIN_MENU", "scrl_txty");
    // At least 1, because StepWheel takes remainders by this height.
    m_entryH = std::max(1, ini.GetInt("MAIN_MENU", "scrl_txth"));
    const struct {
        ScreenButton& button;
        const char *rect, *caption;
    } buttons[] = {{m_play, "play_btn", "play_btn_txt"}, {m_about, "about_btn", "about_btn_txt"},
                   {m_exit, "exit_btn", "exit_btn_txt"}};
    for (const auto& b : buttons) {
        b.button.rect = ini.GetRect("MAIN_MENU", b.rect);
        b.button.caption = ini.GetString("MAIN_MENU", b.caption);
        b.button.pressed = false;
    }
    for (int i = 0; i < kEntries; ++i) {
        const std::string key = "scrl_txt" + std::to_string(i + 1);
        m_entries[std::size_t(i)] = ini.GetString("MAIN_MENU", key.c_str());
    }
    // Has to follow the reading of m_entryH, which may become the starting offset.
    ResetWheel();
    return 0;
}

void MainMenuScreen::Release() {
    m_buttons.reset();
    m_title.reset();
    m_background.reset();
    m_wheel.reset();
    m_selector.reset();
}

// Entry i sits at m_textY + i * m_entryH + m_offset. The offset therefore decides which entry
// fills the second row: entry 0 if a game is in progress, otherwise entry 1, since entry 0 is then
// greyed.
void MainMenuScreen::ResetWheel() {
    m_offset = m_app && m_app->Session().inProgress ? m_entryH : 0;
    m_moving = m_dragging = false;
    m_direction = 0;
    m_play.pressed = m_about.pressed = m_exit.pressed = false;
}

void MainMenuScreen::StepWheel() {
    const int h = m_entryH;
    // Rest positions run from -5 * h, with the last of the seven entries in the second row, to h,
    // with the first one there. Beyond them the wheel creeps back whatever the direction.
    if (m_offset < -5 * h) {
        ++m_offset;
        return;
    }
    if (m_offset > h) {
        --m_offset;
        return;
    }
    // The remainder of a negative number is negative in C++, hence the added h. With h = 20, an
    // offset of -33 gives 7, nearer the lower boundary, so without a direction it shrinks to -40.
    const int within = ((m_offset % h) + h) % h;  // pixels above the boundary below
    if (within == 0) {
        m_moving = false;
        return;
    }
    int step = m_direction;
    if (step == 0) step = within * 2 > h ? 1 : -1;  // the nearer boundary; exactly half-way shrinks
    m_offset += step;
}

int MainMenuScreen::Draw(Surface& surface) {
    surface.Blit(m_backgroundPos.x, m_backgroundPos.y, *m_background);
    surface.Blit(m_titlePos.x, m_titlePos.y, *m_title);
    surface.Blit(m_wheelArea.left, m_wheelArea.top, *m_wheel);
    for (ScreenButton* b : {&m_play, &m_about, &m_exit})
        m_app->DrawButton(surface, b->rect.left, b->rect.top, b->Width(), b->caption, b->pressed);

    const int w = m_wheelArea.right - m_wheelArea.left, h = m_wheelArea.bottom - m_wheelArea.top;
    // The entries get a surface of their own so that the band copied below can cut off those
    // sliding out at the top and bottom.
    AlphaSurface entries;
    entries.Create(w, h);
    const bool inProgress = m_app->Session().inProgress;
    for (int i = 0; i < kEntries; ++i) {
        const int y = m_textY + i * m_entryH + m_offset;
        const plat::edge::Color color = i == 0 && !inProgress ? kGreyedEntry : kWhite;
        m_app->DrawText(entries, w / 2, y - m_app->FontHeight() / 2, m_entries[std::size_t(i)],
                        plat::edge::Align::Center, color);
    }
    const RECT visible{0, m_textY / 2, w, h - m_textY / 2};
    surface.Blit(m_wheelArea.left, m_wheelArea.top + visible.top, entries, &visible);
    surface.Blit(m_selectorPos.x, m_selectorPos.y, *m_selector, nullptr, m_selectorOpacity);
    // The step comes after painting, so its result shows at the next Draw.
    if (!m_moving) return 0;
    StepWheel();
    return 1;
}

int MainMenuScreen::OnKeyDown(int key, const KeyMap& keys) {
    if (key == keys.up || key == keys.down) {
        m_direction = key == keys.up ? 1 : -1;
        // The first pixel is moved here, because StepWheel would stop at once on a boundary. The
        // direction then carries the wheel a full entry: down from 0 with a height of 20 goes to
        // -1 and on to -20.
        m_offset += m_direction;
        m_moving = true;
        return 1;
    }
    if (IsSelectKey(key, keys)) {
        m_play.pressed = true;
        return 1;
    }
    return 0;
}

// Any key's release counts, but gives Go only if the button was pressed before.
int MainMenuScreen::OnKeyUp(int, const KeyMap&) {
    if (!m_play.pressed) return kNone;
    m_play.pressed = false;
    return kGo;
}

int MainMenuScreen::OnStylusDown(int x, int y) {
    if (x >= m_wheelArea.left && x <= m_wheelArea.right && y >= m_wheelArea.top && y <= m_wheelArea.bottom) {
        m_dragging = true;
        // Stops a glide in progress, so that Draw does not move the wheel under the stylus.
        m_moving = false;
        m_lastY = y;
        return 1;
    }
    m_held = nullptr;
    for (ScreenButton* b : {&m_play, &m_about, &m_exit})
        if (b->Contains(x, y)) m_held = b;
    if (m_held) m_held->pressed = true;
    return 1;
}

int MainMenuScreen::OnStylusMove(int x, int y) {
    if (m_dragging) {
        // Allows two entries of overshoot past either end of the rest range; StepWheel brings the
        // wheel back after release.
        m_offset = std::clamp(m_offset + y - m_lastY, -7 * m_entryH, 3 * m_entryH);
        m_lastY = y;
        return 1;
    }
    // The button stays held while the stylus is off it, so sliding back presses it again.
    if (m_held) m_held->pressed = m_held->Contains(x, y);
    return 1;
}

int MainMenuScreen::OnStylusUp(int x, int y) {
    if (m_dragging) {
        m_dragging = false;
        // Clears a direction left by the keys, so the wheel settles on the nearer boundary.
        m_direction = 0;
        m_moving = true;
        return kNone;
    }
    int command = kNone;
    // Lifting the stylus away from the held button cancels it.
    if (m_held && m_held->Contains(x, y)) command = m_held == &m_play ? kGo : m_held == &m_about ? kAbout : kExit;
    m_play.pressed = m_about.pressed = m_exit.pressed = false;
    m_held = nullptr;
    return command;
}
