// The toolbar at the bottom: four layouts of icons; a tap on an icon reports its command.
#include "nonagrid/GameApp.h"

namespace {

constexpr int kPressedShade = 50;

}  // namespace

int ToolbarScreen::Init(GameApp* app) {
    GameScreen::Init(app);
    SkinIni& ini = app->Ini();
    if (app->Images().LoadSurface(m_background, "TOOLBAR", "bkg_img") != 0) return 1;
    m_background->SetColorKey(kColorKey);
    if (app->Images().LoadAlphaSurface(m_icons, "TOOLBAR", "tb_img") != 0) return 1;
    m_iconW = ini.GetInt("TOOLBAR", "icon_w");
    m_opacity = ini.GetInt("TOOLBAR", "opacity");
    auto index = [&](const char* key) { return ini.GetInt("TOOLBAR", key); };
    // One row per layout, each entry an icon's place in the strip picture; the trailing zeros are
    // padding.
    m_iconIndex[0] = {index("home_ix"), index("info_ix"), index("options_ix"), index("chbar_ix"), 0};
    m_iconIndex[1] = {index("save_ix"), index("restore_ix"), index("reset_ix"), index("undo_ix"), index("chbar_ix")};
    m_iconIndex[2] = {index("back_ix"), 0, 0, 0, 0};
    m_iconIndex[3] = {index("home_ix"), index("validate_ix"), 0, 0, 0};
    // These counts must agree with the rows above: a larger count would draw the padding as icon 0
    // and let it be tapped.
    m_count = {4, 5, 1, 2};
    const char* positions[] = {"tb1_pos", "tb2_pos", "tb3_pos", "tb4_pos"};
    for (int l = 0; l < kLayouts; ++l) {
        auto& p = m_positions[std::size_t(l)];
        ini.GetInts("TOOLBAR", positions[l], &p[0], &p[1], &p[2], &p[3], &p[4]);
    }
    m_layout = 0;
    m_pressed = -1;
    // Needs the background loaded, since Height() is 0 without it.
    m_top = app->GetDisplay().Height() - Height();
    return 0;
}

void ToolbarScreen::Release() {
    m_background.reset();
    m_icons.reset();
}

int ToolbarScreen::Height() const { return m_background ? m_background->Height() : 0; }

// A layout out of range is ignored. A change drops the current press, because its index belongs to
// the old layout.
void ToolbarScreen::SetLayout(int layout) {
    if (layout < 0 || layout >= kLayouts) return;
    m_layout = layout;
    m_pressed = -1;
}

int ToolbarScreen::IconX(int layout, int i) const { return m_positions[std::size_t(layout)][std::size_t(i)]; }

// The whole height of the bar counts as part of an icon, and the right edge is excluded. Returns
// -1 between icons or off the bar.
int ToolbarScreen::iconAt(int x, int y) const {
    if (y < m_top || y >= m_top + Height()) return -1;
    for (int i = 0; i < m_count[std::size_t(m_layout)]; ++i) {
        const int left = IconX(m_layout, i);
        if (x >= left && x < left + m_iconW) return i;
    }
    return -1;
}

int ToolbarScreen::Draw(Surface& surface) {
    surface.Blit(0, m_top, *m_background, nullptr, m_opacity);
    for (int i = 0; i < m_count[std::size_t(m_layout)]; ++i) {
        const int icon = m_iconIndex[std::size_t(m_layout)][std::size_t(i)];
        // The icons lie side by side in one picture: with a width of 40, index 3 is cut from x =
        // 120 up to 160.
        const RECT source{icon * m_iconW, 0, (icon + 1) * m_iconW, m_icons->Height()};
        const int x = IconX(m_layout, i);
        surface.Blit(x, m_top + (Height() - m_icons->Height()) / 2, *m_icons, &source);
        // The shade shows only while the stylus is over the icon it went down on.
        if (i == m_pressed && m_onPressed) {
            const RECT shade{x, m_top, x + m_iconW, m_top + Height()};
            surface.Fill(0x000000, &shade, kPressedShade);
        }
    }
    return 0;
}

int ToolbarScreen::OnStylusDown(int x, int y) {
    m_pressed = iconAt(x, y);
    m_onPressed = m_pressed >= 0;
    return m_pressed >= 0 ? 1 : 0;
}

// The pressed icon stays remembered when the stylus slides off, so sliding back shades it again.
// Returns 1 only when the shade has to change.
int ToolbarScreen::OnStylusMove(int x, int y) {
    if (m_pressed < 0) return 0;
    const bool on = iconAt(x, y) == m_pressed;
    const bool changed = on != m_onPressed;
    m_onPressed = on;
    return changed ? 1 : 0;
}

// A release counts only on the icon that was pressed; elsewhere it cancels. The command is the
// icon's index plus ten per layout plus 1, which leaves 0 for none: icon 2 of layout 1 gives 2 +
// 10 + 1 = 13.
int ToolbarScreen::OnStylusUp(int x, int y) {
    const int pressed = m_pressed;
    m_pressed = -1;
    m_onPressed = false;
    if (pressed < 0 || iconAt(x, y) != pressed) return 0;
    return pressed + 10 * m_layout + 1;
}
