// The volume file on SQLite. Every change is one IMMEDIATE transaction in WAL mode, so pimctl and a running
// program write at once without losing a write; every query binds its values, none is built from them.
#include "plat/PimStore.h"

#include "plat/CaseFold.h"
#include "plat/Errors.h"
#include "plat/SqliteFile.h"
#include "plat/SqliteStatement.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace plat::pim {
namespace {

// Stores databases, records and their properties in SQLite tables, together with a numbered log of
// changes. Each data operation runs its body in one transaction and returns a Win32 error code. A
// write first checks that its target exists, then changes the rows and logs the change in the same
// transaction, so the data and the log cannot disagree. Readers compare change numbers to learn
// whether something they hold is out of date. The private helpers open no transaction of their own
// and are called from inside those bodies.
constexpr int kSchemaVersion = 1;
// Watchers further behind than this many changes are told that "something" changed.
constexpr int64_t kKeptChanges = 4096;
constexpr int64_t kLargestOid = 0xFFFFFFFFLL;

bool isTextType(CEPROPID id) { return propType(id) == kTypeString; }

// Values of a property as the store keeps them: numbers as integers, texts as their UTF-16 units, bytes as blobs.
void bindValue(sqlite::Statement& q, int index, const PropValue& value) {
    // Blob sizes are in bytes, so a text of 5 units is bound as 10 bytes, without a terminator.
    if (auto number = std::get_if<int64_t>(&value)) q.bind(index, *number);
    else if (auto text = std::get_if<wstring>(&value)) q.bindBlob(index, text->data(), text->size() * 2);
    else q.bindBlob(index, std::get<std::vector<BYTE>>(value).data(), std::get<std::vector<BYTE>>(value).size());
}

PropValue valueAt(const sqlite::Statement& q, int column, CEPROPID id) {
    // The stored type decides whether the value is a number. A blob does not say whether it is
    // text or bytes, so the property id's type settles that.
    if (q.isInteger(column)) return q.integer(column);
    auto p = static_cast<const BYTE*>(q.blob(column));
    size_t size = q.blobSize(column);
    if (!isTextType(id)) return std::vector<BYTE>(p, p + size);
    // Rounds down to whole units: 7 bytes give 3 units. SQLite returns a null pointer for an empty
    // blob, hence the check before the copy.
    wstring text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), p, text.size() * 2);
    return text;
}

}  // namespace

PimStore::PimStore(std::filesystem::path file) : SharedStore(std::move(file)) {}

std::unique_ptr<PimStore> PimStore::open(const std::filesystem::path& file, bool create, DWORD& error) {
    std::unique_ptr<PimStore> store(new PimStore(file));
    // On failure the half-opened store is destroyed here and the caller gets null with the reason
    // in error; on success error is ERROR_SUCCESS.
    error = store->openConnection(create);
    if (error != ERROR_SUCCESS) return nullptr;
    return store;
}

DWORD PimStore::openConnection(bool create) {
    std::error_code ec;
    // A folder (or anything else) in the volume's place is there and cannot be read: not a volume to make anew.
    const auto type = std::filesystem::status(file(), ec).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
        return ERROR_ACCESS_DENIED;
    // These checks come before createPrivateFile, so an open without create cannot leave a new
    // file behind.
    if (!create && type != std::filesystem::file_type::regular) return ERROR_FILE_NOT_FOUND;
    // An empty file holds no volume yet (a copy over it has just begun): writing a new one into it would put our
    // pages and journal under the copy's bytes.
    if (!create && std::filesystem::file_size(file(), ec) == 0 && !ec) return ERROR_FILE_NOT_FOUND;
    // Appointments and tasks are the user's own: the file is private.
    if (!sqlite::createPrivateFile(file())) return ERROR_CANTOPEN;
    const int rc = openShared(kSchemaVersion, [this] { createSchema(); });
    if (rc != SQLITE_OK) return sqlite::mapError(rc, false);
    // Each commit is moved from the journal into the file at once, so the file alone holds the volume: a copy of it
    // (a backup) is whole, and a volume copied over it is read as it is, not through pages the journal kept of the
    // one before.
    sqlite3_wal_autocheckpoint(m_db, 1);
    return ERROR_SUCCESS;
}

