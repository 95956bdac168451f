// The game driven as a player drives it: stylus taps and keys through the kit into the application, its screens
// and the session, on the headless screen, with the saved-state file and the image pack in a device root.
#include "nonagrid/GameApp.h"

#include "plat/Gui.h"
#include "plat/Icons.h"
#include "plat/Module.h"
#include "plat/Resources.h"
#include "plat/Shell.h"
#include "plat/Tick.h"
#include "plat/gfx/IconImage.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <algorithm>
#include <span>
#include <vector>
#include <string>

namespace fs = std::filesystem;
using plat::edge::Host;

namespace {

const fs::path kProgramFolder = "Program Files";  // where the test program lies in the device root

// The screen the process runs on, as the golden pictures are named: "240x320-96".
std::string screenName() {
    const auto mode = plat::gfx::screenMode();
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "-" + std::to_string(mode.dpi);
}

// The game in a fresh device root, started through the kit.
class Game {
public:
    explicit Game(const fs::path& deviceRoot) {
        fs::create_directories(deviceRoot / kProgramFolder);
        // Overwriting lets a second game start in the same device root, as the restart test does;
        // without it the copy would fail on the pack already there. The pack has to be in place
        // before the start, which fails without it.
        fs::copy_file(NONAGRID_PACK, deviceRoot / kProgramFolder / "Gfx.dat", fs::copy_options::overwrite_existing);
        started = host.Start() == 0;
    }
    // The end of a Game's scope acts as the program's exit: the host is finished while the
    // application it runs still exists.
    ~Game() { host.Finish(); }

    // Game pixels to the screen's (a 480x640 screen shows the game enlarged).
    int scale() { return host.GetDisplay().Scale(); }
    // Takes game pixels and scales them, so the same numbers work on every screen size. Both
    // stylus events are queued before the one step that handles them, and the result can be
    // checked as soon as the call returns.
    void tap(int x, int y) {
        plat::injectStylusDown(x * scale(), y * scale());
        plat::injectStylusUp(x * scale(), y * scale());
        host.Step();
    }
    void tap(POINT p) { tap(p.x, p.y); }
    void key(UINT vk) {
        plat::injectKeyDown(vk);
        plat::injectKeyUp(vk);
        host.Step();
    }
    // The screen point in the middle of a board cell.
    POINT cell(int x, int y) {
        const POINT glyph = app.GetWorkspace().Grid().GlyphOrigin(x, y);
        const RECT& area = app.GetWorkspace().Area();
        // A cell is 23 pixels square, so 11 from its top left corner is the middle.
        return POINT{area.left + glyph.x + 11, area.top + glyph.y + 11};
    }
    // A point inside the workspace area (as the screens' skin places count).
    POINT inArea(int x, int y) {
        const RECT& area = app.GetWorkspace().Area();
        return POINT{area.left + x, area.top + y};
    }
    // The icon's place is worked out in the layout the bar has at the time of the call, so the
    // same number can mean different things: icon 3 opens the second layout from layout 0 and is
    // undo in layout 1.
    POINT toolbarIcon(int i) {
        ToolbarScreen& bar = app.Toolbar();
        return POINT{bar.IconX(bar.Layout(), i) + 12, bar.Top() + bar.Height() / 2};
    }
    int digitAt(int x, int y) {
        int flags = 0;
        return app.Session().GetCellFlags(x, y, &flags);
    }
    bool given(int x, int y) {
        int flags = 0;
        app.Session().GetCellFlags(x, y, &flags);
        // Bit 0 of the flags marks a given cell.
        return flags & 1;
    }
    // From the menu: the wheel moved to the level's entry by keys, then Go.
    void newGame(int level) {
        while (app.GetWorkspace().Menu().SelectedEntry() > level + 1) key(VK_UP);
        while (app.GetWorkspace().Menu().SelectedEntry() < level + 1) key(VK_DOWN);
        // Entry 0 of the wheel is Continue, so level 0 is entry 1 and level 4, "Enter Own", is
        // entry 5. The wheel must stand on the entry before this tap on Go.
        tap(inArea(180, 117));
    }
    // The first empty cell in reading order, as column and row. On a full board it is (-1, -1),
    // which must not be used as a cell.
    POINT emptyCell() {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                if (digitAt(x, y) == 0) return POINT{x, y};
        return POINT{-1, -1};
    }
    // Taps the first empty cell, which opens the entry box on it.
    POINT tapEmptyCell() {
        const POINT empty = emptyCell();
        tap(cell(empty.x, empty.y));
        return empty;
    }
    // A new easy game with the entry box open in pencil mode on its first empty cell; that cell.
    POINT pencilOnEmptyCell() {
        newGame(0);
        const POINT empty = tapEmptyCell();
        // The switch to pencil mode is part of the entry box, so the box has to be open before
        // this tap.
        tap(app.GetWorkspace().EntryBox().SwitchPoint());
        return empty;
    }
    POINT givenCell() {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                if (given(x, y)) return POINT{x, y};
        return POINT{-1, -1};
    }

    // What the screen shows now.
    plat::gfx::Surface screen() {
        // The picture is copied while the screen's lock is held, so it is not half drawn, and a
        // test can keep it to compare with a later one.
        std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
        return plat::gfx::screenSurface();
    }
    // The window is uncovered: the system asks for its picture again.
    void repaint() {
        InvalidateRect(host.Window(), nullptr, TRUE);
        // Invalidating only marks the window as needing paint; the paint itself is handled in the
        // step.
        host.Step();
    }
    void deactivateAndReactivate() {
        // Sent messages are handled before the call returns, so no step is needed between or after
        // them.
        SendMessage(host.Window(), WM_ACTIVATE, WA_INACTIVE, 0);
        SendMessage(host.Window(), WM_ACTIVATE, WA_ACTIVE, 0);
    }

    GameApp app;
    Host host{app};
    bool started = false;
};

bool samePixels(const plat::gfx::Surface& a, const plat::gfx::Surface& b) {
    // Sizes are compared first, because the loop reads the rows of both pictures by the width and
    // height of the first.
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width, b.row(y))) return false;
    return true;
}

