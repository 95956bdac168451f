/*
 * Drives a GameSession through entries, undo, hints, solving, timing, saving and own puzzles, and
 * checks what it reports. The fixture loads a known puzzle and its solution into the state behind
 * Engine(), which the session shares with free functions such as IsSolved, so a test can act
 * through the session and then look at the raw board. Time comes from a test clock moved by hand,
 * which makes elapsed times exact. startOn brings board, solution, digit counts, timer and the
 * in-progress flag into step, so a test that wants another ready-made board goes through it.
 */
#include "nonagrid/GameSession.h"

#include "Boards.h"
#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A session on the published easy puzzle, with the test clock at 1,000,000 ms.
class GameSessionTest : public ::testing::Test {
protected:
    // The clock goes in before the session exists, so the session cannot read another clock first.
    // The high start value also leaves room for penalties that move the start time back: three of
    // 9 s lead to 973,000, still above zero.
    void SetUp() override {
        plat::TestClock::install(1'000'000);
        session = std::make_unique<GameSession>();
        startOn(boards::kEasy);
    }
    // The reverse of SetUp: the session ends while the test clock is still installed.
    void TearDown() override {
        session.reset();
        plat::TestClock::uninstall();
    }
    // A puzzle passed here must be part of kEasySolution, because that solution is loaded whatever
    // the board is. The hint test relies on the level chosen by NewGame surviving this call.
    void startOn(const std::string& puzzle) {
        boards::loadGivens(puzzle);
        boards::loadSolution(boards::kEasySolution);
        // The loaders above are not handed the session, so its counts have to be brought up to the
        // new board here.
        session->RecountDigits();
        session->StartTimer();
        session->inProgress = true;
    }
    // Enters every missing digit but the last one; returns that last cell.
    int fillAllButOne() {
        // Entry lags one step behind the search: a cell is filled when the next open one is found,
        // so the last open cell stays empty. A puzzle with no open cell would give -1.
        int last = -1;
        for (int cell = 0; cell < kCellCount; ++cell) {
            if (boards::kEasy[cell] != '.') continue;
            if (last >= 0) session->EnterDigit(last % 9, last / 9, boards::kEasySolution[last] - '0');
            last = cell;
        }
        return last;
    }
    int digitAt(int x, int y) {
        int flags = 0;
        return session->GetCellFlags(x, y, &flags);
    }
    // The tests read two bits: 2 for a wrong digit while flagMistakes is on, and 4 for a digit
    // that stands in nine cells.
    int flagsAt(int x, int y) {
        int flags = 0;
        session->GetCellFlags(x, y, &flags);
        return flags;
    }
    std::string status() {
        std::string key;
        session->GetStatusText(key);
        return key;
    }
    std::unique_ptr<GameSession> session;
};

TEST_F(GameSessionTest, PlaceUndoSupersedeTable) {
    // Cell (2,0) is empty in the puzzle; (0,0) is a given 5; the solution has 4 at (2,0).
    struct Step { const char* what; int x, y, digit; bool undo; int result, shownAt20; };
    // The rows are one sequence on one session, so their order matters. EnterDigit gives 0 for a
    // refusal and 1 otherwise; Undo gives 2 for a step taken back and -1 when none is left. Four
    // entries return 1 but three undos use up the list, since entering the same 2 again records no
    // step.
    const Step steps[] = {
        {"a given refuses entry", 0, 0, 9, false, 0, 0},
        {"place", 2, 0, 1, false, 1, 1},
        {"supersede", 2, 0, 2, false, 1, 2},
        {"same digit again changes nothing", 2, 0, 2, false, 1, 2},
        {"clear", 2, 0, 0, false, 1, 0},
        {"undo the clear", 0, 0, 0, true, 2, 2},
        {"undo the supersede", 0, 0, 0, true, 2, 1},
        {"undo the place", 0, 0, 0, true, 2, 0},
        {"nothing left to undo", 0, 0, 0, true, -1, 0},
    };
    for (const Step& s : steps) {
        const int result = s.undo ? session->Undo() : session->EnterDigit(s.x, s.y, s.digit);
        EXPECT_EQ(result, s.result) << s.what;
        EXPECT_EQ(digitAt(2, 0), s.shownAt20) << s.what;
        EXPECT_EQ(digitAt(0, 0), 5) << s.what;
    }
    // Index 0 counts the empty cells: with the entries undone, 51 open cells and 30 givens make
    // 81.
    EXPECT_EQ(session->digitCounts()[0], 51);
}

