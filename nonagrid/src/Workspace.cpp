// The workspace: the screen shown in the area, input routed by screen state, the entry box over the grid, the
// menu's and options' commands, and the 3-D flip from one screen to the next.
#include "nonagrid/Workspace.h"

#include "nonagrid/GameApp.h"
#include "plat/Threads.h"

namespace {

constexpr int kFlipFrames = 12;
// From this frame on the flip shows the new screen. With 170 per frame the angle is then 6 * 170 =
// 1020, and the last frame stands at 11 * 170 = 1870.
constexpr int kFlipTextureFrame = 6;
constexpr int kFlipTurnPerFrame = 170;
constexpr int kModelHalfSize = 4096;
constexpr unsigned kFlipRenderOptions = plat::edge::kRenderPerspectiveTexture | plat::edge::kRenderCullBack;

// What SwitchScreen sets up around a screen. The table below is indexed directly by state, so its
// order must follow the kState values.
struct ScreenLook {
    int toolbarLayout;
    bool timerRuns;
    bool barsShown;
};
// By screen state: menu, game, info, options, about, own-puzzle entry.
constexpr ScreenLook kLooks[] = {{0, false, false}, {0, true, true}, {2, false, true},
                                 {2, false, true},  {0, false, false}, {3, false, true}};

}  // namespace

// Starts with Release, so it can be run again. Returns 1 at the first surface or screen that
// fails, which leaves the later screens uninitialised.
int Workspace::Init(GameApp* app) {
    Release();
    m_app = app;
    SkinIni& ini = app->Ini();
    const RECT area = ini.GetRect("WORKSPACE", "area");
    // An empty or inverted rectangle, such as the zeros a missing key gives, leaves the area as it
    // was. The surface below is sized from the result.
    if (area.right > area.left && area.bottom > area.top) m_area = area;
    m_opacity = ini.GetInt("WORKSPACE", "opacity");
    if (!m_surface.Create(m_area.right - m_area.left, m_area.bottom - m_area.top)) return 1;
    BuildTransitionModel();
    GameScreen* screens[] = {&m_grid, &m_entryBox, &m_menu, &m_info, &m_options, &m_about};
    for (GameScreen* screen : screens)
        if (screen->Init(app) != 0) return 1;
    m_state = kStateMenu;
    m_entryBoxOpen = false;
    m_menu.ResetWheel();
    return 0;
}

void Workspace::Release() {
    GameScreen* screens[] = {&m_grid, &m_entryBox, &m_menu, &m_info, &m_options, &m_about};
    for (GameScreen* screen : screens) screen->Release();
}

// Builds a flat square of thirteen points: corners, edge middles, the centre and the middle of
// each quarter. Each quarter is split into four triangles around its own middle point, sixteen in
// all, and the texture coordinates spread one picture across the whole square.
void Workspace::BuildTransitionModel() {
    const int a = kModelHalfSize, b = kModelHalfSize;
    constexpr int one = plat::edge::kTexOne;
    m_model.vertices = {
        {-a, b, 0, 0, 0},
        {a, b, 0, one, 0},
        {-a, -b, 0, 0, one},
        {a, -b, 0, one, one},
        {0, 0, 0, one / 2, one / 2},
        {0, b, 0, one / 2, 0},
        {-a, 0, 0, 0, one / 2},
        {0, -b, 0, one / 2, one},
        {a, 0, 0, one, one / 2},
        {-a / 2, b / 2, 0, one / 4, one / 4},
        {-a / 2, -b / 2, 0, one / 4, 3 * one / 4},
        {a / 2, -b / 2, 0, 3 * one / 4, 3 * one / 4},
        {a / 2, b / 2, 0, 3 * one / 4, one / 4},
    };
    m_model.triangles = {{9, 5, 0},   {9, 0, 6},   {9, 6, 4},   {9, 4, 5},   {10, 4, 6},  {10, 6, 2},
                         {10, 2, 7},  {10, 7, 4},  {11, 8, 4},  {11, 4, 7},  {11, 7, 3},  {11, 3, 8},
                         {12, 1, 5},  {12, 5, 4},  {12, 4, 8},  {12, 8, 1}};
    // The render options cull back faces while the flip turns the model about its vertical axis,
    // so it needs faces for both sides.
    m_model.MakeDoubleSided();
}