class NonagridGame : public testing::Test {
protected:
    // The device root belongs to the fixture, so it outlives the games a test starts in it, and a
    // second game finds the files of the first.
    testsupport::TempDeviceRoot root;
    fs::path stateFile() const { return root.device() / kProgramFolder / "Nonagrid.cfg"; }
    // A 32-bit field of the saved-state file as it is on disk now.
    uint32_t savedWord(size_t at) const {
        std::ifstream in(stateFile(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that is absent or of another size reads as 0xFFFFFFFF, so a failed save shows up
        // as a wrong value in the comparison and not as a read past the end of the bytes.
        if (bytes.size() != kStateFileSize) return 0xFFFFFFFF;
        // The lowest byte comes first. The top byte is widened to unsigned before the shift, since
        // a value of 128 or more moved up by 24 does not fit an int.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    }
    // The cell's word in the board of the saved game record.
    uint32_t savedCell(POINT cell) const { return savedWord(kSavedBoardAt + 4 * size_t(cell.y * 9 + cell.x)); }
    // The body of the shrunk-screen test. It is a method of its own because ASSERT and GTEST_SKIP
    // return from the function they stand in: the test that calls it still gets to take the test
    // clock away.
    void marksOnAShrunkScreen();
    // Byte offsets into the saved-state file, which must follow any change to the file's layout.
    // Best times are one word per level, so level 1 is at 440; board words are one per cell, so
    // column 2 of row 0 is at 564.
    static constexpr size_t kSavedInProgressAt = 40, kSavedLevelAt = 60, kSavedPlayTimeAt = 68, kSavedBestTimesAt = 436,
                            kSavedBoardAt = 556;
};

}  // namespace

TEST_F(NonagridGame, StartsOnTheMenuWhereContinueDoesNothingBeforeAGame) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    Workspace& ws = game.app.GetWorkspace();
    EXPECT_EQ(ws.State(), kStateMenu);
    // With no game to continue the wheel starts on "Easy", entry 1, and not on Continue.
    EXPECT_EQ(ws.Menu().SelectedEntry(), 1);
    EXPECT_TRUE(fs::exists(stateFile()));
    game.key(VK_UP);
    EXPECT_EQ(ws.Menu().SelectedEntry(), 0);
    game.key(VK_UP);
    EXPECT_EQ(ws.Menu().SelectedEntry(), 0) << "the wheel stops at its first entry";
    game.tap(game.inArea(180, 117));
    // Go was tapped with Continue selected, but there is no game to go back to, so the menu stays.
    EXPECT_EQ(ws.State(), kStateMenu);
    EXPECT_FALSE(game.app.Session().inProgress);
}

TEST_F(NonagridGame, TheWheelAlwaysSnapsToAnEntryWithinItsEnds) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    MainMenuScreen& menu = game.app.GetWorkspace().Menu();
    struct Drag {
        // The stylus's way in game pixels; upwards is negative and leads to later entries. An
        // entry is 26 high, so 14 is past half and moves one on while 8 falls back, and 40 is
        // about one and a half entries and goes two on, from 2 to 4.
        int dy;
        int entry;  // selected once the wheel has come to rest (from "Easy")
    };
    // One after the other; a pull past either end springs back, and exactly half-way falls back down.
    const Drag drags[] = {{-8, 1}, {-14, 2}, {-40, 4}, {150, 0}, {-150, 6}, {-150, 6}, {12, 6}, {14, 5}, {13, 5}};
    const int k = game.scale();
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.dy);
        const POINT start = game.inArea(80, 117);
        plat::injectStylusDown(start.x * k, start.y * k);
        plat::injectStylusMove(start.x * k, (start.y + d.dy) * k);
        plat::injectStylusUp(start.x * k, (start.y + d.dy) * k);
        // Press, move and release are all waiting when this step runs, and the wheel has to be at
        // rest on an entry when it returns.
        game.host.Step();
        EXPECT_FALSE(menu.WheelMoving());
        EXPECT_EQ(menu.SelectedEntry(), d.entry);
        // An offset that is no multiple of 26 would leave the wheel between two entries.
        EXPECT_EQ(menu.Offset() % 26, 0);
    }
}

TEST_F(NonagridGame, GoStartsANewGameAtEachLevelAndHomeReturnsToTheMenu) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        // From the second round on the wheel starts at Continue, where going home left it, and the
        // helper moves it by keys from there to the wanted level.
        game.newGame(level);
        EXPECT_EQ(game.app.GetWorkspace().State(), kStateGame);
        EXPECT_EQ(game.app.Session().level(), level);
        EXPECT_TRUE(game.app.Session().inProgress);
        EXPECT_TRUE(game.app.BarsShown());
        game.tap(game.toolbarIcon(0));  // home
        EXPECT_EQ(game.app.GetWorkspace().State(), kStateMenu);
        EXPECT_EQ(game.app.GetWorkspace().Menu().SelectedEntry(), 0) << "Continue is selected with a game";
    }
    // The last round left the menu on Continue, so this tap on Go takes up that game and starts no
    // new one.
    game.tap(game.inArea(180, 117));
    EXPECT_EQ(game.app.GetWorkspace().State(), kStateGame) << "Continue returns to the game";
}

TEST_F(NonagridGame, DigitsGoInThroughTheEntryBoxAndTheSameDigitEmptiesTheCell) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    Workspace& ws = game.app.GetWorkspace();
    const POINT given = game.givenCell();
    game.tap(game.cell(given.x, given.y));
    EXPECT_FALSE(ws.EntryBoxOpen()) << "a given cell opens no entry box";
    // The given cell is selected all the same, so the keys can go on from it.
    EXPECT_EQ(ws.Grid().SelectedX(), given.x);

    const POINT empty = game.emptyCell();
    game.tap(game.cell(empty.x, empty.y));
    ASSERT_TRUE(ws.EntryBoxOpen());
    game.tap(ws.EntryBox().NumberPoint(4));
    EXPECT_FALSE(ws.EntryBoxOpen());
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 4);
    game.tap(game.cell(empty.x, empty.y));
    // The 4 that is already in the cell is tapped again, which takes it out.
    game.tap(ws.EntryBox().NumberPoint(4));
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 0);

    // The keys: select opens the box on the selected cell, arrows pick a number, select writes it.
    game.key(VK_RETURN);
    ASSERT_TRUE(ws.EntryBoxOpen());
    game.key(VK_DOWN);  // the first key picks 1
    game.key(VK_RIGHT);
    // The pad is three by three with 1 at the top left, so the keys go 1, 2, and then down a row
    // to 5.
    game.key(VK_DOWN);
    game.key(VK_RETURN);
    EXPECT_FALSE(ws.EntryBoxOpen());
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 5);
}

