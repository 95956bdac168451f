// The database calls over the volume store: the process's table of mounted volumes, database and stream handles,
// seeking in sort order and the packed property reads.
#include "plat/PimDatabase.h"

#include "PimNotifier.h"

#include "plat/CaseFold.h"
#include "plat/DevicePath.h"
#include "plat/Errors.h"
#include "plat/Files.h"
#include "plat/Format.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace plat::pim {
namespace {

// Marks a CEGUID that this layer handed out, so that a zeroed or stray one is never taken for a volume.
constexpr DWORD kGuidMark = 0x50494D56;  // "PIMV"

// One entry per mounted file. mounts counts the mounts not yet undone; the entry leaves the table
// when it reaches 0, while store lives on for as long as a database object shares it.
struct MountedVolume {
    DWORD id = 0;
    unsigned mounts = 0;
    std::shared_ptr<PimStore> store;
};

// Keyed by host file, so mounting the same file again finds its entry. Ids come from nextId and
// are not reused after an unmount, so a CEGUID kept from an earlier mount does not match the same
// file mounted later.
struct VolumeTable {
    std::mutex lock;  // guards byFile and nextId
    std::map<std::filesystem::path, MountedVolume> byFile;
    DWORD nextId = 1;
};
VolumeTable& volumes() {
    static VolumeTable* table = new VolumeTable;  // kept to the end: handles may outlive static destructors
    return *table;
}

// Data1 carries the table id and Data2 the mark: the first volume mounted gets {1, kGuidMark, 0,
// 0}. mountedStore and CeUnmountDBVol compare both fields, so a change to this layout has to reach
// them too.
CEGUID guidFor(DWORD id) { return CEGUID{id, kGuidMark, 0, 0}; }

// What a database handle stands for: a cursor over one database in one sort order. The seeks move
// the cursor, and the property and stream calls read whichever record it names. Each open makes
// its own object, so two opens of one database move independently.
class DatabaseObject : public KernelObject {
public:
    DatabaseObject(std::shared_ptr<PimStore> store, CEOID database, CEPROPID sortProp, bool descending)
        : m_store(std::move(store)), m_database(database), m_sortProp(sortProp), m_descending(descending) {}
    // Covers an object that is dropped without its last handle being closed, such as one that
    // never got a handle.
    ~DatabaseObject() override { endNotifications(); }

    // Ends the notifications at the close itself, since a call still running on another thread may
    // hold the object and delay its destructor.
    void onHandleClosed(bool lastHandle) override {
        if (lastHandle) endNotifications();
    }

    void startNotifications(NotifyTarget target) {
        m_notifyId = addNotifyTarget(target);
    }

    PimStore& store() { return *m_store; }
    CEOID database() const { return m_database; }

    // Positions on the index-th record in sort order. The order is read in one pass and kept while the volume
    // is unchanged, so a walk through the records costs one query a step, not a scan from the start each.
    DWORD seekIndex(int64_t index, CEOID& oid) {
        // A step back past the first record ends here, before the order is read and before the
        // cast to unsigned below.
        if (index < 0) return ERROR_NO_MORE_ITEMS;
        std::lock_guard<std::mutex> g(m_lock);
        DWORD error = refreshOrder();
        if (error != ERROR_SUCCESS) return error;
        const uint64_t count = m_order.size();
        if (static_cast<uint64_t>(index) >= count) return ERROR_NO_MORE_ITEMS;
        // m_order is ascending, so a descending database counts from its end: with 5 records,
        // index 0 takes element 4 and index 4 takes element 0. The whole order is mirrored, so
        // records without the sort property come last and ties run from the highest object id
        // down.
        oid = m_order[m_descending ? count - 1 - static_cast<uint64_t>(index) : static_cast<uint64_t>(index)];
        // Reached only on success, so a failed seek leaves the cursor on the record it had.
        m_current = oid;
        m_currentIndex = index;
        return ERROR_SUCCESS;
    }

    // Positions by id without working out the place in the sort order. The index becomes -1, and
    // CEDB_SEEK_CURRENT then fails until a seek by index sets it again.
    DWORD seekOid(CEOID oid) {
        Record record;
        DWORD error = m_store->readRecord(oid, record);
        if (error != ERROR_SUCCESS) return error;
        // Ids are unique across the volume, so the read also finds records of its other databases;
        // those count as not found here.
        if (record.database != m_database) return ERROR_NOT_FOUND;
        std::lock_guard<std::mutex> g(m_lock);
        m_current = oid;
        m_currentIndex = -1;
        return ERROR_SUCCESS;
    }

