// Data files that could not be read: the notes for the user and the files no save may write.
#include "UnreadableFile.h"

#include "AppLog.h"
#include "FileHelpers.h"

#include <mutex>
#include <set>
#include <utility>

namespace {

struct Unreadable {
    std::mutex lock;                 // guards the rest
    std::vector<CString> notes;      // file names, in the order noted
    std::set<plat::wstring> held;    // RootedPathKey of each held file
    std::set<plat::wstring> folders; // RootedPathKey of each held folder, with a trailing backslash
};

plat::wstring folderKey(LPCTSTR folder) {
    plat::wstring key = RootedPathKey(folder);
    if (key.empty() || key.back() != u'\\') key += u'\\';
    return key;
}

Unreadable& unreadable() {
    static Unreadable state;
    return state;
}

thread_local bool t_readFault = false;

// Holds the key; false when it or its folder was already held.
bool holdKeyLocked(Unreadable& state, const plat::wstring& key) {
    for (const plat::wstring& folder : state.folders)
        if (key.compare(0, folder.size(), folder) == 0) return false;
    return state.held.insert(key).second;
}

}  // namespace

void NoteUnreadableFile(LPCTSTR path) {
    // One lock over the check and the note, so two readers of one file note it once; a file in a folder found out
    // of reach is told with the folder.
    const plat::wstring key = RootedPathKey(path);
    CString name;
    GetFileNamePart(path, name);
    {
        Unreadable& state = unreadable();
        std::lock_guard hold(state.lock);
        if (!holdKeyLocked(state, key)) return;
        state.notes.push_back(name);
    }
    AppLog().Log(LOG_ERROR, u"%s could not be read; it is left as it is and not written in this run", path);
}

void HoldUnreadFile(LPCTSTR path) {
    Unreadable& state = unreadable();
    std::lock_guard hold(state.lock);
    state.held.insert(RootedPathKey(path));
}

void HoldUnreadFolder(LPCTSTR folder) {
    Unreadable& state = unreadable();
    std::lock_guard hold(state.lock);
    state.folders.insert(folderKey(folder));
}

void ReleaseUnreadFolder(LPCTSTR folder) {
    Unreadable& state = unreadable();
    std::lock_guard hold(state.lock);
    state.folders.erase(folderKey(folder));
}

bool IsUnreadFileHeld(LPCTSTR path) {
    Unreadable& state = unreadable();
    std::lock_guard hold(state.lock);
    if (state.held.empty() && state.folders.empty()) return false;
    const plat::wstring key = RootedPathKey(path);
    if (state.held.count(key)) return true;
    for (const plat::wstring& folder : state.folders)
        if (key.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

void ReleaseUnreadFile(LPCTSTR path) {
    Unreadable& state = unreadable();
    std::lock_guard hold(state.lock);
    state.held.erase(RootedPathKey(path));
}

std::vector<CString> TakeUnreadableFileNotes() {
    Unreadable& state = unreadable();
    std::lock_guard hold(state.lock);
    return std::exchange(state.notes, {});
}

void ClearReadFault() { t_readFault = false; }
bool ReadFaulted() { return t_readFault; }
void NoteReadFault() { t_readFault = true; }