TEST_F(NonagridGame, PencilModeKeepsTheBoxOpenAndTheExitButtonEndsIt) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    const POINT empty = game.pencilOnEmptyCell();
    Workspace& ws = game.app.GetWorkspace();
    EntryBoxScreen& box = ws.EntryBox();
    EXPECT_TRUE(box.PencilMode());
    game.tap(box.NumberPoint(3));
    game.tap(box.NumberPoint(7));
    game.tap(box.NumberPoint(3));
    EXPECT_TRUE(ws.EntryBoxOpen());
    // Bit d of a mark stands for digit d. The second tap on 3 took it off again, so 7 is left
    // alone, and the cell itself has no digit.
    EXPECT_EQ(game.app.Session().GetMark(empty.y * 9 + empty.x), 1 << 7);
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 0);
    game.tap(box.ExitPoint());
    EXPECT_FALSE(ws.EntryBoxOpen());
    // Pencil mode can only be judged on a box opened afresh, so the same cell is tapped once more.
    game.tap(game.cell(empty.x, empty.y));
    EXPECT_FALSE(box.PencilMode()) << "leaving by the exit button turns pencil mode off";
}

// Marks toggled by keys: after each toggle the keys go on from the number just marked.
TEST_F(NonagridGame, PencilMarksByKeyKeepTheKeypadCursor) {
    // The info bar shows the play time: it stands still here, so that the screens compared differ only in marks.
    plat::TestClock::install(50000);
    Game game(root.device());
    ASSERT_TRUE(game.started);
    const POINT empty = game.pencilOnEmptyCell();
    Workspace& ws = game.app.GetWorkspace();
    EntryBoxScreen& box = ws.EntryBox();
    ASSERT_TRUE(box.PencilMode());
    // Taken with the box open and before the first key, as the picture to come back to once every
    // toggled mark has been taken off.
    const plat::gfx::Surface unmarked = game.screen();
    game.key(VK_DOWN);   // the first key picks 1
    game.key(VK_RIGHT);  // 2
    game.key(VK_RETURN);
    // The cursor stays on 2 after the toggle, so the next key to the right reaches 3. If it were
    // dropped, that key would start again from 1.
    EXPECT_EQ(box.PressedNumber(), 2);
    game.key(VK_RIGHT);  // 3
    game.key(VK_RETURN);
    game.key(VK_DOWN);  // 6
    game.key(VK_RETURN);
    game.key(VK_RETURN);  // 6 again: off
    EXPECT_TRUE(ws.EntryBoxOpen());
    // 2 and 3 are left; 6 was toggled twice. The keys below walk back from 6 by way of 5 to 2,
    // then over 1 and 2 to 3, and take both marks off.
    EXPECT_EQ(game.app.Session().GetMark(empty.y * 9 + empty.x), (1 << 2) | (1 << 3));
    game.key(VK_LEFT);  // 5
    game.key(VK_UP);    // 2
    game.key(VK_RETURN);
    game.key(VK_LEFT);  // 1
    game.key(VK_RIGHT);  // 2
    game.key(VK_RIGHT);  // 3
    game.key(VK_RETURN);
    EXPECT_EQ(game.app.Session().GetMark(empty.y * 9 + empty.x), 0);
    EXPECT_TRUE(samePixels(game.screen(), unmarked)) << "the pad shows the marks as they are, none";
    plat::TestClock::uninstall();
}

TEST_F(NonagridGame, DraggingMovesTheBoxOnlyUntilTheStylusLifts) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    Workspace& ws = game.app.GetWorkspace();
    game.tapEmptyCell();
    EntryBoxScreen& box = ws.EntryBox();
    const POINT home = box.BoxOrigin();
    const int k = game.scale();
    plat::injectStylusDown((home.x + 30) * k, (home.y + 20) * k);
    plat::injectStylusMove((home.x + 30) * k, (home.y + 60) * k);
    // The move is handled on its own, before the stylus lifts, because the box is at the dragged
    // place only in between.
    game.host.Step();
    EXPECT_EQ(box.BoxOrigin().y, home.y + 40);
    plat::injectStylusUp((home.x + 30) * k, (home.y + 60) * k);
    game.host.Step();
    // The box does not stay where it was dropped: lifting the stylus puts it back at its first
    // place, and leaves it open.
    EXPECT_EQ(box.BoxOrigin().y, home.y);
    EXPECT_TRUE(ws.EntryBoxOpen());
}

// On a turned screen that shows the game shrunk, each pencil mark is drawn at the size its ninth of the cell is
// shown at, in that ninth: ink of its own, inside the cell, and apart from the marks beside it, in the order of the
// pad (1 top left, 9 bottom right).
TEST_F(NonagridGame, PencilMarksOnAShrunkScreenKeepToTheirNinthOfTheCell) {
    plat::TestClock::install(50000);  // the clock's text stays as it is between the pictures
    marksOnAShrunkScreen();
    plat::TestClock::uninstall();
}

