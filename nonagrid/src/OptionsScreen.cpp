// The options page: save and restore the game, hint, solve, restart, and the flag-mistakes and auto-marks
// switches.
#include "nonagrid/GameApp.h"

using plat::edge::Align;

// Offers five buttons and two switches that act at different moments. A switch changes the session
// as soon as the stylus goes down, while a button is merely held then and yields its command when
// the stylus is lifted over it. The held button is kept as an index into m_buttons, with -1 for
// none, and that index also fixes the command number. The switch states live in the session, and
// Draw reads them from there.
int OptionsScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    if (app->Images().LoadSurface(m_background, "OPTIONS", "img") != 0) return 1;
    m_pos = ini.GetPoint("WORKSPACE", "bkg_pos");
    m_flagSw = ini.GetPoint("OPTIONS", "flag_sw");
    m_autoSw = ini.GetPoint("OPTIONS", "auto_sw");
    m_flagTxtPos = ini.GetPoint("OPTIONS", "flag_txt_pos");
    m_autoTxtPos = ini.GetPoint("OPTIONS", "auto_txt_pos");
    m_flagTxt = ini.GetString("OPTIONS", "flag_txt");
    m_autoTxt = ini.GetString("OPTIONS", "auto_txt");
    // The order matters: OnStylusUp returns the row's index plus 1, so the hint button at index 2
    // gives command 3. Moving a row changes what its button does.
    const char* keys[][2] = {{"save_btn", "save_btn_txt"}, {"rest_btn", "rest_btn_txt"}, {"hint_btn", "hint_btn_txt"},
                             {"slv_btn", "slv_btn_txt"},   {"rst_btn", "rst_btn_txt"}};
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i].rect = ini.GetRect("OPTIONS", keys[i][0]);
        m_buttons[i].caption = ini.GetString("OPTIONS", keys[i][1]);
        m_buttons[i].pressed = false;
    }
    m_held = -1;
    return 0;
}

void OptionsScreen::Release() { m_background.reset(); }

// The right and bottom edges are left out: a switch at x = 100 with a half width of 30 takes 100
// to 129.
bool OptionsScreen::onSwitch(POINT at, int x, int y) const {
    return x >= at.x && x < at.x + m_app->SwitchHalfWidth() && y >= at.y && y < at.y + m_app->SwitchHeight();
}

int OptionsScreen::Draw(Surface& surface) {
    surface.Blit(m_pos.x, m_pos.y, *m_background);
    for (const ScreenButton& b : m_buttons)
        m_app->DrawButton(surface, b.rect.left, b.rect.top, b.Width(), b.caption, b.pressed);
    GameSession& session = m_app->Session();
    m_app->DrawText(surface, m_flagTxtPos.x, m_flagTxtPos.y, m_flagTxt, Align::Left, kWhite);
    m_app->DrawText(surface, m_autoTxtPos.x, m_autoTxtPos.y, m_autoTxt, Align::Left, kWhite);
    m_app->DrawSwitch(surface, m_flagSw.x, m_flagSw.y, session.flagMistakes);
    m_app->DrawSwitch(surface, m_autoSw.x, m_autoSw.y, session.autoMarks);
    return 0;
}

int OptionsScreen::OnStylusDown(int x, int y) {
    GameSession& session = m_app->Session();
    if (onSwitch(m_flagSw, x, y)) {
        session.flagMistakes = !session.flagMistakes;
        return 1;
    }
    if (onSwitch(m_autoSw, x, y)) {
        session.autoMarks = !session.autoMarks;
        // The marks follow the switch at once, and the flag is flipped beforehand, so both calls
        // run with the new setting in place.
        if (session.autoMarks) session.ApplyAutoMarks();
        else session.ClearMarks();
        return 1;
    }
    // Forgets an earlier hold, so a touch beside the buttons leaves nothing to release.
    m_held = -1;
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].Contains(x, y)) m_held = int(i);
    if (m_held >= 0) m_buttons[std::size_t(m_held)].pressed = true;
    return 1;
}

int OptionsScreen::OnStylusMove(int x, int y) {
    // The index stays while the stylus wanders off, so returning to the button presses it again.
    if (m_held >= 0) m_buttons[std::size_t(m_held)].pressed = m_buttons[std::size_t(m_held)].Contains(x, y);
    return 1;
}

int OptionsScreen::OnStylusUp(int x, int y) {
    int command = kNone;
    // The test for -1 has to come first, since the cast would turn it into a huge index.
    if (m_held >= 0 && m_buttons[std::size_t(m_held)].pressed && m_buttons[std::size_t(m_held)].Contains(x, y))
        command = m_held + 1;
    // All buttons are let go whether or not a command results, so none is drawn pressed
    // afterwards.
    for (ScreenButton& b : m_buttons) b.pressed = false;
    m_held = -1;
    return command;
}
