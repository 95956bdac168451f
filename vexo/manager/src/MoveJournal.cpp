// The journal of local-file moves: written through a temporary file before each move, read at the start.
#include "MoveJournal.h"

#include "AppLog.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "DownloadListFile.h"

#include "plat/Files.h"
#include "plat/LastError.h"

#include <algorithm>

namespace {

constexpr LPCTSTR kJournalName = u"downloads";
constexpr LPCTSTR kJournalExtension = u".mov";
// More moves than this at once are no journal of ours.
constexpr DWORD kMaxJournalMoves = 100000;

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
    // The moves read before a damage still settle their downloads; the journal is kept aside as it was and
    // written again with them.
    if (!read()) KeepDamagedFile(journalPath(), [&] { return write(); });
    for (const Move& move : m_moves) {
        for (const CRefPtr& download : downloads) {
            CDownloadEntry* entry = EntryOf(download);
            IManagedJob* job = entry->GetManagedJob();
            IDownloadJob* listed = entry->GetJob();
            if (!job || !listed || entry->m_dwId.load() != move.id || fileExists(listed->GetLocalPath())) continue;
            // The file went where the move took it, or stayed where it was: the download names that place.
            const CString& found = fileExists(move.to) ? move.to : move.from;
            if (!fileExists(found)) continue;
            AppLog().Log(LOG_INFO, u"A move cut short: the download's file is %s", found);
            job->SetLocalPath(found);
        }
    }
}

BOOL CMoveJournal::write() {
    const CString path = journalPath();
    if (m_moves.empty()) return DeleteFile(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> bytes;
    AppendU32(bytes, static_cast<DWORD>(m_moves.size()));
    for (const Move& move : m_moves) {
        AppendU32(bytes, move.id);
        if (!AppendLenCString(bytes, move.from) || !AppendLenCString(bytes, move.to)) return FALSE;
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

bool CMoveJournal::read() {
    const CString path = journalPath();
    const HANDLE handle =
        CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        AppLog().Log(LOG_ERROR, u"The journal of file moves %s cannot be read (%u)", path, error);
        return false;
    }
    const bool whole = readMoves(handle);
    CloseHandle(handle);
    return whole;
}

// A lone move is written in place (write): only a power cut can tear it, and a torn one names a move that had not
// begun. Anything else that ends early, or goes on after its last move, is damage.
bool CMoveJournal::readMoves(HANDLE handle) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) return false;
    DWORD count = 0;
    if (!ReadU32(handle, count)) return size.QuadPart < static_cast<LONGLONG>(sizeof count);
    if (count > kMaxJournalMoves) {
        AppLog().Log(LOG_ERROR, u"The journal of file moves names %u moves", count);
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        Move move;
        if (!ReadU32(handle, move.id) || !ReadLenCString(move.from, handle) || !ReadLenCString(move.to, handle)) {
            AppLog().Log(LOG_ERROR, u"The journal of file moves ends early");
            return count == 1;
        }
        move.ticket = m_nextTicket++;
        move.ended = true;
        m_moves.push_back(std::move(move));
    }
    if (IsAtEndOfFile(handle)) return true;
    AppLog().Log(LOG_ERROR, u"The journal of file moves goes on after its last move");
    return false;
}