// Copies the piece of wallpaper that lies under the area to the target's origin, then lays black
// over it at the skin's opacity. The target therefore uses area coordinates, not those of the
// display.
void Workspace::drawBackdrop(Surface& target) {
    const RECT under{m_area.left, m_area.top, m_area.right, m_area.bottom};
    target.Blit(0, 0, m_app->Wallpaper(), &under);
    target.Fill(0x000000, nullptr, m_opacity);
}

GameScreen* Workspace::screenFor(int state) {
    switch (state) {
    case kStateMenu: return &m_menu;
    case kStateGame:
    case kStateOwn: return &m_grid;
    case kStateInfo: return &m_info;
    case kStateOptions: return &m_options;
    case kStateAbout: return &m_about;
    default: return nullptr;
    }
}

// The screen is drawn in area coordinates on m_surface and then copied to the back buffer. The
// entry box goes straight onto the back buffer in display coordinates, so the area does not clip
// it. Returns what the screen's Draw returned; nonzero asks Redraw for another round.
int Workspace::Draw() {
    drawBackdrop(m_surface);
    int more = 0;
    if (GameScreen* screen = screenFor(m_state)) more = screen->Draw(m_surface);
    Surface& back = m_app->BackBuffer();
    back.Blit(m_area.left, m_area.top, m_surface);
    if (m_entryBoxOpen && (m_state == kStateGame || m_state == kStateOwn)) m_entryBox.Draw(back);
    return more;
}

// Blocks until the screen's Draw returns 0, so a screen that animates runs to its end here. With
// the entry box open the whole display is flipped, as the box may reach past the area.
void Workspace::Redraw() {
    while (true) {
        const int more = Draw();
        if (m_entryBoxOpen) m_app->Flip();
        else m_app->Flip(&m_area);
        if (!more) break;
        Sleep(2);
    }
}

// The texture is m_surface itself, so whatever was last drawn there is what the turning square
// shows.
void Workspace::renderTransition(int angle) {
    m_renderer.SetProjection(kGameWidth, kGameHeight);
    m_renderer.ViewReset();
    m_renderer.ViewTranslate(0, 296, -1100);
    m_renderer.ModelReset();
    m_renderer.ModelRotateY(angle);
    m_renderer.SetTexture(&m_surface);
    m_renderer.SetRenderOptions(kFlipRenderOptions);
    m_renderer.Render(m_model, m_app->BackBuffer());
}

// Changes the screen with a flip and returns when it is done. m_state keeps the old value until
// the last frame, so Draw still paints the old screen while the new one waits in a surface of its
// own. A state out of range is ignored.
void Workspace::SwitchScreen(int state) {
    if (state < kStateMenu || state > kStateOwn) return;
    // Leaving info, options or about turns the square the other way from leaving the menu or the
    // grid.
    const int direction = m_state == kStateInfo || m_state == kStateOptions || m_state == kStateAbout ? -1 : 1;
    const ScreenLook& look = kLooks[state];
    if (state == kStateMenu) m_menu.ResetWheel();
    GameSession& session = m_app->Session();
    if (look.timerRuns) session.ResumeTimer();
    else session.StopTimer();
    m_entryBoxOpen = false;
    m_switching = true;

    Surface next;
    next.Create(m_surface.Width(), m_surface.Height());
    drawBackdrop(next);
    // Drawn once, ahead of the animation, after the timer and the menu wheel have been set for the
    // new state.
    if (GameScreen* screen = screenFor(state)) screen->Draw(next);

    // A screen without bars sends the info bar away before the flip; one with bars brings it in
    // after the flip, at the end.
    if (!look.barsShown) {
        m_app->DrawInfoBar();
        Draw();
        m_app->Flip();
        m_app->SlideInfoBar(false);
    }
    // The bars leave with the icons they had; they come back with the new screen's.
    m_app->SlideToolbar(look.toolbarLayout, false);
    // Puts the old screen into m_surface again, where the first six frames take their texture
    // from.
    Draw();
    m_lastFlipAngles.clear();
    for (int i = 0; i < kFlipFrames; ++i) {
        m_app->DrawInfoBar();
        // Replaces the texture's content halfway, so the remaining frames show the new screen.
        if (i == kFlipTextureFrame) m_surface.Blit(0, 0, next);
        const int angle = direction * i * kFlipTurnPerFrame;
        m_lastFlipAngles.push_back(angle);
        renderTransition(angle);
        m_app->Flip();
    }
    m_state = state;
    m_switching = false;
    m_app->DrawInfoBar();
    // The frames leave a rendered square on the back buffer; this draws the new screen flat, now
    // that m_state names it.
    Draw();
    m_app->Flip();
    if (look.barsShown) m_app->SlideInfoBar(true);
}