    // Hands out id and index under one lock, so the pair belongs to the same seek. An id of 0
    // means that no seek has succeeded yet.
    CEOID current(int64_t& index) {
        std::lock_guard<std::mutex> g(m_lock);
        index = m_currentIndex;
        return m_current;
    }

    DWORD count(uint64_t& out) { return m_store->countRecords(m_database, out); }

private:
    // Under m_lock: reads the order again when the volume changed since it was read.
    DWORD refreshOrder() {
        // The change number covers the whole volume, so a change in another of its databases also
        // causes a new read.
        int64_t seq = 0;
        DWORD error = m_store->lastChange(seq);
        if (error != ERROR_SUCCESS) return error;
        // m_orderRead is needed beside the number: before the first read m_orderSeq is 0, and a
        // volume whose last change is also 0 would pass for one already read.
        if (m_orderRead && seq == m_orderSeq) return ERROR_SUCCESS;
        // Keeps the number that recordOrder returns, not seq. If seq is 7 and another process logs
        // change 8 before this read, the order comes back with 8, and the next call finds 8 equal
        // to 8 and does not read again.
        error = m_store->recordOrder(m_database, m_sortProp, m_order, m_orderSeq);
        // A failed read marks the order as unread, so the next seek tries again instead of using
        // what m_order holds.
        m_orderRead = error == ERROR_SUCCESS;
        return error;
    }

    void endNotifications() {
        // The exchange clears the id before the removal, so the destructor running after
        // onHandleClosed does not remove the target twice.
        if (m_notifyId) removeNotifyTarget(std::exchange(m_notifyId, 0));
    }

    const std::shared_ptr<PimStore> m_store;
    const CEOID m_database;
    const CEPROPID m_sortProp;  // 0: object-id order
    const bool m_descending;
    uint64_t m_notifyId = 0;  // set once before the handle is handed out; ended with the last handle
    std::mutex m_lock;        // guards the fields below
    CEOID m_current = 0;
    int64_t m_currentIndex = -1;  // -1 after a seek by object id
    std::vector<CEOID> m_order;   // the records in ascending sort order, as of the change m_orderSeq
    int64_t m_orderSeq = 0;
    bool m_orderRead = false;
};

// Holds its own copy of the bytes, so later changes to the record, or closing the database handle,
// do not affect an open stream.
class StreamObject : public KernelObject {
public:
    explicit StreamObject(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}