void NonagridGame::marksOnAShrunkScreen() {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    // The game takes up the new screen size in this step, so the display is asked about its scale
    // only afterwards.
    game.host.Step();
    plat::edge::Display& display = game.host.GetDisplay();
    if (!display.ShownSmaller()) {
        // The screen outlives this test, so it is turned back before the skip as well as at the
        // end.
        plat::turnScreen(plat::gfx::Orientation::Portrait);
        GTEST_SKIP() << "this screen turned shows the game no smaller";
    }
    GameSession& session = game.app.Session();
    const POINT cell = game.emptyCell();
    const int index = cell.y * 9 + cell.x;
    const POINT glyph = game.app.GetWorkspace().Grid().GlyphOrigin(cell.x, cell.y);
    const RECT& area = game.app.GetWorkspace().Area();
    const RECT square{area.left + glyph.x, area.top + glyph.y, area.left + glyph.x + 23, area.top + glyph.y + 23};
    // The mask replaces all marks of the cell, so a picture shows exactly the marks passed in.
    // Everything is drawn again before the picture is taken, and two pictures then differ only
    // where the marks differ.
    auto shotWith = [&](int32_t marks) {
        session.SetMark(index, marks);
        game.app.RedrawAll();
        return game.screen();
    };
    const plat::gfx::Surface bare = shotWith(0);
    struct Ink {
        int count = 0;
        // Starts inside out, so that the first pixel sets all four sides. Right and bottom are one
        // past the last inked pixel, which lets neighbours touch without counting as overlapping.
        RECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    };
    // For each screen pixel the number of the mark that inked it, 0 for none, kept over all nine
    // pictures.
    std::vector<std::vector<int>> owner(size_t(bare.height), std::vector<int>(size_t(bare.width), 0));
    Ink inks[10];
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(k);
        const plat::gfx::Surface marked = shotWith(1 << k);
        Ink& ink = inks[k];
        for (int y = 0; y < bare.height; ++y)
            for (int x = 0; x < bare.width; ++x) {
                // A pixel counts as ink when it differs from the picture without marks, whatever
                // its colour.
                if (marked.row(y)[x] == bare.row(y)[x]) continue;
                ++ink.count;
                ink.box = RECT{std::min<LONG>(ink.box.left, x), std::min<LONG>(ink.box.top, y),
                               std::max<LONG>(ink.box.right, x + 1), std::max<LONG>(ink.box.bottom, y + 1)};
                EXPECT_EQ(owner[size_t(y)][size_t(x)], 0) << "at " << x << "," << y << " two marks meet";
                owner[size_t(y)][size_t(x)] = k;
                // The display pixel under the screen pixel (rounded down): one short of the cell at most.
                const POINT at = display.ToDisplay(x, y);
                EXPECT_TRUE(at.x >= square.left - 1 && at.x < square.right && at.y >= square.top - 1 &&
                            at.y < square.bottom)
                    << "ink at " << x << "," << y << " (" << at.x << "," << at.y << " of the game) outside the cell";
            }
        // This is the check that catches a mark not drawn at all: its box would still be inside
        // out, with a left side of INT_MAX that passes the comparisons below.
        EXPECT_GE(ink.count, 4) << "a mark leaves ink";
        // 1, 4 and 7 start a row and have no mark to their left, and 1 to 3 have none above. Mark
        // 5, for example, must begin right of 4 and below 2.
        if (k % 3 != 1) EXPECT_GE(ink.box.left, inks[k - 1].box.right) << "right of the mark before it";
        if (k > 3) EXPECT_GE(ink.box.top, inks[k - 3].box.bottom) << "below the mark above it";
    }
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Portrait));
    game.host.Step();
}

TEST_F(NonagridGame, ToolbarHintUndoAndTheChangeBarIcon) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    ToolbarScreen& bar = game.app.Toolbar();
    game.tap(game.toolbarIcon(3));
    EXPECT_EQ(bar.Layout(), 1);
    const POINT empty = game.emptyCell();
    game.tap(game.cell(empty.x, empty.y));
    // The 9 need not be the right digit; the game takes a wrong one too, and the undo has to
    // remove it either way.
    game.tap(game.app.GetWorkspace().EntryBox().NumberPoint(9));
    ASSERT_EQ(game.digitAt(empty.x, empty.y), 9);
    game.tap(game.toolbarIcon(3));  // undo
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 0);
    game.tap(game.toolbarIcon(2));  // hint
    EXPECT_EQ(game.app.Session().hintStep, 1);
    game.tap(game.toolbarIcon(4));
    // Icon 4 of layout 1 leads back to the first layout, as icon 3 of layout 0 led here.
    EXPECT_EQ(bar.Layout(), 0);
}

// In every layout the icons keep clear of the screen's edges: there the toolbar looks as it does with the one
// icon of layout 2 in its middle.
TEST_F(NonagridGame, ToolbarIconsKeepClearOfTheScreenEdges) {
    constexpr int kMargin = 4;
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    // Puts the bar into a layout, draws the whole screen again and returns the picture, so layouts
    // are compared without going through the icons that lead to them.
    auto barWith = [&](int layout) {
        game.app.SlideToolbar(layout, false);
        game.app.RedrawAll();
        return game.screen();
    };
    const plat::gfx::Surface bare = barWith(2);
    const int k = game.scale();
    const int top = game.app.Toolbar().Top() * k;
    for (int layout : {0, 1, 3}) {
        const plat::gfx::Surface shown = barWith(layout);
        // From the bar's top to the bottom of the screen, the first and last columns are compared,
        // 4 game pixels wide on each side. At scale 2 that is 8 screen pixels: 0 to 7 from the
        // left and as many from the right.
        for (int y = top; y < shown.height; ++y)
            for (int m = 0; m < kMargin * k; ++m)
                for (int x : {m, shown.width - 1 - m})
                    ASSERT_EQ(shown.at(x, y), bare.at(x, y)) << "layout " << layout << " at " << x / k << "," << y / k;
    }
}

TEST_F(NonagridGame, AnOwnPuzzleIsRefusedUntilItHasOneSolutionThenPlayed) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    Workspace& ws = game.app.GetWorkspace();
    // Level 4 leads to an empty grid for the player's own puzzle and to toolbar layout 3, where
    // icon 1 is the check of the puzzle.
    game.newGame(4);  // "Enter Own"
    ASSERT_EQ(ws.State(), kStateOwn);
    EXPECT_EQ(game.app.Toolbar().Layout(), 3);
    std::string left, right;
    game.app.GetInfoBarText(left, right);
    EXPECT_EQ(left, "Touch the grid to enter values");

    // One digit is far from a puzzle with one solution.
    game.tap(game.cell(0, 0));
    game.tap(ws.EntryBox().NumberPoint(5));
    ASSERT_EQ(game.digitAt(0, 0), 5);
    game.tap(game.toolbarIcon(1));  // validate
    ASSERT_TRUE(game.app.MessageBox().IsShown());
    EXPECT_EQ(game.app.MessageBox().Text(), "\nThis is not valid Sudoku puzzle.");
    EXPECT_EQ(ws.State(), kStateOwn);
    game.tap(120, 177);  // Ok
    EXPECT_FALSE(game.app.MessageBox().IsShown());

    const std::string puzzle = "53..7....6..195....98....6.8...6...34..8.3..17...2...6.6....28....419..5....8..79";
    // Starts at cell 1, because cell 0 already holds the puzzle's first digit, the 5 tapped in
    // above.
    for (int cell = 1; cell < 81; ++cell)
        if (const char c = puzzle[std::size_t(cell)]; c != '.')
            game.app.Session().EnterDigit(cell % 9, cell / 9, c - '0');
    game.tap(game.toolbarIcon(1));
    EXPECT_FALSE(game.app.MessageBox().IsShown());
    EXPECT_EQ(ws.State(), kStateGame);
    // Accepting the puzzle turns the digits entered into givens, which the player can then no
    // longer change.
    EXPECT_TRUE(game.given(0, 0));
}