TEST_F(GameSessionTest, ConflictsAndStatusKeys) {
    struct Case { const char* what; int x, y, digit; const char* key; int wrongFlag; };
    // The digits go into the same cell, one replacing the other. The 5 is wrong as well as
    // repeated, so its key shows that a duplicate takes precedence over a plain mistake.
    const Case cases[] = {
        {"right digit", 2, 0, 4, "txt_remaining", 0},
        {"wrong digit with no clash", 2, 0, 2, "txt_invalids", 2},
        {"wrong digit clashing with the given 5 of row 0", 2, 0, 5, "txt_duplicates", 2},
    };
    for (const Case& c : cases) {
        // The previous case left this on. Reading the status key while it is off shows that the
        // key does not depend on the flag.
        session->flagMistakes = false;
        session->EnterDigit(c.x, c.y, c.digit);
        EXPECT_EQ(status(), c.key) << c.what;
        EXPECT_EQ(flagsAt(c.x, c.y) & 2, 0) << c.what << ": never flagged with flag mistakes off";
        session->flagMistakes = true;
        EXPECT_EQ(flagsAt(c.x, c.y) & 2, c.wrongFlag) << c.what;
    }
}

TEST_F(GameSessionTest, ADigitPlacedNineTimesIsMarkedOnAllItsCells) {
    // Every 9 of the solution entered: the given 9s and the entered ones are all marked, no other digit is.
    for (int cell = 0; cell < kCellCount; ++cell)
        if (boards::kEasySolution[cell] == '9' && boards::kEasy[cell] == '.') session->EnterDigit(cell % 9, cell / 9, 9);
    for (int cell = 0; cell < kCellCount; ++cell) {
        const int expected = boards::kEasySolution[cell] == '9' ? 4 : 0;
        if (digitAt(cell % 9, cell / 9)) {
            EXPECT_EQ(flagsAt(cell % 9, cell / 9) & 4, expected) << cell;
        }
    }
}

