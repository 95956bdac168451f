// The info page: level, play time, best and average time, and how the board stands.
#include "nonagrid/GameApp.h"

#include <cstdio>

using plat::edge::Align;

namespace {

// Shows the game's figures as four rows of label and value, with a title and a status sentence
// beneath. Init reads the captions once, while Draw asks the session for its values anew at each
// call. Times arrive in milliseconds and become minutes and seconds, so 125000 reads 02:05; a zero
// best or average time shows dashes, but a zero play time shows 00:00.
std::string clock(unsigned ms, bool noneWhenZero) {
    if (noneWhenZero && ms == 0) return "--:--";
    const unsigned seconds = ms / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", (seconds / 60) % 60, seconds % 60);
    return text;
}

}  // namespace

int InfoScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    if (app->Images().LoadSurface(m_background, "INFO", "img") != 0) return 1;
    m_pos = ini.GetPoint("WORKSPACE", "bkg_pos");
    m_descPos = ini.GetPoint("INFO", "desc_pos");
    m_valPos = ini.GetPoint("INFO", "val_pos");
    m_lineH = ini.GetInt("INFO", "line_h");
    m_howTitleY = ini.GetInt("INFO", "howtitle_y");
    m_howTextY = ini.GetInt("INFO", "howtext_y");
    m_descColor = KitColor(ini.GetColor("INFO", "desc_clr"));
    m_valColor = KitColor(ini.GetColor("INFO", "val_clr"));
    // Keys txt1 to txt5: the first four label the rows in the order of the values in Draw, the
    // fifth is the title above the status.
    for (int i = 0; i < 5; ++i)
        m_labels[std::size_t(i)] = ini.GetString("INFO", ("txt" + std::to_string(i + 1)).c_str());
    // The level names are borrowed from the menu wheel, starting at its second entry: level 0 is
    // scrl_txt2 and level 3 is scrl_txt5.
    for (int i = 0; i < 4; ++i)
        m_levels[std::size_t(i)] = ini.GetString("MAIN_MENU", ("scrl_txt" + std::to_string(i + 2)).c_str());
    m_rect = RECT{m_pos.x, m_pos.y, m_pos.x + m_background->Width(), m_pos.y + m_background->Height()};
    return 0;
}

void InfoScreen::Release() { m_background.reset(); }

int InfoScreen::Draw(Surface& surface) {
    surface.Blit(m_pos.x, m_pos.y, *m_background);
    GameSession& session = m_app->Session();
    // A level outside 0 to 3 is shown as level 0, which keeps the index inside m_levels.
    const int level = session.level() >= 0 && session.level() <= 3 ? session.level() : 0;
    const std::string values[] = {m_levels[std::size_t(level)], clock(session.GetElapsed(), false),
                                  clock(session.BestTime(), true), clock(session.AverageTime(), true)};
    for (int i = 0; i < 4; ++i) {
        const int y = m_descPos.y + i * m_lineH;
        m_app->DrawText(surface, m_descPos.x, y, m_labels[std::size_t(i)], Align::Right, m_descColor);
        m_app->DrawText(surface, m_valPos.x, m_valPos.y + i * m_lineH, values[i], Align::Left, m_valColor);
    }
    const int width = m_background->Width();
    const int centre = m_pos.x + width / 2;
    m_app->DrawText(surface, centre, m_howTitleY, m_labels[4], Align::Center, m_valColor);
    std::string key;
    // The session supplies a key, not the sentence itself; the wording comes from the skin's GAME
    // section.
    const int empty = session.GetStatusText(key);
    std::string status = m_app->Ini().GetString("GAME", key.c_str());
    // Plain text replacement, so the skin's string is never used as a format: with 12, "%d left"
    // becomes "12 left". At zero or below the string stays as it is.
    if (const auto at = status.find("%d"); at != std::string::npos && empty > 0)
        status.replace(at, 2, std::to_string(empty));
    m_app->DrawText(surface, centre, m_howTextY, status, Align::Center, m_valColor, width - 20);
    return 0;
}
