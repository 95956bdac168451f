// CListJournal: the download list between two whole writes. A save appends to "downloads.jnl" only what changed
// since the last one (the downloads noted as changed or newly listed, those that left, and the order when it
// changed other than by adding at the end), so that a change costs its own download, not the list. From time to
// time (the journal grown past half the list, a change nobody named, the exit, the list file gone or changed under
// it) the whole list is written again and the journal starts over; the exit leaves alone a list file that holds the
// list with nothing beside it. The journal names the list file it continues by that file's stamp, and a list file
// written whole names in its header the list the journal then continued: a journal naming that list is older and
// ignored. One naming the ".bak" beside a list file that does not say so is read over the backup, the list file
// kept aside and named (it is damaged, or came from elsewhere). One naming no list there still gives every
// download its whole batches wrote, and both files are kept as they were, unless its batches write other downloads
// (another id or added time) under the ids the list holds, or none the list file holds: the two are of different
// lists, both are kept aside, and the list file is read alone. Older readers read the ".sav" alone.
#pragma once

#include "DownloadListFile.h"
#include "JournalFlush.h"
#include "ListStamp.h"
#include "SavedDataFile.h"

#include "plat/AfxFile.h"
#include "plat/Types.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

inline constexpr LPCTSTR kListJournalExtension = u".jnl";
// The journal is folded into the list once it is past half the list's size and at least this large.
constexpr ULONGLONG kJournalFoldMinBytes = 4u * 1024 * 1024;

class CListJournal {
public:
    explicit CListJournal(LPCTSTR name) : m_name(name) {}
    CListJournal(const CListJournal&) = delete;
    CListJournal& operator=(const CListJournal&) = delete;

    // Any thread: the download's record changed; the next save writes it. Until then the disk holds an older one.
    void Note(const CRefPtr& download);
    // Any thread: something changed that no one named; the next save writes the whole list.
    void NoteAll();

    // One save (the caller serialises them). list is the manager's list, read under lock for short steps only.
    // fold writes the whole list whatever changed. TRUE when the files hold the list (a kill of the program loses
    // none of it); an appended batch reaches the disk itself with a later save (JournalFlush.h) or FlushToDisk.
    BOOL Save(std::mutex& lock, const std::vector<CRefPtr>& list, bool fold);
    // The caller serialises it with the saves: forces the appended batches to the disk now, before an act that a
    // power cut must not find the list behind. A journal that cannot be flushed gives way to the whole list.
    BOOL FlushToDisk(std::mutex& lock, const std::vector<CRefPtr>& list);
    bool HasUnflushed() const { return m_unflushed.Any(); }
    // Tests choose how long batches may wait for their flush.
    void SetFlushDelay(std::chrono::milliseconds delay) { m_unflushed.SetDelay(delay); }
    // Lets go of every download it holds (the manager's list is emptied); the next save writes the whole list.
    void Forget();
    // Reads the list file and the journal that continues it, appending the downloads to list. The result is
    // LoadDownloadList's. A journal damaged, unreadable or continuing no list there is kept aside for the user
    // (DamagedFile.h); what its whole batches say is taken, and then written as the whole list at once.
    int Load(DownloadSet& list, CGroupStore& groups);

    // Any thread, before the start's own note: whether a start of the download may go on before its change is
    // written, a crash then still finding it listed and not complete: the list on disk holds its record as it is
    // now (no change noted since), not complete, and no reset since took the bytes that record claims.
    bool ListsForStart(CDownloadEntry* download);

private:
    struct Known {
        CRefPtr keep;  // holds the entry, so that its address is never another download's
        DWORD slot = 0;
        ULONGLONG recordHash = 0;  // of the record the journal last holds for it; 0 when the list file holds it
    };
    // How the list differs from the order last written: equal heads and tails, and the part between them.
    struct OrderChange {
        size_t head = 0;
        size_t tail = 0;
        std::vector<CRefPtr> middle;  // listed downloads only
        bool changed = false;
    };
    // What the start found of the journal beside the list file it read.
    enum class JournalFound {
        None,        // no journal
        Continues,   // it continues the list and was read whole (up to a torn end)
        Recovered,   // it continues the list; damage was stepped over
        Superseded,  // it names the list a later rewrite replaced: nothing in it is new
        Unmatched,   // it names a list file that is not there (gone, changed, damaged): taken by download id
        UnmatchedHeader,  // its header is damaged: its batches taken by download id
        Foreign,     // too short for a header: not read
        Unreadable,  // it could not be read (the system's error, twice): not read, and left as it is
        Unrelated,   // it and the list file read whole hold different downloads: the list file stands
        OverBackup,  // it continues the ".bak", and the list file is not proven newer: the backup and it are read
    };
    // One save's changes: the body to append, and what the disk holds once it is written.
    struct Batch {
        std::vector<BYTE> body;
        std::vector<const CRefCounted*> removed;
        std::vector<CRefPtr> added;  // their slots follow m_nextSlot
        // The order now: the head and tail of m_order that stayed, and the part between them. Only that part is
        // copied, so that an add or a delete costs its own download, not the list.
        size_t orderHead = 0;
        size_t orderTail = 0;
        std::vector<const CRefCounted*> orderMiddle;
        bool membersChanged = false;
        bool orderChanged = false;
        std::vector<std::pair<const CRefCounted*, ULONGLONG>> recordHashes;  // of the records written
        std::vector<std::pair<CDownloadEntry*, DWORD>> diskRecords;          // their kinds, once on disk
    };

