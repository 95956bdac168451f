// Deleting downloads: out of the download list into the deleted list, which keeps the most recent ones, or away
// for good with their local files when the user agrees; the downloads that leave are stopped on a thread of
// their own.
#include "DownloadsManager.h"
#include "TextIds.h"

#include "AppLog.h"
#include "ManagerUi.h"
#include "MessagePump.h"
#include "Settings.h"

#include "plat/Format.h"
#include "plat/Threads.h"

#include <algorithm>
#include <set>

namespace {

// Takes batches of downloads out of the list and decides where each goes. DeleteDownloads puts one
// shared placeholder in the slot of a leaving entry, passes the entry to m_workingDeleted or to
// the set to be stopped, and at the end erases the placeholders and publishes the deleted list.
// ConfirmDelete only queues files in m_leavingFiles; deleteLeavingFiles removes them once the list
// and the records are flushed. Running downloads are stopped last, by DeleteThread.
// m_bDeleteInProgress admits one batch at a time, and m_arrayLock is taken in short stretches
// between events.
constexpr DWORD kStopWaitStepMs = 10;

IManagedJob* managedOf(const CDownloadEntry* download) {
    return download ? download->GetManagedJob() : nullptr;
}

// An entry without a handle or a job counts as incomplete, so it is recorded when it goes for
// good, unless it is flagged kEntryNeverRecord.
bool isComplete(CDownloadEntry* download) {
    CDownloadHandle* handle = download->GetHandle();
    return handle && handle->GetJob() && handle->IsComplete();
}

bool hasLocalFile(CDownloadEntry* download) {
    CDownloadHandle* handle = download->GetHandle();
    return handle && handle->GetJob() && handle->HasLocalFile();
}

}  // namespace

bool CDownloadsManager::refuseDeleteSet(const DownloadSet& set) {
    if (set.empty()) return true;
    const CDownloadEntry* first = EntryOf(set.front());
    // The first entry alone selects the limit for the whole set. The limit is exclusive: a set of
    // exactly that size is refused.
    const int limit = first && first->GetOwnCallback() ? kMaxDeleteSetWithOwnCallback : kMaxDeleteSet;
    if (static_cast<int>(set.size()) < limit) return false;
    // The user asked for something that will not happen: say so.
    const CString text =
        plat::format(u"%i downloads cannot be deleted at once; select fewer than %i.", static_cast<int>(set.size()),
                     limit)
            .c_str();
    AppLog().LogText(LOG_ERROR, text);
    ShowManagerWarning(text);
    return true;
}