// Does nothing for a cell whose lowest flag bit is set. Otherwise it clears the hint and places
// the box a fifteenth of the area in from the cell's corner, in display coordinates: with an area
// 240 wide at x = 0, column 4 gives 106 + 16 = 122.
void Workspace::openEntryBox(int cellX, int cellY) {
    int flags = 0;
    m_app->Session().GetCellFlags(cellX, cellY, &flags);
    if (flags & 1) return;
    m_app->Session().ClearHint();
    const int w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
    m_entryBox.Open(cellX, cellY, m_area.left + cellX * w / 9 + w / 15, m_area.top + cellY * h / 9 + h / 15);
    m_entryBoxOpen = true;
}

// Takes the box's answer to an input, nonzero while it stays open. Returns 1 when the caller still
// has to redraw, and 0 when the solved puzzle has led to the info screen, which SwitchScreen has
// already drawn.
int Workspace::entryBoxFinished(int stays) {
    if (stays) return 1;
    m_entryBoxOpen = false;
    if (IsSolved()) {
        SwitchScreen(kStateInfo);
        return 0;
    }
    return 1;
}

void Workspace::runMenuCommand(int command) {
    GameSession& session = m_app->Session();
    switch (command) {
    case MainMenuScreen::kGo: {
        const int entry = m_menu.SelectedEntry();
        if (entry == 0) {
            // Without a game in progress this entry does nothing and the menu stays.
            if (session.inProgress) SwitchScreen(kStateGame);
        } else if (entry >= 1 && entry <= 4) {
            // Entries 1 to 4 pass 0 to 3 to NewGame. The old game and the grid's selection are
            // cleared first, and the new game is saved before the flip starts.
            session.Clear();
            m_grid.ResetSelection();
            session.NewGame(entry - 1);
            m_app->SaveState();
            SwitchScreen(kStateGame);
        } else if (entry == 5) {
            session.Clear();
            m_grid.ResetSelection();
            SwitchScreen(kStateOwn);
        } else {
            m_app->NextWallpaper(true);
            m_app->RedrawAll();
        }
        break;
    }
    case MainMenuScreen::kAbout: SwitchScreen(kStateAbout); break;
    case MainMenuScreen::kExit: m_app->Quit(); break;
    default: break;
    }
}

// Each named command acts on the session and then falls through to the game screen. Any other
// value, as from a release that hit no button, redraws the options and stays there.
void Workspace::runOptionsCommand(int command) {
    GameSession& session = m_app->Session();
    switch (command) {
    case OptionsScreen::kSave: session.SaveSlot(); break;
    case OptionsScreen::kRestore: session.RestoreSlot(); break;
    case OptionsScreen::kHint: session.HintStep(); break;
    case OptionsScreen::kSolve: session.Solve(); break;
    case OptionsScreen::kRestart: session.Restart(); break;
    default: Redraw(); return;
    }
    SwitchScreen(kStateGame);
}