    OrderChange takeOrder(std::mutex& lock, const std::vector<CRefPtr>& list);
    void diffMembers(const OrderChange& change, Batch& batch);
    // Whether the list file holds the list with nothing journalled beside it and nothing new to add.
    bool listFileHoldsAll(std::mutex& lock, const std::vector<CRefPtr>& list,
                          const std::unordered_set<const CRefCounted*>& noted);
    BOOL saveTaken(std::mutex& lock, const std::vector<CRefPtr>& list, const std::unordered_set<const CRefCounted*>& noted,
                   bool fold);
    void endWriting();
    bool buildBatch(const OrderChange& change, const std::unordered_set<const CRefCounted*>& noted, Batch& batch);
    bool addRecord(const CRefPtr& download, DWORD slot, std::vector<BYTE>& records, Batch& batch);
    void commitBatch(Batch& batch);
    BOOL fold(std::mutex& lock, const std::vector<CRefPtr>& list);
    // fold, and when the whole list cannot be written, what the save took appended to the journal instead.
    BOOL foldKeepingChanges(std::mutex& lock, const std::vector<CRefPtr>& list,
                            const std::unordered_set<const CRefCounted*>& noted);
    void foldFailed(const DownloadSet& downloads);
    // Forces the appended batches to the disk; false (logged) when the system refused.
    bool flushJournal();
    BOOL append(const std::vector<BYTE>& body);
    BOOL flushWhenDue(std::mutex& lock, const std::vector<CRefPtr>& list, bool appendedNone);
    // The journal holds the download's record of the kind: the disk holds it once the journal is flushed.
    void settle(CDownloadEntry* download, DWORD kind);
    bool openJournal();
    // No journal continues the list file any more: the next save writes the whole list.
    void dropJournal();
    bool writeJournalHeader();
    void restart(const DownloadSet& downloads, const std::vector<DWORD>& slots, DWORD nextSlot);
    // restart with each download in its own slot, in the list's order.
    void restartFrom(const DownloadSet& downloads);
    // Whether the list file, its backup or the journal is held as unreadable (UnreadableFile.h): nothing is written.
    bool heldUnread() const;
    // The disk is about to stop holding what it held of the known downloads.
    void forgetDiskRecords();
    std::unordered_set<const CRefCounted*> takeNoted(bool& all);
    // Applies the journal to the list read from loadedFrom (the ".sav" when fromSav) when it continues that list.
    // savStart: the list is what could be read of a damaged ".sav" before its damage.
    JournalFound readJournal(LPCTSTR loadedFrom, bool fromSav, bool listWhole, bool savStart, DownloadSet& list,
                             CGroupStore& groups);
    JournalFound readContinuing(const std::vector<BYTE>& journal, const ListFileStamp& stamp, DownloadSet& list,
                                CGroupStore& groups);
    // The list file's size and time as this program wrote or read it, for filesAsWritten.
    void noteListFile();
    bool filesAsWritten();
    bool listFileAsWritten();
    // The journal file is there with the bytes this program wrote.
    bool journalAsWritten();
    CString path(LPCTSTR extension) const;

    CString m_name;

    std::mutex m_noteLock;  // guards the four below
    // Compared only, never followed: a noted download is written when it is among the known ones, which the
    // journal holds alive, so an address there is never another download's.
    std::unordered_set<const CRefCounted*> m_noted;
    bool m_allNoted = false;
    // What the save under way took of them: its records are not on disk yet.
    std::unordered_set<const CRefCounted*> m_writing;
    bool m_writingAll = false;

    // The saver's side: what the disk holds (the list file and the journal), used by one save at a time.
    std::unordered_map<const CRefCounted*, Known> m_known;
    std::vector<const CRefCounted*> m_order;  // compared only, never followed
    DWORD m_nextSlot = 0;
    bool m_haveJournal = false;  // a journal continuing the current list file exists
    CFile m_journalFile;         // that journal, open for appending once a batch was written to it
    ListFileStamp m_base;
    std::optional<uint64_t> m_listBody;  // the body hash of the list file there, when known (m_listFile)
    // The list the journal file on disk names, when known: a list written whole says it supersedes that journal.
    std::optional<ListFileStamp> m_journalOnDisk;
    bool m_listFileKnown = false;
    DataFileFacts m_listFile;
    CAppendedFileLook m_journalLook;  // the journal on disk, as m_journalBytes says it ends
    ULONGLONG m_journalBytes = 0;
    CUnflushedAppends m_unflushed;  // in that journal
    // The kinds of the records those appends hold, the newest for each download: stored (m_dwDiskRecord) with
    // their flush, for a power cut finds them only then.
    struct AwaitingFlush {
        CRefPtr keep;  // the download may leave the known ones before the flush
        DWORD kind = kDiskRecordUnknown;
    };
    std::unordered_map<const CRefCounted*, AwaitingFlush> m_awaitingFlush;
};
