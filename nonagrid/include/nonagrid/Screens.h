// The game's screens, each reading its look from one section of the skin INI.
#pragma once

#include "nonagrid/GameScreen.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

using plat::edge::AlphaSurface;

// The 9x9 board with its digits, pencil marks, selection and hint (GAME).
class GridScreen : public GameScreen {
public:
    int Init(GameApp* app) override;
    void Release() override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int OnKeyDown(int key, const KeyMap& keys) override;
    int Draw(Surface& surface) override;

    void ResetSelection() { m_selX = m_selY = -1; }
    int SelectedX() const { return m_selX; }
    int SelectedY() const { return m_selY; }
    // The cell under a point of the workspace; false when none.
    bool CellAt(int x, int y, int& cellX, int& cellY) const;
    POINT GlyphOrigin(int cellX, int cellY) const;
    // The pencil marks left out of the frame to be drawn at the screen's own pixels (GameApp::MarkShownSharp).
    std::vector<plat::edge::SharpPiece> SharpMarks() const;

private:
    bool selectAt(int x, int y);
    // Mark k (1-9) of a cell: its part of the elements picture and its offset from the cell's glyph origin.
    RECT markPart(int k) const;
    // Where mark k of the cell lies on the display.
    RECT markPlace(int cellX, int cellY, int k) const;

    std::unique_ptr<Surface> m_grid;
    std::unique_ptr<AlphaSurface> m_elements;
    POINT m_gridPos{};
    RECT m_gridPad{}, m_blockPad{}, m_cellPad{}, m_nums{};
    POINT m_pm{}, m_sel{}, m_hint{};
    plat::edge::Color m_selectionColor = 0;
    int m_selectionOpacity = 0;
    int m_blockW = 0, m_blockH = 0, m_cellW = 0, m_cellH = 0, m_glyphW = 0, m_glyphH = 0;
    POINT m_glyphBase{};
    int m_selX = -1, m_selY = -1;
};

// The number pad that opens over a cell: digits, pencil mode, dragging and the exit button (ENTRY_BOX).
class EntryBoxScreen : public GameScreen {
public:
    int Init(GameApp* app) override;
    void Release() override;
    bool HitTest(int x, int y) const override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int OnKeyDown(int key, const KeyMap& keys) override;
    int Draw(Surface& surface) override;

    // Binds the box to a cell and zooms it in from the point (screen coordinates).
    void Open(int cellX, int cellY, int fromX, int fromY);
    bool PencilMode() const { return m_pencil; }
    int PressedNumber() const { return m_pressedNumber; }
    POINT BoxOrigin() const { return m_box; }
    // Where the box lies on the display.
    RECT BoxRect() const;
    // The screen point at the middle of number n's field.
    POINT NumberPoint(int n) const;
    POINT SwitchPoint() const;
    POINT ExitPoint() const;

private:
    int numberAt(int x, int y) const;
    bool onExit(int x, int y) const;
    int select();
    int close();
    int cellIndex() const { return m_cellY * 9 + m_cellX; }
    void goHome();

    std::unique_ptr<Surface> m_nums, m_anim;
    std::unique_ptr<AlphaSurface> m_alpha, m_moveIcon;
    POINT m_switchPos{}, m_exitPos{};
    RECT m_numpad{};
    int m_fieldW = 0, m_fieldH = 0;
    POINT m_box{}, m_home{};
    int m_cellX = 0, m_cellY = 0;
    int m_pressedNumber = -1;
    // In pencil mode the pressed number's mark is shown flipped until the flip is made; after it the number stays
    // pressed for the keys, its mark shown as it is.
    bool m_markPending = false;
    bool m_pencil = false, m_pressed = false, m_dragging = false;
    POINT m_dragOffset{}, m_pressPoint{};
};

// The menu with its wheel of entries and the Go, About and Exit buttons (MAIN_MENU).
class MainMenuScreen : public GameScreen {
public:
    static constexpr int kEntries = 7;
    enum Command { kNone = 0, kGo = 1, kAbout = 2, kExit = 3 };

    int Init(GameApp* app) override;
    void Release() override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int OnKeyDown(int key, const KeyMap& keys) override;
    int OnKeyUp(int key, const KeyMap& keys) override;
    // Non-zero while the wheel still moves: the workspace draws another frame.
    int Draw(Surface& surface) override;

