// The download list's journal: batches of changed downloads appended after the list file, folded into it now
// and then. A batch is [u32 bytes][u64 hash][body]. A torn last batch ends the journal there; a damaged batch with
// whole batches after it is damage: the journal is kept aside and the batches after it still count.
#include "ListJournal.h"

#include "AppLog.h"
#include "CatalogueFile.h"
#include "DamagedFile.h"
#include "DataFile.h"
#include "JournalEntries.h"
#include "SavedDataFile.h"
#include "UnreadableFile.h"
#include "vxD.h"

#include "plat/AfxFile.h"
#include "plat/Files.h"
#include "plat/LastError.h"
#include "plat/Time.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace {

constexpr char kJournalMagic[8] = {'V', 'X', 'L', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kJournalHeaderBytes = sizeof kJournalMagic + 2 * sizeof(uint64_t);
constexpr size_t kBatchHeadBytes = kJournalEntryHeadBytes;
// The smallest body: its three counts. A shorter "batch" found while looking past damage is no batch of ours.
constexpr size_t kSmallestBatchBody = 3 * sizeof(DWORD);
constexpr DWORD kNoOrder = 0xFFFFFFFFu;

void put32(std::vector<BYTE>& out, DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void put64(std::vector<BYTE>& out, uint64_t value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// The saver keeps the journal open for appending while it runs: the journal is read beside it, and a batch that
// an append has only begun (or that a reopening cut off meanwhile) is cut short, which the reader treats as the
// journal's end. False, with the last error set, when the file cannot be read.
bool readWholeFile(LPCTSTR path, std::vector<BYTE>& bytes) {
    CFile file;
    if (!OpenFileForReading(file, path, FILE_SHARE_READ | FILE_SHARE_WRITE)) return false;
    bytes.resize(static_cast<size_t>(file.GetLength()));
    if (bytes.empty()) return true;
    bytes.resize(file.Read(bytes.data(), static_cast<UINT>(bytes.size())));
    if (file.GetError() == 0) return true;
    SetLastError(file.GetError());
    return false;
}

// A read that fails once is tried again before the file is taken for unreadable.
bool stampListFile(LPCTSTR path, ListFileStamp& stamp, uint64_t* body) {
    return StampListFile(path, stamp, body, kListHeaderBytes) || StampListFile(path, stamp, body, kListHeaderBytes);
}

bool fileExists(LPCTSTR path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// A file, not a folder that took its name.
bool isFile(LPCTSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The list as the journal rebuilds it: downloads by slot, and the order of the slots (a slot no longer present
// is skipped).
struct SlottedList {
    std::unordered_map<DWORD, CRefPtr> bySlot;
    std::vector<DWORD> order;
    DWORD nextSlot = 0;
    std::unordered_set<DWORD> removedIds;  // of the downloads a batch removed and no later one wrote again
    bool idsDisagree = false;              // a batch wrote a slot with another download's id than it held
};

// One batch read whole before anything of it is applied: a damaged batch changes nothing.
struct ParsedBatch {
    std::vector<DWORD> removed;
    std::vector<std::pair<DWORD, CRefPtr>> written;
    std::vector<DWORD> order;
    bool hasOrder = false;
};

bool parseBatch(CJournalReader& body, ParsedBatch& batch, CGroupStore& groups) {
    DWORD count = 0;
    if (!body.u32(count)) return false;
    for (DWORD slot = 0; count; --count) {
        if (!body.u32(slot)) return false;
        batch.removed.push_back(slot);
    }
    if (!body.u32(count)) return false;
    for (; count; --count) {
        DWORD slot = 0, size = 0;
        const BYTE* record = nullptr;
        CRefPtr download;
        if (!body.u32(slot) || !body.u32(size) || !body.bytes(record, size)) return false;
        if (!DecodeDownload(record, size, download, groups)) return false;
        batch.written.emplace_back(slot, std::move(download));
    }
    if (!body.u32(count)) return false;
    batch.hasOrder = count != kNoOrder;
    for (DWORD slot = 0; batch.hasOrder && count; --count) {
        if (!body.u32(slot)) return false;
        batch.order.push_back(slot);
    }
    return body.atEnd();
}

// One download in two lists: the same id, added at the same time. Another device's list numbers its own downloads
// from the same first id.
bool sameDownload(const CRefPtr& one, const CRefPtr& other) {
    return EntryOf(one)->m_dwId.load() == EntryOf(other)->m_dwId.load() &&
           EntryOf(one)->m_ftAdded.load() == EntryOf(other)->m_ftAdded.load();
}

void applyBatch(ParsedBatch& batch, SlottedList& list) {
    for (DWORD slot : batch.removed) {
        auto removed = list.bySlot.find(slot);
        if (removed == list.bySlot.end()) continue;
        list.removedIds.insert(EntryOf(removed->second)->m_dwId.load());
        list.bySlot.erase(removed);
    }
    for (auto& [slot, download] : batch.written) {
        const DWORD id = EntryOf(download)->m_dwId.load();
        list.removedIds.erase(id);
        auto held = list.bySlot.find(slot);
        if (held != list.bySlot.end() && !sameDownload(held->second, download)) list.idsDisagree = true;
        if (!list.bySlot.count(slot)) list.order.push_back(slot);
        list.bySlot[slot] = std::move(download);
        list.nextSlot = std::max(list.nextSlot, slot + 1);
    }
    for (DWORD slot : batch.removed) list.nextSlot = std::max(list.nextSlot, slot + 1);
    if (batch.hasOrder) list.order = std::move(batch.order);
}

// Counts and lengths only: whether the bytes can be a batch body as buildBatch writes one.
bool batchShapeFits(const BYTE* data, size_t size) {
    size_t at = 0;
    auto u32 = [&](DWORD& value) {
        if (size - at < sizeof value) return false;
        std::memcpy(&value, data + at, sizeof value);
        at += sizeof value;
        return true;
    };
    auto skip = [&](ULONGLONG bytes) {
        if (size - at < bytes) return false;
        at += static_cast<size_t>(bytes);
        return true;
    };
    DWORD count = 0;
    if (!u32(count) || !skip(4ull * count) || !u32(count)) return false;
    for (DWORD slot = 0, bytes = 0; count; --count)
        if (!u32(slot) || !u32(bytes) || bytes == 0 || !skip(bytes)) return false;
    if (!u32(count)) return false;
    if (count != kNoOrder && !skip(4ull * count)) return false;
    return at == size;
}

// A batch is never larger than the journal may grow before the save writes the whole list instead.
JournalEntryRules batchRules(ULONGLONG listBytes) {
    JournalEntryRules rules;
    rules.smallestBody = kSmallestBatchBody;
    rules.largestBody = static_cast<size_t>(std::max(kJournalFoldMinBytes, listBytes / 2));
    rules.shapeFits = batchShapeFits;
    return rules;
}

struct AppliedBatches {
    size_t used = 0;       // the bytes up to the end of the last batch applied
    bool damaged = false;  // a batch was skipped that whole batches follow, or one that has its hash did not parse
};

// Applies the batches after the header up to a torn end, stepping over damaged ones.
AppliedBatches applyBatches(const std::vector<BYTE>& journal, ULONGLONG listBytes, SlottedList& list,
                            CGroupStore& groups) {
    AppliedBatches applied;
    applied.used = kJournalHeaderBytes;
    CJournalEntries batches(journal, kJournalHeaderBytes, batchRules(listBytes));
    JournalEntry entry;
    while (batches.Next(entry)) {
        if (entry.damagedAt)
            AppLog().Log(LOG_ERROR, u"Downloads list: the journalled change at byte %I64u is damaged; the later ones "
                         u"are read", static_cast<ULONGLONG>(entry.damagedAt));
        CJournalReader body(journal.data() + entry.body, entry.end - entry.body);
        ParsedBatch batch;
        if (!parseBatch(body, batch, groups)) {
            AppLog().Log(LOG_ERROR, u"Downloads list: the journalled change at byte %I64u cannot be read; the later "
                         u"ones are", static_cast<ULONGLONG>(entry.at));
            applied.damaged = true;
            continue;
        }
        applyBatch(batch, list);
        applied.used = entry.end;
    }
    applied.damaged = applied.damaged || batches.SteppedOverDamage();
    return applied;
}

// The kind of record the download has now, as the list on disk would hold it (kDiskRecord...).
DWORD diskRecordOf(CDownloadEntry* download) {
    CDownloadHandle* handle = download->GetHandle();
    IDownloadJob* job = handle ? handle->GetJob() : nullptr;
    // A running download's record is soon another; a complete one's restart must be on disk before its file is
    // touched.
    if (!job || job->IsRunning() || job->IsComplete() || (job->GetFlags() & kJobComplete)) return kDiskRecordUnknown;
    return handle->GetSectionCount() > 0 ? kDiskRecordIncompleteSections : kDiskRecordIncomplete;
}

// The download's kind now, taken as its record is about to be encoded: the save stores it once its write is on
// disk, unless the kind changed meanwhile or a change was noted (which made the kind unknown).
DWORD writingFromHere(CDownloadEntry* download) {
    download->m_dwDiskRecord.store(kDiskRecordWriting);
    return diskRecordOf(download);
}

void storeOnDisk(CDownloadEntry* download, DWORD kind) {
    DWORD writing = kDiskRecordWriting;
    download->m_dwDiskRecord.compare_exchange_strong(writing, kind);
}

bool headerIntact(const std::vector<BYTE>& journal) {
    return journal.size() >= kJournalHeaderBytes && !std::memcmp(journal.data(), kJournalMagic, sizeof kJournalMagic);
}

ListFileStamp namedList(const std::vector<BYTE>& journal) {
    ListFileStamp named;
    std::memcpy(&named.bytes, journal.data() + sizeof kJournalMagic, sizeof named.bytes);
    std::memcpy(&named.hash, journal.data() + sizeof kJournalMagic + sizeof named.bytes, sizeof named.hash);
    return named;
}

// The size of the list the journal continues, as its batches are bounded by it; with the header damaged, a bound
// no batch of the journal can break.
ULONGLONG listBytesNamed(const std::vector<BYTE>& journal) {
    return headerIntact(journal) ? namedList(journal).bytes : 2 * static_cast<ULONGLONG>(journal.size());
}

bool headerNames(const std::vector<BYTE>& journal, const ListFileStamp& stamp) {
    return headerIntact(journal) && namedList(journal) == stamp;
}

// The list file's downloads in the slots the journal names them by.
SlottedList slottedFrom(const DownloadSet& list) {
    SlottedList slotted;
    for (const CRefPtr& download : list) {
        slotted.order.push_back(slotted.nextSlot);
        slotted.bySlot[slotted.nextSlot++] = download;
    }
    return slotted;
}

// The downloads of a slotted list in its order; those a batch wrote that no order names follow, by slot.
DownloadSet inOrder(SlottedList& slotted, std::vector<DWORD>* slots) {
    DownloadSet list;
    auto take = [&](DWORD slot) {
        auto found = slotted.bySlot.find(slot);
        if (found == slotted.bySlot.end()) return;
        list.push_back(std::move(found->second));
        slotted.bySlot.erase(found);
        if (slots) slots->push_back(slot);
    };
    for (DWORD slot : slotted.order) take(slot);
    std::vector<DWORD> rest;
    for (const auto& [slot, download] : slotted.bySlot) rest.push_back(slot);
    std::sort(rest.begin(), rest.end());
    for (DWORD slot : rest) take(slot);
    return list;
}

// Without the list file it continues, the journal's slots of that file name nothing: what its whole batches wrote
// is taken by download id over the list that was read, newer than it. A download the journal wrote and then
// removed goes; one of the list file it removed cannot be told, and stays. False, with the list as it was, when
// the journal writes other downloads under the ids the list holds more often than the same ones, or (needSame)
// none of the list's downloads at all: the two are of different lists (a byte changed in one download's record is
// not).
bool mergeByIds(DownloadSet& list, SlottedList& fromJournal, bool needSame) {
    const std::unordered_set<DWORD> removed = fromJournal.removedIds;
    DownloadSet written = inOrder(fromJournal, nullptr);
    std::unordered_map<DWORD, size_t> listedAt;
    for (size_t i = 0; i < list.size(); ++i) listedAt.emplace(EntryOf(list[i])->m_dwId.load(), i);
    size_t same = 0, other = 0;
    for (const CRefPtr& download : written) {
        auto listed = listedAt.find(EntryOf(download)->m_dwId.load());
        if (listed != listedAt.end()) ++(sameDownload(list[listed->second], download) ? same : other);
    }
    if (other > same || (needSame && same == 0 && !written.empty())) return false;
    for (CRefPtr& download : written) {
        auto listed = listedAt.find(EntryOf(download)->m_dwId.load());
        if (listed != listedAt.end()) list[listed->second] = std::move(download);
        else list.push_back(std::move(download));
    }
    std::erase_if(list, [&](const CRefPtr& d) { return removed.count(EntryOf(d)->m_dwId.load()) > 0; });
    return true;
}

}  // namespace

CString CListJournal::path(LPCTSTR extension) const {
    return DownloadListPath(m_name, extension);
}

// Noting ----------------------------------------------------------------------------------------------------------

void CListJournal::Note(const CRefPtr& download) {
    if (!download) return;
    std::lock_guard<std::mutex> hold(m_noteLock);
    m_noted.insert(download.Get());
    EntryOf(download)->m_dwDiskRecord.store(kDiskRecordUnknown);
}

void CListJournal::NoteAll() {
    std::lock_guard<std::mutex> hold(m_noteLock);
    m_allNoted = true;
}

std::unordered_set<const CRefCounted*> CListJournal::takeNoted(bool& all) {
    std::lock_guard<std::mutex> hold(m_noteLock);
    all = std::exchange(m_allNoted, false);
    m_writingAll = all;
    m_writing = m_noted;
    return std::exchange(m_noted, {});
}

void CListJournal::endWriting() {
    std::lock_guard<std::mutex> hold(m_noteLock);
    m_writingAll = false;
    m_writing.clear();
}

void CListJournal::Forget() {
    {
        std::lock_guard<std::mutex> hold(m_noteLock);
        m_noted.clear();
        m_allNoted = false;
    }
    forgetDiskRecords();
    m_known.clear();
    m_order.clear();
    dropJournal();
}

// Saving ----------------------------------------------------------------------------------------------------------

BOOL CListJournal::Save(std::mutex& lock, const std::vector<CRefPtr>& list, bool foldNow) {
    bool all = false;
    const std::unordered_set<const CRefCounted*> noted = takeNoted(all);
    if (heldUnread()) {
        endWriting();
        return TRUE;
    }
    const bool unchanged = foldNow && !all && listFileHoldsAll(lock, list, noted);
    const BOOL saved = unchanged || saveTaken(lock, list, noted, foldNow || all);
    endWriting();
    return saved;
}

// A whole write asked for (the exit) is left out when the list file alone holds the list as it is now: no batch
// follows it in the journal and no change came since. Rewriting tens of megabytes of the same bytes on every exit
// costs a handheld's flash and the user's wait for nothing.
bool CListJournal::listFileHoldsAll(std::mutex& lock, const std::vector<CRefPtr>& list,
                                    const std::unordered_set<const CRefCounted*>& noted) {
    if (!m_haveJournal || m_journalBytes != kJournalHeaderBytes || m_unflushed.Any() || !filesAsWritten())
        return false;
    Batch batch;
    return buildBatch(takeOrder(lock, list), noted, batch) && batch.body.empty();
}

BOOL CListJournal::saveTaken(std::mutex& lock, const std::vector<CRefPtr>& list,
                             const std::unordered_set<const CRefCounted*>& noted, bool foldNow) {
    if (foldNow || !m_haveJournal) return foldKeepingChanges(lock, list, noted);
    // The change still goes into the journal first: should the whole list fail to be written, the next start
    // takes it from there.
    const bool filesChanged = !filesAsWritten();
    const OrderChange change = takeOrder(lock, list);
    Batch batch;
    if (!buildBatch(change, noted, batch)) return fold(lock, list);
    if (batch.body.empty()) return filesChanged ? fold(lock, list) : flushWhenDue(lock, list, true);
    // A journal as large as the list costs its reader more than the whole list would.
    const ULONGLONG grown = m_journalBytes + kBatchHeadBytes + batch.body.size();
    if (grown > std::max(kJournalFoldMinBytes, m_base.bytes / 2)) return foldKeepingChanges(lock, list, noted);
    // Earlier batches may still wait for their flush: the whole list takes their place at once.
    if (!append(batch.body)) return fold(lock, list);
    commitBatch(batch);
    return filesChanged ? fold(lock, list) : flushWhenDue(lock, list, false);
}

// A whole list that cannot be written (the data folder full, a folder in the way) must not leave what this save
// took in memory alone: the journal, still the one this program writes, takes it, forced to the disk, so that a kill
// before a whole write works loses none of it. The save still failed: the next one tries the whole list again.
BOOL CListJournal::foldKeepingChanges(std::mutex& lock, const std::vector<CRefPtr>& list,
                                      const std::unordered_set<const CRefCounted*>& noted) {
    if (fold(lock, list)) return TRUE;
    if (!m_haveJournal || !journalAsWritten()) return FALSE;
    Batch batch;
    if (buildBatch(takeOrder(lock, list), noted, batch) && !batch.body.empty() && append(batch.body)) {
        commitBatch(batch);
        flushJournal();
    }
    return FALSE;
}

BOOL CListJournal::flushWhenDue(std::mutex& lock, const std::vector<CRefPtr>& list, bool appendedNone) {
    return m_unflushed.Due(appendedNone) ? FlushToDisk(lock, list) : TRUE;
}

void CListJournal::settle(CDownloadEntry* download, DWORD kind) {
    if (m_unflushed.Any()) m_awaitingFlush.insert_or_assign(download, AwaitingFlush{CRefPtr(download), kind});
    else storeOnDisk(download, kind);
}

BOOL CListJournal::FlushToDisk(std::mutex& lock, const std::vector<CRefPtr>& list) {
    if (!m_unflushed.Any() || flushJournal()) return TRUE;
    return fold(lock, list);
}

bool CListJournal::flushJournal() {
    m_journalFile.ClearError();
    m_journalFile.Flush();
    if (m_journalFile.GetError() == 0) {
        m_unflushed.Flushed();
        for (const auto& [key, awaiting] : m_awaitingFlush) storeOnDisk(EntryOf(awaiting.keep), awaiting.kind);
        m_awaitingFlush.clear();
        return true;
    }
    AppLog().Log(LOG_ERROR, u"Fail to write %s (%u)", m_journalFile.GetFilePath(), m_journalFile.GetError());
    return false;
}

CListJournal::OrderChange CListJournal::takeOrder(std::mutex& lock, const std::vector<CRefPtr>& list) {
    OrderChange change;
    std::lock_guard<std::mutex> hold(lock);
    const size_t before = m_order.size(), now = list.size();
    while (change.head < before && change.head < now && m_order[change.head] == list[change.head].Get())
        ++change.head;
    while (change.tail < before - change.head && change.tail < now - change.head &&
           m_order[before - 1 - change.tail] == list[now - 1 - change.tail].Get())
        ++change.tail;
    change.changed = change.head != before || change.head != now;
    // Placeholders of a deletion in progress have no job: they are not downloads.
    for (size_t i = change.head; i < now - change.tail; ++i)
        if (EntryOf(list[i])->GetJob()) change.middle.push_back(list[i]);
    return change;
}

// Which downloads left and which came, and whether the order is other than the old one without the first and
// with the second at the end (the only change a batch without an order can say).
void CListJournal::diffMembers(const OrderChange& change, Batch& batch) {
    if (!change.changed) return;
    std::unordered_set<const CRefCounted*> listed;
    std::vector<const CRefCounted*> middle;
    for (const CRefPtr& download : change.middle) {
        listed.insert(download.Get());
        middle.push_back(download.Get());
        if (!m_known.count(download.Get())) batch.added.push_back(download);
    }
    std::vector<const CRefCounted*> expected;
    for (size_t i = change.head; i < m_order.size() - change.tail; ++i) {
        if (listed.count(m_order[i])) expected.push_back(m_order[i]);
        else batch.removed.push_back(m_order[i]);
    }
    if (!batch.added.empty() && change.tail) {
        batch.orderChanged = true;
    } else {
        for (const CRefPtr& download : batch.added) expected.push_back(download.Get());
        batch.orderChanged = expected != middle;
    }
    batch.membersChanged = true;
    batch.orderHead = change.head;
    batch.orderTail = change.tail;
    batch.orderMiddle = std::move(middle);
}

bool CListJournal::buildBatch(const OrderChange& change, const std::unordered_set<const CRefCounted*>& noted,
                              Batch& batch) {
    diffMembers(change, batch);
    std::unordered_map<const CRefCounted*, DWORD> slots;
    DWORD nextSlot = m_nextSlot;
    for (const CRefPtr& download : batch.added) slots[download.Get()] = nextSlot++;
    std::unordered_set<const CRefCounted*> gone(batch.removed.begin(), batch.removed.end());
    std::vector<const CRefPtr*> changed;
    for (const CRefCounted* download : noted) {
        auto known = m_known.find(download);
        if (known == m_known.end() || gone.count(download)) continue;
        slots.emplace(download, known->second.slot);
        changed.push_back(&known->second.keep);
    }

    std::vector<BYTE> records;
    auto writeRecord = [&](const CRefPtr& download) {
        auto slot = slots.find(download.Get());
        if (slot == slots.end()) return true;  // written already
        const DWORD at = slot->second;
        slots.erase(slot);
        return addRecord(download, at, records, batch);
    };
    for (const CRefPtr& download : batch.added)
        if (!writeRecord(download)) return false;
    for (const CRefPtr* download : changed)
        if (!writeRecord(*download)) return false;
    const auto recordCount = static_cast<DWORD>(batch.recordHashes.size());
    if (recordCount == 0 && batch.removed.empty() && !batch.orderChanged) return true;

    std::vector<BYTE>& body = batch.body;
    put32(body, static_cast<DWORD>(batch.removed.size()));
    for (const CRefCounted* download : batch.removed) {
        const Known& known = m_known.at(download);
        EntryOf(known.keep)->m_dwDiskRecord.store(kDiskRecordUnknown);  // before the write that drops it
        put32(body, known.slot);
    }
    put32(body, recordCount);
    body.insert(body.end(), records.begin(), records.end());
    if (!batch.orderChanged) {
        put32(body, kNoOrder);
        return true;
    }
    put32(body, static_cast<DWORD>(batch.orderHead + batch.orderMiddle.size() + batch.orderTail));
    nextSlot = m_nextSlot;
    std::unordered_map<const CRefCounted*, DWORD> addedSlots;
    for (const CRefPtr& download : batch.added) addedSlots[download.Get()] = nextSlot++;
    auto putSlot = [&](const CRefCounted* download) {
        auto known = m_known.find(download);
        put32(body, known != m_known.end() ? known->second.slot : addedSlots.at(download));
    };
    const auto tail = m_order.end() - static_cast<std::ptrdiff_t>(batch.orderTail);
    std::for_each(m_order.begin(), m_order.begin() + static_cast<std::ptrdiff_t>(batch.orderHead), putSlot);
    std::for_each(batch.orderMiddle.begin(), batch.orderMiddle.end(), putSlot);
    std::for_each(tail, m_order.end(), putSlot);
    return true;
}

// Puts the download's record after records, unless the journal holds these bytes for it already.
bool CListJournal::addRecord(const CRefPtr& download, DWORD slot, std::vector<BYTE>& records, Batch& batch) {
    CDownloadEntry* entry = EntryOf(download);
    const DWORD kind = writingFromHere(entry);
    std::vector<BYTE> record;
    if (!EncodeDownload(entry, record)) return false;
    const DWORD written = diskRecordOf(entry) == kind ? kind : kDiskRecordUnknown;
    // A download noted again with nothing new (a start, an end that changed no stored field) adds nothing: the
    // journal already holds these bytes for it.
    const ULONGLONG hash = HashBytes(record.data(), record.size()) | 1;
    auto known = m_known.find(download.Get());
    if (known != m_known.end() && known->second.recordHash == hash) {
        settle(entry, written);
        return true;
    }
    put32(records, slot);
    put32(records, static_cast<DWORD>(record.size()));
    records.insert(records.end(), record.begin(), record.end());
    batch.recordHashes.emplace_back(download.Get(), hash);
    batch.diskRecords.emplace_back(entry, written);
    return true;
}

void CListJournal::commitBatch(Batch& batch) {
    for (const CRefCounted* download : batch.removed) m_known.erase(download);
    for (CRefPtr& download : batch.added) {
        const CRefCounted* key = download.Get();
        m_known[key] = Known{std::move(download), m_nextSlot++};
    }
    for (const auto& [download, hash] : batch.recordHashes) m_known.at(download).recordHash = hash;
    for (const auto& [entry, kind] : batch.diskRecords) settle(entry, kind);
    if (batch.membersChanged) {
        const auto head = m_order.begin() + static_cast<std::ptrdiff_t>(batch.orderHead);
        const auto middle = m_order.erase(head, m_order.end() - static_cast<std::ptrdiff_t>(batch.orderTail));
        m_order.insert(middle, batch.orderMiddle.begin(), batch.orderMiddle.end());
    }
    m_journalBytes += kBatchHeadBytes + batch.body.size();
}

BOOL CListJournal::append(const std::vector<BYTE>& body) {
    std::vector<BYTE> bytes;
    put32(bytes, static_cast<DWORD>(body.size()));
    put64(bytes, HashBytes(body.data(), body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (!openJournal()) return FALSE;
    CFile& file = m_journalFile;
    file.ClearError();
    file.Seek(static_cast<LONGLONG>(m_journalBytes), CFile::begin);
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    if (file.GetError() == 0) {
        m_unflushed.Appended();
        return TRUE;
    }
    // The file stays open: the batches before this one may still want their flush. The save folds now, and no
    // batch is appended to this journal again.
    AppLog().Log(LOG_ERROR, u"Fail to write %s (%u)", file.GetFilePath(), file.GetError());
    return FALSE;
}

// The journal stays open from its first batch until it is dropped (a fold that works drops it): opening it for
// each batch cost as much as writing the batch. Whatever lies after the last whole batch (one a crash cut short, or
// batches after a damaged one) is cut off as it is opened: left there, its whole batches would be read after the
// next append's.
bool CListJournal::openJournal() {
    if (m_journalFile.m_hFile != CFile::hFileNull) return true;
    const CString journal = path(kListJournalExtension);
    m_journalFile.ClearError();
    if (m_journalFile.Open(journal, CFile::modeWrite | CFile::shareDenyWrite)) {
        m_journalFile.SetLength(m_journalBytes);
        if (m_journalFile.GetError() == 0) return true;
        m_journalFile.Abort();
    }
    AppLog().Log(LOG_ERROR, u"Fail to open %s", journal);
    return false;
}

// Batches it holds that wait for their flush are left to the whole list the next save writes; until then the
// downloads they hold are not known to be on the disk.
void CListJournal::dropJournal() {
    m_haveJournal = false;
    m_unflushed.Flushed();
    m_awaitingFlush.clear();
    m_journalFile.Abort();
}

// A list file or journal that could not be read at start is left as it is: writing either would lose what it holds.
bool CListJournal::heldUnread() const {
    return IsUnreadFileHeld(path(kListFileExtension)) || IsUnreadFileHeld(path(kListBackupExtension)) ||
           IsUnreadFileHeld(path(kListJournalExtension));
}

BOOL CListJournal::fold(std::mutex& lock, const std::vector<CRefPtr>& list) {
    if (heldUnread()) return TRUE;
    DownloadSet downloads;
    {
        std::lock_guard<std::mutex> hold(lock);
        downloads = list;
    }
    forgetDiskRecords();
    std::vector<DWORD> kinds;
    kinds.reserve(downloads.size());
    for (const CRefPtr& download : downloads) kinds.push_back(writingFromHere(EntryOf(download)));
    ListFileWrite write;
    write.supersedes = m_journalOnDisk ? &*m_journalOnDisk : nullptr;
    write.keepBody = m_listBody && listFileAsWritten() ? &*m_listBody : nullptr;
    if (!SaveDownloadList(downloads, m_name, write)) {
        foldFailed(downloads);
        return FALSE;
    }
    // A list file that holds these downloads already and a journal with nothing after its header: nothing to write.
    const bool journalEmpty = m_haveJournal && m_journalBytes == kJournalHeaderBytes && !m_unflushed.Any();
    // The list holds everything now: the old journal names the file that became the ".bak" (which the new list's
    // header says), and is ignored.
    dropJournal();
    if (!write.unchanged) {
        m_base = write.stamp;
        m_listBody = write.body;
        noteListFile();
    }
    for (size_t i = 0; i < downloads.size(); ++i)
        if (diskRecordOf(EntryOf(downloads[i])) == kinds[i]) storeOnDisk(EntryOf(downloads[i]), kinds[i]);
    std::erase_if(downloads, [](const CRefPtr& d) { return !EntryOf(d)->GetJob(); });
    std::vector<DWORD> slots(downloads.size());
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<DWORD>(i);
    restart(downloads, slots, static_cast<DWORD>(slots.size()));
    if (write.unchanged && journalEmpty && journalAsWritten()) {
        m_haveJournal = true;
        return TRUE;
    }
    if (!writeJournalHeader()) return TRUE;  // the list is whole; the next save writes it again
    m_haveJournal = true;
    return TRUE;
}

// The disk still holds the old list file and its journal, whose batches still want their flush. The changes this
// save took are in neither: the next save writes the whole list again, and no download's record is known on disk.
void CListJournal::foldFailed(const DownloadSet& downloads) {
    for (const CRefPtr& download : downloads) {
        DWORD writing = kDiskRecordWriting;
        EntryOf(download)->m_dwDiskRecord.compare_exchange_strong(writing, kDiskRecordUnknown);
    }
    m_awaitingFlush.clear();
    if (m_unflushed.Any()) flushJournal();
    NoteAll();
}

bool CListJournal::writeJournalHeader() {
    const CString journal = path(kListJournalExtension);
    CSafeFileWriter writer;
    if (!OpenDataFileWriter(writer, journal, FILE_ATTRIBUTE_HIDDEN)) return false;
    std::vector<BYTE> header(kJournalMagic, kJournalMagic + sizeof kJournalMagic);
    put64(header, m_base.bytes);
    put64(header, m_base.hash);
    DWORD written = 0;
    if (!WriteFile(writer.GetHandle(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr) ||
        written != header.size() || !writer.Commit()) {
        AppLog().Log(LOG_ERROR, u"Fail to write %s (%u)", journal, GetLastError());
        return false;
    }
    m_journalOnDisk = m_base;
    m_journalBytes = header.size();
    m_journalLook.Take(journal);
    return true;
}

void CListJournal::noteListFile() {
    m_listFileKnown = ReadDataFileFacts(path(kListFileExtension), m_listFile);
}

bool CListJournal::listFileAsWritten() {
    return m_listFileKnown && IsDataFileAsFacts(path(kListFileExtension), m_listFile);
}

bool CListJournal::journalAsWritten() { return m_journalLook.Holds(path(kListJournalExtension), m_journalBytes); }

// Whether the list file and its journal are as this program left them. One deleted, replaced or changed under it
// would leave the next batches continuing a list that is not there: the whole list is written again instead.
bool CListJournal::filesAsWritten() {
    const CString list = path(kListFileExtension);
    const bool listSame = m_listFileKnown && IsDataFileAsFacts(list, m_listFile);
    const CString journal = path(kListJournalExtension);
    const bool journalSame = listSame && m_journalLook.Holds(journal, m_journalBytes);
    if (journalSame) return true;
    AppLog().Log(LOG_ERROR, u"Downloads list: %s went or changed under Vexo; the whole list is written again",
                 listSame ? journal : list);
    return false;
}

void CListJournal::forgetDiskRecords() {
    for (const auto& [key, known] : m_known) EntryOf(known.keep)->m_dwDiskRecord.store(kDiskRecordUnknown);
}

bool CListJournal::ListsForStart(CDownloadEntry* download) {
    {
        // A change noted and taken by the save under way is not on disk yet; one no one named is written with the
        // whole list, and until then no record on disk is known current.
        std::lock_guard<std::mutex> hold(m_noteLock);
        if (m_allNoted || m_writingAll || m_writing.count(download)) return false;
    }
    const DWORD onDisk = download->m_dwDiskRecord.load();
    if (onDisk == kDiskRecordIncomplete) return true;
    // A reset (a restart from the first byte) takes the sections, and deletes the file whose bytes they claim.
    CDownloadHandle* handle = download->GetHandle();
    return onDisk == kDiskRecordIncompleteSections && handle && handle->GetJob() && handle->GetSectionCount() > 0;
}

void CListJournal::restartFrom(const DownloadSet& downloads) {
    std::vector<DWORD> slots(downloads.size());
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<DWORD>(i);
    restart(downloads, slots, static_cast<DWORD>(slots.size()));
}

void CListJournal::restart(const DownloadSet& downloads, const std::vector<DWORD>& slots, DWORD nextSlot) {
    m_known.clear();
    m_order.clear();
    m_order.reserve(downloads.size());
    for (size_t i = 0; i < downloads.size(); ++i) {
        m_known[downloads[i].Get()] = Known{downloads[i], slots[i]};
        m_order.push_back(downloads[i].Get());
    }
    m_nextSlot = nextSlot;
}

// Loading ---------------------------------------------------------------------------------------------------------

int CListJournal::Load(DownloadSet& list, CGroupStore& groups) {
    m_journalOnDisk.reset();
    m_listBody.reset();
    m_listFileKnown = false;
    const CString sav = path(kListFileExtension);
    // A folder under a list file's name holds no list and would fail every save: it goes aside, and is told.
    const bool folderAside = SetFolderInFilesPlaceAside(sav);
    SetFolderInFilesPlaceAside(path(kListBackupExtension));
    SetFolderInFilesPlaceAside(path(kListJournalExtension));
    const bool savBefore = isFile(sav);
    DownloadSet loaded;
    ReleaseUnreadFile(path(kListJournalExtension));
    const int result = LoadDownloadList(loaded, m_name, FALSE, kListFileSav, FALSE, groups);
    dropJournal();
    if (IsUnreadFileHeld(sav)) {
        // Its journal continues what could not be read: it stays as it is with it, and the backup is listed.
        HoldUnreadFile(path(kListJournalExtension));
        restartFrom(loaded);
        list.insert(list.end(), loaded.begin(), loaded.end());
        return result;
    }
    // The file actually read: the ".sav" unless it was missing or moved aside as damaged.
    const bool fromSav = savBefore && isFile(sav);
    const CString loadedFrom = fromSav ? sav : path(kListBackupExtension);
    // A damaged ".sav" set aside, and no backup to read instead: what was read is the start of that file.
    const bool savStart = savBefore && !fromSav && result != kListLoaded;
    const JournalFound found = readJournal(loadedFrom, fromSav, result == kListLoaded, savStart, loaded, groups);
    if (found == JournalFound::Continues) {
        // Read whole with the journal that continues it, the downloads are on disk as they are now. Otherwise
        // (a list read in part, no journal, a damaged one) the first save writes the whole list.
        for (const CRefPtr& download : loaded) EntryOf(download)->m_dwDiskRecord.store(diskRecordOf(EntryOf(download)));
    } else if (found == JournalFound::None || found == JournalFound::Superseded || found == JournalFound::Foreign ||
               found == JournalFound::Unrelated || found == JournalFound::OverBackup ||
               found == JournalFound::Unreadable) {
        restartFrom(loaded);
    }
    const CString journal = path(kListJournalExtension);
    std::mutex lock;
    if (found == JournalFound::Unreadable) {
        // The list file is listed; the journal's changes stay in it, and neither is written until both are read.
        NoteUnreadableFile(journal);
        HoldUnreadFile(sav);
        HoldUnreadFile(path(kListBackupExtension));
    } else if (found == JournalFound::Foreign || found == JournalFound::Unrelated) {
        // Nothing of it could be read, or it belongs to another list: it goes aside whole, and the list file stands
        // alone. A list file the journal does not belong to may be what came from elsewhere: it is kept and named.
        if (found == JournalFound::Unrelated) {
            NoteDamagedFile(sav);
            CopyDamagedFileAside(sav);
        }
        if (SetDamagedFileAside(journal)) m_journalOnDisk.reset();
    } else if (found == JournalFound::OverBackup) {
        KeepDamagedFile(sav, [&] { return fold(lock, loaded); });
    } else if (found == JournalFound::Recovered) {
        // What the damage spared is written at once, so that no later start meets the damage again.
        KeepDamagedFile(journal, [&] { return fold(lock, loaded); });
    } else if (found == JournalFound::Unmatched || found == JournalFound::UnmatchedHeader) {
        // The list file went or changed under its journal (a ".sav" found damaged was set aside and told by its
        // loader), or the journal's own header is damaged. Both files are kept as they were; the one that is not
        // what the journal expects is told.
        const bool savSetAside = savBefore && !fromSav;
        if (fromSav) CopyDamagedFileAside(sav);
        if (found == JournalFound::UnmatchedHeader) {
            KeepDamagedFile(journal, [&] { return fold(lock, loaded); });
        } else {
            if (!savSetAside && !folderAside) NoteDamagedFile(sav);
            CopyDamagedFileAside(journal);
            fold(lock, loaded);
        }
    }
    list.insert(list.end(), loaded.begin(), loaded.end());
    return result;
}

CListJournal::JournalFound CListJournal::readJournal(LPCTSTR loadedFrom, bool fromSav, bool listWhole, bool savStart,
                                                     DownloadSet& list, CGroupStore& groups) {
    const CString journalPath = path(kListJournalExtension);
    ListFileStamp stamp;
    uint64_t body = 0;
    const bool stamped = stampListFile(loadedFrom, stamp, &body);
    if (stamped && fromSav && listWhole) {
        m_base = stamp;
        m_listBody = body;
        noteListFile();
    }
    if (!fileExists(journalPath)) return JournalFound::None;
    std::vector<BYTE> journal;
    // A read that fails once (a card's contact, a busy device) says nothing of what the file holds.
    if (!readWholeFile(journalPath, journal) && !readWholeFile(journalPath, journal)) {
        const DWORD error = GetLastError();
        AppLog().Log(LOG_ERROR, u"Downloads list: %s could not be read (%u)", journalPath, error);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? JournalFound::None
                                                                               : JournalFound::Unreadable;
    }
    if (headerIntact(journal)) m_journalOnDisk = namedList(journal);
    if (stamped && listWhole && headerNames(journal, stamp)) return readContinuing(journal, stamp, list, groups);
    // A kill between a rewrite of the list and the new journal's header leaves the old journal naming the list that
    // became the ".bak": all it says is in the new list, whose header names that list as the one it supersedes.
    ListFileStamp supersedes;
    if (fromSav && listWhole && headerIntact(journal) && ReadListSupersedes(loadedFrom, supersedes) &&
        namedList(journal) == supersedes)
        return JournalFound::Superseded;
    // The journal continues the ".bak", and the list file is not proven newer: it is damaged or came from
    // elsewhere. The backup and the journal hold the list.
    ListFileStamp backup;
    DownloadSet fromBackup;
    if (fromSav && headerIntact(journal) && stampListFile(path(kListBackupExtension), backup, nullptr) &&
        headerNames(journal, backup) &&
        LoadDownloadList(fromBackup, m_name, FALSE, kListFileBak, TRUE, groups) == kListLoaded) {
        AppLog().Log(LOG_ERROR, u"Downloads list: %s is not the list its journal continues; the backup and the "
                     u"journal are read", loadedFrom);
        SlottedList slotted = slottedFrom(fromBackup);
        applyBatches(journal, backup.bytes, slotted, groups);
        list = inOrder(slotted, nullptr);
        return JournalFound::OverBackup;
    }
    if (journal.size() < kJournalHeaderBytes) {
        AppLog().Log(LOG_ERROR, u"Downloads list: %s is no journal of the list", journalPath);
        return JournalFound::Foreign;
    }
    const bool intact = headerIntact(journal);
    const ListFileStamp named = namedList(journal);
    // The list's hash there and its length not, or a hash a bit or two off the list's (a changed list gives
    // another hash altogether): the header is what changed.
    const bool headerDamaged =
        !intact || (stamped && (named.hash == stamp.hash || std::popcount(named.hash ^ stamp.hash) <= 2));
    const JournalFound unmatched = headerDamaged ? JournalFound::UnmatchedHeader : JournalFound::Unmatched;
    // One field of the header off, a byte of the list, or the list cut short: the journal's slots still name the
    // list's downloads as long as the downloads its batches write there agree.
    const bool slotsKept = stamped && listWhole && (named.bytes == stamp.bytes || named.hash == stamp.hash);
    if (slotsKept || savStart) {
        SlottedList slotted = slottedFrom(list);
        applyBatches(journal, slotsKept ? stamp.bytes : listBytesNamed(journal), slotted, groups);
        if (!slotted.idsDisagree) {
            AppLog().Log(LOG_ERROR, u"Downloads list: %s and the list file it continues differ; its changes are "
                         u"taken", journalPath);
            list = inOrder(slotted, nullptr);
            return unmatched;
        }
    }
    SlottedList fromJournal;
    applyBatches(journal, listBytesNamed(journal), fromJournal, groups);
    // A list file read whole that shares no download with the journal's is no list the journal continued.
    const bool mayBeOther = fromSav && listWhole && !savStart;
    if (mergeByIds(list, fromJournal, mayBeOther)) {
        if (intact)
            AppLog().Log(LOG_ERROR, u"Downloads list: %s continues a list file that is not there; its changes are "
                         u"taken by download", journalPath);
        else
            AppLog().Log(LOG_ERROR, u"Downloads list: the header of %s is damaged; its changes are taken by download",
                         journalPath);
        return unmatched;
    }
    AppLog().Log(LOG_ERROR, u"Downloads list: %s and the list file hold different downloads; both are kept aside "
                 u"and the list file is read alone", journalPath);
    return fromSav ? JournalFound::Unrelated : JournalFound::Foreign;
}

CListJournal::JournalFound CListJournal::readContinuing(const std::vector<BYTE>& journal, const ListFileStamp& stamp,
                                                        DownloadSet& list, CGroupStore& groups) {
    SlottedList slotted = slottedFrom(list);
    const AppliedBatches applied = applyBatches(journal, stamp.bytes, slotted, groups);
    std::vector<DWORD> slots;
    list = inOrder(slotted, &slots);
    restart(list, slots, slotted.nextSlot);
    if (applied.damaged) return JournalFound::Recovered;
    m_journalBytes = applied.used;
    m_journalLook.Take(path(kListJournalExtension));
    m_base = stamp;
    noteListFile();
    m_haveJournal = true;
    return JournalFound::Continues;
}