TEST_F(NonagridGame, TheLastDigitWinsAndShowsTheInfoPage) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    GameSession& session = game.app.Session();
    POINT last{-1, -1};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            if (game.digitAt(x, y) != 0) continue;
            // The first empty cell is kept back, and all the others get their solution digit
            // directly in the session.
            if (last.x < 0) last = POINT{x, y};
            else session.EnterDigit(x, y, session.SolutionDigit(x, y));
        }
    ASSERT_GE(last.x, 0);
    game.tap(game.cell(last.x, last.y));
    // The last digit goes in through the entry box, as the step to the info page has to come from
    // the player's own tap.
    game.tap(game.app.GetWorkspace().EntryBox().NumberPoint(session.SolutionDigit(last.x, last.y)));
    EXPECT_EQ(game.app.GetWorkspace().State(), kStateInfo);
    EXPECT_GT(session.BestTime(), 0u);
    game.key(VK_LEFT);
    EXPECT_EQ(game.app.GetWorkspace().State(), kStateGame) << "any key returns to the grid";
}

TEST_F(NonagridGame, DeactivationPausesTheClock) {
    plat::TestClock::install(50000);
    {
        Game game(root.device());
        ASSERT_TRUE(game.started);
        game.newGame(0);
        GameSession& session = game.app.Session();
        // Time passes only by these calls. The 3 seconds in play count, the 60 while the window is
        // inactive do not, and 2 more give 5 and not 65.
        plat::TestClock::advance(3000);
        EXPECT_EQ(session.GetElapsed() / 1000, 3u);
        SendMessage(game.host.Window(), WM_ACTIVATE, WA_INACTIVE, 0);
        plat::TestClock::advance(60000);
        EXPECT_EQ(session.GetElapsed() / 1000, 3u);
        SendMessage(game.host.Window(), WM_ACTIVATE, WA_ACTIVE, 0);
        plat::TestClock::advance(2000);
        EXPECT_EQ(session.GetElapsed() / 1000, 5u);
    }
    // The inner block ends the game first, so its shutdown still runs on the test clock.
    plat::TestClock::uninstall();
}

// An idle game sleeps: the play timer is set only while the play clock runs and shows (KillTimer tells whether it
// was).
TEST_F(NonagridGame, ThePlayTimerTicksOnlyWhileTheClockRuns) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    const HWND window = game.host.Window();
    EXPECT_FALSE(KillTimer(window, kPlayTimerId)) << "no timer at the menu, where no clock shows";
    game.newGame(1);
    ASSERT_TRUE(game.app.Session().TimerRunning());
    // Asking this way also stops the timer, so the last check shows that activation sets it anew
    // and does not merely leave it running.
    EXPECT_TRUE(KillTimer(window, kPlayTimerId)) << "a game in play ticks";
    SendMessage(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(KillTimer(window, kPlayTimerId)) << "a game put aside does not";
    SendMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(KillTimer(window, kPlayTimerId)) << "and ticks again when it comes back";
}

// A tick of the play clock draws the clock's bar again and nothing else: the rest of the screen is left as it was
// (painted over here, so that any other redraw shows), and the bar shows what a whole redraw shows. Where the entry
// box has been dragged over the bar, the tick draws everything, the box over the bar.
TEST_F(NonagridGame, AClockTickRedrawsOnlyTheClocksBar) {
    struct Case {
        const char* name;
        // Whether the box is opened, whether it is dragged over the bar, and whether the tick may
        // then draw the bar alone.
        bool boxOpen, boxOverTheBar, barOnly;
    };
    const Case cases[] = {
        {"the board", false, false, true},
        {"the entry box open", true, false, true},
        {"the entry box dragged over the bar", true, true, false},
    };
    constexpr uint32_t kMarker = 0xFF123456;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TestClock::install(50000);
        {
            Game game(root.device());
            ASSERT_TRUE(game.started);
            game.newGame(0);
            const int k = game.scale();
            if (c.boxOpen) game.tapEmptyCell();
            if (c.boxOverTheBar) {
                const POINT home = game.app.GetWorkspace().EntryBox().BoxOrigin();
                plat::injectStylusDown((home.x + 30) * k, (home.y + 20) * k);
                plat::injectStylusMove((home.x + 30) * k, 10 * k);
                // The stylus stays down after this step, since lifting it would send the box back
                // from the bar; it is lifted at the end of the case.
                game.host.Step();
                ASSERT_LT(game.app.GetWorkspace().EntryBox().BoxOrigin().y, game.app.ClockBarRect().bottom);
            }
            const RECT bar = game.app.ClockBarRect();
            ASSERT_GT(bar.bottom, 0);
            const plat::gfx::Surface before = game.screen();
            plat::TestClock::advance(1000);
            {
                // The lock is held only inside this block, so it is free again when the tick and
                // the pictures after it need the screen.
                std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
                plat::gfx::Surface& screen = plat::gfx::screenSurface();
                for (int y = 0; y < screen.height; ++y) std::fill_n(screen.row(y), screen.width, kMarker);
            }
            // The tick is sent by hand and handled before the call returns. The clock was moved on
            // by a full second first, so there is a new time to draw.
            SendMessage(game.host.Window(), WM_TIMER, kPlayTimerId, 0);
            const plat::gfx::Surface ticked = game.screen();
            game.app.RedrawAll();
            const plat::gfx::Surface whole = game.screen();
            ASSERT_EQ(ticked.width, whole.width);
            int wrong = 0, barChanged = 0;
            for (int y = 0; y < whole.height; ++y)
                for (int x = 0; x < whole.width; ++x) {
                    const bool inBar = x < bar.right * k && y < bar.bottom * k;
                    // Inside the bar the tick must match a full redraw. Outside it the marker
                    // colour must still be there, unless the box lies over the bar, where the
                    // whole screen must match.
                    const uint32_t expected = inBar || !c.barOnly ? whole.row(y)[x] : kMarker;
                    wrong += ticked.row(y)[x] != expected;
                    // Compared with the picture from before the tick, to make sure the displayed
                    // time moved on; otherwise a tick that drew an old time could not be told from
                    // a right one.
                    barChanged += inBar && whole.row(y)[x] != before.row(y)[x];
                }
            EXPECT_EQ(wrong, 0) << "pixels the tick drew otherwise than expected";
            EXPECT_GT(barChanged, 0) << "the clock shows the new second";
            if (c.boxOverTheBar) {
                const POINT at = game.app.GetWorkspace().EntryBox().BoxOrigin();
                plat::injectStylusUp((at.x + 30) * k, 10 * k);
                game.host.Step();
            }
        }
        plat::TestClock::uninstall();
    }
}