// Stylus down and move reach the same screens; a moving entry box also needs the background it uncovers.
void Workspace::routeStylus(int x, int y, int (GameScreen::*input)(int, int)) {
    // Screens take area coordinates, while the entry box gets x and y unshifted because it was
    // placed in display coordinates.
    const int ax = x - m_area.left, ay = y - m_area.top;
    switch (m_state) {
    case kStateMenu:
        // The menu is redrawn only when it reports a change; the other screens are redrawn after
        // each event.
        if ((m_menu.*input)(ax, ay)) Redraw();
        break;
    case kStateGame:
    case kStateOwn:
        if (m_entryBoxOpen) {
            (m_entryBox.*input)(x, y);
            if (input == &GameScreen::OnStylusMove) m_app->DrawInfoBar();
        } else {
            (m_grid.*input)(ax, ay);
        }
        Redraw();
        break;
    case kStateOptions: (m_options.*input)(ax, ay); Redraw(); break;
    case kStateAbout: (m_about.*input)(ax, ay); Redraw(); break;
    default: break;
    }
}

int Workspace::OnStylusDown(int x, int y) {
    routeStylus(x, y, &GameScreen::OnStylusDown);
    return 0;
}

int Workspace::OnStylusMove(int x, int y) {
    routeStylus(x, y, &GameScreen::OnStylusMove);
    return 0;
}

int Workspace::OnStylusUp(int x, int y) {
    const int ax = x - m_area.left, ay = y - m_area.top;
    switch (m_state) {
    case kStateMenu: {
        const int command = m_menu.OnStylusUp(ax, ay);
        // The menu is drawn once more after the release, before the command may replace it with
        // another screen.
        Redraw();
        runMenuCommand(command);
        break;
    }
    case kStateGame:
    case kStateOwn:
        if (m_entryBoxOpen) {
            // The box may close or solve the puzzle here, so the redraw depends on
            // entryBoxFinished: after a switch of screen there is nothing left to draw.
            if (entryBoxFinished(m_entryBox.OnStylusUp(x, y))) m_app->RedrawAll();
        } else if (m_grid.OnStylusUp(ax, ay)) {
            openEntryBox(m_grid.SelectedX(), m_grid.SelectedY());
            Redraw();
        }
        break;
    case kStateOptions: runOptionsCommand(m_options.OnStylusUp(ax, ay)); break;
    case kStateAbout:
        if (m_about.OnStylusUp(ax, ay)) SwitchScreen(kStateMenu);
        else Redraw();
        break;
    default: break;
    }
    return 0;
}

// Keys reach the menu, the grid or its entry box, and the info screen, which returns to the game
// when it accepts one. Options and about ignore them.
int Workspace::OnKeyDown(int key, const KeyMap& keys) {
    switch (m_state) {
    case kStateMenu:
        if (m_menu.OnKeyDown(key, keys)) Redraw();
        break;
    case kStateGame:
    case kStateOwn:
        if (m_entryBoxOpen) {
            if (entryBoxFinished(m_entryBox.OnKeyDown(key, keys))) m_app->RedrawAll();
        } else {
            // A nonzero answer from the grid opens the box on the selected cell; the redraw
            // follows either way, since the selection may have moved.
            if (m_grid.OnKeyDown(key, keys)) openEntryBox(m_grid.SelectedX(), m_grid.SelectedY());
            Redraw();
        }
        break;
    case kStateInfo:
        if (m_info.OnKeyDown(key, keys)) SwitchScreen(kStateGame);
        break;
    default: break;
    }
    return 0;
}

int Workspace::OnKeyUp(int key, const KeyMap& keys) {
    switch (m_state) {
    case kStateMenu: {
        const int command = m_menu.OnKeyUp(key, keys);
        Redraw();
        // The menu's commands start on key release, and 0 means that the key gave none.
        if (command) runMenuCommand(command);
        break;
    }
    case kStateGame:
    case kStateOwn:
        if (m_entryBoxOpen) m_entryBox.OnKeyUp(key, keys);
        else m_grid.OnKeyUp(key, keys);
        break;
    default: break;
    }
    return 0;
}