    // On every entry to the menu: "Continue" selected when a game is in progress, else "Easy".
    void ResetWheel();
    int SelectedEntry() const { return (m_entryH - m_offset) / m_entryH; }
    int Offset() const { return m_offset; }
    bool WheelMoving() const { return m_moving; }
    void StepWheel();

private:
    std::unique_ptr<Surface> m_buttons, m_background, m_wheel, m_selector;
    std::unique_ptr<AlphaSurface> m_title;
    POINT m_backgroundPos{}, m_titlePos{}, m_selectorPos{};
    int m_selectorOpacity = 0;
    ScreenButton m_play, m_about, m_exit;
    ScreenButton* m_held = nullptr;  // the button the stylus went down on
    RECT m_wheelArea{};
    int m_textY = 0, m_entryH = 1;
    std::array<std::string, kEntries> m_entries;
    int m_offset = 0;
    int m_direction = 0;  // the way the wheel glides: +1 up, -1 down, 0 to the nearer boundary
    bool m_moving = false, m_dragging = false;
    int m_lastY = 0;
};

// Level, times and how the board stands (INFO).
class InfoScreen : public GameScreen {
public:
    int Init(GameApp* app) override;
    void Release() override;
    int OnKeyDown(int, const KeyMap&) override { return 1; }
    int Draw(Surface& surface) override;

private:
    std::unique_ptr<Surface> m_background;
    POINT m_pos{}, m_descPos{}, m_valPos{};
    int m_lineH = 0, m_howTitleY = 0, m_howTextY = 0;
    plat::edge::Color m_descColor = 0, m_valColor = 0;
    std::array<std::string, 5> m_labels;
    std::array<std::string, 4> m_levels;
};

// Save, restore, hint, solve, restart and the two switches (OPTIONS).
class OptionsScreen : public GameScreen {
public:
    enum Command { kNone = 0, kSave = 1, kRestore = 2, kHint = 3, kSolve = 4, kRestart = 5 };

    int Init(GameApp* app) override;
    void Release() override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int Draw(Surface& surface) override;

private:
    bool onSwitch(POINT at, int x, int y) const;

    std::unique_ptr<Surface> m_background;
    POINT m_pos{}, m_flagSw{}, m_autoSw{}, m_flagTxtPos{}, m_autoTxtPos{};
    std::string m_flagTxt, m_autoTxt;
    std::array<ScreenButton, 5> m_buttons;
    int m_held = -1;
};

// The title, a text and OK (ABOUT).
class AboutScreen : public GameScreen {
public:
    int Init(GameApp* app) override;
    void Release() override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int Draw(Surface& surface) override;

private:
    std::unique_ptr<Surface> m_background;
    std::unique_ptr<AlphaSurface> m_title;
    POINT m_backgroundPos{}, m_titlePos{};
    ScreenButton m_ok;
    std::string m_text;
};

// A message over the whole screen with one button (MSG_BOX).
class MessageBoxScreen : public GameScreen {
public:
    int Init(GameApp* app) override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int OnKeyDown(int key, const KeyMap& keys) override;
    int OnKeyUp(int key, const KeyMap& keys) override;
    int Draw(Surface& surface) override;

    void SetText(const std::string& text);
    bool IsShown() const { return m_open; }
    const std::string& Text() const { return m_text; }

private:
    void closeBox();

    ScreenButton m_button;
    int m_opacity = 0;
    std::string m_text;
    bool m_open = false;
};

// The icon bar at the bottom in four layouts (TOOLBAR).
class ToolbarScreen : public GameScreen {
public:
    static constexpr int kLayouts = 4;

    int Init(GameApp* app) override;
    void Release() override;
    int OnStylusUp(int x, int y) override;
    int OnStylusDown(int x, int y) override;
    int OnStylusMove(int x, int y) override;
    int Draw(Surface& surface) override;

    void SetLayout(int layout);
    int Layout() const { return m_layout; }
    int Height() const;
    // Where the bar is drawn; the slides move it.
    void SetTop(int top) { m_top = top; }
    int Top() const { return m_top; }
    // The screen x of a layout's i-th icon.
    int IconX(int layout, int i) const;

private:
    int iconAt(int x, int y) const;

    std::unique_ptr<Surface> m_background;
    std::unique_ptr<AlphaSurface> m_icons;
    int m_iconW = 0, m_opacity = 0, m_layout = 0, m_top = 0;
    std::array<std::array<int, 5>, kLayouts> m_iconIndex{};
    std::array<std::array<int, 5>, kLayouts> m_positions{};
    std::array<int, kLayouts> m_count{};
    int m_pressed = -1;
    bool m_onPressed = false;
};
