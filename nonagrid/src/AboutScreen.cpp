// The about page: the title, a few lines about the game and OK.
#include "nonagrid/GameApp.h"

// Answers 1 as soon as one of the images cannot be loaded, before the positions, the button and
// the text are read, and 0 once everything is in place. Draw dereferences both images, so it needs
// an Init that answered 0.
int AboutScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    if (app->Images().LoadSurface(m_background, "WORKSPACE", "bkg_img") != 0) return 1;
    if (app->Images().LoadAlphaSurface(m_title, "MAIN_MENU", "title_img") != 0) return 1;
    m_backgroundPos = ini.GetPoint("WORKSPACE", "bkgsm_pos");
    m_titlePos = ini.GetPoint("MAIN_MENU", "title_pos");
    m_ok.rect = ini.GetRect("ABOUT", "ok_btn");
    m_ok.caption = ini.GetString("ABOUT", "ok_btn_txt");
    m_ok.pressed = false;
    m_text = ini.GetString("ABOUT", "text").substr(0, 255);
    return 0;
}

void AboutScreen::Release() {
    m_background.reset();
    m_title.reset();
}

int AboutScreen::Draw(Surface& surface) {
    surface.Blit(m_backgroundPos.x, m_backgroundPos.y, *m_background);
    surface.Blit(m_titlePos.x, m_titlePos.y, *m_title);
    m_app->DrawButton(surface, m_ok.rect.left, m_ok.rect.top, m_ok.Width(), m_ok.caption, m_ok.pressed);
    // The text is centred on the middle of the background and gets its width less 20, which leaves
    // 10 on each side.
    const int width = m_background->Width();
    m_app->DrawText(surface, m_backgroundPos.x + width / 2, m_backgroundPos.y + 10, m_text, plat::edge::Align::Center,
                    kWhite, width - 20);
    return 0;
}

int AboutScreen::OnStylusDown(int x, int y) {
    m_ok.pressed = m_ok.Contains(x, y);
    return 1;
}

int AboutScreen::OnStylusMove(int x, int y) {
    m_ok.pressed = m_ok.Contains(x, y);
    return 1;
}

int AboutScreen::OnStylusUp(int x, int y) {
    // The button is tested before its pressed look is cleared, and the release point alone decides
    // the answer.
    const bool ok = m_ok.Contains(x, y);
    m_ok.pressed = false;
    return ok ? 1 : 0;
}