// The game is on disk at the moments that matter, not only after a clean exit.
TEST_F(NonagridGame, TheGameIsWrittenAtTheMomentsThatMatter) {
    plat::TestClock::install(50000);
    {
        Game game(root.device());
        ASSERT_TRUE(game.started);
        GameSession& session = game.app.Session();
        game.newGame(1);
        // Read from the file while the game is still running, so the value cannot come from the
        // save at exit.
        EXPECT_EQ(savedWord(kSavedInProgressAt), 1u) << "a new game started";
        EXPECT_EQ(savedWord(kSavedLevelAt), 1u);

        auto enterSolution = [&](POINT cell) {
            game.tap(game.cell(cell.x, cell.y));
            game.tap(game.app.GetWorkspace().EntryBox().NumberPoint(session.SolutionDigit(cell.x, cell.y)));
            ASSERT_NE(game.digitAt(cell.x, cell.y), 0);
        };
        auto savedDigit = [&](POINT cell) { return DigitOf(int32_t(savedCell(cell))); };
        const POINT first = game.emptyCell();
        enterSolution(first);
        // One second short of the period the move must still be missing on disk, and the second
        // after it completes the period and brings it there.
        plat::TestClock::advance(kAutosavePeriodMs - 1000);
        SendMessage(game.host.Window(), WM_TIMER, kPlayTimerId, 0);
        EXPECT_EQ(savedDigit(first), 0) << "not yet";
        plat::TestClock::advance(1000);
        SendMessage(game.host.Window(), WM_TIMER, kPlayTimerId, 0);
        EXPECT_EQ(savedDigit(first), game.digitAt(first.x, first.y)) << "every so often during play";

        const POINT second = game.emptyCell();
        enterSolution(second);
        // No period has passed since the second move, so it can only have reached the file through
        // the deactivation.
        SendMessage(game.host.Window(), WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(savedDigit(second), game.digitAt(second.x, second.y)) << "deactivation";
        SendMessage(game.host.Window(), WM_ACTIVATE, WA_ACTIVE, 0);

        std::vector<POINT> empty;
        for (int cell = 0; cell < 81; ++cell)
            if (game.digitAt(cell % 9, cell / 9) == 0) empty.push_back(POINT{cell % 9, cell / 9});
        // One cell is kept for the entry box, whose tap finishes the game; the others are filled
        // directly in the session.
        const POINT last = empty.back();
        empty.pop_back();
        for (const POINT p : empty) session.EnterDigit(p.x, p.y, session.SolutionDigit(p.x, p.y));
        plat::TestClock::advance(5000);
        enterSolution(last);
        ASSERT_EQ(game.app.GetWorkspace().State(), kStateInfo);
        EXPECT_NE(session.BestTime(), 0u);
        EXPECT_EQ(savedWord(kSavedBestTimesAt + 4 * 1), session.BestTime()) << "a game finished";

        // The info page comes between: the first tap leads from it to the grid and the second from
        // the grid to the menu, where a level can be chosen.
        game.tap(game.toolbarIcon(0));  // back to the grid
        game.tap(game.toolbarIcon(0));  // home
        game.newGame(4);                // "Enter Own"
        const std::string puzzle =
            "53..7....6..195....98....6.8...6...34..8.3..17...2...6.6....28....419..5....8..79";
        for (int cell = 0; cell < 81; ++cell)
            if (const char c = puzzle[std::size_t(cell)]; c != '.') session.EnterDigit(cell % 9, cell / 9, c - '0');
        game.tap(game.toolbarIcon(1));  // validate
        ASSERT_EQ(game.app.GetWorkspace().State(), kStateGame);
        // Each saved word must hold the puzzle's digit and have the given bit exactly where the
        // puzzle has a digit, so the file was written after the digits became givens and not
        // before.
        for (int cell = 0; cell < 81; ++cell) {
            const uint32_t saved = savedCell(POINT{cell % 9, cell / 9});
            const char c = puzzle[std::size_t(cell)];
            EXPECT_EQ(DigitOf(int32_t(saved)), c == '.' ? 0 : c - '0') << "an own puzzle accepted, cell " << cell;
            EXPECT_EQ((saved & kGivenBit) != 0, c != '.') << cell;
        }
    }
    plat::TestClock::uninstall();
}

// While the player only thinks, the clock runs on screen but the file is not written for it each period; what the
// player does is written at the next period with the time of then, and putting the game aside writes the time.
TEST_F(NonagridGame, AGameLeftAloneIsNotWrittenAgainForItsClock) {
    plat::TestClock::install(50000);
    {
        Game game(root.device());
        ASSERT_TRUE(game.started);
        GameSession& session = game.app.Session();
        const HWND window = game.host.Window();
        game.newGame(1);
        // The play time written when the game started, kept to tell later whether the file was
        // written again.
        const uint32_t savedAtStart = savedWord(kSavedPlayTimeAt);
        ASSERT_LT(savedAtStart, 1000u) << "a new game is written as it starts";

        // The clock is moved before the message is sent, so that the handler sees the new time.
        auto tick = [&](DWORD ms) {
            plat::TestClock::advance(ms);
            SendMessage(window, WM_TIMER, kPlayTimerId, 0);
        };
        for (int period = 0; period < 3; ++period) tick(kAutosavePeriodMs);
        EXPECT_GE(session.GetElapsed(), 3 * kAutosavePeriodMs) << "the clock counts on";
        // Three periods went by without a move. The play time in the file would have grown with
        // any save, so the old value shows there was none.
        EXPECT_EQ(savedWord(kSavedPlayTimeAt), savedAtStart) << "nothing but the clock changed";

        const POINT cell = game.emptyCell();
        game.tap(game.cell(cell.x, cell.y));
        game.tap(game.app.GetWorkspace().EntryBox().NumberPoint(session.SolutionDigit(cell.x, cell.y)));
        ASSERT_NE(game.digitAt(cell.x, cell.y), 0);
        tick(kAutosavePeriodMs);
        EXPECT_EQ(DigitOf(int32_t(savedCell(cell))), game.digitAt(cell.x, cell.y)) << "a move is written";
        const uint32_t savedWithMove = savedWord(kSavedPlayTimeAt);
        // The times can be compared exactly, as the clock stands still between the calls that move
        // it.
        EXPECT_EQ(savedWithMove, session.GetElapsed()) << "with the time of then";

        tick(kAutosavePeriodMs);
        tick(kAutosavePeriodMs);
        // The move is on disk already, so two more periods have nothing new to write and leave the
        // earlier time in place.
        EXPECT_EQ(savedWord(kSavedPlayTimeAt), savedWithMove);

        SendMessage(window, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(savedWord(kSavedPlayTimeAt), session.GetElapsed()) << "put aside, the time is written";
        EXPECT_GT(session.GetElapsed(), savedWithMove);
    }
    plat::TestClock::uninstall();
}

TEST_F(NonagridGame, OptionsFlipTheOtherWayBackAndAutoMarksOffErasesMarks) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    Workspace& ws = game.app.GetWorkspace();
    GameSession& session = game.app.Session();
    const POINT empty = game.emptyCell();
    // A mark set by hand, to see below that switching auto marks off takes the marks away and does
    // not bring this one back.
    session.SetMark(empty.y * 9 + empty.x, 1 << 2);
    game.tap(game.toolbarIcon(2));  // options
    ASSERT_EQ(ws.State(), kStateOptions);
    // The sign of the last angle gives the direction of the flip: above zero on the way into the
    // options, below zero on the way back.
    EXPECT_GT(ws.LastFlipAngles().back(), 0);
    game.tap(game.inArea(50, 135));  // flag mistakes
    EXPECT_TRUE(session.flagMistakes);
    game.tap(game.inArea(150, 135));  // auto marks on
    EXPECT_TRUE(session.autoMarks);
    EXPECT_NE(session.GetMark(empty.y * 9 + empty.x), 0);
    game.tap(game.inArea(150, 135));  // and off again
    EXPECT_EQ(session.GetMark(empty.y * 9 + empty.x), 0);
    game.tap(game.toolbarIcon(0));  // back
    EXPECT_EQ(ws.State(), kStateGame);
    EXPECT_LT(ws.LastFlipAngles().back(), 0) << "leaving the options turns the flip the other way";
}

TEST_F(NonagridGame, TheOptionsButtonsActOnTheGameAndReturnToTheGrid) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(0);
    Workspace& ws = game.app.GetWorkspace();
    GameSession& session = game.app.Session();
    // Opens the options from the grid, taps one button there and expects to be on the grid again,
    // so one call can follow another.
    auto option = [&](int x, int y) {
        game.tap(game.toolbarIcon(2));
        ASSERT_EQ(ws.State(), kStateOptions);
        game.tap(game.inArea(x, y));
        EXPECT_EQ(ws.State(), kStateGame);
    };
    const POINT empty = game.emptyCell();
    option(115, 28);  // Save Game State
    session.EnterDigit(empty.x, empty.y, session.SolutionDigit(empty.x, empty.y));
    option(115, 63);  // Restore Game State
    // The digit was entered after the save, so restoring the saved state has to empty the cell.
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 0);
    option(45, 200);  // Hint
    EXPECT_EQ(session.hintStep, 1);
    session.EnterDigit(empty.x, empty.y, session.SolutionDigit(empty.x, empty.y));
    option(185, 200);  // Restart
    // The digit entered just before goes away with the restart, like any other the player has put
    // in.
    EXPECT_EQ(game.digitAt(empty.x, empty.y), 0);
    option(115, 200);  // Solve
    EXPECT_TRUE(IsSolved());
    EXPECT_TRUE(session.solvedBySolve);
    game.tap(game.toolbarIcon(2));
    // A tap between the buttons must neither act on the game nor leave the options.
    game.tap(game.inArea(115, 150));  // no button: stays
    EXPECT_EQ(ws.State(), kStateOptions);
}

