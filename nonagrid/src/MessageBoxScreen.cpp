// The message box: the screen dimmed, a dark box with the text and one button that closes it.
#include "nonagrid/GameApp.h"

int MessageBoxScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    m_rect = ini.GetRect("MSG_BOX", "pos");
    m_button.rect = ini.GetRect("MSG_BOX", "btn1");
    m_button.caption = ini.GetString("MSG_BOX", "btn1_txt");
    m_opacity = ini.GetInt("MSG_BOX", "opacity");
    m_open = false;
    return 0;
}

void MessageBoxScreen::SetText(const std::string& text) {
    m_text = text.substr(0, 259);
    m_open = true;
    m_button.pressed = false;
}

void MessageBoxScreen::closeBox() {
    m_open = false;
    m_button.pressed = false;
}

// The whole box every time, over a screen freshly drawn beneath it: a repaint never leaves only a part of it.
int MessageBoxScreen::Draw(Surface& surface) {
    if (!m_open) return 0;
    surface.Fill(0x000000, nullptr, m_opacity * 3 / 4);
    surface.Fill(0x000000, &m_rect, m_opacity);
    const int width = m_rect.right - m_rect.left;
    m_app->DrawText(surface, m_rect.left + width / 2, m_rect.top + 10, m_text, plat::edge::Align::Center, kWhite,
                    width - 20);
    m_app->DrawButton(surface, m_button.rect.left, m_button.rect.top, m_button.Width(), m_button.caption,
                      m_button.pressed);
    return 0;
}

int MessageBoxScreen::OnKeyDown(int key, const KeyMap& keys) {
    if (IsSelectKey(key, keys)) m_button.pressed = true;
    return 1;
}

int MessageBoxScreen::OnKeyUp(int key, const KeyMap& keys) {
    if (m_button.pressed || IsSelectKey(key, keys)) closeBox();
    return 1;
}

int MessageBoxScreen::OnStylusDown(int x, int y) {
    m_button.pressed = m_button.Contains(x, y);
    return 1;
}

int MessageBoxScreen::OnStylusMove(int x, int y) {
    m_button.pressed = m_button.Contains(x, y);
    return 1;
}

int MessageBoxScreen::OnStylusUp(int x, int y) {
    if (m_button.Contains(x, y)) closeBox();
    return 1;
}