    DWORD read(LPBYTE buffer, DWORD wanted) {
        std::lock_guard<std::mutex> g(m_lock);
        // The position may lie beyond the end after a seek. Without this test the subtraction
        // below would wrap to a huge count.
        if (m_position >= m_bytes.size()) return 0;
        // The minimum is taken in 64 bits and never exceeds wanted, so the cast loses nothing.
        // With 10 bytes, position 8 and 4 wanted, n is 2.
        DWORD n = static_cast<DWORD>(std::min<uint64_t>(wanted, m_bytes.size() - m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }

    // Moves from the chosen base; CeStreamSeek has already limited origin to the three known
    // values. In a stream of 100 bytes, -10 from the end gives 90, while -120 returns false and
    // leaves the position alone. A position past the end is accepted, and reads there give 0
    // bytes.
    bool seek(int64_t move, DWORD origin, uint64_t& position) {
        std::lock_guard<std::mutex> g(m_lock);
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_position)
                                                   : static_cast<int64_t>(m_bytes.size());
        if (base + move < 0) return false;
        m_position = static_cast<uint64_t>(base + move);
        position = m_position;
        return true;
    }

private:
    const std::vector<BYTE> m_bytes;
    std::mutex m_lock;  // guards m_position
    uint64_t m_position = 0;
};

// The bytes a property needs after the CEPROPVAL array, 8-aligned.
size_t extraBytes(CEPROPID id, const PropValue& value) {
    size_t size = 0;
    // Only texts and blobs take room here. A stream reports just its length and numbers fit in the
    // CEPROPVAL. A stored value of the wrong kind counts as 0, matching fillValue, which then
    // copies nothing.
    if (propType(id) == kTypeString) {
        if (auto text = std::get_if<wstring>(&value)) size = (text->size() + 1) * sizeof(WCHAR);
    } else if (propType(id) == kTypeBlob) {
        if (auto bytes = std::get_if<std::vector<BYTE>>(&value)) size = bytes->size();
    }
    // Rounds up to a multiple of 8 to keep the next item aligned. A text of 4 characters needs 10
    // bytes with its terminator and takes 16.
    return (size + 7) & ~size_t(7);
}

// Fills one CEPROPVAL; texts and blobs are copied to extra. False when the stored value does not fit the type.
bool fillValue(CEPROPVAL& out, const PropValue& value, BYTE*& extra) {
    // Null when the stored value is a text or bytes; the numeric cases below then refuse it.
    const int64_t* number = std::get_if<int64_t>(&value);
    switch (propType(out.propid)) {
    case kTypeI2:
    case kTypeUI2:
        if (!number) return false;
        // Signed values go through the unsigned member too, as both share the same bits: -1 is
        // stored as 0xFFFF and reads back as -1 through iVal.
        out.val.uiVal = static_cast<WORD>(*number);
        return true;
    case kTypeI4:
    case kTypeUI4:
    case kTypeRecordId:
        if (!number) return false;
        out.val.ulVal = static_cast<DWORD>(*number);
        return true;
    case kTypeBool:
        if (!number) return false;
        out.val.boolVal = *number ? TRUE : FALSE;
        return true;
    case kTypeFileTime:
        if (!number) return false;
        // Low half first: 0x0CB34557A3DD4000 gives 0xA3DD4000 and 0x0CB34557.
        out.val.filetime = FILETIME{static_cast<DWORD>(*number), static_cast<DWORD>(static_cast<uint64_t>(*number) >> 32)};
        return true;
    case kTypeR8:
        if (!number) return false;
        out.val.dblVal = static_cast<double>(*number);
        return true;
    case kTypeString: {
        auto text = std::get_if<wstring>(&value);
        if (!text) return false;
        auto chars = reinterpret_cast<WCHAR*>(extra);
        std::memcpy(chars, text->data(), text->size() * sizeof(WCHAR));
        chars[text->size()] = 0;
        out.val.lpwstr = chars;
        // Advances by the same function that sized the block, so the copies cannot run past the
        // space counted for them.
        extra += extraBytes(out.propid, value);
        return true;
    }
    case kTypeBlob: {
        auto bytes = std::get_if<std::vector<BYTE>>(&value);
        if (!bytes) return false;
        if (!bytes->empty()) std::memcpy(extra, bytes->data(), bytes->size());
        // For an empty blob lpb is still set but has no bytes of its own; dwCount tells whether
        // there is anything to read.
        out.val.blob = CEBLOB{static_cast<DWORD>(bytes->size()), extra};
        extra += extraBytes(out.propid, value);
        return true;
    }
    case kTypeStream: {
        auto bytes = std::get_if<std::vector<BYTE>>(&value);
        if (!bytes) return false;
        out.val.ulVal = static_cast<DWORD>(bytes->size());
        return true;
    }
    default:
        return false;
    }
}

template <class T>
T fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

std::shared_ptr<DatabaseObject> databaseFor(HANDLE handle) { return lookupHandleAs<DatabaseObject>(handle); }

}  // namespace

// The resulting path is also the key of the volume table, so names that map to equal paths share
// one mount.
DWORD volumeFile(LPCWSTR volumeName, std::filesystem::path& file) {
    if (!volumeName || !*volumeName) return ERROR_INVALID_PARAMETER;
    return mapPath(view(volumeName), file);
}

// Searches by id, since the table is keyed by file. The caller gets a shared pointer, so the store
// stays usable after the lock is released and even after an unmount.
std::shared_ptr<PimStore> mountedStore(const CEGUID& guid) {
    if (guid.Data2 != kGuidMark) return nullptr;
    auto& table = volumes();
    std::lock_guard<std::mutex> g(table.lock);
    for (auto& [file, volume] : table.byFile)
        if (volume.id == guid.Data1) return volume.store;
    return nullptr;
}

}  // namespace plat::pim

using namespace plat;
using namespace plat::pim;