// Can run again on a volume that already has its tables, since each statement skips what exists.
// AUTOINCREMENT keeps change numbers from being reused after old rows are trimmed, so a number a
// watcher remembers stays meaningful. The value column has no declared type, so integers and blobs
// come back as they were bound.
void PimStore::createSchema() {
    exec(R"(
        CREATE TABLE IF NOT EXISTS dbs(
            oid INTEGER PRIMARY KEY,
            name BLOB NOT NULL UNIQUE);
        CREATE TABLE IF NOT EXISTS records(
            oid INTEGER PRIMARY KEY,
            db INTEGER NOT NULL);
        CREATE INDEX IF NOT EXISTS records_by_db ON records(db, oid);
        CREATE TABLE IF NOT EXISTS props(
            record INTEGER NOT NULL,
            prop INTEGER NOT NULL,
            value,
            PRIMARY KEY(record, prop)) WITHOUT ROWID;
        CREATE INDEX IF NOT EXISTS props_by_value ON props(prop, value, record);
        CREATE TABLE IF NOT EXISTS changes(
            seq INTEGER PRIMARY KEY AUTOINCREMENT,
            db INTEGER NOT NULL,
            record INTEGER NOT NULL,
            kind INTEGER NOT NULL);
    )");
    const wstring names[] = {kAppointmentsDatabase, kTasksDatabase};
    // The two databases get the fixed ids 1 and 2. Names are stored folded, and findDatabase folds
    // its argument the same way, so lookups ignore case.
    for (int i = 0; i < 2; ++i) {
        wstring fold = foldCase(names[i]);
        sql("INSERT OR IGNORE INTO dbs(oid, name) VALUES(?, ?)")
            .bind(1, i + 1)
            .bindBlob(2, fold.data(), fold.size() * 2)
            .run();
    }
}

void PimStore::logChange(CEOID database, CEOID oid, ChangeKind kind) {
    sql("INSERT INTO changes(db, record, kind) VALUES(?, ?, ?)")
        .bind(1, database)
        .bind(2, oid)
        .bind(3, static_cast<int64_t>(kind))
        .run();
    // last_insert_rowid() is the number of the row just inserted, so no other insert may come
    // between the two statements. After change 5000 the rows up to 904 go, and the newest 4096
    // stay.
    sql("DELETE FROM changes WHERE seq <= last_insert_rowid() - ?").bind(1, kKeptChanges).run();
    markChanged();
}

// Doubles as the existence check for the calls that take a record id; database is left alone when
// there is no such record.
bool PimStore::recordDatabase(CEOID oid, CEOID& database) {
    auto q = sql("SELECT db FROM records WHERE oid = ?");
    if (!q.bind(1, oid).next()) return false;
    database = static_cast<CEOID>(q.integer(0));
    return true;
}

void PimStore::putProps(CEOID oid, const PropSet& props) {
    // Merges into the record: a property already there is replaced, a new one is added, and those
    // not named in props stay.
    for (const auto& [id, value] : props) {
        if (id == kRecordIdProp) continue;  // always the record's own id
        auto q = sql("INSERT OR REPLACE INTO props(record, prop, value) VALUES(?, ?, ?)");
        q.bind(1, oid).bind(2, id);
        bindValue(q, 3, value);
        q.run();
    }
}

DWORD PimStore::findDatabase(wstring_view name, CEOID& database) {
    wstring fold = foldCase(name);
    return transact(false, [&]() -> DWORD {
        auto q = sql("SELECT oid FROM dbs WHERE name = ?");
        if (!q.bindBlob(1, fold.data(), fold.size() * 2).next()) return ERROR_NOT_FOUND;
        database = static_cast<CEOID>(q.integer(0));
        return ERROR_SUCCESS;
    });
}

