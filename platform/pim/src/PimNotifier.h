// The process's watcher of volume files: it follows each volume's change log and posts WM_DBNOTIFICATION to the
// windows that asked for the changes of a database. It runs only while some database handle wants notifications.
#pragma once

#include "plat/PimDatabase.h"

#include <cstdint>
#include <filesystem>

namespace plat::pim {

struct NotifyTarget {
    std::filesystem::path volumeFile;
    CEGUID guid{};
    CEOID database = 0;
    HWND window = nullptr;
    DWORD_PTR param = 0;
    int64_t seenUpTo = 0;  // changes up to here are not reported
};

// Returns the registration's id (0 when the watcher cannot run: ERROR_NOT_ENOUGH_MEMORY).
uint64_t addNotifyTarget(const NotifyTarget& target);
// Once it returns, no further notification of that registration is posted. Not to be called from a window
// procedure that the watcher thread itself runs (it never runs one: it only posts).
void removeNotifyTarget(uint64_t id);

}  // namespace plat::pim
