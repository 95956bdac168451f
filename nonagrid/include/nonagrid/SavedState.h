// The saved-state file "Nonagrid.cfg" beside the program: the game in progress, the options, the play timer,
// the times per level and the wallpaper choice, in one fixed-size binary file.
#pragma once

#include "nonagrid/GameSession.h"
#include "plat/Types.h"

#include <array>
#include <string>

constexpr const char16_t* kStateFileName = u"Nonagrid.cfg";
// A damaged saved state is kept beside it under its name with this added (numbered from the second on).
constexpr const char16_t* kDamagedSuffix = u".damaged";
constexpr int kWallpaperCount = 6;

// The open saved-state file. Writes go to a temporary file beside it that then replaces it, so a failed or
// interrupted write leaves the old file whole.
class StateFile {
public:
    StateFile() = default;
    ~StateFile() { Close(); }
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Opens for reading and writing, without sharing, creating the file when absent.
    bool Open(const std::u16string& path);
    void Close();
    // The number of bytes read.
    DWORD Read(void* buffer, DWORD size);
    bool Write(const void* buffer, DWORD size);
    // Copies the file as it is to its name with the suffix added; an older copy is kept, and the next goes to the
    // first free name of suffix(2), suffix(3) ...
    bool KeepCopy(const std::u16string& suffix);
    void Rewind();

private:
    bool openExisting();

    std::u16string m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// The state path for a program's module path: everything after its last backslash becomes "Nonagrid.cfg".
std::u16string StatePathFor(const std::u16string& modulePath);

enum class SavedStateRead {
    Restored,  // the session is the saved one
    Fresh,     // no saved state yet (an empty file): the session is as constructed
    Damaged,   // a cut or corrupted file: no game in progress, the times kept when they read whole; the player is
               // told, and ReadSavedState keeps the file as it was under its name with kDamagedSuffix added
};

// The wallpaper index is taken as far as it was read, 0 when out of range.
SavedStateRead ReadSavedState(StateFile& file, GameSession& session, int& wallpaper);
bool WriteSavedState(StateFile& file, GameSession& session, int wallpaper);

// What a save would write, without the play time: equal between two moments when the player did nothing but
// let the clock run.
using SavedGame = std::array<uint8_t, kStateFileSize>;
SavedGame SavedGameApartFromPlayTime(GameSession& session, int wallpaper);

// The same on a buffer of kStateFileSize bytes (the fuzz target and the tests drive it directly).
SavedStateRead LoadSavedState(const uint8_t* buffer, size_t size, GameSession& session, int& wallpaper);
void StoreSavedState(uint8_t* buffer, GameSession& session, int wallpaper);