TEST_F(NonagridGame, AGameAndItsSwitchesSurviveARestart) {
    int board[81] = {};
    int wallpaper = 0;
    {
        Game game(root.device());
        ASSERT_TRUE(game.started);
        // Five steps down from entry 1 reach entry 6, the last on the wheel. Go there changes the
        // wallpaper and stays on the menu, so a new game can follow directly.
        game.key(VK_DOWN), game.key(VK_DOWN), game.key(VK_DOWN), game.key(VK_DOWN), game.key(VK_DOWN);
        game.tap(game.inArea(180, 117));  // Change Wallpaper
        wallpaper = game.app.WallpaperIndex();
        EXPECT_EQ(wallpaper, 1);
        game.newGame(1);
        // Set directly in the session; only the save on the way out can carry it to the next
        // start.
        game.app.Session().flagMistakes = true;
        for (int i = 0; i < 81; ++i) board[i] = game.digitAt(i % 9, i / 9);
        game.tap(game.toolbarIcon(0));
        game.tap(game.inArea(166, 200));  // Exit
        EXPECT_TRUE(game.app.QuitRequested());
    }
    EXPECT_EQ(fs::file_size(stateFile()), kStateFileSize);
    // The first game has ended with its block, so this one starts in the same device root and has
    // only the files to go by.
    Game again(root.device());
    ASSERT_TRUE(again.started);
    EXPECT_EQ(again.app.WallpaperIndex(), wallpaper);
    EXPECT_TRUE(again.app.Session().inProgress);
    EXPECT_TRUE(again.app.Session().flagMistakes);
    EXPECT_EQ(again.app.Session().level(), 1);
    for (int i = 0; i < 81; ++i) EXPECT_EQ(again.digitAt(i % 9, i / 9), board[i]) << i;
    EXPECT_FALSE(again.app.MessageBox().IsShown());
}

// The message is there when the window first shows, and stays readable through its first paint.
TEST_F(NonagridGame, ADamagedSavedStateStartsFreshAndSaysSo) {
    fs::create_directories(root.device() / kProgramFolder);
    // The file has the right size and wrong contents, so its length alone does not give it away.
    // The unnamed stream is closed at the end of the statement, before the game starts.
    std::ofstream(stateFile(), std::ios::binary) << std::string(kStateFileSize, '\x7F');
    Game game(root.device());
    ASSERT_TRUE(game.started);
    EXPECT_FALSE(game.app.Session().inProgress);
    ASSERT_TRUE(game.app.MessageBox().IsShown());
    game.repaint();
    const fs::path golden = fs::path(NONAGRID_GOLDEN_DIR) / ("damaged-" + screenName() + ".png");
    EXPECT_SURFACE_MATCHES_PNG(game.screen(), golden, 8);
    game.key(VK_RETURN);
    EXPECT_FALSE(game.app.MessageBox().IsShown());
}

