#include "nonagrid/SavedState.h"

#include "Boards.h"
#include "plat/Tick.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::u16string kStatePath = u"\\Program Files\\Nonagrid\\Nonagrid.cfg";

// One engine per process: each session made here takes it over from the one before.
class SavedStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::TestClock::install(500'000);
        std::filesystem::create_directories(root.device() / "Program Files" / "Nonagrid");
    }
    void TearDown() override { plat::TestClock::uninstall(); }
    std::filesystem::path hostPath() const { return root.device() / "Program Files" / "Nonagrid" / "Nonagrid.cfg"; }
    std::vector<uint8_t> fileBytes() const {
        std::ifstream in(hostPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void writeFileBytes(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(hostPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    SavedStateRead readFromDisk(GameSession& session, int& wallpaper) const {
        StateFile file;
        EXPECT_TRUE(file.Open(kStatePath));
        return ReadSavedState(file, session, wallpaper);
    }
    // A game in play: entered, replaced and cleared digits, marks, switches, a stopped timer and a best time.
    static void playSome(GameSession& session) {
        NextRandom(2024);
        session.NewGame(1);
        int entered = 0;
        for (int cell = 0; cell < kCellCount && entered < 3; ++cell) {
            if (Engine().board[cell] & kGivenBit) continue;
            session.EnterDigit(cell % 9, cell / 9, 1 + entered);
            session.EnterDigit(cell % 9, cell / 9, GetSolutionDigit(cell));
            ++entered;
        }
        session.SetMark(80, 0x2A);
        session.flagMistakes = true;
        plat::TestClock::advance(42'000);
        session.StopTimer();
        session.UpdateBestTime();
    }
    testsupport::TempDeviceRoot root;
};

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> stateOf(GameSession& session, int wallpaper) {
    std::vector<uint8_t> buffer(kStateFileSize);
    StoreSavedState(buffer.data(), session, wallpaper);
    return buffer;
}

TEST_F(SavedStateTest, AFirstStartCreatesAnEmptyFileAndExitWritesTheWholeState) {
    GameSession session;
    StateFile file;
    ASSERT_TRUE(file.Open(kStatePath));
    EXPECT_TRUE(std::filesystem::exists(hostPath()));
    int wallpaper = -1;
    EXPECT_EQ(ReadSavedState(file, session, wallpaper), SavedStateRead::Fresh);
    EXPECT_EQ(wallpaper, 0);
    EXPECT_FALSE(session.inProgress);
    EXPECT_TRUE(WriteSavedState(file, session, 3));
    const std::vector<uint8_t> bytes = fileBytes();
    ASSERT_EQ(bytes.size(), kStateFileSize);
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
        saved = stateOf(session, 4);
        // A second write replaces the first through the open file.
        ASSERT_TRUE(WriteSavedState(file, session, 4));
    }
    GameSession restored;
    int wallpaper = 0;
    ASSERT_EQ(readFromDisk(restored, wallpaper), SavedStateRead::Restored);
    EXPECT_EQ(wallpaper, 4);
    EXPECT_EQ(stateOf(restored, 4), saved);
    EXPECT_TRUE(restored.inProgress);
    EXPECT_TRUE(restored.flagMistakes);
    EXPECT_EQ(restored.level(), 1);
    EXPECT_EQ(restored.GetMark(80), 0x2A);
    EXPECT_EQ(restored.BestTime(), 42'000u);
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
        running = stateOf(session, 0);
    }
    auto withTimer = [&](uint32_t runningFlag, uint32_t start, uint32_t stop) {
        std::vector<uint8_t> bytes = running;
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
        plat::TestClock::set(c.clockAtLoad);
        GameSession session;
        int wallpaper = 0;
        ASSERT_EQ(LoadSavedState(c.file.data(), c.file.size(), session, wallpaper), SavedStateRead::Restored);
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
    for (size_t length = 0; length < kStateFileSize; ++length) {
        GameSession session;
        int wallpaper = -1;
        const SavedStateRead result = LoadSavedState(whole.data(), length, session, wallpaper);
        ASSERT_EQ(result, length == 0 ? SavedStateRead::Fresh : SavedStateRead::Damaged) << length;
        ASSERT_FALSE(session.inProgress) << length;
        ASSERT_EQ(session.GetMark(80), 0) << length;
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
    const Case cases[] = {
        {"one extra byte at the end", with([](auto& b) { b.push_back(0); }), true},
        {"whole state followed by junk", with([](auto& b) { b.insert(b.end(), 300, 0xA5); }), true},
        {"cut inside the game record", with([](auto& b) { b.resize(1000); }), true},
        {"cut just after the times", with([](auto& b) { b.resize(484); }), true},
        {"a move on cell 200", with([](auto& b) { putU32(b, 556 + 324, 200 | (3 << 16) | kGivenBit); }), true},
        {"level 9", with([](auto& b) { b[60] = 9; }), true},
        {"cut inside the times", with([](auto& b) { b.resize(470); }), false},
        {"another magic", with([](auto& b) { b[0] = 'X'; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
            const std::vector<uint8_t> saved = stateOf(session, wallpaper);
            const std::vector<uint8_t> times(saved.begin() + 436, saved.begin() + 484);
            EXPECT_EQ(times, c.timesKept ? goodTimes : std::vector<uint8_t>(48, 0));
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

TEST_F(SavedStateTest, DamagedFieldsStartFresh) {
    GameSession played;
    playSome(played);
    const std::vector<uint8_t> good = stateOf(played, 1);
    struct Case { const char* what; size_t at; uint32_t value; SavedStateRead result; };
    const Case cases[] = {
        {"level 9", 60, 9, SavedStateRead::Damaged},
        {"move count 5000", 556 + 1296, 5000, SavedStateRead::Damaged},
        {"a move on cell 200", 556 + 324, 200 | (3 << 16) | kGivenBit, SavedStateRead::Damaged},
        {"another magic", 0, 0x41414141, SavedStateRead::Damaged},
        {"the reserved word", 36, 7, SavedStateRead::Restored},
        {"a wallpaper out of range", 32, 6, SavedStateRead::Restored},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[c.at + i] = uint8_t(c.value >> (8 * i));
        GameSession session;
        int wallpaper = -1;
        EXPECT_EQ(LoadSavedState(bytes.data(), bytes.size(), session, wallpaper), c.result) << c.what;
        EXPECT_EQ(session.inProgress, c.result == SavedStateRead::Restored) << c.what;
        if (c.at == 32) {
            EXPECT_EQ(wallpaper, 0);
        }
    }
}

TEST_F(SavedStateTest, OnlyOneCountsAsTrue) {
    GameSession played;
    playSome(played);
    std::vector<uint8_t> bytes = stateOf(played, 0);
    const size_t flagOffsets[] = {40, 44, 48, 52, 56};
    for (size_t at : flagOffsets) bytes[at] = 2;
    GameSession session;
    int wallpaper = 0;
    ASSERT_EQ(LoadSavedState(bytes.data(), bytes.size(), session, wallpaper), SavedStateRead::Restored);
    EXPECT_FALSE(session.inProgress);
    EXPECT_FALSE(session.autoMarks);
    EXPECT_FALSE(session.flagMistakes);
    EXPECT_FALSE(session.solvedBySolve);
}

TEST(StatePath, ReplacesTheProgramsFileName) {
    EXPECT_EQ(StatePathFor(u"\\Program Files\\Nonagrid\\Nonagrid.exe"), u"\\Program Files\\Nonagrid\\Nonagrid.cfg");
    EXPECT_EQ(StatePathFor(u"Nonagrid.exe"), u"Nonagrid.cfg");
}

}  // namespace