// The options are not read. The table lock is held from the lookup to the insertion, so two
// threads mounting the same file cannot both open it and add it.
BOOL CeMountDBVolEx(PCEGUID guid, LPCWSTR volumeName, CEVOLUMEOPTIONS* options, DWORD flags) {
    if (!guid || (flags != OPEN_EXISTING && flags != OPEN_ALWAYS && flags != CREATE_NEW))
        return fail(ERROR_INVALID_PARAMETER, FALSE);
    std::filesystem::path file;
    DWORD error = volumeFile(volumeName, file);
    if (error != ERROR_SUCCESS) return fail(error, FALSE);

    auto& table = volumes();
    std::lock_guard<std::mutex> g(table.lock);
    auto found = table.byFile.find(file);
    if (found != table.byFile.end()) {
        if (flags == CREATE_NEW) return fail(ERROR_ALREADY_EXISTS, FALSE);
        ++found->second.mounts;
        *guid = guidFor(found->second.id);
        return TRUE;
    }
    std::error_code ec;
    // PimStore::open with create also accepts an existing file, so CREATE_NEW has to rule that out
    // first. The error_code overload keeps a failing check from throwing.
    if (flags == CREATE_NEW && std::filesystem::exists(file, ec)) return fail(ERROR_ALREADY_EXISTS, FALSE);
    auto store = PimStore::open(file, flags != OPEN_EXISTING, error);
    if (!store) return fail(error, FALSE);
    // The id is taken only after the store has opened, so a failed mount uses none up.
    MountedVolume volume{table.nextId++, 1, std::move(store)};
    *guid = guidFor(volume.id);
    table.byFile.emplace(file, std::move(volume));
    return TRUE;
}

BOOL CeUnmountDBVol(PCEGUID guid) {
    if (!guid) return fail(ERROR_INVALID_PARAMETER, FALSE);
    auto& table = volumes();
    std::lock_guard<std::mutex> g(table.lock);
    for (auto it = table.byFile.begin(); it != table.byFile.end(); ++it) {
        // A foreign or outdated CEGUID matches no entry, and the loop runs out into
        // ERROR_INVALID_PARAMETER.
        if (guid->Data2 != kGuidMark || it->second.id != guid->Data1) continue;
        // Open database handles keep their store; the volume only leaves the table.
        if (--it->second.mounts == 0) table.byFile.erase(it);
        return TRUE;
    }
    return fail(ERROR_INVALID_PARAMETER, FALSE);
}

// session and flags are not used. The arguments and the volume are checked before the database is
// looked up, and *oid is written only once nothing more can fail before the handle is made.
HANDLE CeOpenDatabaseInSession(HANDLE session, PCEGUID guid, PCEOID oid, LPCWSTR name, SORTORDERSPECEX* sort,
                               DWORD flags, CENOTIFYREQUEST* notify) {
    if (!guid || (sort && (sort->wVersion != SORTORDERSPECEX_VERSION || sort->wNumProps > CEDB_MAXSORTPROP)))
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    if (notify && (notify->dwSize != sizeof(CENOTIFYREQUEST) || !notify->hwnd))
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    auto store = mountedStore(*guid);
    if (!store) return fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);

    // A nonzero object id wins over the name, which is looked at only when oid is null or holds 0.
    CEOID database = oid ? *oid : 0;
    DWORD error = ERROR_SUCCESS;
    if (database == 0) {
        if (!name || !*name) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
        error = store->findDatabase(view(name), database);
    }
    if (error != ERROR_SUCCESS) return fail(error, INVALID_HANDLE_VALUE);

    CEPROPID sortProp = 0;
    bool descending = false;
    // Only the first key takes effect; further ones are ignored, and a sort order with no keys
    // means object-id order.
    if (sort && sort->wNumProps > 0) {
        sortProp = sort->rgPropID[0];
        descending = (sort->rgdwFlags[0] & CEDB_SORT_DESCENDING) != 0;
    }
    auto object = std::make_shared<DatabaseObject>(store, database, sortProp, descending);
    if (notify) {
        NotifyTarget target{store->file(), *guid, database, notify->hwnd, notify->dwParam, 0};
        // The last change is read before the target is registered, so a change logged between the
        // two steps is newer than seenUpTo and not mistaken for one already seen.
        error = store->lastChange(target.seenUpTo);
        if (error != ERROR_SUCCESS) return fail(error, INVALID_HANDLE_VALUE);
        object->startNotifications(target);
    }
    if (oid) *oid = database;
    return insertHandle(std::move(object));
}

