// The screen manager: which screen shows in the workspace area, where input goes, and the 3-D flip between
// screens.
#pragma once

#include "nonagrid/Screens.h"
#include "plat/edge/Renderer3D.h"

enum ScreenState { kStateMenu = 0, kStateGame = 1, kStateInfo = 2, kStateOptions = 3, kStateAbout = 4, kStateOwn = 5 };

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual int Init(GameApp* app);
    virtual void Release();
    virtual int OnStylusUp(int x, int y);
    virtual int OnStylusDown(int x, int y);
    virtual int OnStylusMove(int x, int y);
    virtual int OnKeyDown(int key, const KeyMap& keys);
    virtual int OnKeyUp(int key, const KeyMap& keys);
    // Draws and flips the area (again while the menu's wheel moves).
    virtual void Redraw();
    // The area's picture into the workspace surface, then onto the back buffer; non-zero while the wheel moves.
    virtual int Draw();

    void SwitchScreen(int state);
    int State() const { return m_state; }
    bool EntryBoxOpen() const { return m_entryBoxOpen; }
    // The board shows in the area, still (no flip between screens runs).
    bool BoardShown() const { return (m_state == kStateGame || m_state == kStateOwn) && !m_switching; }
    const RECT& Area() const { return m_area; }
    // The flip's turns of the last screen change (for the direction of the flip).
    const std::vector<int>& LastFlipAngles() const { return m_lastFlipAngles; }

    GridScreen& Grid() { return m_grid; }
    EntryBoxScreen& EntryBox() { return m_entryBox; }
    MainMenuScreen& Menu() { return m_menu; }

private:
    void BuildTransitionModel();
    void drawBackdrop(Surface& target);
    GameScreen* screenFor(int state);
    void renderTransition(int angle);
    void openEntryBox(int cellX, int cellY);
    void runMenuCommand(int command);
    void runOptionsCommand(int command);
    int entryBoxFinished(int stays);
    void routeStylus(int x, int y, int (GameScreen::*input)(int, int));

    GameApp* m_app = nullptr;
    RECT m_area{5, 36, 235, 266};
    int m_opacity = 0;
    Surface m_surface;
    plat::edge::Model m_model;
    plat::edge::Renderer3D m_renderer;
    GridScreen m_grid;
    EntryBoxScreen m_entryBox;
    MainMenuScreen m_menu;
    InfoScreen m_info;
    OptionsScreen m_options;
    AboutScreen m_about;
    int m_state = kStateMenu;
    bool m_entryBoxOpen = false;
    bool m_switching = false;  // a flip between screens runs
    std::vector<int> m_lastFlipAngles;
};
