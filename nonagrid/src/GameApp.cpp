// Nonagrid's application: start-up and shutdown, the background with the info bar and toolbar, the bars' slides,
// the drawing helpers the screens share, and where input goes.
#include "nonagrid/GameApp.h"

#include "plat/Gui.h"
#include "plat/Icons.h"
#include "plat/Module.h"
#include "plat/Shell.h"
#include "plat/Text.h"
#include "plat/Files.h"
#include "plat/Threads.h"
#include "plat/Tick.h"

#include <cstdio>

using plat::edge::Align;

namespace {

constexpr int kFrameRate = 30;
constexpr int kIconResource = 101;
// Pixels the bars move from one frame to the next. Both slide loops count up to and including the
// toolbar's height, so a toolbar 20 pixels high takes 11 frames, at 0, 2 and so on to 20.
constexpr int kSlideStep = 2;
constexpr LPCWSTR kUnsupportedDisplay = u"Not supported display resolution!";
// Three short lines: the box holds no more above its button.
constexpr const char* kDamagedStateMessage = "The saved game\nwas damaged.\nStart a new one.";

// One byte becomes one UTF-16 unit; nothing is decoded as UTF-8. The loop reads unsigned chars
// because a signed one would be sign-extended: byte 0xE9 must become 0x00E9, not 0xFFE9.
std::u16string widen(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) out.push_back(char16_t(c));
    return out;
}

// Start-up stops: the reason goes to standard error, for whoever started the program.
int stopStartUp(const std::string& why) {
    std::fprintf(stderr, "nonagrid: cannot start: %s\n", why.c_str());
    return 1;
}

// The trailing backslash stays, so a file name can be appended directly: \Games\a.exe gives
// \Games\. A path without a backslash gives an empty string.
std::string folderOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    return plat::toUtf8(slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1));
}

// The error number comes in as an argument because the attribute query here can replace the
// thread's last error. A folder standing in the file's place is told in words, which the bare
// number would not do.
std::string whyNotOpened(const std::u16string& path, DWORD error) {
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.c_str()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a folder";
    return "error " + std::to_string(error);
}

std::string minutesAndSeconds(const std::string& label, unsigned seconds) {
    // LoadLayout() cuts the time labels to 63 characters, so label, space, five characters of time
    // and the terminator take at most 70 bytes.
    char text[96];
    // Whole hours drop out of the minutes: 3725 seconds are 62 minutes and 5 seconds, and show as
    // 02:05.
    std::snprintf(text, sizeof text, "%s %02u:%02u", label.c_str(), (seconds / 60) % 60, seconds % 60);
    return text;
}

}  // namespace

GameApp::GameApp() = default;
GameApp::~GameApp() = default;

std::unique_ptr<GameApp> CreateGameApp() { return std::make_unique<GameApp>(); }

// One game a device (both would write the same saved state); a tap or a key is all the input the screens read;
// the game draws and flips its frames itself, from its callbacks, so it asks the kit for no frames and sleeps
// until input or its play timer comes.
int GameApp::OnFrameworkConfig(plat::edge::FrameworkConfig& config) {
    config.maxFrameRate = kFrameRate;
    config.frames = false;
    config.singleInstance = true;
    config.pauseWhenInactive = true;
    config.captureStylus = true;
    config.stylusMoves = true;
    config.keyUps = true;
    config.quitOnClose = true;
    config.stylusHover = false;
    config.quitOnEscape = false;
    config.flipOnPaint = false;
    config.catchUpFrames = false;
    return 0;
}

int GameApp::OnDisplayConfig(plat::edge::DisplayConfig& config) {
    config.title = u"Corvel Nonagrid";
    config.icon = kIconResource;
    config.width = kGameWidth;
    config.height = kGameHeight;
    config.fullScreen = true;
    config.enlarge = true;
    return 0;
}