TEST_F(GameSessionTest, FinishingStopsTheTimerRecordsTimesAndFreezesTheBoard) {
    const int last = fillAllButOne();
    plat::TestClock::advance(100'000);
    // The clock has moved 100 s with one cell open, so this entry completes the board and fixes
    // the time at 100,000 ms.
    session->EnterDigit(last % 9, last / 9, boards::kEasySolution[last] - '0');
    EXPECT_EQ(status(), "txt_over");
    EXPECT_EQ(session->BestTime(), 100'000u);
    EXPECT_EQ(session->AverageTime(), 100'000u);
    plat::TestClock::advance(5'000);
    EXPECT_EQ(session->GetElapsed(), 100'000u) << "the timer stopped";
    EXPECT_EQ(session->Undo(), -1);
    EXPECT_EQ(session->EnterDigit(last % 9, last / 9, 1), 0) << "every digit is a given now";
}

TEST_F(GameSessionTest, BestAndAverageTimesAcrossGames) {
    struct Game { uint32_t seconds, best, average; };
    // The average is not the mean of the games played: a new time is averaged with the old
    // average. That gives (100 + 50) / 2 = 75, (75 + 25) / 2 = 50 and (50 + 80) / 2 = 65, where a
    // plain mean of the first three would be about 58.
    const Game games[] = {{100, 100, 100}, {50, 50, 75}, {25, 25, 50}, {80, 25, 65}};
    for (const Game& g : games) {
        session->StartTimer();
        plat::TestClock::advance(g.seconds * 1000);
        session->StopTimer();
        session->UpdateBestTime();
        session->UpdateAverageTime();
        EXPECT_EQ(session->BestTime(), g.best * 1000);
        EXPECT_EQ(session->AverageTime(), g.average * 1000);
    }
}

TEST_F(GameSessionTest, SolveAndTheThirdHintPressRecordNoTime) {
    session->Solve();
    EXPECT_EQ(status(), "txt_solved");
    // Zero stands for no time recorded.
    EXPECT_EQ(session->BestTime(), 0u);
    EXPECT_EQ(session->Undo(), -1);

    // Cell 80, at (8,8), is the one open cell, so the press that fills it also ends the game.
    startOn(boards::kEasySolution.substr(0, 80) + ".");
    // Cleared so that the earlier Solve cannot colour the second half, which expects txt_over and
    // not txt_solved.
    session->solvedBySolve = false;
    for (int press = 0; press < 3; ++press) session->HintStep();
    EXPECT_EQ(digitAt(8, 8), boards::kEasySolution[80] - '0');
    EXPECT_EQ(status(), "txt_over");
    EXPECT_EQ(session->BestTime(), 0u);
    EXPECT_EQ(session->AverageTime(), 0u);
}

// Solve fills the board: every digit is then complete, as the digit keys and a saved game count them.
TEST_F(GameSessionTest, ASolvedBoardCountsEveryDigitNineTimes) {
    // Solve now meets givens, an entered digit and empty cells together; counting the entered 4
    // twice would show as ten.
    session->EnterDigit(2, 0, boards::kEasySolution[2] - '0');
    session->Solve();
    EXPECT_EQ(session->digitCounts()[0], 0);
    for (int digit = 1; digit <= 9; ++digit) EXPECT_EQ(session->digitCounts()[digit], 9) << digit;
    for (int cell = 0; cell < kCellCount; ++cell) EXPECT_EQ(flagsAt(cell % 9, cell / 9) & 4, 4) << cell;
}

TEST_F(GameSessionTest, HintPressesShowTheUnitThenTheCellAndCostTime) {
    // Level 2 (Hard): each press moves the start back by 9 s.
    GameSession& s = *session;
    NextRandom(5);
    s.NewGame(2);
    // The open cell is 40, the centre: 40 % 9 = 4 and 40 / 9 = 4. The board is swapped after
    // NewGame because only the level is wanted from it.
    startOn(boards::kEasySolution.substr(0, 40) + "." + boards::kEasySolution.substr(41));
    const uint32_t before = s.GetElapsed();
    s.HintStep();
    EXPECT_EQ(s.hintStep, 1);
    EXPECT_EQ(s.hintCell, 40);
    EXPECT_TRUE(s.IsHintHighlight(0, 4)) << "the hint's row";
    EXPECT_FALSE(s.IsHintHighlight(4, 0));
    s.HintStep();
    EXPECT_EQ(s.hintStep, 2);
    EXPECT_TRUE(s.IsHintHighlight(4, 4));
    EXPECT_FALSE(s.IsHintHighlight(0, 4));
    s.HintStep();
    EXPECT_EQ(s.hintStep, 0);
    // The test clock stands still in this test, so the whole difference is penalty: 3 x 9 s.
    EXPECT_EQ(s.GetElapsed() - before, 27'000u);
}

// However the board was finished, it costs no more time, shows no hint and runs no clock, not even after Restart.
TEST_F(GameSessionTest, AFinishedBoardCostsNoTimeShowsNoHintAndRunsNoClock) {
    struct Way {
        const char* what;
        std::function<void()> finish;
    };
    const Way ways[] = {
        {"the last digit",
         [&] {
             const int last = fillAllButOne();
             session->EnterDigit(last % 9, last / 9, boards::kEasySolution[last] - '0');
         }},
        {"the third hint press",
         [&] {
             startOn(boards::kEasySolution.substr(0, 80) + ".");
             for (int press = 0; press < 3; ++press) session->HintStep();
         }},
        {"Solve with a hint shown", [&] {
             session->HintStep();
             // A failed ASSERT leaves only this lambda; the IsSolved check after finish() then
             // stops the test itself.
             ASSERT_EQ(session->hintStep, 1);
             session->Solve();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // Assigning alone would build the new session before destroying the old one, leaving two
        // alive on the one Engine().
        session.reset();
        session = std::make_unique<GameSession>();
        startOn(boards::kEasy);
        // A time above zero, so that a later reset to zero would be noticed as well.
        plat::TestClock::advance(30'000);
        way.finish();
        ASSERT_TRUE(IsSolved());
        const uint32_t final = session->GetElapsed();
        for (int press = 0; press < 3; ++press) session->HintStep();
        plat::TestClock::advance(10'000);
        EXPECT_EQ(session->GetElapsed(), final) << "no penalty and no running clock";
        EXPECT_EQ(session->hintStep, 0);
        for (int cell = 0; cell < kCellCount; ++cell)
            EXPECT_FALSE(session->IsHintHighlight(cell % 9, cell / 9)) << cell;
        session->Restart();
        session->ResumeTimer();
        plat::TestClock::advance(10'000);
        EXPECT_FALSE(session->TimerRunning());
        EXPECT_EQ(session->GetElapsed(), final) << "Restart starts no clock on the solved grid";
        EXPECT_TRUE(IsSolved());
    }
}

TEST_F(GameSessionTest, TheTimerPausesAndResumes) {
    plat::TestClock::advance(10'000);
    session->StopTimer();
    // The 60 s while stopped must not count: 10 s before and 5 s after make 15.
    plat::TestClock::advance(60'000);
    EXPECT_EQ(session->GetElapsed(), 10'000u);
    session->ResumeTimer();
    plat::TestClock::advance(5'000);
    EXPECT_EQ(session->GetElapsed(), 15'000u);
}

TEST_F(GameSessionTest, SaveSlotRestoresTheBoard) {
    session->RestoreSlot();
    EXPECT_EQ(boards::text(Engine().board), boards::kEasy) << "no save yet: nothing happens";
    session->EnterDigit(2, 0, 4);
    session->SaveSlot();
    session->EnterDigit(3, 0, 6);
    session->EnterDigit(2, 0, 1);
    session->RestoreSlot();
    EXPECT_EQ(digitAt(2, 0), 4);
    EXPECT_EQ(digitAt(3, 0), 0);
    // The 4 entered before the save can still be undone, so the slot brings back the moves along
    // with the digits.
    EXPECT_EQ(session->Undo(), 2);
}

TEST_F(GameSessionTest, AutoMarksFollowTheCandidates) {
    session->autoMarks = true;
    session->EnterDigit(2, 0, 4);
    EXPECT_EQ(session->GetMark(1), 0) << "a filled cell";
    // Bit d stands for digit d, so 2 and 6 give 4 + 64 = 68.
    EXPECT_EQ(session->GetMark(3), (1 << 2) | (1 << 6)) << "cell (3,0) allows 2 and 6";
    // The last cell is 80; an index just past it gives no marks.
    EXPECT_EQ(session->GetMark(81), 0);
    session->ClearMarks();
    EXPECT_FALSE(session->autoMarks);
    EXPECT_EQ(session->GetMark(3), 0);
}

TEST_F(GameSessionTest, OwnPuzzlesNeedExactlyOneSolution) {
    struct Case { const char* what; std::string digits; int accepted; };
    std::string twoEqualInAColumn = std::string(81, '.');
    twoEqualInAColumn[0] = '3';
    twoEqualInAColumn[72] = '3';
    // The first row leaves only 9 for cell (0,0), but the 9 below it is in the same column and
    // block. No two entered digits clash, so looking for duplicates would not reveal this.
    std::string noSolution = ".12345678" "9........" + std::string(63, '.');
    // A first row alone has many solutions: swapping the fourth and fifth rows of one gives
    // another.
    const Case cases[] = {
        {"two solutions", "123456789" + std::string(72, '.'), 0},
        {"no solution", noSolution, 0},
        {"two equal digits in a column", twoEqualInAColumn, 0},
        {"one solution", boards::kEasy, 1},
    };
    for (const Case& c : cases) {
        session->Clear();
        for (int cell = 0; cell < kCellCount; ++cell)
            if (c.digits[cell] != '.') session->EnterDigit(cell % 9, cell / 9, c.digits[cell] - '0');
        EXPECT_EQ(session->ValidateOwnPuzzle(), c.accepted) << c.what;
        EXPECT_EQ(boards::text(Engine().board), c.digits) << c.what;
        EXPECT_FALSE(session->inProgress) << c.what;
        if (c.accepted) {
            EXPECT_EQ(boards::text(Engine().solution), boards::kEasySolution);
            EXPECT_EQ(session->EnterDigit(0, 0, 1), 0) << "the entered digits are givens now";
        } else {
            // Clearing the first entered digit must return 1, where a given would return 0; a
            // refused puzzle therefore has not been turned into givens.
            const int cell = int(c.digits.find_first_not_of('.'));
            EXPECT_EQ(session->EnterDigit(cell % 9, cell / 9, 0), 1) << c.what << ": still editable";
            EXPECT_EQ(digitAt(cell % 9, cell / 9), 0) << c.what;
        }
    }
}

TEST_F(GameSessionTest, NewGameStartsAGeneratedPuzzleOfTheLevel) {
    NextRandom(31337);
    session->NewGame(1);
    EXPECT_TRUE(session->inProgress);
    EXPECT_EQ(session->level(), 1);
    EXPECT_EQ(session->Undo(), -1);
    int givens = 0;
    for (int cell = 0; cell < kCellCount; ++cell) givens += (Engine().board[cell] & kGivenBit) ? 1 : 0;
    // 34 to 40 givens leave 41 to 47 cells open.
    EXPECT_EQ(session->digitCounts()[0], kCellCount - givens);
    EXPECT_GE(givens, 34);
    EXPECT_LE(givens, 40);
}

}  // namespace
