// The manager's side of every job: what each job event does, the end of a download (metalink documents,
// records, the description file, the digest check and running the file, automatic removal), and the monitor
// thread with its speed ring and auto-save.
#include "DownloadsManager.h"
#include "TextIds.h"

#include "AppLog.h"
#include "DataFile.h"
#include "FileHasher.h"
#include "FileHelpers.h"
#include "Helpers.h"
#include "ManagerUi.h"
#include "ResultCodes.h"
#include "Settings.h"

#include "plat/Files.h"
#include "plat/Messages.h"
#include "plat/Text.h"
#include "plat/Threads.h"
#include "plat/Time.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr LPCTSTR kMetalinkSuffix = u".metalink";
constexpr size_t kMetalinkSuffixChars = 9;
constexpr size_t kMetalinkMinPathChars = 10;
constexpr LPCTSTR kDescriptionSuffix = u".dsc.txt";
// "The metalink's %s digest is malformed: not used"
// "Integrity not checked: the metalink gives no digest of a known type"

// The digest types of metalink documents (version 3 and 4 spellings) and the hash they name, weakest first.
struct MetalinkDigestType {
    LPCTSTR name;
    WORD function;
    WORD variant;
    int hexDigits;  // of a well-formed value
};
constexpr MetalinkDigestType kMetalinkDigestTypes[] = {
    {u"md5", HASH_MD5, 0, 32},       {u"sha1", HASH_SHA1, 0, 40},     {u"sha-1", HASH_SHA1, 0, 40},
    {u"sha256", HASH_SHA2, 0, 64},   {u"sha-256", HASH_SHA2, 0, 64},  {u"sha384", HASH_SHA2, 1, 96},
    {u"sha-384", HASH_SHA2, 1, 96},  {u"sha512", HASH_SHA2, 2, 128},  {u"sha-512", HASH_SHA2, 2, 128},
};