// A wantedOid of 0 asks for an id to be chosen. The caller's oid is set only when the record has
// been written.
DWORD PimStore::addRecord(CEOID database, const PropSet& props, CEOID& oid, CEOID wantedOid) {
    return transact(true, [&]() -> DWORD {
        if (!sql("SELECT 1 FROM dbs WHERE oid = ?").bind(1, database).next()) return ERROR_NOT_FOUND;
        int64_t id = wantedOid;
        if (id == 0) {
            // Ids are shared by all databases of the volume, so the maximum is taken over all
            // records. Deleting the record with the highest id makes that id available again: with
            // 1, 2 and 3, deleting 3 means the next record is 3.
            auto q = sql("SELECT COALESCE(MAX(oid), 0) + 1 FROM records");
            q.next();
            id = q.integer(0);
            // Ids are 32-bit: after the largest, the lowest free one is taken.
            if (id > kLargestOid) {
                // Finds the first record whose next id is unused: with 1, 2, 4 and the largest id
                // taken, record 2 gives 3.
                auto gap = sql("SELECT r.oid + 1 FROM records r WHERE NOT EXISTS "
                               "(SELECT 1 FROM records s WHERE s.oid = r.oid + 1) ORDER BY r.oid LIMIT 1");
                // When the ids run without a gap up to the largest, the only candidate lies one
                // past the limit and is refused.
                if (!gap.next() || gap.integer(0) > kLargestOid) return ERROR_DISK_FULL;
                id = gap.integer(0);
            }
        } else if (sql("SELECT 1 FROM records WHERE oid = ?").bind(1, id).next()) {
            // The id is refused even when the record holding it belongs to another database.
            return ERROR_ALREADY_EXISTS;
        }
        sql("INSERT INTO records(oid, db) VALUES(?, ?)").bind(1, id).bind(2, database).run();
        // Written here because putProps skips this property. As a stored row it can be read and
        // sorted by like the others.
        sql("INSERT INTO props(record, prop, value) VALUES(?, ?, ?)").bind(1, id).bind(2, kRecordIdProp).bind(3, id).run();
        putProps(static_cast<CEOID>(id), props);
        logChange(database, static_cast<CEOID>(id), ChangeKind::Created);
        oid = static_cast<CEOID>(id);
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::writeProps(CEOID oid, const PropSet& props) {
    return transact(true, [&]() -> DWORD {
        CEOID database = 0;
        if (!recordDatabase(oid, database)) return ERROR_NOT_FOUND;
        putProps(oid, props);
        // Logged even when props is empty or repeats the stored values, so watchers may hear of a
        // write that altered nothing.
        logChange(database, oid, ChangeKind::Changed);
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::removeProps(CEOID oid, const std::vector<CEPROPID>& ids) {
    return transact(true, [&]() -> DWORD {
        CEOID database = 0;
        if (!recordDatabase(oid, database)) return ERROR_NOT_FOUND;
        // Ids the record does not have are passed over without an error, and its own id cannot be
        // removed.
        for (CEPROPID id : ids)
            if (id != kRecordIdProp) sql("DELETE FROM props WHERE record = ? AND prop = ?").bind(1, oid).bind(2, id).run();
        logChange(database, oid, ChangeKind::Changed);
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::deleteRecord(CEOID oid) {
    return transact(true, [&]() -> DWORD {
        CEOID database = 0;
        // The database must be looked up before the rows go, because the log entry needs it and
        // the record can no longer tell.
        if (!recordDatabase(oid, database)) return ERROR_NOT_FOUND;
        sql("DELETE FROM props WHERE record = ?").bind(1, oid).run();
        sql("DELETE FROM records WHERE oid = ?").bind(1, oid).run();
        logChange(database, oid, ChangeKind::Deleted);
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::readRecord(CEOID oid, Record& out) {
    return transact(false, [&]() -> DWORD {
        // Filled in a local and moved out at the end, so a failed read leaves the caller's record
        // as it was.
        Record record;
        record.oid = oid;
        if (!recordDatabase(oid, record.database)) return ERROR_NOT_FOUND;
        auto q = sql("SELECT prop, value FROM props WHERE record = ?");
        q.bind(1, oid);
        while (q.next()) {
            auto id = static_cast<CEPROPID>(q.integer(0));
            record.props.emplace(id, valueAt(q, 1, id));
        }
        out = std::move(record);
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::recordAt(CEOID database, CEPROPID sortProp, uint64_t index, CEOID& oid) {
    // A larger index would turn negative in the cast below, and SQLite treats a negative OFFSET as
    // 0, which would return the first record instead of none.
    if (index > static_cast<uint64_t>(INT64_MAX)) return ERROR_NO_MORE_ITEMS;
    return transact(false, [&]() -> DWORD {
        // The left join keeps records that lack the sort property. SQLite sorts their null value
        // first, and equal values fall back to the record id, so the order is the same on each
        // call.
        auto q = sql("SELECT r.oid FROM records r LEFT JOIN props p ON p.record = r.oid AND p.prop = ? "
                     "WHERE r.db = ? ORDER BY p.value, r.oid LIMIT 1 OFFSET ?");
        q.bind(1, sortProp).bind(2, database).bind(3, static_cast<int64_t>(index));
        if (!q.next()) return ERROR_NO_MORE_ITEMS;
        oid = static_cast<CEOID>(q.integer(0));
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::recordOrder(CEOID database, CEPROPID sortProp, std::vector<CEOID>& oids, int64_t& seq) {
    return transact(false, [&]() -> DWORD {
        std::vector<CEOID> order;
        auto q = sql("SELECT r.oid FROM records r LEFT JOIN props p ON p.record = r.oid AND p.prop = ? "
                     "WHERE r.db = ? ORDER BY p.value, r.oid");
        q.bind(1, sortProp).bind(2, database);
        while (q.next()) order.push_back(static_cast<CEOID>(q.integer(0)));
        // Read in the same transaction as the order, so seq names exactly the state the list
        // shows. A caller can compare it with lastChange to see whether the list is still current.
        seq = latestChange();
        oids = std::move(order);
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::countRecords(CEOID database, uint64_t& count) {
    return transact(false, [&]() -> DWORD {
        auto q = sql("SELECT COUNT(*) FROM records WHERE db = ?");
        // COUNT gives one row even for a database without records, so the result of next() needs
        // no check.
        q.bind(1, database).next();
        count = static_cast<uint64_t>(q.integer(0));
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::listRecords(CEOID database, std::vector<Record>& out) {
    return transact(false, [&]() -> DWORD {
        std::vector<Record> records;
        {
            // This statement ends with its block, before the per-record queries start.
            auto q = sql("SELECT oid FROM records WHERE db = ? ORDER BY oid");
            q.bind(1, database);
            while (q.next()) records.push_back(Record{static_cast<CEOID>(q.integer(0)), database, {}});
        }
        for (auto& record : records) {
            auto props = sql("SELECT prop, value FROM props WHERE record = ?");
            props.bind(1, record.oid);
            while (props.next()) {
                auto id = static_cast<CEPROPID>(props.integer(0));
                record.props.emplace(id, valueAt(props, 1, id));
            }
        }
        out = std::move(records);
        return ERROR_SUCCESS;
    });
}

int64_t PimStore::latestChange() {
    // Gives 0 for an empty log. Trimming removes only the oldest rows, so the maximum is still the
    // latest change.
    auto q = sql("SELECT COALESCE(MAX(seq), 0) FROM changes");
    q.next();
    return q.integer(0);
}

DWORD PimStore::lastChange(int64_t& seq) {
    return transact(false, [&]() -> DWORD {
        seq = latestChange();
        return ERROR_SUCCESS;
    });
}

DWORD PimStore::changesSince(int64_t seq, std::vector<Change>& out) {
    return transact(false, [&]() -> DWORD {
        out.clear();
        // The given number itself is excluded, so passing the last seq already handled returns
        // only newer changes, oldest first. Changes already trimmed from the log are not returned.
        auto q = sql("SELECT seq, db, record, kind FROM changes WHERE seq > ? ORDER BY seq");
        q.bind(1, seq);
        while (q.next())
            out.push_back(Change{q.integer(0), static_cast<CEOID>(q.integer(1)), static_cast<CEOID>(q.integer(2)),
                                 static_cast<ChangeKind>(q.integer(3))});
        return ERROR_SUCCESS;
    });
}

}  // namespace plat::pim
