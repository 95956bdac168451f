// Nonagrid's application on the game kit: it owns the session, the skin, the saved-state file, the workspace with
// its screens, the toolbar and the message box, and turns the kit's callbacks into their work.
#pragma once

#include "nonagrid/GameSession.h"
#include "nonagrid/SavedState.h"
#include "nonagrid/SkinIni.h"
#include "nonagrid/Workspace.h"
#include "plat/edge/Application.h"
#include "plat/edge/BitmapFont.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

constexpr int kPlayTimerId = 1;
constexpr UINT kPlayTimerPeriodMs = 1000;
// While a game is played its state is written this often, so a crash loses at most this much play.
constexpr DWORD kAutosavePeriodMs = 30'000;
constexpr int kGameWidth = 240, kGameHeight = 320;
constexpr plat::edge::Color kColorKey = 0xFF00FF;
constexpr plat::edge::Color kWhite = 0xFFFFFF;

// The toolbar's commands: icon i of layout l reports i + 10 x l + 1.
enum ToolbarCommand {
    kCmdHome = 1, kCmdInfo = 2, kCmdOptions = 3, kCmdChangeBar = 4,
    kCmdSave = 11, kCmdRestore = 12, kCmdHint = 13, kCmdUndo = 14, kCmdChangeBarBack = 15,
    kCmdBack = 21,
    kCmdOwnHome = 31, kCmdValidate = 32,
};

class GameApp : public plat::edge::Application {
public:
    GameApp();
    ~GameApp() override;

    int OnFrameworkConfig(plat::edge::FrameworkConfig& config) override;
    int OnDisplayConfig(plat::edge::DisplayConfig& config) override;
    int OnInit() override;
    int OnSuspend() override { return 0; }
    int OnResume() override { return 0; }
    int OnDisplayReady(plat::edge::Display& display) override;
    void OnExit() override;
    void OnKeyDown(int key, const KeyMap& keys) override;
    void OnKeyUp(int key, const KeyMap& keys) override;
    void OnStylusUp(int x, int y) override;
    void OnStylusDown(int x, int y) override;
    void OnStylusMove(int x, int y) override;
    void OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnRedraw() override;

    // What the screens draw with.
    void DrawButton(Surface& target, int x, int y, int width, std::string_view caption, bool pressed);
    void DrawSwitch(Surface& target, int x, int y, bool on);
    void DrawText(Surface& target, int x, int y, std::string_view text, plat::edge::Align align,
                  plat::edge::Color color, int wrapWidth = 0);
    int SwitchHalfWidth() const { return m_switchHalfWidth; }
    int SwitchHeight() const { return m_switchHeight; }
    int FontHeight() const { return m_font.LineHeight(); }

    void DrawInfoBar();
    // The strip of the display the info bar with the play clock takes.
    RECT ClockBarRect() const;
    void GetInfoBarText(std::string& left, std::string& right);
    void NextWallpaper(bool advance);
    void SlideInfoBar(bool show);
    void SlideToolbar(int layout, bool animate);
    void ShowMessage(const std::string& text);
    // Writes the saved state now, through the temporary file: a crash or a kill after it loses nothing before it.
    void SaveState();
    void Flip(const RECT* rect = nullptr);
    // A pencil mark at that place of the display is drawn at the screen's own pixels rather than in the frame:
    // the frame is shown shrunk (a turned screen), the board shows still and nothing lies over the mark.
    bool MarkShownSharp(const RECT& place) const;
    // The background, then the workspace, then a shown message box over both.
    void RedrawAll();

    GameSession& Session() { return *m_session; }
    SkinIni& Ini() { return *m_ini; }
    SkinImages& Images() { return *m_images; }
    plat::edge::Display& GetDisplay() { return *m_display; }
    Surface& BackBuffer();
    const Surface& Wallpaper() const { return *m_wallpaper; }
    Workspace& GetWorkspace() { return *m_workspace; }
    ToolbarScreen& Toolbar() { return *m_toolbar; }
    MessageBoxScreen& MessageBox() { return *m_messageBox; }
    bool BarsShown() const { return m_barsShown; }
    int WallpaperIndex() const { return m_wallpaperIndex; }
    const std::string& OwnGameMessage() const { return m_ownGameMessage; }

private:
    int loadSurfaces();
    int LoadLayout();
    void runToolbarCommand(int command);
    // While the message box is shown it takes every input; the screen is drawn again after each, with the box
    // while it stays.
    template <class Input>
    bool toMessageBox(Input input) {
        if (!m_messageBox->IsShown()) return false;
        input(*m_messageBox);
        RedrawAll();
        return true;
    }
    void drawBars(Surface& target);
    void drawClockTexts(Surface& target, int top);
    void redrawClockBar();
    bool displaySupported() const;
    void tellUnsupportedDisplay();
    // After input: a game that has just been finished is written at once, with its best time.
    void saveWhenFinished();
    void saveWhilePlaying();
    // The play timer ticks only while the play clock runs and shows, so an idle game sleeps; called after every
    // input.
    void followPlayClock();
    class WaitCursor;
    class AfterInput;

    std::unique_ptr<GameSession> m_session;
    std::unique_ptr<SkinIni> m_ini;
    std::unique_ptr<SkinImages> m_images;
    std::unique_ptr<StateFile> m_stateFile;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<ToolbarScreen> m_toolbar;
    std::unique_ptr<MessageBoxScreen> m_messageBox;
    plat::edge::Display* m_display = nullptr;
    bool m_ready = false;  // start-up has finished: the screens can draw

    std::unique_ptr<Surface> m_wallpaper, m_infoBar, m_buttons;
    std::unique_ptr<AlphaSurface> m_switch, m_fontSheet;
    plat::edge::BitmapFont m_font;
    int m_infoBarOpacity = 0;
    bool m_barsShown = false;
    int m_infoSlide = 0;     // how far the info bar is pushed up out of sight while it slides
    int m_toolbarSlide = 0;  // how far the toolbar is pushed down
    RECT m_slices[3]{}, m_pressedSlices[3]{};
    int m_switchHalfWidth = 0, m_switchHeight = 0;
    int m_wallpaperIndex = 0;
    bool m_boardFinished = false;  // the board was solved when input last ended
    bool m_playTimerSet = false;
    DWORD m_lastSaveTick = 0;
    std::optional<SavedGame> m_savedGame;  // what the file holds apart from the play time, once written this run
    std::string m_ownGameInfo, m_ownGameMessage, m_timeLabel, m_bestTimeLabel;
};

std::unique_ptr<GameApp> CreateGameApp();