// However often the screen is drawn again, a shown message box looks the same, text and dimming and all.
TEST_F(NonagridGame, AMessageBoxSurvivesARepaintAndAnActivationCycle) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    game.newGame(4);  // "Enter Own": no clock runs, so nothing else on screen changes
    game.tap(game.toolbarIcon(1));  // validate an empty grid: refused
    ASSERT_TRUE(game.app.MessageBox().IsShown());
    // The picture everything after is compared with, taken once the box is up. Dimming applied a
    // second time to a dimmed screen would show as a difference.
    const plat::gfx::Surface shown = game.screen();
    game.repaint();
    EXPECT_TRUE(samePixels(game.screen(), shown)) << "after a repaint";
    game.deactivateAndReactivate();
    EXPECT_TRUE(samePixels(game.screen(), shown)) << "after deactivation and reactivation";
    game.tap(game.cell(4, 4));
    EXPECT_TRUE(samePixels(game.screen(), shown)) << "a tap beside the button leaves the box as it is";
    // The tap lies on a cell of the grid under the box; neither the box nor the board may react to
    // it.
    EXPECT_FALSE(game.app.GetWorkspace().EntryBoxOpen());
    game.tap(120, 177);  // Ok
    EXPECT_FALSE(game.app.MessageBox().IsShown());
    EXPECT_FALSE(samePixels(game.screen(), shown));
}

TEST_F(NonagridGame, APackWithoutAPictureTheSkinNamesStopsStartUp) {
    std::ifstream in(NONAGRID_PACK, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plat::edge::PackFile shipped;
    ASSERT_TRUE(shipped.OpenBytes(bytes));
    // The pictures copied into the reduced pack. The failed start is meant to come from the one
    // left out, so a new picture the skin needs has to be added here too.
    const char* kept[] = {"background.jpg", "background3.jpg", "background4.jpg", "background5.jpg",
                          "background6.jpg", "background7.jpg", "font.png", "btns.png", "switch.png", "infobar.png",
                          "menubar.png", "toolbaricons.png", "elements.png", "entrybox.png", "entrybox_basic.png",
                          "move_icon.png", "entrybox_numbers.png", "workspace_bkg.png", "bkg_options.png", "info.png",
                          "scrollwheel.png", "selector.png", "title.png"};  // all but grid.png
    std::vector<plat::edge::PackEntry> entries;
    for (const char* name : kept) {
        std::span<const std::uint8_t> blob;
        ASSERT_TRUE(shipped.GetFile(name, blob)) << name;
        // GetFile gives a view of the bytes, and the new pack's entries take their own copy.
        entries.push_back({name, std::vector<std::uint8_t>(blob.begin(), blob.end())});
    }
    fs::create_directories(root.device() / kProgramFolder);
    const std::vector<std::uint8_t> pack = plat::edge::buildPack(entries);
    std::ofstream(root.device() / kProgramFolder / "Gfx.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));

    // The application and host are set up by hand, because the Game helper would copy the full
    // pack over the reduced one.
    GameApp app;
    Host host(app);
    EXPECT_NE(host.Start(), 0);
    host.Finish();
}

// However start-up ends, the cursor from before it is back: no wait cursor is left over a failed start.
TEST_F(NonagridGame, StartUpGivesTheCursorBackWhenItStopsAndWhenItSucceeds) {
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    fs::create_directories(root.device() / kProgramFolder);
    // One start from a known cursor. The cursor is looked at before the host is finished, so
    // shutdown cannot be what put it back.
    auto startsWithCursorBack = [&] {
        SetCursor(arrow);
        GameApp app;
        Host host(app);
        const bool started = host.Start() == 0;
        EXPECT_EQ(plat::gfx::currentCursor(), arrow);
        host.Finish();
        return started;
    };
    EXPECT_FALSE(startsWithCursorBack()) << "no image pack";
    fs::copy_file(NONAGRID_PACK, root.device() / kProgramFolder / "Gfx.dat");
    // A directory under the saved game's name cannot be opened as a file, so start-up gets past
    // the pack and stops there. It is removed again for the start that succeeds.
    fs::create_directory(stateFile());
    EXPECT_FALSE(startsWithCursorBack()) << "the saved game cannot be opened";
    fs::remove(stateFile());
    EXPECT_TRUE(startsWithCursorBack());
}

TEST_F(NonagridGame, TheWindowShowsTheProgramsIcon) {
    Game game(root.device());
    ASSERT_TRUE(game.started);
    // Loading the same icon resource again gives the same shared handle, so comparing handles is
    // enough.
    const HICON icon = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(101));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLong(game.host.Window(), GCL_HICON)), icon);
}

// The main screens as a player sees them, compared with small golden pictures.
TEST_F(NonagridGame, ScreensLookAsTheyShould) {
    // The clock stands still from here on, so the play time in the pictures is the same on each
    // run.
    plat::TestClock::install(100000);
    {
        Game game(root.device());
        ASSERT_TRUE(game.started);
        const fs::path golden = fs::path(NONAGRID_GOLDEN_DIR);
        const std::string mode = screenName();
        // The pictures are steps of one walk from the menu to the message, so each depends on the
        // taps before it having landed.
        auto shot = [&](const std::string& name) {
            std::lock_guard<std::mutex> lock(plat::gfx::screenLock());
            EXPECT_SURFACE_MATCHES_PNG(plat::gfx::screenSurface(), golden / (name + "-" + mode + ".png"), 8);
        };
        shot("menu");
        // Seeds the engine's random numbers, so that the new game below is the same puzzle each
        // time and can match its picture.
        NextRandom(2024);
        game.newGame(0);
        const POINT empty = game.emptyCell();
        // Marks in three different places of the cell: 2 at the top middle, 5 in the centre and 9
        // at the bottom right.
        game.app.Session().SetMark(empty.y * 9 + empty.x, (1 << 2) | (1 << 5) | (1 << 9));
        game.tap(game.cell(4, 4));
        game.app.RedrawAll();
        shot("game");
        game.tap(game.cell(empty.x, empty.y));
        game.tap(game.app.GetWorkspace().EntryBox().SwitchPoint());
        shot("entry");
        game.tap(game.app.GetWorkspace().EntryBox().ExitPoint());
        game.tap(game.toolbarIcon(2));
        shot("options");
        // Leads from the options back to the grid, where icon 1 of the toolbar opens the info
        // page.
        game.tap(game.toolbarIcon(0));
        game.tap(game.toolbarIcon(1));
        shot("info");
        game.tap(game.toolbarIcon(0));
        game.tap(game.toolbarIcon(0));
        game.tap(game.inArea(60, 200));
        shot("about");
        game.tap(game.inArea(110, 200));
        // The message is shown directly, without entering a puzzle that would be refused.
        game.app.ShowMessage(game.app.OwnGameMessage());
        shot("message");
    }
    plat::TestClock::uninstall();
}