CEOID CeSeekDatabaseEx(HANDLE handle, DWORD seekType, DWORD value, WORD valueCount, LPDWORD index) {
    auto database = databaseFor(handle);
    if (!database) return 0;
    CEOID oid = 0;
    DWORD error = ERROR_SUCCESS;
    int64_t position = 0;
    switch (seekType) {
    case CEDB_SEEK_CEOID:
        error = database->seekOid(value);
        oid = value;
        break;
    case CEDB_SEEK_BEGINNING:
        // A walk from the first record reads the volume as its file is now.
        database->store().forgetCachedPages();
        position = value;
        error = database->seekIndex(position, oid);
        break;
    case CEDB_SEEK_CURRENT: {
        int64_t at = 0;
        // Fails both before the first seek and after a seek by id, where there is no index to step
        // from.
        if (!database->current(at) || at < 0) return fail(ERROR_NO_DATA, CEOID{0});
        // The step is signed: 0xFFFFFFFF means -1, so from index 3 it leads to 2. From index 0 it
        // gives -1, which seekIndex answers with ERROR_NO_MORE_ITEMS.
        position = at + static_cast<LONG>(value);
        error = database->seekIndex(position, oid);
        break;
    }
    case CEDB_SEEK_END: {
        uint64_t count = 0;
        error = database->count(count);
        // With 10 records, value 0 gives index 9 and value 2 gives 7. An empty database gives -1,
        // which seekIndex rejects.
        position = static_cast<int64_t>(count) - 1 - static_cast<int64_t>(value);
        if (error == ERROR_SUCCESS) error = database->seekIndex(position, oid);
        break;
    }
    default:
        return fail(ERROR_INVALID_PARAMETER, CEOID{0});
    }
    if (error != ERROR_SUCCESS) return fail(error, CEOID{0});
    // A seek by id does not know the index, so the caller's variable stays as it was.
    if (index && seekType != CEDB_SEEK_CEOID) *index = static_cast<DWORD>(position);
    return oid;
}

// Works in two passes over the wanted ids: the first adds up the size of the block, the second
// fills it. The record is read afresh on each call, so one deleted since the seek is noticed here.
// heap is not used.
CEOID CeReadRecordPropsEx(HANDLE handle, DWORD flags, LPWORD propCount, CEPROPID* propIds, LPBYTE* buffer,
                          LPDWORD bufferSize, HANDLE heap) {
    auto database = databaseFor(handle);
    if (!database) return 0;
    if (!propCount || !buffer || !bufferSize || (propIds && *propCount == 0))
        return fail(ERROR_INVALID_PARAMETER, CEOID{0});
    int64_t index = 0;
    CEOID oid = database->current(index);
    if (!oid) return fail(ERROR_NO_DATA, CEOID{0});
    Record record;
    DWORD error = database->store().readRecord(oid, record);
    if (error != ERROR_SUCCESS) return fail(error, CEOID{0});

    std::vector<CEPROPID> wanted;
    // The caller's ids keep their order, and a repeated id gets its own entry and its own copy of
    // the data. Without a list, the record's properties come in ascending id order.
    if (propIds) wanted.assign(propIds, propIds + *propCount);
    else
        for (auto& [id, value] : record.props) wanted.push_back(id);
    // The count goes back through a WORD, so a longer list could not be reported.
    if (wanted.size() > 0xFFFF) return fail(ERROR_INVALID_PARAMETER, CEOID{0});

    size_t arrayBytes = (wanted.size() * sizeof(CEPROPVAL) + 7) & ~size_t(7);
    size_t needed = arrayBytes;
    for (CEPROPID id : wanted) {
        auto found = record.props.find(id);
        if (found != record.props.end()) needed += extraBytes(id, found->second);
    }
    if (needed > 0xFFFFFFFFu) return fail(ERROR_NOT_ENOUGH_MEMORY, CEOID{0});
    if (!*buffer || *bufferSize < needed) {
        // The size needed is reported even on failure, so the caller can allocate that much and
        // call again.
        if (!(flags & CEDB_ALLOWREALLOC)) {
            *bufferSize = static_cast<DWORD>(needed);
            return fail(ERROR_INSUFFICIENT_BUFFER, CEOID{0});
        }
        // LMEM_MOVEABLE lets the block move while growing, so pointers into the old one, including
        // those from an earlier read, are no longer valid. A record without properties needs 0
        // bytes and still gets a block of 1. If this fails, *buffer is unchanged.
        HLOCAL grown = *buffer ? LocalReAlloc(*buffer, needed ? needed : 1, LMEM_MOVEABLE) : LocalAlloc(LMEM_FIXED, needed ? needed : 1);
        if (!grown) return fail(ERROR_NOT_ENOUGH_MEMORY, CEOID{0});
        *buffer = static_cast<LPBYTE>(grown);
        *bufferSize = static_cast<DWORD>(needed);
    }
    // Clears leftovers from an earlier read, so the flags of found properties and the values of
    // missing ones are 0.
    std::memset(*buffer, 0, needed);
    auto values = reinterpret_cast<CEPROPVAL*>(*buffer);
    BYTE* extra = *buffer + arrayBytes;
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Must come before fillValue, which picks the member to fill from this propid.
        values[i].propid = wanted[i];
        auto found = record.props.find(wanted[i]);
        // A stored value that does not fit the type in its id is reported just like a missing
        // property.
        if (found == record.props.end() || !fillValue(values[i], found->second, extra)) values[i].wFlags = CEDB_PROPNOTFOUND;
    }
    *propCount = static_cast<WORD>(wanted.size());
    return oid;
}

