// The journal of local-file moves: written through a temporary file before each move, read at the start.
#include "MoveJournal.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "DownloadListFile.h"
#include "JournalEntries.h"
#include "ListStamp.h"
#include "UnreadableFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr LPCTSTR kJournalName = u"downloads";
constexpr LPCTSTR kJournalExtension = u".mov";
// The journal's first field, "VXM2": an earlier release wrote the count of moves there instead.
constexpr DWORD kJournalMark = 0x324D5856;
// More moves than this at once are no journal of ours.
constexpr DWORD kMaxJournalMoves = 100000;
constexpr ULONGLONG kMaxJournalBytes = 64ull * 1024 * 1024;

bool fileExists(const CString& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

CString journalPath() { return DownloadListPath(kJournalName, kJournalExtension); }

}  // namespace

BOOL CMoveJournal::Begin(DWORD id, LPCWSTR from, LPCWSTR to) {
    std::lock_guard hold(m_lock);
    m_moves.push_back(Move{m_nextTicket++, id, from, to, false});
    if (write()) return TRUE;
    const DWORD error = GetLastError();
    m_moves.pop_back();
    AppLog().Log(LOG_ERROR, u"A file is not moved: its move could not be written down (%u)", error);
    SetLastError(error);
    return FALSE;
}

void CMoveJournal::End(DWORD id) {
    std::lock_guard hold(m_lock);
    for (Move& move : m_moves)
        if (move.id == id) move.ended = true;
}

std::vector<ULONGLONG> CMoveJournal::EndedMoves() {
    std::lock_guard hold(m_lock);
    std::vector<ULONGLONG> ended;
    for (const Move& move : m_moves)
        if (move.ended) ended.push_back(move.ticket);
    return ended;
}

void CMoveJournal::Forget(const std::vector<ULONGLONG>& moves) {
    if (moves.empty()) return;
    std::lock_guard hold(m_lock);
    std::erase_if(m_moves, [&](const Move& move) {
        return std::find(moves.begin(), moves.end(), move.ticket) != moves.end();
    });
    write();
}

void CMoveJournal::Recover(const DownloadSet& downloads) {
    std::lock_guard hold(m_lock);
    const CString path = journalPath();
    SetFolderInFilesPlaceAside(path);
    // The moves read before a damage still settle their downloads; the journal is kept aside as it was and
    // written again with them.
    ReleaseUnreadFile(path);
    bool unreadable = false;
    bool whole = read(unreadable);
    if (unreadable) {
        NoteUnreadableFile(path);
        return;
    }
    const size_t taken = m_moves.size();
    for (const CRefPtr& download : downloads) settle(download);
    if (m_moves.size() != taken) {
        AppLog().Log(LOG_ERROR, u"The journal of file moves names moves of other files than the listed downloads'");
        whole = false;
    }
    if (!whole) KeepDamagedFile(path, [&] { return write(); });
}

namespace {

// The places of a download's file that its moves connect with the place the list names: a move that starts or
// ends at one of them adds the other.
std::vector<CString> placesOf(const CString& listed, const std::vector<std::pair<CString, CString>>& moves) {
    std::vector<CString> places{listed};
    auto known = [&](const CString& place) {
        return std::find(places.begin(), places.end(), place) != places.end();
    };
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [from, to] : moves) {
            const bool fromKnown = known(from), toKnown = known(to);
            if (fromKnown == toKnown) continue;
            places.push_back(fromKnown ? to : from);
            grew = true;
        }
    }
    return places;
}

}  // namespace

// Points the download, when its listed file is missing, at where its moves left the file. A move of its id that
// neither starts nor ends at a place of its file is another device's or another list's: it is dropped.
void CMoveJournal::settle(const CRefPtr& download) {
    CDownloadEntry* entry = EntryOf(download);
    IManagedJob* job = entry->GetManagedJob();
    IDownloadJob* listed = entry->GetJob();
    if (!job || !listed) return;
    const DWORD id = entry->m_dwId.load();
    std::vector<std::pair<CString, CString>> moves;
    for (const Move& move : m_moves)
        if (move.id == id) moves.emplace_back(move.from, move.to);
    if (moves.empty()) return;
    const std::vector<CString> places = placesOf(listed->GetLocalPath(), moves);
    std::erase_if(m_moves, [&](const Move& move) {
        return move.id == id && std::find(places.begin(), places.end(), move.from) == places.end();
    });
    for (const Move& move : m_moves) {
        if (move.id != id || fileExists(listed->GetLocalPath())) continue;
        // The file went where the move took it, or stayed where it was: the download names that place.
        const CString& found = fileExists(move.to) ? move.to : move.from;
        if (!fileExists(found)) continue;
        AppLog().Log(LOG_INFO, u"A move cut short: the download's file is %s", found);
        job->SetLocalPath(found);
    }
}

