// CMoveJournal: the moves of downloads' local files that the saved list may not hold yet. Each move is written to
// "downloads.mov" (a mark, then each move as [u32 bytes][u64 hash][id, from, to]) before the file moves, and
// forgotten once a saved list holds where the file went; a start after a crash points every download whose listed
// file is missing at the place of its journalled move that exists.
#pragma once

#include "DownloadListFile.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <mutex>
#include <vector>

class CMoveJournal {
public:
    // The intent, on disk before the move; FALSE (last error set) when it could not be written.
    BOOL Begin(DWORD id, LPCWSTR from, LPCWSTR to);
    // The download's move is over, moved or not: its path names where the file is.
    void End(DWORD id);
    // Before a list is written: the moves it holds the outcome of. After it was written: forgets them.
    std::vector<ULONGLONG> EndedMoves();
    void Forget(const std::vector<ULONGLONG>& moves);
    // At the start: reads the journal of the last run and settles the listed downloads by it. Its moves stay until
    // a list is written. A damaged journal is kept aside for the user (DamagedFile.h); the moves before the damage
    // still count. A move that names a listed download but no place its file had is not ours: it is dropped, and
    // the journal kept aside as damaged.
    void Recover(const DownloadSet& downloads);

private:
    struct Move {
        ULONGLONG ticket = 0;
        DWORD id = 0;
        CString from;
        CString to;
        bool ended = false;
    };

    void settle(const CRefPtr& download);
    BOOL write();
    static BOOL writeInPlace(const CString& path, const std::vector<BYTE>& bytes);
    static BOOL writeReplacing(const CString& path, const std::vector<BYTE>& bytes);
    // False when the journal is damaged or cannot be read; the moves read before stay. Unreadable when it could
    // not be read at all (twice), which is no damage.
    bool read(bool& unreadable);
    bool readEntries(const std::vector<BYTE>& bytes);
    bool readCounted(const std::vector<BYTE>& bytes);
    void take(Move move);

    std::mutex m_lock;  // guards the members, and the file while it is written
    std::vector<Move> m_moves;
    ULONGLONG m_nextTicket = 1;
};
