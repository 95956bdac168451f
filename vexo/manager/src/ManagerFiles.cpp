// Loading and saving the manager's state: both downloads lists, the download records and "dls.sav".
#include "DownloadsManager.h"
#include "TextIds.h"

#include "AppLog.h"
#include "DlsSav.h"
#include "DownloadListFile.h"
#include "ManagerUi.h"
#include "SavedDataFile.h"
#include "Settings.h"

#include "plat/Files.h"

#include <algorithm>
#include <limits>
#include <malloc.h>
#include <optional>
#include <utility>

namespace {

// Set while a thread waits for a save (FlushSaves): the save it runs comes in the middle of a burst, not at its end.
thread_local bool t_flushing = false;

CString loadString(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

}  // namespace

BOOL CDownloadsManager::LoadAll() {
    DownloadSet downloads;
    const int listResult = m_listJournal.Load(downloads, *m_pGroups);
    // The other files are read whatever became of the download list: they are separate files, and the next save
    // would otherwise write them empty over what they hold.
    DownloadSet deleted;
    const BOOL sizeCheck = g_Settings.Downloads.bCheckDelBackup.load() ? TRUE : FALSE;
    const int deletedResult =
        LoadDownloadList(deleted, kDeletedListName, sizeCheck, kListFileSav, FALSE, *m_pGroups);
    // What the saves compare the deleted list with: only a list read whole is known to be on disk.
    if (deletedResult == kListLoaded) {
        m_savedDeleted = deleted;
        m_savedDeletedContent = deletedContent(deleted);
    }
    if (deletedResult == kListTooLarge) {
        ConfirmationRequest request;
        request.message = loadString(IDS_OLD_DATA_TOO_LARGE);
        request.showCheckBox = TRUE;
        request.checkBoxCaption = loadString(IDS_DONT_ASK_AGAIN);
        const ConfirmationAnswer answer = AskConfirmation(request);
        if (answer.checked) g_Settings.Downloads.bCheckDelBackup.store(0);
        if (answer.result != kDialogConfirmed)
            LoadDownloadList(deleted, kDeletedListName, FALSE, kListFileSav, FALSE, *m_pGroups);
    }
    m_records.Load();

    // Downloads read before a damage are kept and attached like the others, so that none runs unmanaged.
    DWORD highestId = 0;
    bool anyId = false;
    {
        CMutexLockGuard hold(m_listLock);
        // Room for the whole list at once, so that no smaller copy is left behind as free memory.
        {
            std::lock_guard<std::mutex> array(m_arrayLock);
            m_downloads.reserve(m_downloads.size() + downloads.size());
        }
        m_pathIndex.Reserve(downloads.size());
        m_sourceIndex.Reserve(downloads.size());
        for (CRefPtr& download : downloads) {
            CDownloadEntry* entry = EntryOf(download);
            entry->SetOwnCallback(nullptr, nullptr);
            if (CDownloadHandle* handle = entry->GetHandle(); handle && handle->GetJob()) {
                attachJob(entry);
                handle->SetProgressReports(m_bProgressReports.load());
            }
            highestId = std::max(highestId, entry->m_dwId.load());
            anyId = true;
            InsertDownloadAt(GetCount(), download);
        }
        for (CRefPtr& download : deleted) {
            highestId = std::max(highestId, EntryOf(download)->m_dwId.load());
            anyId = true;
            std::lock_guard<std::mutex> array(m_arrayLock);
            m_deleted.push_back(download);
        }
    }
    // Ids stay unique over both lists: the next id is the larger of the computed and the stored one.
    DWORD nextId = anyId ? highestId + 1 : m_dwNextId.load();
    DWORD storedId = 0;
    BOOL gotStoredId = FALSE;
    LoadState(storedId, gotStoredId);
    if (gotStoredId) nextId = std::max(nextId, storedId);
    m_dwNextId.store(nextId);
    m_saveSection.Enter();
    m_dwStoredNextId = gotStoredId ? storedId : 0;
    m_saveSection.Leave();
    ApplySettingsToAll();
    // The list's reading left free memory between its records (the records as read, the lists' growth).
    malloc_trim(0);
    keyPathsInBackground();
    if (listResult == kListFailed) return FALSE;
    m_moveJournal.Recover(downloads);
    finishLoadedCompletions(downloads);
    return TRUE;
}

void CDownloadsManager::keyPathsInBackground() {
    runCounted([this] {
        m_pathIndex.KeyPending();
        m_sourceIndex.KeyPending();
        // And the indexes' growth.
        malloc_trim(0);
    });
}

// Only now, with the list accepted and each download's owner attached (its comment may go into the name), does a
// download saved complete before its completion step take it, and then ends as a finished job does. The deleted
// list's downloads are never finished: their files are no longer the manager's to rename.
void CDownloadsManager::finishLoadedCompletions(const DownloadSet& downloads) {
    for (const CRefPtr& download : downloads) {
        IManagedJob* job = EntryOf(download)->GetManagedJob();
        if (job && job->FinishLoadedCompletion()) OnDownloadFinished(download);
    }
}

BOOL CDownloadsManager::SaveAll() {
    m_saveSection.Enter();
    const bool whole = !m_saver.IsInSaversWrite();
    // Before the list: an id the list holds is below the file's bound, so the file still proves it once its download
    // has left the list.
    const BOOL stateSaved = SaveState(whole);
    // Taken before the list: the moves over by now are in it.
    const std::vector<ULONGLONG> moves = m_moveJournal.EndedMoves();
    const BOOL listSaved = m_listJournal.Save(m_arrayLock, m_downloads, whole);
    if (listSaved) m_moveJournal.Forget(moves);
    const DownloadSet deleted = GetDeletedDownloads();
    BOOL deletedSaved = TRUE;
    if (whole ? deletedContentChanged(deleted) : deletedListChanged(deleted)) {
        deletedSaved = SaveDownloadList(deleted, kDeletedListName);
        m_savedDeleted = deletedSaved ? deleted : DownloadSet{};
        m_savedDeletedContent = deletedSaved ? deletedContent(deleted) : std::nullopt;
    }
    BOOL recordsSaved = TRUE;
    // A records file deleted or replaced under the program is written again by the next save, not left to the next
    // new record: a crash before that would find only the journal.
    if (m_bRecordsChanged.exchange(false) || whole || m_records.HasUnflushedChanges() ||
        m_records.FilesWentOrChanged()) {
        const bool endsBurst = !t_flushing && !m_saver.IsInWriteAskedAtOnce();
        recordsSaved = whole ? m_records.Save() : m_records.SaveChanges(endsBurst);
        if (!recordsSaved) m_bRecordsChanged.store(true);
    }
    // Changes still waiting for their flush get it from the next save, when the gather brings nothing newer.
    if (m_records.HasUnflushedChanges() || m_listJournal.HasUnflushed()) m_saver.Request();
    m_saveSection.Leave();
    return listSaved && deletedSaved && recordsSaved && stateSaved;
}

BOOL CDownloadsManager::FlushSaves() {
    const bool outer = std::exchange(t_flushing, true);
    // The files this save leaves as they were are looked at by the saver's own save after it (a nested flush holds
    // nothing: its outer one asks).
    const CDeferredFileLooks looks;
    const BOOL saved = m_saver.Flush();
    t_flushing = outer;
    if (looks.Deferred()) m_saver.Request();
    return saved;
}

BOOL CDownloadsManager::FlushSavesToDisk() {
    if (!FlushSaves()) return FALSE;
    m_saveSection.Enter();
    const BOOL flushed = m_listJournal.FlushToDisk(m_arrayLock, m_downloads);
    m_saveSection.Leave();
    return flushed;
}

bool CDownloadsManager::HasUnflushedListChanges() {
    m_saveSection.Enter();
    const bool unflushed = m_listJournal.HasUnflushed();
    m_saveSection.Leave();
    return unflushed;
}

// The deleted list is a few hundred downloads at most, and stopped: it is written when its members change.
bool CDownloadsManager::deletedListChanged(const DownloadSet& deleted) {
    return deleted.size() != m_savedDeleted.size() ||
           !std::equal(deleted.begin(), deleted.end(), m_savedDeleted.begin());
}

// A whole save (the exit) compares the records too: a download stopped after it joined the list changed after
// that write. Encoding a few hundred records costs far less than writing them.
bool CDownloadsManager::deletedContentChanged(const DownloadSet& deleted) {
    if (!m_savedDeletedContent || *m_savedDeletedContent != deletedContent(deleted)) return true;
    return !deleted.empty() && GetFileAttributesW(DownloadListPath(kDeletedListName, kListFileExtension)) ==
                                   INVALID_FILE_ATTRIBUTES;
}

std::optional<uint64_t> CDownloadsManager::deletedContent(const DownloadSet& deleted) {
    CContentHash hash;
    std::vector<BYTE> record;
    for (const CRefPtr& download : deleted) {
        if (!EncodeDownload(EntryOf(download), record)) return std::nullopt;
        hash.Add(record.data(), record.size());
    }
    return hash.Value();
}

BOOL CDownloadsManager::SaveState(bool whole) {
    m_saveSection.Enter();
    const DWORD next = m_dwNextId.load();
    DWORD nextId = m_dwStoredNextId;
    if (whole)
        nextId = next;
    else if (next > m_dwStoredNextId)
        nextId = next + std::min(kIdBlock, std::numeric_limits<DWORD>::max() - next);
    const BOOL saved = SaveDlsSav(nextId, m_pairTable);
    if (saved) m_dwStoredNextId = nextId;
    m_saveSection.Leave();
    return saved;
}

BOOL CDownloadsManager::LoadState(DWORD& nextId, BOOL& gotNextId) {
    gotNextId = FALSE;
    return LoadDlsSav(nextId, gotNextId, m_pairTable);
}