BOOL CMoveJournal::write() {
    const CString path = journalPath();
    // Moves it names may still want settling: no move is journalled over it (a move refused is told).
    if (IsUnreadFileHeld(path)) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    if (m_moves.empty()) return DeleteFile(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> bytes;
    AppendU32(bytes, kJournalMark);
    for (const Move& move : m_moves) {
        std::vector<BYTE> body;
        AppendU32(body, move.id);
        if (!AppendLenCString(body, move.from) || !AppendLenCString(body, move.to)) return FALSE;
        AppendU32(bytes, static_cast<DWORD>(body.size()));
        AppendU64(bytes, HashBytes(body.data(), body.size()));
        AppendBytes(bytes, body.data(), body.size());
    }
    // A lone move needs no temporary: a file cut short by a crash names a move that had not yet begun, and any
    // older file holds only moves that a saved list already holds.
    return m_moves.size() == 1 ? writeInPlace(path, bytes) : writeReplacing(path, bytes);
}

BOOL CMoveJournal::writeInPlace(const CString& path, const std::vector<BYTE>& bytes) {
    const HANDLE file =
        CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BOOL written = WriteExact(file, bytes.data(), static_cast<DWORD>(bytes.size())) && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    if (!CloseHandle(file)) written = FALSE;
    else SetLastError(error);
    return written;
}

BOOL CMoveJournal::writeReplacing(const CString& path, const std::vector<BYTE>& bytes) {
    CSafeFileWriter writer;
    return writer.Open(path, FILE_ATTRIBUTE_HIDDEN) &&
           WriteExact(writer.GetHandle(), bytes.data(), static_cast<DWORD>(bytes.size())) && writer.Commit();
}

bool CMoveJournal::read(bool& unreadable) {
    const CString path = journalPath();
    unreadable = false;
    std::vector<BYTE> bytes;
    // A read that fails once (the system's error, not the file's content) is tried again.
    for (int attempt = 0;; ++attempt) {
        const HANDLE handle =
            CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
            if (attempt == 0) continue;
            AppLog().Log(LOG_ERROR, u"The journal of file moves %s could not be read (%u)", path, error);
            unreadable = true;
            return false;
        }
        LARGE_INTEGER size{};
        bool readWhole = GetFileSizeEx(handle, &size) && static_cast<ULONGLONG>(size.QuadPart) <= kMaxJournalBytes;
        ClearReadFault();
        if (readWhole) {
            bytes.resize(static_cast<size_t>(size.QuadPart));
            readWhole = ReadExact(handle, bytes.data(), static_cast<DWORD>(bytes.size()));
        }
        CloseHandle(handle);
        if (readWhole) break;
        if (attempt == 0) continue;
        AppLog().Log(LOG_ERROR, u"The journal of file moves %s could not be read whole", path);
        unreadable = ReadFaulted();
        return false;
    }
    // Shorter than its first field: the lone move's write in place was cut before anything of it.
    DWORD first = 0;
    if (bytes.size() < sizeof first) return true;
    std::memcpy(&first, bytes.data(), sizeof first);
    // A mark a bit or two off is still ours, damaged; a count of moves is far below it.
    if (std::popcount(first ^ kJournalMark) <= 2) return readEntries(bytes) && first == kJournalMark;
    return readCounted(bytes);
}

namespace {

// Counts and lengths only: an id and two counted texts fill the body.
bool moveShapeFits(const BYTE* data, size_t size) {
    CJournalReader body(data, size);
    DWORD id = 0;
    const BYTE* skipped = nullptr;
    for (int text = 0; text < 2; ++text) {
        DWORD count = 0;
        if (text == 0 && !body.u32(id)) return false;
        if (!body.u32(count)) return false;
        if (count == kNullTextCount) continue;
        if (count > kMaxTextCount || !body.bytes(skipped, static_cast<size_t>(count) * sizeof(WCHAR))) return false;
    }
    return body.atEnd();
}

}  // namespace

// Each move an entry with its own hash: a damaged one is stepped over and the others count; a torn last one is
// the lone move's write in place cut short, or a kill inside the temporary file's, and no damage.
bool CMoveJournal::readEntries(const std::vector<BYTE>& bytes) {
    JournalEntryRules rules;
    rules.smallestBody = 3 * sizeof(DWORD);
    rules.largestBody = sizeof(DWORD) + 2 * (sizeof(DWORD) + kMaxTextCount * sizeof(WCHAR));
    rules.shapeFits = moveShapeFits;
    CJournalEntries entries(bytes, sizeof(DWORD), rules);
    JournalEntry entry;
    size_t read = 0;
    for (; read < kMaxJournalMoves && entries.Next(entry); ++read) {
        CJournalReader body(bytes.data() + entry.body, entry.end - entry.body);
        Move move;
        if (!body.u32(move.id) || !body.text(move.from) || !body.text(move.to)) return false;
        take(std::move(move));
    }
    // Only the lone move is written in place: after a whole move, whatever is not a whole one is damage.
    const bool tornAfterAMove = read > 0 && entries.WholeThrough() != bytes.size();
    if (!entries.SteppedOverDamage() && !tornAfterAMove) return true;
    AppLog().Log(LOG_ERROR, u"The journal of file moves holds a damaged move; the others are read");
    return false;
}

// As an earlier release wrote it: a count, then the moves. A lone move is written in place (write): only a power
// cut can tear it, and a torn one names a move that had not begun. The moves are read to the end of the file,
// whatever the count says: a count that disagrees, a move that ends early with more than a lone one, or bytes that
// are no move, are damage.
bool CMoveJournal::readCounted(const std::vector<BYTE>& bytes) {
    CJournalReader file(bytes.data(), bytes.size());
    DWORD count = 0;
    file.u32(count);
    DWORD read = 0;
    while (!file.atEnd() && read < kMaxJournalMoves) {
        Move move;
        if (!file.u32(move.id) || !file.text(move.from) || !file.text(move.to)) {
            AppLog().Log(LOG_ERROR, u"The journal of file moves ends early, after %u of %u moves", read, count);
            return count == 1 && read == 0;
        }
        take(std::move(move));
        ++read;
    }
    if (read == count && file.atEnd()) return true;
    AppLog().Log(LOG_ERROR, u"The journal of file moves names %u moves and holds %u", count, read);
    return false;
}

// A move read from the last run: over, whatever became of it.
void CMoveJournal::take(Move move) {
    move.ticket = m_nextTicket++;
    move.ended = true;
    m_moves.push_back(std::move(move));
}