HANDLE CeOpenStream(HANDLE handle, CEPROPID propId, DWORD access) {
    auto database = databaseFor(handle);
    if (!database) return INVALID_HANDLE_VALUE;
    if (propType(propId) != kTypeStream) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // The layer's streams are read-only: the store's writers are the object model and pimctl.
    if (access != GENERIC_READ) return fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    int64_t index = 0;
    CEOID oid = database->current(index);
    if (!oid) return fail(ERROR_NO_DATA, INVALID_HANDLE_VALUE);
    Record record;
    DWORD error = database->store().readRecord(oid, record);
    if (error != ERROR_SUCCESS) return fail(error, INVALID_HANDLE_VALUE);
    auto found = record.props.find(propId);
    // Null both when the property is missing and when its value is not bytes. An empty stream is
    // not null: it opens, and its reads give 0 bytes.
    auto bytes = found == record.props.end() ? nullptr : std::get_if<std::vector<BYTE>>(&found->second);
    if (!bytes) return fail(ERROR_NOT_FOUND, INVALID_HANDLE_VALUE);
    return insertHandle(std::make_shared<StreamObject>(*bytes));
}

BOOL CeStreamRead(HANDLE handle, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead) {
    auto stream = lookupHandleAs<StreamObject>(handle);
    if (!stream) return FALSE;
    if (!buffer && bytesToRead) return fail(ERROR_INVALID_PARAMETER, FALSE);
    // The end of the stream is a success with 0 bytes, so a reading loop should stop on the count,
    // not on the result.
    DWORD n = stream->read(buffer, bytesToRead);
    if (bytesRead) *bytesRead = n;
    return TRUE;
}

BOOL CeStreamSeek(HANDLE handle, DWORD move, DWORD origin, LPDWORD newPosition) {
    auto stream = lookupHandleAs<StreamObject>(handle);
    if (!stream) return FALSE;
    if (origin > STREAM_SEEK_END) return fail(ERROR_INVALID_PARAMETER, FALSE);
    // From the start the move is unsigned; from the current point or the end it may go back.
    int64_t step = origin == STREAM_SEEK_SET ? static_cast<int64_t>(move) : static_cast<LONG>(move);
    uint64_t position = 0;
    // On failure neither the position nor *newPosition changes.
    if (!stream->seek(step, origin, position)) return fail(ERROR_NEGATIVE_SEEK, FALSE);
    // Repeated forward moves can pass 32 bits; the reported value then stops at 0xFFFFFFFF while
    // the stream keeps the true position.
    if (newPosition) *newPosition = static_cast<DWORD>(std::min<uint64_t>(position, 0xFFFFFFFFu));
    return TRUE;
}