// Returns how many downloads were walked, not how many left. A cancelled question ends the walk
// but undoes nothing: with five downloads and a cancel at the third, two are gone, three stay
// listed and the result is 2.
int CDownloadsManager::DeleteDownloads(DownloadSet set, BOOL toDeletedList, BOOL withFiles) {
    if (refuseDeleteSet(set)) return 0;
    DWORD answer = m_dwRememberedDeleteAnswer.load();
    // Asking for the files along with the downloads already answers an open question, so no dialog
    // is needed for it.
    if (withFiles && answer == kDeleteAsk) answer = kDeleteFile;

    // A failed exchange writes the current value, 1, into idle. The loop step must set it back to
    // 0, or the next exchange would expect 1 and succeed while the other deletion is still
    // running.
    for (LONG idle = 0; !m_bDeleteInProgress.compare_exchange_strong(idle, 1); idle = 0) {
        DispatchMessagesWhileWaiting();
        Sleep(kDeleteWaitStepMs);
    }
    AppLog().Log(LOG_DEBUG, u"Deleting...");
    m_bDeleting.store(1);
    CMutexLockGuard listHold(m_listLock);
    AppLog().Log(LOG_DEBUG, u"Enter cs...");

    // Fills the slots of the leaving downloads during the walk, so that the others keep their positions.
    CRefPtr placeholder;
    placeholder.CreateDownloadEntry();
    {
        std::lock_guard<std::mutex> hold(m_arrayLock);
        // The batch works on a copy with the newest entry in front; m_deleted stays empty until
        // the copy is put back after the walk.
        m_workingDeleted.assign(m_deleted.begin(), m_deleted.end());
        m_deleted.clear();
    }

    const bool forGood = m_bDeleteWithoutKeeping.load() || !toDeletedList || withFiles;
    DownloadSet stopSet;
    int walked = 0;
    for (const CRefPtr& download : set) {
        CDownloadEntry* entry = EntryOf(download);
        const int index = entry ? indexOf(entry, 0) : -1;
        // An entry that is no longer listed still counts as walked, so DeleteGroupDownloads does
        // not take it for a cancelled deletion.
        if (index < 0) {
            ++walked;
            continue;
        }
        // Read once, before the job is detached, so that the question, the choice of list and the
        // record below rest on the same answer.
        const bool complete = isComplete(entry);
        // A completed download's file is in question only when the files were asked for; otherwise
        // it stays on disk without a dialog.
        if (forGood && hasLocalFile(entry) && (withFiles || !complete) && !ConfirmDelete(entry, answer)) break;

        detachJob(entry);
        FireEvent(download, MANAGER_LEAVING_LIST);
        {
            // The lock covers just the swap of the slot. It is a plain mutex, so firing an event
            // under it would deadlock a listener on this thread that needs it too.
            std::lock_guard<std::mutex> hold(m_arrayLock);
            noteUnlisted(m_downloads[static_cast<size_t>(index)]);
            m_downloads[static_cast<size_t>(index)] = placeholder;
            m_listOrder.Replaced(download.Get(), placeholder.Get());
        }
        countInGroup(entry, -1);
        FireEvent(download, MANAGER_LEFT_LIST);
        entry->SetOwnCallback(nullptr, nullptr);

        if (forGood || (m_bDeleteCompletedWithoutKeeping.load() && complete)) {
            FireEvent(download, MANAGER_GONE);
            if (!entry->HasFlag(kEntryNeverRecord) && !complete) recordDownload(entry);
            stopSet.push_back(download);
        } else if (CRefPtr pushedOut = MoveToDeleted(download)) {
            // The pushed-out download is gone whatever the user answers, so the result is ignored:
            // a cancel here keeps its file and does not end the walk.
            if (hasLocalFile(EntryOf(pushedOut))) ConfirmDelete(EntryOf(pushedOut), answer);
            stopSet.push_back(std::move(pushedOut));
        }
        ++walked;
    }

    {
        std::lock_guard<std::mutex> hold(m_arrayLock);
        // Both lists change under one hold, so a thread that takes m_arrayLock sees the moved
        // downloads arrive and the placeholders vanish together.
        m_deleted.assign(m_workingDeleted.begin(), m_workingDeleted.end());
        m_workingDeleted.clear();
        std::erase_if(m_downloads, [&](const CRefPtr& d) { return d.Get() == placeholder.Get(); });
        m_listOrder.Erased(placeholder.Get());
    }
    AppLog().Log(LOG_DEBUG, u"Deleted from list...");
    m_bDeleting.store(0);
    // m_listLock is held until the function returns, so the next deletion can pass this flag but
    // still waits there while the files of this batch are handled.
    m_bDeleteInProgress.store(0);
    // The user has just confirmed it: on disk at once.
    m_saver.Request(true);
    deleteLeavingFiles();
    RefreshGroupCounts();

    if (!stopSet.empty()) {
        // Waiting for downloads to stop can take long, so it leaves this thread. The moved set
        // keeps the entries alive meanwhile.
        runCounted([this, set = std::move(stopSet)]() mutable {
            DeleteThread(std::make_unique<DownloadSet>(std::move(set)));
        });
    }
    ProcessQueue();
    return walked;
}

// Puts the download in front of the working list and returns the oldest one when that exceeds the
// maximum, for the caller to stop. With a maximum of 50 and 50 entries kept, the new one makes 51
// and the last is returned; with a maximum of 0 and an empty list, the download itself comes
// straight back.
CRefPtr CDownloadsManager::MoveToDeleted(CRefPtr download) {
    CDownloadEntry* entry = EntryOf(download);
    if (CDownloadHandle* handle = entry->GetHandle()) handle->Stop();
    CRefPtr pushedOut;
    size_t count;
    {
        std::lock_guard<std::mutex> hold(m_arrayLock);
        m_workingDeleted.push_front(download);
        count = m_workingDeleted.size();
    }
    FireEvent(download, MANAGER_MOVED_TO_DELETED);
    if (count <= m_dwDeletedListMax.load()) return CRefPtr();
    {
        std::lock_guard<std::mutex> hold(m_arrayLock);
        pushedOut = std::move(m_workingDeleted.back());
        m_workingDeleted.pop_back();
    }
    FireEvent(pushedOut, MANAGER_PUSHED_OUT);
    FireEvent(pushedOut, MANAGER_GONE);
    CDownloadEntry* old = EntryOf(pushedOut);
    if (!old->HasFlag(kEntryNeverRecord) && !isComplete(old)) recordDownload(old);
    return pushedOut;
}