CString loadString(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

bool isWellFormedDigest(const MetalinkDigestType& type, const CString& value) {
    if (value.GetLength() != type.hexDigits) return false;
    for (int i = 0; i < value.GetLength(); ++i) {
        const WCHAR c = value[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

const MetalinkDigestType* metalinkDigestType(const CString& name) {
    for (const MetalinkDigestType& type : kMetalinkDigestTypes)
        if (CompareTextNoCase(name, type.name) == 0) return &type;
    return nullptr;
}

// The strongest of the entry's well-formed digests of a known type: a weak digest that matches never hides a strong
// one that does not. Of two of the same type the first counts. A malformed one (wrong length, not hex) could only
// ever fail the check: it is left out, and the log says so, as it says when no digest is left to check. False when
// none was taken.
template <class Log>
bool takeMetalinkDigests(IManagedJob& job, const MetalinkFileEntry& file, Log log) {
    const MetalinkDigestType* strongest = nullptr;
    const CString* strongestValue = nullptr;
    for (const auto& [name, value] : file.hashes) {
        const MetalinkDigestType* type = metalinkDigestType(name);
        if (!type || value.IsEmpty()) continue;
        if (!isWellFormedDigest(*type, value)) {
            CString text;
            text.Format(loadString(IDS_MALFORMED_DIGEST).GetString(), name.GetString());
            log(text);
            continue;
        }
        if (!strongest || std::make_pair(type->function, type->variant) >
                              std::make_pair(strongest->function, strongest->variant)) {
            strongest = type;
            strongestValue = &value;
        }
    }
    if (!strongest) {
        log(loadString(IDS_INTEGRITY_NOT_CHECKED));
        return false;
    }
    job.SetHashCheck(strongest->function, strongest->variant, *strongestValue);
    return true;
}

IManagedJob* managedOf(const CDownloadEntry* download) {
    return download ? download->GetManagedJob() : nullptr;
}


bool endsWithNoCase(const CString& text, LPCTSTR suffix, size_t suffixChars) {
    const size_t length = plat::wlen(text);
    return length >= suffixChars && CompareTextNoCase(text.GetString() + (length - suffixChars), suffix) == 0;
}

// The digest texts are hexadecimal: letter case carries no meaning. An empty computed digest (the file could
// not be read) never matches.
bool digestsMatch(const CString& expected, const std::string& computed) {
    if (computed.empty() || expected.IsEmpty()) return false;
    const CString computedText(plat::fromUtf8(computed).c_str());
    return CompareTextNoCase(expected, computedText) == 0;
}

// A name from a document reduced to a plain file name; empty when nothing usable is left.
CString plainFileName(const CString& name) {
    CString slashed = name;
    SlashesToBackslashes(slashed);
    CString plain;
    GetFileNamePart(slashed, plain);
    if (plain == u"." || plain == u"..") return CString();
    return plain;
}

// The path of a metalink's file, beside the document: the document's folder with its last separator (of either
// kind), then the entry's name. Without a name the path names only the folder, so that the job names the file
// from its new address there. A document named without a folder lies at the root, where device paths start.
CString pathBesideDocument(const CString& documentPath, const CString& name) {
    const plat::wstring_view path = plat::view(documentPath.GetString());
    const size_t separator = path.find_last_of(u"\\/");
    if (separator == plat::wstring_view::npos) return name.IsEmpty() ? CString(u"\\") : name;
    CString result(path.substr(0, separator + 1));
    result += name;
    return result;
}

std::string utf8Of(const CString& text) {
    return plat::toUtf8(plat::view(text.GetString()));
}

}  // namespace

// Job events ----------------------------------------------------------------------------------------------------

int CDownloadsManager::OnJobEvent(IDownloadJob* job, DWORD code, DWORD_PTR argument, void* manager) {
    auto* self = static_cast<CDownloadsManager*>(manager);
    const CRefPtr download = self->FindByJob(job);
    if (!download) return 1;
    CDownloadEntry* entry = EntryOf(download);
    int answer = 1;
    bool changed = true;
    try {
        switch (code) {
            case 6:  // SECTION_STARTED
                self->dropAdmissions(entry, false);
                self->BalanceSpeed();
                self->recountRunningSites(TRUE);
                self->FireEvent(download, MANAGER_SECTION_STARTING);
                break;
            case 7:  // SECTION_STOPPED
                self->OnSectionClosed(entry);
                break;
            case 8:  // SECTION_DONE
                self->FireEvent(download, MANAGER_DOWNLOAD_CHANGED);
                self->OnSectionClosed(entry);
                break;
            case 9:   // SECTION_WRITE_FAILED
            case 32:  // file too large
                entry->m_dwWaiting.store(0);
                self->RequestSave(download);
                break;
            case 11:  // REDIRECTED
                self->m_sourceIndex.Refresh(job);
                self->RequestSave(download);
                self->FireEvent(download, MANAGER_REDIRECTED);
                self->FireEvent(download, MANAGER_STATE_CHANGED);
                break;
            case 12:  // ASK_FIRST_CONNECTION
                changed = false;
                answer = self->OnHtmlPage(download);
                break;
            case 15:  // ASK_USE_SOURCE
                changed = false;
                answer = self->AdmitSection(entry, static_cast<LONG>(argument));
                break;
            case 20:  // SECTION_DOWNLOADING
                self->FireEvent(download, MANAGER_SECTION_DOWNLOADING);
                break;
            case 21:  // DOWNLOAD_JOB_STATE
                // A chain of redirects that never reached the file put the address back without an event.
                if (argument == 1) self->m_sourceIndex.Refresh(job);
                answer = self->handleJobState(download, static_cast<DWORD>(argument), changed);
                break;
            case 29:  // NO_MIRRORS_FOUND
                entry->SetFlags(kEntryNoMirrorSearch);
                if (IManagedJob* managed = managedOf(entry)) managed->SetAutoMirrorSearch(FALSE);
                break;
            case 33:  // a question the manager always refuses
                changed = false;
                answer = 0;
                break;
            case 40:  // FIRST_OPEN_FAILED: the admitted connection was never made
                self->dropAdmissions(entry, false);
                break;
            default:
                break;
        }
    } catch (const std::exception&) {
        // A failure inside the handling is dropped; the download is still repainted.
    }
    if (changed) self->FireEvent(download, MANAGER_DOWNLOAD_CHANGED);
    return answer;
}

int CDownloadsManager::handleJobState(const CRefPtr& download, DWORD kind, bool& changed) {
    CDownloadEntry* entry = EntryOf(download);
    switch (kind) {
        case 0:  // the local file was found deleted
        case 2:  // failed
        case 4:  // stopped on a file problem
            entry->m_dwWaiting.store(0);
            noteFailure(entry);
            RequestSave(download);
            return 1;
        case 1:  // the job thread ended
            changed = false;
            dropAdmissions(entry, true);
            setRunning(download, false);
            m_listJournal.Note(download);
            // The end is in the list's files before anyone learns of it: after a kill a finished download is never
            // fetched again. A completed one's is since its last byte (its file's rename is in the move journal), so
            // its job's end joins the next write.
            if (completionWritten(entry)) m_saver.Request();
            else if (!FlushSaves()) AppLog().Log(LOG_ERROR, u"Download manager: the list could not be saved at a job's end");
            OnDownloadFinished(download);
            RequestSave(download);
            return 1;
        case 3:  // the local name changed; the path hook has asked for its save
            changed = false;
            FireEvent(download, MANAGER_FILE_RENAMED);
            return 1;
        case 7:  // waiting to retry: its slot may start a queued download
            changed = false;
            ProcessQueue();
            return 1;
        case 6:  // the file has its last byte
            changed = false;
            m_listJournal.Note(download);
            if (FlushSaves()) entry->m_bCompletionWritten.store(true);
            else AppLog().Log(LOG_ERROR, u"Download manager: the list could not be saved at a file's end");
            return 1;
        case 5: {  // the job is about to start: the main view may refuse
            if (FireEvent(download, MANAGER_JOB_STARTING) == 0) {
                changed = false;
                return 0;
            }
            // The list holds the download, not complete, before its file gets a byte: a crash from here on finds it
            // listed and fetches it again. When the list on disk holds it so already, the start joins the next write.
            const bool listed = m_listJournal.ListsForStart(entry);
            // Started again: the reason of an earlier failure no longer holds.
            entry->m_dwFailure.store(0);
            entry->m_bCompletionWritten.store(false);
            setRunning(download, true);
            m_listJournal.Note(download);
            if (listed) m_saver.Request();
            else if (!FlushSavesToDisk()) AppLog().Log(LOG_ERROR, u"Download manager: the list could not be saved before a start");
            FireEvent(download, MANAGER_JOB_ACCEPTED);
            return 1;
        }
        default:
            return 1;
    }
}

// Whether the list's files already say the download is complete, and it still is.
bool CDownloadsManager::completionWritten(CDownloadEntry* download) {
    CDownloadHandle* handle = download->GetHandle();
    return download->m_bCompletionWritten.load() && handle && handle->GetJob() && handle->IsComplete();
}

void CDownloadsManager::noteFailure(CDownloadEntry* download) {
    IDownloadJob* job = download->GetJob();
    const DWORD failure = job ? job->GetFailure() : 0;
    download->m_dwFailure.store(failure ? failure : MakeFailure(FAILURE_NETWORK, INET_UNKNOWN));
}

// The end of a download -----------------------------------------------------------------------------------------

bool CDownloadsManager::executionApplies(CDownloadEntry* download) {
    // The download's own option is the switch: the user sets it per download.
    CDownloadHandle* handle = download->GetHandle();
    return handle && handle->GetJob() && handle->IsExecuteOnComplete() && !download->HasFlag(kEntryNoExecute);
}

bool CDownloadsManager::digestCheckApplies(CDownloadEntry* download) {
    IManagedJob* job = managedOf(download);
    if (!job) return false;
    const JobOptionsInfo options = job->GetOptionsInfo();
    // A required check without a digest to compare with runs too, and fails: it never counts as passed.
    return options.checkHash != 0;
}

void CDownloadsManager::recordDownload(CDownloadEntry* download) {
    CDownloadHandle* handle = download->GetHandle();
    if (!handle || !handle->GetJob()) return;
    CString path, name;
    handle->GetLocalPath(path);
    GetFileNamePart(path, name);
    if (name.IsEmpty()) {
        CString address;
        handle->GetUrl(address, FALSE);
        GetFileNamePart(address, name);
    }
    const ULONGLONG added = download->m_ftAdded.load();
    const FILETIME addedTime{static_cast<DWORD>(added), static_cast<DWORD>(added >> 32)};
    m_records.AddRecord(DownloadRecordSource::FromHandle(*handle, addedTime, download->GetComment(), name));
}

void CDownloadsManager::postDownloadChanged(const CRefPtr& download) {
    const HWND view = ManagerMainView();
    if (!view || !download) return;
    CDownloadEntry* entry = EntryOf(download);
    entry->AddRef();  // the receiver's reference
    if (!PostMessage(view, UM_DOWNLOAD_CHANGED, 0, reinterpret_cast<LPARAM>(entry))) entry->Release();
}

void CDownloadsManager::sendToView(WPARAM code, LPARAM argument) {
    if (const HWND view = ManagerMainView()) SendMessage(view, UM_VIEW_NOTIFY, code, argument);
}

int CDownloadsManager::OnDownloadFinished(CRefPtr download) {
    CDownloadEntry* entry = EntryOf(download);
    if (!entry) return 1;
    AppLog().Log(LOG_DEBUG, u"Download Halted 1");
    FireEvent(download, MANAGER_DOWNLOAD_CHANGED);
    AppLog().Log(LOG_DEBUG, u"Download Halted 2");
    FireEvent(download, MANAGER_JOB_ENDED);
    AppLog().Log(LOG_DEBUG, u"Download Halted 3");
    FireEvent(download, MANAGER_STATE_CHANGED);
    AppLog().Log(LOG_DEBUG, u"Download Halted 4");
    {
        std::lock_guard<std::mutex> hold(m_priorityLock);
        if (m_priority.Get() == entry) m_priority.Reset();
    }
    CDownloadHandle* handle = entry->GetHandle();
    if (handle && handle->GetJob() && handle->IsComplete()) {
        if (HandleMetalink(download)) return 0;
        entry->ClearMetalinkChain();
        if (!entry->HasFlag(kEntryNeverRecord)) recordDownload(entry);
        if (handle->IsDescriptionFileOn()) WriteDescriptionFile(entry);
        entry->m_dwWaiting.store(0);
        if (executionApplies(entry) || digestCheckApplies(entry) || entry->HasFlag(kEntryForceEndThread))
            runCounted([this, download] { HashCheckThread(download); });
        else
            AutoRemoveCompleted(download);
    }
    postDownloadChanged(download);
    ProcessQueue();
    AppLog().Log(LOG_DEBUG, u"Download Halted 5");
    NotifyIfIdle();
    AppLog().Log(LOG_DEBUG, u"Download Halted 6");
    return 1;
}

bool CDownloadsManager::checkDigest(CDownloadEntry* download, bool& restartSent) {
    IManagedJob* job = managedOf(download);
    CDownloadHandle* handle = download->GetHandle();
    const JobOptionsInfo options = job->GetOptionsInfo();
    LogEvent(download, loadString(IDS_INTEGRITY_START), MANAGER_LINE_NORMAL);

    CString path;
    handle->GetLocalPath(path);
    CFileHasher hasher;
    hasher.SetSha2Variant(options.hashVariant);
    const std::string computed = hasher.HashFile(path, options.hashFunction);
    if (digestsMatch(options.hashId, computed)) {
        LogEvent(download, loadString(IDS_INTEGRITY_SUCCEEDED), MANAGER_LINE_SUCCESS);
        return true;
    }
    LogEvent(download, loadString(IDS_INTEGRITY_FAILED), MANAGER_LINE_FAILURE);
    AppLog().Log(LOG_ERROR, u"Integrity check failed: %s expected %s, computed %S", path, options.hashId,
                 computed.c_str());
    noteDigestFailure(download);
    // Without a digest every new copy would fail again: only the user can ask for one.
    bool restart = options.hashFailAction == kHashFailRestart && !options.hashId.IsEmpty();
    if (options.hashFailAction == kHashFailAsk) {
        HashResultTexts texts;
        GetFileNamePart(path, texts.fileName);
        handle->GetUrl(texts.address, FALSE);
        texts.expected = options.hashId;
        texts.computed = CString(plat::fromUtf8(computed).c_str());
        restart = ShowHashResult(texts) == kHashResultRestart;
    }
    if (restart && ManagerMainView()) {
        sendToView(NOTIFY_HASH_RESULT, reinterpret_cast<LPARAM>(download));
        restartSent = true;
    }
    return false;
}

// The row shows the failed check, also after a restart of the program, until the download is started again.
void CDownloadsManager::noteDigestFailure(CDownloadEntry* download) {
    download->m_dwFailure.store(MakeFailure(FAILURE_LINE, IDS_INTEGRITY_FAILED));
    const CRefPtr reference(download);
    RequestSave(reference);
    FireEvent(reference, MANAGER_DOWNLOAD_CHANGED);
    postDownloadChanged(reference);
}

void CDownloadsManager::HashCheckThread(CRefPtr download) {
    CDownloadEntry* entry = EntryOf(download);
    if (!entry) return;
    const bool execute = executionApplies(entry);
    const bool digest = digestCheckApplies(entry);
    bool restartSent = false;
    const bool verified = !digest || checkDigest(entry, restartSent);
    CDownloadHandle* handle = entry->GetHandle();
    // A file whose check failed, or that is not complete, is never run.
    if (execute && verified && handle->IsComplete()) {
        const DWORD seconds = handle->IsExecuteWithoutConfirm() ? 0 : g_Settings.Downloads.dwTEOC.load();
        ExecuteWithCountdown(entry, seconds);
    }
    if (!restartSent) AutoRemoveCompleted(download);
}

void CDownloadsManager::ExecuteWithCountdown(CDownloadEntry* download, DWORD seconds) {
    CString path;
    download->GetHandle()->GetLocalPath(path);
    if (seconds != 0) {
        CString name;
        GetFileNamePart(path, name);
        ConfirmationRequest request;
        request.message = u"\"";
        request.message += name;
        request.message += u"\" ";
        const CString comment = download->GetComment();
        if (!comment.IsEmpty()) {
            request.message += u"(";
            request.message += comment;
            request.message += u") ";
        }
        request.message += loadString(IDS_SCHEDULED_TO_LAUNCH);
        request.message += u"\n";
        request.message += loadString(IDS_TAP_CANCEL_TO_ABORT);
        request.countdownSeconds = static_cast<int>(seconds);
        // Letting the countdown run out is no consent to run a downloaded program.
        request.endMeansCancel = TRUE;
        if (AskConfirmation(request).result != kDialogConfirmed) return;
    }
    sendToView(NOTIFY_EXECUTE_FILE, reinterpret_cast<LPARAM>(path.GetString()));
}

int CDownloadsManager::WriteDescriptionFile(CDownloadEntry* download) {
    const CString comment = download->GetComment();
    if (comment.IsEmpty()) return 0;
    CDownloadHandle* handle = download->GetHandle();
    CString text;
    for (LPCTSTR p = comment.GetString(); *p; ++p)
        if (*p != u'\r') text += CString(plat::wstring(1, *p).c_str());
    CString address, path;
    handle->GetUrl(address, FALSE);
    handle->GetLocalPath(path);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME stamp{};
    SystemTimeToFileTime(&now, &stamp);
    WCHAR date[kDateTimeTextChars] = {}, time[kDateTimeTextChars] = {};
    FormatFileTime(stamp, date, time, FALSE);
    text += u"\n\n";
    text += loadString(IDS_DELETED_FROM);
    text += u":\n";
    text += address;
    text += u"\n\n";
    text += loadString(IDS_DELETED_DATE);
    text += u": ";
    text += date;
    text += u", ";
    text += time;

    // Text files on this system are UTF-8.
    const std::string bytes = utf8Of(text);
    CSafeFileWriter writer;
    CString descriptionPath = path;
    descriptionPath += kDescriptionSuffix;
    if (!writer.Open(descriptionPath) ||
        !WriteExact(writer.GetHandle(), bytes.data(), static_cast<DWORD>(bytes.size())) || !writer.Commit()) {
        AppLog().Log(LOG_ERROR, u"Can't write the description file %s (%u)", descriptionPath, GetLastError());
        return 0;
    }
    return 1;
}

void CDownloadsManager::AutoRemoveCompleted(CRefPtr download) {
    CDownloadEntry* entry = EntryOf(download);
    if (!entry) return;
    if (!m_bAutoRemoveCompleted.load() && !entry->HasFlag(kEntryAutoRemove)) return;
    const BOOL withFiles = entry->HasFlag(kEntryDeleteFile) ? TRUE : FALSE;
    DeleteDownloads(DownloadSet{download}, FALSE, withFiles);
    FireEvent(CRefPtr(), MANAGER_AUTO_REMOVED);
}

int CDownloadsManager::OnHtmlPage(CRefPtr download) {
    CDownloadEntry* entry = EntryOf(download);
    if (!entry) return 1;
    IManagedJob* job = managedOf(entry);
    if (entry->HasFlag(kEntryHtmlOnly)) {
        const CString type = job ? job->GetContentType() : CString();
        if (plat::view(type.GetString()).find(u"html") == plat::wstring_view::npos) {
            DeleteDownloads(DownloadSet{download}, FALSE, TRUE);
            return 0;
        }
    }
    ManagerEventFunc own = entry->GetOwnCallback();
    if (own && entry->HasFlag(kEntryAskAfterFirstOpen)) {
        const int answer = own(entry, MANAGER_ASK_PAGE, entry->GetOwnCallbackContext());
        if (answer == 0) DeleteDownloads(DownloadSet{download}, FALSE, TRUE);
        return answer;
    }
    return 1;
}

int CDownloadsManager::HandleMetalink(CRefPtr download) {
    CDownloadEntry* entry = EntryOf(download);
    IManagedJob* job = managedOf(entry);
    if (!job) return 0;
    CDownloadHandle* handle = entry->GetHandle();
    CString path;
    handle->GetLocalPath(path);
    if (plat::wlen(path) <= kMetalinkMinPathChars || !endsWithNoCase(path, kMetalinkSuffix, kMetalinkSuffixChars))
        return 0;
    const MetalinkLoader loader = GetMetalinkLoader();
    MetalinkDocument document;
    if (!loader || !loader(path, document) || document.files.empty()) return 0;
    const MetalinkFileEntry& file = document.files.front();
    CString documentAddress;
    handle->GetUrl(documentAddress, FALSE);
    const InetResult chain = entry->EnterMetalinkChain(documentAddress);
    bool accepted = false;
    for (const CString& address : file.urls) {
        if (accepted) {
            job->AddMirrorUrl(address);
        } else if (job->SetUrl(address) == INET_SUCCESS) {
            accepted = true;
            job->ResetForNewSource();
        }
    }
    // An address refused is taken as well: the source changed either way.
    m_sourceIndex.Refresh(entry->GetJob());
    if (!accepted) return 0;
    LogEvent(entry, loadString(IDS_METALINK_DETECTED), MANAGER_LINE_NORMAL);

    // The detail says so for as long as no check is set: the log alone goes unseen.
    if (takeMetalinkDigests(*job, file, [&](const CString& text) { LogEvent(entry, text, MANAGER_LINE_FAILURE); }))
        entry->ClearFlags(kEntryDigestNotChecked);
    else
        entry->SetFlags(kEntryDigestNotChecked);

    DeleteFileW(path);
    job->SetLocalPath(pathBesideDocument(path, plainFileName(file.name)));

    CString comment = entry->GetComment();
    if (!comment.IsEmpty()) comment += u"\r\n";
    comment += document.description;
    entry->SetComment(comment);

    CString address;
    handle->GetUrl(address, FALSE);
    if (chain != INET_SUCCESS || entry->IsInMetalinkChain(address)) {
        failMetalinkChain(download, chain != INET_SUCCESS ? chain : INET_METALINK_LOOP);
        return 1;
    }
    // A stop that came while the document finished holds: the file waits for the next start.
    if (!job->IsStopRequested()) handle->Start();
    return 1;
}

void CDownloadsManager::failMetalinkChain(const CRefPtr& download, InetResult reason) {
    CDownloadEntry* entry = EntryOf(download);
    LogEvent(entry, GetResultText(reason), MANAGER_LINE_FAILURE);
    AppLog().Log(LOG_ERROR, u"Download manager: a chain of metalink documents ends the download: %s",
                 GetResultReason(reason));
    if (IManagedJob* job = managedOf(entry)) job->NoteFailure(reason);
    entry->m_dwFailure.store(MakeFailure(FAILURE_NETWORK, static_cast<DWORD>(reason)));
    entry->m_dwWaiting.store(0);
    RequestSave(download);
    postDownloadChanged(download);
    // The download has ended: its place in the queue goes to the next one.
    ProcessQueue();
    NotifyIfIdle();
}

// The monitor thread and the speed ring -------------------------------------------------------------------------

void CDownloadsManager::AddSpeedSample(DWORD sum, BOOL anyRunning) {
    DWORD count = m_dwRingCount.load();
    if (count >= kSpeedRingSlots) count = 0;
    if (sum == 0 && !anyRunning) {
        count = 0;
    } else {
        m_ring[count].store(sum);
        ++count;
    }
    m_dwRingCount.store(count);
}

BOOL CDownloadsManager::IsSpeedBelow(DWORD threshold, DWORD seconds) {
    const DWORD window = seconds / 5;
    const DWORD count = m_dwRingCount.load();
    if (count == 0 || count < window) return FALSE;
    for (DWORD back = 1; back < window; ++back)
        if (m_ring[count - back].load() >= threshold) return FALSE;
    return TRUE;
}

// While downloads run, their progress is written every kProgressSaveMs. The auto-save interval writes the whole
// list, but only when something asked for a write since the last one: an idle list is never walked. Each has its
// own timer, so that the progress writes never put the interval off.
void CDownloadsManager::autoSave(CTickTimer& interval, CTickTimer& progress) {
    const CTickTimer now;
    const DWORD autoSaveMs = m_dwAutoSaveMs.load();
    if (now.Since(interval) > autoSaveMs) {
        if (m_saver.GetRequestCount() != m_autoSavedRequests) RequestSave();
        m_autoSavedRequests = m_saver.GetRequestCount();
        interval.Restart();
        progress.Restart();
    } else if (now.Since(progress) > std::min(kProgressSaveMs, autoSaveMs)) {
        const DownloadSet running = GetRunningDownloads();
        for (const CRefPtr& download : running) m_listJournal.Note(download);
        if (!running.empty()) m_saver.Request();
        progress.Restart();
    }
}

void CDownloadsManager::setRunning(const CRefPtr& download, bool running) {
    {
        std::lock_guard<std::mutex> hold(m_runningLock);
        std::erase_if(m_running, [&](const CRefPtr& d) { return d == download; });
        if (running) m_running.push_back(download);
    }
    if (running) {
        // However it was started, a running download is one the queue pass weighs.
        enqueue(download);
        wakeMonitor();
    }
}

// An idle monitor sleeps through its whole save interval; a start has it sample and share the speed again. A
// monitor on its running step looks within the second anyway: waking it for every start of a queue only costs.
void CDownloadsManager::wakeMonitor() {
    std::lock_guard<std::mutex> hold(m_monitorLock);
    m_bJobStarted = true;
    if (m_bMonitorIdle) m_monitorWake.notify_all();
    // Started under the lock that Shutdown sets the stop flag under: either it sees the flag, or Shutdown waits
    // for the thread that this counts.
    if (m_bMonitorMissing && !m_bMonitorStop.load()) {
        auto work = std::make_unique<std::function<void()>>([this] { MonitorThread(); });
        m_bMonitorMissing = !startCountedThread(work);
    }
}

DownloadSet CDownloadsManager::GetRunningDownloads() {
    std::lock_guard<std::mutex> hold(m_runningLock);
    DownloadSet running = m_running;
    // A job that ended without its last event reaching the manager (its download left the list) is given once
    // more, then no longer.
    std::erase_if(m_running, [](const CRefPtr& download) {
        IManagedJob* job = EntryOf(download)->GetManagedJob();
        return !job || !job->HasJobThread();
    });
    return running;
}

// Only running downloads have a speed: the sample adds theirs, not the whole list's.
void CDownloadsManager::sampleSpeed() {
    ULONGLONG sum = 0;
    bool anyRunning = false;
    for (const CRefPtr& download : GetRunningDownloads()) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (!handle || !handle->GetJob()) continue;
        sum += handle->GetSpeed();
        anyRunning = anyRunning || handle->IsRunning();
    }
    AddSpeedSample(static_cast<DWORD>(std::min<ULONGLONG>(sum, 0xFFFFFFFFu)), anyRunning);
}

// With no job running there is no speed to share and the list is not walked: the monitor samples once more to
// empty the ring, then sleeps until a job starts or the save interval ends.
DWORD CDownloadsManager::monitorStepMs(bool idle, const CTickTimer& sample, const CTickTimer& save) {
    if (!idle) return kMonitorStepMs;
    const CTickTimer now;
    if (m_dwRingCount.load() != 0) return kSpeedSampleMs - std::min(now.Since(sample), kSpeedSampleMs - 1);
    const DWORD autoSaveMs = m_dwAutoSaveMs.load();
    // Never more often than the running monitor's step, whatever the interval.
    return std::max(autoSaveMs - std::min(now.Since(save), autoSaveMs), kMonitorStepMs);
}

void CDownloadsManager::MonitorThread() {
    CTickTimer loop, sample, save, progress;
    m_dwRingCount.store(0);
    while (!m_bMonitorStop.load()) {
        if (loop.Since(sample) >= kSpeedSampleMs) {
            sample.Restart();
            sampleSpeed();
        }
        if (m_saver.IsRunning()) {
            autoSave(save, progress);
        } else if (loop.Since(save) > m_dwAutoSaveMs.load()) {
            if (const HWND view = ManagerMainView()) PostMessage(view, UM_VIEW_NOTIFY, NOTIFY_SAVE_STATE, 0);
            save.Restart();
        }
        const bool idle = GetRunningDownloads().empty();
        if (m_bBalanced.exchange(0) == 0 && !idle) BalanceSpeed();
        {
            std::unique_lock<std::mutex> hold(m_monitorLock);
            m_bMonitorIdle = idle;
            m_monitorWake.wait_for(hold, std::chrono::milliseconds(monitorStepMs(idle, sample, save)),
                                   [this] { return m_bMonitorStop.load() != 0 || m_bJobStarted; });
            m_bJobStarted = false;
            m_bMonitorIdle = false;
        }
        loop.Restart();
    }
}
