/*
 * Checks how a digit game on a 9 by 9 grid is stored in a fixed-size file and read back. The tests
 * play a session, turn it into bytes with StoreSavedState, then load those bytes, whole or
 * altered, into a new session, either from memory or through a StateFile on a temporary device
 * root. Loading answers Fresh, Restored or Damaged, and the tests pin down what survives each
 * answer. Sessions share one engine and the test clock, so the bytes of one session are taken
 * before the next is made.
 */
#include "nonagrid/SavedState.h"

#include "Boards.h"
#include "plat/Tick.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The device's view of the file that hostPath() names on the host: the game code opens this one,
// and the tests inspect or replace the other. The two must change together.
const std::u16string kStatePath = u"\\Program Files\\Nonagrid\\Nonagrid.cfg";

// One engine per process: each session made here takes it over from the one before.
class SavedStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time stands still at 500,000 ms unless a test moves it, which is what lets the tests
        // expect exact play times.
        plat::TestClock::install(500'000);
        std::filesystem::create_directories(root.device() / "Program Files" / "Nonagrid");
    }
    void TearDown() override { plat::TestClock::uninstall(); }
    std::filesystem::path hostPath() const { return root.device() / "Program Files" / "Nonagrid" / "Nonagrid.cfg"; }
    std::vector<uint8_t> fileBytes() const {
        std::ifstream in(hostPath(), std::ios::binary);
        // The empty braces make a default iterator, which marks the end of the stream. A missing
        // file therefore gives an empty vector, not an error.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void writeFileBytes(const std::vector<uint8_t>& bytes) const {
        // Truncation matters when a shorter state follows a longer one: without it the old tail
        // would stay and the file would have the wrong length.
        std::ofstream out(hostPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    SavedStateRead readFromDisk(GameSession& session, int& wallpaper) const {
        StateFile file;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this method
        // must return one. The StateFile lives only for this call, so a caller can rewrite the
        // file afterwards.
        EXPECT_TRUE(file.Open(kStatePath));
        return ReadSavedState(file, session, wallpaper);
    }
    // A game in play: entered, replaced and cleared digits, marks, switches, a stopped timer and a best time.
    static void playSome(GameSession& session) {
        NextRandom(2024);
        session.NewGame(1);
        int entered = 0;
        // Counts cells, not entries: the first three cells that are not given each take 1, 2 or 3
        // and then the solution's digit. The rest stay empty, so the game is unfinished and
        // firstCell can later find an empty cell.
        for (int cell = 0; cell < kCellCount && entered < 3; ++cell) {
            if (Engine().board[cell] & kGivenBit) continue;
            session.EnterDigit(cell % 9, cell / 9, 1 + entered);
            session.EnterDigit(cell % 9, cell / 9, GetSolutionDigit(cell));
            ++entered;
        }
        // Bit n of a mark stands for digit n, so 0x2A (bits 1, 3 and 5) marks 1, 3 and 5 in the
        // last cell. The tests read cell 80 to tell a restored session from one left as
        // constructed.
        session.SetMark(80, 0x2A);
        session.flagMistakes = true;
        // The clock goes from 500,000 to 542,000 before the timer stops, which gives the 42,000 ms
        // that later tests look for as the best time at level 1. As the only game played, it sets
        // the average too.
        plat::TestClock::advance(42'000);
        session.StopTimer();
        session.UpdateBestTime();
        session.UpdateAverageTime();
    }
    testsupport::TempDeviceRoot root;
};

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // Writes the low byte first, the byte order of the file: 43,000 is 0xA7F8 and becomes F8 A7 00
    // 00. The vector must already reach at + 4, since nothing here grows it.
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> stateOf(GameSession& session, int wallpaper) {
    // The buffer has its full size before the call because StoreSavedState gets only a pointer and
    // no length.
    std::vector<uint8_t> buffer(kStateFileSize);
    StoreSavedState(buffer.data(), session, wallpaper);
    return buffer;
}

TEST_F(SavedStateTest, AFirstStartCreatesAnEmptyFileAndExitWritesTheWholeState) {
    GameSession session;
    StateFile file;
    ASSERT_TRUE(file.Open(kStatePath));
    EXPECT_TRUE(std::filesystem::exists(hostPath()));
    // Starts at a value no file holds, so the 0 expected below shows that the read set it.
    int wallpaper = -1;
    // Opening created the file with no bytes in it, and an empty file counts as a first start, not
    // as damage.
    EXPECT_EQ(ReadSavedState(file, session, wallpaper), SavedStateRead::Fresh);
    EXPECT_EQ(wallpaper, 0);
    EXPECT_FALSE(session.inProgress);
    EXPECT_TRUE(WriteSavedState(file, session, 3));
    const std::vector<uint8_t> bytes = fileBytes();
    ASSERT_EQ(bytes.size(), kStateFileSize);
    // Nine bytes are compared, so the zero that ends the magic is checked as well as its eight
    // characters.
    EXPECT_EQ(std::memcmp(bytes.data(), "NGCFG1.0\0", 9), 0);
    EXPECT_FALSE(std::filesystem::exists(hostPath().string() + ".tmp"));
}

TEST_F(SavedStateTest, AGameRoundTripsThroughTheFile) {
    std::vector<uint8_t> saved;
    {
        GameSession session;
        playSome(session);
        StateFile file;
        ASSERT_TRUE(file.Open(kStatePath));
        ASSERT_TRUE(WriteSavedState(file, session, 4));
        // Taken while this session still owns the engine; the session made below takes the engine
        // over.
        saved = stateOf(session, 4);
        // A second write replaces the first through the open file.
        ASSERT_TRUE(WriteSavedState(file, session, 4));
    }
    GameSession restored;
    int wallpaper = 0;
    ASSERT_EQ(readFromDisk(restored, wallpaper), SavedStateRead::Restored);
    EXPECT_EQ(wallpaper, 4);
    // Comparing the stored bytes covers the whole state at once, including fields that the checks
    // below do not ask for.
    EXPECT_EQ(stateOf(restored, 4), saved);
    EXPECT_TRUE(restored.inProgress);
    EXPECT_TRUE(restored.flagMistakes);
    EXPECT_EQ(restored.level(), 1);
    EXPECT_EQ(restored.GetMark(80), 0x2A);
    EXPECT_EQ(restored.BestTime(), 42'000u);
    // These 100 seconds pass while the timer is stopped and must not count. Only the second after
    // ResumeTimer does: 42,000 + 1,000 = 43,000.
    plat::TestClock::advance(100'000);
    restored.ResumeTimer();
    plat::TestClock::advance(1'000);
    EXPECT_EQ(restored.GetElapsed(), 43'000u) << "the stopped timer carries the play time";
    EXPECT_GE(restored.Undo(), 0) << "the moves came back, not just the board";
}

// The file keeps the play time, not a tick of the clock: the time a game lies closed adds nothing, and neither
// does a restart of the device that sets the tick count back.
TEST_F(SavedStateTest, TheFileKeepsPlayTimeNotATick) {
    std::vector<uint8_t> running;
    {
        GameSession session;
        NextRandom(7);
        session.NewGame(0);
        plat::TestClock::advance(30'000);
        ASSERT_TRUE(session.TimerRunning());
        // Stored with the timer still running, 30 seconds into the game, at tick 530,000. The load
        // times below are measured from there: 550,000 is 20 seconds later, 1,790,000 is 21
        // minutes later, and 4,000 is a tick count that began again.
        running = stateOf(session, 0);
    }
    auto withTimer = [&](uint32_t runningFlag, uint32_t start, uint32_t stop) {
        std::vector<uint8_t> bytes = running;
        // The running flag is at 56, the start tick at 64 and the stop tick at 68. With the flag
        // at 0, start 400,000 and stop 442,000 give 42,000 ms; with the flag at 1 there is no stop
        // to subtract from, and the game loads with 0.
        const std::pair<size_t, uint32_t> fields[] = {{56, runningFlag}, {64, start}, {68, stop}};
        for (const auto& [at, value] : fields)
            for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint64_t clockAtLoad;
        uint32_t played;
    };
    const Case cases[] = {
        {"20 s later", running, 550'000, 30'000},
        {"21 minutes later", running, 1'790'000, 30'000},
        {"after a restart of the device", running, 4'000, 30'000},
        {"an older file with a stopped timer", withTimer(0, 400'000, 442'000), 900'000, 42'000},
        {"an older file with a running timer: its play time is unknown", withTimer(1, 400'000, 0), 900'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the load, so that a loader that measured play time against the current tick
        // would give a different figure in each case.
        plat::TestClock::set(c.clockAtLoad);
        GameSession session;
        int wallpaper = 0;
        ASSERT_EQ(LoadSavedState(c.file.data(), c.file.size(), session, wallpaper), SavedStateRead::Restored);
        // A loaded game is always stopped, even if it was stored running. Play time grows again
        // only after ResumeTimer.
        EXPECT_FALSE(session.TimerRunning());
        EXPECT_EQ(session.GetElapsed(), c.played);
        plat::TestClock::advance(60'000);
        EXPECT_EQ(session.GetElapsed(), c.played) << "a loaded game's clock waits for the grid";
        session.ResumeTimer();
        plat::TestClock::advance(1'000);
        EXPECT_EQ(session.GetElapsed(), c.played + 1'000);
    }
}

TEST_F(SavedStateTest, AFileCutAtAnyByteStartsFreshAndSaysSo) {
    GameSession played;
    playSome(played);
    const std::vector<uint8_t> whole = stateOf(played, 5);
    // Length 0 is the first start; each other length short of the full size is damage, including a
    // cut just one byte before the end.
    for (size_t length = 0; length < kStateFileSize; ++length) {
        GameSession session;
        int wallpaper = -1;
        const SavedStateRead result = LoadSavedState(whole.data(), length, session, wallpaper);
        ASSERT_EQ(result, length == 0 ? SavedStateRead::Fresh : SavedStateRead::Damaged) << length;
        ASSERT_FALSE(session.inProgress) << length;
        ASSERT_EQ(session.GetMark(80), 0) << length;
        // The wallpaper word starts at offset 32 with its low byte first. A cut at 33 already
        // includes the byte that holds 5, while a cut at 32 has none of the word and gives 0.
        ASSERT_EQ(wallpaper, length > 32 ? 5 : 0) << "the wallpaper as far as it was read, at " << length;
    }
}

TEST_F(SavedStateTest, ACutFileOnDiskIsReadAsDamaged) {
    GameSession played;
    playSome(played);
    std::vector<uint8_t> bytes = stateOf(played, 2);
    bytes.resize(kStateFileSize - 1);
    writeFileBytes(bytes);
    GameSession session;
    int wallpaper = 0;
    EXPECT_EQ(readFromDisk(session, wallpaper), SavedStateRead::Damaged);
    EXPECT_EQ(wallpaper, 2);
    EXPECT_FALSE(session.inProgress);
    // The vector is one byte short here, so this appends two zeros: one stands in for the last
    // byte of the state, which is zero in a whole file, and one is too many. Only the length is
    // wrong.
    bytes.resize(kStateFileSize + 1, 0);
    writeFileBytes(bytes);
    EXPECT_EQ(readFromDisk(session, wallpaper), SavedStateRead::Damaged) << "a longer file";
}

// Damage after the times costs the game in progress, never the best and average times; the file as it was is
// kept beside as "Nonagrid.cfg.damaged", and the next save leaves that copy alone.
TEST_F(SavedStateTest, DamageAfterTheTimesKeepsThemAndTheFileBeside) {
    GameSession played;
    playSome(played);
    ASSERT_EQ(played.BestTime(), 42'000u);
    const std::vector<uint8_t> good = stateOf(played, 3);
    // The 48 bytes of best and average times, 24 each.
    const std::vector<uint8_t> goodTimes(good.begin() + 436, good.begin() + 484);
    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool timesKept;
    };
    // What decides is whether the times are complete and agree with each other under the right
    // magic, not where the damage lies: level 9 sits at 60, before the times, yet they are kept. A
    // cut at 484 leaves them just whole, one at 470 breaks into the averages, and a best of 43,000
    // against an average of 42,000 discredits them all.
    const Case cases[] = {
        {"one extra byte at the end", with([](auto& b) { b.push_back(0); }), true},
        {"whole state followed by junk", with([](auto& b) { b.insert(b.end(), 300, 0xA5); }), true},
        {"cut inside the game record", with([](auto& b) { b.resize(1000); }), true},
        {"cut just after the times", with([](auto& b) { b.resize(484); }), true},
        {"a move on cell 200", with([](auto& b) { putU32(b, 556 + 324, 200 | (3 << 16) | kGivenBit); }), true},
        {"level 9", with([](auto& b) { b[60] = 9; }), true},
        {"a best time slower than its average", with([](auto& b) { putU32(b, 436 + 4, 43'000); }), false},
        {"cut inside the times", with([](auto& b) { b.resize(470); }), false},
        {"another magic", with([](auto& b) { b[0] = 'X'; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy left by the case before would push this one to a numbered name, and the
        // comparison below would read the wrong file.
        std::filesystem::remove(hostPath().string() + ".damaged");
        writeFileBytes(c.file);
        GameSession session;
        int wallpaper = 0;
        {
            StateFile file;
            ASSERT_TRUE(file.Open(kStatePath));
            ASSERT_EQ(ReadSavedState(file, session, wallpaper), SavedStateRead::Damaged);
            EXPECT_FALSE(session.inProgress);
            EXPECT_EQ(session.GetMark(80), 0);
            // The session is stored once more to get at its times, so that all 48 bytes are
            // compared and dropped times must be zeros throughout.
            const std::vector<uint8_t> saved = stateOf(session, wallpaper);
            const std::vector<uint8_t> times(saved.begin() + 436, saved.begin() + 484);
            EXPECT_EQ(times, c.timesKept ? goodTimes : std::vector<uint8_t>(48, 0));
            // Saving over the damaged file comes before the copy is read, so the check below also
            // proves that a save does not touch the copy.
            ASSERT_TRUE(WriteSavedState(file, session, wallpaper));
        }
        std::ifstream in(hostPath().string() + ".damaged", std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), c.file) << "the damaged file is kept";
        GameSession reread;
        EXPECT_EQ(readFromDisk(reread, wallpaper), SavedStateRead::Restored) << "the save after it is whole";
    }
}

TEST_F(SavedStateTest, AWholeFileLeavesNoDamagedCopy) {
    GameSession played;
    playSome(played);
    writeFileBytes(stateOf(played, 1));
    GameSession session;
    int wallpaper = 0;
    ASSERT_EQ(readFromDisk(session, wallpaper), SavedStateRead::Restored);
    EXPECT_FALSE(std::filesystem::exists(hostPath().string() + ".damaged"));
}

// Offsets in the file and in its game record.
constexpr size_t kLevelAt = 60, kTimerStartAt = 64, kTimerStopAt = 68, kCountsAt = 72, kMarksAt = 112;
// Each level has its own 32-bit word in both tables. Level 1, the one playSome plays, has its best
// time at 440 and its average at 464.
constexpr size_t kBestAt = 436, kAverageAt = 460, kTimesEnd = 484, kRecordAt = 556;
// The board takes 81 words, 324 bytes. The moves follow with room for 243 words, up to 1296, then
// come the move count and the solution. The cases below reach single words by 4 times the cell or
// move number.
constexpr size_t kBoardAt = kRecordAt, kMovesAt = kRecordAt + 324, kMoveCountAt = kRecordAt + 1296,
                 kSolutionAt = kRecordAt + 1300;

uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    // The cast comes before the shift: a plain uint8_t would be promoted to int, and a high byte
    // moved up by 24 would run into the sign bit.
    for (int i = 0; i < 4; ++i) value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

// The first empty cell of the stored board, and the first given one.
int firstCell(const std::vector<uint8_t>& bytes, bool given) {
    for (int cell = 0; cell < kCellCount; ++cell) {
        const uint32_t word = getU32(bytes, kBoardAt + 4 * cell);
        if (given ? (word & kGivenBit) != 0 : DigitOf(int32_t(word)) == 0) return cell;
    }
    // No cell matched. The caller asserts against this before it uses the result in an offset.
    return -1;
}

// What the game never writes reads as damage: the session stays as constructed, flags off, whatever the flag
// fields hold.
TEST_F(SavedStateTest, WhatTheGameNeverStoresIsDamage) {
    GameSession played;
    playSome(played);
    const std::vector<uint8_t> good = stateOf(played, 1);
    const int emptyCell = firstCell(good, false), givenCell = firstCell(good, true);
    ASSERT_GE(emptyCell, 0);
    ASSERT_GE(givenCell, 0);
    // Moves are numbered from 0, so this is also the index of the first unused slot, which one
    // case below fills to show that slots after the last move must be empty.
    const uint32_t moveCount = getU32(good, kMoveCountAt);
    const int givenDigit = DigitOf(int32_t(getU32(good, kSolutionAt + 4 * givenCell)));
    // Another digit from 1 to 9 whatever the given is: 4 gives 5, and 9 wraps round to 1.
    const int otherDigit = givenDigit % 9 + 1;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // Captures by copy, because the returned function runs long after the parameters of set are
    // gone.
    const auto set = [](size_t at, uint32_t value) { return [=](std::vector<uint8_t>& b) { putU32(b, at, value); }; };
    // Each case breaks one rule and leaves the rest of the state as the game wrote it, so that the
    // rule named is the one that has to catch it.
    const Case cases[] = {
        {"another magic", set(0, 0x41414141)},
        {"a byte after the magic", [](auto& b) { b[20] = 'x'; }},
        {"a wallpaper out of range", set(32, 6)},
        {"the reserved word", set(36, 7)},
        {"a flag holding 2", [](auto& b) { for (size_t at : {40, 44, 48, 52, 56}) b[at] = 2; }},
        {"level 4, which the menu does not offer", set(kLevelAt, 4)},
        {"level 9", set(kLevelAt, 9)},
        {"a stopped play timer that ran backwards",
         [](auto& b) {
             // playSome stopped the timer, so the running flag is 0 and these ticks are read as a
             // pair; the stop lies 8,000 ms before the start.
             putU32(b, kTimerStartAt, 50'000);
             putU32(b, kTimerStopAt, 42'000);
         }},
        {"digit counts that disagree with the board",
         [](auto& b) {
             // One count goes up and its neighbour goes down, so the total stays the same and only
             // a recount of the board can show the difference.
             putU32(b, kCountsAt, getU32(b, kCountsAt) + 1);
             putU32(b, kCountsAt + 4, getU32(b, kCountsAt + 4) - 1);
         }},
        {"a mark that is no digit", [](auto& b) { putU32(b, kMarksAt + 4 * 80, getU32(b, kMarksAt + 4 * 80) | 1); }},
        {"a best time slower than the average", set(kBestAt + 4, 43'000)},
        {"a best time without an average", set(kBestAt + 8, 1'000)},
        {"a negative best time",
         [](auto& b) {
             // Best and average get the same value, so they still agree and only the sign bit is
             // wrong.
             putU32(b, kBestAt + 4, 0x80000000);
             putU32(b, kAverageAt + 4, 0x80000000);
         }},
        {"a byte between the times and the game", [](auto& b) { b[kTimesEnd + 10] = 1; }},
        {"a board that its moves do not build",
         [&](auto& b) { putU32(b, kBoardAt + 4 * emptyCell, getU32(b, kBoardAt + 4 * emptyCell) ^ 0x80); }},
        {"a given that is not the solution's digit",
         [&](auto& b) {
             // The solution trades two digits everywhere: still a solved grid, but not the one the givens hold.
             for (int cell = 0; cell < kCellCount; ++cell) {
                 const uint32_t word = getU32(b, kSolutionAt + 4 * cell);
                 const int digit = DigitOf(int32_t(word));
                 if (digit != givenDigit && digit != otherDigit) continue;
                 // The sum of the pair less one digit is the other: with 4 and 5, a 4 becomes 9 -
                 // 4 = 5 and a 5 becomes 4. The mask clears the old digit and leaves the other
                 // bits of the word as they were.
                 const uint32_t traded = uint32_t(givenDigit + otherDigit - digit) << kDigitShift;
                 putU32(b, kSolutionAt + 4 * cell, (word & ~uint32_t(kDigitMask)) | traded);
             }
         }},
        {"a solution that is no solved grid",
         [&](auto& b) {
             const uint32_t first = getU32(b, kSolutionAt), second = getU32(b, kSolutionAt + 4);
             // Gives the first cell the digit of the second. Both lie in the top row, so that row
             // now holds a digit twice.
             putU32(b, kSolutionAt, (first & ~uint32_t(kDigitMask)) | (second & uint32_t(kDigitMask)));
         }},
        {"a move after the last",
         [&](auto& b) { putU32(b, kMovesAt + 4 * moveCount, uint32_t(emptyCell | (1 << kDigitShift))); }},
        {"move count 5000", set(kMoveCountAt, 5000)},
        {"a move on cell 200", set(kMovesAt, 200 | (3 << 16) | kGivenBit)},
        {"a byte after the solution", [](auto& b) { b[kStateFileSize - 1] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        // Guards the test itself: a change that happened to write what was already there would
        // prove nothing.
        ASSERT_NE(bytes, good);
        GameSession session;
        int wallpaper = -1;
        EXPECT_EQ(LoadSavedState(bytes.data(), bytes.size(), session, wallpaper), SavedStateRead::Damaged);
        EXPECT_FALSE(session.inProgress);
        EXPECT_FALSE(session.autoMarks);
        EXPECT_FALSE(session.flagMistakes);
        EXPECT_FALSE(session.solvedBySolve);
        EXPECT_EQ(session.GetMark(80), 0);
        // The wallpaper outlives damage elsewhere, even a wrong magic. Zero is accepted only where
        // the case changed the word at 32.
        EXPECT_TRUE(wallpaper == 1 || (wallpaper == 0 && getU32(bytes, 32) != 1)) << wallpaper;
    }
}

// The states the player can leave a game in, each read back whole; any byte of them turned into another is then
// damage, except in the play time and the times, where another number is as good a time as the first.
TEST_F(SavedStateTest, EveryFlippedByteOfAPlayedGameIsDamageOutsideItsTimes) {
    struct Played {
        const char* what;
        std::function<void(GameSession&)> play;
    };
    const Played states[] = {
        {"a fresh session", [](GameSession&) {}},
        {"a game in play", [](GameSession& s) { playSome(s); }},
        {"a game finished by its digits",
         [](GameSession& s) {
             NextRandom(5);
             s.NewGame(0);
             plat::TestClock::advance(90'000);
             for (int cell = 0; cell < kCellCount; ++cell)
                 if (!(Engine().board[cell] & kGivenBit)) s.EnterDigit(cell % 9, cell / 9, GetSolutionDigit(cell));
             // Allowed here because the lambda returns nothing. A failed ASSERT leaves only the
             // lambda, and the test goes on with the state as it is.
             ASSERT_TRUE(IsSolved());
         }},
        {"a game finished by Solve after a wrong digit",
         [](GameSession& s) {
             NextRandom(9);
             s.NewGame(2);
             const int cell = [] {
                 for (int c = 0; c < kCellCount; ++c)
                     if (!(Engine().board[c] & kGivenBit)) return c;
                 // Reached only if each cell were given; the lambda still has to return an int.
                 return 0;
             }();
             // Wrong on purpose: the remainder plus one differs from the solution's digit, as 4
             // becomes 5 and 9 becomes 1.
             s.EnterDigit(cell % 9, cell / 9, GetSolutionDigit(cell) % 9 + 1);
             s.Solve();
         }},
        {"hints, an undo, marks and the save slot",
         [](GameSession& s) {
             NextRandom(13);
             s.NewGame(3);
             // The slot is taken before the hints and restored after the hints, the undo and the
             // marks. One more hint follows, so the stored game also has a move made after the
             // restore.
             s.SaveSlot();
             for (int i = 0; i < 6; ++i) s.HintStep();
             s.Undo();
             s.autoMarks = true;
             s.ApplyAutoMarks();
             s.RestoreSlot();
             s.HintStep();
         }},
        {"a puzzle being entered",
         [](GameSession& s) {
             s.Clear();
             s.EnterDigit(0, 0, 5);
             s.EnterDigit(4, 4, 7);
             // Digit 0 empties the cell again, so the state holds an entry that was taken back.
             s.EnterDigit(4, 4, 0);
             // Bits 1 to 9 set and bit 0 clear: each digit marked, the fullest mark that still
             // loads.
             s.SetMark(10, 0x3FE);
         }},
        {"an own puzzle accepted",
         [](GameSession& s) {
             NextRandom(17);
             s.NewGame(1);
             // The givens are copied out first, because Clear empties the board they are read
             // from. They are then entered again by hand, as a player would type in a puzzle.
             std::vector<std::pair<int, int>> givens;
             for (int cell = 0; cell < kCellCount; ++cell)
                 if (Engine().board[cell] & kGivenBit) givens.emplace_back(cell, DigitOf(Engine().board[cell]));
             s.Clear();
             for (const auto& [cell, digit] : givens) s.EnterDigit(cell % 9, cell / 9, digit);
             ASSERT_EQ(s.ValidateOwnPuzzle(), 1);
             s.EnterDigit(givens.size() > 0 ? (givens[0].first + 1) % 9 : 0, 8, 3);
         }},
    };
    const auto inTimes = [](size_t at) {
        // Two ranges, with the end left out: 64 to 71 for the timer's ticks and 436 to 483 for the
        // times. The running flag at 56 is outside, so a flip there must be damage.
        return (at >= kTimerStartAt && at < kTimerStopAt + 4) || (at >= kBestAt && at < kTimesEnd);
    };
    for (const Played& state : states) {
        SCOPED_TRACE(state.what);
        std::vector<uint8_t> bytes;
        {
            GameSession session;
            state.play(session);
            bytes = stateOf(session, 2);
        }
        {
            GameSession session;
            int wallpaper = 0;
            ASSERT_EQ(LoadSavedState(bytes.data(), bytes.size(), session, wallpaper), SavedStateRead::Restored);
            EXPECT_EQ(stateOf(session, 2), bytes) << "read back whole";
        }
        // Offsets are collected and compared once at the end, so a failure lists each byte that
        // slipped through for this state, not just the first.
        std::vector<size_t> restoredOutsideTimes;
        for (size_t at = 0; at < bytes.size(); ++at) {
            std::vector<uint8_t> flipped = bytes;
            // Inverting all eight bits always changes the byte: 0x00 becomes 0xFF and 0x05 becomes
            // 0xFA.
            flipped[at] ^= 0xFF;
            GameSession session;
            int wallpaper = 0;
            if (LoadSavedState(flipped.data(), flipped.size(), session, wallpaper) == SavedStateRead::Restored &&
                !inTimes(at))
                restoredOutsideTimes.push_back(at);
        }
        EXPECT_EQ(restoredOutsideTimes, std::vector<size_t>{});
    }
}

// Each damage keeps its own copy: the first copy may hold what a later one lost.
TEST_F(SavedStateTest, EachDamageKeepsItsOwnCopy) {
    GameSession played;
    playSome(played);
    const std::vector<uint8_t> good = stateOf(played, 3);
    std::vector<std::vector<uint8_t>> damaged;
    // Three different levels, none of them valid, make three different files, so the copies can be
    // told apart afterwards.
    for (uint8_t level : {7, 8, 9}) {
        std::vector<uint8_t> bytes = good;
        bytes[kLevelAt] = level;
        damaged.push_back(bytes);
        writeFileBytes(bytes);
        // Made anew in each round and gone at its end, so the next round writes its damaged bytes
        // with no StateFile open.
        StateFile file;
        ASSERT_TRUE(file.Open(kStatePath));
        GameSession session;
        int wallpaper = 0;
        ASSERT_EQ(ReadSavedState(file, session, wallpaper), SavedStateRead::Damaged);
        ASSERT_TRUE(WriteSavedState(file, session, wallpaper));
    }
    const std::string base = hostPath().string() + ".damaged";
    // The first copy has the plain name and later ones count from 2, in the order in which the
    // damage was met.
    const std::string copies[] = {base, base + "(2)", base + "(3)"};
    for (size_t i = 0; i < damaged.size(); ++i) {
        std::ifstream in(copies[i], std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), damaged[i]) << copies[i];
    }
}

TEST(StatePath, ReplacesTheProgramsFileName) {
    EXPECT_EQ(StatePathFor(u"\\Program Files\\Nonagrid\\Nonagrid.exe"), u"\\Program Files\\Nonagrid\\Nonagrid.cfg");
    // Without a folder in the program's path, the result has none either.
    EXPECT_EQ(StatePathFor(u"Nonagrid.exe"), u"Nonagrid.cfg");
}

}  // namespace
