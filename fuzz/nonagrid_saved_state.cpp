// Nonagrid's saved-state file: any bytes through the reader. A state that loads must store the same way again,
// and the restored game must stand the session's operations (undo, entry, hints, status, replay).
#include "nonagrid/SavedState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GameSession session;
    session.Clear();
    int wallpaper = -1;
    if (LoadSavedState(data, size, session, wallpaper) != SavedStateRead::Restored) return 0;
    if (wallpaper < 0 || wallpaper >= kWallpaperCount) std::abort();

    std::vector<uint8_t> stored(kStateFileSize), again(kStateFileSize);
    StoreSavedState(stored.data(), session, wallpaper);
    if (LoadSavedState(stored.data(), stored.size(), session, wallpaper) != SavedStateRead::Restored) std::abort();
    StoreSavedState(again.data(), session, wallpaper);
    if (stored != again) std::abort();

    std::string key;
    session.GetStatusText(key);
    session.Undo();
    session.EnterDigit(4, 4, 5);
    session.HintStep();
    session.HintStep();
    session.HintStep();
    session.Undo();
    ReplayMoves(Engine().board, true);
    return 0;
}