// FALSE means the user cancelled; TRUE does not mean that the file goes. An entry flagged
// kEntryDeleteFile is decided without a question. The answer is passed by reference so that a
// reply can settle the rest of the batch.
BOOL CDownloadsManager::ConfirmDelete(CDownloadEntry* download, DWORD& answer) {
    DWORD decision = download->HasFlag(kEntryDeleteFile) ? kDeleteFile : answer;
    CDownloadHandle* handle = download->GetHandle();
    if (decision == kDeleteAsk) {
        AppLog().Log(LOG_DEBUG, u"Deleting this download...");
        CString address;
        if (handle && handle->GetJob()) handle->GetUrl(address, FALSE);
        const DeleteAnswer reply = AskDeleteConfirmation(address);
        if (reply.result == kDialogCancelled) {
            AppLog().Log(LOG_DEBUG, u"Cancel Download");
            return FALSE;
        }
        AppLog().Log(LOG_DEBUG, u"Download deleted");
        decision = reply.answer;
        // A remembered reply also holds for later batches, while applyToRest changes just the
        // caller's answer for this one.
        if (reply.remember) {
            answer = decision;
            m_dwRememberedDeleteAnswer.store(decision);
        }
        if (reply.applyToRest) answer = decision;
    }
    if (decision == kDeleteFile && handle && handle->GetJob()) {
        AppLog().Log(LOG_DEBUG, u"Deleting file...");
        detachJob(download);
        // The job gives up the file now, since an open file could make the later deletion fail.
        if (IManagedJob* job = managedOf(download)) job->CloseLocalFile();
        FireEvent(CRefPtr(download), MANAGER_DELETING_FILE);
        m_leavingFiles.push_back(CRefPtr(download));
    }
    return TRUE;
}

// A file goes only once a list without its download is on disk: a crash in between must never bring back a
// download whose file is gone.
void CDownloadsManager::deleteLeavingFiles() {
    // The swap empties the shared queue before any warning is shown, so no file is handled twice.
    DownloadSet leaving;
    leaving.swap(m_leavingFiles);
    if (leaving.empty()) return;
    // The records of downloads deleted for good are on the disk too: after the file, they are all that is left.
    const bool listSaved = FlushSavesToDisk() != FALSE && m_records.Flush() != FALSE;
    for (const CRefPtr& download : leaving) {
        // The handle needs no check: ConfirmDelete queues an entry only when it has a handle with
        // a job.
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (listSaved && handle->DeleteLocalFile()) {
            AppLog().Log(LOG_DEBUG, u"File Deleted");
            continue;
        }
        AppLog().LogText(LOG_ERROR, listSaved ? u"Can't delete file" : u"Can't delete file: the list could not be saved");
        CString text;
        text.LoadString(IDS_CANT_DELETE_FILE);
        ShowManagerWarning(text);
    }
}

void CDownloadsManager::DeleteThread(std::unique_ptr<DownloadSet> set) {
    // The whole set is told to stop before the first wait, so the waits overlap and the total is
    // near that of the slowest download, not the sum.
    for (const CRefPtr& download : *set) {
        CDownloadEntry* entry = EntryOf(download);
        detachJob(entry);
        if (CDownloadHandle* handle = entry->GetHandle()) handle->Stop();
    }
    for (const CRefPtr& download : *set) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        while (handle && handle->GetJob() && handle->IsRunning()) {
            DispatchMessagesWhileWaiting();
            Sleep(kStopWaitStepMs);
        }
    }
    DispatchMessagesWhileWaiting();
    // The references go only after the waiting is over; dropping the last one destroys the entry.
    set.reset();
}

BOOL CDownloadsManager::DeleteGroupDownloads(CDownloadGroup* group, BOOL withSubgroups) {
    if (!group) return FALSE;
    std::vector<CRefPtr> groups;
    if (withSubgroups) m_pGroups->CollectGroupAndSubgroups(group, groups);
    // Serves two cases: subgroups were not asked for, or the group is not in the tree and nothing
    // was collected.
    if (groups.empty()) groups.push_back(CRefPtr(group));
    std::set<DWORD> ids;
    for (const CRefPtr& member : groups) ids.insert(member.As<CDownloadGroup>()->m_dwId);

    DownloadSet set;
    const DownloadSet downloads = snapshot();
    // Walked backwards because MoveToDeleted inserts in front: a list A, B, C is deleted as C, B,
    // A and stands as A, B, C in the deleted list.
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it)
        if (ids.count(EntryOf(*it)->GetGroupId())) set.push_back(*it);
    if (set.empty()) return TRUE;
    // A refused set returns 0 and a cancelled one less than the set's size, so both give FALSE.
    return DeleteDownloads(set, TRUE, FALSE) == static_cast<int>(set.size()) ? TRUE : FALSE;
}