// The wait cursor over a start-up stage; the cursor before it comes back when the stage ends, by success or
// by any failure.
class GameApp::WaitCursor {
public:
    // SetCursor() returns the cursor it replaces, which is what restore() puts back.
    WaitCursor() : m_previous(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // May be called early and runs again from the destructor. m_shown lets only the first call
    // act, so a cursor set in between is not overwritten.
    void restore() {
        if (m_shown) SetCursor(m_previous);
        m_shown = false;
    }

private:
    HCURSOR m_previous;
    bool m_shown = true;
};

// Creates the parts and opens the files, all without a display; surfaces, layout and the saved
// game wait for OnDisplayReady(). The INI has to be loaded before the image pack, which is opened
// with it. Each failure ends start-up with a non-zero result and its reason.
int GameApp::OnInit() {
    WaitCursor wait;
    m_session = std::make_unique<GameSession>();
    m_session->Restart();
    m_ini = std::make_unique<SkinIni>();
    m_images = std::make_unique<SkinImages>();
    m_stateFile = std::make_unique<StateFile>();
    m_workspace = std::make_unique<Workspace>();
    m_toolbar = std::make_unique<ToolbarScreen>();
    WCHAR module[MAX_PATH] = {};
    // The returned length bounds the string, so it does not depend on a terminator, and a failed
    // call, which returns 0, gives an empty path.
    const std::u16string modulePath(module, GetModuleFileName(nullptr, module, MAX_PATH));
    if (!m_ini->LoadFromResource(kSkinIniId, kSkinIniType)) return stopStartUp("the program has no skin INI resource");
    if (m_images->Open(*m_ini) != 0)
        return stopStartUp("the image pack " + folderOf(modulePath) + plat::toUtf8(kImagePackName) +
                           " is missing or is not an image pack");
    m_messageBox = std::make_unique<MessageBoxScreen>();
    if (m_messageBox->Init(this) != 0) return stopStartUp("the message box cannot be set up");
    const std::u16string statePath = StatePathFor(modulePath);
    if (!m_stateFile->Open(statePath)) {
        // GetLastError() is evaluated before whyNotOpened() runs, so its own file query cannot
        // disturb the number reported.
        const std::string why = whyNotOpened(statePath, GetLastError());
        return stopStartUp("the saved game " + plat::toUtf8(statePath) + " cannot be opened for reading and writing: " +
                           why);
    }
    wait.restore();
    return 0;
}

int GameApp::OnDisplayReady(plat::edge::Display& display) {
    m_display = &display;
    WaitCursor wait;
    // Read before anything else here: loadSurfaces() picks the wallpaper by the index this fills
    // in. It also comes before the display can be refused, so an OnExit() after that writes back
    // the game just read and not the blank board from OnInit().
    const SavedStateRead read = ReadSavedState(*m_stateFile, *m_session, m_wallpaperIndex);
    if (!displaySupported()) {
        tellUnsupportedDisplay();
        const std::string size = std::to_string(display.Width()) + "x" + std::to_string(display.Height());
        return stopStartUp("the screen is " + size + "; the game needs 240x320 or a whole multiple of it, such as "
                           "480x640");
    }
    // The order matters, and the first failure skips the rest: LoadLayout() measures the button
    // and switch pictures that loadSurfaces() has loaded, and the two screens are set up last. An
    // empty LastFailure() means that the trouble was not a picture.
    if (loadSurfaces() != 0 || LoadLayout() != 0 || m_workspace->Init(this) != 0 || m_toolbar->Init(this) != 0) {
        const std::string& picture = m_images->LastFailure();
        return stopStartUp(picture.empty() ? std::string("the screens cannot be set up")
                                           : "the image pack has no usable picture for " + picture);
    }
    wait.restore();
    // Taken from the board just read, so that a game saved as finished does not count as newly
    // finished at the first input and get written again.
    m_boardFinished = IsSolved();
    m_lastSaveTick = GetTickCount();
    // Must be set before the calls below: until then followPlayClock() starts no timer and Flip()
    // hands over no sharp marks.
    m_ready = true;
    followPlayClock();
    RedrawAll();
    if (read == SavedStateRead::Damaged) ShowMessage(kDamagedStateMessage);
    return 0;
}

// The message shows on the device's own screen, not over the game's bare full-screen window: the title bar comes
// back, and an empty soft-key bar lets the box put its OK on the soft keys.
void GameApp::tellUnsupportedDisplay() {
    SHFullScreen(Window(), SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = Window();
    bar.dwFlags = SHCMBF_EMPTYBAR;
    SHCreateMenuBar(&bar);
    ::MessageBox(Window(), kUnsupportedDisplay, u"Error", MB_OK);
    if (bar.hwndMB) DestroyWindow(bar.hwndMB);
}

int GameApp::loadSurfaces() {
    NextWallpaper(false);
    // NextWallpaper() returns no result. On this first call a picture that failed to load shows
    // only as a wallpaper that is still null.
    if (!m_wallpaper) return 1;
    if (m_images->LoadSurface(m_buttons, "BUTTONS", "img") != 0) return 1;
    if (m_images->LoadAlphaSurface(m_switch, "SWITCH", "img") != 0) return 1;
    if (m_images->LoadAlphaSurface(m_fontSheet, "GENERAL", "font") != 0) return 1;
    if (!m_font.Load(*m_fontSheet, 32, 256)) return 1;
    if (m_images->LoadSurface(m_infoBar, "INFOBAR", "infobar_img") != 0) return 1;
    m_infoBar->SetColorKey(kColorKey);
    return 0;
}

int GameApp::LoadLayout() {
    m_infoBarOpacity = m_ini->GetInt("INFOBAR", "opacity");
    const char* keys[] = {"left", "center", "right"};
    const int pressedOffset = m_ini->GetInt("BUTTONS", "pressed_offset");
    // The three button pieces lie side by side in one sheet, and their pressed forms lie a fixed
    // distance further right. With an offset of 40, a piece at 10 to 14 has its pressed form at 50
    // to 54.
    for (int i = 0; i < 3; ++i) {
        int from = 0, to = 0;
        m_ini->GetInts("BUTTONS", keys[i], &from, &to);
        m_slices[i] = RECT{from, 0, to, m_buttons->Height()};
        m_pressedSlices[i] = RECT{from + pressedOffset, 0, to + pressedOffset, m_buttons->Height()};
    }
    m_switchHalfWidth = m_switch->Width() / 2;
    m_switchHeight = m_switch->Height();
    m_ownGameInfo = m_ini->GetString("OWN_GAME", "infobar_txt").substr(0, 63);
    m_ownGameMessage = m_ini->GetString("OWN_GAME", "mb_txt").substr(0, 63);
    m_timeLabel = m_ini->GetString("INFO", "txt2").substr(0, 63);
    m_bestTimeLabel = m_ini->GetString("INFO", "txt3").substr(0, 63);
    return 0;
}

// Pointers are tested because start-up may have stopped before they were filled. Clearing m_ready
// first makes OnWindowMessage() and OnRedraw() ignore whatever still arrives. The save needs both
// the session and an open state file, so it comes before either goes.
void GameApp::OnExit() {
    if (m_playTimerSet) KillTimer(Window(), kPlayTimerId);
    m_playTimerSet = false;
    m_ready = false;
    if (m_stateFile && m_session) SaveState();
    if (m_stateFile) m_stateFile->Close();
    if (m_workspace) m_workspace->Release();
    if (m_toolbar) m_toolbar->Release();
    m_buttons.reset();
    m_switch.reset();
    m_fontSheet.reset();
    if (m_ini) m_ini->Release();
    if (m_images) m_images->Close();
    m_session.reset();
    m_display = nullptr;
}

Surface& GameApp::BackBuffer() { return m_display->BackBuffer(); }

void GameApp::Flip(const RECT* rect) {
    m_display->SetSharpPieces(m_ready ? m_workspace->Grid().SharpMarks() : std::vector<plat::edge::SharpPiece>());
    m_display->Flip(rect);
}

// A mark qualifies only while the board shows on a display that is shown smaller and no open box
// covers part of its place. IntersectRect() needs a real overlap: a box that begins at x = 10 does
// not cover a mark that ends there.
bool GameApp::MarkShownSharp(const RECT& place) const {
    if (!m_display || !m_display->ShownSmaller() || !m_workspace->BoardShown()) return false;
    RECT covered{};
    if (m_messageBox->IsShown() && IntersectRect(&covered, &place, &m_messageBox->Rect())) return false;
    if (!m_workspace->EntryBoxOpen()) return true;
    const RECT box = m_workspace->EntryBox().BoxRect();
    return !IntersectRect(&covered, &place, &box);
}

// With advance the index steps on and wraps after the last picture; without it the index is kept,
// and one out of range becomes 0. The INI keys count from 1, so index 0 loads background1_img.
void GameApp::NextWallpaper(bool advance) {
    if (advance) m_wallpaperIndex = (m_wallpaperIndex + 1) % kWallpaperCount;
    else if (m_wallpaperIndex < 0 || m_wallpaperIndex >= kWallpaperCount) m_wallpaperIndex = 0;
    char key[32];
    std::snprintf(key, sizeof key, "background%d_img", m_wallpaperIndex + 1);
    // Loaded and scaled aside, then moved in whole: if loading fails, the wallpaper in use stays
    // and drawing goes on with it.
    std::unique_ptr<Surface> loaded;
    if (m_images->LoadSurface(loaded, "GENERAL", key) != 0) return;
    loaded->Scale(m_display->Width(), m_display->Height());
    m_wallpaper = std::move(loaded);
}

void GameApp::GetInfoBarText(std::string& left, std::string& right) {
    if (m_workspace->State() == kStateOwn) {
        left = m_ownGameInfo;
        right.clear();
        return;
    }
    // Milliseconds are cut to whole seconds, so 59,999 shows as 00:59. A best time under one
    // second, 0 included, leaves the left text blank.
    const unsigned elapsed = m_session->GetElapsed() / 1000, best = m_session->BestTime() / 1000;
    left = best == 0 ? std::string() : minutesAndSeconds(m_bestTimeLabel, best);
    right = minutesAndSeconds(m_timeLabel, elapsed);
}

// The slides push the bars off opposite edges. With a display 320 high, a toolbar of 20 and both
// slides at 6, the info bar starts at -6 and the toolbar at 306 instead of 300.
void GameApp::drawBars(Surface& target) {
    const int infoTop = -m_infoSlide;
    target.Blit(0, infoTop, *m_infoBar, nullptr, m_infoBarOpacity);
    drawClockTexts(target, infoTop);
    m_toolbar->SetTop(m_display->Height() - m_toolbar->Height() + m_toolbarSlide);
    m_toolbar->Draw(target);
}

RECT GameApp::ClockBarRect() const {
    return RECT{0, 0, kGameWidth, m_infoBar ? m_infoBar->Height() : 0};
}

// A tick changes the clock's text alone: its bar is drawn again over the wallpaper and only that strip is flipped.
// Whatever may lie over the bar (the entry box dragged up, a sliding bar) takes the whole redraw.
void GameApp::redrawClockBar() {
    const RECT bar = ClockBarRect();
    RECT over{};
    const RECT box = m_workspace->EntryBox().BoxRect();
    const RECT& area = m_workspace->Area();
    if (!m_barsShown || m_infoSlide != 0 || IntersectRect(&over, &bar, &area) ||
        (m_workspace->EntryBoxOpen() && IntersectRect(&over, &bar, &box))) {
        RedrawAll();
        return;
    }
    Surface& target = BackBuffer();
    // The wallpaper strip goes down first to wipe the old digits. The bar is drawn with an opacity
    // and a colour key, so without this the previous text could show through and the blend would
    // build up tick by tick.
    target.Blit(0, 0, *m_wallpaper, &bar);
    target.Blit(0, 0, *m_infoBar, nullptr, m_infoBarOpacity);
    drawClockTexts(target, 0);
    Flip(&bar);
}

void GameApp::drawClockTexts(Surface& target, int top) {
    std::string left, right;
    GetInfoBarText(left, right);
    DrawText(target, 6, top + 2, left, Align::Left, kWhite, kGameWidth);
    DrawText(target, 172, top + 2, right, Align::Left, kWhite, kGameWidth);
}

// Paints the wallpaper over the entire back buffer, so whatever was there is gone: callers draw
// the workspace again afterwards. It does not flip.
void GameApp::DrawInfoBar() {
    Surface& target = BackBuffer();
    target.Blit(0, 0, *m_wallpaper);
    if (m_barsShown) drawBars(target);
}

void GameApp::RedrawAll() {
    DrawInfoBar();
    // With the box up, the frame is built from the bottom upwards and flipped once, so the box
    // ends on top and is never seen half covered.
    if (m_messageBox->IsShown()) {
        m_workspace->Draw();
        m_messageBox->Draw(BackBuffer());
        Flip();
        return;
    }
    Flip();
    m_workspace->Redraw();
}

void GameApp::SlideInfoBar(bool show) {
    if (show == m_barsShown) return;
    const int height = m_toolbar->Height();
    // DrawInfoBar() leaves the bars out while this is false, so it has to be true during the slide
    // in both directions. The requested value is stored after the loop, once the offsets are back
    // at 0.
    m_barsShown = true;
    for (int step = 0; step <= height; step += kSlideStep) {
        m_infoSlide = m_toolbarSlide = show ? height - step : step;
        DrawInfoBar();
        m_workspace->Draw();
        Flip();
        Sleep(show ? 2 : 1);
    }
    m_infoSlide = m_toolbarSlide = 0;
    m_barsShown = show;
}

// An unknown layout is ignored. With the bars hidden or no animation wanted, only the layout
// changes and drawing is left to the caller.
void GameApp::SlideToolbar(int layout, bool animate) {
    if (layout < 0 || layout >= ToolbarScreen::kLayouts) return;
    if (!m_barsShown || !animate) {
        m_toolbar->SetLayout(layout);
        return;
    }
    const int height = m_toolbar->Height();
    auto frame = [&](int down) {
        m_toolbarSlide = down;
        DrawInfoBar();
        m_workspace->Draw();
        Flip();
        Sleep(1);
    };
    for (int down = 0; down <= height; down += kSlideStep) frame(down);
    // The layout changes while the bar is pushed down by its full height, so the swap is not seen:
    // the old buttons slide out and the new ones slide in.
    m_toolbar->SetLayout(layout);
    for (int down = height; down >= 0; down -= kSlideStep) frame(down);
    m_toolbarSlide = 0;
}

void GameApp::DrawButton(Surface& target, int x, int y, int width, std::string_view caption, bool pressed) {
    const RECT* slices = pressed ? m_pressedSlices : m_slices;
    const RECT& left = slices[0];
    const RECT& centre = slices[1];
    const RECT& right = slices[2];
    target.Blit(x, y, *m_buttons, &left);
    const int centreWidth = centre.right - centre.left;
    if (centreWidth > 0) {
        // Tile k starts k centre widths from x, which counts on a left piece as wide as a centre
        // one. For a width of 60 and pieces of 8, there are 52 / 8 = 6 tiles, starting at 8 to 48
        // and reaching 56. The right piece then covers 52 to 60, so it must be drawn after them.
        const int tiles = (width + left.left - left.right) / centreWidth;
        for (int k = 1; k <= tiles; ++k) target.Blit(x + k * centreWidth, y, *m_buttons, &centre);
    }
    target.Blit(x + width + right.left - right.right, y, *m_buttons, &right);
    const int sliceHeight = left.bottom - left.top;
    DrawText(target, x + width / 2, y + sliceHeight / 2 - m_font.LineHeight() / 2, caption, Align::Center, kWhite);
}

// The sheet holds the "on" picture in its left half and "off" in its right. An odd width loses its
// last column: at 41 the half is 20, and "off" is taken from 20 to 40.
void GameApp::DrawSwitch(Surface& target, int x, int y, bool on) {
    const RECT half{on ? 0 : m_switchHalfWidth, 0, on ? m_switchHalfWidth : 2 * m_switchHalfWidth, m_switchHeight};
    target.Blit(x, y, *m_switch, &half);
}

void GameApp::DrawText(Surface& target, int x, int y, std::string_view text, Align align, plat::edge::Color color,
                       int wrapWidth) {
    m_font.Draw(target, x, y, widen(text), align, color, wrapWidth);
}

void GameApp::ShowMessage(const std::string& text) {
    m_messageBox->SetText(text);
    RedrawAll();
}

void GameApp::runToolbarCommand(int command) {
    GameSession& session = *m_session;
    switch (command) {
    case kCmdHome: m_workspace->SwitchScreen(kStateMenu); break;
    case kCmdInfo: m_workspace->SwitchScreen(kStateInfo); break;
    case kCmdOptions: m_workspace->SwitchScreen(kStateOptions); break;
    case kCmdChangeBar: SlideToolbar(1, true); break;
    case kCmdSave: session.SaveSlot(); break;
    case kCmdRestore: session.RestoreSlot(); break;
    // A full hint takes three presses: the first looks for a cell and highlights its row, column
    // or box, the second the cell itself, and the third enters the digit. Each press on an
    // unfinished board adds 3 seconds times level + 1 to the clock, so at level 2 the three cost
    // 27 seconds.
    case kCmdHint: session.HintStep(); break;
    case kCmdUndo: session.Undo(); break;
    case kCmdChangeBarBack: SlideToolbar(0, true); break;
    case kCmdBack: m_workspace->SwitchScreen(kStateGame); break;
    case kCmdOwnHome: m_workspace->SwitchScreen(kStateMenu); break;
    case kCmdValidate:
        // Refused are puzzles that the solver cannot solve or can solve in a second way; the
        // player then stays on this screen with a message. An accepted puzzle has its digits fixed
        // as givens and is written before the game screen opens.
        if (session.ValidateOwnPuzzle()) {
            SaveState();
            m_workspace->SwitchScreen(kStateGame);
        } else {
            ShowMessage(m_ownGameMessage);
        }
        break;
    // A command not listed changes nothing, so it also skips the redraw below.
    default: return;
    }
    RedrawAll();
}

// Whatever an input handler did, however it returns, the play timer follows the play clock afterwards.
class GameApp::AfterInput {
public:
    explicit AfterInput(GameApp& app) : m_app(app) {}
    ~AfterInput() { m_app.followPlayClock(); }
    AfterInput(const AfterInput&) = delete;
    AfterInput& operator=(const AfterInput&) = delete;

private:
    GameApp& m_app;
};

void GameApp::followPlayClock() {
    // The clock shows in the info bar; the session's clock also runs at the menu of a fresh start, unseen.
    const bool wanted = m_ready && m_barsShown && m_session->TimerRunning();
    // Acts only on a change. Calling SetTimer() again for a running timer restarts its period, so
    // quick input could keep putting off the next tick.
    if (wanted == m_playTimerSet) return;
    if (wanted) SetTimer(Window(), kPlayTimerId, kPlayTimerPeriodMs, nullptr);
    else KillTimer(Window(), kPlayTimerId);
    m_playTimerSet = wanted;
}

void GameApp::OnKeyDown(int key, const KeyMap& keys) {
    const AfterInput after(*this);
    // When the message box takes the input, the handler ends here and neither the workspace nor
    // the toolbar sees it. The guard above still runs on this early return.
    if (toMessageBox([&](MessageBoxScreen& box) { box.OnKeyDown(key, keys); })) return;
    m_workspace->OnKeyDown(key, keys);
    saveWhenFinished();
}

void GameApp::OnKeyUp(int key, const KeyMap& keys) {
    const AfterInput after(*this);
    if (toMessageBox([&](MessageBoxScreen& box) { box.OnKeyUp(key, keys); })) return;
    m_workspace->OnKeyUp(key, keys);
}

void GameApp::OnStylusDown(int x, int y) {
    const AfterInput after(*this);
    if (toMessageBox([&](MessageBoxScreen& box) { box.OnStylusDown(x, y); })) return;
    m_workspace->OnStylusDown(x, y);
    if (m_barsShown && m_toolbar->OnStylusDown(x, y)) RedrawAll();
}

void GameApp::OnStylusMove(int x, int y) {
    const AfterInput after(*this);
    if (toMessageBox([&](MessageBoxScreen& box) { box.OnStylusMove(x, y); })) return;
    m_workspace->OnStylusMove(x, y);
    if (m_barsShown && m_toolbar->OnStylusMove(x, y)) RedrawAll();
}

void GameApp::OnStylusUp(int x, int y) {
    const AfterInput after(*this);
    if (toMessageBox([&](MessageBoxScreen& box) { box.OnStylusUp(x, y); })) return;
    m_workspace->OnStylusUp(x, y);
    if (m_barsShown) {
        // Command 0 means that there is nothing to run.
        if (const int command = m_toolbar->OnStylusUp(x, y)) runToolbarCommand(command);
    }
    // Checked after the toolbar as well as the workspace, because a hint can enter the last
    // missing digit.
    saveWhenFinished();
}

void GameApp::SaveState() {
    // The comparison copy changes only when the write succeeded, so after a failure
    // saveWhilePlaying() does not take the new state for saved. The tick moves on either way,
    // which spaces the retries by a full period.
    if (WriteSavedState(*m_stateFile, *m_session, m_wallpaperIndex))
        m_savedGame = SavedGameApartFromPlayTime(*m_session, m_wallpaperIndex);
    m_lastSaveTick = GetTickCount();
}

// Saves on the step from unfinished to finished, not on each input at a finished board. A new
// unfinished board clears the flag, so its own finish is saved too.
void GameApp::saveWhenFinished() {
    const bool finished = IsSolved();
    if (finished && !m_boardFinished) SaveState();
    m_boardFinished = finished;
}

// A game left alone is not written again for its clock alone: that would wake the device and write its flash every
// period for a few seconds of play time, which deactivation and exit write anyway.
void GameApp::saveWhilePlaying() {
    // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 512 ms.
    if (!m_session->TimerRunning() || GetTickCount() - m_lastSaveTick < kAutosavePeriodMs) return;
    // Until a first write has succeeded there is nothing to compare with, and the game is saved.
    // When nothing but the play time differs, the tick still moves on, so the comparison is made
    // once a period and not at each timer message.
    if (m_savedGame && *m_savedGame == SavedGameApartFromPlayTime(*m_session, m_wallpaperIndex)) {
        m_lastSaveTick = GetTickCount();
        return;
    }
    SaveState();
}

bool GameApp::displaySupported() const {
    return m_display && m_display->Width() == kGameWidth && m_display->Height() == kGameHeight;
}

// A screen turned while the game runs keeps the game's portrait display, shown within the turned screen by the
// kit: the game plays on.
void GameApp::OnWindowMessage(UINT message, WPARAM wParam, LPARAM) {
    // Before start-up has finished and after exit there is nothing to pause or draw.
    if (!m_ready) return;
    const AfterInput after(*this);
    switch (message) {
    case WM_ACTIVATE:
        // Only the low word tells whether the window is active; the high word carries its
        // minimised state. The clock stops before the save, so the play time written is the one
        // the game continues from.
        if (LOWORD(wParam) == WA_INACTIVE) {
            m_session->StopTimer();
            SaveState();
        } else {
            // Other screens leave the clock stopped. Resuming moves the start by the time away:
            // stopped at tick 10,000 and resumed at 25,000, the start shifts by 15,000 and the
            // elapsed time is unchanged.
            if (m_workspace->State() == kStateGame) m_session->ResumeTimer();
            RedrawAll();
        }
        break;
    case WM_PAINT:
        // The back buffer still holds the last frame, so showing it again is enough.
        Flip();
        break;
    case WM_TIMER:
        if (wParam != kPlayTimerId) break;
        saveWhilePlaying();
        // Saving goes on while the message box is up, but the clock strip waits: redrawClockBar()
        // does not check for that box and could paint over it.
        if (m_session->TimerRunning() && !m_messageBox->IsShown()) redrawClockBar();
        break;
    default: break;
    }
}

void GameApp::OnRedraw() {
    if (m_ready) RedrawAll();
}
